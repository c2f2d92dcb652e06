// The workbench over the real repository service and real git: opening a
// repository, its first status, and an edit by another process reaching the
// changes through the repository watcher.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/adapters.h"
#include "config/store.h"
#include "service/container.h"
#include "service/git.h"
#include "testing/gitrepo.h"
#include "views/app.h"
#include "views/testhost.h"

namespace fq::app {
namespace {

using namespace std::chrono_literals;

struct RealWindow {
  testing::GitRepo repo;
  testing::TempDir tmp;
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::shared_ptr<service::Container> container = std::make_shared<service::Container>();
  std::unique_ptr<views::App> app;

  RealWindow() {
    repo.Init();
    repo.CommitFile("README.md", "hello\n", "first");
    auto cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    container->Git = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
    views::testing::LoadCatalogue();
    app = views::App::New(host, views::Meta{"1.0.0", false, true}, servicesFor(container));
    finishAll("git.recent");
  }
  ~RealWindow() { container->Git->Close(); }
  bool finish(const std::string& name) {
    for (size_t i = 0; i < host->tasks.size(); ++i) {
      if (host->tasks[i]->name != name) continue;
      host->Finish(i);
      return true;
    }
    return false;
  }
  void finishAll(const std::string& name) {
    while (finish(name)) {
    }
  }
  bool hasChange(const std::string& path) const {
    for (const model::Change& c : app->workbench.gitStatus->Changes)
      if (c.Path == path) return true;
    return false;
  }
};

TEST(WorkbenchGit, OpenStatusAndWatcher) {
  RealWindow w;
  w.repo.Write("draft.txt", "new\n");
  w.app->openRepo(w.repo.Str());
  ASSERT_TRUE(w.finish("git.open"));
  EXPECT_FALSE(w.app->workbench.gitOpening);
  EXPECT_EQ(w.app->workbench.gitRepo.Branch, "main");
  EXPECT_FALSE(w.app->workbench.gitRepo.GitDir.empty());
  ASSERT_TRUE(w.finish("git.status"));
  EXPECT_FALSE(w.app->workbench.gitStatusWait);
  EXPECT_TRUE(w.hasChange("draft.txt"));
  EXPECT_EQ(w.app->workbench.gitSelectedPath, "draft.txt");

  // Another process edits the work tree; the watcher's notice asks for a refresh.
  w.repo.Write("README.md", "changed\n");
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (w.host->PostedCount() == 0 && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(20ms);
  ASSERT_GT(w.host->DrainMain(), 0) << "no change notice from the watcher";
  ASSERT_TRUE(w.finish("git.status"));
  EXPECT_TRUE(w.hasChange("README.md"));
}

TEST(WorkbenchGit, PlainFolderOpensOnTheFilesTab) {
  RealWindow w;
  testing::TempDir plain;
  w.app->workbenchTab = 1;
  w.app->openRepo(plain.path().string());
  ASSERT_TRUE(w.finish("git.open"));
  EXPECT_FALSE(w.app->workbench.gitOpening);
  EXPECT_EQ(w.app->workbenchTab, 0);
  EXPECT_EQ(w.app->errorMsg, "");
}

TEST(WorkbenchGit, MissingFolderReportsAndLeavesNoRepository) {
  RealWindow w;
  w.app->openRepo((w.tmp.path() / "gone").string());
  ASSERT_TRUE(w.finish("git.open"));
  EXPECT_TRUE(w.app->workbench.gitRepo.Root.empty());
  EXPECT_EQ(w.app->errorCode, "not_found");
}

}  // namespace
}  // namespace fq::app
