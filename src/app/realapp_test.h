// Test support for the window tests over the real repository service: an
// interface whose tasks the test host runs, a way to run them all, and a real
// window over both.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "app/adapters.h"
#include "config/store.h"
#include "service/core/git.h"
#include "service/assembly/gitareas.h"
#include "service/recovery/snapshots.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"

namespace fq::app::testsupport {

inline std::unique_ptr<views::App> appOverService(const std::shared_ptr<views::testing::TestHost>& host,
                                                  const std::shared_ptr<service::Git>& svc) {
  views::msg::SetLanguage("en");
  ports::Services services;
  services.Settings = std::make_shared<views::testing::MemorySettings>();
  service::SetGitAreas(services, service::NewGitAreas(svc));
  return views::App::New(host, ports::Meta{"0.1.0", false, true}, services);
}

// Runs every queued task, and what their completions queue, to the end.
inline void drainTasks(views::testing::TestHost& host) {
  while (!host.tasks.empty()) host.Finish(0);
}

// A real window (under Xvfb in the test run) over the real repository service
// and a throw-away repository. A test's SetUp fills the repository, then
// calls Start; frames it is given a name for are kept as screenshots.
class ServiceWindowTest : public ::testing::Test {
 protected:
  // Makes the service (with a recovery store when asked), the App over it,
  // lets the App's start-up tasks land and opens the window.
  void Start(const std::string& title, bool snapshots = false, int width = 1180, int height = 760) {
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    service::GitDeps deps;
    if (snapshots)
      deps.recovery = std::make_shared<service::Recovery>((tmp.path() / "trash").string(),
                                                          (tmp.path() / "journal").string(), logging::Logger{});
    svc = std::make_shared<service::Git>(cfg, deps, logging::Logger{});
    app = appOverService(host, svc);
    app->probeEnabled = true;
    drain();
    auto win = views::TestWindow::Open(width, height, title);
    ASSERT_OK(win);
    window = std::move(*win);
    std::filesystem::create_directories("screenshots");
  }
  void TearDown() override {
    if (svc) svc->Close();
  }
  void drain() { drainTasks(*host); }
  void frames(const std::string& shot = {}) {
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { app->View(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    if (!shot.empty()) ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }
  const views::ProbeItem* probe(const std::string& label) { return views::testing::FindProbe(*app, label); }

  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo;
  fq::testing::ProcessGitEnv env{repo};
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Git> svc;
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app;
  std::unique_ptr<views::TestWindow> window;
};

}  // namespace fq::app::testsupport
