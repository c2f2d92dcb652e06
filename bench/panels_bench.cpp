// The detail screens and the tool panels under load. Each screen is drawn by
// App::View in a headless frame with the real fonts, over the real repository
// services where git stands behind it; its tasks wait until the bench runs
// them on this thread, so a load is timed from the call to its completion and
// a frame or a completion on this thread's CPU clock alone. A load's git side
// is the commands the load ran, recorded from the service's own runner and
// replayed bare with the same arguments.
#include "panels_bench.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "apperr/error.h"
#include "base/text.h"
#include "config/store.h"
#include "locales/catalog_gen.h"
#include "service/gitareas.h"
#include "views/app.h"
#include "views/testhost.h"

namespace fq::bench {
namespace {

using Task = views::testing::TestHost::Task;
using Commands = std::vector<std::vector<std::string>>;

// Keys as the headless frame maps them.
constexpr int kBackspace = 259, kHome = 268, kEnd = 269;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

git::Runner runnerOf(service::Git& git, const std::string& id) {
  auto st = git.state(id);
  if (!st.ok()) fail(st.error().Text());
  git::Runner r = (*st)->runner;
  r.Record = nullptr;
  return r;
}

std::string output(const git::Runner& r, const std::vector<std::string>& args) {
  auto out = r.Output(ctx::Background(), args);
  if (!out.ok()) fail(out.error().Text());
  return base::TrimSpaceCopy(*out);
}

// The window's record of a repository the service has open, read from its
// session: opening it again would start another status and history walk
// beside the figures.
model::Repo repoRecord(service::Git& git, const std::string& id) {
  auto st = git.state(id);
  if (!st.ok()) fail(st.error().Text());
  const git::Repo& found = (*st)->repo;
  model::Repo r;
  r.ID = r.Root = id;
  r.GitRoot = found.Root;
  r.GitDir = found.GitDir;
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

// The git commands `fn` runs in repository `id`, as the service's runner records them.
Commands recordCommands(service::Git& git, const std::string& id, const std::function<void()>& fn) {
  auto st = git.state(id);
  if (!st.ok()) fail(st.error().Text());
  git::Runner& live = (*st)->runner;
  Commands cmds;
  const git::RecordFunc keep = live.Record;
  live.Record = [&cmds](const git::CommandRecord& rec) { cmds.push_back(rec.Args); };
  fn();
  live.Record = keep;
  if (cmds.empty()) fail("a load ran no git command");
  return cmds;
}

std::function<void()> replay(const git::Runner& r, const Commands& cmds) {
  return [&r, &cmds] {
    for (const auto& a : cmds) bareGit(r, a);
  };
}

Row pairRow(const std::string& goal, const std::string& what, const Pair& p) {
  Row r{goal, what, p.oursMedian(), p.gitMedian(), "ms CPU", 0};
  r.oursWall = median(p.oursWall);
  r.gitWall = median(p.gitWall);
  return r;
}

// A figure of the interface thread, judged against the 8 ms of a frame; `each`
// names what one sample is ("frames", "runs").
Row frameRow(const std::string& goal, const std::string& what, std::vector<double> cpu,
             const char* each = "frames") {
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
  for (int at = static_cast<int>(s.size()) - 3; at > 0; at -= 3) s.insert(static_cast<size_t>(at), ",");
  return s;
}

// [SECTION] the window

// An App over `services`, standing in `repo`, drawn at 1280 x 800. The tasks
// a frame starts on its own (status retries, fetches) are dropped unrun.
struct PanelWindow {
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  views::testing::Headless gui{1280, 800, true};
  std::unique_ptr<views::App> app;

  PanelWindow(window::Services services, const model::Repo& repo) {
    views::testing::LoadCatalogue();
    services.Settings = std::make_shared<views::testing::MemorySettings>();
    app = views::App::New(host, window::Meta{"bench", false, true}, services);
    // As the window's OpenGL 3 renderer does: draw lists past 64K vertices.
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    drop();
    app->workbench.gitRepo = repo;
    app->workbench.gitOpening = false;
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
  std::optional<views::ProbeItem> probePrefix(std::string_view prefix, const std::function<void()>& between) {
    app->probeEnabled = true;
    frame();
    app->probeEnabled = false;
    std::optional<views::ProbeItem> out;
    for (const views::ProbeItem& p : app->probe) {
      if (p.Label.rfind(prefix, 0) == 0) {
        out = p;
        break;
      }
    }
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

ImVec2 centre(const views::ProbeItem& p) { return ImVec2(p.X + p.W / 2, p.Y + p.H / 2); }

// The thread's CPU time of `n` frames, `input(i)` fed before frame i. With
// `rest`, an untimed frame follows each: a key held over two frames counts as
// one press. `between` runs untimed after every frame, to let land what a
// frame started.
std::vector<double> timeFrames(PanelWindow& w, int n, const std::function<void(int)>& input, bool rest,
                               const std::function<void()>& between) {
  std::vector<double> cpu;
  for (int i = 0; i < n; ++i) {
    input(i);
    const double c0 = threadCpuMillis();
    w.frame();
    cpu.push_back(threadCpuMillis() - c0);
    between();
    if (rest) {
      w.frame();
      between();
    }
  }
  ImGui::GetIO().MouseWheel = 0;
  return cpu;
}

// The wheel turned `notches` a frame over `at`: down for the first half of
// the frames and back up for the rest.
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

// Fails unless a few frames of the wheel over `at` move the row `first`
// away: the figures must come from a list that scrolls. (The same text may
// stand elsewhere, in a preview of the chosen row.)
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
  if (moved && std::fabs(moved->X - first.X) < 1 && std::fabs(moved->Y - first.Y) < 1)
    fail("the list under " + first.Label + " did not scroll");
  for (int i = 0; i < 8; ++i) {
    io.MousePos = at;
    io.MouseWheel = 5;
    w.frame();
    between();
  }
  io.MouseWheel = 0;
}

// The vertical scroll of the child window whose name holds `id` (the most
// scrolled one, should several match); -1 when none does.
float childScroll(std::string_view id) {
  float most = -1;
  for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(win->Name).find(id) != std::string_view::npos) most = std::max(most, win->Scroll.y);
  return most;
}

// Frames typing `text` into the focused filter one character a frame, then
// taking it back with Backspace, `cycles` times; `shown` reads the filter
// the panel holds, to prove the typing reached it.
std::vector<double> filterFrames(PanelWindow& w, const std::string& text, int cycles,
                                 const std::function<std::string()>& shown, const std::function<void()>& between) {
  const int per = static_cast<int>(text.size()) * 2;
  return timeFrames(
      w, per * cycles,
      [&](int i) {
        const int k = i % per;
        if (k == static_cast<int>(text.size()) && shown() != text) fail("the filter did not take the typing");
        if (k < static_cast<int>(text.size()))
          ImGui::GetIO().AddInputCharacter(static_cast<unsigned>(text[static_cast<size_t>(k)]));
        else
          w.gui.Press(kBackspace);
      },
      true, between);
}

// [SECTION] the commit detail pane

window::Services realServices(const std::shared_ptr<service::Git>& git) {
  window::Services s;
  service::SetGitAreas(s, service::NewGitAreas(git));
  return s;
}

void detailLoadRows(PanelWindow& w, service::Git& git, const model::Repo& repo, const std::string& rootHash,
                    const std::string& tip, std::vector<Row>& rows) {
  const git::Runner runner = runnerOf(git, repo.ID);
  views::CommitDetailPane& pane = w.app->commitDetail;
  auto load = [&](const std::string& hash) {
    pane.loadCommitDetail(hash);
    std::shared_ptr<Task> t = w.take("git.commit-detail");
    if (!t) fail("the commit detail pane started no load");
    return t;
  };
  auto loadRoot = [&] {
    PanelWindow::run(*load(rootHash));
    // The signature check it starts is not part of the load.
    w.drop();
  };
  const Commands cmds = recordCommands(git, repo.ID, loadRoot);
  if (pane.gitCommitDetail->Hash != rootHash) fail("the pane did not show the root commit");
  const size_t files = pane.gitCommitRows->Files.size(), shown = pane.gitCommitRows->Rows.size();
  // Each side starts with a small commit shown, as a user reaches the root:
  // letting go of the root's rows is a figure of its own below.
  const Pair p = measurePair(3, loadRoot, replay(runner, cmds), [&] {
    PanelWindow::run(*load(tip));
    w.drop();
  });
  rows.push_back(pairRow("commit detail pane, root load",
                         "loadCommitDetail to its completion, " + count(files) + " files in " + count(shown) +
                             " rows with word spans, vs " + gitCommands(cmds) + " (git show meta + patch)",
                         p));

  // The completion alone: the root taken in over a small commit, and a small
  // commit taken in over the root, whose rows go then.
  std::vector<double> in, out;
  for (int i = 0; i < 5; ++i) {
    PanelWindow::run(*load(tip));
    w.drop();
    for (std::vector<double>* side : {&in, &out}) {
      std::shared_ptr<Task> t = load(side == &in ? rootHash : tip);
      const Err err = t->work(ctx::Background());
      const double c0 = threadCpuMillis();
      t->done(err);
      side->push_back(threadCpuMillis() - c0);
      w.drop();
    }
  }
  if (pane.gitCommitDetail->Hash != tip) fail("the pane did not take the small commit");
  rows.push_back(frameRow("commit detail pane, completion",
                          "the root's detail and rows taken in on the interface thread", in, "runs"));
  rows.push_back(frameRow("commit detail pane, leaving the root",
                          "a small commit taken in over the root's " + count(shown) + " rows", out, "runs"));
}

void detailFrameRows(PanelWindow& w, const std::string& rootHash, std::vector<Row>& rows) {
  views::CommitDetailPane& pane = w.app->commitDetail;
  auto between = [&w] { w.drop(); };
  // The History tab as a user reaches it: its first page, the top commit in
  // the pane; then the root chosen.
  w.app->showWorkbenchTab(2);
  if (w.finish("git.history") == 0) fail("the History tab loaded no history");
  w.drop();
  w.frame();
  w.finish("git.commit-detail");
  w.drop();
  pane.loadCommitDetail(rootHash);
  if (w.finish("git.commit-detail") != 1) fail("the pane started no load of the root");
  w.drop();
  w.settle(between);
  const size_t shown = pane.gitCommitRows->Rows.size();
  const std::string first = "commit-file:" + pane.gitCommitRows->Files.front().Path;
  const std::optional<views::ProbeItem> row = w.probe(first, between);
  if (!row) fail("the pane drew no row " + first);
  const ImVec2 at(row->X + row->W / 2, row->Y + 120);
  checkScrolls(w, at, *row, between);
  rows.push_back(frameRow("commit detail pane, scroll",
                          "App::View, History tab with the root's " + count(shown) +
                              " rows scrolling by wheel, 5 lines a frame",
                          scrollFrames(w, at, 200, 5, between)));

  // Home and End from a row clicked into focus: each frame draws the far end.
  w.click(at.x, at.y, between);
  const std::string last = "commit-file:" + pane.gitCommitRows->Files.back().Path;
  w.gui.Press(kEnd);
  w.frame();
  between();
  if (!w.probe(last, between)) fail("End did not bring " + last + " into view");
  // Every frame timed: the key's frame moves the choice, the next one draws the far end.
  rows.push_back(frameRow("commit detail pane, jump", "App::View, Home and End in turn over the same rows",
                          timeFrames(
                              w, 40,
                              [&](int i) {
                                if (i % 2 == 0) w.gui.Press(i % 4 == 0 ? kHome : kEnd);
                              },
                              false, between)));
}

// 11,000 paths: 9,000 done, 1,000 failed for five reasons and 1,000 skipped
// for the six known reasons and one the dialog does not know.
model::BatchOutcome largeOutcome(const std::string& repoID) {
  model::BatchOutcome o;
  o.RepoID = repoID;
  o.Action = "stage";
  const char* failures[] = {"error: open(\"x\"): Permission denied", "error: unable to index file",
                            "fatal: pathspec did not match any files", "error: short read while indexing",
                            "error: insufficient permission for adding an object"};
  const char* skips[] = {"markers", "missing", "nothing", "conflict", "untracked", "unstage-state", "later"};
  for (int i = 0; i < 11000; ++i) {
    char path[64];
    std::snprintf(path, sizeof path, "src/d%03d/part%02d/file%06d.txt", i / 100, (i / 10) % 10, i);
    if (i % 11 == 3) {
      o.Failed.push_back(path);
      o.FailureReasons[path] = failures[i % 5];
    } else if (i % 11 == 7) {
      o.Skipped.push_back(path);
      o.SkipReasons[path] = skips[i % 7];
    } else {
      o.Succeeded.push_back(path);
    }
  }
  return o;
}

void batchFrameRows(PanelWindow& w, std::vector<Row>& rows) {
  auto between = [&w] { w.drop(); };
  w.app->workbenchTab = 1;
  const model::BatchOutcome o = largeOutcome(w.app->workbench.gitRepo.ID);
  w.app->setBatchOutcome(o);
  w.app->openBatchDetails();
  w.settle(between);
  const std::string first = "batch-path:" + o.Failed.front();
  const std::optional<views::ProbeItem> row = w.probe(first, between);
  if (!row) fail("the batch outcome dialog drew no row " + first);
  const ImVec2 at = centre(*row);
  checkScrolls(w, at, *row, between);
  rows.push_back(frameRow("batch outcome dialog, scroll",
                          "App::View, " + count(o.Failed.size() + o.Skipped.size() + o.Succeeded.size()) +
                              " paths grouped by reason, scrolling by wheel, 5 lines a frame",
                          scrollFrames(w, at, 200, 5, between)));
  w.app->batchDialog.gitBatchOpen = false;
}

// [SECTION] a repository for the panels

// big.txt of 100,000 lines, 20 small files changed by 199 commits, then
// big.txt rewritten whole (a diff of 200,000 lines); 10,000 tags on those
// commits, every other one annotated.
std::string makePanelsRepo() {
  const std::string stream = R"PY(
big = b"".join(b"big line %d\n" % i for i in range(100000))
changed = b"".join(b"big line %d changed\n" % i for i in range(100000))
paths = [b"src/file%02d.txt" % i for i in range(20)]
t = 1700000000
def commit(mark, msg, files):
    global t
    t += 60
    out.write(b"commit refs/heads/work\nmark :%d\n" % mark)
    out.write(b"author Bench <bench@example.com> %d +0000\ncommitter Bench <bench@example.com> %d +0000\n" % (t, t))
    data(msg)
    if mark > 1: out.write(b"from :%d\n" % (mark - 1))
    for p, c in files:
        out.write(b"M 100644 inline %s\n" % p); data(c)
commit(1, b"base", [(b"big.txt", big)] + [(p, b"first\n") for p in paths])
for k in range(2, 201):
    commit(k, b"change %d" % k, [(paths[k % 20], b"revision %d\n" % k)])
commit(201, b"rewrite big.txt", [(b"big.txt", changed)])
for i in range(10000):
    name = b"v%d.%d.%d" % (i // 1000, (i // 10) % 100, i % 10)
    mark = 1 + i % 201
    if i % 2:
        out.write(b"tag %s\nfrom :%d\ntagger Bench <bench@example.com> %d +0000\n" % (name, mark, 1700000000 + i))
        data(b"release %s\n\nnotes for %s\n" % (name, name))
    else:
        out.write(b"reset refs/tags/%s\nfrom :%d\n" % (name, mark))
)PY";
  const std::string dir = makeRepo("panels", stream, {});
  // A reflog of 1,000 moves over those commits, as checkouts, commits,
  // resets and rebases leave one.
  git::Runner r;
  r.Dir = dir;
  std::vector<std::string> commits;
  std::stringstream list(output(r, {"rev-list", "--reverse", "work"}));
  for (std::string h; list >> h;) commits.push_back(h);
  if (commits.size() != 201) fail("the panels repository has " + std::to_string(commits.size()) + " commits");
  std::ofstream log(dir + "/.git/logs/HEAD", std::ios::trunc);
  const char* kinds[] = {"checkout: moving from work to v%d.%d.0", "commit: change %d", "reset: moving to HEAD~%d",
                         "rebase (finish): returning to refs/heads/work after %d", "pull: Fast-forward %d"};
  std::string old(40, '0');
  for (int i = 0; i < 1000; ++i) {
    const std::string& now = i == 999 ? commits.back() : commits[static_cast<size_t>((i * 37) % 200)];
    char msg[96];
    std::snprintf(msg, sizeof msg, kinds[i % 5], i % 10, i % 100);
    log << old << ' ' << now << " Bench <bench@example.com> " << 1700100000 + i * 60 << " +0000\t" << msg << '\n';
    old = now;
  }
  if (!log) fail("cannot write the reflog of " + dir);
  return dir;
}

// The recovery store's list as the panel reads it: 200 snapshots of every
// kind, and a detail for each; a patch's preview is the store's full 256 KiB.
class SnapshotStore : public window::ChangesAPI {
 public:
  SnapshotStore() {
    const char* kinds[] = {"patch", "file", "abort", "stash", "ref"};
    const char* actions[] = {"discard-hunk", "discard-file", "discard-batch", "stash-drop", "force-push"};
    const auto t0 = std::chrono::system_clock::now();
    for (int i = 0; i < 200; ++i) {
      model::Snapshot s;
      char id[32], path[96];
      std::snprintf(id, sizeof id, "snap-%04d-%08x", i, static_cast<unsigned>(i * 2654435761u));
      const int k = i % 5;
      if (k == 2)
        std::snprintf(path, sizeof path, "fernquill: discard %d files", 2 + i % 40);
      else
        std::snprintf(path, sizeof path, "src/module%02d/component%03d/source%03d.cpp", i % 17, i % 31, i);
      s.ID = id;
      s.RepoID = "/bench/recovery";
      s.Path = path;
      s.Kind = kinds[k];
      s.Action = actions[k];
      s.Files = k == 2 ? 2 + i % 40 : 1;
      s.Bytes = 4096 + i * 1024;
      s.CreatedAt = t0 - std::chrono::minutes(i * 17);
      list.push_back(std::move(s));
    }
  }
  Result<std::vector<model::Snapshot>> Snapshots(const std::string&) override { return list; }
  Result<model::SnapshotDetail> SnapshotDetail(const std::string&, const std::string& id) override {
    auto it = std::find_if(list.begin(), list.end(), [&](const model::Snapshot& s) { return s.ID == id; });
    if (it == list.end()) return apperr::New("not_found", "git.snapshot.detail", "no snapshot " + id);
    model::SnapshotDetail d;
    static_cast<model::Snapshot&>(d) = *it;
    if (d.Kind == "abort") {
      for (int i = 0; i < d.Files; ++i) d.Paths.push_back("src/discarded/file" + std::to_string(i) + ".txt");
    } else if (d.Kind == "stash" || d.Kind == "ref") {
      d.Preview = "stash@{0}: WIP on work: 1234567 change";
      d.Remote = "origin";
      d.Branch = "work";
      d.OldOID = std::string(40, 'a');
      d.NewOID = std::string(40, 'b');
    } else {
      std::string text = "diff --git a/" + d.Path + " b/" + d.Path + "\n@@ -1,4000 +1,4000 @@\n";
      for (int i = 0; text.size() < 262144; ++i) text += "-    old line " + std::to_string(i) + " of the discarded change;\n";
      text.resize(262144);
      d.Preview = std::move(text);
      d.Truncated = true;
    }
    return d;
  }
  std::vector<model::Snapshot> list;
};

// [SECTION] the panels' loads

void tagAndReflogLoadRows(PanelWindow& w, service::Git& git, std::vector<Row>& rows) {
  const model::Repo& repo = w.app->workbench.gitRepo;
  const git::Runner runner = runnerOf(git, repo.ID);
  auto tags = [&] {
    w.app->tags.reloadTags();
    if (w.finish("git.tags") != 1) fail("the tags panel started no load");
  };
  Commands cmds = recordCommands(git, repo.ID, tags);
  const size_t n = w.app->tags.gitTags.size();
  if (n != 10000) fail("the tags panel listed " + std::to_string(n) + " tags");
  Pair p = measurePair(7, tags, replay(runner, cmds));
  rows.push_back(pairRow("tags panel, tag list",
                         "the git.tags load to its completion, " + count(n) + " tags, half annotated, vs " + gitCommands(cmds),
                         p));

  auto reflog = [&] {
    w.app->reflogPanel.openReflog();
    if (w.finish("git.reflog") != 1) fail("the reflog panel started no load");
    w.drop();
  };
  cmds = recordCommands(git, repo.ID, reflog);
  const size_t entries = w.app->reflogPanel.gitReflog.size();
  p = measurePair(9, reflog, replay(runner, cmds));
  rows.push_back(pairRow("reflog panel, page",
                         "the git.reflog load to its completion, " + std::to_string(entries) +
                             " entries of 1,000, vs " + gitCommands(cmds),
                         p));
  w.app->reflogPanel.reflogOpen = false;
}

// The compare panel's list of the generated repository's root against its
// tip: 200,000 commits apart.
void compareLoadRows(const std::shared_ptr<service::Git>& git, const std::string& id, std::vector<Row>& rows) {
  const model::Repo repo = repoRecord(*git, id);
  const git::Runner runner = runnerOf(*git, repo.ID);
  const std::string first = output(runner, {"rev-list", "--max-parents=0", "main"});
  const std::string tip = output(runner, {"rev-parse", "main"});
  PanelWindow w(realServices(git), repo);
  auto list = [&] {
    w.app->compare.openCompareRange(first, "", tip, "", "");
    if (w.finish("git.compare") != 1) fail("the compare panel started no load");
    // The first file's diff it asks for next is not part of the list.
    w.drop();
  };
  const Commands cmds = recordCommands(*git, repo.ID, list);
  const size_t files = w.app->compare.compareFiles.size();
  if (files == 0) fail("the compare panel listed no files");
  const Pair p = measurePair(3, list, replay(runner, cmds));
  rows.push_back(pairRow("compare panel, file list",
                         "the git.compare load to its completion, root against main: " + count(files) +
                             " files and the commit counts, vs " + gitCommands(cmds),
                         p));
}

// [SECTION] the panels' frames

void tagFrameRows(PanelWindow& w, std::vector<Row>& rows) {
  auto between = [&w] { w.drop(); };
  views::TagsPanel& tags = w.app->tags;
  tags.openTags();
  if (w.finish("git.tags") != 1) fail("the tags panel started no load");
  w.drop();
  w.settle(between);
  const std::string first = "tag:" + tags.gitTags[static_cast<size_t>(tags.filteredTagIndexes().front())].Name;
  const std::optional<views::ProbeItem> row = w.probe(first, between);
  if (!row) fail("the tags panel drew no row " + first);
  const ImVec2 at = centre(*row);
  checkScrolls(w, at, *row, between);
  rows.push_back(frameRow("tags panel, scroll",
                          "App::View, 10,000 tags scrolling by wheel, 5 lines a frame",
                          scrollFrames(w, at, 200, 5, between)));
  const std::optional<views::ProbeItem> field = w.probe(locales::WorkbenchTagSearchPlaceholder(), between);
  if (!field) fail("the tags panel drew no filter");
  w.click(centre(*field).x, centre(*field).y, between);
  rows.push_back(frameRow("tags panel, filter",
                          "App::View, \"v1.2\" typed into the filter over 10,000 tags and taken back, a key a frame",
                          filterFrames(w, "v1.2", 5, [&] { return tags.gitTagSearch; }, between)));
  tags.tagsOpen = false;
}

void reflogFrameRows(PanelWindow& w, std::vector<Row>& rows) {
  auto between = [&w] { w.drop(); };
  views::ReflogPanel& panel = w.app->reflogPanel;
  panel.openReflog();
  if (w.finish("git.reflog") != 1) fail("the reflog panel started no load");
  w.drop();
  w.settle(between);
  const std::string first = panel.gitReflog.front().Message;
  const std::optional<views::ProbeItem> row = w.probe(first, between);
  if (!row) fail("the reflog panel drew no row " + first);
  const ImVec2 at = centre(*row);
  checkScrolls(w, at, *row, between);
  const std::string n = std::to_string(panel.gitReflog.size());
  rows.push_back(frameRow("reflog panel, scroll", "App::View, the reflog's " + n + " entries scrolling by wheel",
                          scrollFrames(w, at, 100, 2, between)));
  const std::optional<views::ProbeItem> field = w.probe(locales::WorkbenchReflogSearchPlaceholder(), between);
  if (!field) fail("the reflog panel drew no filter");
  w.click(centre(*field).x, centre(*field).y, between);
  rows.push_back(frameRow("reflog panel, filter",
                          "App::View, \"reset\" typed into the filter over " + n + " entries and taken back",
                          filterFrames(w, "reset", 4, [&] { return panel.gitReflogSearch; }, between)));
  panel.reflogOpen = false;
}

void compareFrameRows(PanelWindow& w, std::vector<Row>& rows) {
  auto between = [&w] { w.drop(); };
  views::ComparePanel& panel = w.app->compare;
  git::Runner r;
  r.Dir = w.app->workbench.gitRepo.Root;
  panel.openCompareRange(output(r, {"rev-list", "--max-parents=0", "work"}), "", output(r, {"rev-parse", "work"}), "",
                         "big.txt");
  if (w.finish("git.compare") != 1 || w.finish("git.compare.diff") != 1) fail("the compare panel loaded no diff");
  w.drop();
  if (panel.compareDiffPath != "big.txt" || panel.compareDiffRows.empty()) fail("the compare panel shows no big.txt");
  w.settle(between);
  const std::optional<views::ProbeItem> area = w.probe("compare-diff:big.txt", between);
  if (!area) fail("the compare panel drew no diff");
  const ImVec2 at = centre(*area);
  ImGuiIO& io = ImGui::GetIO();
  for (int i = 0; i < 8; ++i) {
    io.MousePos = at;
    io.MouseWheel = -5;
    w.frame();
    between();
  }
  io.MouseWheel = 0;
  if (childScroll("##compare-diff") <= 0) fail("the compare panel's diff did not scroll");
  size_t lines = 0;
  for (const model::Hunk& h : panel.compareDiff.Hunks) lines += h.Lines.size();
  rows.push_back(frameRow("compare panel, scroll",
                          "App::View, the diff of big.txt rewritten whole (200,000 lines, " + count(lines) +
                              " kept) scrolling by wheel, 5 lines a frame",
                          scrollFrames(w, at, 200, 5, between)));
  panel.compareOpen = false;
}

void recoveryFrameRows(std::vector<Row>& rows) {
  auto store = std::make_shared<SnapshotStore>();
  window::Services s;
  views::testing::UseGit(s, store);
  model::Repo repo;
  repo.ID = repo.Root = "/bench/recovery";
  repo.GitDir = repo.Root + "/.git";
  repo.Name = "recovery";
  repo.Branch = "work";
  PanelWindow w(s, repo);
  // The preview of a newly chosen snapshot lands between frames, as it would.
  auto between = [&w] {
    w.finish("git.snapshot.detail");
    w.drop();
  };
  views::RecoveryPanel& panel = w.app->recoveryPanel;
  panel.openRecovery();
  if (w.finish("git.snapshots") != 1) fail("the recovery panel started no load");
  between();
  w.settle(between);
  if (panel.recoveryDetail.ID.empty()) fail("the recovery panel shows no preview");
  const std::string first = store->list.front().Path;
  const std::optional<views::ProbeItem> row = w.probe(first, between);
  if (!row) fail("the recovery panel drew no row " + first);
  const ImVec2 at = centre(*row);
  checkScrolls(w, at, *row, between);
  rows.push_back(frameRow("recovery panel, scroll",
                          "App::View, 200 snapshots scrolling by wheel beside a 256 KiB patch preview",
                          scrollFrames(w, at, 200, 3, between)));
  const std::optional<views::ProbeItem> field = w.probe(locales::WorkbenchRecoverySearchPlaceholder(), between);
  if (!field) fail("the recovery panel drew no filter");
  w.click(centre(*field).x, centre(*field).y, between);
  rows.push_back(frameRow("recovery panel, filter",
                          "App::View, \"module1\" typed into the filter over 200 snapshots and taken back",
                          filterFrames(w, "module1", 3, [&] { return panel.recoverySearch; }, between)));
}

// [SECTION] the stash pane

// 10,000 files of one commit, each changed and the change stashed.
std::string makeStashRepo() {
  const std::string stream = R"PY(
out.write(b"commit refs/heads/work\nmark :1\n")
out.write(b"author Bench <bench@example.com> 1700000000 +0000\ncommitter Bench <bench@example.com> 1700000000 +0000\n")
data(b"base")
for i in range(10000):
    out.write(b"M 100644 inline src/d%02d/file%05d.txt\n" % (i // 100, i)); data(b"line one of %d\nline two\n" % i)
)PY";
  const std::string dir =
      makeRepo("stash", stream, {"config user.name Bench", "config user.email bench@example.com"});
  const std::string change =
      "cd '" + dir +
      "' && python3 -c \"[open('src/d%02d/file%05d.txt' % (i // 100, i), 'a').write('changed\\n') for i in "
      "range(10000)]\" && git stash push -q -m 'bench: every file'";
  if (std::system(change.c_str()) != 0) fail("cannot stash the changes of " + dir);
  return dir;
}

}  // namespace

void stashRows(std::vector<Row>& rows) {
  const std::string dir = makeStashRepo();
  auto cfg = std::make_shared<config::Store>("/nonexistent/settings.json", logging::Logger{});
  auto git = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
  PanelWindow w(realServices(git), repoRecord(*git, openRepo(git, dir)));
  const model::Repo& repo = w.app->workbench.gitRepo;
  views::StashesPane& pane = w.app->stashes;
  pane.reloadStashes();
  if (w.finish("git.stashes") != 1 || pane.gitStashes.size() != 1) fail("the stash pane listed no stash");
  w.drop();
  auto files = [&] {
    pane.loadStashFiles();
    if (w.finish("git.stash.files") != 1) fail("the stash pane started no file list load");
  };
  const Commands cmds = recordCommands(*git, repo.ID, files);
  const size_t n = pane.gitStashFiles.size();
  if (n != 10000) fail("the stash pane listed " + std::to_string(n) + " files");
  const Pair p = measurePair(5, files, replay(runnerOf(*git, repo.ID), cmds));
  rows.push_back(pairRow("stash pane, file list",
                         "the git.stash.files load to its completion, a stash of " + count(n) + " files, vs " +
                             gitCommands(cmds),
                         p));
}

void detailPaneRows(const std::shared_ptr<service::Git>& git, const std::string& id, std::vector<Row>& rows) {
  const model::Repo repo = repoRecord(*git, id);
  const git::Runner runner = runnerOf(*git, repo.ID);
  const std::string rootHash = output(runner, {"rev-list", "--max-parents=0", "main"});
  const std::string tip = output(runner, {"rev-parse", "main"});
  PanelWindow w(realServices(git), repo);
  detailLoadRows(w, *git, repo, rootHash, tip, rows);
  detailFrameRows(w, rootHash, rows);
  batchFrameRows(w, rows);
}

void panelRows(const std::shared_ptr<service::Git>& git, const std::string& id, std::vector<Row>& rows) {
  compareLoadRows(git, id, rows);
  const std::string dir = makePanelsRepo();
  {
    PanelWindow w(realServices(git), repoRecord(*git, openRepo(git, dir)));
    tagAndReflogLoadRows(w, *git, rows);
    tagFrameRows(w, rows);
    reflogFrameRows(w, rows);
    compareFrameRows(w, rows);
  }
  recoveryFrameRows(rows);
}

}  // namespace fq::bench
