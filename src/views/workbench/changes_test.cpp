// Headless tests of the changes queue: rows and the folder tree, selection
// across view changes, the queue width, staging and discard rules with their
// batch reports, the undo notice, the commit checks and the labels.
#include <gtest/gtest.h>

#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"
#include "views/ui/widgets.h"

namespace fq::views::changes_test {
namespace {

using namespace std::chrono_literals;

// A repository service that records the batches and commits it is asked for.
class QueueGit : public ports::ChangesAPI {
 public:
  Result<model::BatchOutcome> BatchStage(const ctx::Context&, const std::string& id,
                                         const std::vector<std::string>& paths, bool unstage) override {
    calls.push_back(std::string(unstage ? "unstage" : "stage") + ":" + join(paths));
    model::BatchOutcome o;
    o.RepoID = id;
    o.Action = unstage ? "unstage" : "stage";
    // Paths listed in failing are reported as failed and the rest as succeeded, which lets a test
    // shape a mixed batch.
    for (const std::string& p : paths) (failing.count(p) ? o.Failed : o.Succeeded).push_back(p);
    return o;
  }
  Result<ports::DiscardBatch> BatchDiscard(const ctx::Context&, const std::string&,
                                            const std::vector<std::string>& paths) override {
    // The call is recorded before the error is returned, so a failed discard leaves a trace too.
    // Success needs at least one path, since the snapshot is named after the first.
    calls.push_back("discard:" + join(paths));
    if (discardErr) return discardErr;
    ports::DiscardBatch d;
    d.Outcome.Succeeded = paths;
    d.Snapshots.push_back({"snap-1", "/r", paths[0], "discard", "discard", 0, 1, {}});
    return d;
  }
  Err Restore(const ctx::Context&, const std::string&, const std::string& id) override {
    calls.push_back("restore:" + id);
    return restoreErr;
  }
  Result<model::Commit> Commit(const ctx::Context&, const model::CommitRequest& r) override {
    calls.push_back("commit:" + r.Message);
    // The short id "abc1234" is the one the commit toast is expected to show.
    return model::Commit{"abc1234def", "abc1234", r.Message, 1, ""};
  }
  Result<std::string> AmendMessage(const ctx::Context&, const std::string&) override { return headMessage; }
  static std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& p : v) s += (s.empty() ? "" : ",") + p;
    return s;
  }
  std::string headMessage;
  std::vector<std::string> calls;
  // Paths that BatchStage should report as failed.
  std::set<std::string> failing;
  // Null by default, which lets Restore and BatchDiscard succeed until a test sets an error.
  Err discardErr, restoreErr;
};

// By default a modified file changed only in the worktree. Index and Worktree stay empty, so its
// chip letter comes from StatusLetter.
model::Change chg(const std::string& path, const std::string& letter = "M", bool staged = false,
                     bool unstaged = true) {
  model::Change c;
  c.Path = path;
  c.StatusLetter = letter;
  c.Staged = staged;
  c.Unstaged = unstaged;
  return c;
}

// The app with a recording repository service and held clocks: time moves when a test adds to now.
struct Queue : testing::AppBench<QueueGit> {
  Workbench& wb() { return app->workbench; }

  Queue() : AppBench(Clocks::Held) { standIn("/r"); }
  // Replaces the whole status, including any running operation, and rebuilds the rows. It selects
  // nothing, so tests that need a selection set it themselves.
  void status(std::vector<model::Change> changes) {
    model::Worktree w;
    w.Changes = std::move(changes);
    for (const auto& c : w.Changes) w.Staged += c.Staged;
    wb().shown().gitStatus = std::move(w);
    app->workbench.syncGitRows();
  }
  // Writes each row as its key and depth, so "1:a@0" is the file a in the unstaged group at the
  // top level.
  std::vector<std::string> keys() {
    std::vector<std::string> out;
    for (const workbenchRow& r : *wb().gitRows) out.push_back(r.key() + "@" + std::to_string(r.Depth));
    return out;
  }
  // Gives -1 for a row that is absent or folded away, which tests use to prove that it is hidden.
  int row(const std::string& key) {
    const auto& rows = *wb().gitRows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].key() == key) return static_cast<int>(i);
    return -1;
  }
};

// ---- rows ----

TEST(Rows, GroupsSortsAndFilter) {
  // The partly staged p.txt must appear in two groups, while c.txt, flagged staged and unstaged as
  // well, appears under the conflicts alone.
  Queue q;
  auto partly = chg("p.txt", "M", true, true);
  auto conflict = chg("c.txt", "U", true, true);
  conflict.Conflict = true;
  auto untracked = chg("new.txt", "?");
  untracked.Untracked = true;
  q.status({chg("b", "M"), chg("c", "A"), chg("a", "M"), partly, conflict, untracked});
  EXPECT_EQ(q.keys(), (std::vector<std::string>{"Staged@0", "0:p.txt@0", "Unstaged@0", "1:a@0", "1:b@0", "1:c@0",
                                                 "1:new.txt@0", "1:p.txt@0", "Conflicts@0", "2:c.txt@0"}));
  // Mode 1 sorts by letter: c with "A" moves ahead of a, b and p.txt with "M", whose ties go by
  // path. The untracked file drops out at the same time.
  q.app->prefs.gitSortMode = 1;
  q.app->prefs.gitShowUntracked = false;
  q.app->workbench.syncGitRows();
  EXPECT_EQ(q.keys(), (std::vector<std::string>{"Staged@0", "0:p.txt@0", "Unstaged@0", "1:c@0", "1:a@0", "1:b@0",
                                                 "1:p.txt@0", "Conflicts@0", "2:c.txt@0"}));
  // Trimmed and lowered, the filter is "p.t". It matches p.txt but not c.txt, so the conflicts
  // group loses its header too.
  q.wb().gitSearch = "  P.T ";
  q.app->workbench.syncGitRows();
  EXPECT_EQ(q.keys(), (std::vector<std::string>{"Staged@0", "0:p.txt@0", "Unstaged@0", "1:p.txt@0"}));
  EXPECT_EQ((*q.wb().gitRows)[2].Count, 1);
}

TEST(Rows, TreeCompactsFoldersFirstAndFolds) {
  Queue q;
  q.app->prefs.gitTreeMode = true;
  // The folder order follows the bytes: "Zeta", then "a/b/c", then "alpha", because "/" sorts
  // before "l". Inside a/b/c, y.txt precedes x.txt because the group is sorted by the stored paths
  // and "/" sorts before the backslash.
  q.status({chg("README.md"), chg("Zeta/z.txt"), chg("a\\b\\c\\x.txt"), chg("a/b/c/y.txt"),
            chg("alpha/one.txt"), chg("/"), chg("src/app/main.txt")});
  EXPECT_EQ(q.keys(), (std::vector<std::string>{"Unstaged@0", "dir:1:Zeta@0", "1:Zeta/z.txt@1", "dir:1:a/b/c@0",
                                                 "1:a/b/c/y.txt@1", "1:a\\b\\c\\x.txt@1", "dir:1:alpha@0",
                                                 "1:alpha/one.txt@1", "dir:1:src/app@0", "1:src/app/main.txt@1",
                                                 "1:README.md@0"}))
      << "folders first in byte order, chains compacted, backslashes read as slashes, an empty path skipped";
  const workbenchRow& abc = (*q.wb().gitRows)[3];
  EXPECT_EQ(abc.Header, "a/b/c/");
  EXPECT_EQ(abc.Count, 2);
  EXPECT_EQ(abc.label(), "a/b/c");
  // Folding takes the row's Path, which lacks the "dir:" that its key begins with.
  q.app->workbench.toggleCollapsedDir("1:a/b/c");
  EXPECT_EQ(q.row("1:a/b/c/y.txt"), -1);
  EXPECT_EQ((*q.wb().gitRows)[static_cast<size_t>(q.row("dir:1:a/b/c"))].Count, 2) << "folding keeps the count";
  q.app->workbench.toggleCollapsedDir("group:1");
  EXPECT_EQ(q.keys(), (std::vector<std::string>{"Unstaged@0"}));
  // The header counts the seven changes of the group, including the "/" that has no row in the
  // tree.
  EXPECT_EQ((*q.wb().gitRows)[0].Count, 7);
}

TEST(Rows, PathHelpers) {
  struct row {
    std::string in, dir, name, shortened;
  };
  // Each path is split first, and its folder part is then shortened; up to two folders stay whole,
  // more are cut to the last two.
  for (const row& r : {row{"src/app/main.txt", "src/app", "main.txt", "src/app"}, row{"README.md", "", "README.md", ""},
                       row{"a\\b\\c\\d\\f", "a/b/c/d", "f", "…/c/d"}, row{"./x", "", "x", ""}}) {
    SCOPED_TRACE(r.in);
    auto [dir, name] = changePathParts(r.in);
    EXPECT_EQ(dir, r.dir);
    EXPECT_EQ(name, r.name);
    EXPECT_EQ(shortenChangeDir(dir), r.shortened);
  }
  EXPECT_EQ(shortenChangeDir("/a/b/c/"), "…/b/c");
  EXPECT_EQ(changeTreeDirTip("1:src/app"), "src/app/");
  // Nothing follows the colon, so the text is returned as it came.
  EXPECT_EQ(changeTreeDirTip("1:"), "1:");
  model::Change c = chg("x");
  EXPECT_EQ(changeRowTooltip(c), "x");
  c.Additions = 3;
  EXPECT_EQ(changeRowTooltip(c), "x\n+3 \u22120");
  // Fifteen levels would give 180 without the cap.
  EXPECT_EQ(changeRowIndent(15), 120);
  // The entry takes the first line without its leading spaces and cuts it after 64 characters.
  EXPECT_EQ(recentMessageEntry(3, "  " + std::string(70, 'a') + "\nbody"), "3. " + std::string(64, 'a') + "…");
}

TEST(Rows, EachGroupShowsTheLetterOfItsOwnSide) {
  // Builds a change the way its two sides describe it: "." stands for a side without a change, and
  // StatusLetter takes the index letter when there is one.
  auto status = [](std::string index, std::string worktree) {
    model::Change c;
    c.Path = "f";
    c.Index = std::move(index);
    c.Worktree = std::move(worktree);
    c.Staged = c.Index != ".";
    c.Unstaged = c.Worktree != ".";
    c.StatusLetter = c.Staged ? c.Index : c.Worktree;
    return c;
  };
  model::Change untracked = chg("n");
  untracked.Untracked = untracked.Unstaged = true;
  untracked.Index = untracked.Worktree = untracked.StatusLetter = "?";
  model::Change conflict = chg("u");
  conflict.Conflict = true;
  conflict.Index = "U", conflict.Worktree = "U", conflict.StatusLetter = "U";
  struct tc {
    const char* name;
    model::Change change;
    std::string staged, unstaged;
  };
  // The rows with a single changed side check the fallback: asked for the side that holds ".", the
  // letter of the other side is shown.
  const tc cases[] = {
      {"added, then edited", status("A", "M"), "A", "M"},
      {"staged edit, then deleted", status("M", "D"), "M", "D"},
      {"only staged", status("A", "."), "A", "A"},
      {"only unstaged", status(".", "M"), "M", "M"},
      {"untracked", untracked, "?", "?"},
      {"conflicted", conflict, "U", "U"},
  };
  for (const tc& c : cases) {
    EXPECT_EQ(changeSideLetter(c.change, true), c.staged) << c.name;
    EXPECT_EQ(changeSideLetter(c.change, false), c.unstaged) << c.name;
  }
}

// Follows one partly staged file through a sort change and two folds. The selection is held by
// path and side, so the row index may change under it.
TEST(Rows, SelectionSurvivesViewChanges) {
  Queue q;
  q.status({chg("a"), chg("b", "M", true, true), chg("c")});
  q.app->workbench.selectGitRow(q.row("0:b"));
  EXPECT_EQ(q.wb().shown().gitSelectedPath, "b");
  EXPECT_TRUE(q.wb().shown().gitDiffStaged);
  q.app->workbench.selectGitRow(q.row("Staged"));
  EXPECT_EQ(q.wb().shown().gitSelectedPath, "b") << "a header does not take the selection";
  // Mode 2 sorts by time; the times are equal here, so the paths decide, and the choice must reach
  // the settings as well.
  q.app->workbench.setGitSortMode(2);
  EXPECT_EQ(q.settings->Snapshot().Git.ChangesSortMode, 2);
  EXPECT_EQ(q.wb().gitSelected, q.row("0:b"));
  // Folding the staged group leaves the file visible only on its other side.
  q.app->workbench.toggleCollapsedDir("group:0");
  EXPECT_EQ(q.wb().gitSelected, q.row("1:b"));
  EXPECT_FALSE(q.wb().shown().gitDiffStaged);
  // Both groups are folded now, so no file row is left to fall back to.
  q.app->workbench.toggleCollapsedDir("group:1");
  EXPECT_EQ(q.wb().gitSelected, -1) << "nothing visible: no selection";
  EXPECT_EQ(q.wb().shown().gitSelectedPath, "");
  q.app->workbench.setGitTreeMode(true);
  EXPECT_TRUE(q.settings->Snapshot().Git.ChangesTreeMode);
}

TEST(Rows, QueueWidth) {
  Queue q;
  struct row {
    float stored, want;
  };
  // A stored 0 stands for the default of 300; other values are held between 220 and 720.
  for (const row& r : {row{0, 300}, row{150, 220}, row{1000, 720}}) {
    config::Settings s;
    s.Git.QueueWidth = r.stored;
    EXPECT_EQ(queueWidthFromSettings(s), r.want);
  }
  q.wb().workbenchWidth = 500;
  // There would be room for 1000 - 308 = 692, but below 1024 the queue is capped at 260.
  EXPECT_EQ(q.app->workbench.displayedQueueWidth(1000), 260);
  q.app->aiPane.aiRailOpen = true;
  q.wb().workbenchWidth = 720;
  // The 308 is padding, splitter and viewer minimum, 20 + 8 + 280, and 330 is the AI rail. The
  // result, 702, is below the 720 asked for, so the room decides.
  EXPECT_EQ(q.app->workbench.displayedQueueWidth(1340), 1340 - 308 - 330);
  // Only 92 pixels would remain, so the minimum takes over.
  EXPECT_EQ(q.app->workbench.displayedQueueWidth(400), 220) << "the queue keeps its minimum";
  const float stored = q.settings->Snapshot().Git.QueueWidth;
  q.app->workbench.setQueueWidth(false, 400, 1600);
  EXPECT_EQ(q.wb().workbenchWidth, 400);
  EXPECT_EQ(q.settings->Snapshot().Git.QueueWidth, stored) << "a drag step does not persist";
  q.app->workbench.setQueueWidth(true, 400, 1600);
  EXPECT_EQ(q.settings->Snapshot().Git.QueueWidth, 400);
}

// ---- staging ----

TEST(Staging, SpaceActsOnTheSelectedOrEveryChosenRow) {
  // One selected row is staged as a task of its own, while chosen rows go through the batch calls
  // that QueueGit records.
  Queue q;
  q.status({chg("a"), chg("p", "M", true, true)});
  q.wb().gitSelected = q.row("1:a");
  q.app->workbench.stageSelected();
  ASSERT_TRUE(q.finish("git.stage"));
  // Both sides of a partly staged file: unstaged first, then staged whole.
  q.wb().gitChosen = {"0:p", "1:p"};
  q.app->workbench.stageSelected();
  ASSERT_TRUE(q.finish("git.stage-chosen"));
  // The staged row p is unstaged and its unstaged row staged. In this order the file ends up
  // staged whole; the other way round it would end up unstaged.
  EXPECT_EQ(q.git->calls, (std::vector<std::string>{"unstage:p", "stage:p"}));
  // Both steps count, so one file chosen on its two sides reports two done.
  EXPECT_EQ(q.app->toastMsg, "2 done · 0 failed · 0 skipped");
  EXPECT_EQ(q.app->toastType, "success");
  EXPECT_TRUE(q.wb().gitChosen.empty());
}

TEST(Staging, ConflictsAndBareRefuse) {
  Queue q;
  auto c = chg("c", "U");
  c.Conflict = true;
  q.status({chg("a"), chg("b"), c});
  // One conflicted row among the chosen refuses the whole choice, and the two plain files are not
  // staged either.
  q.wb().gitChosen = {"1:a", "1:b", "2:c"};
  q.app->workbench.stageSelected();
  EXPECT_EQ(q.app->errorCode, "git_conflict");
  q.wb().gitChosen.clear();
  q.app->workbench.stageRow(q.row("2:c"));
  EXPECT_TRUE(q.host->tasks.empty()) << "a conflicted file is never staged from the queue";
  // A bare repository has no worktree, so staging is refused with its own code and discarding does
  // not even ask for confirmation.
  q.wb().shown().gitRepo.Bare = true;
  q.app->workbench.stageSelected();
  EXPECT_EQ(q.app->errorCode, "git_bare");
  q.app->workbench.discardSelectedChanges();
  EXPECT_FALSE(q.app->confirmOpen());
  EXPECT_TRUE(q.host->tasks.empty());
}

TEST(Staging, WholeGroupsAndBatchReports) {
  Queue q;
  auto hidden = chg("new", "?");
  hidden.Untracked = true;
  auto c = chg("c", "U");
  c.Conflict = true;
  // Hiding untracked files affects the rows, not what a whole-group operation works on.
  q.app->prefs.gitShowUntracked = false;
  q.status({chg("a"), hidden, c});
  // Makes the batch end mixed: a succeeds and new fails.
  q.git->failing = {"new"};
  q.app->workbench.stageAllChanges();
  // The operation's name is held while the task runs and blocks a second one; it is empty again
  // once the batch is done.
  EXPECT_EQ(q.wb().gitBatchOp, "stage-all");
  q.app->workbench.unstageAllChanges();
  EXPECT_EQ(q.app->toastMsg, "") << "one whole-group operation at a time";
  ASSERT_TRUE(q.finish("git.stage-all"));
  EXPECT_EQ(q.git->calls, (std::vector<std::string>{"stage:a,new"})) << "hidden untracked files are staged too";
  EXPECT_EQ(q.wb().gitBatchOp, "");
  EXPECT_EQ(q.app->toastType, "error");
  EXPECT_EQ(q.app->errorMsg, "1 done · 1 failed · 0 skipped");
  EXPECT_TRUE(q.app->gitBatchBanner);
  // The action offered by the error toast opens the dialog with the batch's details.
  q.app->toastAction();
  EXPECT_TRUE(q.app->batchDialog.gitBatchOpen);

  // With a conflicted file alone, neither direction has anything to act on: each says so in a
  // toast and starts no task.
  q.status({c});
  q.app->workbench.stageAllChanges();
  EXPECT_EQ(q.app->toastMsg, "Nothing left to stage.");
  q.app->workbench.unstageAllChanges();
  EXPECT_EQ(q.app->toastMsg, "Nothing staged to unstage.");
  EXPECT_FALSE(q.finish("git.stage-all") || q.finish("git.unstage-all"));

  model::BatchOutcome skippedOnly;
  skippedOnly.Succeeded = {"a", "b"};
  skippedOnly.Skipped = {"c"};
  // Clears what the failed batch left behind, so the checks below see the effect of this report
  // alone.
  q.app->toastType.clear();
  q.app->clearError();
  q.app->workbench.reportBatch(skippedOnly);
  EXPECT_EQ(q.app->toastType, "success") << "skipped paths alone are no error";
  EXPECT_EQ(q.app->errorMsg, "");
}

TEST(Staging, DiscardRequestsAndUndoWithinAMinute) {
  Queue q;
  auto c = chg("c", "U");
  c.Conflict = true;
  q.status({chg("a"), chg("b"), chg("d"), c});
  // The choice includes a conflicted row, which the request is expected to leave out while keeping
  // a and b.
  q.wb().gitChosen = {"1:a", "1:b", "2:c"};
  q.app->workbench.requestDiscard("d");
  EXPECT_EQ(std::get<DiscardConfirm>(q.app->confirmPayload).Paths, (std::vector<std::string>{"a", "b"}))
      << "the chosen rows win";
  // The single-path field stays empty when several files are to be discarded.
  EXPECT_EQ(std::get<DiscardConfirm>(q.app->confirmPayload).Path, "");
  q.wb().gitChosen.clear();
  q.wb().shown().gitSelectedPath = "c";
  q.app->closeConfirm();
  q.app->workbench.discardSelectedChanges();
  EXPECT_FALSE(q.app->confirmOpen()) << "a conflicted selection is never offered for discard";

  // Needs no choice or selection: it takes the unstaged files and passes on the number of
  // conflicted ones it leaves alone.
  q.app->workbench.requestDiscardUnstaged();
  EXPECT_EQ(q.app->confirmKindName(), "discard-unstaged");
  EXPECT_EQ(std::get<DiscardUnstagedConfirm>(q.app->confirmPayload).Paths, (std::vector<std::string>{"a", "b", "d"}));
  EXPECT_EQ(std::get<DiscardUnstagedConfirm>(q.app->confirmPayload).Conflicts, 1);

  // Paths are trimmed and blank ones dropped, so a single path reaches the service.
  q.app->workbench.discardFiles({" a ", " "});
  ASSERT_TRUE(q.finish("git.discard"));
  EXPECT_EQ(q.git->calls.back(), "discard:a");
  EXPECT_EQ(q.app->toastMsg, "Discarded a");
  EXPECT_EQ(q.wb().shown().gitLastSnapshot.ID, "snap-1");

  // A failed restore keeps the notice; after 60 seconds it is gone.
  q.git->restoreErr = apperr::New(apperr::Kind::GitRestore, "git.restore");
  q.app->workbench.restoreLastSnapshot();
  ASSERT_TRUE(q.finish("git.restore"));
  EXPECT_EQ(q.wb().shown().gitLastSnapshot.ID, "snap-1");
  EXPECT_EQ(q.app->errorCode, "git_restore");
  // Exactly 60 seconds still count as within the minute; the notice goes one second later.
  q.now += 60s;
  q.app->workbench.restoreSnapshotNotice();
  EXPECT_EQ(q.wb().shown().gitLastSnapshot.ID, "snap-1");
  q.now += 1s;
  q.app->workbench.restoreSnapshotNotice();
  EXPECT_EQ(q.wb().shown().gitLastSnapshot.ID, "");

  // A snapshot that could not be written: nothing to undo.
  q.git->discardErr = apperr::New(apperr::Kind::GitSnapshot, "git.discard.batch");
  q.app->workbench.discardUnstagedChanges({"a", "b"});
  ASSERT_TRUE(q.finish("git.discard-unstaged"));
  EXPECT_EQ(q.wb().gitBatchOp, "");
  EXPECT_EQ(q.app->errorCode, "git_snapshot");
  EXPECT_EQ(q.wb().shown().gitLastSnapshot.ID, "");
}

// Stepping goes round: back from the first conflict, c1, leads to the last, c2, and forward from
// there leads to c1 again.
TEST(Staging, ConflictSteppingWrapsAndAbsolutePaths) {
  Queue q;
  auto c1 = chg("c1", "U"), c2 = chg("c2", "U");
  c1.Conflict = c2.Conflict = true;
  q.status({c1, chg("m"), c2});
  q.wb().gitSelected = q.row("1:m");
  q.wb().shown().gitSelectedPath = "m";
  q.app->workbench.selectAdjacentConflict(1);
  EXPECT_EQ(q.wb().shown().gitSelectedPath, "c1") << "from a plain file: the first conflict";
  q.app->workbench.selectAdjacentConflict(-1);
  EXPECT_EQ(q.wb().shown().gitSelectedPath, "c2");
  q.app->workbench.selectAdjacentConflict(1);
  EXPECT_EQ(q.wb().shown().gitSelectedPath, "c1");
  // Hides both conflict rows. The selected c1 has no row any more, so the fallback picks m, the
  // first file still visible.
  q.app->workbench.toggleCollapsedDir("group:2");
  ASSERT_EQ(q.wb().shown().gitSelectedPath, "m") << "the folded selection moved to the first row";
  q.app->workbench.selectAdjacentConflict(1);
  EXPECT_EQ(q.wb().shown().gitSelectedPath, "m") << "a target folded away does nothing";

  // The root's own trailing slash must not be doubled. An absolute path ignores the root but is
  // still normalised, and an empty one stays empty.
  q.wb().shown().gitRepo.Root = "/repo/";
  EXPECT_EQ(q.app->shown().absPath(" src/a.txt "), "/repo/src/a.txt");
  EXPECT_EQ(q.app->shown().absPath("/etc/../tmp/x"), "/tmp/x");
  EXPECT_EQ(q.app->shown().absPath(""), "");
}

// ---- commit ----

TEST(Commit, ChecksInOrderThenCommits) {
  // Clears one obstacle at a time, so each refusal shows which check comes next: running
  // operation, message, staged files, then the question about LFS files.
  Queue q;
  model::Worktree w;
  w.Operation.Kind = "rebase";
  q.wb().shown().gitStatus = w;
  // Put there to prove that a refusal replaces an earlier error code.
  q.app->errorCode = "kept";
  q.app->workbench.commit();
  EXPECT_EQ(q.app->errorMsg, "Finish or abort the current operation first");
  EXPECT_EQ(q.app->errorCode, "") << "a refusal takes the place of what stood there, buttons and all";
  q.status({chg("a")});
  q.app->workbench.commit();
  EXPECT_EQ(q.app->errorMsg, "Write a commit message first.");
  q.wb().gitCommitMessage = "  subject \n";
  q.app->workbench.commit();
  EXPECT_EQ(q.app->errorMsg, "Stage something before committing.");
  q.wb().gitAmend = true;
  auto lfs = chg("big.bin", "M", true, false);
  lfs.LFS = true;
  q.status({lfs});
  q.app->workbench.commit();
  EXPECT_EQ(q.app->confirmKindName(), "commit-lfs");
  // The question alone starts nothing; the commit begins with commitConfirmed.
  EXPECT_TRUE(q.host->tasks.empty());
  q.app->workbench.commitConfirmed();
  EXPECT_TRUE(q.wb().gitCommitBusy);
  // Called while the first commit is still running, so it must be ignored.
  q.app->workbench.commitWithOptions(false);
  ASSERT_TRUE(q.finish("git.commit"));
  EXPECT_FALSE(q.finish("git.commit")) << "a second commit does not start while one runs";
  // The message is sent without its surrounding spaces and line break.
  EXPECT_EQ(q.git->calls, (std::vector<std::string>{"commit:subject"}));
  EXPECT_EQ(q.app->toastMsg, "Committed 1 file · abc1234");
  EXPECT_EQ(q.wb().gitCommitMessage, "");
  EXPECT_FALSE(q.wb().gitAmend);
  EXPECT_EQ(firstMessageLine("\n  one  \ntwo"), "one");
}

// Amend starts from HEAD's message as stored (a subject of two lines stays two
// lines) and leaves the draft it replaced to come back.
TEST(Commit, AmendTakesHEADsMessageAndGivesTheDraftBack) {
  const std::string head = "subject on\ntwo lines\n\nbody  \n";
  struct tc {
    // In order: the box before the tick, text typed before HEAD's message arrives, an edit made
    // after it, and the box once the tick is gone. landed tells whether HEAD's message may replace
    // the box.
    const char* name;
    std::string before, typedBeforeLanding, editedAfter, afterUntick;
    bool landed;
  };
  const std::vector<tc> cases = {
      {"blank box", "", "", "", "", true},
      {"a draft", "my draft\n", "", "", "my draft\n", true},
      {"a key typed before HEAD's message landed", "", "x", "", "x", false},
      {"the amend's message edited", "my draft", "", "reworded", "reworded", true},
  };
  for (const tc& t : cases) {
    SCOPED_TRACE(t.name);
    AmendDraft d;
    std::string box = t.before;
    amendTicked(d, box);
    if (!t.typedBeforeLanding.empty()) box = t.typedBeforeLanding;
    // Typing after the tick wins: with "x" in the box the message is refused and the text stays.
    EXPECT_EQ(amendMessageLanded(d, box, head), t.landed);
    EXPECT_EQ(box, t.landed ? head : t.typedBeforeLanding);
    if (!t.editedAfter.empty()) box = t.editedAfter;
    // Taking the tick back returns the draft as long as the amended text was not edited; edited
    // text stays in the box.
    amendUnticked(d, box);
    EXPECT_EQ(box, t.afterUntick);
    EXPECT_FALSE(d.held);
  }

  Queue q;
  q.git->headMessage = head;
  q.status({chg("a")});
  q.wb().gitCommitMessage = "my draft";
  q.wb().gitAmend = true;
  q.app->workbench.prefillAmendMessage();
  ASSERT_TRUE(q.finish("git.amend-prefill"));
  EXPECT_EQ(q.wb().gitCommitMessage, head);
  // Nothing is staged here, since a changed only in the worktree; an amend may go ahead without
  // it.
  q.app->workbench.commitWithOptions(false);
  ASSERT_TRUE(q.finish("git.commit"));
  // Trimming removes the trailing spaces and line break and leaves the line breaks inside the
  // message alone.
  EXPECT_EQ(q.git->calls, (std::vector<std::string>{"commit:subject on\ntwo lines\n\nbody"}));
  EXPECT_EQ(q.wb().gitCommitMessage, "my draft") << "the draft the amend replaced was not committed";
  EXPECT_FALSE(q.wb().gitAmend);
}

TEST(Commit, Labels) {
  Queue q;
  model::Worktree w;
  w.Branch = "main";
  w.Upstream = "origin/main";
  q.wb().shown().gitRepo.Branch = "main";
  q.wb().shown().gitStatus = w;
  EXPECT_EQ(q.app->workbench.branchLabel(), "main → origin/main");
  EXPECT_EQ(q.app->workbench.branchPillLabel(), "main");
  q.wb().shown().gitRepo.Branch.clear();
  // Without a branch the label shows the first eight characters of the head, and a shorter one, as
  // below, in full.
  q.wb().shown().gitRepo.Head = std::string(40, 'f');
  EXPECT_EQ(q.app->workbench.branchLabel(), "HEAD ffffffff");
  q.wb().shown().gitRepo.Head = "abcde";
  EXPECT_EQ(q.app->workbench.branchPillLabel(), "HEAD abcde");
  q.wb().shown().gitRepo.Head.clear();
  q.wb().shown().gitRepo.Unborn = true;
  // Neither the repository nor the status names a branch now, and the label still begins with
  // "main".
  q.wb().shown().gitStatus = model::Worktree{};
  EXPECT_EQ(q.app->workbench.branchLabel(), "main · No commits yet");
  w.Operation.Kind = "unknown";
  q.wb().shown().gitStatus = w;
  EXPECT_EQ(q.app->operationLabel(), "");
}

// ---- the shared list ----

// Rows "h0 a b h1 c d": two headers the cursor skips.
struct ListFixture {
  int selected = -1, anchor = -1;
  std::set<std::string> chosen;
  std::vector<std::string> names = {"h0", "a", "b", "h1", "c", "d"};
  // Points at the fields above, so the fixture must stay where it was built while the binding is
  // in use.
  SelectListBinding b{&selected, &chosen, &anchor};
  SelectListRows rows() {
    SelectListRows r;
    r.count = names.size();
    // The functions read names through this, so the rows must not outlive the fixture.
    r.key = [this](size_t i) { return names[i]; };
    r.label = r.key;
    r.header = [this](size_t i) { return names[i][0] == 'h'; };
    return r;
  }
};

TEST(SelectList, Gestures) {
  ListFixture f;
  const SelectListRows rows = f.rows();
  EXPECT_FALSE(listClick(f.b, rows, 0, false, false)) << "a header is not selectable";
  EXPECT_TRUE(listClick(f.b, rows, 1, false, false));
  EXPECT_EQ(f.chosen, (std::set<std::string>{"a"}));
  // Extends from the anchor at row 1 to row 4 and passes over the header in row 3.
  EXPECT_TRUE(listClick(f.b, rows, 4, false, true));
  EXPECT_EQ(f.chosen, (std::set<std::string>{"a", "b", "c"})) << "Shift extends from the anchor, headers left out";
  EXPECT_EQ(f.selected, 4);
  listClick(f.b, rows, 2, true, false);
  EXPECT_EQ(f.chosen, (std::set<std::string>{"a", "c"})) << "Ctrl toggles";
  // Empties the choice but leaves b as the selected row, as a plain selection would; the Ctrl
  // click then has to count b in.
  f.chosen.clear();
  listClick(f.b, rows, 5, true, false);
  EXPECT_EQ(f.chosen, (std::set<std::string>{"b", "d"})) << "Ctrl after a plain selection keeps that row";

  struct row {
    int from;
    ListMove move;
    bool shift;
    int to;
    std::set<std::string> chosen;
  };
  // The page size is 3: PageDown goes from 1 to 4 and PageUp from 5 to 2. Down from 2 would meet
  // the header in 3 and goes on to 4, while Up from 1 finds just a header above and stays.
  for (const row& r : {row{2, ListMove::Down, false, 4, {"c"}}, row{4, ListMove::Up, false, 2, {"b"}},
                       row{1, ListMove::Up, false, 1, {}}, row{1, ListMove::End, false, 5, {"d"}},
                       row{5, ListMove::Home, false, 1, {"a"}}, row{1, ListMove::PageDown, false, 4, {"c"}},
                       row{5, ListMove::PageUp, false, 2, {"b"}}, row{1, ListMove::Down, true, 2, {"a", "b"}}}) {
    SCOPED_TRACE(r.from * 10 + static_cast<int>(r.move));
    f.selected = f.anchor = r.from;
    f.chosen.clear();
    listMove(f.b, rows, r.move, 3, r.shift);
    EXPECT_EQ(f.selected, r.to);
    // A move that goes nowhere has no expected choice, so its set is not checked.
    if (r.to != r.from) {
      EXPECT_EQ(f.chosen, r.chosen);
    }
  }
  EXPECT_TRUE(listChooseAll(f.b, rows));
  EXPECT_EQ(f.chosen, (std::set<std::string>{"a", "b", "c", "d"}));
}

TEST(SelectList, ARunChoiceActsLikeItsKeys) {
  // The same gestures on a key-set binding and on a run-keeping choice end
  // with the same keys after every step.
  ListFixture f;
  const SelectListRows rows = f.rows();
  int selected = -1, anchor = -1;
  ListChoice choice;
  // The key set is null here and the choice takes its place, the same shape that gitListBinding
  // returns for the queue.
  SelectListBinding run{&selected, nullptr, &anchor, &choice};
  struct step {
    const char* name;
    std::function<bool(const SelectListBinding&)> act;
  };
  // The steps build on each other: each starts from the selection, anchor and choice the one
  // before left behind.
  const std::vector<step> steps = {
      {"click a", [&](auto& b) { return listClick(b, rows, 1, false, false); }},
      {"shift+click c", [&](auto& b) { return listClick(b, rows, 4, false, true); }},
      {"shift+click c again", [&](auto& b) { return listClick(b, rows, 4, false, true); }},
      {"ctrl+click b", [&](auto& b) { return listClick(b, rows, 2, true, false); }},
      {"shift+end", [&](auto& b) { return listMove(b, rows, ListMove::End, 3, true); }},
      {"shift+home", [&](auto& b) { return listMove(b, rows, ListMove::Home, 3, true); }},
      {"down", [&](auto& b) { return listMove(b, rows, ListMove::Down, 3, false); }},
      {"down again", [&](auto& b) { return listMove(b, rows, ListMove::Down, 3, false); }},
      {"ctrl+a", [&](auto& b) { return listChooseAll(b, rows); }},
      {"ctrl+a again", [&](auto& b) { return listChooseAll(b, rows); }},
      {"shift+up", [&](auto& b) { return listMove(b, rows, ListMove::Up, 3, true); }},
      {"ctrl+click d", [&](auto& b) { return listClick(b, rows, 5, true, false); }},
  };
  for (const step& st : steps) {
    SCOPED_TRACE(st.name);
    const bool keysChanged = st.act(f.b);
    const bool runChanged = st.act(run);
    EXPECT_EQ(selected, f.selected);
    EXPECT_EQ(anchor, f.anchor);
    EXPECT_EQ(choice.keys(), f.chosen);
    // Whether a gesture reports a change must agree as well, not just the keys it leaves.
    EXPECT_EQ(runChanged, keysChanged);
  }
}

TEST(SelectList, ChoosingAHugeRunReadsNoKeys) {
  // Shift+End and Ctrl+A over 100,000 rows read no key; the keys are made
  // once, when someone reads them, from the rows of that moment.
  constexpr size_t n = 100000;
  size_t keyReads = 0;
  SelectListRows rows;
  rows.count = n;
  // Counts its calls, which is how the test notices a gesture that walks over all the rows.
  rows.key = [&](size_t i) {
    ++keyReads;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06zu", i);
    return std::string(buf);
  };
  // Rows 0, 1000 and so on up to 99000 are headers, 100 in all.
  rows.header = [](size_t i) { return i % 1000 == 0; };
  int selected = 5, anchor = 5;
  // The choice starts with the key of row 5, matching the selected row and the anchor.
  ListChoice choice{"000005"};
  SelectListBinding b{&selected, nullptr, &anchor, &choice};
  EXPECT_TRUE(listMove(b, rows, ListMove::End, 10, true));
  EXPECT_TRUE(listChooseAll(b, rows));
  // The rows are already chosen, so a second Ctrl+A reports no change.
  EXPECT_FALSE(listChooseAll(b, rows));
  EXPECT_LT(keyReads, 4u);
  EXPECT_FALSE(choice.empty());
  // Membership is answered from the row's position, so drawing the visible rows does not force the
  // keys to be made.
  EXPECT_TRUE(choice.chosenRow(1, "000001"));
  EXPECT_FALSE(choice.chosenRow(2000, "002000")) << "a header is never chosen";
  EXPECT_LT(keyReads, 4u);
  // 100000 rows less 100 headers leaves 99900; from here on the keys themselves are needed.
  EXPECT_EQ(choice.size(), n - n / 1000);
  EXPECT_EQ(choice.count("099999"), 1u);
  EXPECT_EQ(choice.count("001000"), 0u);
  // Home lets the run go without reading it.
  selected = anchor = 5;
  EXPECT_TRUE(listMove(b, rows, ListMove::End, 10, true));
  keyReads = 0;
  EXPECT_TRUE(listMove(b, rows, ListMove::Home, 10, false));
  EXPECT_LT(keyReads, 3u);
  // Home lands on row 1, because row 0 is a header.
  EXPECT_EQ(choice.keys(), (std::set<std::string>{"000001"}));
  EXPECT_EQ(selected, 1);
}

TEST(SelectList, ClicksAndKeysInAWindow) {
  testing::Headless gui(400, 300);
  ListFixture f;
  const SelectListRows rows = f.rows();
  SelectListResult last;
  std::vector<ProbeItem> probe;
  auto frame = [&] {
    gui.Frame([&] {
      // The probe is emptied for each frame, so the rectangles in it belong to the rows just
      // drawn.
      probe.clear();
      beginWidgetFrame(Theme{}, &probe, 0);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(400, 300));
      ImGui::Begin("##w", nullptr, ImGuiWindowFlags_NoDecoration);
      last = selectList("##list", f.b, rows, {}, nullptr);
      ImGui::End();
    });
  };
  // Clicks a row by its label in three frames: one to learn where the row is, one with the mouse
  // over it and one with the button down, whose result is returned.
  auto click = [&](const std::string& label, bool ctrl) {
    frame();
    for (const ProbeItem& p : probe) {
      if (p.Label != label) continue;
      ImGuiIO& io = ImGui::GetIO();
      io.MousePos = ImVec2(p.X + p.W / 2, p.Y + p.H / 2);
      frame();
      io.MousePos = ImVec2(p.X + p.W / 2, p.Y + p.H / 2);
      io.MouseDown[0] = true;
      io.KeyCtrl = ctrl;
      frame();
      return last;
    }
    // The label was not drawn, so the empty result lets the checks after the click fail.
    return SelectListResult{};
  };
  SelectListResult r = click("b", false);
  EXPECT_TRUE(r.selectionChanged);
  EXPECT_EQ(r.clicked, 2);
  EXPECT_EQ(f.selected, 2);
  EXPECT_TRUE(r.endInView);
  r = click("h1", false);
  EXPECT_EQ(r.clicked, 3) << "a header click is reported for folding";
  // Reporting the click and moving the selection are separate: the header's index comes back while
  // b stays selected.
  EXPECT_EQ(f.selected, 2);
  click("d", true);
  EXPECT_EQ(f.chosen, (std::set<std::string>{"b", "d"}));
  gui.Press(264);  // Down, with the list focused by the clicks
  frame();
  EXPECT_TRUE(last.focused);
  EXPECT_EQ(f.selected, 5) << "the last row: Down stays";
  gui.Press('A', true);
  frame();
  // Six rows less the two headers.
  EXPECT_EQ(f.chosen.size(), 4u);
}

}  // namespace
}  // namespace fq::views::changes_test
