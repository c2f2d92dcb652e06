// The workbench over the real repository service and real git: opening a
// repository, its first status, and an edit by another process reaching the
// changes through the repository watcher.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/real_window_test.h"

namespace fq::app {
namespace {

using namespace std::chrono_literals;

// These tests drive the workbench against real repositories and then ask git itself, or the files
// on disk, whether the shown state is true. An action on the app starts a task, and the test
// finishes that task by name before it reads the result. Where later steps need fresh rows,
// git.status is finished as well, since the rows are looked up by key in the current list.
TEST(WorkbenchGit, OpenStatusAndWatcher) {
  RealWindow w;
  w.repo.Write("draft.txt", "new\n");
  w.app->openRepo(w.repo.Str());
  ASSERT_TRUE(w.finish("git.open"));
  EXPECT_FALSE(w.app->shown().gitOpening);
  EXPECT_EQ(w.app->shown().gitRepo.Branch, "main");
  EXPECT_FALSE(w.app->shown().gitRepo.GitDir.empty());
  ASSERT_TRUE(w.finish("git.status"));
  EXPECT_FALSE(w.app->shown().gitStatusWait);
  EXPECT_TRUE(w.hasChange("draft.txt"));
  // The test never picks a row, so the selection must come from the status itself.
  EXPECT_EQ(w.app->shown().gitSelectedPath, "draft.txt");

  // Another process edits the work tree; the watcher's notice asks for a
  // refresh. The watch is armed beside the open, which does not wait for it.
  w.container->Git->waitRepoWatch();
  // Written only after the wait above: an edit made before the watch is armed could go unnoticed.
  w.repo.Write("README.md", "changed\n");
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (w.host->PostedCount() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  // The notice waits in the host's queue until it is drained here; the refresh finished next
  // depends on it.
  ASSERT_GT(w.host->DrainMain(), 0) << "no change notice from the watcher";
  ASSERT_TRUE(w.finish("git.status"));
  EXPECT_TRUE(w.hasChange("README.md"));
}

TEST(WorkbenchGit, PlainFolderOpensOnTheFilesTab) {
  RealWindow w;
  testing::TempDir plain;
  // Starts on Changes, so the check for Files passes only if the open itself switched the tab.
  w.app->workbench.workbenchTab = views::WorkbenchTab::Changes;
  w.app->openRepo(plain.path().string());
  ASSERT_TRUE(w.finish("git.open"));
  EXPECT_FALSE(w.app->shown().gitOpening);
  EXPECT_EQ(w.app->workbench.workbenchTab, views::WorkbenchTab::Files);
  EXPECT_EQ(w.app->errorMsg, "");
}

TEST(WorkbenchGit, MissingFolderReportsAndLeavesNoRepository) {
  RealWindow w;
  w.app->openRepo((w.tmp.path() / "gone").string());
  // True even though the open fails, so the outcome has to be read from the error code.
  ASSERT_TRUE(w.finish("git.open"));
  EXPECT_TRUE(w.app->shown().gitRepo.Root.empty());
  EXPECT_EQ(w.app->errorCode, "not_found");
}

// Index of the first row with this key, or -1. A key is a section digit and a path: "0:" staged,
// "1:" unstaged or untracked, "2:" conflicted. A partly staged p.txt therefore has two rows,
// "0:p.txt" and "1:p.txt".
int rowOf(const views::App& a, const std::string& key) {
  const auto& rows = *a.workbench.gitRows;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].key() == key) return static_cast<int>(i);
  return -1;
}

TEST(WorkbenchGit, StageUnstageChosenAndCommit) {
  RealWindow w;
  w.repo.CommitFile("p.txt", "one\n", "p");
  w.repo.Write("p.txt", "two\n");
  w.repo.Git({"add", "p.txt"});
  // HEAD now holds "one", the index "two" and the work tree "three", which gives p.txt a row in
  // both sections.
  w.repo.Write("p.txt", "three\n");
  w.repo.Write("new.txt", "n\n");
  showRepo(w);
  views::App& a = *w.app;

  // Space on the untracked file stages it.
  a.workbench.gitSelected = rowOf(a, "1:new.txt");
  a.workbench.stageSelected();
  ASSERT_TRUE(w.finish("git.stage"));
  ASSERT_TRUE(w.finish("git.status"));
  EXPECT_NE(rowOf(a, "0:new.txt"), -1);

  // Both rows of the partly staged file: unstaged, then staged whole.
  a.workbench.gitChosen = {"0:p.txt", "1:p.txt"};
  // With rows chosen, the same call works on those instead of the selected row, and under another
  // task name.
  a.workbench.stageSelected();
  ASSERT_TRUE(w.finish("git.stage-chosen"));
  EXPECT_EQ(a.toastMsg, "2 done · 0 failed · 0 skipped");
  EXPECT_EQ(w.repo.Git({"diff", "--name-only"}), "");
  // "three" shows the index was filled from the work tree; "two" would mean the older staged text
  // had stayed.
  EXPECT_EQ(w.repo.Git({"show", ":p.txt"}), "three\n");
  ASSERT_TRUE(w.finish("git.status"));

  a.workbench.unstageAllChanges();
  ASSERT_TRUE(w.finish("git.unstage-all"));
  EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "");
  ASSERT_TRUE(w.finish("git.status"));
  a.workbench.stageAllChanges();
  ASSERT_TRUE(w.finish("git.stage-all"));
  ASSERT_TRUE(w.finish("git.status"));

  a.workbench.gitCommitMessage = "Two files\n\nbody";
  a.workbench.commit();
  ASSERT_TRUE(w.finish("git.commit"));
  EXPECT_EQ(a.errorMsg, "");
  // %s prints the subject alone, so the body after the blank line must have been kept apart from
  // it.
  EXPECT_EQ(w.repo.Git({"log", "-1", "--format=%s"}), "Two files\n");
  EXPECT_EQ(w.repo.Git({"status", "--porcelain"}), "");
  // Compares only the start of the toast; the two files are p.txt and new.txt.
  EXPECT_EQ(a.toastMsg.rfind("Committed 2 files · ", 0), 0u) << a.toastMsg;
}

TEST(WorkbenchGit, DiscardThenUndoGivesTheBytesBack) {
  RealWindow w(true);
  // The CRLF and the control byte would expose any line-ending conversion or text clean-up between
  // the discard and the restore.
  const std::string bytes = "edited\r\n\x01 bytes\n";
  w.repo.Write("README.md", bytes);
  showRepo(w);
  views::App& a = *w.app;
  a.workbench.discardFiles({"README.md"});
  ASSERT_TRUE(w.finish("git.discard"));
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("README.md"), "hello\n");
  EXPECT_EQ(a.toastMsg, "Discarded README.md");
  // The undo below needs this snapshot, so the test stops here without one.
  ASSERT_FALSE(a.shown().gitLastSnapshot.ID.empty());
  ASSERT_TRUE(w.finish("git.status"));
  a.workbench.restoreLastSnapshot();
  ASSERT_TRUE(w.finish("git.restore"));
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("README.md"), bytes);
  // A restore uses up the last snapshot, so the same undo is not offered twice.
  EXPECT_TRUE(a.shown().gitLastSnapshot.ID.empty());
}

TEST(WorkbenchGit, ConflictResolvedFromTheQueue) {
  RealWindow w;
  w.repo.CommitFile("f.txt", "base\n", "base");
  w.repo.Git({"checkout", "-q", "-b", "other"});
  w.repo.CommitFile("f.txt", "theirs\n", "theirs");
  w.repo.Git({"checkout", "-q", "main"});
  // Both branches have now changed the same line since "base", so the merge below stops and leaves
  // f.txt unmerged.
  w.repo.CommitFile("f.txt", "ours\n", "ours");
  (void)w.repo.Try({"merge", "-q", "other"});
  showRepo(w);
  views::App& a = *w.app;
  const int row = rowOf(a, "2:f.txt");
  ASSERT_NE(row, -1);
  // The refusal is immediate: the error is checked without finishing any task.
  a.workbench.stageRow(row);
  EXPECT_EQ(a.errorCode, "git_conflict") << "a conflicted file is never staged from the queue";
  bool offered = false;
  for (const auto& e : a.workbench.changeRowMenuEntries(row)) {
    EXPECT_NE(e.Label, "Discard changes");
    if (e.Label != "Use both") continue;
    // Without this flag, a menu lacking the entry would show up only as a missing resolve task.
    offered = true;
    e.Action();
  }
  ASSERT_TRUE(offered);
  ASSERT_TRUE(w.finish("git.conflict.resolve"));
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("f.txt"), "ours\ntheirs\n");
  // The U filter lists unmerged paths, so an empty answer means the resolution also reached the
  // index.
  EXPECT_EQ(w.repo.Git({"diff", "--name-only", "--diff-filter=U"}), "");
}

}  // namespace
}  // namespace fq::app
