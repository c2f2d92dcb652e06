// Headless tests of the operation controls over a fake repository service:
// which completions survive a switch to another repository, the abort's
// failure and success rules, and the refusals and payloads of the requests.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::operations_test {
namespace {

// One object answers for the operations, rewriting and repository tools services. Each writing
// call puts a line with its arguments into calls and answers with whatever fail holds at that
// moment. The bench runs a task's work only when the task is finished, so a test may start a
// control first, set fail afterwards and still decide the outcome.
class FakeGit : public testing::OpeningGit,
                public ports::OperationsAPI,
                public ports::RewritingAPI,
                public ports::RepoToolsAPI {
 public:
  // Reads kind at the time of the call, so a test that changes kind must load the status again
  // before the app sees the new operation.
  Result<model::Worktree> Status(const ctx::Context&, const std::string& id) override {
    model::Worktree w = testing::CleanStatus(id);
    w.Operation.Kind = kind;
    return w;
  }
  Err ContinueOperation(const ctx::Context&, const std::string& id) override { return note("continue " + id); }
  Err SkipOperation(const ctx::Context&, const std::string& id) override { return note("skip " + id); }
  // The call is noted before the outcome is known, so a failed abort is listed as well; abortSnap
  // goes back only on success.
  Result<model::Snapshot> AbortOperation(const ctx::Context&, const std::string& id) override {
    if (Err e = note("abort " + id)) return e;
    return abortSnap;
  }
  Err StartBisect(const ctx::Context&, const std::string& id, const std::string& bad) override {
    return note("bisect-start " + id + " " + bad);
  }
  Err BisectMark(const ctx::Context&, const std::string& id, const std::string& mark) override {
    return note("mark " + id + " " + mark);
  }
  Err BisectMarkRev(const ctx::Context&, const std::string& id, const std::string& rev,
                    const std::string& mark) override {
    return note("mark-rev " + id + " " + rev + " " + mark);
  }
  // Snapshot and count are filled in before the outcome is returned, so even a failing clean hands
  // over cleanSnap. The test of a failed clean rests on this order.
  Err CleanUntracked(const ctx::Context&, const std::string& id, model::Snapshot& snap, int& count) override {
    snap = cleanSnap;
    count = 3;
    return note("clean " + id);
  }
  // Keeps the branches it was handed, whether or not the call fails, so a test can check which
  // ones the confirmation sent.
  Result<std::vector<std::string>> DeleteMergedBranches(const ctx::Context&, const std::string& id,
                                                        const std::vector<model::Branch>& confirmed) override {
    mergedConfirmed = confirmed;
    if (Err e = note("delete-merged " + id)) return e;
    return merged;
  }
  // An empty base still leaves its separating space: from the root in /a the note reads
  // "rebase-start /a", two spaces, then "root".
  Err StartInteractiveRebase(const ctx::Context&, const std::string& id, const std::string& base,
                             bool root) override {
    return note("rebase-start " + id + " " + base + (root ? " root" : ""));
  }

  // Every recorded call passes through here. A null fail means success; anything else is the error
  // the service answers with, and it stays in force until a test resets it.
  Err note(const std::string& call) {
    calls.push_back(call);
    return fail;
  }
  std::string kind;
  Err fail;
  // With an empty ID, as at the start, these stand for an operation that saved no snapshot.
  model::Snapshot abortSnap, cleanSnap;
  std::vector<std::string> merged;
  std::vector<model::Branch> mergedConfirmed;
  std::vector<std::string> calls;
};

struct Bench : testing::AppBench<FakeGit> {
  // The app queues this load as it starts. Finishing it leaves the queue empty, which the check
  // for "no repository" needs.
  Bench() { finishAll("git.recent"); }
  // Opens the repository and lets every load it starts land; tasks named
  // `held` keep waiting.
  void show(const std::string& path, const std::string& held = "") {
    // Finishing a task can take it out of the queue and add others, so the indexes do not outlive
    // one Finish. The inner loop therefore stops after each one and the outer loop scans again
    // from 0, until a whole pass finds nothing to run except held tasks.
    app->openRepo(path);
    for (bool ran = true; ran;) {
      ran = false;
      for (size_t i = 0; i < host->tasks.size() && !ran; ++i)
        if (host->tasks[i]->name != held) {
          host->Finish(i);
          ran = true;
        }
    }
  }
};

// [SECTION] Completions after a repository switch

// Whether or not the task itself names its repository, an answer for the one
// left reports, toasts and reads nothing in the one shown now.
TEST(OperationControls, CompletionsDropAfterARepositorySwitch) {
  // start triggers the control directly, past its button or dialog; task is the name under which
  // its work must then be queued.
  struct Case {
    const char* name;
    std::function<void(App&)> start;
    const char* task;
  };
  // The commit mark is given with spaces around its revision, and the rebase has to be requested
  // before it is run, because the run takes its base from the fields the request fills.
  const Case cases[] = {
      {"continue", [](App& a) { a.operation.continueOperation(); }, "git.operation.continue"},
      {"skip", [](App& a) { a.operation.skipOperation(); }, "git.operation.skip"},
      {"abort", [](App& a) { a.operation.abortOperation(); }, "git.operation.abort"},
      {"banner mark", [](App& a) { a.operation.bisectMark("good"); }, "git.bisect.good"},
      {"commit mark", [](App& a) { a.operation.bisectMarkRev(" c0ffee ", "bad"); }, "git.bisect.bad"},
      {"bisect start", [](App& a) { a.operation.runStartBisect("c0ffee"); }, "git.bisect.start"},
      {"clean", [](App& a) { a.operation.runCleanUntracked(); }, "git.clean"},
      {"interactive rebase",
       [](App& a) {
         a.operation.requestInteractiveRebase({"p1"});
         a.operation.runInteractiveRebase();
       },
       "git.rebase.start"},
  };
  for (const Case& c : cases) {
    for (bool failing : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (failing ? " failing" : " succeeding"));
      Bench b;
      // Marks are accepted only during a bisect, so "git.bisect.good" and "git.bisect.bad" get
      // that kind. "git.bisect.start" has the same prefix but begins one, so it is left without an
      // operation like the other rows.
      b.git->kind = std::string(c.task).rfind("git.bisect.", 0) == 0 && std::string(c.task) != "git.bisect.start"
                        ? "bisect"
                        : "";
      b.show("/a");
      c.start(*b.app);
      // Without this the case could pass for nothing: a control that started no task would also
      // leave no error, toast or undo behind.
      ASSERT_EQ(b.count(c.task), 1);
      // The second repository loads fully while the first one's task keeps waiting. The toast is
      // then cleared, so one found later can only come from the late completion.
      b.show("/b", c.task);
      b.app->toastMsg.clear();
      // Setting the outcome this late still works, since the held call reads fail when finish runs
      // it.
      b.git->fail = failing ? apperr::New(apperr::Kind::Git, c.task, "boom") : nullptr;
      ASSERT_TRUE(b.finish(c.task));
      EXPECT_EQ(b.app->errorMsg, "");
      EXPECT_EQ(b.app->toastMsg, "");
      EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, "") << "the left repository's undo offered";
      // Opening /b has already finished its own status load, so one waiting here could only have
      // been queued by the completion.
      EXPECT_EQ(b.count("git.status"), 0) << "the shown repository read again for the left one's answer";
    }
  }
}

// Walks one bench through clean and delete merged, each finished after a switch, then in place,
// then failing. The steps build on each other: cleanSnap, the shown repository and the waiting
// tasks carry over from one to the next.
TEST(OperationControls, CleanLeavesItsUndoToTheLeftRepositoryAndDeleteMergedToastsAcrossASwitch) {
  Bench b;
  b.show("/a");
  // With an ID the snapshot would be worth offering, so the empty ID seen in /b shows that the
  // completion was dropped, not that there was nothing to undo.
  b.git->cleanSnap.ID = "snap-1";
  b.app->operation.runCleanUntracked();
  b.show("/b", "git.clean");
  ASSERT_TRUE(b.finish("git.clean"));
  // The undo notice goes with the switch, as every other does: it would
  // restore into the repository shown, which is refused.
  EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, "") << "beta offers alpha's undo";
  EXPECT_EQ(b.app->toastMsg, "");

  // A failed clean whose snapshot was written leaves it to the recovery panel.
  b.app->shown().gitLastSnapshot = {};
  // This clean runs in /b and finishes there. FakeGit still hands out "snap-1" along with the
  // error, so the empty ID below shows that a failed clean offers no undo even when it has a
  // snapshot.
  b.git->fail = apperr::New(apperr::Kind::Git, "git.clean", "boom");
  b.app->operation.runCleanUntracked();
  ASSERT_TRUE(b.finish("git.clean"));
  EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, "");
  // A failure in the repository still shown is reported, unlike one that arrives after a switch.
  EXPECT_FALSE(b.app->errorMsg.empty());

  b.git->fail = nullptr;
  // Two names come back, so the toast has to say "2".
  b.git->merged = {"x", "y"};
  b.show("/a");
  b.app->operation.deleteMergedBranches();
  b.show("/b", "git.branch.cleanup");
  b.app->toastMsg.clear();
  ASSERT_TRUE(b.finish("git.branch.cleanup"));
  // Deleting merged branches is the exception among these completions: its count is told even when
  // another repository is shown by then, while the reloads are left out.
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchMergedBranchesDeleted("2"));
  EXPECT_EQ(b.count("git.branches"), 0) << "the rest of the completion dropped";

  // In place: branches and status reload, the doctor only while maintenance is open.
  b.git->merged.clear();
  // The doctor scan counted below depends on this flag.
  b.app->healthPanel.maintenanceOpen = true;
  b.app->operation.deleteMergedBranches();
  ASSERT_TRUE(b.finish("git.branch.cleanup"));
  // An empty result is a success too: it is announced as "0" and still reloads.
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchMergedBranchesDeleted("0"));
  EXPECT_EQ(b.count("git.branches"), 1);
  EXPECT_EQ(b.count("git.doctor.scan"), 1);

  // A failed delete reports and reloads nothing.
  b.finishAll("git.branches");
  // The reloads queued by the success above are still waiting. They have to be run off first, or
  // the zero counts at the end would find them.
  b.finishAll("git.status");
  b.git->fail = apperr::New(apperr::Kind::Validation, "git.branch.cleanup", "detached HEAD");
  b.app->toastMsg.clear();
  b.app->operation.deleteMergedBranches();
  ASSERT_TRUE(b.finish("git.branch.cleanup"));
  EXPECT_EQ(b.app->toastMsg, "");
  EXPECT_FALSE(b.app->errorMsg.empty());
  EXPECT_EQ(b.count("git.branches"), 0);
  EXPECT_EQ(b.count("git.status"), 0);
}

// [SECTION] Abort

TEST(OperationControls, AbortFailureOffersTheCommandAndKeepsOnlySpecificMessages) {
  // Two separate rules are checked in one row: copy depends only on the kind of operation,
  // ownMessage only on the error's kind.
  struct Case {
    const char* kind;
    apperr::Kind code;
    const char* copy;
    bool ownMessage;
  };
  // For example, a merge failing with GitConflict offers "git merge --abort" under the generic
  // message, while a rebase failing with GitLocked offers its command and keeps the error's own
  // message. The row without a kind has no command to offer.
  const Case cases[] = {
      {"merge", apperr::Kind::GitConflict, "git merge --abort", false},
      {"rebase", apperr::Kind::GitLocked, "git rebase --abort", true},
      {"bisect", apperr::Kind::Git, "git bisect reset", false},
      {"cherry-pick", apperr::Kind::GitSnapshot, "git cherry-pick --abort", true},
      {"revert", apperr::Kind::GitAuth, "git revert --abort", true},
      {"am", apperr::Kind::GitMissing, "git am --abort", true},
      {"", apperr::Kind::Git, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::string(apperr::Name(c.code)));
    Bench b;
    b.git->kind = c.kind;
    b.show("/a");
    b.app->operation.abortOperation();
    b.git->fail = apperr::New(c.code, "git.operation.abort", "it went wrong");
    ASSERT_TRUE(b.finish("git.operation.abort"));
    EXPECT_EQ(b.app->abortCopyCmd, c.copy);
    if (c.ownMessage) {
      EXPECT_EQ(b.app->errorCode, apperr::Name(c.code));
      EXPECT_NE(b.app->errorMsg, locales::WorkbenchAbortFailed());
    } else {
      // The generic message replaces the code as well: the merge row fails with GitConflict, yet
      // the code shown is "git".
      EXPECT_EQ(b.app->errorCode, "git");
      EXPECT_EQ(b.app->errorMsg, locales::WorkbenchAbortFailed());
    }
    EXPECT_EQ(b.count("git.status"), 0) << "no refresh after a failed abort";
    EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, "");

    // The next success clears the offered command.
    b.git->fail = nullptr;
    // The same operation is aborted again on the same bench, so the command left by the failure is
    // there to be cleared.
    b.app->operation.abortOperation();
    ASSERT_TRUE(b.finish("git.operation.abort"));
    EXPECT_EQ(b.app->abortCopyCmd, "");
  }
}

// The ID alone decides between the two outcomes. Without one the toast only says the abort is done
// and no notice time is set; with "s-7" the toast speaks of a saved state, and the snapshot and
// its time are kept for the notice.
TEST(OperationControls, AbortSuccessKeepsTheSnapshotWithAnId) {
  Bench b;
  b.git->kind = "merge";
  b.show("/a");
  b.app->operation.abortOperation();
  ASSERT_TRUE(b.finish("git.operation.abort"));
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchAborted());
  EXPECT_EQ(b.app->shown().gitSnapshotAt, std::chrono::steady_clock::time_point{}) << "no restore notice";
  // The refresh is queued by the completion and has not run yet, so it can be counted here.
  EXPECT_EQ(b.count("git.status"), 1);

  b.git->abortSnap.ID = "s-7";
  b.app->operation.abortOperation();
  ASSERT_TRUE(b.finish("git.operation.abort"));
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchAbortSaved());
  EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, "s-7");
  EXPECT_NE(b.app->shown().gitSnapshotAt, std::chrono::steady_clock::time_point{});
}

// [SECTION] The banner in frames

// Presses and releases the pointer over the last widget drawn with the label
// (a dialog's button comes after the banner's of the same name).
bool clickLast(App& a, testing::Headless& gui, const std::string& label) {
  auto frame = [&] { gui.Frame([&] { a.View(); }); };
  // A dialog that has just opened can need a frame to settle its size and place, so two are drawn
  // before any position is read.
  frame();
  frame();
  const ProbeItem* found = nullptr;
  // The loop has no early exit, so a later match replaces an earlier one and the last widget drawn
  // wins.
  for (const ProbeItem& p : a.probe)
    if (p.Label == label) found = &p;
  if (!found) return false;
  // The centre is copied out before another frame is drawn, because found points into the probe
  // list.
  const ImVec2 at(found->X + found->W / 2, found->Y + found->H / 2);
  ImGuiIO& io = ImGui::GetIO();
  // An ImGui button acts when the mouse is released over the item it was pressed on, so hover,
  // press and release each get a frame. The position is set again every time to keep the pointer
  // in place.
  io.MousePos = at;
  frame();
  io.MousePos = at;
  io.MouseDown[0] = true;
  frame();
  io.MousePos = at;
  io.MouseDown[0] = false;
  frame();
  // True says only that the label was drawn and clicked, so callers check the effect themselves.
  return true;
}

TEST(OperationControls, BannerButtonsRunTheControls) {
  Bench b;
  testing::Headless gui;
  // clickLast finds widgets through the probe list, so probing has to be on before the first
  // frame.
  b.app->probeEnabled = true;
  b.git->kind = "merge";
  b.show("/a");
  ASSERT_TRUE(clickLast(*b.app, gui, locales::WorkbenchContinue()));
  EXPECT_EQ(b.count("git.operation.continue"), 1);
  EXPECT_FALSE(clickLast(*b.app, gui, locales::WorkbenchOperationSkip())) << "git cannot skip in a merge";
  b.git->kind = "rebase";
  // The banner follows the loaded status, so the new kind shows only after this refresh has
  // landed.
  b.app->workbench.refreshGit();
  b.finishAll("git.status");
  ASSERT_TRUE(clickLast(*b.app, gui, locales::WorkbenchOperationSkip()));
  EXPECT_EQ(b.count("git.operation.skip"), 1);

  // A bisect offers its marks instead, none of them while the automated run runs.
  b.git->kind = "bisect";
  b.app->workbench.refreshGit();
  b.finishAll("git.status");
  ASSERT_TRUE(clickLast(*b.app, gui, locales::WorkbenchBisectBad()));
  EXPECT_EQ(b.count("git.bisect.bad"), 1);
  // The run is tied to a repository by its ID; here it is the one shown, so its banner loses the
  // marks and the abort too.
  b.app->bisectRun.bisectRunRepo = b.app->shownRepo().ID;
  b.app->bisectRun.bisectRunRunning = true;
  EXPECT_FALSE(clickLast(*b.app, gui, locales::WorkbenchBisectGood()));
  EXPECT_FALSE(clickLast(*b.app, gui, locales::WorkbenchAbort()));
  b.app->bisectRun.bisectRunRunning = false;

  // Abort asks first; the dialog's button runs it. A failure offers the
  // command to copy.
  ASSERT_TRUE(clickLast(*b.app, gui, locales::WorkbenchAbort()));
  EXPECT_EQ(b.app->confirmKindName(), "abort-operation");
  {
    // A bisect makes no commits: its abort says where HEAD goes back to.
    std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->Message, locales::WorkbenchAbortBisectMessage());
    EXPECT_EQ(e->Message.find("Commits"), std::string::npos) << e->Message;
  }
  // The first click only opened the dialog. With both labels now on screen, the second click lands
  // on the dialog's button, which is drawn last, and queues the task.
  EXPECT_EQ(b.count("git.operation.abort"), 0);
  ASSERT_TRUE(clickLast(*b.app, gui, locales::WorkbenchAbort()));
  ASSERT_EQ(b.count("git.operation.abort"), 1);
  b.git->fail = apperr::New(apperr::Kind::Git, "git.operation.abort", "boom");
  ASSERT_TRUE(b.finish("git.operation.abort"));
  ASSERT_TRUE(clickLast(*b.app, gui, msg::T("workbenchAbortCopyCommand")));
  EXPECT_EQ(b.host->copied, (std::vector<std::string>{"git bisect reset"}));
}

// [SECTION] Refusals and payloads

TEST(OperationControls, RefusalsStartNothing) {
  // No repository is opened yet, so every control called up to the first check must return without
  // queueing a task.
  Bench b;
  b.app->operation.continueOperation();
  b.app->operation.skipOperation();
  b.app->operation.abortOperation();
  b.app->operation.bisectMark("good");
  b.app->operation.runStartBisect("c0ffee");
  b.app->operation.runCleanUntracked();
  b.app->operation.deleteMergedBranches();
  EXPECT_TRUE(b.host->tasks.empty()) << "no repository";

  b.git->kind = "rebase";
  b.show("/a");
  b.app->operation.bisectMarkRev("c0ffee", "good");
  EXPECT_EQ(b.count("git.bisect.good"), 0) << "not a bisect";
  b.app->operation.requestStartBisect("c0ffee");
  EXPECT_FALSE(b.app->confirmOpen()) << "a bisect does not start during another operation";
  b.app->operation.requestInteractiveRebase({"p1"});
  EXPECT_FALSE(b.app->confirmOpen());

  b.git->kind = "bisect";
  b.app->workbench.refreshGit();
  b.finishAll("git.status");
  // Makes sure the bisect has reached the app, so that the refusals below come from the automated
  // run and not from a stale status.
  ASSERT_EQ(b.app->shown().gitStatus->Operation.Kind, "bisect");
  b.app->bisectRun.bisectRunRepo = b.app->shownRepo().ID;
  b.app->bisectRun.bisectRunRunning = true;
  b.app->operation.bisectMark("bad");
  b.app->operation.bisectMarkRev("c0ffee", "bad");
  EXPECT_EQ(b.count("git.bisect.bad"), 0) << "the automated run owns the marks";
  b.app->bisectRun.bisectRunRunning = false;
  // A revision of nothing but spaces is refused; " c0ffee " loses its spaces and reaches the
  // service as "mark-rev /a c0ffee bad".
  b.app->operation.bisectMarkRev("   ", "bad");
  EXPECT_EQ(b.count("git.bisect.bad"), 0);
  b.app->operation.bisectMarkRev(" c0ffee ", "bad");
  ASSERT_TRUE(b.finish("git.bisect.bad"));
  EXPECT_EQ(b.git->calls.back(), "mark-rev /a c0ffee bad");

  // Clean asks only when the last status lists an untracked change; delete
  // merged only with a branch list.
  b.app->operation.requestCleanUntracked();
  EXPECT_FALSE(b.app->confirmOpen());
  // The status loaded so far lists no untracked change, so one is put in by hand to let the same
  // request through.
  b.app->shown().gitStatus.edit().Changes.push_back(model::Change{});
  b.app->shown().gitStatus.edit().Changes.back().Untracked = true;
  b.app->operation.requestCleanUntracked();
  EXPECT_TRUE(b.app->confirmOpen());
  EXPECT_EQ(b.app->confirmKindName(), "clean-untracked");
  // Closed so that the next check of confirmOpen speaks only for the delete request.
  b.app->closeConfirm();
  b.app->operation.requestDeleteMergedBranches();
  EXPECT_FALSE(b.app->confirmOpen());
  // A single blank entry is enough: the request asks as soon as the list is not empty.
  b.app->branches.gitBranches.resize(1);
  b.app->operation.requestDeleteMergedBranches();
  EXPECT_EQ(b.app->confirmKindName(), "delete-merged-branches");
}

TEST(OperationControls, DeleteMergedSendsTheBranchesListedWhenAsked) {
  Bench b;
  b.show("/a");
  auto branch = [](std::string name, std::string hash, bool current, bool remote) {
    model::Branch x;
    x.Name = std::move(name);
    x.Hash = std::move(hash);
    x.Current = current;
    x.Remote = remote;
    return x;
  };
  // One current, one plain local and one remote branch: only "feat" is left to be sent, since the
  // current branch and remote ones are filtered out.
  b.app->branches.gitBranches = {branch("main", "c1", true, false), branch("feat", "f1", false, false),
                                 branch("origin/feat", "f0", false, true)};
  b.app->operation.requestDeleteMergedBranches();
  ASSERT_EQ(b.app->confirmKindName(), "delete-merged-branches");
  // The entry is built from the payload made by the request, so its action works on the branches
  // listed at that time.
  auto entry = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(entry.has_value());
  // A branch that appears while the dialog is open was never shown as one to delete.
  b.app->branches.gitBranches.push_back(branch("late", "l1", false, false));
  entry->Action();
  ASSERT_TRUE(b.finish("git.branch.cleanup"));
  ASSERT_EQ(b.git->mergedConfirmed.size(), 1u);
  EXPECT_EQ(b.git->mergedConfirmed[0].Name, "feat");
  // The hash goes along with the name, because a branch is deleted only while its tip is still the
  // one listed.
  EXPECT_EQ(b.git->mergedConfirmed[0].Hash, "f1");
}

TEST(OperationControls, BisectStartAndInteractiveRebasePayloads) {
  Bench b;
  b.show("/a");
  b.app->operation.requestStartBisect("  abc123  ");
  EXPECT_EQ(b.app->confirmKindName(), "start-bisect");
  // The spaces are trimmed when the request is made, so the dialog and the run both work with
  // "abc123".
  EXPECT_EQ(std::get<StartBisectConfirm>(b.app->confirmPayload).Hash, "abc123");
  b.app->operation.runStartBisect(std::get<StartBisectConfirm>(b.app->confirmPayload).Hash);
  ASSERT_TRUE(b.finish("git.bisect.start"));
  EXPECT_EQ(b.git->calls.back(), "bisect-start /a abc123");

  // The dialog shows the base cut to 12; the service gets all of it.
  const std::string base = "0123456789abcdef0123456789abcdef01234567";
  b.app->closeConfirm();
  // Of several parents the first becomes the base; "second-parent" plays no part.
  b.app->operation.requestInteractiveRebase({base, "second-parent"});
  EXPECT_EQ(b.app->confirmKindName(), "interactive-rebase");
  EXPECT_FALSE(b.app->operation.rebaseStartRoot);
  const std::optional<ConfirmEntry> entry = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(entry);
  // The base starts "0123456789abcdef", so its first 12 characters end in "ab" and a space must
  // follow. The next check makes sure that the 13th, "c", is not in the message.
  EXPECT_NE(entry->Message.find("0123456789ab "), std::string::npos) << entry->Message;
  EXPECT_EQ(entry->Message.find("0123456789abc"), std::string::npos);
  // A selection is put in so that the successful start can be seen to clear it.
  b.app->history.gitCommitSelection = {"x"};
  b.app->operation.runInteractiveRebase();
  ASSERT_TRUE(b.finish("git.rebase.start"));
  EXPECT_EQ(b.git->calls.back(), "rebase-start /a " + base);
  EXPECT_TRUE(b.app->history.gitCommitSelection.empty());

  // A commit without parents has nothing below it to serve as base, so the request sets the root
  // flag and leaves the base empty.
  b.app->operation.requestInteractiveRebase({});
  EXPECT_TRUE(b.app->operation.rebaseStartRoot);
  EXPECT_EQ(b.app->operation.rebaseStartBase, "");
  b.app->operation.runInteractiveRebase();
  ASSERT_TRUE(b.finish("git.rebase.start"));
  EXPECT_EQ(b.git->calls.back(), "rebase-start /a  root");

  // Not from the root and no base: nothing starts.
  b.app->operation.rebaseStartRoot = false;
  b.app->operation.runInteractiveRebase();
  // The base is still empty from the request above, and with the flag off the run has neither a
  // base nor the root to start from.
  EXPECT_EQ(b.count("git.rebase.start"), 0);
}

}  // namespace
}  // namespace fq::views::operations_test
