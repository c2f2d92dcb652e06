// Lock recovery and the retry of a locked batch over the real repository
// service, with real lock files in a throw-away repository's git folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/real_window_test.h"
#include "locales/catalog_gen.h"
#include "testing/testing.h"

namespace fq::app {
namespace {

namespace fs = std::filesystem;

// The work a test's action starts stays in the host's task list until `drain()` finishes it, so
// each action, `confirm()` included, is followed by `drain()` before its results are checked.
class LocksGit : public ::testing::Test {
 protected:
  fs::path gitDir() const { return fs::path(w.repo.Str()) / ".git"; }
  void lockFile(const std::string& rel, const std::string& content = "") {
    testing::WriteFile(gitDir() / rel, content);
  }
  bool present(const std::string& rel) const { return fs::exists(gitDir() / rel); }
  // Finishes the front task until the list is empty, including tasks added on the way; the bound
  // of 200 keeps a chain that goes on adding tasks from hanging the test.
  void drain() {
    for (int i = 0; i < 200 && !w.host->tasks.empty(); ++i) w.host->Finish(0);
  }
  // Presses the open confirmation's button.
  void confirm(std::string_view kind) {
    // A failed ASSERT leaves this helper only: the action is not run, but the calling test goes
    // on.
    ASSERT_EQ(w.app->confirmKindName(), kind);
    // Taken before the close and held by value, so its `Action` can still be called once the
    // confirmation is gone.
    std::optional<views::ConfirmEntry> e = w.app->confirmEntry(w.app->confirmPayload);
    ASSERT_TRUE(e);
    w.app->closeConfirm();
    e->Action();
  }

  RealWindow w;
};

TEST_F(LocksGit, ClearRemovesOnlyTheLocksAsTheConfirmationShowedThem) {
  showRepo(w);
  lockFile("index.lock");
  lockFile("refs/heads/main.lock", "0123\n");
  w.app->batchDialog.openLockRecovery();
  drain();
  // A reference to the dialog's own list, so it is read only here, before the clearing changes
  // that list.
  const std::vector<model::GitLock>& shown = w.app->batchDialog.gitLocks;
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Rel, "index.lock");
  EXPECT_EQ(shown[1].Rel, "refs/heads/main.lock");

  // After the user looked: one lock is taken again by another command (its
  // size changed), and a new one appears.
  lockFile("index.lock", "taken again\n");
  lockFile("HEAD.lock");
  confirm("clear-git-locks");
  drain();
  EXPECT_FALSE(present("refs/heads/main.lock"));
  EXPECT_TRUE(present("index.lock")) << "a lock changed since it was shown is another command's";
  EXPECT_TRUE(present("HEAD.lock")) << "a lock taken after the list was shown stays";
  // Two locks were shown; `index.lock` grew from 0 to 12 bytes and was kept, which leaves one
  // cleared.
  EXPECT_EQ(w.app->toastMsg, locales::WorkbenchLockCleared(1));
  EXPECT_TRUE(w.app->batchDialog.gitLocks.empty());
}

TEST_F(LocksGit, ALockedBatchIsRetriedOnceItsLockIsCleared) {
  w.repo.Write("a.txt", "a\n");
  w.repo.Write("b.txt", "b\n");
  showRepo(w);
  // Git creates this same file to write the index, so its presence makes the staging below fail
  // for both paths.
  lockFile("index.lock");
  w.app->workbench.stageAllChanges();
  drain();
  const std::shared_ptr<const model::BatchOutcome> locked = w.app->batchDialog.batchOutcome();
  ASSERT_TRUE(locked);
  EXPECT_TRUE(locked->Locked);
  EXPECT_EQ(locked->Failed, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "");

  w.app->batchDialog.prepareBatchRetry();
  drain();
  // Read here only for its text; `confirm()` fetches the entry again to run it.
  std::optional<views::ConfirmEntry> e = w.app->confirmEntry(w.app->confirmPayload);
  ASSERT_TRUE(e);
  // One lock in the way, two paths to stage again.
  EXPECT_EQ(e->Message, locales::WorkbenchBatchRetryMessage(1, 2));
  EXPECT_NE(e->Note.find("index.lock \u00B7 "), std::string::npos) << e->Note;
  confirm("retry-batch-locks");
  drain();
  EXPECT_FALSE(present("index.lock"));
  // Staging can succeed only because the accepted retry removed the lock first.
  EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "a.txt\nb.txt\n");
  ASSERT_TRUE(w.app->batchDialog.batchOutcome());
  EXPECT_EQ(w.app->batchDialog.batchOutcome()->Succeeded, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_FALSE(w.app->batchDialog.batchOutcome()->Locked);
  EXPECT_EQ(w.app->workbench.gitBatchOp, "");
}

}  // namespace
}  // namespace fq::app
