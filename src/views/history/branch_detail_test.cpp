// Tests of the branch detail pane and the rename dialog over a fake service:
// which load wins, what a failed load keeps, the rename's guards and
// completion, and the pane drawn headless for each kind of branch.
#include "views/history/branch_detail.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::branch_detail_test {
namespace {

// Time is left at its default, as the tests look only at hashes and subjects.
model::CommitInfo commit(const std::string& shortHash, const std::string& subject) {
  model::CommitInfo c;
  c.Hash = shortHash + "0000000000";
  c.Short = shortHash;
  c.Subject = subject;
  return c;
}

// Each call is recorded before its error is considered, so a test can check what was asked even
// when the answer is a failure. An unset error means success.
class FakeGit : public testing::OpeningGit, public ports::HistoryAPI {
 public:
  Result<model::HistoryPage> History(const ctx::Context&, const model::HistoryRequest& req) override {
    calls.push_back("history " + req.RepoID + " " + req.Branch + " " + std::to_string(req.Limit));
    if (historyErr) return historyErr;
    model::HistoryPage page;
    // Commits are named after the requested branch ("feature0", "feature1"), which lets a test
    // tell whose log is on screen. Their number comes from logSize, not from the request's limit,
    // which is only recorded.
    for (int i = 0; i < logSize; ++i) page.Commits.push_back(commit(req.Branch + std::to_string(i), "on " + req.Branch));
    return page;
  }
  Result<int64_t> BranchCount(const ctx::Context&, const std::string& id, const std::string& rev) override {
    calls.push_back("count " + id + " " + rev);
    if (countErr) return countErr;
    return total;
  }
  Err Branch(const ctx::Context&, const model::BranchRequest& req) override {
    calls.push_back("branch " + req.Name + " -> " + req.NewName);
    return branchErr;
  }
  std::vector<std::string> calls;
  int logSize = 3;
  int64_t total = 5'000'000'000;  // past what an int holds
  Err historyErr, countErr, branchErr;
};

// Ahead and Behind are set to 2 and 1 even without an upstream, so a pane that drew them
// regardless would be caught.
model::Branch branch(const std::string& name, bool current = false, bool remote = false,
                     const std::string& upstream = "") {
  model::Branch b;
  b.Name = name;
  b.Hash = "0123456789abcdef";
  b.Current = current;
  b.Remote = remote;
  b.Upstream = upstream;
  b.Ahead = 2;
  b.Behind = 1;
  return b;
}

// The tests refer to these branches by index: 0 is current and has an upstream, 1 is a plain local
// branch, 2 is remote-tracking, and 3 is local and held once a test adds a worktree for it.
struct Bench : testing::Windowed<testing::AppBench<FakeGit>> {
  Bench() : Windowed(1280, 860) {
    standIn("/repo");
    app->workbench.gitRecentLoaded = true;
    // The Branches tab must be showing, or loadBranchCommits clears the pane without starting a
    // task.
    app->workbench.setShownWorkbenchTab(WorkbenchTab::Branches);
    app->branches.gitBranches = {branch("main", true, false, "origin/main"), branch("feature"),
                                 branch("origin/main", false, true), branch("held")};
  }
  BranchDetailPane& pane() { return app->branchDetail; }
  // The index is written directly and then loaded, so a test can also pass one out of range to
  // mean no selection.
  void select(int i) {
    app->branches.gitBranchSelected = i;
    app->branchDetail.loadBranchCommits();
  }
};

TEST(BranchLog, TheNewestSelectionWinsInEitherOrder) {
  for (bool newerFirst : {true, false}) {
    SCOPED_TRACE(newerFirst ? "newer lands first" : "older lands first");
    Bench b;
    b.select(0);
    b.select(1);
    ASSERT_EQ(b.count("git.branch-log"), 2);
    EXPECT_EQ(b.app->busy.load(), 0) << "the load does not count as busy";
    // Two loads are waiting, main's at 0 and feature's at 1. Once either has finished, the one
    // left is at 0, which is why the second call needs no choice.
    b.host->Finish(newerFirst ? 1 : 0);
    EXPECT_EQ(b.pane().gitBranchLoading, !newerFirst) << "a stale completion leaves the spinner alone";
    if (!newerFirst) {
      EXPECT_TRUE(b.pane().gitBranchCommits.empty());
    }
    b.host->Finish(0);
    // The end state is the same in both orders: feature was selected last, so its commits and
    // count stand.
    EXPECT_FALSE(b.pane().gitBranchLoading);
    ASSERT_EQ(b.pane().gitBranchCommits.size(), 3u);
    EXPECT_EQ(b.pane().gitBranchCommits[0].Short, "feature0");
    EXPECT_EQ(b.pane().gitBranchTotal, 5'000'000'000);
  }
}

TEST(BranchLog, AFailedLoadKeepsWhatWasShown) {
  Bench b;
  // A good load of feature comes first, to give the failures below something to keep.
  b.select(1);
  ASSERT_TRUE(b.finish("git.branch-log"));
  // The page is read before the count, and its limit is kBranchLogCommits.
  EXPECT_EQ(b.git->calls, (std::vector<std::string>{"history /repo feature 3", "count /repo feature"}));

  struct Case {
    const char* name;
    bool historyFails, countFails;
  } cases[] = {{"history fails", true, false}, {"count fails after a good history", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b.git->historyErr = c.historyFails ? apperr::New(apperr::Kind::Git, "git.history", "broken") : nullptr;
    b.git->countErr = c.countFails ? apperr::New(apperr::Kind::Git, "git.branch-count", "broken") : nullptr;
    // One commit and a total of 9 differ from the 3 and 5'000'000'000 already shown, so replacing
    // even one of the two would show. This matters most in the second case, where the history
    // itself succeeds.
    b.git->logSize = 1;
    b.git->total = 9;
    b.select(0);
    ASSERT_TRUE(b.finish("git.branch-log"));
    EXPECT_FALSE(b.pane().gitBranchLoading);
    ASSERT_EQ(b.pane().gitBranchCommits.size(), 3u) << "neither the commits nor the count are replaced";
    EXPECT_EQ(b.pane().gitBranchCommits[0].Short, "feature0");
    EXPECT_EQ(b.pane().gitBranchTotal, 5'000'000'000);
    EXPECT_EQ(b.app->errorCode, "git");
    // Cleared so that the next case has to raise its own error to pass.
    b.app->clearError();
  }

  // No valid selection: the list empties, no task starts, the count stays.
  b.select(9);
  EXPECT_TRUE(b.pane().gitBranchCommits.empty());
  EXPECT_FALSE(b.started("git.branch-log"));
  EXPECT_EQ(b.pane().gitBranchTotal, 5'000'000'000);
}

// Another tab shows no branch log: nothing is read for it, and what was shown
// goes, so the Branches tab never shows another branch's commits.
TEST(BranchLog, OnlyTheBranchesTabReadsIt) {
  Bench b;
  b.select(1);
  ASSERT_TRUE(b.finish("git.branch-log"));
  ASSERT_EQ(b.pane().gitBranchCommits.size(), 3u);
  // This load for main is left unfinished on purpose, to land after the tab has changed.
  b.select(0);
  b.app->workbench.setShownWorkbenchTab(WorkbenchTab::History);
  b.select(1);
  // Finished loads are not counted, so the 1 is main's; selecting feature on the History tab added
  // none.
  EXPECT_EQ(b.count("git.branch-log"), 1) << "only the load started on the Branches tab";
  ASSERT_TRUE(b.finish("git.branch-log"));
  EXPECT_TRUE(b.pane().gitBranchCommits.empty()) << "the load started on the Branches tab is dropped";
  EXPECT_FALSE(b.pane().gitBranchLoading);
  b.app->workbench.setShownWorkbenchTab(WorkbenchTab::Branches);
  b.select(1);
  ASSERT_TRUE(b.finish("git.branch-log"));
  EXPECT_EQ(b.pane().gitBranchCommits.size(), 3u);
}

TEST(BranchRename, PrefillsGuardsAndReloadsOnSuccess) {
  // Surrounding spaces never make a name new, a blank one is not ready, and a change of case alone
  // is enough.
  struct Case {
    std::string from, to;
    bool ready;
  } cases[] = {{"feature", "feature", false}, {"feature", "  feature ", false}, {"feature", "  ", false},
               {"feature", " topic ", true}, {"feature", "Feature", true}};
  for (const Case& c : cases) EXPECT_EQ(renameBranchReady(c.from, c.to), c.ready) << "'" << c.to << "'";

  Bench b;
  b.app->branchDetail.openRenameBranch("   ");
  EXPECT_FALSE(b.pane().branchRenameOpen);
  b.app->branchDetail.openRenameBranch("  feature ");
  EXPECT_TRUE(b.pane().branchRenameOpen);
  EXPECT_EQ(b.pane().branchRenameFrom, "feature");
  EXPECT_EQ(b.pane().branchRenameTo, "feature");
  b.pane().renameBranch();
  EXPECT_FALSE(b.started("git.branch.rename")) << "an unchanged name does nothing";

  // The spaces are there to show two things: the field keeps them after a refusal, and the request
  // sent later does not.
  b.pane().branchRenameTo = " topic  ";
  b.git->branchErr = apperr::New(apperr::Kind::Git, "git.branch.rename", "a branch named 'topic' already exists");
  b.pane().renameBranch();
  EXPECT_TRUE(b.pane().branchRenameBusy);
  b.pane().renameBranch();
  EXPECT_EQ(b.count("git.branch.rename"), 1) << "one rename at a time";
  ASSERT_TRUE(b.finish("git.branch.rename"));
  EXPECT_TRUE(b.pane().branchRenameOpen) << "a failure leaves the dialog open with the typed name";
  EXPECT_EQ(b.pane().branchRenameTo, " topic  ");
  EXPECT_EQ(b.app->errorCode, "") << "the failure shows in the dialog, not behind it";
  EXPECT_EQ(b.pane().branchRenameError, errorText(b.git->branchErr));
  // "topic" breaks no rule in the pane, so the message drawn here can only be git's stored
  // refusal.
  b.frames();
  EXPECT_TRUE(b.probe("fieldError:" + errorText(b.git->branchErr)));

  // A name git refuses, or another branch's, is said before anything runs.
  const std::string kind = locales::WorkbenchRefKindBranch();
  const std::pair<std::string, std::string> names[] = {
      {"held", locales::WorkbenchRefNameExists(kind, "held")},
      {"a..b", locales::WorkbenchRefNameText(kind, "..")},
      {"origin/main", ""},  // a remote-tracking branch of that name is no clash
  };
  // The rule is asked directly, without drawing a frame, so the active text field cannot overwrite
  // the names set here.
  for (const auto& [to, why] : names) {
    b.pane().branchRenameTo = to;
    EXPECT_EQ(b.pane().renameBranchProblem(), why) << to;
  }
  // The field holds the keyboard since the dialog opened, and an active field
  // writes its own text back over one set from outside: it lets go first.
  ImGui::ClearActiveID();
  b.pane().branchRenameTo = "held";
  b.pane().renameBranch();
  // The clash is found before the task is made, so git never gets the request, and the reason is
  // kept in the dialog.
  EXPECT_FALSE(b.started("git.branch.rename"));
  EXPECT_EQ(b.pane().branchRenameError, locales::WorkbenchRefNameExists(kind, "held"));
  b.frames();
  EXPECT_TRUE(b.probe("fieldError:" + locales::WorkbenchRefNameExists(kind, "held")));
  b.pane().branchRenameTo = " topic  ";

  // The earlier clash message is still stored at this point; renameBranch works the problem out
  // afresh, so it does not block the corrected name.
  b.git->branchErr = nullptr;
  b.pane().renameBranch();
  ASSERT_TRUE(b.finish("git.branch.rename"));
  // The typed " topic  " reached git trimmed.
  EXPECT_EQ(b.git->calls.back(), "branch feature -> topic");
  EXPECT_FALSE(b.pane().branchRenameOpen);
  EXPECT_TRUE(b.pane().branchRenameFrom.empty() && b.pane().branchRenameTo.empty());
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchBranchRenamed("topic"));
  EXPECT_EQ(b.app->errorMsg, "");
  // Success starts both reloads, the repository's status and its branch list.
  EXPECT_TRUE(b.started("git.status") && b.started("git.branches"));
}

TEST(BranchPane, ShowsTheActionsEachKindOfBranchHas) {
  const std::string sw = locales::WorkbenchSwitchBranch(), merge = locales::WorkbenchMergeIntoCurrent(),
                    rebase = locales::WorkbenchRebaseOnto(), del = locales::WorkbenchDeleteBranch();
  // The probe names carry label and value, so the ahead and behind prefixes are completed with the
  // numbers each case expects or rules out.
  const std::string ahead = "branch-stat:" + locales::WorkbenchAhead() + ":",
                    behind = "branch-stat:" + locales::WorkbenchBehind() + ":",
                    untracked = "branch-stat:" + locales::WorkbenchBranchTracking() + ":" +
                                locales::WorkbenchNoUpstreamShort();
  // An empty head means the case makes no check of it; only the current branch shows a HEAD line
  // in place of its actions.
  struct Case {
    int selected;
    std::vector<std::string> shown, hidden;
    std::string head;
  } cases[] = {
      {0,
       {locales::WorkbenchCurrent(), ahead + "2", behind + "1"},
       {sw, merge, rebase, del, untracked},
       "HEAD \u00B7 01234567"},
      // Without an upstream there is nothing to be ahead of: no counts, in the
      // pane or on the branch's row.
      {1,
       {sw, merge, rebase, del, locales::WorkbenchNoUpstreamShort(), untracked,
        "branch-track:feature:" + locales::WorkbenchNoUpstreamShort()},
       {ahead + "2", behind + "1"},
       ""},
      // A remote-tracking row: no local delete of the same name.
      {2, {sw, merge, rebase, locales::WorkbenchRemoteBranches()}, {del}, ""},
      {3, {locales::WorkbenchDeleteBranchBusy("held-wt")}, {del}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    // A new bench for each case keeps probes and loads of one branch out of the next.
    Bench b;
    model::WorktreeInfo wt;
    // The worktree is there in every case but holds only "held", so feature at index 1 keeps its
    // working delete button. The button on the held branch names the last part of this path.
    wt.Path = "/work/held-wt";
    wt.Branch = "held";
    b.app->worktrees.gitWorktrees = {wt};
    b.app->workbench.setShownWorkbenchTab(WorkbenchTab::Branches);
    b.select(c.selected);
    ASSERT_TRUE(b.finish("git.branch-log"));
    b.frames();
    for (const std::string& s : c.shown) EXPECT_TRUE(b.probe(s)) << s;
    for (const std::string& s : c.hidden) EXPECT_FALSE(b.probe(s)) << s;
    if (!c.head.empty()) {
      EXPECT_TRUE(b.probe(c.head)) << c.head;
    }
    if (c.selected == 3) {
      // The busy button is drawn but cannot be pressed, so being found is not enough: it must also
      // be disabled.
      EXPECT_FALSE(b.probe(locales::WorkbenchDeleteBranchBusy("held-wt"))->Enabled);
    }
    // The commit total is expected for every kind of branch, with an upstream or without, and in
    // full beyond 32 bits.
    EXPECT_TRUE(b.probe("branch-stat:" + locales::WorkbenchCommitTotal() + ":5000000000"));
    EXPECT_TRUE(b.probe("branch-commit:" + b.app->branches.gitBranches[c.selected].Name + "0"));
  }

  // Clicking delete on a branch no worktree holds leads to a confirmation carrying its name; the
  // test stops there, before confirming.
  Bench b;
  b.app->workbench.setShownWorkbenchTab(WorkbenchTab::Branches);
  b.select(1);
  ASSERT_TRUE(b.finish("git.branch-log"));
  ASSERT_TRUE(b.click(locales::WorkbenchDeleteBranch()));
  // The merged check answers first; this fake has none, so the plain delete is asked.
  ASSERT_TRUE(b.finish("git.branch.merged"));
  ASSERT_EQ(confirmKindName(b.app->confirmPayload), "delete-branch");
  EXPECT_EQ(std::get<DeleteBranchConfirm>(b.app->confirmPayload).Branch, "feature");
}

}  // namespace
}  // namespace fq::views::branch_detail_test
