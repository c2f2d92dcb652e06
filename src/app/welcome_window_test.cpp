// The screens a new user meets, in a real window (under Xvfb in the test
// run) over real git: the welcome page, the clone dialog while it clones,
// and the operation banner of a merge with a conflict and of a paused
// interactive rebase. Each state is kept as a screenshot.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/realapp_test.h"
#include "config/store.h"
#include "service/core/git.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"

namespace fq::app {
namespace {

class WelcomeWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.CommitFile("a.txt", "base\n", "base");
    Start("fernquill welcome");
  }
  void open() {
    app->openRepo(repo.Str());
    drain();
    ASSERT_EQ(app->shown().gitRepo.Root, repo.Str());
  }
};

TEST_F(WelcomeWindow, WelcomeOnboardingAndCloneDialog) {
  app->workbench.gitRecent = {{repo.Str(), "alpha", "main", {}}, {"/src/beta", "beta", "", {}}};
  frames("welcome-recent.png");
  EXPECT_TRUE(probe(views::msg::T("workbenchRecent")));
  EXPECT_TRUE(probe("recent:/src/beta"));
  EXPECT_TRUE(probe(views::msg::T("workbenchOpenRepo")));

  app->onboarding.MaybeShowOnboarding();
  frames("onboarding.png");
  EXPECT_TRUE(probe(views::msg::T("onboardingTitle")));
  app->onboarding.dismissOnboarding(false);

  app->create.cloneOpen = true;
  app->create.cloneURL = "git://127.0.0.1:9418/team/app.git";
  app->create.cloneDir = "/home/me/src/app";
  app->create.cloneShallow = true;
  app->create.startClone();  // queued, not run: the dialog shows its busy state
  frames("clone-busy.png");
  EXPECT_TRUE(probe(views::msg::T("workbenchCloneBusy")));
  EXPECT_TRUE(probe(views::msg::T("workbenchCloneCancel")));
  app->create.cancelClone();
  drain();
  frames("clone-canceled.png");
  EXPECT_TRUE(app->create.cloneOpen);
  EXPECT_EQ(app->create.cloneURL, "git://127.0.0.1:9418/team/app.git");
}

TEST_F(WelcomeWindow, MergeConflictShowsTheOperationBanner) {
  repo.Git({"checkout", "-q", "-b", "side"});
  repo.CommitFile("a.txt", "side\n", "side");
  repo.Git({"checkout", "-q", "main"});
  repo.CommitFile("a.txt", "main\n", "main");
  repo.Try({"merge", "side"});
  open();
  frames("banner-merge.png");
  EXPECT_EQ(app->shown().gitStatus->Operation.Kind, "merge");
  EXPECT_TRUE(probe("Merge in progress"));
  EXPECT_TRUE(probe("1 conflicting file"));
  ASSERT_TRUE(probe(views::msg::T("workbenchContinue")));
  EXPECT_FALSE(probe(views::msg::T("workbenchContinue"))->Enabled);
  EXPECT_TRUE(probe(views::msg::T("workbenchOperationHintConflicts")));
}

TEST_F(WelcomeWindow, PausedInteractiveRebaseListsItsPlan) {
  for (int i = 1; i <= 4; ++i) repo.CommitFile("f" + std::to_string(i) + ".txt", "x\n", "step " + std::to_string(i));
  // Stop at the first entry for an edit; the rest of the plan stays.
  repo.Try({"rebase", "-i", "HEAD~4"}, "", {}, {"GIT_SEQUENCE_EDITOR=sed -i 1s/^pick/edit/"});
  open();
  frames("banner-rebase.png");
  const model::Operation& op = app->shown().gitStatus->Operation;
  ASSERT_EQ(op.Kind, "rebase");
  EXPECT_EQ(op.Todos.size(), 3u);
  EXPECT_TRUE(probe(views::msg::T("workbenchRebaseTodos")));
  EXPECT_TRUE(probe(views::msg::T("workbenchRebaseAutosquash")));
  ASSERT_FALSE(op.Todos.empty());
  EXPECT_TRUE(probe("todo:" + op.Todos.front()));
}

}  // namespace
}  // namespace fq::app
