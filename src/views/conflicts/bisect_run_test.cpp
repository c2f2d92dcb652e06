// Tests of the automated bisect dialog over a fake service: the output ring,
// the form's checks, the run's sequence and its coalesced output, cancelling,
// failures before and after the bisect started, a repository switch during a
// run, and the panels as drawn.
#include "views/conflicts/bisect_run.h"

#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/format.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::bisect_run_test {
namespace {

// All three ids are 40 characters, the full form; drawn labels are looked up by the first seven,
// so kFirst appears as c0ffee1.
const std::string kGood(40, 'a'), kBad(40, 'b'), kFirst = "c0ffee1234567890c0ffee1234567890c0ffee12";

// Stands in for git: each test sets the public fields before the task is finished, and `calls`
// records history and run requests in order, with brackets that make an empty or untrimmed
// argument visible.
class FakeBisect : public testing::OpeningGit, public ports::OperationsAPI, public ports::HistoryAPI {
 public:
  Result<model::Worktree> Status(const ctx::Context&, const std::string& id) override {
    model::Worktree w = testing::CleanStatus(id);
    w.Operation.Kind = operation;
    return w;
  }
  // Records the request even when it then fails. Commit i gets its digit repeated forty times as
  // the hash, so ids stay distinct and numeric only for limits up to 10; the dialog asks for 6.
  Result<model::HistoryPage> History(const ctx::Context&, const model::HistoryRequest& req) override {
    calls.push_back("history " + req.RepoID + " " + std::to_string(req.Limit) + " [" + req.Branch + "]");
    if (historyErr) return historyErr;
    model::HistoryPage page;
    for (int i = 0; i < req.Limit; ++i) {
      model::CommitInfo c;
      c.Hash = std::string(40, static_cast<char>('0' + i));
      c.Subject = "commit " + std::to_string(i);
      page.Commits.push_back(c);
    }
    return page;
  }
  // Sends all its output before it returns. The result is filled in before either error, so a
  // cancelled or failed run still hands back how far it got, and cancellation wins over `runErr`.
  Err BisectRun(const ctx::Context& c, const std::string& repoID, const std::string& good, const std::string& bad,
                const std::string& command, const std::function<void(const model::BisectEvent&)>& onEvent,
                model::BisectRunResult& out) override {
    calls.push_back("run " + repoID + " [" + good + "] [" + bad + "] [" + command + "]");
    // Even numbers go to stdout and odd ones to stderr, while the numbering runs across both, so a
    // test can tell the order of the merged output.
    for (int i = 0; i < lines; ++i) onEvent({i % 2 ? "stderr" : "stdout", "line " + std::to_string(i)});
    out = result;
    if (c.IsDone()) return apperr::New(apperr::Kind::Cancelled, "git.bisect.run", "");
    return runErr;
  }

  std::string operation;
  int lines = 0;
  model::BisectRunResult result = found();
  Err runErr, historyErr;
  std::vector<std::string> calls;

  // The default outcome, a finished search. Tests that need another one reset `result` to {}
  // first, so that no first bad commit or status is left over from here.
  static model::BisectRunResult found() {
    model::BisectRunResult r;
    r.Good = kGood;
    r.Bad = kBad;
    r.FirstBad = kFirst;
    r.Subject = "broke it";
    r.Steps = 3;
    r.Status = "found";
    r.InProgress = true;
    return r;
  }
};

struct Bench : testing::Windowed<testing::AppBench<FakeBisect>> {
  Bench() : Windowed(1280, 900) { show("/repo"); }
  BisectRunDialog& d() { return app->bisectRun; }
  // Hides the base method to turn a missing task into a test failure; otherwise a misspelt name
  // would let the test go on with nothing run.
  void finish(std::string_view name, Err forced = nullptr) {
    if (!AppBench::finish(name, forced)) ADD_FAILURE() << "no task " << name;
  }
  // The kind reaches the window only through a status read, so the refresh must be started and
  // finished before a test can rely on the new operation.
  void operationNow(const std::string& kind) {
    git->operation = kind;
    app->workbench.refreshGit();
    finishAll("git.status");
  }
  // Opens the dialog, fills the form and confirms: the run waits to be finished.
  void startRun(const std::string& command = "sh ./judge.sh") {
    d().openBisectRun();
    finish("git.bisect.recent");
    // The blanks around both values are deliberate: later checks expect them trimmed. The bad
    // revision is left at HEAD, which opening the dialog filled in.
    d().bisectRunGood = " " + kGood + " ";
    d().bisectRunCommand = " " + command + " ";
    d().requestBisectRun();
    // A failed assertion here leaves only this helper, not the calling test, which then continues
    // and reports further failures.
    ASSERT_TRUE(d().bisectRunConfirm);
    d().startBisectRun();
    ASSERT_TRUE(d().bisectRunRunning);
  }
};

TEST(BisectOutputRing, KeepsTheNewestLinesWithinBothLimits) {
  struct ringCase {
    const char* name;
    size_t count, length;
    size_t kept;
  };
  // Each line costs its length plus one. 250 lines of 6 make 1,750 bytes, so the count decides;
  // lines of 999 cost 1,000, and 24 make 24,000 while a 25th would pass 24,576.
  const ringCase cases[] = {
      {"250 short lines keep the newest 200", 250, 6, 200},
      {"two 16,000-byte lines exceed the bytes: the newer stays alone", 2, 16000, 1},
      {"one line over the byte limit still stays", 1, 30000, 1},
      {"lines of 1,000 bytes: 24 fit", 40, 999, 24},
  };
  for (const ringCase& c : cases) {
    BisectOutputRing ring;
    for (size_t i = 0; i < c.count; ++i) {
      // The index at the front survives the padding, so the last line kept can be recognised as
      // the newest one added.
      std::string line = std::to_string(i);
      line.resize(c.length, '.');
      ring.append(line);
    }
    ASSERT_EQ(ring.lines.size(), c.kept) << c.name;
    EXPECT_EQ(ring.lines.back().substr(0, std::to_string(c.count - 1).size()), std::to_string(c.count - 1))
        << c.name;
    // Counts the bytes again from the lines held, which catches a running total that was not
    // lowered when old lines were dropped.
    size_t bytes = 0;
    for (const std::string& l : ring.lines) bytes += l.size() + 1;
    EXPECT_EQ(ring.bytes, bytes) << c.name;
  }
}

TEST(BisectRunForm, ChecksBothRevisionsAndTheCommandLength) {
  struct formCase {
    std::string good, bad, command;
    std::optional<apperr::Kind> refused;
  };
  // The longest command accepted, measured after trimming: with four blanks around it the text has
  // 4,100 characters and passes, while 4,097 without blanks is refused.
  const std::string max(4096, 'x');
  const formCase cases[] = {
      {"v1", "HEAD", "make test", std::nullopt},
      {" ", "HEAD", "make test", apperr::Kind::GitBisectRev},
      {"v1", "", "make test", apperr::Kind::GitBisectRev},
      {"v1", "HEAD", " \t ", apperr::Kind::GitBisectCommand},
      {"v1", "HEAD", "  " + max + "  ", std::nullopt},
      {"v1", "HEAD", max + "x", apperr::Kind::GitBisectCommand},
  };
  for (const formCase& c : cases)
    EXPECT_EQ(bisectRunFormCheck(c.good, c.bad, c.command), c.refused)
        << c.good << "|" << c.bad << "|" << c.command.size();

  // The form shows the check inline, never in the banner, and stays a form.
  testing::LoadCatalogue();
  Bench b;
  b.d().openBisectRun();
  b.d().bisectRunGood = "v1";
  b.d().bisectRunCommand = max + "x";
  b.d().requestBisectRun();
  EXPECT_EQ(b.d().bisectRunError, locales::ErrorsGitBisectCommand());
  EXPECT_FALSE(b.d().bisectRunConfirm);
  // The command is still too long here, so the expected message also shows that the revisions are
  // checked before the command.
  b.d().bisectRunGood.clear();
  b.d().requestBisectRun();
  EXPECT_EQ(b.d().bisectRunError, locales::ErrorsGitBisectRev());
  EXPECT_TRUE(b.app->errorMsg.empty());
  // Probes look at what was drawn, so frames must run after a field changes and before its button
  // is examined.
  b.frames();
  EXPECT_FALSE(b.probe(locales::WorkbenchBisectRunReview())->Enabled);
  b.d().bisectRunGood = "v1";
  b.d().bisectRunCommand = max;
  b.frames();
  EXPECT_TRUE(b.probe(locales::WorkbenchBisectRunReview())->Enabled);

  // Another operation in progress blocks the review.
  b.operationNow("merge");
  b.frames();
  EXPECT_TRUE(b.probe(locales::WorkbenchBisectRunOperationBlocked(workspaceOperationLabel("merge"))));
  EXPECT_FALSE(b.probe(locales::WorkbenchBisectRunReview())->Enabled);
}

TEST(BisectRunDialog, OpensOnAFreshFormWithRecentCommitsOffered) {
  Bench b;
  // Leftovers of an earlier use, set by hand, to show that opening clears the fields, the message
  // and the output.
  b.d().bisectRunGood = "old";
  b.d().bisectRunError = "old";
  b.d().appendBisectRunOutput("old");
  b.d().openBisectRun();
  EXPECT_TRUE(b.d().bisectRunOpen);
  EXPECT_EQ(b.d().bisectRunBad, "HEAD");
  EXPECT_TRUE(b.d().bisectRunGood.empty());
  EXPECT_TRUE(b.d().bisectRunError.empty());
  EXPECT_TRUE(b.d().bisectRunOutput.lines.empty());
  EXPECT_TRUE(b.d().bisectRunRecentBusy);
  b.frames();
  EXPECT_TRUE(b.probe(locales::WorkbenchBisectRunRecentLoading()));
  b.finish("git.bisect.recent");
  // Six commits are requested, with the branch left empty.
  EXPECT_EQ(b.git->calls.back(), "history /repo 6 []");
  ASSERT_EQ(b.d().bisectRunRecent.size(), 6u);

  // "Use" puts the full id into the good field.
  b.frames();
  EXPECT_TRUE(b.probe("bisect-recent:0000000"));
  ASSERT_TRUE(b.click(locales::WorkbenchBisectRunUseRecent()));
  // Forty zeros is the hash of commit 0, the first of the six offered; its label shows only seven.
  EXPECT_EQ(b.d().bisectRunGood, std::string(40, '0'));

  // A failed load only leaves the offer empty.
  b.git->historyErr = apperr::New(apperr::Kind::Git, "git.history", "boom");
  // Opening again starts a new load. Six commits were held before, so the empty list below shows
  // that they do not outlive a failed one.
  b.d().openBisectRun();
  b.finish("git.bisect.recent");
  EXPECT_TRUE(b.d().bisectRunRecent.empty());
  EXPECT_TRUE(b.app->errorMsg.empty());
}

TEST(BisectRunDialog, RefusedInABareRepositoryAndWhileARunIsInFlight) {
  Bench b;
  b.app->shown().gitRepo.Bare = true;
  b.d().openBisectRun();
  EXPECT_FALSE(b.d().bisectRunOpen);
  EXPECT_EQ(b.app->errorCode, "git_bare");
  b.app->shown().gitRepo.Bare = false;
  b.app->clearError();

  b.startRun();
  // Hides the dialog by hand while the run stays in flight, leaving the running flag as the reason
  // for refusing to open.
  b.d().bisectRunOpen = false;
  b.d().openBisectRun();
  EXPECT_FALSE(b.d().bisectRunOpen) << "a closed dialog does not reopen over its run";
  // Called directly, past the form and its confirmation: the count stays at one because a second
  // start is ignored during a run.
  b.d().startBisectRun();
  EXPECT_EQ(b.count("git.bisect.run"), 1);
}

TEST(BisectRunDialog, ARunStreamsCoalescedOutputAndFindsTheFirstBadCommit) {
  Bench b;
  b.git->lines = 200000;
  b.startRun();
  EXPECT_EQ(b.d().bisectRunSeq.load(), 1u);
  EXPECT_EQ(b.d().bisectRunGood, kGood) << "the fields hold what ran, trimmed";
  EXPECT_EQ(b.d().bisectRunCommand, "sh ./judge.sh");
  EXPECT_TRUE(b.d().bisectRunCancel);
  b.frames();
  EXPECT_TRUE(b.probe(locales::WorkbenchBisectRunRunning()));
  EXPECT_TRUE(b.probe(locales::WorkbenchBisectRunEmptyOutput()));

  // Clears the status reads begun so far, so that the check after the run can be met only by a new
  // one.
  b.drop("git.status");
  b.finish("git.bisect.run");
  EXPECT_EQ(b.git->calls.back(), "run /repo [" + kGood + "] [HEAD] [sh ./judge.sh]");
  // 200,000 lines reach the interface thread as one step.
  EXPECT_EQ(b.host->PostedCount(), 1u);
  EXPECT_EQ(b.host->DrainMain(), 1);
  ASSERT_EQ(b.d().bisectRunOutput.lines.size(), 200u);
  // With 200,000 lines numbered from 0, the newest 200 begin at 199,800.
  EXPECT_EQ(b.d().bisectRunOutput.lines.front(), "line 199800");
  EXPECT_EQ(b.d().bisectRunOutput.lines.back(), "line 199999");

  EXPECT_FALSE(b.d().bisectRunRunning);
  EXPECT_FALSE(b.d().bisectRunCancel);
  EXPECT_TRUE(b.d().bisectRunFinished);
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchBisectRunFoundToast("c0ffee1"));
  EXPECT_TRUE(b.started("git.status")) << "the status is read again";
  b.frames();
  // The figures 3 and 0 are the steps and the skipped commits of the result.
  for (const std::string& label : {locales::WorkbenchBisectRunFirstBad(), std::string("bisect-first-bad:c0ffee1"),
                                   std::string("bisect-output:200"), locales::WorkbenchBisectRunOpenCommit(),
                                   locales::WorkbenchBisectRunAbort(), locales::WorkbenchBisectRunStats("3", "0")})
    EXPECT_TRUE(b.probe(label)) << label;

  // The commit opens on the History tab.
  ASSERT_TRUE(b.click(locales::WorkbenchBisectRunOpenCommit()));
  EXPECT_FALSE(b.d().bisectRunOpen);
  EXPECT_EQ(b.app->workbench.workbenchTab, WorkbenchTab::History);
  EXPECT_EQ(b.app->history.gitCommitFocus, kFirst);
}

TEST(BisectRunDialog, LinesOfAnEarlierRunAreDropped) {
  Bench b;
  b.git->lines = 3;
  b.startRun("first");
  b.finish("git.bisect.run");
  // The second run prints nothing, so a line found in the ring could only have come from the
  // first, whose output is still waiting to be delivered. By then the sequence number is 2 and
  // those lines carry 1.
  b.git->lines = 0;
  b.startRun("second");
  EXPECT_EQ(b.d().bisectRunSeq.load(), 2u);
  // The first run's lines arrive now.
  b.host->DrainMain();
  EXPECT_TRUE(b.d().bisectRunOutput.lines.empty());
}

TEST(BisectRunDialog, CancelLeavesThePausedBisectToAbort) {
  Bench b;
  b.git->lines = 2;
  b.git->result = {};
  // A named good commit marks the bisect as started, which is what lets the dialog show a result
  // although the run ends in an error.
  b.git->result.Good = kGood;
  b.git->result.Bad = kBad;
  b.git->result.Steps = 2;
  b.git->result.Skipped = 1;
  b.startRun();
  // Cancelled before the task is finished, so the fake finds its context done and returns the
  // cancelled error with the partial result. The stopping notice stays until that completion
  // replaces it.
  b.d().cancelBisectRun();
  EXPECT_EQ(b.d().bisectRunError, locales::WorkbenchBisectRunCancelling());
  b.frames();
  EXPECT_TRUE(b.probe(locales::WorkbenchBisectRunCancelling()));
  b.finish("git.bisect.run");
  b.host->DrainMain();
  EXPECT_TRUE(b.d().bisectRunFinished);
  EXPECT_EQ(b.d().bisectRunError, locales::WorkbenchBisectRunCancelled());
  EXPECT_TRUE(b.app->toastMsg.empty());
  b.frames();
  EXPECT_TRUE(b.probe(locales::WorkbenchBisectRunStats("2", "1")));
  EXPECT_TRUE(b.probe(locales::WorkbenchBisectRunCancelled()));
  EXPECT_FALSE(b.probe(locales::WorkbenchBisectRunOpenCommit()));

  // Abort closes the dialog and asks, as the banner's abort does.
  ASSERT_TRUE(b.click(locales::WorkbenchBisectRunAbort()));
  EXPECT_FALSE(b.d().bisectRunOpen);
  EXPECT_EQ(b.app->confirmKindName(), "abort-operation");
}

TEST(BisectRunDialog, AFailureShowsInlineAndTheResultOnlyOnceTheBisectStarted) {
  struct failCase {
    const char* name;
    Err err;
    bool started;  // the result names a good commit
    std::string message;
  };
  // The second message is built from an error without the detail, so "exit 128" must not change
  // the text shown inline.
  const failCase cases[] = {
      {"range refused before the start", apperr::New(apperr::Kind::GitBisectRange, "git.bisect.run", ""), false,
       locales::ErrorsGitBisectRange()},
      {"git failed during the run", apperr::New(apperr::Kind::Git, "git.bisect.run", "exit 128"), true,
       errorText(apperr::New(apperr::Kind::Git, "git.bisect.run", ""))},
  };
  for (const failCase& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.git->result = {};
    if (c.started) b.git->result.Good = kGood;
    b.git->runErr = c.err;
    b.startRun();
    b.finish("git.bisect.run");
    EXPECT_EQ(b.d().bisectRunError, c.message);
    EXPECT_EQ(b.d().bisectRunFinished, c.started);
    EXPECT_TRUE(b.app->errorMsg.empty()) << "never the banner";
    b.frames();
    EXPECT_TRUE(b.probe(c.message));
    // The review button tells the two outcomes apart: a run refused before it started returns to
    // the form, a started one shows its result.
    EXPECT_EQ(b.probe(locales::WorkbenchBisectRunReview()) != nullptr, !c.started);
  }
}

TEST(BisectRunDialog, SkippedAndCommandStoppedResults) {
  Bench b;
  b.git->result = {};
  b.git->result.Good = kGood;
  b.git->result.Status = "skipped";
  b.git->result.Candidates = {kFirst, kBad};
  b.startRun();
  b.finish("git.bisect.run");
  b.frames();
  EXPECT_TRUE(b.probe(locales::WorkbenchBisectRunOnlySkipped()));
  EXPECT_TRUE(b.probe("bisect-candidate:c0ffee1"));
  EXPECT_TRUE(b.probe("bisect-candidate:bbbbbbb"));
  EXPECT_TRUE(b.app->toastMsg.empty());

  // The result is changed in place, with no second run, because the panel reads it anew in each
  // frame.
  b.d().bisectRunResult.Status = "failed";
  b.d().bisectRunResult.CommandExitCode = 128;
  b.frames();
  EXPECT_TRUE(b.probe(locales::WorkbenchBisectRunFailed("128")));
  EXPECT_TRUE(b.probe(locales::WorkbenchBisectRunStateIntact()));
}

TEST(BisectRunDialog, ARunInAnotherRepositoryEndsWithoutTouchingTheShownOne) {
  Bench b;
  // The banner is drawn for an operation in progress, so the status must report a bisect first.
  // Unlike a merge, this does not keep startRun from reaching the confirmation.
  b.operationNow("bisect");
  b.startRun();
  b.frames();
  EXPECT_TRUE(b.probe(locales::WorkbenchBisectRunBanner()));
  EXPECT_TRUE(b.app->bisectRun.runningHere());

  b.show("/other");
  EXPECT_FALSE(b.d().bisectRunOpen);
  EXPECT_TRUE(b.d().bisectRunRunning) << "the run goes on";
  EXPECT_FALSE(b.app->bisectRun.runningHere()) << "the marks of this repository stay free";
  // The fake reports a found commit, which would normally raise a toast and a result; with /other
  // shown, the completion only ends the run.
  b.finish("git.bisect.run");
  EXPECT_FALSE(b.d().bisectRunRunning);
  EXPECT_FALSE(b.d().bisectRunFinished);
  EXPECT_TRUE(b.app->toastMsg.empty());
  b.d().openBisectRun();
  EXPECT_TRUE(b.d().bisectRunOpen) << "the ended run no longer holds the dialog";
}

}  // namespace
}  // namespace fq::views::bisect_run_test
