// Tests of the stash detail pane and its dialogs over a fake service: the file
// and hunk rules as tables, which file-list load wins and what a selection or
// repository change clears, the branch flow, the hunk picker and every
// outcome of its restore, and the pane drawn headless (its buttons, a stash
// of 10,000 files drawn through the clipped list).
#include "views/stashes/stash_detail.h"

#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::stash_detail_test {
namespace {

// Drives the stash detail pane and its dialogs against a fake git service whose answers and errors
// each test sets. Bench opens a repository, completes its first loads and leaves stash@{0} shown
// with two files. Tests then call the pane or click probed labels, and finish background tasks by
// name, so they choose the order in which results land. The fake answers when a task is finished,
// not when it is started, so an error set between the two still takes effect.
model::Stash stash(int n, const std::string& message) {
  // The entries share one time, so they differ by ref and message alone; the notice test depends
  // on the message telling them apart.
  return {"stash@{" + std::to_string(n) + "}", message, std::chrono::system_clock::time_point(std::chrono::hours(1))};
}

// The braces fill CommitFile by position, so this order must follow its members.
model::CommitFile file(const std::string& path, const std::string& status, int add, int del, bool binary = false) {
  return {path, status, add, del, binary};
}

// The first hunk has a context, a removed and an added line, the second a single added one. Tests
// that expect two checks, or an operation on hunk 1, depend on this shape.
model::Diff twoHunks(const std::string& path, const std::string& fingerprint) {
  model::Diff d;
  d.Path = path;
  d.Fingerprint = fingerprint;
  d.Hunks = {testing::hunk("@@ -1,2 +1,2 @@", {testing::ln(' ', "keep"), testing::ln('-', "old"), testing::ln('+', "new")}),
             testing::hunk("@@ -9 +9 @@", {testing::ln('+', "tail")})};
  return d;
}

// The file, branch, diff and restore calls are recorded before a set error is returned, so a
// failed request can be checked as well. A null Err means success.
class FakeGit : public testing::OpeningGit, public ports::StashesAPI {
 public:
  Result<std::vector<model::Stash>> Stashes(const ctx::Context&, const std::string&) override { return list; }
  Result<std::vector<model::CommitFile>> StashFiles(const ctx::Context&, const std::string&,
                                                    const std::string& ref) override {
    fileLoads.push_back(ref);
    if (filesErr) return filesErr;
    auto it = files.find(ref);
    // An unknown ref gives an empty list, not an error.
    return it == files.end() ? std::vector<model::CommitFile>{} : it->second;
  }
  Err StashBranch(const ctx::Context&, const std::string& repoID, const std::string& ref,
                  const std::string& branch) override {
    // Repository, ref and name are joined so that one comparison checks all three, including that
    // the name arrived trimmed.
    branches.push_back(repoID + " " + ref + " " + branch);
    return branchErr;
  }
  Result<model::Diff> StashDiff(const ctx::Context&, const std::string&, const std::string& ref,
                                const std::string& path) override {
    diffs.push_back(ref + ":" + path);
    if (diffErr) return diffErr;
    // The same diff is returned for any path, so a test about a late diff has to tell files apart
    // by which task it finishes.
    return diff;
  }
  Err RestoreStashSelection(const ctx::Context&, const std::string&, const std::string& ref,
                            const model::RestoreStashSelectionRequest& req,
                            model::RestoreStashSelectionResult& out) override {
    restores.push_back(req);
    restoreRefs.push_back(ref);
    // Filled even when an error is returned, which lets a case deliver conflicts or a half-done
    // result together with its failure.
    out = restoreResult;
    return restoreErr;
  }

  std::vector<model::Stash> list = {stash(0, "WIP on main: parser"), stash(1, "lexer tweaks")};
  // The two entries differ in the number of files, so the size of the list already tells whose
  // load has landed. The first pairs a text file that offers hunks with a binary one that does
  // not.
  std::map<std::string, std::vector<model::CommitFile>> files = {
      {"stash@{0}", {file("src/parser.c", "M", 3, 1), file("logo.png", "M", 0, 0, true)}},
      {"stash@{1}", {file("lexer.c", "A", 9, 0)}}};
  model::Diff diff = twoHunks("src/parser.c", "fp-1");
  model::RestoreStashSelectionResult restoreResult;
  Err filesErr, branchErr, diffErr, restoreErr;
  std::vector<std::string> fileLoads, branches, diffs, restoreRefs;
  std::vector<model::RestoreStashSelectionRequest> restores;
};

struct Bench : testing::Windowed<testing::AppBench<FakeGit>> {
  // The stash list is finished before the file load, which needs a selected entry to read. The
  // counts task is dropped, so it never lands in the middle of a test.
  Bench() : Windowed(1280, 860) {
    finishAll("git.recent");
    show("/r");
    finishAll("git.stashes");
    finishAll("git.stash.files");
    drop("git.stash-counts");
  }
  StashDetail& d() { return app->stashDetail; }
  // Starts the load but does not finish it, leaving the moment of completion to the test. -1
  // selects no entry.
  void select(int i) {
    app->stashes.gitStashSelected = i;
    app->stashes.loadStashFiles();
  }
  // Opens the picker on the first entry's parser file and lets its diff land.
  void pickParserHunks() {
    // The blanks around ref and path are deliberate: the picker has to trim them, and later checks
    // compare with the trimmed values.
    d().openStashHunks(" stash@{0} ", " src/parser.c ");
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_TRUE(finish("git.stash.hunks"));
  }
  // Confirms the restore the picker asked for.
  void confirmRestore() {
    const auto* asked = std::get_if<RestoreStashHunksConfirm>(&app->confirmPayload);
    ASSERT_TRUE(asked) << app->confirmKindName();
    // Copied before closing, because asked points into the payload held by the app.
    const RestoreStashHunksConfirm copy = *asked;
    app->closeConfirm();
    d().runRestoreStashHunks(copy);
  }
};

// [SECTION] Rules

TEST(StashDetailRules, WhichFilesOfferHunksAndWhatTheirRowsSay) {
  struct Case {
    model::CommitFile f;
    bool hunks;
    std::string tooltip;
  };
  // The deleted and the renamed file show the difference between the rules: no hunks, yet the
  // tooltip has counts. mode.sh fails both because 0 + 0 is not above 0.
  const Case cases[] = {
      {file("a.c", "M", 2, 1), true, "a.c\n+2 \u22121"},
      {file("new.c", "A", 4, 0), true, "new.c\n+4 \u22120"},
      {file("gone.c", "D", 0, 7), false, "gone.c\n+0 \u22127"},
      {file("moved.c", "R", 1, 1), false, "moved.c\n+1 \u22121"},
      {file("img.png", "M", 0, 0, true), false, "img.png"},
      {file("bin.dat", "M", 3, 3, true), false, "bin.dat"},  // counts of a binary file say nothing
      {file("mode.sh", "M", 0, 0), false, "mode.sh"},         // a change that is no line change
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stashFileAllowsHunks(c.f), c.hunks) << c.f.Path;
    EXPECT_EQ(stashFileTooltip(c.f), c.tooltip) << c.f.Path;
  }
}

TEST(StashDetailRules, HunkCardsAndTheOperationsSent) {
  model::Hunk h = testing::hunk("@@", {});
  // Builds 15 lines, 10 of them changed. The preview limit of 6 ends after the third pair; had
  // context lines counted, it would have ended after the second, with only four changed lines.
  for (int i = 0; i < 5; ++i) {
    h.Lines.push_back(testing::ln(' ', "ctx"));
    h.Lines.push_back(testing::ln('-', "old" + std::to_string(i)));
    h.Lines.push_back(testing::ln('+', "new" + std::to_string(i)));
  }
  EXPECT_EQ(stashHunkCounts(h), (std::pair<int, int>{5, 5}));
  std::vector<std::string> shown;
  for (const model::DiffLine& l : stashHunkPreview(h, kStashHunkPreviewLines)) shown.push_back(l.Kind + std::string(l.Text));
  EXPECT_EQ(shown, (std::vector<std::string>{"-old0", "+new0", "-old1", "+new1", "-old2", "+new2"}))
      << "context lines are left out and count towards nothing";

  struct Case {
    std::vector<bool> chosen;
    size_t hunks;
    std::vector<int> want;
  };
  // The first case skips the middle hunk and keeps the original indexes 0 and 2. The last has no
  // checks for 4 hunks and yields nothing, so a missing check means unchecked.
  const Case cases[] = {{{true, false, true}, 3, {0, 2}},
                        {{false, false}, 2, {}},
                        {{true, true, true}, 2, {0, 1}},  // checks left from a longer diff go
                        {{}, 4, {}}};
  for (const Case& c : cases) {
    std::vector<int> got;
    for (const model::DiffOp& op : chosenStashHunkOps(c.chosen, c.hunks)) {
      got.push_back(op.Hunk);
      EXPECT_TRUE(op.Lines.empty()) << "whole hunks";
    }
    EXPECT_EQ(got, c.want);
  }
  EXPECT_EQ(chosenStashPaths({file("a", "M", 1, 0), file("b", "M", 1, 0), file("c", "M", 1, 0)}, {true, false, true}),
            (std::vector<std::string>{"a", "c"}));
}

// [SECTION] File list

TEST(StashFiles, TheNewestLoadWinsAndOwnsTheSpinner) {
  // Both orders of completion have to end in the same state: the files of the entry selected last.
  for (bool newerFirst : {true, false}) {
    SCOPED_TRACE(newerFirst ? "newer lands first" : "older lands first");
    Bench b;
    const int busy = b.app->busy.load();
    // The two selections take consecutive sequence numbers, so only the second load still matches
    // gitStashSeq.
    b.select(1);
    b.select(0);
    ASSERT_EQ(b.count("git.stash.files"), 2);
    EXPECT_EQ(b.app->busy.load(), busy) << "the load is quiet";
    // task gives the place of the first waiting load, which is the older one; adding 1 picks the
    // newer.
    b.host->Finish(static_cast<size_t>(b.task("git.stash.files") + (newerFirst ? 1 : 0)));
    // If the newer lands first, the spinner stops at once. If the older does, its number no longer
    // matches and it returns without touching the flag.
    EXPECT_EQ(b.d().gitStashLoading, !newerFirst) << "an older completion leaves the spinner to the newer load";
    b.finish("git.stash.files");
    EXPECT_FALSE(b.d().gitStashLoading);
    // Two files can only be those of stash@{0}; the overtaken load of stash@{1} would have left
    // one.
    ASSERT_EQ(b.d().gitStashFiles.size(), 2u);
    EXPECT_EQ(b.d().gitStashFiles[0].Path, "src/parser.c");
    EXPECT_EQ(b.d().gitStashFileChosen, (std::vector<bool>{false, false}));
  }
}

TEST(StashFiles, AFailedLoadKeepsTheListAndAnEmptySelectionClearsEverything) {
  Bench b;
  ASSERT_EQ(b.d().gitStashFiles.size(), 2u);
  // One check is set so that an unwanted reset of the checks would show.
  b.d().gitStashFileChosen = {true, false};
  b.git->filesErr = apperr::New(apperr::Kind::Git, "git.stash.files", "bad object");
  // The selection moves to another entry, but its read fails, so the two files of the first are
  // what must remain.
  b.select(1);
  ASSERT_TRUE(b.finish("git.stash.files"));
  EXPECT_EQ(b.app->errorCode, "git");
  EXPECT_EQ(b.d().gitStashFiles.size(), 2u) << "the rows as they were";
  EXPECT_EQ(b.d().gitStashFileChosen, (std::vector<bool>{true, false}));

  b.git->filesErr = nullptr;
  // Picker and notice are both filled first, so that the empty selection has something to clear.
  b.pickParserHunks();
  b.d().stashRestoreResult.Ref = "stash@{0}";
  // Without a selected entry loadStashFiles returns early: it empties the files, the picker and
  // the notice, and starts no task.
  b.select(-1);
  EXPECT_FALSE(b.started("git.stash.files"));
  EXPECT_TRUE(b.d().gitStashFiles.empty());
  EXPECT_FALSE(b.d().stashHunksOpen);
  EXPECT_EQ(b.d().stashHunksRef, "");
  EXPECT_TRUE(b.d().stashHunksDiff.Hunks.empty());
  EXPECT_EQ(b.d().stashRestoreResult.Ref, "");
}

TEST(StashFiles, AnotherEntryClosesThePickerAndTheNoticeOfTheFirst) {
  Bench b;
  b.pickParserHunks();
  ASSERT_TRUE(b.d().stashHunksOpen);
  b.d().stashRestoreResult.Ref = "stash@{0}";
  b.d().stashRestoreResult.Paths = {"src/parser.c"};

  b.select(0);  // the same entry read again: both stay
  EXPECT_TRUE(b.d().stashHunksOpen);
  EXPECT_EQ(b.d().stashRestoreResult.Ref, "stash@{0}");
  b.finishAll("git.stash.files");

  // stash@{1} differs from the ref of the picker and of the notice. Both are checked before the
  // file load is finished, so they must go at the selection itself.
  b.select(1);
  EXPECT_FALSE(b.d().stashHunksOpen);
  EXPECT_EQ(b.d().stashHunksPath, "");
  EXPECT_EQ(b.d().stashRestoreResult.Ref, "") << "coming back to the first shows no notice";
  b.finishAll("git.stash.files");
}

TEST(StashFiles, ARepositorySwitchDropsTheLoadInFlightAndTheDialogs) {
  Bench b;
  // This load stays waiting through the whole switch; pickParserHunks below finishes only the
  // diff.
  b.select(1);
  b.d().gitStashRestoreIndex = true;
  b.d().stashBranchOpen = b.d().stashBranchBusy = true;
  b.d().stashBranchName = "topic";
  b.pickParserHunks();
  // The switch takes both calls: the first makes the waiting load outdated, and after the second
  // the dialogs and their fields have to be empty.
  b.app->resetRepoContents();
  b.app->closeRepoOverlays();
  EXPECT_FALSE(b.d().gitStashLoading);
  EXPECT_FALSE(b.d().gitStashRestoreIndex);
  EXPECT_FALSE(b.d().stashBranchOpen || b.d().stashBranchBusy || b.d().stashHunksOpen);
  EXPECT_EQ(b.d().stashBranchName, "");
  // The list loaded for /r lands now: it is not /r's screen any more.
  b.app->stashes.gitStashes = b.git->list;
  // An entry is selected again, so a missing selection cannot be why the late result is refused.
  // If it were accepted, lexer.c would appear in the list.
  b.app->stashes.gitStashSelected = 0;
  b.host->Finish(static_cast<size_t>(b.task("git.stash.files")));
  EXPECT_TRUE(b.d().gitStashFiles.empty());
}

// [SECTION] Branch from a stash

TEST(StashBranch, ABlankNameIsRefusedThenTheConfirmedNameIsMade) {
  Bench b;
  b.select(1);
  b.finishAll("git.stash.files");
  b.d().openStashBranch();
  EXPECT_TRUE(b.d().stashBranchOpen);
  // Three blanks trim to an empty name, which must end in a validation error before a confirmation
  // is raised.
  b.d().stashBranchName = "   ";
  b.d().requestStashBranch();
  EXPECT_FALSE(b.app->confirmOpen());
  EXPECT_EQ(b.app->errorCode, "validation");
  EXPECT_EQ(b.app->errorMsg, errorText(apperr::New(apperr::Kind::Validation, "git.stash.branch", "missing branch name")));

  // The field and the confirmation keep the name as typed; only the service call and the final
  // toast carry it without the blanks.
  b.d().stashBranchName = " topic ";
  b.d().requestStashBranch();
  ASSERT_EQ(b.app->confirmKindName(), "stash-branch");
  const std::optional<ConfirmEntry> entry = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->Danger);
  EXPECT_EQ(entry->Message, locales::WorkbenchStashBranchMessage(" topic ", "stash@{1}"));
  // Read after the confirmation is up and before its action runs, so the difference of 1 comes
  // from the creation alone.
  const int busy = b.app->busy.load();
  entry->Action();
  EXPECT_TRUE(b.d().stashBranchBusy);
  // Called again while stashBranchBusy is set, this must not start a second task.
  b.d().createStashBranch();
  EXPECT_EQ(b.count("git.stash.branch"), 1) << "one creation at a time";
  EXPECT_EQ(b.app->busy.load(), busy + 1) << "counts as busy";

  b.git->branchErr = apperr::New(apperr::Kind::Git, "git.stash.branch", "already exists");
  ASSERT_TRUE(b.finish("git.stash.branch"));
  EXPECT_EQ(b.git->branches, (std::vector<std::string>{"/r stash@{1} topic"}));
  EXPECT_FALSE(b.d().stashBranchBusy);
  EXPECT_TRUE(b.d().stashBranchOpen) << "a failure keeps the dialog with its name";
  EXPECT_EQ(b.d().stashBranchName, " topic ");
  EXPECT_EQ(b.app->errorCode, "git");

  b.git->branchErr = nullptr;
  // Status reads already waiting are finished first, so the check at the end sees the one that the
  // successful creation asks for.
  b.finishAll("git.status");
  b.d().createStashBranch();
  ASSERT_TRUE(b.finish("git.stash.branch"));
  EXPECT_FALSE(b.d().stashBranchOpen);
  EXPECT_EQ(b.d().stashBranchName, "");
  EXPECT_EQ(b.app->errorMsg, "");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchStashBranchDone("topic"));
  EXPECT_TRUE(b.started("git.stashes"));
  EXPECT_TRUE(b.started("git.status"));
}

TEST(StashBranch, ACompletionForAnotherRepositoryIsDropped) {
  Bench b;
  b.d().stashBranchName = "topic";
  b.d().createStashBranch();
  ASSERT_TRUE(b.started("git.stash.branch"));
  // The repository changes while the creation is running, so its success belongs to one that is no
  // longer shown.
  b.app->shown().gitRepo.ID = "/other";
  // Emptied so that a toast found afterwards could only come from the completion.
  b.app->toastMsg.clear();
  ASSERT_TRUE(b.finish("git.stash.branch"));
  EXPECT_EQ(b.app->toastMsg, "");
  EXPECT_FALSE(b.started("git.stashes"));
}

// [SECTION] Hunk picker and restore

TEST(StashHunks, ThePickerChecksEveryHunkAndSendsTheCheckedOnesWithTheFingerprint) {
  Bench b;
  b.d().openStashHunks("stash@{0}", "  ");
  EXPECT_FALSE(b.d().stashHunksOpen) << "a path is needed";
  // Only the ref is set, which is enough to see that opening the picker resets the result.
  b.d().stashRestoreResult.Ref = "stash@{0}";
  b.d().openStashHunks(" stash@{0} ", " src/parser.c ");
  EXPECT_TRUE(b.d().stashHunksOpen);
  EXPECT_TRUE(b.d().stashHunksLoading);
  EXPECT_EQ(b.d().stashRestoreResult.Ref, "") << "opening the picker clears the notice";
  ASSERT_TRUE(b.finish("git.stash.hunks"));
  EXPECT_EQ(b.git->diffs, (std::vector<std::string>{"stash@{0}:src/parser.c"}));
  EXPECT_EQ(b.d().stashHunksChosen, (std::vector<bool>{true, true}));

  // With nothing checked the request ends in a toast. No confirmation appears, and the picker
  // stays open so that a hunk can still be chosen.
  b.d().stashHunksChosen = {false, false};
  b.d().requestRestoreStashHunks();
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchStashSelectionEmpty());
  EXPECT_FALSE(b.app->confirmOpen());
  EXPECT_TRUE(b.d().stashHunksOpen);

  // Only the second hunk is checked, so the request must hold a single operation with index 1,
  // counted from 0.
  b.d().stashHunksChosen = {false, true};
  b.d().requestRestoreStashHunks();
  ASSERT_EQ(b.app->confirmKindName(), "restore-stash-hunks");
  EXPECT_FALSE(b.d().stashHunksOpen);
  EXPECT_EQ(b.d().stashHunksPath, "src/parser.c") << "the picker's file and checks stay";
  EXPECT_EQ(b.d().stashHunksChosen, (std::vector<bool>{false, true}));
  const std::optional<ConfirmEntry> entry = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->Danger);
  EXPECT_EQ(entry->Message, locales::WorkbenchStashRestoreHunksMessage("1", "1", "stash@{0}"));
  // The confirmation's action is not run here; the helper passes a copy of the payload to
  // runRestoreStashHunks itself.
  b.confirmRestore();
  ASSERT_TRUE(b.finish("git.stash.restore-hunks"));
  ASSERT_EQ(b.git->restores.size(), 1u);
  EXPECT_EQ(b.git->restoreRefs[0], "stash@{0}");
  ASSERT_EQ(b.git->restores[0].Paths.size(), 1u);
  const model::StashPathSelection& sel = b.git->restores[0].Paths[0];
  EXPECT_EQ(sel.Path, "src/parser.c");
  // Not the whole file but one operation, whose empty line list takes the hunk entire.
  EXPECT_FALSE(sel.Whole);
  // The fingerprint of the diff the checks were made on travels with the request.
  EXPECT_EQ(sel.Expected, "fp-1");
  ASSERT_EQ(sel.Ops.size(), 1u);
  EXPECT_EQ(sel.Ops[0].Hunk, 1);
  EXPECT_TRUE(sel.Ops[0].Lines.empty());
}

TEST(StashHunks, ADiffThatFailsClosesThePickerAndALateDiffIsIgnored) {
  Bench b;
  b.git->diffErr = apperr::New(apperr::Kind::GitStashFailed, "git.stash.diff", "stash entry not found: stash@{0}");
  // No entry or file changes here; the failed diff alone has to close the picker and report its
  // error.
  b.d().openStashHunks("stash@{0}", "src/parser.c");
  ASSERT_TRUE(b.finish("git.stash.hunks"));
  EXPECT_FALSE(b.d().stashHunksOpen);
  EXPECT_EQ(b.app->errorCode, "git_stash_failed");

  b.git->diffErr = nullptr;
  b.d().openStashHunks("stash@{0}", "src/parser.c");
  // The picker moves to another file while the first diff is still waiting, so two tasks of the
  // same name exist.
  b.d().openStashHunks("stash@{0}", "logo.png");
  // Finishes the first of them, the diff of src/parser.c. The picker now waits for logo.png, so
  // the hunks must stay empty and the spinner must go on.
  b.host->Finish(static_cast<size_t>(b.task("git.stash.hunks")));
  EXPECT_TRUE(b.d().stashHunksDiff.Hunks.empty()) << "the diff of the file the picker left";
  EXPECT_TRUE(b.d().stashHunksLoading);
}

TEST(StashHunks, EveryOutcomeOfTheRestore) {
  // The four results differ in what they carry: written paths with a snapshot, skipped paths only,
  // conflicts only, and a mix of written and conflicting paths.
  model::RestoreStashSelectionResult done;
  done.Ref = "stash@{0}";
  done.Files = 1;
  done.Hunks = 2;
  done.Paths = {"src/parser.c"};
  done.Snapshot.ID = "snap-1";
  model::RestoreStashSelectionResult skipped;
  skipped.Ref = "stash@{0}";
  skipped.Skipped = {"src/parser.c"};
  model::RestoreStashSelectionResult conflicted;
  conflicted.Conflicts = {"src/parser.c", "b.c"};
  // Something was written before the failure, so its snapshot must be kept although an error comes
  // back. The banner shows the general error text; only the conflict error lists the files.
  model::RestoreStashSelectionResult partial;
  partial.Paths = {"a.c"};
  partial.Conflicts = {"src/parser.c"};
  partial.Snapshot.ID = "snap-partial";

  struct Case {
    const char* name;
    model::RestoreStashSelectionResult result;
    Err err;
    std::string toast, banner, snapshot;
    bool notice, statusRead, pickerBack;
  };
  // The two successes leave a notice and a toast, the three failures a banner. Only the stale case
  // brings the picker back, and only there is no status read expected.
  const Case cases[] = {
      {"written", done, nullptr, locales::WorkbenchStashRestoreHunksDone("2", "stash@{0}", "1"), "", "snap-1", true,
       true, false},
      {"already there", skipped, nullptr, locales::WorkbenchStashRestoreSkipped("1"), "", "", true, true, false},
      {"stale", {}, apperr::New(apperr::Kind::GitStale, "git.stash.restore-selection", "changed"), "",
       errorText(apperr::New(apperr::Kind::GitStale, "", "")), "", false, false, true},
      {"conflicting", conflicted, apperr::New(apperr::Kind::GitConflict, "git.stash.restore-selection", "conflict"), "",
       locales::WorkbenchStashRestoreConflict("src/parser.c, b.c"), "", false, true, false},
      {"failed part-way", partial, apperr::New(apperr::Kind::GitStashFailed, "git.stash.restore-selection", "apply"), "",
       errorText(apperr::New(apperr::Kind::GitStashFailed, "", "")), "snap-partial", false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bench for each case, so no notice, banner or waiting task carries over.
    Bench b;
    b.pickParserHunks();
    // All hunks are checked when the diff lands, so this asks for both without touching the
    // checks.
    b.d().requestRestoreStashHunks();
    b.confirmRestore();
    // Reads that were already waiting are finished, so that those found later were started by the
    // restore's completion.
    b.finishAll("git.status");
    b.finishAll("git.stashes");
    b.git->restoreResult = c.result;
    b.git->restoreErr = c.err;
    b.app->toastMsg.clear();
    ASSERT_TRUE(b.finish("git.stash.restore-hunks"));
    EXPECT_EQ(b.app->toastMsg, c.toast);
    EXPECT_EQ(b.app->errorMsg, c.banner);
    EXPECT_EQ(b.app->shown().gitLastSnapshot.ID, c.snapshot) << "a snapshot is kept also after a failure";
    EXPECT_EQ(!b.d().stashRestoreResult.Ref.empty(), c.notice);
    EXPECT_EQ(b.started("git.status"), c.statusRead);
    EXPECT_TRUE(b.started("git.stashes")) << "the list is read again in every case";
    EXPECT_EQ(b.d().stashHunksOpen, c.pickerBack);
    EXPECT_EQ(b.started("git.stash.hunks"), c.pickerBack) << "a stale picker reads its diff again";
    if (c.pickerBack) {
      EXPECT_EQ(b.d().stashHunksPath, "src/parser.c");
      ASSERT_TRUE(b.finish("git.stash.hunks"));
      // The second reading checks every hunk again, as a first opening does.
      EXPECT_EQ(b.d().stashHunksChosen, (std::vector<bool>{true, true}));
    }
    if (c.notice) {
      EXPECT_TRUE(b.d().stashHunksDiff.Hunks.empty()) << "the written picker forgets its diff";
    }
  }
}

// [SECTION] Drawn

// Each line of the detail keeps a gap to the next: the entry's ref and age to
// the buttons, the staged-state hint to the file list's heading.
TEST(StashPane, SectionsKeepTheirDistance) {
  Bench b;
  b.app->showWorkbenchTab(WorkbenchTab::Stashes);
  b.finishAll("git.stashes");
  b.finishAll("git.stash.files");
  b.frames();
  // The dot between ref and age stands for the whole line of the entry's details.
  const ProbeItem* dot = b.probe("\u00B7");
  const ProbeItem* apply = b.probe(locales::WorkbenchApply());
  const ProbeItem* hint = b.probe(locales::WorkbenchStashRestoreIndexHint());
  ASSERT_TRUE(dot && apply && hint);
  // The file list's heading, not the tab of the same name above.
  const ProbeItem* files = nullptr;
  // Takes the first match below the hint, which leaves out the tab above it.
  for (const ProbeItem& p : b.app->probe)
    if (!files && p.Label == locales::WorkbenchStashFiles() && p.Y > hint->Y) files = &p;
  ASSERT_TRUE(files);
  // From the bottom of one item to the top of the next: a dot at 100 with height 13 needs the
  // button at 121 or lower.
  EXPECT_GE(apply->Y - (dot->Y + dot->H), 8) << "the meta line and the buttons";
  EXPECT_GE(files->Y - (hint->Y + hint->H), 8) << "the hint and the file list";
}

// Popping a stash renumbers the rest: the notice of a restore from the popped
// entry must not reappear on the stash that now holds its ref.
TEST(StashPane, ARestoreNoticeLeavesWithItsStash) {
  Bench b;
  b.app->showWorkbenchTab(WorkbenchTab::Stashes);
  b.finishAll("git.stashes");
  b.finishAll("git.stash.files");
  b.git->restoreResult.Ref = "stash@{0}";
  b.git->restoreResult.Files = b.git->restoreResult.Hunks = 1;
  b.git->restoreResult.Paths = {"src/parser.c"};
  b.pickParserHunks();
  b.d().requestRestoreStashHunks();
  b.confirmRestore();
  ASSERT_TRUE(b.finish("git.stash.restore-hunks"));
  // The restore reads status and stashes again. With all of it settled, the frame also shows that
  // reading the same entry again does not remove the notice.
  b.finishAll("git.status");
  b.finishAll("git.stashes");
  b.finishAll("git.stash.files");
  const std::string notice = locales::WorkbenchStashRestoreHunksDone("1", "stash@{0}", "1");
  b.frames();
  EXPECT_TRUE(b.probe(notice)) << "the restore's own stash shows it";

  // The remaining entry takes over both the ref and the time of the popped one, so only the
  // message can tell that it is another stash.
  b.git->list = {stash(0, "lexer tweaks")};  // stash@{0} popped
  b.app->stashes.reloadStashes();
  b.finishAll("git.stashes");
  // loadStashFiles keeps the result because the ref is equal; the mismatch is found only when the
  // next frame draws the notice.
  b.finishAll("git.stash.files");
  b.frames();
  EXPECT_FALSE(b.probe(notice));
  // The stored result has to be emptied too, so the notice cannot return later.
  EXPECT_EQ(b.d().stashRestoreResult.Ref, "");
}

// Sets checks and selection directly and draws again, as the pane works out its buttons from these
// fields each frame.
TEST(StashPane, ButtonsFollowTheChecksTheSelectionAndTheFile) {
  Bench b;
  b.app->showWorkbenchTab(WorkbenchTab::Stashes);
  b.finishAll("git.stashes");
  b.finishAll("git.stash.files");
  b.frames();
  EXPECT_TRUE(b.probe(locales::WorkbenchApply()));
  EXPECT_TRUE(b.probe(locales::WorkbenchStashBranch()));
  EXPECT_TRUE(b.probe("stash-file:src/parser.c"));
  EXPECT_TRUE(b.probe(locales::WorkbenchStashHunksPick())) << "the text file offers its hunks";
  EXPECT_TRUE(b.probe(locales::WorkbenchStashHunksHint()));
  // At first no file is checked and fewer than two entries are selected, so neither of the counted
  // buttons exists.
  EXPECT_FALSE(b.probe(locales::WorkbenchRestoreStashSelected("1")));
  EXPECT_FALSE(b.probe(locales::WorkbenchDropStashes("2")));

  // Only index 1 is checked, so the restore must ask for logo.png and leave out the parser file.
  b.d().gitStashFileChosen = {false, true};
  // Two refs are the least for which the button that drops several entries appears.
  b.app->stashes.gitStashSelection = {"stash@{0}", "stash@{1}"};
  b.frames();
  ASSERT_TRUE(b.click(locales::WorkbenchRestoreStashSelected("1")));
  const auto* files = std::get_if<RestoreStashFilesConfirm>(&b.app->confirmPayload);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->Paths, (std::vector<std::string>{"logo.png"}));
  b.app->closeConfirm();
  ASSERT_TRUE(b.click(locales::WorkbenchDropStashes("2")));
  EXPECT_EQ(b.app->confirmKindName(), "drop-stashes");
  b.app->closeConfirm();

  // A stash holding only a binary file: no hunk link; one holding nothing: the empty line.
  b.git->files["stash@{1}"] = {file("logo.png", "M", 0, 0, true)};
  // The fake's files were changed, so the entry is read again before the next frame can show them.
  b.select(1);
  b.finishAll("git.stash.files");
  b.frames();
  EXPECT_FALSE(b.probe(locales::WorkbenchStashHunksPick()));
  b.git->files["stash@{1}"] = {};
  // The same entry is selected once more; its second read returns nothing, and the empty line
  // takes the place of the rows.
  b.select(1);
  b.finishAll("git.stash.files");
  b.frames();
  EXPECT_TRUE(b.probe(locales::WorkbenchNoDiff()));
  EXPECT_FALSE(b.probe(locales::WorkbenchStashHunksHint())) << "no hint over an empty list";
}

TEST(StashPane, ThePickerButtonNeedsACheckedHunkAndAFileWithoutHunksSaysSo) {
  Bench b;
  b.pickParserHunks();
  b.frames();
  const ProbeItem* restore = b.probe(locales::WorkbenchStashHunksAction());
  ASSERT_TRUE(restore);
  EXPECT_TRUE(restore->Enabled);
  EXPECT_TRUE(b.probe("stash-hunk:@@ -1,2 +1,2 @@"));
  b.d().stashHunksChosen = {false, false};
  b.frames();
  // Looked up again after drawing, since the earlier pointer belongs to the probes of a previous
  // frame.
  restore = b.probe(locales::WorkbenchStashHunksAction());
  ASSERT_TRUE(restore);
  EXPECT_FALSE(restore->Enabled) << "nothing checked";

  // A diff without hunks leaves nothing to check, so the picker shows its whole-file message and
  // the button stays disabled.
  b.git->diff = model::Diff{};
  b.d().openStashHunks("stash@{0}", "src/parser.c");
  ASSERT_TRUE(b.finish("git.stash.hunks"));
  b.frames();
  EXPECT_TRUE(b.probe(locales::WorkbenchStashHunksWholeOnly()));
  restore = b.probe(locales::WorkbenchStashHunksAction());
  ASSERT_TRUE(restore);
  EXPECT_FALSE(restore->Enabled);
}

TEST(StashPane, TenThousandFilesDrawOnlyTheRowsInView) {
  Bench b;
  std::vector<model::CommitFile> many;
  // Each file has a line added and lies in a folder, so a drawn row has its hunk link and both
  // lines of text.
  for (int i = 0; i < 10000; ++i) many.push_back(file("dir/f" + std::to_string(i) + ".txt", "M", 1, 0));
  b.git->files["stash@{1}"] = many;
  b.app->showWorkbenchTab(WorkbenchTab::Stashes);
  b.finishAll("git.stashes");
  b.select(1);
  b.finishAll("git.stash.files");
  b.frames();
  int rows = 0;
  // rfind with position 0 tests for the prefix only. The checkbox labels start with
  // "stash-file-check:" and do not match, so each drawn row counts once.
  for (const ProbeItem& p : b.app->probe) rows += p.Label.rfind("stash-file:", 0) == 0;
  EXPECT_GT(rows, 3);
  // A window 860 high holds at most about 19 rows of 44, so 60 leaves ample room while still
  // exposing a list that is not clipped.
  EXPECT_LT(rows, 60) << "the list is clipped to what the pane shows";
  // The badge counts the entire list, not just the rows drawn.
  EXPECT_TRUE(b.probe(locales::WorkbenchHistoryFiles(10000)));
}

}  // namespace
}  // namespace fq::views::stash_detail_test
