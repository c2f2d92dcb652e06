// The headless window the screen benches draw and what they measure with
// it: an App over real or fake services, drawn by App::View with the real
// fonts; its tasks wait until a bench runs them on this thread, so a load is
// timed from the call to its completion, and a frame or a completion on this
// thread's CPU clock alone. A load's git side is the commands the load ran,
// recorded from the service's own runner and replayed bare with the same
// arguments.
#pragma once

#include <imgui.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/runner.h"
#include "harness.h"
#include "views/frame/app.h"
#include "views/frame/testhost.h"

namespace fq::service {
class Git;
}

namespace fq::bench::screens {

using Task = views::testing::TestHost::Task;
using Commands = std::vector<std::vector<std::string>>;

// Keys as the headless frame maps them.
inline constexpr int kBackspace = 259, kHome = 268, kEnd = 269;

[[noreturn]] void fail(const std::string& what);
// The runner of repository `id`, without the service's command log.
git::Runner runnerOf(service::Git& git, const std::string& id);
// Standard output, trimmed; a failure ends the bench.
std::string output(const git::Runner& r, const std::vector<std::string>& args);
// The window's record of a repository the service has open, read from its
// session: opening it again would start another status and history walk
// beside the figures.
model::Repo repoRecord(service::Git& git, const std::string& id);
// Opens `path` in the service; its repository id.
std::string openRepo(const std::shared_ptr<service::Git>& git, const std::string& path);
// The git commands `fn` runs in repository `id`, as the service's runner records them.
Commands recordCommands(service::Git& git, const std::string& id, const std::function<void()>& fn);
// Runs `cmds` bare with the runner's own arguments; both must outlive the result.
std::function<void()> replay(const git::Runner& r, const Commands& cmds);
// A figure of the interface thread, judged against the 8 ms of a frame; `each`
// names what one sample is ("frames", "runs").
Row frameRow(const std::string& goal, const std::string& what, std::vector<double> cpu, const char* each = "frames");
// "its git command" or "its N git commands".
std::string gitCommands(const Commands& cmds);
// n with thousands separated: "100,000".
std::string count(size_t n);
// Every git area of the window served by `git`.
ports::Services realServices(const std::shared_ptr<service::Git>& git);

// An App over `services`, standing in `repo`, drawn at 1280 x 800. The tasks
// a frame starts on its own (status retries, fetches) are dropped unrun.
struct PanelWindow {
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  views::testing::Headless gui{1280, 800, true};
  std::unique_ptr<views::App> app;

  PanelWindow(ports::Services services, const model::Repo& repo) {
    views::testing::LoadCatalogue();
    services.Settings = std::make_shared<views::testing::MemorySettings>();
    app = views::App::New(host, ports::Meta{"bench", false, true}, services);
    // As the window's OpenGL 3 renderer does: draw lists past 64K vertices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    drop();
    app->shownState.gitRepo = repo;
    app->shownState.gitOpening = false;
    app->workbench.gitRecentLoaded = true;
    app->workbench.openRepoTabs.push_back(repo.Root);
  }

  std::shared_ptr<Task> take(std::string_view name) {
    for (size_t i = 0; i < host->tasks.size(); ++i) {
      if (host->tasks[i]->name != name) continue;
      std::shared_ptr<Task> t = host->tasks[i];
      host->tasks.erase(host->tasks.begin() + static_cast<long>(i));
      return t;
    }
    return nullptr;
  }
  static void run(Task& t) {
    const Err err = t.work ? t.work(ctx::Background()) : nullptr;
    if (t.done) t.done(err);
  }
  // Runs the waiting tasks of that name, work then completion; how many ran.
  int finish(std::string_view name) {
    int n = 0;
    while (std::shared_ptr<Task> t = take(name)) {
      run(*t);
      ++n;
    }
    return n;
  }
  void drop() {
    host->tasks.clear();
    host->DrainMain();
  }
  void frame() { gui.Frame([&] { app->View(); }); }
  // Frames without input until an opening modal stands still.
  void settle(const std::function<void()>& between) {
    for (int i = 0; i < 20; ++i) {
      frame();
      between();
    }
  }
  // One probed frame, untimed; the item drawn with that label, if any.
  std::optional<views::ProbeItem> probe(std::string_view label, const std::function<void()>& between) {
    app->probeEnabled = true;
    frame();
    app->probeEnabled = false;
    std::optional<views::ProbeItem> out;
    if (const views::ProbeItem* p = views::testing::FindProbe(*app, label)) out = *p;
    between();
    return out;
  }
  // A click at (x, y): the pointer comes to rest, goes down for a frame and up.
  void click(float x, float y, const std::function<void()>& between) {
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < 3; ++i) {
      io.MousePos = ImVec2(x, y);
      io.MouseDown[0] = i == 1;
      frame();
      between();
    }
  }
};

ImVec2 centre(const views::ProbeItem& p);
// The History tab as a user reaches it, over real services: its first page
// landed, then the top commit's detail in the pane.
void showHistoryTab(PanelWindow& w);
// The thread's CPU time of `n` frames, `input(i)` fed before frame i. With
// `rest`, an untimed frame follows each: a key held over two frames counts as
// one press. `between` runs untimed after every frame, to let land what a
// frame started.
std::vector<double> timeFrames(PanelWindow& w, int n, const std::function<void(int)>& input, bool rest,
                               const std::function<void()>& between);
// The wheel turned `notches` a frame over `at`: down for the first half of
// the frames and back up for the rest.
std::vector<double> scrollFrames(PanelWindow& w, ImVec2 at, int n, float notches,
                                 const std::function<void()>& between);
// Fails unless a few frames of the wheel over `at` move the row `first`
// away: the figures must come from a list that scrolls. (The same text may
// stand elsewhere, in a preview of the chosen row.)
void checkScrolls(PanelWindow& w, ImVec2 at, const views::ProbeItem& first, const std::function<void()>& between);
// The row of a list scrolling by wheel: over the centre of the row drawn as
// `first` (a failure, `missing` then `first`, when none is), checked to
// scroll, `n` frames of `notches` a frame.
Row listScrollRow(PanelWindow& w, const std::string& first, const std::string& missing, const std::string& goal,
                  const std::string& what, float notches, const std::function<void()>& between, int n = 200);
// The vertical scroll of the child window whose name holds `id` (the most
// scrolled one, should several match); -1 when none does.
float childScroll(std::string_view id);
// Frames typing `text` into the focused filter one character a frame, then
// taking it back with Backspace, `cycles` times; `shown` reads the filter
// the panel holds, to prove the typing reached it.
std::vector<double> filterFrames(PanelWindow& w, const std::string& text, int cycles,
                                 const std::function<std::string()>& shown, const std::function<void()>& between);

}  // namespace fq::bench::screens
