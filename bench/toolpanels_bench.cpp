// The configuration, worktrees and LFS panels (group "panels") and the
// automated bisect dialog (group "bisect") of `make bench`: their loads
// beside the git commands they run, frames while their lists scroll and
// filter, and frames while a bisect command's output streams in.
//
// Index:
//   [SECTION] repositories of their own
//   [SECTION] the configuration panel
//   [SECTION] the worktrees panel
//   [SECTION] the LFS panel
//   [SECTION] the bisect dialog
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "config/store.h"
#include "locales/catalog_gen.h"
#include "panels_bench.h"
#include "screens.h"
#include "service/tools/files.h"
#include "service/core/git.h"

namespace fq::bench {
namespace {

using namespace screens;

// [SECTION] repositories of their own

constexpr int kConfigEntries = 5000, kWorktrees = 500, kLFSPaths = 20000, kLFSPatterns = 200;

// A few files and 5,000 configuration entries of its own (some remote URLs
// holding credentials, which the service masks), and 499 linked worktrees
// beside the main one: every 25th locked, every 50th's folder gone.
std::string makeToolsRepo() {
  const std::string stream = R"PY(
out.write(b"commit refs/heads/work\nmark :1\n")
out.write(b"author Bench <bench@example.com> 1700000000 +0000\ncommitter Bench <bench@example.com> 1700000000 +0000\n")
data(b"base")
for i in range(20):
    out.write(b"M 100644 inline src/file%02d.txt\n" % i); data(b"line of %d\n" % i)
)PY";
  const std::string dir = makeRepo("tools", stream, {});
  {
    std::ofstream cfg(dir + "/.git/config", std::ios::app);
    // The repository's own few entries count: 5,000 in all.
    int left = kConfigEntries - 5;
    for (int r = 0; r < 50 && left > 0; ++r, --left) {
      cfg << "[remote \"mirror" << r << "\"]\n\turl = https://bench:secret" << r << "@example.com/mirror" << r
          << ".git\n";
    }
    for (int s = 0; left > 0; ++s) {
      cfg << "[bench \"area" << s << "\"]\n";
      for (int k = 0; k < 100 && left > 0; ++k, --left)
        cfg << "\toption" << k << " = value " << s << '.' << k << " of the benchmark's configuration\n";
    }
    if (!cfg) fail("cannot write the configuration of " + dir);
  }
  const std::string wt = dir + "-wt";
  char loop[512];
  std::snprintf(loop, sizeof loop,
                "rm -rf '%s' && mkdir -p '%s' && cd '%s' && for i in $(seq -w 1 %d); do "
                "git worktree add -q --detach \"%s/wt$i\" work || exit 1; done",
                wt.c_str(), wt.c_str(), dir.c_str(), kWorktrees - 1, wt.c_str());
  if (std::system(loop) != 0) fail("cannot add the worktrees of " + dir);
  std::snprintf(loop, sizeof loop,
                "cd '%s' && for i in $(seq -w 25 25 %d); do git worktree lock --reason bench \"%s/wt$i\" || exit 1; "
                "done && for i in $(seq -w 50 50 %d); do rm -rf \"%s/wt$i\"; done",
                dir.c_str(), kWorktrees - 1, wt.c_str(), kWorktrees - 1, wt.c_str());
  if (std::system(loop) != 0) fail("cannot lock or drop the worktrees of " + dir);
  return dir;
}

// 19,999 files in 200 folders and a .gitattributes of 200 LFS patterns: a
// quick list of 20,000 paths.
std::string makeLFSRepo() {
  const std::string stream = R"PY(
out.write(b"commit refs/heads/work\nmark :1\n")
out.write(b"author Bench <bench@example.com> 1700000000 +0000\ncommitter Bench <bench@example.com> 1700000000 +0000\n")
data(b"base")
attrs = b"".join(b"*.asset%03d filter=lfs diff=lfs merge=lfs -text\n" % i for i in range(200))
out.write(b"M 100644 inline .gitattributes\n"); data(attrs)
for i in range(19999):
    out.write(b"M 100644 inline assets/d%03d/file%05d.txt\n" % (i // 100, i)); data(b"file %d\n" % i)
)PY";
  return makeRepo("lfs", stream, {});
}

// 3 commits: the middle one is the only one a bisect tests.
std::string makeBisectRepo() {
  const std::string stream = R"PY(
t = 1700000000
for mark, state in ((1, b"good"), (2, b"good"), (3, b"bad")):
    t += 60
    out.write(b"commit refs/heads/work\nmark :%d\n" % mark)
    out.write(b"author Bench <bench@example.com> %d +0000\ncommitter Bench <bench@example.com> %d +0000\n" % (t, t))
    data(b"state %d" % mark)
    if mark > 1: out.write(b"from :%d\n" % (mark - 1))
    out.write(b"M 100644 inline state\n"); data(state + b"\n")
)PY";
  return makeRepo("bisect", stream, {"config user.name Bench", "config user.email bench@example.com"});
}

// [SECTION] the configuration panel

void configRows(PanelWindow& w, service::Git& git, std::vector<Row>& rows) {
  auto between = [&w] { w.drop(); };
  const model::Repo& repo = w.app->shownState.gitRepo;
  views::ConfigPanel& panel = w.app->configPanel;
  auto load = [&] {
    panel.loadGitConfig();
    if (w.finish("git.config.list") != 1) fail("the configuration panel started no load");
  };
  const Commands cmds = recordCommands(git, repo.ID, load);
  const size_t n = panel.gitConfigEntries.size();
  if (n < static_cast<size_t>(kConfigEntries)) fail("the configuration panel listed " + std::to_string(n) + " entries");
  const git::Runner runner = runnerOf(git, repo.ID);
  rows.push_back(pairRow("configuration panel, list",
                         "the git.config.list load to its completion, " + count(n) +
                             " entries with their origins, credentials masked, vs " + gitCommands(cmds),
                         measurePair(9, load, replay(runner, cmds))));

  panel.openGitConfig();
  if (w.finish("git.config.list") != 1) fail("the configuration panel started no load");
  w.drop();
  w.settle(between);
  const std::string first = panel.gitConfigEntries.front().Key;
  rows.push_back(listScrollRow(w, first, "the configuration panel drew no row ", "configuration panel, scroll",
                               "App::View, " + count(n) + " entries scrolling by wheel, 5 lines a frame", 5, between));
  const std::optional<views::ProbeItem> field = w.probe(locales::WorkbenchGitConfigSearchPlaceholder(), between);
  if (!field) fail("the configuration panel drew no filter");
  w.click(centre(*field).x, centre(*field).y, between);
  rows.push_back(frameRow("configuration panel, filter",
                          "App::View, \"option4\" typed into the filter over " + count(n) +
                              " entries (key, value and origin) and taken back, a key a frame",
                          filterFrames(w, "option4", 3, [&] { return panel.gitConfigSearch; }, between)));
  panel.gitConfigOpen = false;
}

// [SECTION] the worktrees panel

void worktreeRows(PanelWindow& w, service::Git& git, std::vector<Row>& rows) {
  auto between = [&w] { w.drop(); };
  const model::Repo& repo = w.app->shownState.gitRepo;
  views::WorktreesPanel& panel = w.app->worktrees;
  auto load = [&] {
    panel.reloadWorktrees();
    if (w.finish("git.worktrees") != 1) fail("the worktrees panel started no load");
  };
  const Commands cmds = recordCommands(git, repo.ID, load);
  const size_t n = panel.gitWorktrees.size();
  if (n != static_cast<size_t>(kWorktrees)) fail("the worktrees panel listed " + std::to_string(n) + " worktrees");
  size_t locked = 0, missing = 0;
  for (const model::WorktreeInfo& t : panel.gitWorktrees) {
    locked += t.Locked;
    missing += t.Stale;
  }
  const git::Runner runner = runnerOf(git, repo.ID);
  rows.push_back(pairRow("worktrees panel, list",
                         "the git.worktrees load to its completion, " + count(n) + " worktrees (" +
                             std::to_string(locked) + " locked, " + std::to_string(missing) + " missing), vs " +
                             gitCommands(cmds),
                         measurePair(9, load, replay(runner, cmds))));

  panel.openWorktrees();
  if (w.finish("git.worktrees") != 1) fail("the worktrees panel started no load");
  w.drop();
  w.settle(between);
  const std::string first = "worktree-row:" + panel.gitWorktrees.front().Path;
  rows.push_back(listScrollRow(w, first, "the worktrees panel drew no row ", "worktrees panel, scroll",
                               "App::View, " + count(n) + " worktrees scrolling by wheel, 5 lines a frame", 5,
                               between));
  const std::optional<views::ProbeItem> field = w.probe(locales::WorkbenchWorktreeSearchPlaceholder(), between);
  if (!field) fail("the worktrees panel drew no filter");
  w.click(centre(*field).x, centre(*field).y, between);
  rows.push_back(frameRow("worktrees panel, filter",
                          "App::View, \"wt12\" typed into the filter over " + count(n) +
                              " worktrees and taken back, a key a frame",
                          filterFrames(w, "wt12", 5, [&] { return panel.gitWorktreeSearch; }, between)));
  panel.worktreesOpen = false;
}

// [SECTION] the LFS panel

void lfsRows(PanelWindow& w, service::Git& git, std::vector<Row>& rows) {
  auto between = [&w] { w.drop(); };
  const model::Repo& repo = w.app->shownState.gitRepo;
  views::LFSPanel& panel = w.app->lfsPanel;
  auto load = [&] {
    panel.loadLFSPatterns();
    if (w.finish("git.lfs.patterns") != 1) fail("the LFS panel started no patterns load");
  };
  const Commands cmds = recordCommands(git, repo.ID, load);
  if (panel.lfsPatterns.size() != static_cast<size_t>(kLFSPatterns))
    fail("the LFS panel listed " + std::to_string(panel.lfsPatterns.size()) + " patterns: " + panel.lfsPanelError);
  const git::Runner runner = runnerOf(git, repo.ID);
  rows.push_back(pairRow("LFS panel, patterns",
                         "the git.lfs.patterns load to its completion, " + count(panel.lfsPatterns.size()) +
                             " patterns in a work tree of 20,000 files, vs " + gitCommands(cmds),
                         measurePair(7, load, replay(runner, cmds))));

  // The panel as it opens: both halves loaded (the repository has no LFS
  // server, so the locks half shows why), then the picker's quick list.
  panel.openLFSPatterns();
  if (w.finish("git.lfs.patterns") != 1 || w.finish("git.lfs.locks") != 1) fail("the LFS panel started no loads");
  w.drop();
  panel.toggleLFSLockFiles();
  if (w.finish("files.lfs-lock-picker") != 1) fail("the LFS picker started no load");
  w.drop();
  const size_t paths = panel.lfsLockFiles.size();
  if (paths != static_cast<size_t>(kLFSPaths)) fail("the LFS picker listed " + std::to_string(paths) + " paths");
  w.settle(between);
  const std::string first = panel.lfsLockFiles.front();
  rows.push_back(listScrollRow(w, first, "the LFS picker drew no row ", "LFS panel, picker scroll",
                               "App::View, the lock picker over a quick list of " + count(paths) + " paths (first " +
                                   std::to_string(views::kLFSPickerShown) +
                                   " shown) beside 200 patterns, scrolling by wheel, 2 lines a frame",
                               2, between));
  panel.closeLFSPanel();
}

// [SECTION] the bisect dialog

constexpr int kBisectRuns = 8;
constexpr const char* kBisectCommand = "seq 1 200000; grep -q good state";

// One automated bisect of the repository's 3 commits, whose one tested
// commit prints 200,000 lines: the service's work runs on a thread of its
// own while this thread draws frames at the display's pace, each taking in
// the output steps posted since the last, as the window's loop does.
void streamOnce(PanelWindow& w, std::vector<double>& cpu, int& steps) {
  views::BisectRunDialog& d = w.app->bisectRun;
  d.openBisectRun();
  w.finish("git.bisect.recent");
  w.drop();
  d.bisectRunGood = "work~2";
  d.bisectRunBad = "work";
  d.bisectRunCommand = kBisectCommand;
  // The form as the user fills it in, standing still before the run starts.
  w.settle([&w] { w.drop(); });
  d.requestBisectRun();
  if (!d.bisectRunConfirm) fail("the bisect dialog did not ask to confirm: " + d.bisectRunError);
  d.startBisectRun();
  std::shared_ptr<Task> t = w.take("git.bisect.run");
  if (!t) fail("the bisect dialog started no run");
  std::atomic<bool> done{false};
  Err err;
  std::thread worker([&] {
    err = t->work(ctx::Background());
    done = true;
  });
  // Every frame's CPU time and whether it took output in; the frames kept
  // run from the first output step to the last (git's own checkouts before
  // and after are not the stream).
  std::vector<std::pair<double, int>> all;
  using namespace std::chrono;
  auto next = steady_clock::now();
  while (!done) {
    std::this_thread::sleep_until(next);
    next += microseconds(16667);
    const double c0 = threadCpuMillis();
    const int took = w.host->DrainMain();
    w.frame();
    all.emplace_back(threadCpuMillis() - c0, took);
    // What a frame started (a status refresh) is not part of the stream.
    w.host->tasks.clear();
  }
  worker.join();
  const int late = w.host->DrainMain();
  size_t from = all.size(), to = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].second == 0) continue;
    from = std::min(from, i);
    to = i + 1;
  }
  for (size_t i = from; i < to; ++i) {
    cpu.push_back(all[i].first);
    steps += all[i].second;
  }
  if (from >= to && late == 0) fail("no output of the bisect command reached the dialog");
  steps += late;
  if (t->done) t->done(err);
  w.drop();
  if (err || d.bisectRunResult.Status != "found")
    fail("the bisect run ended " + (err ? err.Text() : d.bisectRunResult.Status));
  const std::deque<std::string>& kept = d.bisectRunOutput.lines;
  // The newest 200 lines: the command's last ones, then git's verdict.
  if (kept.size() != 200 || std::find(kept.begin(), kept.end(), "200000") == kept.end())
    fail("the bisect dialog kept " + std::to_string(kept.size()) + " lines, without the command's last");
  w.frame();
  d.bisectRunOpen = false;
  git::Runner r;
  r.Dir = w.app->shownState.gitRepo.Root;
  output(r, {"bisect", "reset"});
}

}  // namespace

void toolPanelRows(const std::shared_ptr<service::Git>& git, std::vector<Row>& rows) {
  {
    PanelWindow w(realServices(git), repoRecord(*git, openRepo(git, makeToolsRepo())));
    configRows(w, *git, rows);
    worktreeRows(w, *git, rows);
  }
  ports::Services s = realServices(git);
  s.Files = std::make_shared<service::Files>(git, logging::Logger{});
  PanelWindow w(s, repoRecord(*git, openRepo(git, makeLFSRepo())));
  lfsRows(w, *git, rows);
}

void bisectRows(std::vector<Row>& rows) {
  const std::string dir = makeBisectRepo();
  auto cfg = std::make_shared<config::Store>("/nonexistent/settings.json", logging::Logger{});
  auto git = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
  PanelWindow w(realServices(git), repoRecord(*git, openRepo(git, dir)));
  std::vector<double> cpu;
  int steps = 0;
  for (int i = 0; i < kBisectRuns; ++i) streamOnce(w, cpu, steps);
  rows.push_back(frameRow("bisect dialog, streaming",
                          "App::View with the output steps posted since the last frame, 60 frames a second from a "
                          "run's first output line to its last, while \"" +
                              std::string(kBisectCommand) + "\" runs in a bisect: " + std::to_string(kBisectRuns) +
                              " runs of 200,000 lines each, taken into the ring in " + std::to_string(steps) +
                              " steps",
                          cpu));
}

}  // namespace fq::bench
