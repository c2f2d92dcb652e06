// Headless tests of the workbench rules: opening and its completions in every
// order, the session memory, status coalescing, stale results and retries,
// repository tabs and the per-repository reset.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include <imgui.h>
#include <imgui_internal.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::workbench_test {
namespace {

using namespace std::chrono_literals;

// A repository service whose answers a test sets per path.
class FakeGit : public ports::RepositoriesAPI, public ports::ChangesAPI, public ports::SyncAPI {
 public:
  // A scripted error wins over the other settings. Otherwise the path opens as an ordinary
  // repository, named after its last segment, and is bare or carries an interrupted action only if
  // a test listed it, so a test scripts just its exceptions.
  Result<model::Repo> Open(const ctx::Context&, const std::string& path) override {
    if (auto it = openErr.find(path); it != openErr.end()) return it->second;
    model::Repo r = testing::RepoAt(path);
    r.Name = repoName(path);
    r.Bare = bare.count(path) > 0;
    if (auto it = interrupted.find(path); it != interrupted.end()) r.Interrupted = it->second;
    return r;
  }
  // The answer is put together when the task is finished, not when it is queued, so a test can
  // alter the changes, the operation or the error while a status waits and the waiting status will
  // report the new values.
  Result<model::Worktree> Status(const ctx::Context&, const std::string& id) override {
    if (statusErr) return statusErr;
    model::Worktree w = testing::CleanStatus(id);
    // An id nobody scripted gets an empty list here, which gives a clean status rather than a
    // failure.
    w.Changes = changes[id];
    w.Operation.Kind = operation;
    w.Conflicts = conflicts;
    // Each successful scan is dated one second after the one before, so two answers can be told
    // apart by age even while the test clock stands still. A failing call returns earlier and uses
    // up no second.
    w.ScannedAt = std::chrono::system_clock::time_point(std::chrono::seconds(++scans));
    return w;
  }
  void Activate(const std::string& id) override { activated.push_back(id); }
  // Looks the path up without inserting it. A plain drafts[path] would create an empty entry on
  // reading, and the tests that check that nothing was written for /r/b count entries in this map.
  Result<std::string> CommitDraft(const ctx::Context&, const std::string& path) override {
    if (draftErr) return draftErr;
    auto it = drafts.find(path);
    return it == drafts.end() ? std::string() : it->second;
  }
  // An empty message is stored as an entry, not erased. Tests therefore tell a forgotten draft,
  // which reads as an empty string, from one that was never written, which has a count of 0.
  Err SaveCommitDraft(const ctx::Context&, const std::string& path, const std::string& message) override {
    if (draftErr) return draftErr;
    drafts[path] = message;
    return nullptr;
  }
  Result<std::vector<model::Remote>> Remotes(const ctx::Context&, const std::string&) override {
    return std::vector<model::Remote>{{"origin", "https://example.com/r.git", ""}};
  }

  std::map<std::string, Err> openErr;
  std::set<std::string> bare;
  std::map<std::string, model::IndexRecovery> interrupted;
  std::map<std::string, std::vector<model::Change>> changes;
  // Null means success. The error holds for the status of whichever repository asks, until a test
  // sets it back.
  Err statusErr;
  std::string operation;  // the operation in progress the status reports
  int conflicts = 0;
  std::map<std::string, std::string> drafts;  // the store's unsent messages
  // One error for both directions: while it is set, reading a draft and saving one fail alike, and
  // the map keeps what it held.
  Err draftErr;
  int scans = 0;
  std::vector<std::string> activated;
};

// The change is either staged or unstaged, not both, so it stands in one group of the list and
// makes one file row. Tests that count rows or staged files rely on that.
model::Change change(const std::string& path, bool staged = false) {
  model::Change c;
  c.Path = path;
  c.Unstaged = !staged;
  c.Staged = staged;
  c.StatusLetter = "M";
  return c;
}

struct Bench : testing::AppBench<FakeGit> {
  Workbench& wb() { return app->workbench; }

  // With the clock held, time passes only when a test adds to now, which makes the pauses and
  // retry times below exact. The read of the recent list that starts with the app is finished
  // here, so it cannot land in the middle of a test.
  Bench() : AppBench(Clocks::Held) { finishAll("git.recent"); }
};

// ---- opening ----

TEST(Opening, ProvisionalSwitchThenApplied) {
  Bench b;
  b.wb().gitRecent = {{"/r/a", "Alpha", "dev", {}}};
  // The blanks around the path are deliberate: the checks below expect the ID and the memory key
  // to be the trimmed /r/a.
  b.app->openRepo("  /r/a ");
  EXPECT_TRUE(b.wb().shown().gitOpening);
  EXPECT_TRUE(b.wb().shown().gitStatusWait);
  EXPECT_EQ(b.wb().shown().gitRepo.ID, "/r/a");
  EXPECT_EQ(b.wb().shown().gitRepo.Name, "Alpha") << "the name and branch come from the recent list";
  EXPECT_EQ(b.wb().shown().gitRepo.Branch, "dev");
  EXPECT_TRUE(b.wb().repoMemory.at("/r/a").Opening);
  EXPECT_EQ(b.count("git.status"), 0) << "no refresh while opening";

  // Up to here the view rests on the recent list alone. Finishing the open replaces that with what
  // the service returned, and only then do the tab, the saved list of open repositories, the first
  // status and the remotes follow.
  ASSERT_TRUE(b.finish("git.open"));
  EXPECT_FALSE(b.wb().shown().gitOpening);
  EXPECT_EQ(b.wb().shown().gitRepo.GitDir, "/r/a/.git");
  EXPECT_TRUE(b.wb().repoMemory.at("/r/a").Ready);
  EXPECT_EQ(b.wb().openRepoTabs, std::vector<std::string>{"/r/a"});
  EXPECT_EQ(b.settings->cur.Git.OpenRepos, std::vector<std::string>{"/r/a"});
  EXPECT_EQ(b.count("git.status"), 1);
  EXPECT_EQ(b.count("git.remotes"), 1);
  b.finish("git.remotes");
  ASSERT_EQ(b.app->remotes.gitRemotes.size(), 1u);
  EXPECT_EQ(b.app->remotes.gitRemotes[0].FetchURL, "https://example.com/r.git");

  // The same path again, byte-exact, does nothing at all.
  const size_t tasks = b.host->tasks.size();
  b.app->openRepo("/r/a");
  EXPECT_EQ(b.host->tasks.size(), tasks);
}

TEST(Opening, AnIndexPutBackAfterAKillIsTold) {
  // The flag beside the action says whether the index could be put back. It chooses between the
  // message that the index is restored and the one that asks to check the staged changes; an empty
  // action gives no toast.
  struct Case {
    model::IndexRecovery found;
    std::string toast;
  };
  const Case cases[] = {
      {{}, ""},
      {{"stash-selection", true}, "An interrupted partial stash had changed the index. The index is back as it was before."},
      {{"stage", true}, "An interrupted staging of several files had changed the index. The index is back as it was before."},
      {{"unstage", false},
       "An interrupted unstaging of several files changed the index, and the repository changed since, so the index was "
       "left as it is. Check the staged changes."},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.found.Action);
    // A new bench for each case, so that a toast from the case before cannot pass for this one's.
    Bench b;
    b.git->interrupted["/r/a"] = k.found;
    b.show("/r/a");
    EXPECT_EQ(b.app->toastMsg, k.toast);
  }
}

TEST(Opening, BareAndPlainFolderPickTheirTab) {
  Bench b;
  b.git->bare.insert("/r/bare");
  // Starts from Changes so that the move to History is seen to come from opening the bare
  // repository and not from a tab that was there already.
  b.app->workbench.workbenchTab = WorkbenchTab::Changes;
  b.show("/r/bare");
  EXPECT_EQ(b.app->workbench.workbenchTab, WorkbenchTab::History);
  EXPECT_EQ(b.app->toastMsg, msg::T("workbenchBareTitle"));
}

TEST(Opening, LateOpenOfALeftRepositoryWaitsInItsMemory) {
  Bench b;
  b.app->openRepo("/r/a");
  b.app->openRepo("/r/b");
  EXPECT_TRUE(b.wb().repoMemory.at("/r/a").Opening) << "A was left while opening";
  ASSERT_EQ(b.count("git.open"), 2);
  // Both opens are queued and task gives the index of the older one, which is A's. Finishing by
  // index makes it plain which repository's answer arrives while B is on screen.
  b.host->Finish(static_cast<size_t>(b.task("git.open")));  // A's open, off screen
  EXPECT_EQ(b.wb().shown().gitRepo.ID, "/r/b");
  EXPECT_TRUE(b.wb().shown().gitOpening) << "B is untouched";
  EXPECT_TRUE(b.wb().repoMemory.at("/r/a").Ready);
  b.finish("git.open");
  EXPECT_FALSE(b.wb().shown().gitOpening);

  // Back to A: shown from memory, no second open.
  b.app->openRepo("/r/a");
  EXPECT_EQ(b.wb().shown().gitRepo.ID, "/r/a");
  EXPECT_FALSE(b.wb().shown().gitOpening);
  // With both opens finished and the tasks gone from the queue, a count of 0 shows that going back
  // to A queued no new one.
  EXPECT_EQ(b.count("git.open"), 0);
}

TEST(Opening, ReturningWhileStillOpeningStartsNothing) {
  Bench b;
  b.app->openRepo("/r/a");
  b.app->openRepo("/r/b");
  b.app->openRepo("/r/a");
  EXPECT_TRUE(b.wb().shown().gitOpening);
  EXPECT_EQ(b.count("git.open"), 2) << "A's running open is the only one for A";
  // The older of the two queued opens is A's first one. It was started before A was left, and it
  // still has to reach the view now that A is shown again.
  b.host->Finish(static_cast<size_t>(b.task("git.open")));
  EXPECT_FALSE(b.wb().shown().gitOpening) << "the running open is applied to the shown A";
  EXPECT_EQ(b.wb().shown().gitRepo.GitDir, "/r/a/.git");
}

TEST(Opening, FailedShownOpenReturnsToThePreviousRepository) {
  Bench b;
  b.show("/r/a");
  b.wb().gitRecent = {{"/r/bad", "bad", "", {}}};
  // Only this path fails. /r/a stays ready in memory, which gives the view something to fall back
  // to when the open of /r/bad ends in an error.
  b.git->openErr["/r/bad"] = apperr::New(apperr::Kind::NotFound, "git.open", "missing");
  b.app->openRepo("/r/bad");
  b.finish("git.open");
  EXPECT_EQ(b.wb().shown().gitRepo.Root, "/r/a");
  EXPECT_FALSE(b.wb().shown().gitOpening);
  EXPECT_EQ(b.app->errorCode, "not_found");
  EXPECT_EQ(b.app->forgetRecentPath, "/r/bad");
  // The failed path leaves neither a memory entry nor a tab, so it cannot be reached later as if
  // it had been opened.
  EXPECT_EQ(b.wb().repoMemory.count("/r/bad"), 0u);
  EXPECT_EQ(b.wb().openRepoTabs, std::vector<std::string>{"/r/a"});
}

// A repository whose folder is gone is named, and forgetting it is offered
// even before the recent list is read (as at start); another failure offers
// the forget only for a listed repository.
TEST(Opening, AFolderGoneIsNamedAndOfferedToForget) {
  // message is the whole banner text expected, and forget the path whose removal from the recent
  // list is offered, empty when there is no offer.
  struct tc {
    const char* name;
    Err err;
    bool listed;
    std::string message, forget;
  };
  const std::vector<tc> cases = {
      {"gone, recent list not read yet", apperr::New(apperr::Kind::NotFound, "git.open", "missing"), false,
       locales::WorkbenchRepoFolderGone("/r/gone"), "/r/gone"},
      {"gone, listed", apperr::New(apperr::Kind::NotFound, "git.open", "missing"), true, locales::WorkbenchRepoFolderGone("/r/gone"),
       "/r/gone"},
      {"unreadable, not listed", apperr::New(apperr::Kind::IO, "git.open", "denied"), false,
       errorText(apperr::New(apperr::Kind::IO, "git.open", "denied")), ""},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    Bench b;
    // The list is filled before the open starts. Left empty, it stands for a start at which the
    // recent list has not been read, where a missing folder must still be offered.
    if (t.listed) b.wb().gitRecent = {{"/r/gone", "gone", "", {}}};
    b.git->openErr["/r/gone"] = t.err;
    b.app->openRepo("/r/gone");
    b.finish("git.open");
    EXPECT_EQ(b.app->errorMsg, t.message);
    EXPECT_EQ(b.app->forgetRecentPath, t.forget);
  }
}

TEST(Opening, OffScreenFailureAndCancel) {
  Bench b;
  b.git->openErr["/r/a"] = apperr::New(apperr::Kind::IO, "git.open");
  b.app->openRepo("/r/a");
  b.app->openRepo("/r/b");
  b.host->Finish(static_cast<size_t>(b.task("git.open")));
  ASSERT_EQ(b.wb().repoMemory.count("/r/a"), 1u);
  // The entry stays but is neither ready nor opening, so it claims neither usable contents nor an
  // open on its way.
  EXPECT_FALSE(b.wb().repoMemory.at("/r/a").Ready || b.wb().repoMemory.at("/r/a").Opening);
  EXPECT_EQ(b.app->errorMsg, "") << "nothing is shown for a repository off screen";

  b.app->openRepo("/r/c");
  b.app->openRepo("/r/d");
  // A's open left the queue above, so the oldest of the three still waiting is B's, followed by
  // C's and D's. B has been left twice over by now, and its cancellation must remove its entry
  // instead of keeping it as a failure.
  b.host->Finish(static_cast<size_t>(b.task("git.open")), apperr::New(apperr::Kind::Cancelled, "git.open"));  // B
  EXPECT_EQ(b.wb().repoMemory.count("/r/b"), 0u) << "a cancelled open off screen is dropped";
}

TEST(Opening, DraftsFollowProvisionalSwitchesOnly) {
  Bench b;
  b.show("/r/a");
  b.wb().gitCommitMessage = "fix: a\n";
  b.show("/r/b");
  EXPECT_EQ(b.wb().gitCommitMessage, "");
  // Three blanks count as no message. They are put in while B is shown, so closing B's tab is what
  // has to decide whether they are kept as a draft.
  b.wb().gitCommitMessage = "   ";
  b.app->closeRepoTab("/r/a");
  b.app->closeRepoTab("/r/b");
  EXPECT_EQ(b.wb().commitDrafts.count("/r/b"), 0u) << "a blank draft is dropped";
  // A's tab was closed while B was shown, yet its text comes back: the draft outlives the tab, and
  // the line break at its end is kept as typed.
  b.app->openRepo("/r/a");
  EXPECT_EQ(b.wb().gitCommitMessage, "fix: a\n");
}

// ---- unsent messages kept in the store ----

TEST(StoredDrafts, FillTheBoxUnlessTypedOver) {
  // The stored text may replace a box that is empty, holds only blanks or still holds the commit
  // template. Words typed while the store was being read win over it.
  struct Case {
    const char* name;
    std::string inBox;          // the box when the stored draft arrives
    bool fromTemplate = false;  // that text is the commit template's
    std::string want;
  } cases[] = {
      {"blank box", "", false, "kept: a\n"},
      {"only blanks", "  \n", false, "kept: a\n"},
      {"typed meanwhile", "typed", false, "typed"},
      {"the template", "template\n", true, "kept: a\n"},
  };
  for (const Case& c : cases) {
    Bench b;
    b.git->drafts["/r/a"] = "kept: a\n";
    b.show("/r/a");
    // show leaves the read of the draft queued, so the text set here is in the box before the
    // stored message arrives, as when someone types during a slow read.
    b.wb().gitCommitMessage = c.inBox;
    // Text equal to commitTemplateFilled was put there by the template and not by a person, so it
    // does not protect the box.
    if (c.fromTemplate) b.wb().commitTemplateFilled = c.inBox;
    ASSERT_TRUE(b.finish("git.commit-draft")) << c.name;
    EXPECT_EQ(b.wb().gitCommitMessage, c.want) << c.name;
  }

  // One that arrives after the window moved on waits for the repository's return.
  Bench b;
  b.git->drafts["/r/a"] = "kept: a\n";
  b.app->openRepo("/r/a");
  b.show("/r/b");
  // Finishes the reads of both repositories while B is shown. A's message must go to A's memory,
  // and B, which has no draft, keeps an empty box.
  b.finishAll("git.commit-draft");
  EXPECT_EQ(b.wb().gitCommitMessage, "");
  b.app->closeRepoTab("/r/a");
  b.app->openRepo("/r/a");
  EXPECT_EQ(b.wb().gitCommitMessage, "kept: a\n");
  EXPECT_EQ(b.count("git.commit-draft"), 0) << "known in memory, not read again";
}

TEST(StoredDrafts, WrittenWhenTypingPausesAndOnLeaving) {
  Bench b;
  b.show("/r/a");
  b.finishAll("git.commit-draft");
  Workbench& wb = b.wb();
  wb.gitCommitMessage = "wip";
  // The first call after a change notices the new text and starts the pause; nothing is written
  // yet. Later calls compare the clock with that moment.
  wb.storeCommitDraftWhenIdle();
  // The two steps bracket the pause: at 500 ms nothing may be written, and at 500 + 400 = 900 ms
  // the write has to be queued. Changing the pause to a value outside that span breaks this test.
  b.now += 500ms;
  wb.storeCommitDraftWhenIdle();
  EXPECT_EQ(b.count("git.commit-draft.save"), 0) << "still typing";
  ASSERT_TRUE(wb.commitDraftWake().has_value()) << "the idle window wakes to write it";
  b.now += 400ms;
  wb.storeCommitDraftWhenIdle();
  ASSERT_TRUE(b.finish("git.commit-draft.save"));
  EXPECT_EQ(b.git->drafts["/r/a"], "wip");
  b.now += 5s;
  wb.storeCommitDraftWhenIdle();
  EXPECT_EQ(b.count("git.commit-draft.save"), 0) << "unchanged, not written again";
  EXPECT_FALSE(wb.commitDraftWake().has_value());

  // Leaving writes at once, and a box left blank forgets the draft.
  wb.gitCommitMessage = "wip, more";
  // No time is added before the switch, so this write comes from leaving A and not from the pause
  // running out.
  b.show("/r/b");
  b.finishAll("git.commit-draft.save");
  EXPECT_EQ(b.git->drafts["/r/a"], "wip, more");
  EXPECT_EQ(b.git->drafts.count("/r/b"), 0u) << "nothing typed, nothing written";
  b.app->closeRepoTab("/r/a");
  b.show("/r/a");
  EXPECT_EQ(wb.gitCommitMessage, "wip, more");
  // A single blank is enough to count as an emptied box. The store then gets an empty string, not
  // the blank itself, in place of \"wip, more\".
  wb.gitCommitMessage = " ";
  // B's tab is closed first, so the show that follows is a fresh open of B; leaving A through it
  // is what triggers the write.
  b.app->closeRepoTab("/r/b");
  b.show("/r/b");
  b.finishAll("git.commit-draft.save");
  EXPECT_EQ(b.git->drafts["/r/a"], "");
}

TEST(StoredDrafts, TheCloseListsWhatTheStoreMayLack) {
  using Drafts = std::vector<std::pair<std::string, std::string>>;
  Bench b;
  b.git->drafts["/r/a"] = "old";
  b.show("/r/a");
  b.finishAll("git.commit-draft");
  // Nothing is listed although the box has text, because that text is the one just read from the
  // store. The list holds differences between the two, not every draft.
  EXPECT_EQ(b.app->workbench.unstoredCommitDrafts(), Drafts{});
  b.wb().gitCommitMessage = "new";
  EXPECT_EQ(b.app->workbench.unstoredCommitDrafts(), (Drafts{{"/r/a", "new"}})) << "typed, not yet written";
  b.show("/r/b");
  b.finishAll("git.commit-draft");
  // A write on its way may be cut off by the close.
  ASSERT_EQ(b.count("git.commit-draft.save"), 1);
  EXPECT_EQ(b.app->workbench.unstoredCommitDrafts(), (Drafts{{"/r/a", "new"}}));
  b.finishAll("git.commit-draft.save");
  EXPECT_EQ(b.app->workbench.unstoredCommitDrafts(), Drafts{});

  // A failed write stays listed, and a box emptied after its draft was stored forgets it.
  b.git->draftErr = apperr::New(apperr::Kind::Internal, "git.commit-draft.save");
  b.app->closeRepoTab("/r/a");
  b.show("/r/a");
  b.wb().gitCommitMessage = "";
  b.app->closeRepoTab("/r/b");
  b.show("/r/b");
  b.finishAll("git.commit-draft.save");
  // The pair with an empty text has to be in the list: the store still holds \"new\", and without
  // this entry the close would leave the old message to come back.
  EXPECT_EQ(b.app->workbench.unstoredCommitDrafts(), (Drafts{{"/r/a", ""}}));
}

// Writes run on different workers: the one asked for last is what the store keeps,
// whichever lands first, and the close's own writes come after the window's.
TEST(StoredDrafts, TheNewestWriteWinsInWhateverOrderTheyLand) {
  using Drafts = std::vector<std::pair<std::string, std::string>>;
  Bench b;
  b.show("/r/a");
  b.finishAll("git.commit-draft");
  Workbench& wb = b.wb();
  wb.storeCommitDraft("/r/a", "one");
  wb.storeCommitDraft("/r/a", "two");
  ASSERT_EQ(b.count("git.commit-draft.save"), 2);
  // Position 1 is the save of \"two\", which lands first. The save of \"one\" then arrives late
  // and must be passed over, or the store would go back to the older message.
  ASSERT_TRUE(b.finishAt("git.commit-draft.save", 1));
  ASSERT_TRUE(b.finishAt("git.commit-draft.save", 0));
  EXPECT_EQ(b.git->drafts["/r/a"], "two");
  // storeCommitDraft was called directly and did not touch the box. The box is set to the same
  // text, so that the list below compares the store with \"two\" and not with an empty box.
  wb.gitCommitMessage = "two";
  EXPECT_EQ(wb.unstoredCommitDrafts(), Drafts{});

  // The other order: the older lands first and is then overwritten; the older
  // completion does not claim the store holds it.
  wb.storeCommitDraft("/r/a", "three");
  wb.storeCommitDraft("/r/a", "four");
  ASSERT_TRUE(b.finishAt("git.commit-draft.save", 0));
  wb.gitCommitMessage = "four";
  EXPECT_EQ(wb.unstoredCommitDrafts(), (Drafts{{"/r/a", "four"}}));
  // Position 0 again, but now it is the save of \"four\": \"three\" left the queue when it was
  // finished.
  ASSERT_TRUE(b.finishAt("git.commit-draft.save", 0));
  EXPECT_EQ(b.git->drafts["/r/a"], "four");
  EXPECT_EQ(wb.unstoredCommitDrafts(), Drafts{});

  // The same rule on its own, without tasks. A write runs its callback and returns true unless a
  // later ticket has already been written for that path, in which case it returns false and leaves
  // the callback alone.
  CommitDraftWrites writes;
  // Variables in one declaration are set up from left to right, so older holds the earlier ticket.
  // The two must not be swapped, since everything below depends on their order.
  const uint64_t older = writes.ticket(), newer = writes.ticket();
  std::vector<int> ran;
  EXPECT_EQ(writes.write("/r/a", newer, [&] { ran.push_back(2); return Err(); }).value(), true);
  EXPECT_EQ(writes.write("/r/a", older, [&] { ran.push_back(1); return Err(); }).value(), false);
  EXPECT_EQ(writes.write("/r/b", older, [&] { ran.push_back(3); return Err(); }).value(), true) << "per path";
  // The callback that would add 1 was skipped. The older ticket still ran for /r/b, because
  // nothing newer had been written to that path, hence 2 and then 3.
  EXPECT_EQ(ran, (std::vector<int>{2, 3}));
}

TEST(CloseWindow, ARunningOperationAsksFirst) {
  // Uses a host that counts the requests to close the window, so the test can tell a question on
  // screen from a close that was really asked for.
  testing::AppBench<FakeGit, testing::TestWindowHost> b;
  b.finishAll("git.recent");
  b.show("/r/a");
  while (!b.host->tasks.empty()) b.host->Finish(0);
  EXPECT_TRUE(b.app->MayClose()) << "nothing runs";
  // The rebase is started and left unfinished on purpose. It is what makes MayClose refuse and
  // raise the question, and it is still there when the question is confirmed.
  b.app->mergeDialog.rebaseOnto("main");
  ASSERT_TRUE(b.started("git.rebase"));
  EXPECT_FALSE(b.app->MayClose());
  EXPECT_EQ(b.app->confirmKindName(), "close-window");
  EXPECT_EQ(b.host->closes, 0);
  std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e.has_value());
  b.app->confirmPress(*e);
  // One request and no more: the refusal itself closed nothing, and confirming asks the host a
  // single time.
  EXPECT_EQ(b.host->closes, 1);
  EXPECT_TRUE(b.app->MayClose()) << "the confirmed close goes through";
}

// Ctrl+O and Ctrl+, open their dialogs, but not over the message box while it
// has the keyboard.
TEST(Shortcuts, OpeningKeysWaitWhileTheMessageBoxHasTheKeyboard) {
  for (const bool typing : {false, true}) {
    testing::Windowed<Bench> w;
    w.show("/r/a");
    w.finishAll("git.commit-draft");
    w.frames(2);
    if (typing) {
      ASSERT_TRUE(w.click("commit-message"));
      // Checks that the click gave the box the keyboard. Without this the typing case could pass
      // or fail for a reason unrelated to the shortcuts.
      ASSERT_TRUE(ImGui::GetIO().WantTextInput);
    }
    w.gui.Press('O', true);
    w.frames(2);
    w.gui.Press(',', true);
    w.frames(2);
    // Compared with typing itself, so one line covers both rounds: no folder dialog was asked for
    // while typing, and one was when not.
    EXPECT_EQ(w.host->pickTitles.empty(), typing) << (typing ? "typing" : "not typing");
    EXPECT_EQ(w.app->settingsWindow.settingsOpen, !typing) << (typing ? "typing" : "not typing");
  }
}

TEST(Opening, RecentListRestoreAndForget) {
  Bench b;
  // An empty list still counts as read, which is different from not read yet, but there is nothing
  // in it to open.
  b.app->RestoreRecent({});
  EXPECT_TRUE(b.wb().gitRecentLoaded);
  EXPECT_EQ(b.count("git.open"), 0);
  // With no repository shown, the first entry is opened. The later call offers another list, and
  // by then /r/new is on screen and must not be replaced.
  b.app->RestoreRecent({{"/r/new", "new", "", {}}, {"/r/old", "old", "", {}}});
  EXPECT_EQ(b.wb().shown().gitRepo.ID, "/r/new");
  b.app->RestoreRecent({{"/r/old", "old", "", {}}});
  EXPECT_EQ(b.wb().shown().gitRepo.ID, "/r/new") << "a shown repository stays";

  b.app->workbench.forgetRecent("  ");
  // task gives -1 when nothing of that name is queued, so a path of blanks did not reach the
  // service.
  EXPECT_EQ(b.task("git.recent.forget"), -1);
}

// ---- status ----

TEST(Status, RequestsWhileOneRunsMergeIntoOne) {
  Bench b;
  b.app->openRepo("/r/a");
  b.finish("git.open");
  ASSERT_EQ(b.count("git.status"), 1);
  // Five requests on top of the running status leave one follow-up, so two scans run in total
  // instead of six.
  for (int i = 0; i < 5; ++i) b.app->workbench.refreshGit();
  EXPECT_EQ(b.count("git.status"), 1);
  b.finish("git.status");
  EXPECT_EQ(b.count("git.status"), 1) << "exactly one more after the first";
  b.finish("git.status");
  EXPECT_EQ(b.count("git.status"), 0);
  // Zero again after both have ended, the follow-up included.
  EXPECT_EQ(b.wb().gitStatusInflight.load(), 0u);
}

TEST(Status, LateStatusOfALeftRepositoryGoesToItsMemory) {
  Bench b;
  b.git->changes["/r/a"] = {change("a.txt")};
  b.show("/r/a");
  b.app->workbench.refreshGit();
  b.app->openRepo("/r/b");
  b.finish("git.open");  // B shown, its first refresh queued behind A's
  // Set after A's status was queued but before it is finished, so the late answer carries two
  // files. That makes it distinguishable from the one-file status A was left with.
  b.git->changes["/r/a"] = {change("a.txt"), change("late.txt")};
  b.finish("git.status");
  EXPECT_EQ(b.wb().repoMemory.at("/r/a").Status->Changes.size(), 2u);
  EXPECT_TRUE(b.wb().shown().gitStatus->Changes.empty());
  EXPECT_EQ(b.count("git.status"), 1) << "B, still waiting, gets its refresh at once";
  b.finish("git.status");
  EXPECT_FALSE(b.wb().shown().gitStatusWait);
}

TEST(Status, StatusWhileOpeningIsNotApplied) {
  Bench b;
  b.show("/r/a");
  b.app->workbench.refreshGit();
  b.app->openRepo("/r/b");
  // B's open is still waiting, so the status that ends here is the one asked for while A was
  // shown. It may neither fill B's list nor end B's wait.
  b.finish("git.status");
  EXPECT_TRUE(b.wb().shown().gitStatusWait);
  EXPECT_TRUE(b.wb().shown().gitStatus->Changes.empty());
}

TEST(Status, RetryableFirstFailureWaitsAndRetriesThreeTimes) {
  Bench b;
  b.git->statusErr = apperr::New(apperr::Kind::GitLocked, "git.status");
  b.app->openRepo("/r/a");
  b.finish("git.open");
  // The first failure of the four: it schedules retry 1, and each failing retry schedules the next
  // until the third has failed.
  b.finish("git.status");
  EXPECT_TRUE(b.wb().shown().gitStatusWait);
  EXPECT_TRUE(b.wb().shown().gitStatusStale);
  EXPECT_EQ(b.app->errorCode, "git_locked");
  for (int n = 1; n <= 3; ++n) {
    EXPECT_EQ(b.wb().gitStatusRetryN, n);
    // Asserted before it is read through the pointer below, as there may be no wake at all.
    ASSERT_TRUE(b.app->NextWake());
    EXPECT_EQ(*b.app->NextWake(), b.now + 1s);
    b.app->workbench.maybeRetryGitStatus();
    EXPECT_EQ(b.count("git.status"), 0) << "not yet due";
    // The wait is exactly one second after the failure. The call just before this step was early
    // and started nothing; the same call after it starts the status.
    b.now += 1s;
    b.app->workbench.maybeRetryGitStatus();
    ASSERT_EQ(b.count("git.status"), 1);
    b.finish("git.status");
  }
  // A time point left at its default means that no retry is planned, which is also why NextWake
  // has nothing to give.
  EXPECT_EQ(b.wb().gitStatusRetryAt, std::chrono::steady_clock::time_point{});
  EXPECT_FALSE(b.app->NextWake());
  EXPECT_FALSE(b.wb().shown().gitStatusWait) << "no list waits for a retry that never comes";

  b.git->statusErr = nullptr;
  b.app->workbench.refreshGit();
  b.finish("git.status");
  // A success sets the count back to 0, so the attempts used up here do not count against a later
  // failure.
  EXPECT_EQ(b.wb().gitStatusRetryN, 0);
  EXPECT_FALSE(b.wb().shown().gitStatusStale);
}

// Retries are for failures that may pass by themselves. IO and Git errors share the stale banner
// and get a first retry, while a folder that is no repository or a refused login shows its own
// code and is not tried again.
TEST(Status, FailureCodesAndBanner) {
  struct Case {
    apperr::Kind code;
    const char* banner;
    bool retried;
  };
  for (const Case& c : {Case{apperr::Kind::GitNotRepo, "git_not_repo", false}, Case{apperr::Kind::GitAuth, "git_auth", false},
                        Case{apperr::Kind::IO, "git", true}, Case{apperr::Kind::Git, "git", true}}) {
    Bench b;
    b.git->statusErr = apperr::New(c.code, "git.status");
    b.app->openRepo("/r/a");
    b.finish("git.open");
    b.finish("git.status");
    EXPECT_EQ(b.app->errorCode, c.banner) << c.code;
    EXPECT_EQ(b.wb().gitStatusRetryN, c.retried ? 1 : 0) << c.code;
    // Made into a string first: comparing two const char pointers with == would compare their
    // addresses and not the text.
    if (std::string(c.banner) == "git") {
      EXPECT_EQ(b.app->errorMsg, msg::T("workbenchStatusStale"));
    }
    // A later success clears the stale banner.
    b.git->statusErr = nullptr;
    // Asks directly instead of moving the clock to the retry, so the cases without a retry can be
    // checked in the same way.
    b.app->workbench.refreshGit();
    b.finish("git.status");
    if (std::string(c.banner) == "git") {
      EXPECT_EQ(b.app->errorMsg, "") << c.code;
    }
  }
}

// "Resolve the conflicts first." lasts while it is true and nothing else says
// it: it goes once nothing is conflicted (the merge ended or was aborted) and
// while the operation's own banner tells of its conflicts.
TEST(Status, TheConflictBannerGoesWhenItIsNoLongerTrue) {
  struct Case {
    const char* name;
    std::string operation;
    int conflicts;
    // The text given with the error. With one present the banner stays even at 0 conflicts, since
    // a status without conflicts says nothing about markers left in a file.
    const char* detail;
    bool kept;
  } cases[] = {
      {"conflicts with no operation to say so", "", 2, "", true},
      {"the merge was aborted", "", 0, "", false},
      {"the merge stopped on its conflicts", "merge", 2, "", false},
      {"markers left in a resolved file", "", 0, "conflict markers remain", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.show("/r/a");
    b.app->reportError(apperr::New(apperr::Kind::GitConflict, "git.merge", c.detail));
    // Kept as it was shown, so the test is about whether the banner stays and not about its
    // wording.
    const std::string shown = b.app->errorMsg;
    b.git->operation = c.operation;
    b.git->conflicts = c.conflicts;
    b.app->workbench.refreshGit();
    ASSERT_TRUE(b.finish("git.status"));
    EXPECT_EQ(b.app->errorMsg, c.kept ? shown : "");
  }
}

TEST(Status, SelectionAndStatistics) {
  Bench b;
  b.git->changes["/r/a"] = {change("a.txt"), change("b.txt", true), change("c.txt")};
  b.show("/r/a");
  // Refers to the rows as they are now. The next status builds new ones, so these are read before
  // the refresh further down.
  const workbenchRows& rows = *b.wb().gitRows;
  // Two group headers and three files: the staged header, b.txt, the unstaged header, a.txt and
  // c.txt.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].Header, msg::T("workbenchStaged"));
  // The key starts with the group, 0 for staged and 1 for unstaged, so a path that appears in both
  // groups still gives two different keys.
  EXPECT_EQ(rows[1].key(), "0:b.txt");
  EXPECT_EQ(b.wb().shown().gitSelectedPath, "b.txt") << "the first file row";
  EXPECT_TRUE(b.wb().shown().gitDiffStaged);

  // Selected by hand before the list shrinks. The selection follows the path: c.txt moves up when
  // the other files go, and it stays selected.
  b.wb().shown().gitSelectedPath = "c.txt";
  b.git->changes["/r/a"] = {change("c.txt")};
  b.app->workbench.refreshGit();
  b.finish("git.status");
  EXPECT_EQ(b.wb().shown().gitSelectedPath, "c.txt");
  // Statistics of an older scan are dropped once a newer status is applied.
  ASSERT_EQ(b.count("git.stats"), 2);
  b.finish("git.stats");
  EXPECT_EQ(b.wb().shown().gitStatus->Changes.size(), 1u);
  b.git->changes["/r/a"] = {};
  b.app->workbench.refreshGit();
  b.finish("git.status");
  // With no file left, the row index and the path are cleared together, so neither points at
  // something that is gone.
  EXPECT_EQ(b.wb().gitSelected, -1);
  EXPECT_EQ(b.wb().shown().gitSelectedPath, "");
}

// Notices that arrive while a status runs leave one more status behind it;
// the line counts are read once, for the last of them, and counts still being
// read for an older status are stopped.
// The rows are built again only when the status changes; their group names
// follow a change of language all the same.
TEST(Status, TheGroupNamesFollowTheLanguage) {
  testing::Windowed<Bench> w;
  w.git->changes["/r/a"] = {change("a.txt"), change("b.txt", true)};
  w.show("/r/a");
  w.wb().workbenchTab = WorkbenchTab::Changes;
  // No status runs between the rounds, so the rows stay the ones already built. Going back to en
  // at the end catches a name that was fixed at the first change.
  for (const char* lang : {"en", "zh-Hans", "en"}) {
    msg::SetLanguage(lang);
    w.frames();
    EXPECT_TRUE(w.probe(locales::WorkbenchStaged())) << lang;
    EXPECT_TRUE(w.probe(locales::WorkbenchUnstaged())) << lang;
  }
  // The language is shared by the whole test program, so it is put back for the tests that come
  // after.
  msg::SetLanguage("en");
}

TEST(Status, ABurstOfNoticesReadsTheLineCountsOnce) {
  Bench b;
  b.git->changes["/r/a"] = {change("a.txt")};
  b.show("/r/a");
  ASSERT_EQ(b.count("git.stats"), 1);
  // Keeps hold of the task itself, because its cancel flag is read after other tasks have come and
  // gone and its place in the queue may have changed.
  const auto first = b.host->tasks[static_cast<size_t>(b.task("git.stats"))];

  b.app->workbench.refreshGit();
  b.app->workbench.refreshGit();
  b.app->workbench.refreshGit();
  ASSERT_EQ(b.count("git.status"), 1) << "the notices wait behind the running status";
  b.git->changes["/r/a"] = {change("a.txt"), change("b.txt")};
  b.finish("git.status");
  EXPECT_EQ(b.wb().shown().gitStatus->Changes.size(), 2u) << "the rows show without waiting for the counts";
  EXPECT_EQ(b.count("git.stats"), 1) << "no counts for a status that is followed at once";
  EXPECT_FALSE(first->canceled);

  ASSERT_EQ(b.count("git.status"), 1);
  b.finish("git.status");
  EXPECT_EQ(b.count("git.status"), 0);
  // Two, because a stopped count stays in the queue until it is finished: the old one, now
  // cancelled, and the one for the last status.
  EXPECT_EQ(b.count("git.stats"), 2);
  EXPECT_TRUE(first->canceled) << "the older status's counts are stopped";
}

// ---- line counts ----

// Counts every change it is asked for as +2 −1 and keeps what each ask held.
class CountingGit : public FakeGit {
 public:
  // A cancelled call returns before it is recorded, so asked lists only counts that were really
  // carried out, in the order they ran. The changes come back in the order they were given, with
  // their counts filled in.
  Result<std::vector<model::Change>> EnrichChangeStats(const ctx::Context& c, const std::string&,
                                                       const std::vector<model::Change>& in) override {
    if (c.IsDone()) return c.Error();
    std::vector<std::string>& paths = asked.emplace_back();
    std::vector<model::Change> out = in;
    for (model::Change& c : out) {
      paths.push_back(c.Path);
      c.Additions = 2;
      c.Deletions = 1;
    }
    return out;
  }
  std::vector<std::vector<std::string>> asked;
};

bool asks(const std::vector<std::string>& paths, const std::string& p) {
  return std::find(paths.begin(), paths.end(), p) != paths.end();
}

// A long status counts the rows in view first and the whole status after; the
// commit bar's totals say they are being counted until the whole is in, and a
// status that changes meanwhile drops the counts of the older one.
TEST(LineCounts, TheRowsInViewFirstThenTheRestAndTheTotalsOnceKnown) {
  // This bench has its own service type and so lacks the constructor of Bench. The held clock and
  // the finished read of the recent list are therefore set up here by hand.
  testing::Windowed<testing::AppBench<CountingGit>> w(1280, 800, testing::AppBench<CountingGit>::Clocks::Held);
  w.finishAll("git.recent");
  std::vector<model::Change> many;
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    // Four digits with leading zeros, so that sorting by name gives the same order as the numbers,
    // f0000 to f0999. All are staged, as the totals checked below are those of staged lines.
    std::snprintf(name, sizeof name, "f%04d", i);
    many.push_back(change(name, true));
  }
  w.git->changes["/r"] = many;
  w.show("/r");
  Workbench& wb = w.app->workbench;
  // Reads the shown status anew on each call, since applying counts changes both the status and
  // the flag that says they are still being read.
  auto totals = [&] { return stagedLineTotals(*wb.shown().gitStatus, wb.gitStatsCounting); };
  EXPECT_EQ(totals(), "+\u2026 \u2212\u2026");
  ASSERT_TRUE(w.finish("git.stats"));
  ASSERT_EQ(w.git->asked.size(), 1u);
  const std::vector<std::string>& top = w.git->asked[0];
  EXPECT_LE(top.size(), 60u) << "no more than a tall window shows: git matches each path against the whole index";
  EXPECT_TRUE(asks(top, "f0000")) << "before the list is drawn, its top";
  EXPECT_FALSE(asks(top, "f0999"));
  EXPECT_EQ(wb.shown().gitStatus->Changes[0].Additions, 2) << "the first rows show their counts";
  EXPECT_EQ(wb.shown().gitStatus->Changes[999].Additions, 0);
  EXPECT_EQ(totals(), "+\u2026 \u2212\u2026") << "a sum of the first rows is not the total";
  ASSERT_TRUE(w.finish("git.stats"));
  ASSERT_EQ(w.git->asked.size(), 2u);
  EXPECT_EQ(w.git->asked[1].size(), 1000u) << "then the whole status";
  // 1000 files at +2 and −1 each. The first rows were counted twice, once in view and once with
  // the whole, and must not be added twice.
  EXPECT_EQ(totals(), "+2000 \u22121000");

  // Scrolled down the list, the next status counts what is in view there.
  w.app->workbench.workbenchTab = WorkbenchTab::Changes;
  w.frames();
  ImGuiIO& io = ImGui::GetIO();
  const ProbeItem* row = nullptr;
  for (const ProbeItem& p : w.app->probe)
    if (!row && p.Label.find("f0001") != std::string::npos) row = &p;
  ASSERT_NE(row, nullptr);
  // ImGui scrolls the window under the mouse, so the pointer is put in the middle of a row. The
  // row is read before the next frame is drawn, because drawing fills the probe list again.
  io.MousePos = ImVec2(row->X + row->W / 2, row->Y + row->H / 2);
  for (int i = 0; i < 20; ++i) {
    // Set for each frame, as ImGui clears the wheel when a frame ends. One large value before the
    // loop would scroll a single time.
    io.MouseWheel = -20;
    w.frame();
  }
  w.frames();
  const auto [first, end] = wb.gitRowsShown;
  ASSERT_GT(first, 100) << "scrolled away from the top";
  // Taken one row below the first one in view, as a path that the next count has to ask for.
  const std::string shown = (*wb.gitRows)[static_cast<size_t>(first + 1)].Path;
  wb.refreshGit();
  ASSERT_TRUE(w.finish("git.status"));
  // The list changes while its counts are read: the older status's are dropped.
  wb.refreshGit();
  ASSERT_TRUE(w.finish("git.stats"));
  EXPECT_TRUE(asks(w.git->asked[2], shown));
  EXPECT_FALSE(asks(w.git->asked[2], "f0000"));
  ASSERT_TRUE(w.finish("git.status"));
  w.finishAll("git.stats");
  // Two asks for the first status, one for the rows in view of the dropped status, and two for the
  // status that replaced it. A dropped status that went on to its second ask would make six.
  EXPECT_EQ(w.git->asked.size(), 5u) << "the dropped status asked for nothing more";
  EXPECT_EQ(totals(), "+2000 \u22121000");
  (void)end;
}

// ---- the commit bar ----

// Staging files and typing the subject change the summary's text: the
// switches after it stay put, or a click aimed at Amend lands on Sign off.
TEST(CommitBar, TheSwitchesHoldTheirPlaceWhileStagingAndTyping) {
  testing::Windowed<Bench> w;
  w.show("/r");
  w.wb().workbenchTab = WorkbenchTab::Changes;
  w.frames();
  // Gives -1, -1 when the label is not on screen, which the check on signoff.x below catches
  // before the places are compared.
  auto place = [&](const std::string& label) {
    const ProbeItem* p = w.probe(label);
    return p ? ImVec2(p->X, p->Y) : ImVec2(-1, -1);
  };
  const ImVec2 signoff = place(locales::WorkbenchSignoff()), amend = place(locales::WorkbenchAmend());
  ASSERT_GE(signoff.x, 0.f);
  ASSERT_GT(amend.x, signoff.x);
  // Short and long numbers, no staged file at all, staging everything, and a subject past its
  // usual length: each changes the width of the text in front of the switches.
  struct Case {
    int staged, additions;
    bool stageAll;
    const char* message;
  } cases[] = {{1, 3, false, ""}, {12, 1234, false, "Parse the header once"}, {0, 0, true, "x"},
               {250, 9999, false, "A subject well past the seventy-two characters a subject line should keep to"}};
  for (const Case& c : cases) {
    std::vector<model::Change> list;
    // Two files beyond the staged ones stay unstaged, so the list is not empty even with staged at
    // 0. With staged at 1, f0 is staged and f1 and f2 are not.
    for (int i = 0; i < c.staged + 2; ++i) {
      model::Change ch = change("f" + std::to_string(i), i < c.staged);
      ch.Additions = c.additions;
      ch.Deletions = c.additions / 2;
      list.push_back(ch);
    }
    w.git->changes["/r"] = list;
    w.wb().refreshGit();
    w.finishAll("git.status");
    // The counts are queued by the status that has just been applied, so they can only be finished
    // after it.
    w.finishAll("git.stats");
    w.wb().gitStageAll = c.stageAll;
    w.wb().gitCommitMessage = c.message;
    w.frames();
    const std::string at = std::to_string(c.staged) + " staged, \"" + c.message + "\"";
    EXPECT_EQ(place(locales::WorkbenchSignoff()).x, signoff.x) << at;
    EXPECT_EQ(place(locales::WorkbenchAmend()).x, amend.x) << at;
    EXPECT_EQ(place(locales::WorkbenchAmend()).y, amend.y) << at;
  }
}

// The notice after a discard stands on the line of the switches: its button
// is as tall as their frame, so its label is not lower than theirs.
TEST(CommitBar, TheUndoNoticeSitsOnTheLineOfTheSwitches) {
  testing::Windowed<Bench> w;
  w.show("/r");
  w.wb().workbenchTab = WorkbenchTab::Changes;
  for (const char* lang : {"en", "zh-Hans"}) {
    msg::SetLanguage(lang);
    model::Snapshot s;
    s.Kind = "patch";
    s.Action = "discard";
    s.Path = "a.txt";
    w.wb().shown().gitLastSnapshot = s;
    w.wb().shown().gitSnapshotAt = w.now;
    w.frames();
    const ProbeItem* undo = w.probe(locales::WorkbenchUndoDiscard());
    const ProbeItem* note = w.probe(locales::WorkbenchDiscarded("a.txt"));
    const ProbeItem* amend = w.probe(locales::WorkbenchAmend());
    ASSERT_TRUE(undo && note && amend) << lang;
    // Middles are compared and not top edges, because buttons, labels and switches differ in
    // height. Half a pixel is allowed for rounding.
    const float line = amend->Y + amend->H / 2;
    EXPECT_NEAR(undo->Y + undo->H / 2, line, 0.5f) << lang;
    EXPECT_NEAR(note->Y + note->H / 2, line, 0.5f) << lang;
    // The labels are built from the catalog inside the language loop, so they match what is drawn
    // in that language. The last one is the summary with 0 files, as nothing is staged here.
    for (const std::string& neighbour : {locales::WorkbenchRecovery(), "✦ " + locales::WorkbenchAIDraftShort(),
                                         locales::WorkbenchStaged() + " " + locales::WorkbenchHistoryFiles(0)}) {
      const ProbeItem* n = w.probe(neighbour);
      ASSERT_TRUE(n) << neighbour;
      EXPECT_NEAR(n->Y + n->H / 2, line, 0.5f) << neighbour;
    }
  }
  msg::SetLanguage("en");
}

// ---- memory ----

TEST(Memory, CachedSwitchRestoresAndSharesTheLists) {
  Bench b;
  std::vector<model::Change> many;
  for (int i = 0; i < 100; ++i) many.push_back(change("f" + std::to_string(i)));
  b.git->changes["/r/a"] = many;
  b.show("/r/a");
  b.finishAll("git.stats");
  b.finish("git.remotes");
  b.wb().gitSearch = "f1";
  // The search text was set directly and not typed, so the rows have to be brought in line with it
  // by hand.
  b.app->workbench.syncGitRows();
  b.app->workbench.workbenchTab = WorkbenchTab::Changes;
  b.wb().shown().gitSelectedPath = "f10";
  b.wb().gitChosen = {"1:f10"};
  b.show("/r/b");
  EXPECT_TRUE(b.wb().repoMemory.at("/r/a").Status->Changes.size() == 100u);
  b.app->workbench.workbenchTab = WorkbenchTab::Branches;
  // Empties the queue, so the counts below include only what the return to A starts.
  b.host->tasks.clear();

  b.app->openRepo("/r/a");
  EXPECT_EQ(b.app->workbench.workbenchTab, WorkbenchTab::Changes);
  EXPECT_EQ(b.wb().shown().gitSelectedPath, "f10");
  EXPECT_EQ(b.wb().gitSearch, "f1");
  // The search, the tab and the selected file come back, but the set of chosen rows does not.
  EXPECT_TRUE(b.wb().gitChosen.empty());
  EXPECT_TRUE(b.wb().shown().gitStatus.sharedWith(b.wb().repoMemory.at("/r/a").Status)) << "shared, not copied";
  EXPECT_EQ(b.count("git.open"), 0);
  // The remembered list is shown at once, and a new status is still asked for, as the files may
  // have changed while B was on screen.
  EXPECT_EQ(b.count("git.status"), 1);
  EXPECT_EQ(b.count("git.remotes"), 0) << "lists the memory holds are not reloaded";
}

TEST(Memory, PatchFindsByKeyThenByRepository) {
  Bench b;
  // The entry's key and its repository's ID differ on purpose. Looking for /r/real finds no such
  // key and has to go on to the IDs.
  b.wb().repoMemory["/r/link"].Repo.ID = "/r/real";
  int hits = 0;
  b.app->patchSession("/r/real", [&](repoSessionMemory& m) { ++hits, m.StatusStale = true; });
  b.app->patchSession("", [&](repoSessionMemory&) { ++hits; });
  b.app->patchSession("/r/none", [&](repoSessionMemory&) { ++hits; });
  // One hit in total comes from the first call: neither the empty path nor the unknown one reached
  // an entry.
  EXPECT_EQ(hits, 1);
  EXPECT_TRUE(b.wb().repoMemory.at("/r/link").StatusStale);
}

// ---- tabs ----

TEST(Tabs, NinthDropsTheFirstAndClosingMovesToTheNeighbour) {
  Bench b;
  // The tabs hold eight, so opening /r/9 pushes out /r/1 and leaves /r/2 to /r/9. That puts /r/5
  // at index 3.
  for (int i = 1; i <= 9; ++i) b.show("/r/" + std::to_string(i));
  ASSERT_EQ(b.wb().openRepoTabs.size(), 8u);
  EXPECT_EQ(b.wb().openRepoTabs.front(), "/r/2");
  b.show("/r/5");
  EXPECT_EQ(b.wb().openRepoTabs[3], "/r/5") << "an existing tab keeps its place";

  // /r/5 is the one on screen, so the tab that moves into its place, /r/6, is shown. Closing /r/9
  // afterwards concerns a tab off screen.
  b.app->closeRepoTab("/r/5");
  EXPECT_EQ(b.wb().shown().gitRepo.Root, "/r/6");
  b.app->closeRepoTab("/r/9");
  b.finish("git.open");
  b.app->openRepo("/r/8");
  b.app->closeRepoTab("/r/8");
  EXPECT_EQ(b.wb().shown().gitRepo.Root, "/r/7") << "the last tab closed shows the new last";

  b.app->closeOtherRepoTabs("/r/7");
  EXPECT_EQ(b.wb().openRepoTabs, std::vector<std::string>{"/r/7"});
  b.app->closeRepoTab("/r/7");
  // With the last tab gone no repository is shown: the current path falls back to the home folder,
  // and the service is told with an empty ID.
  EXPECT_TRUE(b.wb().shown().gitRepo.Root.empty());
  EXPECT_EQ(b.app->currentPath(), "/home");
  EXPECT_EQ(b.git->activated.back(), "");
}

TEST(Tabs, CycleWrapsAndStartsFromTheEnds) {
  Bench b;
  b.wb().openRepoTabs = {"/r/a", "/r/b", "/r/c"};
  b.app->cycleRepoTab(-1);
  EXPECT_EQ(b.wb().shown().gitRepo.Root, "/r/c") << "no shown tab: backwards starts at the last";
  // Steps forward from the last tab and has to come round to the first; the step back after it
  // goes the other way over the same edge.
  b.app->cycleRepoTab(1);
  EXPECT_EQ(b.wb().shown().gitRepo.Root, "/r/a");
  b.app->cycleRepoTab(-1);
  EXPECT_EQ(b.wb().shown().gitRepo.Root, "/r/c");
}

TEST(Tabs, HeightClampAndLabels) {
  EXPECT_EQ(clampRepoTabsHeight(500, 1), 36);
  EXPECT_EQ(clampRepoTabsHeight(10, 1), 40);
  // Two tabs need 74, which is 38 more than the 36 of one, so 112 is cut to 74. Twenty tabs would
  // need far more than the limit of 302.
  EXPECT_EQ(clampRepoTabsHeight(112, 2), 74);
  EXPECT_EQ(clampRepoTabsHeight(900, 20), 302);
  // A stored 0 means that no height was chosen and gives 112. Other values are held between 40 and
  // 302.
  EXPECT_EQ(repoTabsHeightFromSettings(0), 112);
  EXPECT_EQ(repoTabsHeightFromSettings(10), 40);
  EXPECT_EQ(repoTabsHeightFromSettings(999), 302);
  // Separators at the end are dropped before the last segment is taken, for both kinds of slash. A
  // path that is nothing but the root keeps its slash instead of getting an empty label.
  EXPECT_EQ(repoTabLabel("/home/me/proj/"), "proj");
  EXPECT_EQ(repoTabLabel("C:\\work\\app\\"), "app");
  EXPECT_EQ(repoTabLabel("/"), "/");
  EXPECT_EQ(repoName("/a/b"), "b");
  EXPECT_EQ(repoName("a\\b"), "b");

  Bench b;
  b.wb().openRepoTabs = {"/r/a", "/r/b"};
  b.app->setRepoTabsHeight(true, 112);
  EXPECT_EQ(b.settings->cur.Git.RepoTabsHeight, 74) << "clamped before it is stored";
}

// ---- reset ----

TEST(Reset, SwitchEmptiesTheChangesAndClosesDialogs) {
  Bench b;
  b.git->changes["/r/a"] = {change("a.txt")};
  b.show("/r/a");
  b.wb().gitSearch = "x";
  // A question about discarding files in A must not stay open over B, where confirming it would
  // concern another repository.
  b.app->requestConfirm(DiscardConfirm{});
  b.wb().lfsRepoID = "/r/a";
  // The open of B is not finished, so the checks below show that the switch itself empties the
  // view, without waiting for the service's answer.
  b.app->openRepo("/r/b");
  EXPECT_TRUE(b.wb().shown().gitStatus->Changes.empty());
  EXPECT_TRUE(b.wb().gitRows->empty());
  EXPECT_EQ(b.wb().gitSearch, "");
  EXPECT_FALSE(b.app->confirmOpen());
  EXPECT_EQ(b.app->confirmKindName(), "");
  EXPECT_EQ(b.wb().lfsRepoID, "");
  EXPECT_TRUE(b.wb().lfsInstalled);
}

// A software renderer pays for every pixel filled: the frame's clear paints
// the window's background, and neither the window, the page, nor its main
// area and columns, over which nothing else lies, paint it again.
TEST(Frames, TheWindowBackgroundIsPaintedOnlyByTheClear) {
  testing::Windowed<Bench> w;
  w.show("/r/a");
  w.frames(3);
  // ImGui names a child window after its parent and adds an ID, so the full name is not known here
  // and a part of it is searched for. Windows that were not active are passed over.
  auto windowNamed = [](std::string_view part) -> ImGuiWindow* {
    for (ImGuiWindow* win : GImGui->Windows)
      if (std::string_view(win->Name).find(part) != std::string_view::npos && win->WasActive) return win;
    return nullptr;
  };
  // Each filled triangle of a window's own draw list, with its area and colour.
  auto fills = [](const ImGuiWindow& win, const std::function<void(float, ImU32)>& each) {
    const ImDrawList& dl = *win.DrawList;
    for (const ImDrawCmd& cmd : dl.CmdBuffer)
      for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
        const ImDrawVert* v[3];
        for (int k = 0; k < 3; ++k) v[k] = &dl.VtxBuffer[cmd.VtxOffset + dl.IdxBuffer[cmd.IdxOffset + e + k]];
        // Half the cross product of two sides. For a right triangle with sides 10 and 4 that is 40
        // / 2 = 20, and the two triangles of a filled rectangle add up to its area.
        const float area = std::abs((v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                                    (v[2]->pos.x - v[0]->pos.x) * (v[1]->pos.y - v[0]->pos.y)) / 2;
        each(area, v[0]->col);
      }
  };
  const ImU32 background = ImGui::GetColorU32(ImGuiCol_WindowBg);
  ASSERT_EQ(background, col(palette(w.app->theme).Background)) << "the page's colour is the one cleared";
  for (const char* part : {"##window", "/##workbench-page", "/##workbench-main", "/##queue-column", "/##viewer-column"}) {
    // A part that starts with a slash is a child window and is searched for by a piece of its
    // name; the other one is looked up by its full name.
    ImGuiWindow* win = part[0] == '/' ? windowNamed(part) : ImGui::FindWindowByName(part);
    ASSERT_NE(win, nullptr) << part;
    float painted = 0;
    fills(*win, [&](float area, ImU32 c) {
      if (c == background) painted += area;
    });
    // A quarter of the window's area leaves room for small shapes in the same colour, while one
    // fill of the whole window would go well over it.
    EXPECT_LT(painted, win->Size.x * win->Size.y / 4) << part;
  }
}

}  // namespace
}  // namespace fq::views::workbench_test
