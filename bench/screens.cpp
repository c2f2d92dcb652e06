// The headless window's helpers and the frame measures of the screen benches.
#include "screens.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/text.h"
#include "service/assembly/gitareas.h"

namespace fq::bench::screens {

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

git::Runner runnerOf(service::Git& git, const std::string& id) {
  auto st = git.state(id);
  if (!st.ok()) fail(st.error().Text());
  git::Runner r = (*st)->runner;
  // r is a copy, so clearing its recorder leaves the service's own runner recording as before.
  r.Record = nullptr;
  return r;
}

std::string output(const git::Runner& r, const std::vector<std::string>& args) {
  auto out = r.Output(ctx::Background(), args);
  if (!out.ok()) fail(out.error().Text());
  return base::TrimSpaceCopy(*out);
}

model::Repo repoRecord(service::Git& git, const std::string& id) {
  auto st = git.state(id);
  if (!st.ok()) fail(st.error().Text());
  const git::Repo& found = (*st)->repo;
  model::Repo r;
  // The id doubles as the root path, so this works only for repositories whose id is their path.
  r.ID = r.Root = id;
  r.GitRoot = found.Root;
  r.GitDir = found.GitDir;
  // Takes the part after the last slash: "/bench/recovery" gives "recovery". Without a slash, npos
  // + 1 wraps to 0 and the whole id is kept.
  r.Name = id.substr(id.find_last_of('/') + 1);
  r.Branch = found.Branch;
  r.Head = found.Head;
  return r;
}

std::string openRepo(const std::shared_ptr<service::Git>& git, const std::string& path) {
  auto repo = service::Repositories(git).Open(ctx::Background(), path);
  if (!repo.ok()) fail(repo.error().Text());
  return repo->ID;
}

Commands recordCommands(service::Git& git, const std::string& id, const std::function<void()>& fn) {
  auto st = git.state(id);
  if (!st.ok()) fail(st.error().Text());
  // This must be a reference to the session's runner: a recorder set on a copy would never see the
  // commands of the load.
  git::Runner& live = (*st)->runner;
  Commands cmds;
  const git::RecordFunc keep = live.Record;
  live.Record = [&cmds](const git::CommandRecord& rec) { cmds.push_back(rec.Args); };
  fn();
  // The temporary recorder refers to the local cmds, so the old one has to be back in place before
  // this function returns.
  live.Record = keep;
  if (cmds.empty()) fail("a load ran no git command");
  return cmds;
}

std::function<void()> replay(const git::Runner& r, const Commands& cmds) {
  return [&r, &cmds] {
    for (const auto& a : cmds) bareGit(r, a);
  };
}

Row frameRow(const std::string& goal, const std::string& what, std::vector<double> cpu, const char* each) {
  // Sorting in ascending order puts the slowest frame at the back, where the description's worst
  // value is read.
  std::sort(cpu.begin(), cpu.end());
  char tail[64];
  std::snprintf(tail, sizeof tail, "; %zu %s, worst %.2f ms", cpu.size(), each, cpu.empty() ? 0 : cpu.back());
  Row r{goal, what + tail, median(cpu), 0, "ms CPU", 0};
  r.budget = 8;
  return r;
}

std::string gitCommands(const Commands& cmds) {
  return cmds.size() == 1 ? "its git command" : "its " + std::to_string(cmds.size()) + " git commands";
}

std::string count(size_t n) {
  std::string s = std::to_string(n);
  // Works from the right so that earlier insertions don't shift later ones: 1234567 becomes
  // 1234,567 and then 1,234,567. The position is signed, so short numbers go below zero and end
  // the loop at once.
  for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3) s.insert(static_cast<size_t>(at), ",");
  return s;
}

ports::Services realServices(const std::shared_ptr<service::Git>& git) {
  ports::Services s;
  service::SetGitAreas(s, service::NewGitAreas(git));
  return s;
}

ImVec2 centre(const views::ProbeItem& p) { return ImVec2(p.X + p.W / 2, p.Y + p.H / 2); }

void showHistoryTab(PanelWindow& w) {
  w.app->showWorkbenchTab(views::WorkbenchTab::History);
  if (w.finish("git.history") == 0) fail("the History tab loaded no history");
  w.drop();
  // The top commit's detail is asked for while drawing, so a frame has to pass between the history
  // landing and the finish below.
  w.frame();
  w.finish("git.commit-detail");
  w.drop();
}

std::vector<double> timeFrames(PanelWindow& w, int n, const std::function<void(int)>& input, bool rest,
                               const std::function<void()>& between) {
  std::vector<double> cpu;
  for (int i = 0; i < n; ++i) {
    input(i);
    // The clock starts after the input is set and stops before `between` runs, so only the drawing
    // is counted.
    const double c0 = threadCpuMillis();
    w.frame();
    cpu.push_back(threadCpuMillis() - c0);
    between();
    if (rest) {
      w.frame();
      between();
    }
  }
  // Clears the wheel, so that frames drawn after the measurement don't go on scrolling.
  ImGui::GetIO().MouseWheel = 0;
  return cpu;
}

std::vector<double> scrollFrames(PanelWindow& w, ImVec2 at, int n, float notches,
                                 const std::function<void()>& between) {
  return timeFrames(
      w, n,
      [&](int i) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = at;
        io.MouseWheel = i < n / 2 ? -notches : notches;
      },
      false, between);
}

Row listScrollRow(PanelWindow& w, const std::string& first, const std::string& missing, const std::string& goal,
                  const std::string& what, float notches, const std::function<void()>& between, int n) {
  const std::optional<views::ProbeItem> row = w.probe(first, between);
  if (!row) fail(missing + first);
  // Runs before the timed frames and turns the wheel back afterwards, so the measurement starts
  // from the top with the row under the pointer again.
  checkScrolls(w, centre(*row), *row, between);
  return frameRow(goal, what, scrollFrames(w, centre(*row), n, notches, between));
}

void checkScrolls(PanelWindow& w, ImVec2 at, const views::ProbeItem& first, const std::function<void()>& between) {
  ImGuiIO& io = ImGui::GetIO();
  for (int i = 0; i < 8; ++i) {
    io.MousePos = at;
    io.MouseWheel = -5;
    w.frame();
    between();
  }
  io.MouseWheel = 0;
  const std::optional<views::ProbeItem> moved = w.probe(first.Label, between);
  // The row counts as still only if it is drawn again within one pixel of its old place on both
  // axes. A row no longer drawn has scrolled out of sight, which passes.
  if (moved && std::fabs(moved->X - first.X) < 1 && std::fabs(moved->Y - first.Y) < 1)
    fail("the list under " + first.Label + " did not scroll");
  // The same 8 frames of 5 notches in the other direction undo the 40 notches above.
  for (int i = 0; i < 8; ++i) {
    io.MousePos = at;
    io.MouseWheel = 5;
    w.frame();
    between();
  }
  io.MouseWheel = 0;
}

float childScroll(std::string_view id) {
  float most = -1;
  // ImGui keeps child windows in the same list as top-level ones, and a child's name contains the
  // id it was opened with, so a substring search finds it.
  for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(win->Name).find(id) != std::string_view::npos) most = std::max(most, win->Scroll.y);
  return most;
}

std::vector<double> filterFrames(PanelWindow& w, const std::string& text, int cycles,
                                 const std::function<std::string()>& shown, const std::function<void()>& between) {
  const int per = static_cast<int>(text.size()) * 2;
  return timeFrames(
      w, per * cycles,
      [&](int i) {
        const int k = i % per;
        // For "v1.2", steps 0 to 3 type and 4 to 7 erase. The check falls on step 4, after the
        // last character has been drawn and before the first Backspace.
        if (k == static_cast<int>(text.size()) && shown() != text) fail("the filter did not take the typing");
        // Each byte is sent as one character code, so the text must be plain ASCII.
        if (k < static_cast<int>(text.size()))
          ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(text[static_cast<size_t>(k)]));
        else
          w.gui.Press(kBackspace);
      },
      true, between);
}

}  // namespace fq::bench::screens
