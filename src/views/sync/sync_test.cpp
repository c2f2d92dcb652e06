// Tests of fetch, pull, automatic fetch and the pushes over a fake service:
// the requests each path sends, its completions, and the automatic fetch's
// pacing on an injected clock.
#include "views/sync/sync.h"

#include <gtest/gtest.h>

#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testhost.h"

namespace fq::views::sync_test {
namespace {

using namespace std::chrono_literals;
using testing::TestHost;

// Records what the app asks of the service and answers at once. A test sets `fetchErr` or
// `pullErr` to make Fetch or Pull fail; the other calls succeed. The host runs a task's work when
// a test finishes it, so the vectors fill at that point, not when the app starts the task.
class FakeGit : public ports::SyncAPI {
 public:
  Err Fetch(const ctx::Context&, const model::SyncRequest& r) override {
    fetches.push_back(r);
    return fetchErr;
  }
  Err Pull(const ctx::Context&, const model::SyncRequest& r) override {
    pulls.push_back(r);
    return pullErr;
  }
  Err PruneRemote(const ctx::Context&, const std::string&, const std::string& remote) override {
    pruned.push_back(remote);
    return nullptr;
  }
  Err FetchTags(const ctx::Context&, const std::string&, const std::string& remote) override {
    tagFetches.push_back(remote);
    return nullptr;
  }
  Result<model::PushPlan> PreparePush(const ctx::Context&, const std::string& repoID,
                                      const model::PushTarget& t) override {
    prepared.push_back(t);
    model::PushPlan p;
    p.RepoID = repoID;
    // Echoes the requested target unless a test sets `resolved`. The two can then differ, which
    // shows whether the push uses what the preflight answered or what was first asked.
    p.Target = resolved ? *resolved : t;
    // The push calls record this token, so finding it there proves that the approval travelled
    // from the preflight to the push.
    p.Approval.Token = "clean-token";
    return p;
  }
  Err Push(const ctx::Context&, const model::SyncRequest& r) override {
    pushes.push_back(r);
    return nullptr;
  }
  Err PushBranch(const ctx::Context&, const std::string&, const std::string& remote, const std::string& branch,
                 const model::PushApproval& a) override {
    // One string holds the kind of call, the target and the approval, for example "head
    // origin/review/x clean-token". Comparing the whole vector also checks the order of the calls
    // and that no other was made.
    pushed.push_back("head " + remote + "/" + branch + " " + a.Token);
    return nullptr;
  }
  Err PushTag(const ctx::Context&, const std::string&, const std::string& tag, const std::string& remote,
              const model::PushApproval& a) override {
    pushed.push_back("tag " + remote + "/" + tag + " " + a.Token);
    return nullptr;
  }
  Err PushAllTags(const ctx::Context&, const std::string&, const std::string& remote,
                  const model::PushApproval& a) override {
    pushed.push_back("tags " + remote + " " + a.Token);
    return nullptr;
  }
  // Null means success. They are read while the task runs, so a test may set them after starting
  // the fetch, as long as it does so before `finish`.
  Err fetchErr, pullErr;
  std::optional<model::PushTarget> resolved;
  std::vector<model::SyncRequest> fetches, pulls, pushes;
  std::vector<model::PushTarget> prepared;
  std::vector<std::string> pruned, tagFetches, pushed;
};

// An app over a recording host, with one open repository, two remotes and a clock that moves only
// when a test changes `now`. Started tasks wait in `host->tasks` until `finish` or `wake` ends
// them, so a test can look at the state between start and completion.
struct Window {
  std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
  std::shared_ptr<FakeGit> git = std::make_shared<FakeGit>();
  std::shared_ptr<testing::MemorySettings> settings = std::make_shared<testing::MemorySettings>();
  // Well past the epoch, because a zero time point means "no fetch yet" to the automatic fetch.
  // Declared before `app`, so it outlives the app whose clock reads it.
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + std::chrono::hours(1000);
  std::unique_ptr<App> app;
  testing::Headless gui{1280, 900};
  Window() {
    testing::LoadCatalogue();
    ports::Services s;
    s.Settings = settings;
    testing::UseGit(s, git);
    Clock clock;
    // Reads `now` at each call, so `w.now += 5min` moves the app's time without waiting. It
    // captures `this`, so a Window has to stay where it was constructed.
    clock.Wall = [this] { return now; };
    app = App::New(host, ports::Meta{"1.0.0", false, true}, s, clock);
    app->probeEnabled = true;
    // Drops whatever the app queued while it was made, so that `count` and `finish` see only the
    // tasks a test starts.
    host->tasks.clear();
    app->shown().gitRepo.ID = app->shown().gitRepo.Root = "/repo";
    app->shown().gitRepo.Branch = "main";
    app->shown().gitRepoOpenedAt = now;
    app->remotes.gitRemotes = {{"origin", "file:///o", ""}, {"fork", "file:///f", ""}};
    status().Branch = "main";
    status().Upstream = "origin/main";
  }
  model::Worktree& status() { return app->shown().gitStatus.edit(); }
  std::shared_ptr<TestHost::Task> find(const std::string& name) {
    for (const auto& t : host->tasks)
      if (t->name == name) return t;
    return nullptr;
  }
  // Ends the first queued task of that name and returns false when there is none, so asserting the
  // result also proves the task was started. A `forced` error becomes the task's outcome even if
  // the service has none set. It returns right after Finish because that changes the task list,
  // and a completion may queue more, such as the push after a preflight.
  bool finish(const std::string& name, Err forced = nullptr) {
    for (size_t i = 0; i < host->tasks.size(); ++i) {
      if (host->tasks[i]->name != name) continue;
      host->Finish(i, forced);
      return true;
    }
    return false;
  }
  // Ends the armed wake as if its wait had elapsed, without waiting.
  bool wake() {
    for (size_t i = 0; i < host->tasks.size(); ++i) {
      if (host->tasks[i]->name != "git.autofetch.wake") continue;
      // Keeps the task alive once it has left the list. It is erased before `done` runs, so a wake
      // armed from then on is the only one counted. Calling `done` directly leaves out the task's
      // own work, which is the wait.
      auto t = host->tasks[i];
      host->tasks.erase(host->tasks.begin() + static_cast<long>(i));
      t->done(nullptr);
      return true;
    }
    return false;
  }
  size_t count(const std::string& name) const {
    size_t n = 0;
    for (const auto& t : host->tasks) n += t->name == name;
    return n;
  }
  void Frames(int n = 2) {
    for (int i = 0; i < n; ++i) gui.Frame([&] { app->View(); });
  }
};

TEST(SyncRules, KeepKnownRemoteFallsBackToTheFirst) {
  std::string choice = "gone";
  keepKnownRemote(choice, {"origin", "fork"});
  EXPECT_EQ(choice, "origin");
  // A known choice has to stay even when it is not the first in the list.
  choice = "fork";
  keepKnownRemote(choice, {"origin", "fork"});
  EXPECT_EQ(choice, "fork");
}

TEST(SyncRules, WakeWaitsTheRestCappedAndOneSecondOverdue) {
  const auto t0 = std::chrono::system_clock::time_point{} + 100h;
  // With 5 min and 4 min 50 s gone, 10 s are left. With nothing gone, 300 s are left and the cap
  // makes it 30 s. At 9 min the rest would be negative, so it is 1 s. With `ref` false the whole
  // interval counts: 20 s stays as it is, 5 min is capped.
  struct Case {
    std::chrono::system_clock::duration interval, since;
    bool ref;
    std::chrono::milliseconds want;
  } cases[] = {
      {5min, 0s, true, 30s},  {5min, 4min + 50s, true, 10s}, {5min, 5min, true, 1s},
      {5min, 9min, true, 1s}, {20s, 0s, false, 20s},         {5min, 0s, false, 30s},
  };
  for (const Case& c : cases) {
    const auto ref = c.ref ? t0 : std::chrono::system_clock::time_point{};
    EXPECT_EQ(autoFetchWait(c.interval, ref, t0 + c.since), c.want);
  }
}

TEST(SyncFetch, NamedFetchToastsRestartsTheIntervalAndSurvivesASwitch) {
  Window w;
  // The spaces are there to be trimmed: the service and the toast both get "origin".
  w.app->sync.syncFetchRemote(" origin ");
  ASSERT_EQ(w.app->sync.syncOp, "git.fetch") << "the toolbar can stop a fetch";
  // The user switches repositories while the fetch runs.
  w.app->shown().gitRepo.ID = w.app->shown().gitRepo.Root = "/other";
  // Moves the clock between start and end, so the check of `lastFetchAt` below shows that the
  // interval restarts when the fetch ends, not when it began.
  w.now += 1min;
  ASSERT_TRUE(w.finish("git.fetch"));
  ASSERT_EQ(w.git->fetches.size(), 1u);
  EXPECT_EQ(w.git->fetches[0].RepoID, "/repo");
  EXPECT_EQ(w.git->fetches[0].Remote, "origin");
  EXPECT_EQ(w.app->sync.lastFetchAt, w.now);
  EXPECT_EQ(w.app->toastMsg, "Fetched origin");
  EXPECT_EQ(w.app->sync.syncOp, "");

  w.app->sync.syncFetch();
  w.git->fetchErr = apperr::New(apperr::Kind::Cancelled, "git.fetch");
  // Set after the fetch started, so it is the cancelled completion that has to clear the old
  // banner.
  w.app->errorMsg = "old";
  ASSERT_TRUE(w.finish("git.fetch"));
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchSyncCanceled"));
  EXPECT_EQ(w.app->errorMsg, "");

  w.git->fetchErr = apperr::New(apperr::Kind::GitNetwork, "git.fetch", "unreachable");
  w.app->sync.syncFetch();
  ASSERT_TRUE(w.finish("git.fetch"));
  EXPECT_EQ(w.app->errorCode, "git_network");
  EXPECT_EQ(w.app->sync.lastFetchAt, w.now) << "only a success moves the reference";

  w.app->shown().gitOpening = true;
  w.app->sync.syncFetch();
  EXPECT_EQ(w.count("git.fetch"), 0u) << "no fetch while a repository opens";
}

TEST(SyncAutoFetch, RunsEachIntervalAndBacksOffAfterAFailure) {
  Window w;
  w.app->prefs.gitAutoFetchMinutes = 5;
  // The interval counts from the fixture's start time while nothing was fetched. Nothing is due
  // yet, so this call only arms a wake: 300 s remain, capped at 30 s.
  w.app->sync.maybeAutoFetch();
  EXPECT_EQ(w.count("git.fetch"), 0u);
  ASSERT_EQ(w.count("git.autofetch.wake"), 1u);
  EXPECT_EQ(w.app->sync.autoFetchWakeWait, 30s);
  w.app->sync.maybeAutoFetch();
  EXPECT_EQ(w.count("git.autofetch.wake"), 1u) << "one wake at a time";

  w.now += 5min;
  // The wake has to end before another can be armed; its completion clears the armed flag.
  ASSERT_TRUE(w.wake());
  w.app->sync.maybeAutoFetch();
  ASSERT_EQ(w.count("git.fetch"), 1u);
  EXPECT_TRUE(w.app->sync.autoFetchInflight);
  w.app->sync.maybeAutoFetch();
  EXPECT_EQ(w.count("git.fetch"), 1u) << "none while one is in flight";

  // An unreachable remote: the next automatic attempt waits a full interval.
  w.git->fetchErr = apperr::New(apperr::Kind::GitNetwork, "git.fetch", "unreachable");
  // Fails 5 min after the start. No fetch has succeeded, so the interval is still overdue, and
  // only the hold, which lasts until minute 10, stops the next call from fetching again.
  ASSERT_TRUE(w.finish("git.fetch"));
  EXPECT_FALSE(w.app->sync.autoFetchInflight);
  w.app->sync.maybeAutoFetch();
  w.now += 4min;
  w.app->sync.maybeAutoFetch();
  EXPECT_EQ(w.count("git.fetch"), 0u) << "held back after the failure";
  EXPECT_EQ(w.count("git.autofetch.wake"), 1u);
  w.app->sync.syncFetch();
  EXPECT_EQ(w.count("git.fetch"), 1u) << "a manual fetch is never held back";
  // This manual fetch fails too, at minute 9, as `fetchErr` is still set. It must not extend the
  // hold: the automatic fetch is due at minute 10 below, not at minute 14.
  ASSERT_TRUE(w.finish("git.fetch"));

  w.now += 1min;
  w.git->fetchErr = nullptr;
  ASSERT_TRUE(w.wake());
  w.app->sync.maybeAutoFetch();
  ASSERT_EQ(w.count("git.fetch"), 1u) << "due again one interval after the failure";
  ASSERT_TRUE(w.finish("git.fetch"));
  EXPECT_EQ(w.app->sync.lastFetchAt, w.now);
  // One second short of the 5 min since the success at minute 10.
  w.now += 4min + 59s;
  // The result is not checked, since the test needs no wake to be armed here; one that is gets
  // ended.
  w.wake();
  w.app->sync.maybeAutoFetch();
  EXPECT_EQ(w.count("git.fetch"), 0u) << "a success restarts the interval";
}

TEST(SyncAutoFetch, WithoutRemotesItOnlyKeepsWaking) {
  Window w;
  w.app->remotes.gitRemotes.clear();
  // The window's own copy is 0, so the settings snapshot decides.
  w.app->prefs.gitAutoFetchMinutes = 0;
  w.app->settings.Git.AutoFetchMinutes = 1;
  w.app->sync.maybeAutoFetch();
  EXPECT_EQ(w.app->sync.autoFetchWakeWait, 30s);
  // Two minutes into a 1 min interval. With no remote there is nothing to fetch, so the reference
  // cannot move and the wait stays at its 1 s floor.
  w.now += 2min;
  ASSERT_TRUE(w.wake());
  w.app->sync.maybeAutoFetch();
  EXPECT_EQ(w.count("git.fetch"), 0u);
  EXPECT_EQ(w.app->sync.autoFetchWakeWait, 1s) << "overdue: every second";

  // A cancelled wait (the window closing) asks for no redraw.
  auto t = w.find("git.autofetch.wake");
  ASSERT_TRUE(t);
  t->canceled = true;
  // Finishing a task adds one refresh by itself, so a completion that asked for a redraw as well
  // would make it two.
  const int before = w.host->refreshes;
  ASSERT_TRUE(w.finish("git.autofetch.wake"));
  EXPECT_FALSE(w.app->sync.autoFetchWakeArmed);
  EXPECT_EQ(w.host->refreshes, before + 1) << "only the test host's own count after a task";

  w.app->prefs.gitAutoFetchMinutes = 0;
  w.app->settings.Git.AutoFetchMinutes = 0;
  // The cancelled wait above left the armed flag clear, so this call is free to arm a wake. That
  // none appears is due to the interval being off in both places.
  w.app->sync.maybeAutoFetch();
  EXPECT_EQ(w.count("git.autofetch.wake"), 0u) << "off: nothing armed";
}

TEST(SyncPull, NoUpstreamAsksFirstAndPullsReportTheirEnd) {
  Window w;
  w.status().Upstream.clear();
  w.app->sync.syncPull();
  EXPECT_TRUE(w.app->noUpstreamBlock);
  EXPECT_EQ(w.app->errorMsg, msg::T("workbenchNoUpstream"));
  // A missing upstream is a question for the user and not a failure of the service, so it sets a
  // message but no code.
  EXPECT_EQ(w.app->errorCode, "");
  EXPECT_EQ(w.count("git.pull"), 0u);

  w.status().Upstream = "origin/main";
  w.app->sync.syncPull();
  // Starting a pull that has an upstream takes the earlier block away.
  EXPECT_FALSE(w.app->noUpstreamBlock);
  EXPECT_EQ(w.app->sync.syncOp, "git.pull");
  ASSERT_TRUE(w.finish("git.pull"));
  ASSERT_EQ(w.git->pulls.size(), 1u);
  EXPECT_EQ(w.git->pulls[0].Remote, "") << "the service pulls from the upstream";
  EXPECT_EQ(w.app->toastMsg, "Pulled");

  w.app->sync.syncPull();
  ASSERT_TRUE(w.finish("git.pull", apperr::New(apperr::Kind::GitConflict, "git.pull", "conflict")));
  EXPECT_EQ(w.app->errorCode, "git_conflict");
}

TEST(SyncPull, PullFromPrefillsValidatesAndDropsForASwitch) {
  Window w;
  // The branch has a slash of its own: only the remote's name is cut off, which leaves
  // "feature/x".
  w.status().Upstream = "origin/feature/x";
  w.app->sync.openPullFrom();
  EXPECT_TRUE(w.app->sync.pullFromOpen);
  EXPECT_EQ(w.app->sync.pullFromRemote, "origin");
  EXPECT_EQ(w.app->sync.pullFromBranch, "feature/x");
  w.Frames();
  EXPECT_TRUE(testing::FindProbe(*w.app, msg::T("workbenchPullFromTitle")));

  w.app->sync.pullFromBranch = "  ";
  w.app->sync.runPullFrom();
  // A blank branch is refused before any task starts, and the dialog stays open so the user can
  // correct it.
  EXPECT_EQ(w.app->errorCode, "validation");
  EXPECT_EQ(w.count("git.pull.remote"), 0u);
  EXPECT_TRUE(w.app->sync.pullFromOpen);

  w.app->sync.pullFromBranch = " dev ";
  w.app->sync.runPullFrom();
  EXPECT_TRUE(w.app->sync.pullFromBusy);
  w.app->sync.runPullFrom();
  EXPECT_EQ(w.count("git.pull.remote"), 1u) << "one at a time";
  EXPECT_EQ(w.app->sync.syncOp, "") << "not stopped from the toolbar";
  ASSERT_TRUE(w.finish("git.pull.remote"));
  EXPECT_EQ(w.git->pulls.back().Branch, "dev");
  EXPECT_FALSE(w.app->sync.pullFromOpen);
  EXPECT_EQ(w.app->toastMsg, "Pulled origin/dev");

  w.status().Upstream.clear();
  w.app->sync.openPullFrom();
  EXPECT_EQ(w.app->sync.pullFromRemote, "origin");
  EXPECT_EQ(w.app->sync.pullFromBranch, "main");
  w.app->sync.runPullFrom();
  // Removes the toast of the pull before, so that an empty one at the end proves the late result
  // raised none.
  w.app->toastMsg.clear();
  w.app->shown().gitRepo.ID = "/other";
  ASSERT_TRUE(w.finish("git.pull.remote"));
  // Busy is cleared even for a result that is otherwise dropped. Left set, it would make
  // `runPullFrom` ignore every later attempt.
  EXPECT_FALSE(w.app->sync.pullFromBusy);
  EXPECT_TRUE(w.app->sync.pullFromOpen) << "a result for another repository changes nothing else";
  EXPECT_EQ(w.app->toastMsg, "");
}

TEST(SyncPull, ARepositorySwitchClosesBothDialogs) {
  Window w;
  w.app->sync.openPullFrom();
  w.app->sync.openPushAs();
  w.app->closeRepoOverlays();
  EXPECT_FALSE(w.app->sync.pullFromOpen);
  EXPECT_FALSE(w.app->sync.pushAsOpen);
  // Closing also empties the fields, so names from the repository left do not linger in the form.
  EXPECT_EQ(w.app->sync.pullFromBranch, "");
  EXPECT_EQ(w.app->sync.pushAsRemote, "");
}

TEST(SyncRemotes, PruneAndTagFetchDropForASwitch) {
  Window w;
  w.app->sync.pruneRemoteNamed(" ");
  EXPECT_EQ(w.count("git.remote.prune"), 0u);
  w.app->sync.pruneRemoteNamed("origin");
  ASSERT_TRUE(w.finish("git.remote.prune"));
  EXPECT_EQ(w.git->pruned, (std::vector<std::string>{"origin"}));
  EXPECT_EQ(w.app->toastMsg, "Remote pruned: origin");
  w.app->sync.fetchTags("");
  w.app->toastMsg.clear();
  w.app->shown().gitRepo.ID = "/other";
  // The service call still takes place after the switch, as `tagFetches` shows; only its toast is
  // dropped. A named fetch differs: its toast comes after a switch as well.
  ASSERT_TRUE(w.finish("git.fetch-tags"));
  EXPECT_EQ(w.git->tagFetches, (std::vector<std::string>{""}));
  EXPECT_EQ(w.app->toastMsg, "");
}

TEST(SyncPush, RunPushAsksDivergesOrGoesToThePreflight) {
  Window w;
  w.status().Upstream.clear();
  w.app->sync.runPush({});
  // Without an upstream the push waits for the user's answer, so no preflight starts.
  EXPECT_EQ(w.app->confirmKindName(), "push-upstream");
  EXPECT_TRUE(w.app->confirmOpen());
  EXPECT_EQ(w.count("git.push.preflight"), 0u);

  w.status().Upstream = "origin/main";
  w.status().Ahead = 2;
  w.status().Behind = 1;
  w.app->sync.runPush({});
  EXPECT_TRUE(w.app->divergedBlock);
  EXPECT_EQ(w.app->errorMsg, msg::T("workbenchDiverged"));
  EXPECT_EQ(w.count("git.push.preflight"), 0u);

  // Forced with lease skips both questions; the push is the resolved target's.
  w.git->resolved = model::PushTarget{"branch", "origin", "main", "", false, true};
  // The branch is still 2 ahead and 1 behind here, so a push without force would stop at the
  // diverged block again.
  w.app->sync.syncForcePush();
  ASSERT_TRUE(w.finish("git.push.preflight"));
  ASSERT_EQ(w.git->prepared.size(), 1u);
  EXPECT_TRUE(w.git->prepared[0].ForceWithLease);
  EXPECT_EQ(w.git->prepared[0].Remote, "") << "the gate resolves the remote";
  // Any moment but zero will do: it makes the reset by the successful push visible below.
  w.app->workbench.gitLastCommitAt = std::chrono::steady_clock::now();
  // Queued by the end of the preflight; there is no such task to finish before that.
  ASSERT_TRUE(w.finish("git.push"));
  ASSERT_EQ(w.git->pushes.size(), 1u);
  EXPECT_EQ(w.git->pushes[0].Remote, "origin");
  EXPECT_EQ(w.git->pushes[0].Branch, "main");
  EXPECT_TRUE(w.git->pushes[0].ForceWithLease);
  EXPECT_EQ(w.git->pushes[0].Approval.Token, "clean-token");
  EXPECT_EQ(w.app->workbench.gitLastCommitAt, std::chrono::steady_clock::time_point{});
  EXPECT_EQ(w.app->toastMsg, "Pushed");

  // Ahead only goes to the preflight; a second push while it runs is ignored.
  w.git->resolved.reset();
  w.status().Behind = 0;
  w.app->sync.pushToRemote(" fork ");
  // Comes while the preflight for "fork" runs. The single recorded target below is that first one,
  // so the later push neither replaces it nor waits behind it.
  w.app->sync.runPush({});
  EXPECT_EQ(w.count("git.push.preflight"), 1u);
  ASSERT_TRUE(w.finish("git.push.preflight"));
  ASSERT_EQ(w.git->prepared.size(), 2u);
  EXPECT_EQ(w.git->prepared[1].Remote, "fork");
  // `pushToRemote` is given only a remote; the branch comes from the current one.
  EXPECT_EQ(w.git->prepared[1].Branch, "main");
  EXPECT_EQ(w.git->prepared[1].Kind, "branch");
}

TEST(SyncPush, PushAsClosesAtOnceAndPushesHEAD) {
  Window w;
  w.app->sync.openPushAs();
  EXPECT_EQ(w.app->sync.pushAsRemote, "origin");
  EXPECT_EQ(w.app->sync.pushAsBranch, "main");
  w.Frames();
  EXPECT_TRUE(testing::FindProbe(*w.app, msg::T("workbenchPushAsTitle")));
  w.app->sync.pushAsBranch = " ";
  w.app->sync.runPushAs();
  EXPECT_EQ(w.app->errorCode, "validation");
  EXPECT_TRUE(w.app->sync.pushAsOpen);

  w.app->sync.pushAsBranch = "review/x";
  w.app->sync.runPushAs();
  // The dialog closes as soon as the preflight starts, while busy stays set until the preflight
  // ends. The push itself runs with busy already clear.
  EXPECT_FALSE(w.app->sync.pushAsOpen);
  EXPECT_TRUE(w.app->sync.pushAsBusy);
  ASSERT_TRUE(w.finish("git.push.preflight"));
  ASSERT_EQ(w.git->prepared.size(), 1u);
  EXPECT_EQ(w.git->prepared[0].Kind, "head");
  EXPECT_FALSE(w.app->sync.pushAsBusy) << "busy ends with the preflight";
  ASSERT_TRUE(w.finish("git.push"));
  // Kind "head" goes through PushBranch with the approval as an argument, not through Push with a
  // SyncRequest.
  EXPECT_EQ(w.git->pushed, (std::vector<std::string>{"head origin/review/x clean-token"}));
  EXPECT_EQ(w.app->toastMsg, "Pushed HEAD to origin/review/x");
}

TEST(SyncPush, TagKindsUseTheirOwnCalls) {
  Window w;
  model::SyncRequest req;
  req.RepoID = "/repo";
  // Enters at the preflight, since the target's kind is what picks the service call: "tag" leads
  // to PushTag and "tags" to PushAllTags.
  w.app->pushPreflight.startPushPreflightTarget("/repo", req, {"tag", "origin", "", "v1", false, false});
  ASSERT_TRUE(w.finish("git.push.preflight"));
  ASSERT_TRUE(w.finish("git.push"));
  w.app->pushPreflight.startPushPreflightTarget("/repo", req, {"tags", "origin", "", "", false, false});
  ASSERT_TRUE(w.finish("git.push.preflight"));
  // The push ends after a switch: its toast still comes.
  w.app->shown().gitRepo.ID = "/other";
  ASSERT_TRUE(w.finish("git.push"));
  EXPECT_EQ(w.git->pushed, (std::vector<std::string>{"tag origin/v1 clean-token", "tags origin clean-token"}));
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchPushAllTagsDone", {{"remote", "origin"}}));
  // Neither kind may fall through to the plain branch push.
  EXPECT_TRUE(w.git->pushes.empty());
}

}  // namespace
}  // namespace fq::views::sync_test
