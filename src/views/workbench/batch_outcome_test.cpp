// Tests of the batch outcome dialog and the lock recovery over a fake service:
// the grouping and note rules, which list the clear and the retry send, the
// repository a retry runs in, the batch marker it holds, and the dialog drawn
// headless.
#include "views/workbench/batch_outcome.h"

#include <gtest/gtest.h>

#include <map>

#include "base/text.h"

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::batch_test {
namespace {

using namespace std::chrono_literals;

// Builds a lock entry dated three minutes before the wall clock, so that the age part of a note
// has a real past time to work from.
model::GitLock lock(const std::string& rel, int64_t size = 0) {
  model::GitLock l;
  l.Rel = rel;
  l.Size = size;
  l.ModTime = std::chrono::system_clock::now() - 3min;
  return l;
}

// Joins the locks' Rel fields with commas in list order, so one string in the call log shows which
// locks were sent and in what order: "index.lock,refs/heads/main.lock". An empty list gives an
// empty string, since the comma is added once something stands before it.
std::string rels(const std::vector<model::GitLock>& locks) {
  std::string out;
  for (const auto& l : locks) out += (out.empty() ? "" : ",") + l.Rel;
  return out;
}

// The same joining for plain paths, used in the call log and to name the failing case of the
// grouping test.
std::string joined(const std::vector<std::string>& paths) {
  std::string out;
  for (const auto& p : paths) out += (out.empty() ? "" : ",") + p;
  return out;
}

// In the first case "a" opens "locked" and "c" opens "other"; "d" then goes back to the first
// group, giving {a, b, d} and {c}. The second case puts "c" first, so "y" stands before "x": the
// order comes from the path list and not from the sorted reason map.
TEST(BatchRules, GroupsPathsByReasonInTheOrderOfTheirFirstPath) {
  struct Case {
    std::vector<std::string> paths;
    std::map<std::string, std::string> reasons;
    std::vector<reasonGroup> want;
  } cases[] = {
      {{"a", "b", "c", "d"},
       {{"a", "locked"}, {"b", "locked"}, {"c", "other"}, {"d", "locked"}},
       {{"locked", {"a", "b", "d"}}, {"other", {"c"}}}},
      {{"c", "a", "b"}, {{"a", "x"}, {"b", "x"}, {"c", "y"}}, {{"y", {"c"}}, {"x", {"a", "b"}}}},
      // Paths without a reason form one group of their own, wherever they stand.
      {{"a", "b", "c"}, {{"b", "x"}}, {{"", {"a", "c"}}, {"x", {"b"}}}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    // A path missing from the map yields an empty reason, which is how the third case gets its
    // group under "".
    auto reason = [&c](const std::string& p) {
      auto it = c.reasons.find(p);
      return it == c.reasons.end() ? std::string() : it->second;
    };
    EXPECT_EQ(groupByReason(c.paths, reason), c.want) << joined(c.paths);
  }
}

// The catalogue is loaded first because titles and skip texts are compared as user text. The title
// counts paths and not groups, hence "Skipped 4" over three groups.
TEST(BatchRules, SectionsSkipTextsAndAnUnknownCode) {
  testing::LoadCatalogue();
  model::BatchOutcome o;
  // "m1" stands between the two "nothing" paths, so the expected rows show that "n2" is pulled up
  // to "n1". The code of "u1" has no text, so no Reason row is drawn and its path follows "m1"
  // directly.
  o.Skipped = {"n1", "m1", "n2", "u1"};
  o.SkipReasons = {{"n1", "nothing"}, {"m1", "missing"}, {"n2", "nothing"}, {"u1", "renamed-away"}};
  o.Succeeded = {"ok"};
  std::vector<std::string> drawn;
  // Flattens each row to a letter for its kind plus its text, so that kinds, texts and order are
  // compared in one go.
  for (const batchRow& r : batchRows(o))
    drawn.push_back((r.kind == batchRow::Kind::Title ? "T " : r.kind == batchRow::Kind::Reason ? "R " : "P ") + r.text);
  EXPECT_EQ(drawn, (std::vector<std::string>{"T Skipped 4", "R " + batchSkipText("nothing"), "P n1", "P n2",
                                             "R " + batchSkipText("missing"), "P m1", "P u1", "T Done 1", "P ok"}))
      << "no failed section; the unknown code's path stands under no reason";
  EXPECT_EQ(batchSkipText("nothing"), "Working tree has no change to stage.");
  EXPECT_EQ(batchSkipText("unstage-state"), "Index already matches HEAD; nothing to unstage.");
  EXPECT_EQ(batchSkipText(""), "");

  model::BatchOutcome done;
  done.Succeeded = {"a", "b"};
  const std::vector<batchRow> rows = batchRows(done);
  // The size is asserted and not merely expected, because the lines below index up to rows[2].
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, "Done 2");
  // Succeeded paths have no Reason row, so the group's start falls on the first path and its end
  // on the last; the title lies outside the group.
  EXPECT_TRUE(rows[1].groupStart && !rows[1].groupEnd && rows[2].groupEnd);
}

// The sizes sit on both sides of the limit: 6 locks give 6 lines without "…", while 7 and 12 both
// give 7 lines, the last being "…".
TEST(BatchRules, LockNoteListsSixLinesThenAnEllipsis) {
  testing::LoadCatalogue();
  const SysTime now = std::chrono::system_clock::now();
  for (size_t n : {0u, 1u, 6u, 7u, 12u}) {
    std::vector<model::GitLock> locks;
    for (size_t i = 0; i < n; ++i) locks.push_back(lock("refs/heads/b" + std::to_string(i) + ".lock"));
    const std::string note = lockNote(locks, now);
    std::vector<std::string> lines;
    for (std::string_view l : base::Split(note, '\n')) lines.emplace_back(l);
    // An empty list must give an empty note. The loop moves on here because the checks below need
    // a first and a last line.
    if (n == 0) {
      EXPECT_EQ(note, "");
      continue;
    }
    EXPECT_EQ(lines.size(), std::min<size_t>(n, 6) + (n > 6 ? 1 : 0)) << n;
    // The expected age uses the same formatter, time and now as the note, so the check does not
    // depend on how long the test has been running.
    EXPECT_EQ(lines[0], "refs/heads/b0.lock \u00B7 " + formatRelativeTime(locks[0].ModTime, now));
    // Comparing two booleans covers both directions: "…" must be there above six locks and must be
    // absent up to six.
    EXPECT_EQ(lines.back() == "\u2026", n > 6) << n;
  }
}

// [SECTION] Operations over a fake service

class FakeGit : public testing::OpeningGit {
 public:
  // The call is logged before the error is returned, so a failed read still shows in the log.
  Result<std::vector<model::GitLock>> Locks(const ctx::Context&, const std::string& id) override {
    calls.push_back("locks " + id);
    if (locksErr) return locksErr;
    return present;
  }
  // Success reports the whole confirmed list as removed but leaves `present` as it is, so a later
  // read finds the same locks again. On an error `removed` is not written.
  Err ClearLocks(const ctx::Context&, const std::string& id, const std::vector<model::GitLock>& confirmed,
                 std::vector<model::GitLock>* removed) override {
    calls.push_back("clear " + id + " " + rels(confirmed));
    if (clearErr) return clearErr;
    if (removed) *removed = confirmed;
    return nullptr;
  }
  // Every path succeeds, so the paths of a retry come back under Succeeded, which tells the new
  // outcome from the old one. Repository and action are filled in from the arguments.
  Result<model::BatchOutcome> BatchStage(const ctx::Context&, const std::string& id,
                                         const std::vector<std::string>& paths, bool unstage) override {
    calls.push_back(std::string(unstage ? "unstage " : "stage ") + id + " " + joined(paths));
    model::BatchOutcome o;
    o.RepoID = id;
    o.Action = unstage ? "unstage" : "stage";
    o.Succeeded = paths;
    return o;
  }
  // Besides the outcome it hands back one snapshot with a fixed ID, which the retry test looks for
  // in the app's state afterwards.
  Result<ports::DiscardBatch> BatchDiscard(const ctx::Context&, const std::string& id,
                                            const std::vector<std::string>& paths) override {
    calls.push_back("discard " + id + " " + joined(paths));
    ports::DiscardBatch out;
    out.Outcome.RepoID = id;
    out.Outcome.Action = "discard";
    out.Outcome.Succeeded = paths;
    model::Snapshot s;
    s.ID = "snap-retry";
    out.Snapshots = {s};
    return out;
  }
  // What the next read finds. A test may change it between the read and the confirmation to stand
  // for locks that appear meanwhile.
  std::vector<model::GitLock> present;
  // Calls in the order they reached the service; the tests compare the whole list, so an extra or
  // a missing call fails as well.
  std::vector<std::string> calls;
  // Null means success. An error stays in force for later calls until the test sets it back.
  Err locksErr, clearErr;
};

// The app in a test window with "/repo" standing in as the open repository, over the fake service.
// Operations are started on the app and land when the test calls finish() with their name.
struct Bench : testing::Windowed<testing::AppBench<FakeGit>> {
  Bench() : Windowed(1280, 860) {
    standIn("/repo");
    app->workbench.gitRecentLoaded = true;
  }
  App& a() { return *app; }
  BatchOutcomeDialog& dialog() { return app->batchDialog; }
  // An outcome as reportBatch keeps it.
  void outcome(const std::string& repo, const std::string& action, std::vector<std::string> failed, bool locked) {
    model::BatchOutcome o;
    o.RepoID = repo;
    o.Action = action;
    o.Succeeded = {"kept.txt"};
    // `failed` is moved from here, so the reasons below are filled by walking o.Failed. `locked`
    // is set as passed in, whatever the reasons say.
    o.Failed = std::move(failed);
    for (const auto& p : o.Failed) o.FailureReasons[p] = "fatal: Unable to create '.git/index.lock': File exists.";
    o.Locked = locked;
    app->batchDialog.setBatchOutcome(o);
  }
  // Plays the user's yes: the entry is built from the payload while the confirmation is still
  // open, and its action runs after the close. A failed assertion here leaves this helper but not
  // the calling test.
  void confirmNow() {
    std::optional<ConfirmEntry> e = app->confirmEntry(app->confirmPayload);
    ASSERT_TRUE(e);
    app->closeConfirm();
    e->Action();
  }
};

TEST(LockRecovery, ClearsExactlyTheListTheConfirmationShowed) {
  Bench b;
  b.git->present = {lock("index.lock"), lock("refs/heads/main.lock")};
  b.a().batchDialog.openLockRecovery();
  ASSERT_TRUE(b.finish("git.locks"));
  ASSERT_EQ(confirmKindName(b.a().confirmPayload), "clear-git-locks");
  std::optional<ConfirmEntry> shown = b.a().confirmEntry(b.a().confirmPayload);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->Message, locales::WorkbenchLockMessage(2));
  EXPECT_EQ(shown->Note, lockNote(b.dialog().gitLocks, b.a().clock.Wall()));

  // A lock taken after the list was shown is not the user's to clear.
  b.git->present.push_back(lock("HEAD.lock"));
  b.confirmNow();
  EXPECT_TRUE(b.dialog().gitLocks.size() == 2) << "the list stays until the clear lands";
  ASSERT_TRUE(b.finish("git.locks.clear"));
  // A single "locks" call shows that the clear does not read the list anew; it sends the two held
  // entries, without HEAD.lock.
  EXPECT_EQ(b.git->calls, (std::vector<std::string>{"locks /repo", "clear /repo index.lock,refs/heads/main.lock"}));
  EXPECT_TRUE(b.dialog().gitLocks.empty());
  EXPECT_EQ(b.a().toastMsg, locales::WorkbenchLockCleared(2));
  EXPECT_TRUE(b.started("git.status")) << "the status is read again";
}

// Goes through the ends of the recovery in turn: nothing found, a failed read, a failed clear, and
// no repository. A failed read must not open a confirmation, as there is no list to show.
TEST(LockRecovery, NoLocksToastsAndFailuresReachTheBanner) {
  Bench b;
  b.a().batchDialog.openLockRecovery();
  ASSERT_TRUE(b.finish("git.locks"));
  EXPECT_FALSE(b.a().confirmOpen());
  EXPECT_EQ(b.a().toastMsg, locales::WorkbenchLockNone());

  b.git->locksErr = apperr::New(apperr::Kind::IO, "git.locks", "permission denied");
  b.a().batchDialog.openLockRecovery();
  ASSERT_TRUE(b.finish("git.locks"));
  EXPECT_FALSE(b.a().confirmOpen());
  EXPECT_EQ(b.a().errorCode, "io");

  // The read has to succeed again, or the flow would end before the clear whose error is tested
  // next.
  b.git->locksErr = nullptr;
  b.git->present = {lock("index.lock")};
  b.git->clearErr = apperr::New(apperr::Kind::GitLockBusy, "git.locks.clear", "its lock was left: index.lock");
  b.a().batchDialog.openLockRecovery();
  ASSERT_TRUE(b.finish("git.locks"));
  b.confirmNow();
  ASSERT_TRUE(b.finish("git.locks.clear"));
  EXPECT_EQ(b.a().errorCode, "git_lock_busy");

  // Without an open repository nothing is read.
  b.a().shown().gitRepo = {};
  b.a().batchDialog.openLockRecovery();
  EXPECT_FALSE(b.started("git.locks"));
}

// The counts in the lock texts are read as words: one lock is "1 lock file".
TEST(LockRecovery, CountsAgreeWithTheirNouns) {
  struct Case {
    size_t locks;
    std::string confirm, cleared, retry;
  } cases[] = {
      {1, "Found 1 lock file.", "Removed 1 lock file", "Clear 1 lock file and retry 1 failed file."},
      {2, "Found 2 lock files.", "Removed 2 lock files", "Clear 2 lock files and retry 1 failed file."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locks);
    Bench b;
    // The fake's clear leaves these in place, so the retry in the second half of the loop finds
    // the same number of locks.
    for (size_t i = 0; i < c.locks; ++i) b.git->present.push_back(lock("l" + std::to_string(i) + ".lock"));
    b.a().batchDialog.openLockRecovery();
    ASSERT_TRUE(b.finish("git.locks"));
    std::optional<ConfirmEntry> shown = b.a().confirmEntry(b.a().confirmPayload);
    ASSERT_TRUE(shown);
    // Just the start of the message is compared, the part that holds the count; the toast below is
    // compared whole.
    EXPECT_TRUE(shown->Message.starts_with(c.confirm)) << shown->Message;
    b.confirmNow();
    ASSERT_TRUE(b.finish("git.locks.clear"));
    EXPECT_EQ(b.a().toastMsg, c.cleared);

    // One failed path in both cases, so that the lock count alone varies: "Clear 2 lock files and
    // retry 1 failed file."
    b.outcome("/repo", "stage", {"a.txt"}, true);
    b.a().batchDialog.prepareBatchRetry();
    ASSERT_TRUE(b.finish("git.locks"));
    std::optional<ConfirmEntry> retry = b.a().confirmEntry(b.a().confirmPayload);
    ASSERT_TRUE(retry);
    EXPECT_TRUE(retry->Message.starts_with(c.retry)) << retry->Message;
  }
}

// The open repository is "/repo" throughout. An outcome from "/other" sends the read, the clear
// and the batch to "/other"; an empty repository falls back to "/repo". The calls must come in
// that order, since the locks have to go before the batch runs.
TEST(BatchRetry, RunsInTheOutcomesRepositoryAndHoldsTheBatchMarker) {
  struct Case {
    std::string outcomeRepo, action;
    std::vector<model::GitLock> present;
    std::vector<std::string> wantCalls;
  } cases[] = {
      {"/other", "stage", {lock("index.lock")},
       {"locks /other", "clear /other index.lock", "stage /other a.txt,b.txt"}},
      {"", "unstage", {lock("index.lock")}, {"locks /repo", "clear /repo index.lock", "unstage /repo a.txt,b.txt"}},
      // Nothing found, nothing confirmed: the retry only runs the batch again.
      {"/repo", "discard", {}, {"locks /repo", "discard /repo a.txt,b.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    Bench b;
    b.git->present = c.present;
    b.outcome(c.outcomeRepo, c.action, {"a.txt", "b.txt"}, true);
    b.dialog().gitBatchOpen = true;
    b.a().batchDialog.prepareBatchRetry();
    ASSERT_TRUE(b.finish("git.locks"));
    EXPECT_FALSE(b.dialog().gitBatchOpen);
    ASSERT_EQ(confirmKindName(b.a().confirmPayload), "retry-batch-locks");
    const std::optional<ConfirmEntry> e = b.a().confirmEntry(b.a().confirmPayload);
    EXPECT_EQ(e->Message, c.present.empty() ? locales::WorkbenchBatchRetryNoLocks(2)
                                            : locales::WorkbenchBatchRetryMessage(1, 2));
    b.confirmNow();
    // The marker is set as soon as the action runs, before the job lands; that is what holds off
    // the calls below.
    EXPECT_EQ(b.a().workbench.gitBatchOp, "retry");
    // Unlike the plain clear, which keeps its list until it lands, the retry empties the held list
    // at once.
    EXPECT_TRUE(b.dialog().gitLocks.empty());
    // Another batch, or a second retry, waits for this one.
    b.a().batchDialog.prepareBatchRetry();
    b.a().workbench.stageAllChanges();
    EXPECT_FALSE(b.started("git.locks") || b.started("git.stage-all"));
    // Clear and batch run inside one job, so a single finish lands both.
    ASSERT_TRUE(b.finish("git.batch.retry"));
    EXPECT_EQ(b.git->calls, c.wantCalls);
    EXPECT_EQ(b.a().workbench.gitBatchOp, "");
    ASSERT_TRUE(b.a().batchDialog.batchOutcome());
    // The old outcome held "kept.txt" as succeeded. Its absence shows that the outcomes are not
    // merged.
    EXPECT_EQ(b.a().batchDialog.batchOutcome()->Succeeded, (std::vector<std::string>{"a.txt", "b.txt"}))
        << "the new outcome replaces the old";
    // A discard passes its snapshot on to the repository's state; staging and unstaging leave the
    // ID empty.
    EXPECT_EQ(b.a().shown().gitLastSnapshot.ID, c.action == "discard" ? "snap-retry" : "");
    EXPECT_TRUE(b.started("git.status"));
  }
}

// The first half calls both entry points in states where they must do nothing, the retry also
// directly without a confirmation. The second half makes the clear fail, then the read.
TEST(BatchRetry, GuardsAndAFailedClearRunsNoBatch) {
  Bench b;
  b.a().batchDialog.prepareBatchRetry();
  b.outcome("/repo", "stage", {}, false);
  b.a().batchDialog.prepareBatchRetry();
  b.a().batchDialog.retryBatchFailed();
  b.outcome("/repo", "stage", {"a.txt"}, true);
  b.a().workbench.gitBatchOp = "stage-all";
  b.a().batchDialog.prepareBatchRetry();
  b.a().batchDialog.retryBatchFailed();
  EXPECT_TRUE(b.git->calls.empty()) << "no outcome, no failed path, or a batch running: nothing starts";

  // With the marker gone the same outcome may be retried, so what follows is stopped by the
  // clear's error and not by the guard.
  b.a().workbench.gitBatchOp.clear();
  b.git->present = {lock("index.lock")};
  b.git->clearErr = apperr::New(apperr::Kind::IO, "git.locks.clear", "remove failed");
  b.a().batchDialog.prepareBatchRetry();
  ASSERT_TRUE(b.finish("git.locks"));
  b.confirmNow();
  ASSERT_TRUE(b.finish("git.batch.retry"));
  // No "stage" call follows the failed clear: the batch does not run while the locks could not be
  // removed.
  EXPECT_EQ(b.git->calls, (std::vector<std::string>{"locks /repo", "clear /repo index.lock"}));
  EXPECT_EQ(b.a().errorCode, "io");
  EXPECT_EQ(b.a().workbench.gitBatchOp, "") << "the marker goes whatever the result";
  EXPECT_EQ(b.a().batchDialog.batchOutcome()->Failed, (std::vector<std::string>{"a.txt"})) << "the old outcome stays";

  b.git->locksErr = apperr::New(apperr::Kind::IO, "git.locks", "unreadable");
  b.dialog().gitBatchOpen = true;
  b.a().batchDialog.prepareBatchRetry();
  ASSERT_TRUE(b.finish("git.locks"));
  EXPECT_TRUE(b.dialog().gitBatchOpen) << "a failed read leaves the dialog open";
  EXPECT_FALSE(b.a().confirmOpen());
}

TEST(BatchDialog, DrawsCountsGroupsAndTheRetryByLock) {
  Bench b;
  model::BatchOutcome o;
  o.RepoID = "/repo";
  o.Action = "stage";
  // "f4" shares its reason with "f1" and "f2" but comes after "f3", so the drawn positions can
  // show the grouping.
  o.Failed = {"f1", "f2", "f3", "f4"};
  o.FailureReasons = {{"f1", "lock held"}, {"f2", "lock held"}, {"f3", "bad path"}, {"f4", "lock held"}};
  o.Skipped = {"s1"};
  o.SkipReasons = {{"s1", "nothing"}};
  o.Locked = true;
  b.a().batchDialog.setBatchOutcome(o);
  b.a().batchDialog.openBatchDetails();
  b.frames();
  // The chips show a count even at zero, as "Done:0" does, whereas the Done section itself is left
  // out when empty.
  for (const char* label : {"batch-chip:Done:0", "batch-chip:Failed:4", "batch-chip:Skipped:1", "batch-section:Failed 4",
                            "batch-section:Skipped 1", "batch-reason:lock held", "batch-reason:bad path", "batch-path:f4"})
    EXPECT_TRUE(b.probe(label)) << label;
  EXPECT_FALSE(b.probe("batch-section:Done 0"));
  // Y grows downwards, so the smaller value is the row drawn higher up.
  EXPECT_LT(b.probe("batch-reason:lock held")->Y, b.probe("batch-reason:bad path")->Y);
  EXPECT_LT(b.probe("batch-path:f4")->Y, b.probe("batch-reason:bad path")->Y) << "f4 joins the first group";
  // A locked outcome offers the lock fix as its button, and the click starts the read of the
  // locks.
  ASSERT_TRUE(b.click(locales::WorkbenchBatchFixLocks()));
  EXPECT_TRUE(b.started("git.locks"));

  // Only successes: no retry, only the Done section.
  model::BatchOutcome done;
  done.Succeeded = {"a"};
  b.a().batchDialog.setBatchOutcome(done);
  b.a().batchDialog.openBatchDetails();
  b.frames();
  EXPECT_TRUE(b.probe("batch-section:Done 1"));
  EXPECT_FALSE(b.probe(locales::WorkbenchBatchRetryFailed()) || b.probe(locales::WorkbenchBatchFixLocks()));
  ASSERT_TRUE(b.click(locales::ActionClose()));
  EXPECT_FALSE(b.dialog().gitBatchOpen);
}

}  // namespace
}  // namespace fq::views::batch_test
