// A window over the real repository service and real git in a throw-away
// repository, for tests that drive screens end to end. Linked only into tests.
#pragma once

#include <gtest/gtest.h>

#include "app/adapters.h"
#include "config/store.h"
#include "service/assembly/container.h"
#include "service/process/editors.h"
#include "service/tools/files.h"
#include "service/core/git.h"
#include "service/assembly/gitareas.h"
#include "service/recovery/snapshots.h"
#include "store/db.h"
#include "testing/gitrepo.h"
#include "views/frame/app.h"
#include "views/frame/testhost.h"

namespace fq::app {

struct RealWindow {
  testing::GitRepo repo;
  testing::TempDir tmp;
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::shared_ptr<service::Container> container = std::make_shared<service::Container>();
  std::unique_ptr<views::App> app;
  std::shared_ptr<store::DB> db;  // the rewrite log's, when asked for

  // With `rewriteLog` the service logs rewrites in a database of its own.
  explicit RealWindow(bool snapshots = false, bool rewriteLog = false) {
    repo.Init();
    repo.CommitFile("README.md", "hello\n", "first");
    auto cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    service::GitDeps deps;
    if (snapshots)
      deps.recovery = std::make_shared<service::Recovery>((tmp.path() / "trash").string(),
                                                          (tmp.path() / "journal").string(), logging::Logger{});
    if (rewriteLog) {
      auto opened = store::DB::Open(ctx::Background(), (tmp.path() / "app.db").string(), logging::Logger{});
      EXPECT_TRUE(opened.ok());
      if (opened.ok()) {
        db = *opened;
        deps.rewrites = service::DatabaseRewriteLog(db);
      }
    }
    auto areas = service::NewGitAreas(std::make_shared<service::Git>(cfg, deps, logging::Logger{}));
    container->setGitAreas(areas);
    container->Files = std::make_shared<service::Files>(areas.Git, logging::Logger{});
    container->Editors = std::make_shared<service::Editors>(logging::Logger{});
    views::testing::LoadCatalogue();
    app = views::App::New(host, ports::Meta{"1.0.0", false, true}, servicesFor(container));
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
    for (const model::Change& c : app->shown().gitStatus->Changes)
      if (c.Path == path) return true;
    return false;
  }
};

// Opens the fixture repository and lets its first status land.
inline void showRepo(RealWindow& w) {
  w.app->openRepo(w.repo.Str());
  ASSERT_TRUE(w.finish("git.open"));
  ASSERT_TRUE(w.finish("git.status"));
  w.finishAll("git.stats");
}

}  // namespace fq::app
