// The operation controls in a real window (under Xvfb in the test run) over
// real git: a conflicted merge's banner, its abort through the confirmation
// with the restore notice that follows, and a failed abort's copy button.
// Each state is kept as a screenshot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/realapp_test.h"
#include "config/store.h"
#include "service/core/git.h"
#include "service/recovery/snapshots.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"

namespace fq::app {
namespace {

class OperationsWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.CommitFile("a.txt", "base\n", "base");
    repo.Git({"checkout", "-q", "-b", "side"});
    repo.CommitFile("a.txt", "side\n", "side");
    repo.Git({"checkout", "-q", "main"});
    repo.CommitFile("a.txt", "main\n", "main");
    Start("fernquill operations", true);
  }
};

TEST_F(OperationsWindow, AbortedMergeOffersItsWorkBack) {
  repo.Try({"merge", "side"});
  repo.Write("a.txt", "half resolved\n");
  app->openRepo(repo.Str());
  drain();
  frames("operations-merge.png");
  ASSERT_EQ(app->shown().gitStatus->Operation.Kind, "merge");
  EXPECT_FALSE(probe(views::msg::T("workbenchOperationSkip"))) << "git has no skip for a merge";
  EXPECT_TRUE(probe(views::msg::T("workbenchAbort")));

  // The banner's Abort opens the confirmation; its button runs the abort.
  app->requestConfirm(views::AbortOperationConfirm{});
  frames("operations-abort-confirm.png");
  EXPECT_TRUE(probe(views::msg::T("workbenchAbortTitle")));
  app->closeConfirm();
  app->operation.abortOperation();
  drain();
  frames("operations-aborted.png");
  EXPECT_EQ(app->shown().gitStatus->Operation.Kind, "");
  EXPECT_EQ(repo.Read("a.txt"), "main\n");
  EXPECT_TRUE(probe(views::msg::T("workbenchAbortSaved")));
  ASSERT_TRUE(probe(views::msg::T("workbenchUndoAbort")));
  app->workbench.restoreLastSnapshot();
  drain();
  EXPECT_EQ(repo.Read("a.txt"), "half resolved\n");

  // Nothing left to abort: the failure offers no command to copy.
  app->operation.abortOperation();
  drain();
  frames("operations-abort-failed.png");
  EXPECT_EQ(app->errorMsg, views::msg::T("workbenchAbortFailed"));
  EXPECT_FALSE(probe(views::msg::T("workbenchAbortCopyCommand")));
}

}  // namespace
}  // namespace fq::app
