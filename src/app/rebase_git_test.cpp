// The rebase plan edits and the reword dialog over the real repository service
// and real git: a paused interactive rebase reordered, re-actioned,
// autosquashed, reworded at its stop and continued; HEAD and an older commit
// reworded directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/real_window_test.h"
#include "base/text.h"
#include "views/ui/catalog.h"
#include "views/frame/testwindow.h"

namespace fq::app {
namespace {

using views::testing::FindProbe;

// Runs the app over a throwaway repository with real git and steps its queued tasks by name. A
// test calls a dialog or plan method, which queues a task; runTask finishes that task and settle
// lands the loads that follow, after which op() and git() show what the app and the repository
// hold. Changes made straight through git or the services go unseen by the app until refresh.
// FindProbe looks at drawn items, so frames must run before it. The window w comes first because
// env is built from its repository.
struct RebaseWindow {
  RealWindow w{false, /*rewriteLog=*/true};
  fq::testing::ProcessGitEnv env{w.repo};
  views::testing::Headless gui{1280, 900};

  RebaseWindow() {
    w.app->probeEnabled = true;
    showRepo(w);
    settle();
  }
  views::App& app() { return *w.app; }
  const model::Operation& op() { return w.app->shown().gitStatus->Operation; }
  const std::string& repoID() { return w.app->shown().gitRepo.ID; }
  // The output is trimmed at both ends, so expected strings carry no final newline.
  std::string git(std::initializer_list<std::string> args) { return base::TrimSpaceCopy(w.repo.Git(args)); }
  // Lets every load that a completion asked for land.
  void settle() {
    // A load that finishes late in one round may ask for one earlier in the list, which the next
    // round picks up. Tasks with other names stay queued and need their own runTask.
    for (int round = 0; round < 4; ++round)
      for (const char* t : {"git.status", "git.stats", "git.history", "git.branches", "git.remotes", "git.worktrees",
                            "git.commit-detail"})
        w.finishAll(t);
  }
  // A failed ASSERT here leaves only this helper; the calling test goes on to its next line.
  void runTask(const std::string& name) {
    ASSERT_TRUE(w.finish(name)) << name;
    settle();
  }
  void refresh() {
    w.app->workbench.refreshGit();
    settle();
  }
  void frames() {
    for (int i = 0; i < 3; ++i) gui.Frame([&] { w.app->View(); });
  }
  // The position of the plan line whose subject is `subject`; -1 when absent.
  int todoIndex(const std::string& subject) {
    // For "pick 1a2b3c4 add c" the spaces are at 4 and 12, so the subject starts at 13. The whole
    // remainder is compared, so "fixup! add a" does not match "add a".
    const std::vector<std::string>& todos = op().Todos;
    for (size_t i = 0; i < todos.size(); ++i) {
      // The action, the commit, then the subject.
      const size_t hash = todos[i].find(' ');
      const size_t rest = hash == std::string::npos ? hash : todos[i].find(' ', hash + 1);
      if (rest != std::string::npos && todos[i].substr(rest + 1) == subject) return static_cast<int>(i);
    }
    return -1;
  }
};

TEST(RebaseGit, PausedPlanIsEditedRewordedAndContinued) {
  RebaseWindow r;
  r.w.repo.CommitFile("a.txt", "a\n", "add a");
  r.w.repo.CommitFile("b.txt", "b\n", "add b");
  r.w.repo.CommitFile("a.txt", "a fixed\n", "fixup! add a");
  r.w.repo.CommitFile("c.txt", "c\n", "add c");
  // Taken before the rebase moves HEAD. Of the five commits, HEAD~4 is "first", so the plan holds
  // the four after it and "add a" is HEAD~3.
  const std::string a = r.git({"rev-parse", "HEAD~3"});
  ASSERT_OK(r.w.container->Rewriting->StartInteractiveRebase(ctx::Background(), r.repoID(), "HEAD~4", false));
  r.refresh();
  ASSERT_EQ(r.op().Kind, "rebase");
  ASSERT_EQ(r.op().Todos.size(), 4u);

  // "add c" to the front, "add b" dropped, the fixup behind its target.
  r.app().rebasePlan.reorderRebaseTodo(r.todoIndex("add c"), 0);
  r.runTask("git.rebase.todo.reorder");
  EXPECT_EQ(r.todoIndex("add c"), 0);
  // The index is looked up again because the reorder shifted it: the plan is now add c, add a, add
  // b, fixup, which puts "add b" at 2.
  r.app().rebasePlan.setRebaseTodo(r.todoIndex("add b"), "Drop");
  r.runTask("git.rebase.todo.drop");
  // Moves the fixup from 3 to 2, right behind "add a", which pushes the dropped line to 3. One
  // line moved, hence the 1 in the toast.
  r.app().rebasePlan.autosquashRebaseTodos();
  r.runTask("git.rebase.todo.autosquash");
  EXPECT_EQ(r.app().toastMsg, "Moved 1 autosquash commits");
  ASSERT_EQ(r.op().Todos.size(), 4u);
  EXPECT_EQ(r.op().Todos[0].substr(0, 5), "pick ");
  EXPECT_EQ(r.todoIndex("add a"), 1);
  EXPECT_EQ(r.op().Todos[2].substr(0, 6), "fixup ");
  EXPECT_EQ(r.op().Todos[3].substr(0, 5), "drop ");
  EXPECT_TRUE(r.app().errorMsg.empty()) << r.app().errorMsg;

  // This git writes no subject behind a "#", so the dialog starts empty.
  r.app().reword.openRebaseReword(1, r.op().Todos[1]);
  ASSERT_TRUE(r.app().reword.rebaseRewordOpen);
  EXPECT_EQ(r.app().reword.rebaseRewordHash, a);
  EXPECT_EQ(r.app().reword.rebaseRewordText, "");
  r.app().reword.rebaseRewordText = " A, reworded\n";
  // Saving turns the line's "pick" into "edit", so git will stop there; the new message waits in
  // the dialog's state until it is applied at that stop.
  r.app().reword.saveRebaseReword();
  r.runTask("git.rebase.todo.edit");
  EXPECT_FALSE(r.app().reword.rebaseRewordOpen);
  EXPECT_EQ(r.op().Todos[1].substr(0, 5), "edit ");

  // The service is called directly, so the app learns of the stop only through the refresh. Git
  // first replays "add c", then stops after "add a".
  ASSERT_OK(r.w.container->Operations->ContinueOperation(ctx::Background(), r.repoID()));
  r.refresh();
  ASSERT_EQ(r.op().Kind, "rebase");
  // The stop is named by the commit's id from before the rebase, although its replayed copy has a
  // new parent.
  ASSERT_EQ(r.op().Stopped, a) << "git stopped at the queued commit";
  r.frames();
  ASSERT_TRUE(FindProbe(r.app(), views::msg::T("workbenchRewordApply")));
  // One task sets the waiting message and runs the rest of the plan: no further continue is needed
  // before the operation is gone.
  r.app().reword.applyRebaseReword(r.op().Stopped);
  r.runTask("git.rebase.reword");
  EXPECT_TRUE(r.app().errorMsg.empty()) << r.app().errorMsg;
  EXPECT_EQ(r.app().toastMsg, views::msg::T("workbenchRewordApplied"));
  EXPECT_TRUE(r.app().reword.rebaseRewordPending.empty());

  EXPECT_TRUE(r.op().Kind.empty());
  EXPECT_FALSE(std::filesystem::exists(r.w.repo / ".git/rebase-merge"));
  // Newest first. The fixup folds into the reworded commit and leaves its message alone, and the
  // dropped "add b" is absent from both the log and the tree.
  EXPECT_EQ(r.git({"log", "--format=%s"}), "A, reworded\nadd c\nfirst");
  EXPECT_EQ(r.git({"show", "HEAD:a.txt"}), "a fixed");
  EXPECT_EQ(r.git({"ls-tree", "--name-only", "HEAD"}), "README.md\na.txt\nc.txt");

  // The journal holds the rebase the plan drove, compared with what it replaced.
  views::RewriteJournal& j = r.app().rewriteJournal;
  j.openRewrites();
  r.runTask("git.rewrites");
  ASSERT_EQ(j.rewrites.size(), 1u);
  EXPECT_EQ(j.rewrites[0].Kind, "rebase");
  EXPECT_EQ(j.rewrites[0].NewTip, r.git({"rev-parse", "HEAD"}));
  // This task is not in settle's list, so it is still queued after the rewrites have loaded.
  r.runTask("git.range-diff");
  r.frames();
  bool dropped = false;
  for (const auto& e : j.rewriteDetail.Entries) {
    // In a range-diff "<" marks a commit found only in the old range, which is where the dropped
    // "add b" belongs.
    if (e.Status == "<" && e.Subject == "add b") dropped = FindProbe(r.app(), "rewrite-entry:" + e.Raw) != nullptr;
  }
  EXPECT_TRUE(dropped) << j.rewriteDetail.Raw;
}

TEST(RebaseGit, RewordsHeadAndAnOlderCommitDirectly) {
  RebaseWindow r;
  r.w.repo.CommitFile("a.txt", "a\n", "add a");
  r.w.repo.CommitFile("b.txt", "b\n", "add b");
  // Rewording gives commits new ids but must leave the content alone, so the tree id is compared
  // at the end.
  const std::string tree = r.git({"rev-parse", "HEAD^{tree}"});

  r.app().reword.openCommitReword(r.git({"rev-parse", "HEAD"}), "add b");
  EXPECT_EQ(r.app().reword.rebaseRewordText, "add b");
  r.app().reword.rebaseRewordText = "B, reworded\n\nwith a body";
  r.app().reword.saveRebaseReword();
  r.runTask("git.commit.reword");
  EXPECT_TRUE(r.app().errorMsg.empty()) << r.app().errorMsg;
  EXPECT_FALSE(r.app().reword.rebaseRewordOpen);
  EXPECT_EQ(r.app().toastMsg, views::msg::T("workbenchRewordCommitDone"));
  EXPECT_EQ(r.git({"log", "-1", "--format=%B"}), "B, reworded\n\nwith a body");

  // Resolved after the first reword, which replaced only HEAD. Rewording the parent now also
  // rewrites the child, whose new message must survive.
  r.app().reword.openCommitReword(r.git({"rev-parse", "HEAD~1"}), "add a");
  r.app().reword.rebaseRewordText = "A, reworded";
  r.app().reword.saveRebaseReword();
  r.runTask("git.commit.reword");
  EXPECT_TRUE(r.app().errorMsg.empty()) << r.app().errorMsg;
  EXPECT_EQ(r.git({"log", "--format=%s"}), "B, reworded\nA, reworded\nfirst");
  EXPECT_EQ(r.git({"rev-parse", "HEAD^{tree}"}), tree);
  EXPECT_FALSE(std::filesystem::exists(r.w.repo / ".git/rebase-merge"));
  EXPECT_EQ(r.git({"status", "--porcelain"}), "");
  // The history shows the new messages.
  ASSERT_FALSE(r.app().history.gitHistory.empty());
  EXPECT_EQ(r.app().history.gitHistory[1].Subject, "A, reworded");

  // A commit that is not on the branch keeps the dialog open with its text.
  r.w.repo.Git({"checkout", "-q", "-b", "side", "HEAD~1"});
  r.w.repo.CommitFile("s.txt", "s\n", "side work");
  const std::string side = r.git({"rev-parse", "HEAD"});
  r.w.repo.Git({"checkout", "-q", "main"});
  r.refresh();
  r.app().reword.openCommitReword(side, "side work");
  r.app().reword.rebaseRewordText = "never";
  r.app().reword.saveRebaseReword();
  // Finished without settle, so the error code is read before any follow-up load lands.
  ASSERT_TRUE(r.w.finish("git.commit.reword"));
  EXPECT_EQ(r.app().errorCode, "validation");
  r.settle();
  EXPECT_TRUE(r.app().reword.rebaseRewordOpen);
  EXPECT_EQ(r.app().reword.rebaseRewordText, "never");
  EXPECT_TRUE(r.app().reword.rebaseRewordPending.empty());
  EXPECT_EQ(r.git({"log", "-1", "--format=%s", "side"}), "side work");
}

TEST(RebaseGit, TheDialogInARealWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  RebaseWindow r;
  r.w.repo.CommitFile("a.txt", "a\n", "add a");
  r.w.repo.CommitFile("b.txt", "b\n", "add b");
  ASSERT_OK(r.w.container->Rewriting->StartInteractiveRebase(ctx::Background(), r.repoID(), "HEAD~2", false));
  r.refresh();
  auto win = views::TestWindow::Open(1100, 760, "fernquill reword");
  ASSERT_OK(win);
  std::filesystem::create_directories("screenshots");
  r.app().reword.openRebaseReword(0, r.op().Todos[0]);
  for (int i = 0; i < 4; ++i) ASSERT_OK((*win)->Frame([&] { r.app().View(); }));
  EXPECT_TRUE((*win)->ImGuiErrors().empty());
  ASSERT_OK((*win)->Screenshot("screenshots/reword-queue.png"));
  const views::ProbeItem* box = FindProbe(r.app(), "reword-message");
  const views::ProbeItem* save = FindProbe(r.app(), views::msg::T("workbenchRewordSave"));
  const views::ProbeItem* cancel = FindProbe(r.app(), views::msg::T("actionCancel"));
  // The pointers are null when an item was not drawn, so this must hold before the geometry checks
  // read them.
  ASSERT_TRUE(box && save && cancel);
  EXPECT_FLOAT_EQ(box->H, 120);
  // Nothing has been typed, and an empty message cannot be saved.
  EXPECT_FALSE(save->Enabled);
  EXPECT_LT(cancel->X, save->X);
  // One unit of slack allows for rounding in the layout.
  EXPECT_LE(save->X + save->W, box->X + box->W + 1) << "the button row ends with the message box";
  EXPECT_GE(save->Y, box->Y + box->H + 12);
}

}  // namespace
}  // namespace fq::app
