// Tests of the merges, the rebase onto a branch and the merge preview over a
// fake service: what each action sends and reloads, the preview's stale,
// cancelled and closed cases, its failure, and the dialog as drawn.
#include "views/history/merge_preview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::merge_preview_test {
namespace {

// Runs the merge actions and the preview dialog against a fake git service, with background tasks
// held by the test host until a test finishes them by name. FakeGit writes each call down as one
// line of text and answers from its public fields; Bench puts a windowed app around it, showing
// /repo on branch main. A test sets the fields, calls an action, finishes the queued task, then
// compares the call list, the toast, the error and the dialog's state. Holding tasks back is what
// lets a test switch repository, cancel or ask again while a result is still on its way.
class FakeGit : public ports::HistoryAPI, public ports::ChangesAPI {
 public:
  Result<std::string> SquashMessage(const ctx::Context&, const std::string& repoID) override {
    calls.push_back("squash-message " + repoID);
    return squashMessage;
  }
  Err Merge(const ctx::Context&, const std::string& repoID, const std::string& branch) override {
    calls.push_back("merge " + repoID + " " + branch);
    return changeErr;
  }
  Err MergeInto(const ctx::Context&, const std::string& repoID, const std::string& branch, bool noFF,
                bool squash) override {
    // A flag leaves a word only when it is set, so "merge-into /repo topic squash" also proves
    // that noFF arrived as false.
    calls.push_back("merge-into " + repoID + " " + branch + (noFF ? " no-ff" : "") + (squash ? " squash" : ""));
    return changeErr;
  }
  Result<int64_t> BranchCount(const ctx::Context&, const std::string& repoID, const std::string& rev) override {
    // Recorded before the error is returned, so a failing count still shows which range was asked
    // for.
    calls.push_back("count " + repoID + " " + rev);
    if (countErr) return countErr;
    return rewritten;
  }
  Err Rebase(const ctx::Context&, const std::string& repoID, const std::string& upstream) override {
    calls.push_back("rebase " + repoID + " " + upstream);
    return changeErr;
  }
  Result<model::MergePreview> PreviewMerge(const ctx::Context&, const std::string& repoID,
                                           const std::string& branch) override {
    calls.push_back("preview " + repoID + " " + branch);
    if (previewErr) return previewErr;
    model::MergePreview m;
    // Differs on purpose from the "main" the dialog fills in by itself, so a test can tell the
    // service's answer from the placeholder.
    m.Target = "main-as-git-says";
    m.Source = branch;
    // Longer than the dialog shows: the drawing test expects seven of these characters.
    m.Base = std::string(64, 'b');
    // Ahead and behind are unequal, so labels swapped in the dialog would fail the drawing test.
    m.Ahead = 3;
    m.Behind = 12;
    for (int i = 0; i < conflicts; ++i) m.Conflicts.push_back("src/file" + std::to_string(i) + ".c");
    // Derived from the list, so the fake never claims a clean merge with conflicts in it.
    m.Clean = m.Conflicts.empty();
    return m;
  }
  std::vector<std::string> calls;
  // Ends in a newline that the commit box is expected to lose.
  std::string squashMessage = "Squashed commit of the following:\n\ncommit 1234\n\n    topic work\n";
  // A default Err means success. changeErr answers both merges and the rebase alike, while the
  // count and the preview fail on their own.
  Err changeErr, previewErr, countErr;
  int conflicts = 0;
  int64_t rewritten = 0;
};

struct Bench : testing::Windowed<testing::AppBench<FakeGit>> {
  Bench() : Windowed(1280, 900) {
    standIn("/repo");
    app->workbench.gitRecentLoaded = true;
    // The current branch, which a preview shows as its target until the service answers.
    app->shown().gitStatus.edit().Branch = "main";
  }
  MergePreviewDialog& d() { return app->mergeDialog; }
  // Turns a missing task into a test failure that names it. ADD_FAILURE does not stop the test, so
  // the checks after it still run.
  void finish(std::string_view name, Err forced = nullptr) {
    if (!AppBench::finish(name, forced)) ADD_FAILURE() << "no task " << name;
  }
};

// One table for the four actions: each must queue a single task, make exactly one recorded call,
// show its toast, clear the old error and start three reloads.
TEST(MergeActions, EachSendsItsCommandAndReloadsOnSuccess) {
  struct Case {
    const char* name;
    // Takes the face and not the dialog, so the cases go through the same virtual calls that other
    // screens use.
    std::function<void(MergeFace&)> run;
    const char* task;
    std::string call, toast;
  };
  // Must come before the table: its expected toasts are built from the catalogue before the first
  // Bench exists.
  testing::LoadCatalogue();
  const Case cases[] = {
      {"merge", [](MergeFace& w) { w.mergeBranch("topic"); }, "git.merge", "merge /repo topic",
       locales::WorkbenchMerged("topic")},
      {"squash", [](MergeFace& w) { w.mergeBranchOptions("topic", false, true); }, "git.merge",
       "merge-into /repo topic squash", locales::WorkbenchSquashMerged("topic")},
      {"no-ff", [](MergeFace& w) { w.mergeBranchOptions("origin/topic", true, false); }, "git.merge",
       "merge-into /repo origin/topic no-ff", locales::WorkbenchMerged("origin/topic")},
      {"rebase", [](MergeFace& w) { w.rebaseOnto("origin/main"); }, "git.rebase", "rebase /repo origin/main",
       locales::WorkbenchRebased("origin/main")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.app->errorMsg = "an earlier failure";
    c.run(b.app->mergeDialog);
    // Fatal, because finishing a task by name below means little if none or several were queued.
    ASSERT_EQ(b.host->tasks.size(), 1u);
    // No stale check: the outcome is reported whatever repository is shown by then.
    b.app->shown().gitRepo.ID = b.app->shown().gitRepo.Root = "/other";
    b.finish(c.task);
    // Compares the whole list, so an extra or repeated call fails as well as a wrong one.
    EXPECT_EQ(b.git->calls, std::vector<std::string>{c.call});
    EXPECT_EQ(b.app->toastMsg, c.toast);
    EXPECT_EQ(b.app->errorMsg, "");
    // The reloads only have to be started; they are not finished here.
    for (const char* reload : {"git.status", "git.branches", "git.history"})
      EXPECT_TRUE(b.started(reload)) << reload;
  }
}

// A squash commits nothing: the box is filled with git's prepared message,
// unless the user has written one.
TEST(MergeActions, ASquashPrefillsAnEmptyCommitBox) {
  // The fake's message without its final newline, which is how it must land in the box.
  const std::string prepared = "Squashed commit of the following:\n\ncommit 1234\n\n    topic work";
  struct Case {
    const char* name;
    bool squash;
    Err fail;
    std::string typed, want;
  } cases[] = {
      {"empty box", true, nullptr, "", prepared},
      {"blank box", true, nullptr, " \n", prepared},
      {"typed message kept", true, nullptr, "my own words", "my own words"},
      {"failed squash", true, apperr::New(apperr::Kind::GitConflict, "git.merge", "conflict"), "", ""},
      {"plain merge", false, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.git->changeErr = c.fail;
    b.app->mergeDialog.mergeBranchOptions("topic", false, c.squash);
    b.finish("git.merge");
    // Typed after the merge has ended but before git's message is read. The read still starts in
    // the "typed message kept" case, so the box has to be checked when the message arrives, not
    // when it is requested.
    b.app->workbench.gitCommitMessage = c.typed;
    const bool reads = b.started("git.squash-message");
    // Only a squash that succeeded asks for the message; a plain merge and a failed squash never
    // start the read.
    EXPECT_EQ(reads, c.squash && !c.fail);
    if (reads) b.finish("git.squash-message");
    EXPECT_EQ(b.app->workbench.gitCommitMessage, c.want);
  }

  // Another repository shown by the time git's message is read: not this box's.
  Bench b;
  b.app->mergeDialog.mergeBranchOptions("topic", false, true);
  b.finish("git.merge");
  // Switched between the merge and the read of its message. Without a check of the repository on
  // arrival, /repo's message would land in the box shown for /other.
  b.app->shown().gitRepo.ID = b.app->shown().gitRepo.Root = "/other";
  b.finish("git.squash-message");
  EXPECT_EQ(b.app->workbench.gitCommitMessage, "");
}

TEST(MergeActions, AFailureReportsAndReadsOnlyTheStatus) {
  for (bool rebase : {false, true}) {
    Bench b;
    // Both operations fail with the same kind, and the expected text follows from that kind, not
    // from the "conflicts" detail given here.
    b.git->changeErr = apperr::New(apperr::Kind::GitConflict, rebase ? "git.rebase" : "git.merge", "conflicts");
    if (rebase)
      b.app->mergeDialog.rebaseOnto("main");
    else
      b.app->mergeDialog.mergeBranchOptions("topic", true, false);
    b.finish(rebase ? "git.rebase" : "git.merge");
    EXPECT_EQ(b.app->errorMsg, locales::ErrorsGitConflict());
    EXPECT_EQ(b.app->toastMsg, "");
    EXPECT_TRUE(b.started("git.status")) << "an operation left in progress shows";
    EXPECT_FALSE(b.started("git.branches"));
    EXPECT_FALSE(b.started("git.history"));
  }
}

// The branch menu's rebase rewrites the current branch: it says how many
// commits first, and only the confirmation rebases.
TEST(MergeActions, RebaseOntoAsksWithTheCountOfRewrittenCommits) {
  Bench b;
  // The status still says "main" from Bench, so the title expected below shows that the name comes
  // from the repository record.
  b.app->shown().gitRepo.Branch = "feature";
  b.git->rewritten = 3;
  // The spaces must be gone from the range, the title and the rebase itself. The range
  // origin/main..HEAD holds the commits reachable from HEAD but not from origin/main, which are
  // the ones a rebase replays.
  b.app->mergeDialog.requestRebaseOnto(" origin/main ");
  b.finish("git.branch.count");
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"count /repo origin/main..HEAD"});
  ASSERT_EQ(b.app->confirmKindName(), "rebase-onto");
  EXPECT_FALSE(b.started("git.rebase")) << "nothing runs before the answer";
  // Builds the question from the stored payload, as the confirm dialog would, so wording and
  // action are tested together.
  std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e.has_value());
  EXPECT_TRUE(e->Danger);
  EXPECT_EQ(e->Title, locales::WorkbenchRebaseOntoTitle("feature", "origin/main"));
  EXPECT_EQ(e->Message, locales::WorkbenchRebaseOntoMessage(3, "feature", "origin/main"));
  // Looks for the literal number and plural, which the comparison with the catalogue's own output
  // above would not prove.
  EXPECT_NE(e->Message.find("3 commits"), std::string::npos) << e->Message;
  // Runs the action held in the entry, which queues the rebase finished on the next line.
  b.app->confirmPress(*e);
  b.finish("git.rebase");
  EXPECT_EQ(b.git->calls.back(), "rebase /repo origin/main");

  // A count that fails is reported, and nothing is asked.
  Bench f;
  f.git->countErr = apperr::New(apperr::Kind::Git, "git.branch-count", "bad revision");
  f.app->mergeDialog.requestRebaseOnto("gone");
  f.finish("git.branch.count");
  EXPECT_FALSE(f.app->confirmOpen());
  EXPECT_FALSE(f.started("git.rebase"));
  EXPECT_NE(f.app->errorMsg, "");
}

// Two groups: blank names while a repository is shown, then good names with none shown. The checks
// at the end cover all six calls at once.
TEST(MergeActions, GuardsMakeSilentNoOps) {
  Bench b;
  b.app->mergeDialog.mergeBranchOptions("  ", false, true);
  b.app->mergeDialog.rebaseOnto("");
  b.app->mergeDialog.previewMerge(" \t");
  b.app->shown().gitRepo = {};
  b.app->mergeDialog.mergeBranch("topic");
  b.app->mergeDialog.rebaseOnto("topic");
  b.app->mergeDialog.previewMerge("topic");
  EXPECT_TRUE(b.host->tasks.empty());
  EXPECT_FALSE(b.d().mergePreviewOpen);
  EXPECT_EQ(b.app->errorMsg, "");
}

TEST(MergePreview, ShowsTheServiceResultOfTheNewestRequest) {
  Bench b;
  b.app->errorMsg = "an earlier failure";
  // The dialog opens at once, busy, with the trimmed source and the current branch as target,
  // before the service has said anything.
  b.app->mergeDialog.previewMerge(" topic ");
  EXPECT_TRUE(b.d().mergePreviewOpen);
  EXPECT_TRUE(b.d().mergePreviewBusy);
  EXPECT_EQ(b.d().mergePreview.Target, "main");
  EXPECT_EQ(b.d().mergePreview.Source, "topic");
  EXPECT_EQ(b.app->errorMsg, "");
  b.frames();
  EXPECT_TRUE(b.probe("topic \u2192 main"));
  EXPECT_TRUE(b.probe(locales::WorkbenchPreviewMergeChecking()));
  EXPECT_TRUE(b.probe(locales::ActionCancel()));
  EXPECT_FALSE(b.probe(locales::WorkbenchPreviewMergeAction())) << "no merge while checking";

  // Two previews quickly: only the second reaches the dialog.
  b.git->conflicts = 3;
  b.app->mergeDialog.previewMerge("other");
  // Finishes the older request first, the one for "topic". Its three conflicts must not show, and
  // the dialog must stay busy for "other".
  b.finish("git.merge.preview");
  EXPECT_TRUE(b.d().mergePreviewBusy);
  EXPECT_EQ(b.d().mergePreview.Source, "other");
  EXPECT_TRUE(b.d().mergePreview.Conflicts.empty());
  b.finish("git.merge.preview");
  EXPECT_FALSE(b.d().mergePreviewBusy);
  EXPECT_EQ(b.d().mergePreview.Target, "main-as-git-says");
  EXPECT_EQ(b.d().mergePreview.Conflicts.size(), 3u);
  // Both previews reach the service: the stale one is dropped when its result lands, not before it
  // runs.
  EXPECT_EQ(b.git->calls, (std::vector<std::string>{"preview /repo topic", "preview /repo other"}));
}

TEST(MergePreview, CancelAndCloseDropTheResult) {
  Bench b;
  b.app->mergeDialog.previewMerge("topic");
  b.frames();
  ASSERT_TRUE(b.click(locales::ActionCancel()));
  EXPECT_FALSE(b.d().mergePreviewOpen);
  EXPECT_FALSE(b.d().mergePreviewBusy);
  // Cancelling does not remove the task. Its result still arrives, and the empty Base shows that
  // none of it was stored.
  b.finish("git.merge.preview");
  EXPECT_FALSE(b.d().mergePreviewOpen) << "a cancelled preview stays closed";
  EXPECT_EQ(b.d().mergePreview.Base, "");

  // The header's close only closes: the result still ends the busy state.
  b.app->mergeDialog.previewMerge("topic");
  // Sets the flag directly, as the header's close does, so the request stays the newest one. Its
  // result may clear the busy flag but must not be kept.
  b.d().mergePreviewOpen = false;
  b.finish("git.merge.preview");
  EXPECT_FALSE(b.d().mergePreviewOpen);
  EXPECT_FALSE(b.d().mergePreviewBusy);
  EXPECT_EQ(b.d().mergePreview.Base, "");

  // Another repository shown: the dialog closes and its preview is dropped.
  b.app->mergeDialog.previewMerge("topic");
  // Goes through the app, which shows that the repository switch reaches this dialog.
  b.app->closeRepoOverlays();
  b.finish("git.merge.preview");
  EXPECT_FALSE(b.d().mergePreviewOpen);
  EXPECT_EQ(b.d().mergePreview.Base, "");
}

TEST(MergePreview, AFailureClosesTheDialog) {
  Bench b;
  // The error text expected below is chosen by the GitBare kind; the sentence given here is not
  // what the user reads.
  b.git->previewErr = apperr::New(apperr::Kind::GitBare, "git.merge.preview", "cannot preview a merge in a bare repository");
  b.app->mergeDialog.previewMerge("topic");
  b.finish("git.merge.preview");
  EXPECT_FALSE(b.d().mergePreviewOpen);
  EXPECT_FALSE(b.d().mergePreviewBusy);
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsGitBare());
}

TEST(MergePreview, DrawsTheStripTheVerdictAndTheConflictList) {
  struct Case {
    int conflicts;
    // Three paths need 3 * 24 + 4 = 76 px. Ten would need 244, so the limit of 180 applies.
    float listHeight;  // 0: the clean box instead
  } cases[] = {{0, 0}, {3, 76}, {10, 180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conflicts);
    Bench b;
    b.git->conflicts = c.conflicts;
    b.app->mergeDialog.previewMerge("topic");
    b.finish("git.merge.preview");
    b.frames();
    EXPECT_TRUE(b.probe("topic \u2192 main-as-git-says")) << "the source is merged into the target";
    EXPECT_TRUE(b.probe(locales::WorkbenchPreviewMergeReadOnly()));
    EXPECT_TRUE(b.probe(locales::WorkbenchPreviewMergeBase() + ": bbbbbbb")) << "7 characters of a 64-character id";
    EXPECT_TRUE(b.probe(locales::WorkbenchAhead() + ": 3"));
    EXPECT_TRUE(b.probe(locales::WorkbenchBehind() + ": 12"));
    const ProbeItem* list = b.probe("merge-preview-conflicts");
    // The clean box and the list exclude each other: exactly one of them is drawn for any count.
    EXPECT_EQ(b.probe(locales::WorkbenchPreviewMergeClean()) != nullptr, c.listHeight == 0);
    if (c.listHeight == 0) {
      EXPECT_FALSE(list);
    } else {
      ASSERT_TRUE(list);
      EXPECT_FLOAT_EQ(list->H, c.listHeight);
      EXPECT_TRUE(b.probe(locales::WorkbenchPreviewMergeConflicts(c.conflicts)));
      EXPECT_TRUE(b.probe("merge-conflict:src/file0.c"));
    }
    // Merge stays on with conflicts: the merge then stops on them.
    ASSERT_TRUE(b.probe(locales::WorkbenchPreviewMergeAction()));
    EXPECT_TRUE(b.probe(locales::WorkbenchPreviewMergeAction())->Enabled);
  }
}

TEST(MergePreview, MergeMergesTheShownSource) {
  Bench b;
  b.git->conflicts = 2;
  b.app->mergeDialog.previewMerge("topic");
  b.finish("git.merge.preview");
  ASSERT_TRUE(b.click(locales::WorkbenchPreviewMergeAction()));
  EXPECT_FALSE(b.d().mergePreviewOpen);
  // The source is already emptied when the merge runs, yet the call below still names topic, so
  // the name has to be copied before the dialog is reset.
  EXPECT_EQ(b.d().mergePreview.Source, "");
  b.finish("git.merge");
  EXPECT_EQ(b.git->calls.back(), "merge /repo topic");
}

TEST(MergePreview, TheBranchMenuOffersItOnlyWithATarget) {
  Bench b;
  model::Branch topic;
  topic.Name = "topic";
  b.app->branches.gitBranches = {topic};
  b.app->branches.rebuildBranchRows();
  int row = -1;
  // Rows mix group headers with branches. With one branch in the list, the row left in the
  // variable is topic's.
  for (size_t i = 0; i < b.app->branches.gitBranchRows.size(); ++i)
    if (!b.app->branches.gitBranchRows[i].isHeader()) row = static_cast<int>(i);
  ASSERT_GE(row, 0);
  // Builds the menu afresh on each call, because its entries depend on the target at that moment.
  auto labels = [&] {
    std::vector<std::string> out;
    for (const MenuEntry& e : b.app->branches.branchRowMenuEntries(row)) out.push_back(e.Label);
    return out;
  };
  const std::string preview = locales::WorkbenchPreviewMergeInto("main");
  std::vector<std::string> shown = labels();
  EXPECT_NE(std::find(shown.begin(), shown.end(), preview), shown.end()) << ::testing::PrintToString(shown);
  // A detached HEAD with no branch known for the repository.
  b.app->shown().gitStatus.edit().Branch.clear();
  b.app->shown().gitRepo.Branch.clear();
  EXPECT_EQ(b.app->branches.mergePreviewTarget(), "");
  shown = labels();
  // Searches for the English words rather than a full label, since a wrongly offered entry could
  // carry any target name.
  for (const std::string& l : shown) EXPECT_EQ(l.find("Preview merge"), std::string::npos) << l;
}

}  // namespace
}  // namespace fq::views::merge_preview_test
