// Merges, the rebase onto a branch, the merge preview and the rewrite journal
// over the real repository service and real git: a preview writes nothing,
// each merge form and the rebase run from the branch menu, a conflicting merge
// is left to the user, and a rebase shows in the journal with its range-diff.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/real_window_test.h"
#include "base/text.h"
#include "locales/catalog_gen.h"

namespace fq::app {
namespace {

// topic adds t.txt and changes a.txt; main changes b.txt, and with
// `conflict` a.txt too.
void mergeBranches(RealWindow& w, bool conflict) {
  w.repo.CommitFile("a.txt", "a\n", "add a");
  w.repo.CommitFile("b.txt", "b\n", "add b");
  w.repo.Git({"checkout", "-q", "-b", "topic"});
  w.repo.CommitFile("t.txt", "t\n", "add t");
  w.repo.CommitFile("a.txt", "a from topic\n", "topic changes a");
  w.repo.Git({"checkout", "-q", "main"});
  w.repo.CommitFile("b.txt", "b from main\n", "main changes b");
  if (conflict) w.repo.CommitFile("a.txt", "a from main\n", "main changes a");
}

void showMergeRepo(RealWindow& w) {
  showRepo(w);
  for (const char* t : {"git.history", "git.branches", "git.remotes", "git.worktrees"}) w.finishAll(t);
}

// Runs the named command task, then the reloads it asks for.
void runMergeTask(RealWindow& w, const std::string& task) {
  ASSERT_TRUE(w.finish(task)) << task;
  for (const char* t : {"git.status", "git.history", "git.branches", "git.commit-detail", "git.branch-log"})
    w.finishAll(t);
}

// The branch menu's entry of that label on the row of `branch`.
std::function<void()> branchMenuEntry(RealWindow& w, const std::string& branch, const std::string& label) {
  const auto& rows = w.app->branches.gitBranchRows;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].isHeader() || rows[i].Branch.Name != branch) continue;
    for (const views::MenuEntry& e : w.app->branches.branchRowMenuEntries(static_cast<int>(i)))
      if (e.Label == label) return e.Action;
  }
  ADD_FAILURE() << "no entry " << label << " on " << branch;
  return [] {};
}

// Everything a preview must leave alone: refs, index, work tree and status.
std::string mergeRepoState(RealWindow& w) {
  return w.repo.Git({"for-each-ref", "--format=%(refname) %(objectname)"}) + w.repo.Git({"rev-parse", "HEAD"}) +
         w.repo.Git({"ls-files", "-s"}) + w.repo.Git({"status", "--porcelain=v2", "--branch", "-uall"}) +
         w.repo.Read("a.txt") + w.repo.Read("b.txt");
}

TEST(MergeGit, APreviewWritesNothing) {
  for (bool conflict : {false, true}) {
    SCOPED_TRACE(conflict ? "conflicting" : "clean");
    RealWindow w;
    mergeBranches(w, conflict);
    // Local work in the tree and the index must survive the preview too.
    w.repo.Write("b.txt", "b edited\n");
    w.repo.Write("new.txt", "untracked\n");
    w.repo.Git({"add", "b.txt"});
    w.repo.Write("b.txt", "b edited twice\n");
    showMergeRepo(w);
    const std::string before = mergeRepoState(w);
    branchMenuEntry(w, "topic", locales::WorkbenchPreviewMergeInto("main"))();
    ASSERT_TRUE(w.app->mergeDialog.mergePreviewOpen);
    ASSERT_TRUE(w.finish("git.merge.preview"));
    const model::MergePreview& m = w.app->mergeDialog.mergePreview;
    EXPECT_EQ(w.app->errorMsg, "");
    EXPECT_EQ(m.Target, "main");
    EXPECT_EQ(m.Source, "topic");
    EXPECT_EQ(m.Base, base::TrimSpaceCopy(w.repo.Git({"merge-base", "main", "topic"})));
    EXPECT_EQ(m.Ahead, 2);
    EXPECT_EQ(m.Behind, conflict ? 2 : 1);
    EXPECT_EQ(m.Clean, !conflict);
    EXPECT_EQ(m.Conflicts, conflict ? std::vector<std::string>{"a.txt"} : std::vector<std::string>{});
    EXPECT_EQ(mergeRepoState(w), before);
  }
}

TEST(MergeGit, APreviewInABareRepositoryClosesWithItsMessage) {
  RealWindow w;
  mergeBranches(w, false);
  const std::string bare = (w.tmp.path() / "bare.git").string();
  w.repo.Git({"clone", "-q", "--bare", w.repo.Str(), bare});
  w.app->openRepo(bare);
  ASSERT_TRUE(w.finish("git.open"));
  w.finishAll("git.status");
  w.app->mergeDialog.previewMerge("topic");
  ASSERT_TRUE(w.finish("git.merge.preview"));
  EXPECT_FALSE(w.app->mergeDialog.mergePreviewOpen);
  EXPECT_EQ(w.app->errorMsg, locales::ErrorsGitBare());
}

TEST(MergeGit, TheMenuMergesSquashesAndMergesWithoutFastForward) {
  struct Case {
    const char* name;
    std::string label, toast;
    int parents;       // of the new HEAD; 0: nothing committed
    bool fastForward;  // HEAD is topic's tip
  };
  const Case cases[] = {
      {"merge", locales::WorkbenchMergeIntoCurrent(), locales::WorkbenchMerged("topic"), 1, true},
      {"no-ff", locales::WorkbenchMergeNoFF(), locales::WorkbenchMerged("topic"), 2, false},
      {"squash", locales::WorkbenchSquashMerge(), locales::WorkbenchSquashMerged("topic"), 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RealWindow w;
    // topic is ahead of main only, so a plain merge fast-forwards.
    w.repo.Git({"checkout", "-q", "-b", "topic"});
    w.repo.CommitFile("t.txt", "t\n", "add t");
    w.repo.Git({"checkout", "-q", "main"});
    const std::string mainBefore = w.repo.Head();
    const std::string topicTip = base::TrimSpaceCopy(w.repo.Git({"rev-parse", "topic"}));
    showMergeRepo(w);
    branchMenuEntry(w, "topic", c.label)();
    runMergeTask(w, "git.merge");
    EXPECT_EQ(w.app->errorMsg, "");
    EXPECT_EQ(w.app->toastMsg, c.toast);
    EXPECT_EQ(w.repo.Read("t.txt"), "t\n");
    const std::string head = w.repo.Head();
    if (c.parents == 0) {
      EXPECT_EQ(head, mainBefore) << "the squash waits for a commit";
      EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "t.txt\n");
      EXPECT_TRUE(w.hasChange("t.txt"));
    } else {
      EXPECT_EQ(head == topicTip, c.fastForward);
      const std::string parents = base::TrimSpaceCopy(w.repo.Git({"log", "-1", "--format=%P"}));
      EXPECT_EQ(static_cast<int>(std::count(parents.begin(), parents.end(), ' ')) + 1, c.parents);
    }
    // The reloads landed: the history shows the new HEAD.
    ASSERT_FALSE(w.app->history.gitHistory.empty());
    EXPECT_EQ(w.app->history.gitHistory.front().Hash, head);
  }
}

TEST(MergeGit, AConflictingMergeIsLeftInProgress) {
  RealWindow w;
  mergeBranches(w, true);
  showMergeRepo(w);
  const std::string head = w.repo.Head();
  branchMenuEntry(w, "topic", locales::WorkbenchMergeIntoCurrent())();
  runMergeTask(w, "git.merge");
  EXPECT_EQ(w.app->toastMsg, "");
  EXPECT_EQ(w.app->shown().gitStatus->Operation.Kind, "merge");
  EXPECT_TRUE(w.hasChange("a.txt"));
  EXPECT_EQ(w.repo.Head(), head);
  // The merge stopped as merges with conflicts do: the operation's own banner
  // says so, and no error banner says it again beside it.
  EXPECT_EQ(w.app->errorMsg, "");
  w.app->probeEnabled = true;
  views::testing::Headless gui(1280, 800);
  for (int i = 0; i < 3; ++i) gui.Frame([&] { w.app->View(); });
  EXPECT_FALSE(views::testing::FindProbe(*w.app, "banner:" + locales::ErrorsGitConflict()));
}

TEST(MergeGit, RebaseOntoShowsInTheJournal) {
  RealWindow w(false, true);
  mergeBranches(w, false);
  w.repo.Git({"checkout", "-q", "topic"});
  const std::string oldTip = w.repo.Head();
  showMergeRepo(w);
  branchMenuEntry(w, "main", locales::WorkbenchRebaseOnto())();
  // It asks first, with topic's two commits that the rebase rewrites.
  ASSERT_TRUE(w.finish("git.branch.count"));
  ASSERT_EQ(w.app->confirmKindName(), "rebase-onto");
  EXPECT_EQ(std::get<views::RebaseOntoConfirm>(w.app->confirmPayload).Count, 2);
  EXPECT_EQ(w.repo.Head(), oldTip) << "nothing is rewritten before the answer";
  w.app->confirmPress(*w.app->confirmEntry(w.app->confirmPayload));
  runMergeTask(w, "git.rebase");
  EXPECT_EQ(w.app->errorMsg, "");
  EXPECT_EQ(w.app->toastMsg, locales::WorkbenchRebased("main"));
  EXPECT_EQ(w.repo.Git({"log", "--format=%s", "-4"}), "topic changes a\nadd t\nmain changes b\nadd b\n");

  views::RewriteJournal& j = w.app->rewriteJournal;
  w.app->rewriteJournal.openRewrites();
  ASSERT_TRUE(w.finish("git.rewrites"));
  ASSERT_EQ(j.rewrites.size(), 1u);
  EXPECT_EQ(j.rewrites[0].Kind, "rebase");
  EXPECT_EQ(j.rewrites[0].OldTip, oldTip);
  EXPECT_EQ(j.rewrites[0].NewTip, w.repo.Head());
  ASSERT_TRUE(w.finish("git.range-diff"));
  EXPECT_EQ(w.app->errorMsg, "");
  ASSERT_EQ(j.rewriteDetail.Entries.size(), 2u);
  EXPECT_EQ(j.rewriteDetail.Entries[0].Subject, "add t");
  EXPECT_EQ(j.rewriteDetail.Entries[0].Status, "=");
  EXPECT_NE(j.rewriteDetail.Raw.find("topic changes a"), std::string::npos);

  // An entry opens its commit on the History tab.
  const std::string shortNew = j.rewriteDetail.Entries[1].NewHash;
  j.openRewriteCommit(views::rewriteEntryCommit(j.rewriteDetail.Entries[1]));
  EXPECT_FALSE(j.rewritesOpen);
  EXPECT_EQ(w.app->workbench.workbenchTab, views::WorkbenchTab::History);
  w.finishAll("git.history");
  w.finishAll("git.commit-detail");
  EXPECT_EQ(w.app->commitDetail.gitCommitDetail->Hash, w.repo.Head());
  EXPECT_EQ(w.app->commitDetail.gitCommitDetail->Hash.substr(0, shortNew.size()), shortNew);

  // Forgetting the only record empties the journal, and the store with it.
  w.app->rewriteJournal.openRewrites();
  ASSERT_TRUE(w.finish("git.rewrites"));
  ASSERT_TRUE(w.finish("git.range-diff"));
  j.deleteRewrite(j.rewrites[0].ID);
  ASSERT_TRUE(w.finish("git.rewrite.delete"));
  EXPECT_TRUE(j.rewrites.empty());
  EXPECT_EQ(j.rewriteSelected, -1);
  w.app->rewriteJournal.openRewrites();
  ASSERT_TRUE(w.finish("git.rewrites"));
  EXPECT_TRUE(j.rewrites.empty());
}

}  // namespace
}  // namespace fq::app
