// The workbench's interface-thread work on large statuses: applying a status,
// switching between two cached tabs, the row rebuild, frames of the changes
// list while it scrolls, selects, extends and chooses all, and stage all
// beside `git add -A`.
#include "workbench_bench.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "service/changes/changes.h"
#include "views/frame/app.h"
#include "views/frame/testhost.h"

namespace fq::bench {
namespace {

using views::testing::Headless;
using views::testing::MemorySettings;
using views::testing::TestHost;

struct Sample {
  std::vector<double> cpu, wall;
  void time(const std::function<void()>& fn) {
    const double c0 = threadCpuMillis();
    const auto t0 = Clock::now();
    fn();
    wall.push_back(millisSince(t0));
    cpu.push_back(threadCpuMillis() - c0);
  }
  double worst() const { return cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end()); }
};

Row budgetRow(const std::string& goal, const std::string& what, const Sample& s, double budget) {
  char tail[64];
  std::snprintf(tail, sizeof tail, "; %zu runs, worst %.1f ms", s.cpu.size(), s.worst());
  Row r{goal, what + tail, median(s.cpu), 0, "ms CPU", 0};
  r.oursWall = median(s.wall);
  r.budget = budget;
  return r;
}

// A window over the fake host: no git behind it, so everything measured is the
// interface thread's own work. Tasks it starts are dropped unrun.
struct Window {
  std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
  std::unique_ptr<views::App> app;
  Window() {
    views::testing::LoadCatalogue();
    ports::Services services;
    services.Settings = std::make_shared<MemorySettings>();
    app = views::App::New(host, ports::Meta{"bench", false, true}, services);
    host->tasks.clear();
  }
  void show(const std::string& root) {
    model::Repo r;
    r.ID = r.Root = root;
    r.Name = views::repoName(root);
    r.GitDir = root + "/.git";
    r.Branch = "main";
    app->shownState.gitRepo = r;
    app->shownState.gitOpening = false;
    app->workbench.gitRecentLoaded = true;
    app->workbench.openRepoTabs.push_back(root);
  }
  void drop() {
    host->tasks.clear();
    host->DrainMain();
  }
};

// [SECTION] status and tab switch on the generated repository

void statusApplyRows(service::Changes& changes, const std::string& id, std::vector<Row>& rows) {
  auto status = changes.Status(ctx::Background(), id);
  if (!status.ok()) {
    std::fprintf(stderr, "bench: %s\n", status.error().Text().c_str());
    return;
  }
  const size_t n = status->Changes.size();
  const std::string count = std::to_string(n) + " changes";
  Window w;
  w.show("/bench/repo-a");
  w.app->workbench.workbenchTab = views::WorkbenchTab::Changes;
  Sample apply;
  for (int i = 0; i < 15; ++i) {
    model::Worktree copy = *status;  // made outside the timed part: the completion moves its own
    apply.time([&] { w.app->workbench.applyWorktree(std::move(copy), false); });
    w.drop();
  }
  rows.push_back(budgetRow("apply a status", "applyWorktree + syncGitRows, " + count, apply, 8));

  // Two tabs of the same status; each switch captures the shown one and puts the other back.
  w.show("/bench/repo-b");
  w.app->workbench.applyWorktree(*status, false);
  w.drop();
  Sample flip;
  for (int i = 0; i < 20; ++i) {
    const std::string to = i % 2 ? "/bench/repo-b" : "/bench/repo-a";
    flip.time([&] { w.app->openRepo(to); });
    w.drop();
  }
  rows.push_back(budgetRow("switch cached tabs", "openRepo served by showCachedRepo, " + count, flip, 8));
}

// [SECTION] the changes list with 100,000 rows

model::Worktree syntheticStatus(size_t n) {
  model::Worktree w;
  w.Branch = "main";
  w.Head = std::string(40, 'a');
  const auto t0 = std::chrono::system_clock::now();
  const char* letters[] = {"M", "A", "D", "R", "?"};
  w.Changes.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    model::Change c;
    char path[64];
    std::snprintf(path, sizeof path, "src/d%03zu/part%02zu/file%06zu.txt", i / 100, (i / 10) % 10, i);
    c.Path = path;
    c.StatusLetter = letters[i % 5];
    c.Untracked = c.StatusLetter == "?";
    c.Unstaged = true;
    c.Staged = i % 7 == 0 && !c.Untracked;
    c.ModTime = t0 - std::chrono::seconds(static_cast<long>((i * 7919) % 100000));
    w.Changes.push_back(std::move(c));
  }
  w.ScannedAt = t0;
  return w;
}

struct ListBench {
  Window w;
  Headless gui{1280, 800, true};
  ImGuiIO& io = ImGui::GetIO();

  explicit ListBench(bool tree) {
    w.show("/bench/synthetic");
    w.app->workbench.workbenchTab = views::WorkbenchTab::Changes;
    w.app->prefs.gitTreeMode = tree;
    w.app->prefs.gitShowUntracked = true;
    w.app->workbench.applyWorktree(syntheticStatus(100000), false);
    w.drop();
    // Settle, then focus the list with a click on a row the probe shows.
    w.app->probeEnabled = true;
    frame();
    frame();
    const std::string label = (*w.app->workbench.gitRows)[static_cast<size_t>(w.app->workbench.gitSelected)].label();
    const views::ProbeItem* row = views::testing::FindProbe(*w.app, label);
    if (row) {
      io.MousePos = ImVec2(row->X + row->W / 2, row->Y + row->H / 2);
      frame();
      io.MousePos = ImVec2(row->X + row->W / 2, row->Y + row->H / 2);
      io.MouseDown[0] = true;
      frame();
    }
    w.app->probeEnabled = false;
    frame();
  }
  void frame() {
    gui.Frame([&] { w.app->View(); });
    w.drop();
  }
  // `n` frames of input, each followed by one without: a key counts as
  // pressed again only after a frame that saw it up. Only the input frames are timed.
  Sample frames(int n, const std::function<void(int)>& input, bool release = true) {
    Sample s;
    for (int i = 0; i < n; ++i) {
      input(i);
      s.time([&] { gui.Frame([&] { w.app->View(); }); });
      w.drop();
      if (release) frame();
    }
    return s;
  }
};

void listRows(bool tree, std::vector<Row>& rows) {
  const std::string mode = tree ? "tree" : "flat";
  const std::string goal = "list, " + mode + ", ";
  ListBench b(tree);
  views::App& a = *b.w.app;
  const size_t shown = a.workbench.gitRows->size();
  const std::string what = std::to_string(shown) + " rows of 100,000 changes";

  Sample rebuild;
  for (int i = 0; i < 7; ++i) rebuild.time([&] { a.workbench.syncGitRows(); });
  rows.push_back(budgetRow(mode + " row rebuild", "syncGitRows, " + what, rebuild, 0));

  rows.push_back(budgetRow(goal + "idle", "frames without input, " + what, b.frames(30, [](int) {}, false), 8));
  const ImVec2 over = b.io.MousePos;
  rows.push_back(budgetRow(goal + "scroll", "mouse wheel, 5 lines a frame",
                           b.frames(60, [&](int) {
                             b.io.MousePos = over;
                             b.io.MouseWheel = -5;
                           },
                                    false),
                           8));
  b.io.MouseWheel = 0;
  rows.push_back(budgetRow(goal + "select", "Down a frame, each loading the row's diff",
                           b.frames(60, [&](int) { b.gui.Press(264); }), 8));
  rows.push_back(budgetRow(goal + "extend", "Shift+Down a frame",
                           b.frames(30, [&](int) { b.gui.Press(264, false, true); }), 8));
  rows.push_back(budgetRow(goal + "extend to the end", "Shift+End, then Home",
                           b.frames(10,
                                    [&](int i) {
                                      if (i % 2 == 0)
                                        b.gui.Press(269, false, true);
                                      else
                                        b.gui.Press(268);
                                    }),
                           8));
  rows.push_back(budgetRow(goal + "choose all", "Ctrl+A, then a plain Down",
                           b.frames(10,
                                    [&](int i) {
                                      if (i % 2 == 0)
                                        b.gui.Press('A', true);
                                      else
                                        b.gui.Press(264);
                                    }),
                           8));
  std::fprintf(stderr, "bench: %s list: %zu chosen at the end\n", mode.c_str(), a.workbench.gitChosen.size());
}

// [SECTION] stage all beside git add -A

void stageAllRows(service::Changes& changes, const std::string& id, const git::Runner& runner,
                  std::vector<Row>& rows) {
  auto status = changes.Status(ctx::Background(), id);
  if (!status.ok()) return;
  std::vector<std::string> paths;
  for (const model::Change& c : status->Changes)
    if (!c.Conflict && c.Unstaged) paths.push_back(c.Path);
  size_t done = 0, failed = 0;
  auto unstageAll = [&] { (void)runner.RunOK(ctx::Background(), {"reset", "-q"}); };
  // Each side starts from an index with nothing staged; the rounds alternate
  // and the row is judged on their median ratio.
  const Pair p = measurePair(
      5,
      [&] {
        auto out = changes.BatchStage(ctx::Background(), id, paths, false);
        if (out.ok()) done = out->Succeeded.size(), failed = out->Failed.size();
      },
      [&] { bareGit(runner, {"add", "-A"}); }, unstageAll);
  unstageAll();
  rows.push_back(pairRow("stage all",
                         "BatchStage of " + std::to_string(paths.size()) + " paths (" + std::to_string(done) +
                             " staged, " + std::to_string(failed) + " failed) vs git add -A",
                         p, 1.5));
}

}  // namespace

void workbenchRows(service::Changes& changes, const std::string& id, const git::Runner& runner,
                   std::vector<Row>& rows) {
  statusApplyRows(changes, id, rows);
  listBenchRows(rows);
  stageAllRows(changes, id, runner, rows);
}

void stageAllBenchRows(service::Changes& changes, const std::string& id, const git::Runner& runner,
                       std::vector<Row>& rows) {
  stageAllRows(changes, id, runner, rows);
}

void listBenchRows(std::vector<Row>& rows) {
  listRows(false, rows);
  listRows(true, rows);
}

}  // namespace fq::bench
