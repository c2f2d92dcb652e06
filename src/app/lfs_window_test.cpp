// The LFS panel drawn in a real window (under Xvfb in the test run) over the
// real repository service, git-lfs and the loopback lock server: patterns
// tracked and untracked, locks taken, refused, released and force-released,
// and the unsupported and stalled server states, each saved as a screenshot
// in both themes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/realapp_test.h"
#include "locales/catalog_gen.h"
#include "service/tools/repotools.h"
#include "testing/lfsserver.h"

namespace fq::app {
namespace lfswindow {
namespace {

using Mode = fq::testing::LFSLockServer::Mode;

class LFSPanelWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.CommitFile("art/hero.psd", "pixels\n", "art");
    repo.CommitFile("docs/plan.psd", "plan\n", "plan");
    repo.Git({"config", "lfs.url", server.URL()});
    // Tall enough for both halves of the panel in the screenshots.
    Start("fernquill lfs panel", false, 1180, 960);
    tools = std::dynamic_pointer_cast<service::RepoTools>(app->svc().RepoTools);
    ASSERT_TRUE(tools);
    app->openRepo(repo.Str());
    drain();
    ASSERT_EQ(app->errorMsg, "");
  }
  // The open confirmation accepted, as its button would.
  void accept() {
    std::optional<views::ConfirmEntry> e = app->confirmEntry(app->confirmPayload);
    ASSERT_TRUE(e);
    app->closeConfirm();
    e->Action();
    drain();
  }
  const model::LFSLock* shownLock(const std::string& path) {
    for (const model::LFSLock& l : app->lfsPanel.lfsLocks)
      if (l.Path == path) return &l;
    return nullptr;
  }

  fq::testing::LFSLockServer server;
  std::shared_ptr<service::RepoTools> tools;
};

TEST_F(LFSPanelWindow, PatternsLocksAndServerStatesInBothThemes) {
  views::LFSPanel& lfs = app->lfsPanel;
  for (bool dark : {false, true}) {
    const std::string theme = dark ? "-dark" : "-light";
    app->SetDarkTheme(dark);
    server.SetMode(Mode::Normal);
    server.AddLock("docs/plan.psd", "Ada");

    app->lfsPanel.openLFSLocks();
    drain();
    ASSERT_TRUE(lfs.lfsPanelOpen);
    ASSERT_TRUE(shownLock("docs/plan.psd")) << lfs.lfsLocksError;
    EXPECT_FALSE(shownLock("docs/plan.psd")->Mine);

    lfs.lfsPatternInput = " *.psd ";
    lfs.trackLFSPattern();
    drain();
    EXPECT_EQ(app->toastMsg, locales::WorkbenchLFSTracked("*.psd"));
    EXPECT_NE(repo.Read(".gitattributes").find("*.psd filter=lfs"), std::string::npos);
    EXPECT_EQ(lfs.lfsPatterns, std::vector<std::string>{"*.psd"});

    lfs.lfsLockInput = "art/hero.psd";
    lfs.lockLFSPath();
    drain();
    EXPECT_EQ(app->toastMsg, locales::WorkbenchLFSLockCreated("art/hero.psd"));
    ASSERT_TRUE(shownLock("art/hero.psd"));
    EXPECT_TRUE(shownLock("art/hero.psd")->Mine);
    frames("lfs" + theme + ".png");
    EXPECT_TRUE(probe(locales::WorkbenchLFS()));
    EXPECT_TRUE(probe("art/hero.psd"));
    EXPECT_TRUE(probe(locales::WorkbenchLFSForceUnlock()));

    // Someone else's path is refused as locked, in the banner.
    lfs.lfsLockInput = "docs/plan.psd";
    lfs.lockLFSPath();
    drain();
    EXPECT_EQ(app->errorCode, "git_lfs_locked");
    EXPECT_EQ(lfs.lfsLockInput, "docs/plan.psd");

    lfs.requestUnlockLFSLock(*shownLock("docs/plan.psd"));
    EXPECT_EQ(app->confirmKindName(), "lfs-unlock-force");
    frames("lfs-force-unlock" + theme + ".png");
    accept();
    EXPECT_EQ(app->toastMsg, locales::WorkbenchLFSLockReleased("docs/plan.psd"));
    EXPECT_FALSE(shownLock("docs/plan.psd"));

    lfs.requestUnlockLFSLock(*shownLock("art/hero.psd"));
    EXPECT_EQ(app->confirmKindName(), "lfs-unlock");
    accept();
    EXPECT_TRUE(lfs.lfsLocks.empty());
    EXPECT_TRUE(server.Locks().empty());

    lfs.untrackLFSPattern("*.psd");
    drain();
    EXPECT_EQ(repo.Read(".gitattributes").find("*.psd"), std::string::npos);
    EXPECT_TRUE(lfs.lfsPatterns.empty());

    server.SetMode(Mode::Unsupported);
    lfs.loadLFSLocks();
    drain();
    EXPECT_TRUE(lfs.lfsLocksUnsupported);
    frames("lfs-unsupported" + theme + ".png");
    EXPECT_TRUE(probe(locales::ErrorsGitLFSUnsupported()));
    EXPECT_FALSE(probe(locales::WorkbenchLFSLock()));

    // A stalled server is given up on in a moment.
    tools->SetLFSTimeLimits(
        service::LFSTimeLimits{std::chrono::seconds(10), std::chrono::milliseconds(600)});
    server.SetMode(Mode::Stall);
    lfs.loadLFSLocks();
    drain();
    tools->SetLFSTimeLimits(service::LFSTimeLimits{});
    EXPECT_EQ(lfs.lfsLocksError, locales::ErrorsGitTimeout());
    EXPECT_FALSE(lfs.lfsLocksUnsupported);
    frames("lfs-timeout" + theme + ".png");
    server.Release();
    lfs.closeLFSPanel();
    app->clearError();
  }
}

}  // namespace
}  // namespace lfswindow
}  // namespace fq::app
