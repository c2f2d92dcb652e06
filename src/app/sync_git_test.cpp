// Fetch, pull, pull-from and the pushes of the window over the real
// repository service and real git, against a bare origin over file:// that
// another clone also pushes to; clone and init over a local git daemon.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/realapp_test.h"
#include "base/text.h"
#include "config/store.h"
#include "service/core/git.h"
#include "testing/gitdaemon.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testhost.h"

namespace fq::app {
namespace {

namespace fs = std::filesystem;

// Three repositories play the parts: a bare origin, the repository the app opens, and another
// clone that moves origin on behind the app's back. The app's work waits as tasks in the test
// host, so nothing a test starts has happened until drain runs; checks made before a drain see
// only what was decided at once.
class SyncGit : public ::testing::Test {
 protected:
  void SetUp() override {
    origin.InitBare();
    repo.Init();
    repo.CommitFile("a.txt", "a\n", "base");
    repo.Git({"remote", "add", "origin", "file://" + origin.Str()});
    // Setting the upstream here is what gives main its ahead and behind counts and lets a plain
    // pull know its source.
    repo.Git({"push", "-q", "-u", "origin", "main"});
    // The folder already exists, so the clone goes into "." rather than into a new subfolder.
    other.GitIn(other.Root(), {"clone", "-q", "file://" + origin.Str(), "."});
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    svc = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
    app = testsupport::appOverService(host, svc);
    // Lets the startup work finish before a repository is opened on top of it.
    drain();
    app->openRepo(repo.Str());
    drain();
    ASSERT_EQ(app->shown().gitRepo.Root, repo.Str());
    ASSERT_EQ(app->remotes.gitRemotes.size(), 1u);
  }
  // Closes the service while the repositories and the settings folder still exist, as members are
  // destroyed only after this.
  void TearDown() override { svc->Close(); }
  void drain() { testsupport::drainTasks(*host); }
  // rev-parse ends its output with a newline, which is trimmed so that ids can be compared and put
  // in messages.
  std::string tip(const fq::testing::GitRepo& r, const std::string& rev) {
    return std::string(base::TrimSpace(r.GitIn(r.Root(), {"rev-parse", rev})));
  }
  // Needs a loaded status, as it dereferences without a check. Call it again after each drain
  // instead of keeping the reference.
  const model::Worktree& status() const { return *app->shown().gitStatus; }

  fq::testing::TempDir tmp;
  fq::testing::GitRepo origin, repo, other;
  // Built from repo, so it has to be declared after it.
  fq::testing::ProcessGitEnv env{repo};
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Git> svc;
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app;
};

TEST_F(SyncGit, FetchPullAndPullFromBringTheOtherClonesWork) {
  other.CommitFile("b.txt", "b\n", "theirs");
  other.Git({"push", "-q", "origin", "main"});
  app->sync.syncFetch();
  drain();
  EXPECT_EQ(app->toastMsg, "Fetched");
  // The zero time point stands for no fetch so far.
  EXPECT_NE(app->sync.lastFetchAt, std::chrono::system_clock::time_point{});
  // A fetch moves only the remote-tracking branch, so the other clone's commit shows as one behind
  // and isn't in the work tree yet.
  EXPECT_EQ(status().Behind, 1);

  app->sync.syncPull();
  drain();
  EXPECT_EQ(app->toastMsg, "Pulled");
  EXPECT_EQ(app->errorMsg, "");
  // The repository has no commits of its own, so the pull can fast-forward. Equal ids prove it
  // did, since a merge commit would have a new id.
  EXPECT_EQ(tip(repo, "HEAD"), tip(other, "HEAD"));

  other.Git({"checkout", "-q", "-b", "feature/x"});
  other.CommitFile("c.txt", "c\n", "feature");
  other.Git({"push", "-q", "origin", "feature/x"});
  app->sync.openPullFrom();
  // The form opens filled with the current branch's upstream, and the test changes just the
  // branch.
  EXPECT_EQ(app->sync.pullFromRemote, "origin");
  EXPECT_EQ(app->sync.pullFromBranch, "main");
  app->sync.pullFromBranch = "feature/x";
  app->sync.runPullFrom();
  drain();
  EXPECT_EQ(app->toastMsg, "Pulled origin/feature/x");
  EXPECT_FALSE(app->sync.pullFromOpen);
  // c.txt was committed only on feature/x, so its presence shows that the chosen branch was merged
  // and not main.
  EXPECT_TRUE(fs::exists(repo / "c.txt"));
}

TEST_F(SyncGit, NewBranchAsksForItsUpstreamAndADivergedOneForcesWithLease) {
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFile("t.txt", "t\n", "topic");
  // The branch was made outside the app, which would otherwise still believe it is on main.
  app->workbench.refreshGit();
  drain();
  app->sync.syncPull();
  // Checked without a drain: the missing upstream is noticed before any task has to run.
  EXPECT_TRUE(app->noUpstreamBlock);
  app->sync.runPush({});
  EXPECT_EQ(app->confirmKindName(), "push-upstream");
  // The test sends the request with the upstream flag itself, in place of an answer in the dialog.
  model::SyncRequest up;
  up.SetUpstream = true;
  app->sync.runPush(up);
  drain();
  EXPECT_EQ(app->toastMsg, "Pushed");
  EXPECT_EQ(tip(origin, "topic"), tip(repo, "HEAD"));
  EXPECT_EQ(status().Upstream, "origin/topic");

  // Both sides move on: the push is held until the user forces it.
  repo.CommitFile("t.txt", "mine\n", "mine");
  other.Git({"fetch", "-q", "origin"});
  other.Git({"checkout", "-q", "-b", "topic", "origin/topic"});
  other.CommitFile("o.txt", "o\n", "theirs");
  other.Git({"push", "-q", "origin", "topic"});
  // Git counts ahead and behind against the remote-tracking branch, so the app can't see the other
  // clone's push before a fetch. After it there is one commit on each side, which gives 1 and 1.
  app->sync.syncFetch();
  drain();
  ASSERT_EQ(status().Ahead, 1);
  ASSERT_EQ(status().Behind, 1);
  app->sync.runPush({});
  EXPECT_TRUE(app->divergedBlock);
  std::vector<std::string> keys;
  // The banner has to offer both ways out, taking in the other side's work or overwriting it.
  for (const views::BannerButton& b : app->bannerButtons()) keys.push_back(b.Key);
  EXPECT_NE(std::find(keys.begin(), keys.end(), "workbenchPull"), keys.end());
  EXPECT_NE(std::find(keys.begin(), keys.end(), "workbenchForcePush"), keys.end());
  app->sync.syncForcePush();
  drain();
  EXPECT_EQ(app->toastMsg, "Pushed");
  // Origin now ends at the local commit, and the other clone's "theirs" is no longer on the
  // branch.
  EXPECT_EQ(tip(origin, "topic"), tip(repo, "HEAD"));
}

TEST_F(SyncGit, PushAsPublishesHEADUnderAnotherName) {
  repo.CommitFile("r.txt", "r\n", "review");
  app->sync.openPushAs();
  app->sync.pushAsBranch = "review/one";
  app->sync.runPushAs();
  drain();
  EXPECT_EQ(app->toastMsg, "Pushed HEAD to origin/review/one");
  EXPECT_EQ(tip(origin, "review/one"), tip(repo, "HEAD"));
  // main is one commit ahead locally and origin's main must stay at the base commit.
  EXPECT_NE(tip(origin, "main"), tip(repo, "HEAD")) << "the branch's own upstream is untouched";
}

// A clone over the network: one that completes opens the new repository,
// one cancelled while the daemon holds it leaves nothing behind.
TEST_F(SyncGit, CloneOverTheDaemonAndCancelMidway) {
  // The daemon serves the folder that contains origin, so the folder's name is the path in the
  // URL.
  fq::testing::GitDaemon daemon(origin.Root().parent_path());
  ASSERT_TRUE(daemon.Running());
  views::RepoCreateDialogs& d = app->create;
  d.cloneURL = daemon.URL(origin.Root().filename().string());
  d.cloneDir = (tmp / "cloned").string();
  app->create.startClone();
  drain();
  EXPECT_EQ(app->errorMsg, "");
  EXPECT_EQ(app->toastMsg, "Cloned cloned");
  EXPECT_EQ(app->shown().gitRepo.Root, (tmp / "cloned").string());
  EXPECT_TRUE(fs::exists(tmp / "cloned/a.txt"));

  const fs::path hook = tmp / "hold", held = tmp / "held";
  // The script leaves a marker file and then sleeps, so the test knows that the clone has reached
  // the daemon and is stuck there. If the cancel had no effect, the join below would wait out the
  // 30 seconds.
  fq::testing::WriteFile(hook, "#!/bin/sh\ntouch '" + held.string() + "'\nsleep 30\n");
  fs::permissions(hook, fs::perms::owner_all);
  fq::testing::GitDaemon slow(origin.Root().parent_path(), hook);
  ASSERT_TRUE(slow.Running());
  model::CloneRequest req;
  req.URL = slow.URL(origin.Root().filename().string());
  req.Dir = (tmp / "never").string();
  auto c = ctx::WithCancel(ctx::Background());
  // Starts as an error with another code, so "cancelled" can only come from the clone itself.
  Result<model::Repo> res = apperr::New(apperr::Kind::Internal, "test");
  // Clone blocks until it ends, so it runs on a thread of its own while this one cancels it. The
  // result may be read only after the join.
  std::thread t([&] { res = service::Repositories(svc).Clone(c, req); });
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return fs::exists(held); }));
  c.Cancel();
  t.join();
  EXPECT_EQ(apperr::CodeOf(res.error()), "cancelled");
  EXPECT_FALSE(fs::exists(tmp / "never"));
}

TEST_F(SyncGit, NewRepositoryStartsOnMainAndRefusesAFullFolder) {
  views::RepoCreateDialogs& d = app->create;
  app->create.NewRepository();
  // The form proposes the folder next to the open repository.
  EXPECT_EQ(d.initRepoParent, repo.Root().parent_path().string());
  d.initRepoParent = tmp.str();
  fs::create_directories(tmp / "full");
  fq::testing::WriteFile(tmp / "full/x", "x");
  d.initRepoName = "full";
  app->create.createRepository();
  drain();
  // This refusal comes out of the task, so it needs the drain. The dialog stays open, and the test
  // goes on with another name in it.
  EXPECT_EQ(app->errorCode, "validation");
  EXPECT_TRUE(d.initRepoOpen);
  d.initRepoName = "../escape";
  app->create.createRepository();
  // A name that leads out of the parent folder is refused at once: no task is queued, so nothing
  // can have been created.
  EXPECT_TRUE(host->tasks.empty());
  EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "escape"));
  d.initRepoName = "fresh";
  app->create.createRepository();
  drain();
  EXPECT_EQ(app->toastMsg, "Repository created: fresh");
  EXPECT_EQ(app->shown().gitRepo.Root, (tmp / "fresh").string());
  EXPECT_EQ(app->shown().gitRepo.Branch, "main");
}

}  // namespace
}  // namespace fq::app
