// Tests of the projects service over the real database.
#include "service/repositories/projects.h"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "config/store.h"
#include "store/db.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ToModel, CopiesEveryField) {
  EXPECT_EQ(toModel(nullptr).Version, 0u);
  auto s = std::make_shared<projects::Snapshot>();
  s->Repos = {{"/r", "r", "https://h/r", "main", base::FromUnixNanos(5)}};
  s->Roots = {"/"};
  s->Hidden = {"/h"};
  s->Scanning = true;
  s->Stale = true;
  s->ScannedAt = base::FromUnixNanos(7);
  s->Err = "save-failed";
  s->Version = 9;
  s->Stats["/r"] = {true, 2, 1, 3, base::FromUnixNanos(8), false, true, ""};
  auto m = toModel(s);
  EXPECT_EQ(m.Repos, (std::vector<model::ProjectRepo>{{"/r", "r", "https://h/r", "main", base::FromUnixNanos(5)}}));
  EXPECT_EQ(m.Roots, s->Roots);
  EXPECT_EQ(m.Hidden, s->Hidden);
  EXPECT_TRUE(m.Scanning && m.Stale);
  EXPECT_EQ(m.ScannedAt, s->ScannedAt);
  EXPECT_EQ(m.Err, "save-failed");
  EXPECT_EQ(m.Version, 9u);
  EXPECT_EQ(m.Stats.at("/r"), (model::ProjectStat{true, 2, 1, 3, true, false}));
}

TEST(Projects, RestoreScanAndStatisticsThroughTheDatabase) {
  testing::GitRepo repo;
  repo.Init("main");
  repo.CommitFile("a", "a\n", "first");
  testing::TempDir home;
  fs::create_directories(home / "src");
  ::setenv("HOME", home.str().c_str(), 1);

  auto db = store::DB::Open(ctx::Background(), (home / "app.db").string(), {});
  ASSERT_OK(db);
  auto cfg = config::Store::Open((home / "settings.json").string()).first;
  const fs::path marker = home / "used";
  const fs::path script = home / "mygit";
  testing::WriteFile(script, "#!/bin/sh\ntouch '" + marker.string() + "'\nexec git \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  ASSERT_OK(cfg->Update([&](config::Settings& s) -> Err {
    s.Git.Binary = script.string();
    return nullptr;
  }).second);

  const std::string parent = repo.Root().parent_path().string();
  auto p = NewProjects(*db, cfg, {}, [&] { return std::vector<std::string>{parent}; });
  EXPECT_EQ(p->Snapshot().Version, 0u);
  auto restored = p->Restore();
  EXPECT_EQ(restored.Version, 1u);
  EXPECT_EQ(restored.Roots, std::vector<std::string>{(home / "src").string()});

  std::mutex mu;
  model::ProjectSnapshot last;
  p->Subscribe([&](const model::ProjectSnapshot& s) {
    std::lock_guard lk(mu);
    last = s;
  });
  p->Scan();
  // The readings wait for the first window to settle.
  std::this_thread::sleep_for(300ms);
  {
    std::lock_guard lk(mu);
    EXPECT_EQ(last.Stats.count(repo.Str()), 0u);
    EXPECT_FALSE(fs::exists(marker));
  }
  p->Settled();
  bool done = false;
  for (int i = 0; i < 1000 && !done; ++i) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard lk(mu);
    done = last.Stats.count(repo.Str()) > 0;
  }
  ASSERT_TRUE(done);
  EXPECT_TRUE(fs::exists(marker));

  // The catalogue went through the database: the extra root is not saved.
  // A sweep shows its readings as they come and keeps them once it ends, so
  // a reading on screen may not be kept yet.
  auto idx = (*db)->LoadIndex(ctx::Background());
  ASSERT_TRUE(testing::WaitUntil([&] {
    idx = (*db)->LoadIndex(ctx::Background());
    return idx.ok() && idx->Stats.count(repo.Str()) > 0;
  }));
  ASSERT_OK(idx);
  EXPECT_EQ(idx->Roots, restored.Roots);
  ASSERT_EQ(idx->Repos.size(), 1u);
  EXPECT_EQ(idx->Repos[0].Path, repo.Str());
  EXPECT_EQ(p->FirstRepo(parent), repo.Str());
  // The reading is kept with its stamp, for the next start to show.
  ASSERT_EQ(idx->Stats.count(repo.Str()), 1u);
  EXPECT_FALSE(idx->Stats.at(repo.Str()).Stamp.empty());
  p->Close();
  p->Close();
}

// With no git chosen in the settings the catalogue runs the git the rest of
// the program runs, the FERNQUILL_GIT override first, never whatever "git"
// the search path finds.
TEST(Projects, WithoutAChoiceTheCatalogueRunsTheOverrideGit) {
  testing::GitRepo repo;
  repo.Init("main");
  repo.CommitFile("a", "a\n", "first");
  testing::TempDir home;
  testing::ScopedEnv envHome("HOME", home.str().c_str());
  const fs::path log = home / "runs";
  const fs::path script = home / "chosen-git";
  testing::WriteFile(script, "#!/bin/sh\necho \"$(pwd -P) $*\" >> '" + log.string() + "'\nexec git \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  testing::ScopedEnv envGit("FERNQUILL_GIT", script.string().c_str());
  auto db = store::DB::Open(ctx::Background(), (home / "app.db").string(), {});
  ASSERT_OK(db);
  auto cfg = config::Store::Open((home / "settings.json").string()).first;
  const std::string parent = repo.Root().parent_path().string();
  auto p = NewProjects(*db, cfg, {}, [&] { return std::vector<std::string>{parent}; });
  p->Restore();
  p->Scan();
  p->Settled();
  ASSERT_TRUE(testing::WaitUntil([&] { return p->Snapshot().Stats.count(repo.Str()) > 0; }));
  const std::string runs = testing::ReadFile(log);
  EXPECT_EQ(runs.rfind(repo.Str() + " ", 0), 0u) << runs;
  EXPECT_NE(runs.find(" status --porcelain"), std::string::npos) << runs;
  p->Close();
}

}  // namespace
}  // namespace fq::service
