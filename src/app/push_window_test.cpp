// Pushes started the way the toolbar starts them, through the real repository
// service and a bare origin, with the preflight dialog drawn in a real window
// (under Xvfb in the test run) and a screenshot of each state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/adapters.h"
#include "app/realapp_test.h"
#include "base/text.h"
#include "config/store.h"
#include "service/core/git.h"
#include "service/sync/sync.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"

namespace fq::app {
namespace {

using views::testing::FindProbe;

// Checks what a push does with a clean commit, a large file, a forge token and a private key in
// the outgoing commit. SetUp leaves a bare origin holding only the base commit, so whatever a test
// commits is what its push would send. Each test then calls push, which starts the preflight, and
// drain, which runs the queued tasks until none are left. From there pushPreflightOpen tells
// whether the dialog holds the push back, frames draws it so that probes can be looked up, and
// originTip shows whether the commits reached the origin.
class PushWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so the members below
    // stay null without harm.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.CommitFile("a.txt", "a\n", "base");
    origin.InitBare();
    repo.Git({"remote", "add", "origin", "file://" + origin.Str()});
    // With -u main gets its upstream, and the base commit is already on the origin, so it is not
    // part of any later push.
    repo.Git({"push", "-q", "-u", "origin", "main"});
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    ASSERT_OK(cfg->Update([](config::Settings& s) -> Err {
                   // Lowered to 1 so that the 3 MiB file of the large file test is over the limit
                   // while the other tests' files of a few bytes stay under it.
                   s.Git.PushLargeFileMB = 1;
                   return nullptr;
                 }).second);
    svc = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
    auto opened = service::Repositories(svc).Open(ctx::Background(), repo.Str());
    ASSERT_OK(opened);
    app = testsupport::appOverService(host, svc);
    app->probeEnabled = true;
    // Set directly instead of through openRepo, so the shown repository is in place before a test
    // reads its ID.
    app->shown().gitRepo = *opened;
    auto win = views::TestWindow::Open(1100, 760, "fernquill push preflight");
    ASSERT_OK(win);
    window = std::move(*win);
    std::filesystem::create_directories("screenshots");
  }
  // What the toolbar's push does once its own checks passed.
  void push() {
    model::SyncRequest req;
    req.RepoID = app->shown().gitRepo.ID;
    model::PushTarget t;
    t.Kind = "branch";
    app->pushPreflight.startPushPreflightTarget(app->shown().gitRepo.ID, req, t);
  }
  // Runs every queued task (and what their completions queue) to the end.
  void drain() { testsupport::drainTasks(*host); }
  void frames(const std::string& shot = {}) {
    // Several frames, because Dear ImGui sizes new windows from what it measured the frame before;
    // one frame could catch an unsettled layout.
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { app->View(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    if (!shot.empty()) ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }
  // Takes a catalogue key, not the drawn text. The result is null when nothing with that label was
  // drawn, which is how tests check for absence.
  const views::ProbeItem* probe(const char* key) { return FindProbe(*app, views::msg::T(key)); }
  // Asks the bare origin itself, not the local tracking branch. The trim drops git's trailing
  // newline so the hash compares equal to repo.Head().
  std::string originTip() { return std::string(base::TrimSpace(repo.GitIn(origin.Root(), {"rev-parse", "main"}))); }

  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo, origin;
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Git> svc;
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app;
  std::unique_ptr<views::TestWindow> window;
};

TEST_F(PushWindow, CleanCommitPushesWithoutADialog) {
  repo.CommitFile("b.txt", "b\n", "clean");
  push();
  drain();
  EXPECT_FALSE(app->pushPreflight.pushPreflightOpen);
  EXPECT_TRUE(app->errorMsg.empty()) << app->errorMsg;
  EXPECT_EQ(originTip(), repo.Head());
  EXPECT_EQ(app->toastMsg, views::msg::T("workbenchPushDone"));
}

TEST_F(PushWindow, LargeFileNeedsOnlyPushAnyway) {
  // 3 * 1048576 bytes is exactly 3 MiB, which the dialog is expected to show as 3.0 MiB.
  repo.CommitFile("assets/big.bin", std::string(3 * 1048576, 'x'), "big");
  const std::string before = originTip();
  push();
  drain();
  ASSERT_TRUE(app->pushPreflight.pushPreflightOpen);
  frames("push-preflight-large-file.png");
  EXPECT_TRUE(FindProbe(*app, "Large new file (3.0 MiB)"));
  EXPECT_FALSE(probe("workbenchPushPreflightPhraseHint"));
  ASSERT_TRUE(probe("workbenchPushPreflightAction"));
  EXPECT_TRUE(probe("workbenchPushPreflightAction")->Enabled);
  EXPECT_EQ(originTip(), before);
  // Confirmed with no phrase set: for a large file alone the button is enabled from the start.
  app->pushPreflight.confirmPushPreflight();
  drain();
  EXPECT_TRUE(app->errorMsg.empty()) << app->errorMsg;
  EXPECT_EQ(originTip(), repo.Head());
}

TEST_F(PushWindow, ForgeTokenWaitsForTheTypedWord) {
  repo.CommitFile("deploy.env", "TOKEN=gh" + std::string("p_") + std::string(36, 'K') + "\n", "deploy");
  const std::string before = originTip();
  push();
  drain();
  ASSERT_TRUE(app->pushPreflight.pushPreflightOpen);
  frames("push-preflight-token.png");
  EXPECT_TRUE(FindProbe(*app, "deploy.env:1"));
  ASSERT_TRUE(probe("workbenchPushPreflightPhraseHint"));
  EXPECT_FALSE(probe("workbenchPushPreflightAction")->Enabled);
  // Called with the phrase still empty, past the disabled button, to show that the confirm method
  // itself refuses and queues no push.
  app->pushPreflight.confirmPushPreflight();
  // Other screens may be loading beside the dialog; no push may have started.
  for (const auto& t : host->tasks) EXPECT_NE(t->name.rfind("git.push", 0), 0u) << t->name;
  // The capital letter and the trailing space are deliberate: the typed word must be accepted
  // despite both.
  app->pushPreflight.pushPreflightPhrase = "Push ";
  frames("push-preflight-token-typed.png");
  EXPECT_TRUE(probe("workbenchPushPreflightAction")->Enabled);
  EXPECT_EQ(originTip(), before);
  app->pushPreflight.confirmPushPreflight();
  drain();
  EXPECT_TRUE(app->errorMsg.empty()) << app->errorMsg;
  EXPECT_EQ(originTip(), repo.Head());
}

TEST_F(PushWindow, PrivateKeyOffersCancelOnly) {
  repo.CommitFile("keys/id_rsa", "-----BEGIN RSA " + std::string("PRIVATE KEY-----\nMIIE\n"), "key");
  const std::string before = originTip();
  push();
  drain();
  ASSERT_TRUE(app->pushPreflight.pushPreflightOpen);
  frames("push-preflight-private-key.png");
  EXPECT_TRUE(probe("workbenchPushPreflightPrivateKeyNote"));
  EXPECT_FALSE(probe("workbenchPushPreflightAction"));
  EXPECT_FALSE(probe("workbenchPushPreflightPhraseHint"));
  EXPECT_TRUE(probe("actionCancel"));
  app->pushPreflight.cancelPushPreflight();
  frames();
  EXPECT_FALSE(FindProbe(*app, "overlay:pushPreflight"));
  // Not even a push without the dialog gets through.
  model::SyncRequest req;
  req.RepoID = app->shown().gitRepo.ID;
  // Calls the service directly with a request that carries no preflight result. The service must
  // refuse by itself, so the rule does not depend on the dialog.
  EXPECT_EQ(apperr::CodeOf(service::Sync(svc).Push(ctx::Background(), req)), "push_preflight_required");
  EXPECT_EQ(originTip(), before);
}

}  // namespace
}  // namespace fq::app
