// The "detailpane" group of `make bench`: the commit detail pane's load of
// the generated repository's 100,000-file root commit beside the git commands
// it runs, its completions on the interface thread, and frames while that
// commit's rows scroll and jump and while an 11,000-path batch outcome scrolls.
#include "detailpane_bench.h"

#include <cstdio>

#include "screens.h"

namespace fq::bench {
namespace {

using namespace screens;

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
  // The History tab as a user reaches it; then the root chosen.
  showHistoryTab(w);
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
  w.app->workbench.workbenchTab = views::WorkbenchTab::Changes;
  const model::BatchOutcome o = largeOutcome(w.app->shownState.gitRepo.ID);
  w.app->batchDialog.setBatchOutcome(o);
  w.app->batchDialog.openBatchDetails();
  w.settle(between);
  const std::string first = "batch-path:" + o.Failed.front();
  rows.push_back(listScrollRow(w, first, "the batch outcome dialog drew no row ", "batch outcome dialog, scroll",
                               "App::View, " + count(o.Failed.size() + o.Skipped.size() + o.Succeeded.size()) +
                                   " paths grouped by reason, scrolling by wheel, 5 lines a frame",
                               5, between));
  w.app->batchDialog.gitBatchOpen = false;
}

}  // namespace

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

}  // namespace fq::bench
