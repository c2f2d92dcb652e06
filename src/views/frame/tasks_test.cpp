// Tests of the typed background task: the result's way to its completion,
// failures, the options a start declares, and the options of the window's own
// tasks where they start.
#include "views/frame/tasks.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "locales/catalog_gen.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::tasks_test {
namespace {

using testing::TestHost;

// The app gets no services, and what it starts waits in host->tasks until a test calls Finish with
// the task's index. Each test can therefore look at the state between a task's start and its end.
struct TaskFixture {
  std::shared_ptr<TestHost> host = std::make_shared<TestHost>();
  std::unique_ptr<App> app;
  TaskFixture() {
    testing::LoadCatalogue();
    app = App::New(host, ports::Meta{"1.0.0", false, false}, ports::Services{});
    // Whatever the construction queued is let go here, so the first task a test starts is the one
    // at index 0.
    host->tasks.clear();
  }
};

// A value that cannot be copied: it reaches the completion only by moving.
using Owned = std::unique_ptr<std::string>;

// Owned makes this a compile-time check as well: a copy of the result anywhere between the
// worker's slot and the completion would not build.
TEST(TypedTasks, TheResultReachesTheCompletionOnlyAfterTheWorkRan) {
  TaskFixture f;
  bool worked = false;
  std::vector<std::string> seen;
  f.app->background<Owned>(
      "git.stash.files", {.quiet = true},
      [&](const ctx::Context&) -> Result<Owned> {
        worked = true;
        return std::make_unique<std::string>("stash@{0}");
      },
      [&](Result<Owned> r) {
        ASSERT_TRUE(r.ok());
        // The first star opens the Result, the second the pointer it owns.
        seen.push_back(**r);
      });
  ASSERT_EQ(f.host->tasks.size(), 1u);
  EXPECT_EQ(f.host->tasks[0]->name, "git.stash.files") << "the host runs it under its own name";
  EXPECT_FALSE(worked);
  EXPECT_TRUE(seen.empty()) << "nothing lands before the host finishes the task";
  f.host->Finish(0);
  EXPECT_TRUE(worked);
  EXPECT_EQ(seen, std::vector<std::string>{"stash@{0}"});
}

// An error can take two ways to the completion. One the work returns goes into the slot and is
// also handed to the host as the task's Err; one the host forces arrives with the slot still
// empty. The typed completion looks at the Err before the slot, so both come out as a failed
// Result.
TEST(TypedTasks, FailuresReachTheCompletionAsTheError) {
  struct Case {
    const char* name;
    Err fromWork;  // what the work answers; empty: a value
    Err forced;    // what the host reports instead of running the work
    apperr::Kind wantCode;
  };
  const std::vector<Case> cases = {
      {"the work's own error", apperr::New(apperr::Kind::GitLocked, "git.stashes"), nullptr, apperr::Kind::GitLocked},
      {"a cancelled work", apperr::New(apperr::Kind::Cancelled, "git.stashes"), nullptr, apperr::Kind::Cancelled},
      {"a failure of the host", nullptr, apperr::New(apperr::Kind::Internal, "git.stashes", "panic"), apperr::Kind::Internal},
  };
  for (const Case& k : cases) {
    TaskFixture f;
    int calls = 0;
    Err seen;
    f.app->background<int>(
        "git.stashes", {},
        [&](const ctx::Context&) -> Result<int> {
          // In the forced case fromWork is null, so the value 3 would be the answer if the work
          // ran; the Internal error seen below can only come from the host.
          if (k.fromWork) return k.fromWork;
          return 3;
        },
        [&](Result<int> r) {
          ++calls;
          seen = r.error();
        });
    EXPECT_EQ(f.app->busy.load(), 1) << k.name;
    // A null forced error lets the work run and its own answer count.
    f.host->Finish(0, k.forced);
    EXPECT_EQ(calls, 1) << k.name;
    EXPECT_TRUE(apperr::Is(seen, k.wantCode)) << k.name;
    EXPECT_EQ(f.app->busy.load(), 0) << k.name << ": released however the task ends";
  }
}

// The completion is null in both rounds, which the typed wrapper accepts: the busy count is
// released before any completion is looked for.
TEST(TypedTasks, QuietTasksNeitherCountAsBusyNorAskForARedraw) {
  for (bool quiet : {true, false}) {
    TaskFixture f;
    // Compared as a difference, since building the app may have asked for redraws already.
    const int before = f.host->refreshes;
    f.app->background<int>(
        "git.history", {.quiet = quiet}, [](const ctx::Context&) -> Result<int> { return 1; }, nullptr);
    EXPECT_EQ(f.app->busy.load(), quiet ? 0 : 1) << quiet;
    // Read before Finish, so this covers the start's redraw alone.
    EXPECT_EQ(f.host->refreshes, before + (quiet ? 0 : 1)) << quiet;
    f.host->Finish(0);
    EXPECT_EQ(f.app->busy.load(), 0) << quiet;
  }
}

// The match is on the area with its dot, so "gitx.other" does not pass for "git.".
TEST(TypedTasks, OnlyTasksThatRunGitKeepSyncOff) {
  struct Case {
    const char* name;
    bool blocks;
  } cases[] = {
      {"git.push", true},     {"git.stage", true},        {"lfs.pull", true},       {"repo.switch", true},
      {"ai.explain", false},  {"ai.commit.stream", false}, {"forge.pulls", false},  {"files.search", false},
      {"logs.tail", false},   {"mcp.start", false},       {"gitx.other", false},
  };
  for (const Case& c : cases) EXPECT_EQ(blocksSync(c.name), c.blocks) << c.name;

  // The toolbar's Sync is on while no blocking task runs.
  TaskFixture f;
  f.app->background<int>("ai.explain", {}, [](const ctx::Context&) -> Result<int> { return 1; }, nullptr);
  f.app->background<int>("forge.pulls", {}, [](const ctx::Context&) -> Result<int> { return 1; }, nullptr);
  EXPECT_EQ(f.app->busy.load(), 2) << "a hung agent still shows the window busy";
  EXPECT_EQ(f.app->syncBlockers.load(), 0) << "but leaves Sync on";
  f.app->background<int>("git.stage", {}, [](const ctx::Context&) -> Result<int> { return 1; }, nullptr);
  EXPECT_EQ(f.app->syncBlockers.load(), 1);
  // Index 2 is git.stage, queued after the two others. Its end takes the blockers from 1 to 0 and
  // the busy count from 3 to 2, with the agent and the forge request still running.
  f.host->Finish(2);
  EXPECT_EQ(f.app->syncBlockers.load(), 0);
  EXPECT_EQ(f.app->busy.load(), 2);
}

// Cancelling only signals the task; the group's state is reset by the completion wrapper. A reset
// in cancelSync itself would show the sync as over while its task still ran.
TEST(TypedTasks, ACancelledTaskResetsItsCancelGroup) {
  TaskFixture f;
  Err seen;
  // Looks at the context once, when Finish runs it, so the cancel has to come before Finish for
  // the error to be seen.
  auto waitForCancel = [](const ctx::Context& c) -> Result<int> {
    if (c.IsDone()) return c.Error();
    return 1;
  };
  f.app->background<int>("git.fetch", {.cancel = CancelGroup::Sync}, waitForCancel,
                         [&](Result<int> r) { seen = r.error(); });
  ASSERT_TRUE(f.app->sync.syncCancel);
  EXPECT_EQ(f.app->sync.syncOp, "git.fetch");
  f.app->cancelSync();
  EXPECT_TRUE(f.app->sync.syncCancel) << "held until the task itself ends";
  f.host->Finish(0);
  EXPECT_TRUE(ctx::IsContextError(seen));
  EXPECT_FALSE(f.app->sync.syncCancel);
  EXPECT_EQ(f.app->sync.syncOp, "");

  f.app->background<int>("git.clone", {.cancel = CancelGroup::Clone}, waitForCancel, nullptr);
  EXPECT_TRUE(f.app->create.cloneBusy);
  ASSERT_TRUE(f.app->create.cloneCancel);
  f.app->create.cancelClone();
  // Finish took the fetch out of the list, so the clone is at index 0 now.
  EXPECT_TRUE(f.host->tasks[0]->canceled);
  f.host->Finish(0);
  EXPECT_FALSE(f.app->create.cloneBusy);
  EXPECT_FALSE(f.app->create.cloneCancel);
  EXPECT_FALSE(f.app->sync.syncCancel) << "a clone leaves the sync group alone";
}

// The wrapper compares the repository ID when the task ends, not when it starts, and does so after
// it has released the counts and the cancel group. A dropped result thus skips the completion
// alone.
TEST(TypedTasks, AResultForARepositoryNoLongerShownIsDropped) {
  for (bool switched : {false, true}) {
    TaskFixture f;
    f.app->shown().gitRepo.ID = "/r/a";
    int landed = 0;
    f.app->background<int>(
        "git.push.preflight", {.cancel = CancelGroup::Sync, .repo = "/r/a"},
        [](const ctx::Context&) -> Result<int> { return 1; }, [&](Result<int>) { ++landed; });
    // Changed between start and end, as when the user switches while the task runs.
    if (switched) f.app->shown().gitRepo.ID = "/r/b";
    f.host->Finish(0);
    EXPECT_EQ(landed, switched ? 0 : 1) << switched;
    EXPECT_EQ(f.app->busy.load(), 0) << switched << ": a dropped result still releases the busy count";
    EXPECT_FALSE(f.app->sync.syncCancel) << switched << ": and its cancel group";
  }
  // An untyped task drops the same way.
  TaskFixture f;
  f.app->shown().gitRepo.ID = "/r/a";
  int landed = 0;
  f.app->background("git.lfs.pull", {.repo = "/r/a"}, nullptr, [&](Err) { ++landed; });
  // An empty ID differs from "/r/a" like any other, so a window left with no repository drops the
  // result too.
  f.app->shown().gitRepo.ID = "";
  f.host->Finish(0);
  EXPECT_EQ(landed, 0);
  EXPECT_EQ(f.app->busy.load(), 0);
}

// The window's own tasks declare their options where they start: the frequent
// loads are quiet, the exchanges hold the toolbar's cancel, a clone holds the
// dialog's.
class TaskGit : public testing::OpeningGit, public ports::HistoryAPI {
 public:
  // Both detail reads give the same answer, the flag ignored, so a load gets its hash back
  // whichever of the two it calls.
  Result<model::CommitDetail> CommitDetailWhitespace(const ctx::Context& c, const std::string& id,
                                                     const std::string& rev, bool) override {
    return CommitDetail(c, id, rev);
  }
  Result<model::CommitDetail> CommitDetail(const ctx::Context&, const std::string&, const std::string& hash) override {
    model::CommitDetail d;
    d.Hash = hash;
    return d;
  }
};

// The tasks are started but never finished, so the counts and groups are read while each is still
// held, and no fetch or clone is really run.
TEST(TypedTasks, TheWindowsTasksDeclareTheirOptionsWhereTheyStart) {
  struct Case {
    const char* task;
    std::function<void(App&)> start;
    bool counted;
    CancelGroup group;
  };
  const std::vector<Case> cases = {
      {"git.status", [](App& a) { a.workbench.refreshGit(); }, false, CancelGroup::None},
      {"git.branches", [](App& a) { a.branches.reloadBranches(); }, false, CancelGroup::None},
      {"git.stashes", [](App& a) { a.stashes.reloadStashes(); }, false, CancelGroup::None},
      {"git.history", [](App& a) { a.history.reloadHistory(); }, false, CancelGroup::None},
      {"git.remotes", [](App& a) { a.remotes.reloadRemotes(); }, false, CancelGroup::None},
      {"git.worktrees", [](App& a) { a.worktrees.reloadWorktrees(); }, false, CancelGroup::None},
      {"git.recent", [](App& a) { a.reloadRecent(false); }, false, CancelGroup::None},
      {"git.commit-detail", [](App& a) { a.commitDetail.loadCommitDetail("abc123"); }, false, CancelGroup::None},
      {"git.fetch", [](App& a) { a.sync.syncFetch(); }, true, CancelGroup::Sync},
      {"git.pull",
       [](App& a) {
         a.shown().gitStatus.edit().Upstream = "origin/main";
         a.sync.syncPull();
       },
       true, CancelGroup::Sync},
      {"git.remote.prune", [](App& a) { a.sync.pruneRemoteNamed("origin"); }, true, CancelGroup::None},
      {"git.clone",
       [](App& a) {
         a.create.cloneURL = "file:///srv/app.git";
         a.create.cloneDir = "/tmp/app";
         a.create.startClone();
       },
       true, CancelGroup::Clone},
  };
  for (const Case& k : cases) {
    testing::AppBench<TaskGit> b;
    b.show("/r/demo");
    // Clearing drops the tasks without running their completions, so a count one of them held
    // would stay. That is why busy is compared with its value from here on and not with zero.
    b.host->tasks.clear();
    const int busy = b.app->busy.load();
    k.start(*b.app);
    ASSERT_TRUE(b.started(k.task)) << k.task;
    // As many tasks of this name as there are tasks at all: the start queued nothing else.
    EXPECT_EQ(b.count(k.task), static_cast<int>(b.host->tasks.size())) << k.task << " starts alone";
    EXPECT_EQ(b.app->busy.load() - busy, k.counted ? 1 : 0) << k.task;
    EXPECT_EQ(b.app->sync.syncOp, k.group == CancelGroup::Sync ? k.task : "") << k.task;
    EXPECT_EQ(b.app->create.cloneBusy, k.group == CancelGroup::Clone) << k.task;
  }
}

// The shell's start-up counts as settled once the window's tasks ended, except
// those a task declares it need not wait for: the line counts only add to rows
// already drawn, and a release only frees memory.
class DirtyGit : public testing::OpeningGit {
 public:
  // One unstaged change is added to the usual status, so that there is a file whose lines can be
  // counted. A failed status is passed on untouched, having no worktree to add to.
  Result<model::Worktree> Status(const ctx::Context& c, const std::string& id) override {
    auto w = OpeningGit::Status(c, id);
    if (!w.ok()) return w;
    model::Change ch;
    ch.Path = "a.txt";
    ch.Worktree = "M";
    ch.Unstaged = true;
    w->Changes.push_back(ch);
    return w;
  }
};

TEST(TypedTasks, TheStartUpWaitsForEveryTaskButThoseThatDeclareOtherwise) {
  for (bool awaited : {true, false}) {
    TaskFixture f;
    // Neither work nor completion is needed, as the task is only looked at in the queue and not
    // finished.
    f.app->background("git.lfs.pull", {.awaited = awaited}, nullptr, nullptr);
    ASSERT_EQ(f.host->tasks.size(), 1u);
    EXPECT_EQ(f.host->tasks[0]->opts.awaited, awaited) << "the option reaches the host";
  }
  struct Case {
    const char* task;
    std::function<void(testing::AppBench<DirtyGit>&)> start;
    bool awaited;
  };
  const std::vector<Case> cases = {
      {"git.status", [](auto& b) { b.app->workbench.refreshGit(); }, true},
      {"git.history", [](auto& b) { b.app->history.reloadHistory(); }, true},
      {"git.stats",
       [](auto& b) {
         b.app->workbench.refreshGit();
         // The line counts start once a status has landed, so the refresh alone would not queue
         // git.stats.
         b.finish("git.status");
       },
       false},
      {"git.diff.release", [](auto& b) { b.app->diffView.releaseShownDiff(); }, false},
  };
  for (const Case& k : cases) {
    testing::AppBench<DirtyGit> b;
    b.show("/r/demo");
    b.host->tasks.clear();
    k.start(b);
    ASSERT_TRUE(b.started(k.task)) << k.task;
    // Other tasks may be queued beside the one meant, so they are passed over by name; the
    // assertion above makes sure that at least one is checked.
    for (const auto& t : b.host->tasks) {
      if (t->name != k.task) continue;
      EXPECT_EQ(t->opts.awaited, k.awaited) << k.task;
    }
  }
}

}  // namespace
}  // namespace fq::views::tasks_test
