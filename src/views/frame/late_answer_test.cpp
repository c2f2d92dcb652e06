// A git action's answer that lands after the window shows another repository:
// nothing of it reaches the one shown now, through whichever screen it came.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "views/frame/app.h"
#include "views/frame/testbench.h"

namespace fq::views::late_answer_test {
namespace {

// Runs a whole window against a fake git whose calls succeed, while the bench lets a test decide
// when a named background task lands. The tests show alpha, start a task there, show beta and only
// then finish the task, so its answer arrives in a window that has moved on. One test repeats this
// for a table of actions and checks window state they could all touch; the other has two restores
// in flight at once and checks which answer may clear the busy flag.
constexpr const char* kA = "/r/alpha";
constexpr const char* kB = "/r/beta";

// The snapshot carries the repository the action was called with, so one made for alpha still
// names alpha when it lands under beta. Its ID is never empty in the callers here, which lets a
// test spot a leaked snapshot by a non-empty ID.
model::Snapshot snapshotIn(const std::string& repo, const std::string& id) {
  model::Snapshot s;
  s.ID = id;
  s.RepoID = repo;
  s.Kind = "file";
  s.Path = "a.txt";
  return s;
}

// Every action goes through and leaves a snapshot where it can.
class Git : public testing::OpeningGit,
            public ports::HistoryAPI,
            public ports::SyncAPI,
            public ports::OperationsAPI,
            public ports::RewritingAPI,
            public ports::RepoToolsAPI {
 public:
  Result<model::Worktree> Status(const ctx::Context&, const std::string& id) override {
    model::Worktree w = testing::CleanStatus(id);
    w.Upstream = "origin/main";
    return w;
  }
  Result<ports::DiscardBatch> BatchDiscard(const ctx::Context&, const std::string& repoID,
                                            const std::vector<std::string>& paths) override {
    ports::DiscardBatch out;
    // Every requested path counts as discarded and one snapshot comes back, so discarding a.txt
    // yields a success that has an undo to offer.
    out.Outcome.Succeeded = paths;
    out.Snapshots = {snapshotIn(repoID, "discard")};
    return out;
  }
  Result<std::vector<model::Snapshot>> Snapshots(const std::string& repoID) override {
    // One entry is enough to give the recovery panel something to restore in whichever repository
    // is asked for.
    return std::vector<model::Snapshot>{snapshotIn(repoID, "kept")};
  }
  Result<model::SnapshotDetail> SnapshotDetail(const std::string&, const std::string&) override {
    return model::SnapshotDetail{};
  }
  Err Restore(const ctx::Context&, const std::string&, const std::string&) override { return nullptr; }
  Err Branch(const ctx::Context&, const model::BranchRequest&) override { return nullptr; }
  Err CheckoutDetached(const ctx::Context&, const std::string&, const std::string&) override { return nullptr; }
  Err Pull(const ctx::Context&, const model::SyncRequest&) override { return nullptr; }
  Err DeleteRemoteTag(const ctx::Context&, const std::string&, const std::string&, const std::string&) override {
    return nullptr;
  }
  Err ContinueOperation(const ctx::Context&, const std::string&) override { return nullptr; }
  Result<model::Snapshot> AbortOperation(const ctx::Context&, const std::string& repoID) override {
    return snapshotIn(repoID, "abort");
  }
  Err ResetSoft(const ctx::Context&, const std::string&, const std::string&) override { return nullptr; }
  Result<model::Snapshot> ResetHard(const ctx::Context&, const std::string& repoID, const std::string&) override {
    return snapshotIn(repoID, "hard");
  }
  // The snapshot and the count come back through the reference parameters; the returned Err
  // carries only success or failure.
  Err CleanUntracked(const ctx::Context&, const std::string& repoID, model::Snapshot& snap, int& count) override {
    snap = snapshotIn(repoID, "clean");
    count = 1;
    return nullptr;
  }
};

using Bench = testing::AppBench<Git>;

// Opening takes two background steps, finished in this order: the list, then the detail. Callers
// need both landed before restoreSnapshot, which takes no argument and so works from the panel's
// own state.
void openRecoveryOn(Bench& b) {
  b.app->recoveryPanel.openRecovery();
  b.finishAll("git.snapshots");
  b.finishAll("git.snapshot.detail");
}

// Started in alpha, landed once beta is shown, as a success and as a failure:
// beta's banner, toast, undo notice, reflog and banner notes stay as beta had
// them. A fetch alone is told wherever the user is (its own test says so).
TEST(LateAnswer, AnActionStartedInTheLeftRepositoryTouchesNothingOfTheShownOne) {
  struct Case {
    const char* name;
    // The name the bench knows the work by; it must match what `start` launches, or the started
    // check stops the run.
    const char* task;
    std::function<void(Bench&)> start;
  } cases[] = {
      {"discard", "git.discard", [](Bench& b) { b.app->workbench.discardFiles({"a.txt"}); }},
      {"clean untracked", "git.clean", [](Bench& b) { b.app->operation.runCleanUntracked(); }},
      {"abort", "git.operation.abort", [](Bench& b) { b.app->operation.abortOperation(); }},
      {"continue", "git.operation.continue", [](Bench& b) { b.app->operation.continueOperation(); }},
      {"soft reset", "git.reset.soft", [](Bench& b) { b.app->history.resetSoftTo("HEAD~1"); }},
      {"hard reset", "git.reset.hard", [](Bench& b) { b.app->history.resetHardTo("HEAD~1"); }},
      {"switch branch", "git.branch.switch", [](Bench& b) { b.app->branches.switchBranch("topic"); }},
      {"detach", "git.checkout.detach", [](Bench& b) { b.app->branches.checkoutDetached("abc1234"); }},
      {"pull", "git.pull", [](Bench& b) { b.app->sync.syncPull(); }},
      {"remote tag delete", "git.tag.push-delete", [](Bench& b) { b.app->tags.deleteRemoteTag("origin", "v1"); }},
      {"recovery restore", "git.snapshot.restore",
       [](Bench& b) {
         // The panel's own loading is finished while alpha is still shown, leaving the restore as
         // the task that lands late.
         openRecoveryOn(b);
         b.app->recoveryPanel.restoreSnapshot();
       }},
  };
  const Err dirty = apperr::New(apperr::Kind::GitDirty, "git.test", "local changes");
  for (const Case& c : cases) {
    // A failure can leak through an error path that a success never takes, so each action runs
    // both ways, each time on a fresh bench.
    for (const Err& outcome : {Err(nullptr), dirty}) {
      SCOPED_TRACE(std::string(c.name) + (outcome ? ", failed" : ", went through"));
      Bench b;
      b.show(kA);
      c.start(b);
      ASSERT_TRUE(b.started(c.task));
      b.show(kB);
      App& a = *b.app;
      ASSERT_EQ(a.shownRepo().ID, kB);
      // Gives beta a banner of its own to lose. Its kind differs from the GitDirty used for the
      // failing outcome, so a leaked failure would change errorCode and a leaked success could
      // clear it.
      a.reportError(apperr::New(apperr::Kind::GitRejected, "git.push"));
      // Emptied after the switch and the reported error, so any text found later came from the
      // late answer.
      a.toastMsg.clear();
      a.reflogPanel.reflogOpen = true;
      // Taken once beta's banner is up, because the later comparison is against the buttons beta
      // had just before the answer landed.
      const std::vector<BannerButton> buttons = a.bannerButtons();
      ASSERT_TRUE(b.finish(c.task, outcome));
      EXPECT_EQ(a.errorCode, "git_rejected") << "beta's banner was replaced or taken down";
      EXPECT_EQ(a.toastMsg, "");
      EXPECT_EQ(a.shown().gitLastSnapshot.ID, "") << "beta offers alpha's undo";
      EXPECT_TRUE(a.reflogPanel.reflogOpen);
      EXPECT_EQ(a.bannerButtons().size(), buttons.size());
    }
  }
}

// The recovery panel's flag is the running restore's: the switch frees it
// for beta, and alpha's late answer does not take down beta's own.
TEST(LateAnswer, ALateAnswerLeavesTheBusyFlagOfAnActionStartedSince) {
  Bench b;
  b.show(kA);
  openRecoveryOn(b);
  b.app->recoveryPanel.restoreSnapshot();
  ASSERT_TRUE(b.app->recoveryPanel.recoveryBusy);
  b.show(kB);
  EXPECT_FALSE(b.app->recoveryPanel.recoveryBusy) << "beta's panel waits for alpha's restore";
  openRecoveryOn(b);
  b.app->recoveryPanel.restoreSnapshot();
  // Both restores are pending under the same task name; the switch freed the flag without removing
  // alpha's task.
  ASSERT_EQ(b.count("git.snapshot.restore"), 2);
  // The check that follows depends on the earlier of the two being finished first.
  ASSERT_TRUE(b.finish("git.snapshot.restore"));  // alpha's
  EXPECT_TRUE(b.app->recoveryPanel.recoveryBusy) << "alpha's answer ended beta's restore";
  EXPECT_EQ(b.app->toastMsg, "");
  // Beta's own answer does clear the flag and show a toast, which proves the silence above was not
  // a restore that never reports.
  ASSERT_TRUE(b.finish("git.snapshot.restore"));
  EXPECT_FALSE(b.app->recoveryPanel.recoveryBusy);
  EXPECT_NE(b.app->toastMsg, "");
}

}  // namespace
}  // namespace fq::views::late_answer_test
