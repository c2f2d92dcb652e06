// Tests of the rewrite journal over a fake service: opening and its first
// comparison, stale comparisons, forgetting rows, opening a commit of either
// range, a repository switch, failures, and the dialog as drawn.
#include "views/rewriting/rewrite_journal.h"

#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::rewrite_journal_test {
namespace {

// Exercises the journal in a windowed bench over a fake git service that records its calls.
// Started tasks stay open until a test finishes them by name, so a test can put another selection,
// a reopening or a repository switch between a request and its completion. The results are read
// from the journal's fields, from the recorded calls, and from the probes left by drawn frames.
// Ids are one repeated letter, the new tip using the letter after the old one: tip 'c' is shown as
// dddddddddddd.
model::Rewrite row(int64_t id, const std::string& kind, char tip) {
  model::Rewrite r;
  r.ID = id;
  r.RepoID = "/repo";
  r.Kind = kind;
  r.Type = model::ParseRewriteKind(kind);
  r.OldBase = std::string(40, 'a');
  r.OldTip = std::string(40, tip);
  r.NewBase = std::string(40, 'a');
  r.NewTip = std::string(40, static_cast<char>(tip + 1));
  return r;
}

// Builds the raw line from the old side only, and the tests find entries by that text, as in "2:
// 3333333 < dropped". The comparison at the end is left empty; a changed pair gets its own
// afterwards.
model::RangeDiffEntry entry(const std::string& status, int oldIndex, int newIndex, const std::string& oldHash,
                            const std::string& newHash, const std::string& subject) {
  return {status, oldIndex, newIndex, oldHash, newHash, subject,
          std::to_string(oldIndex) + ": " + oldHash + " " + status + " " + subject, ""};
}

// Answers from its public fields, which a test sets before it asks. Each of the three calls is
// recorded before its error is returned, so failed attempts show up in calls too.
class FakeGit : public ports::RewritingAPI, public ports::HistoryAPI {
 public:
  Result<std::vector<model::Rewrite>> Rewrites(const ctx::Context&, const std::string& repoID) override {
    calls.push_back("rewrites " + repoID);
    if (listErr) return listErr;
    return rows;
  }
  Result<model::RangeDiff> RangeDiffFor(const ctx::Context&, const std::string& repoID, int64_t id) override {
    calls.push_back("range-diff " + repoID + " " + std::to_string(id));
    if (diffErr) return diffErr;
    model::RangeDiff d;
    d.Raw = "raw of " + std::to_string(id);
    // Three entries cover a matching pair, a commit only in the old range and one only in the new
    // range; the missing side has position 0 and an empty id. None of them carries a comparison.
    if (id != emptyRow)
      d.Entries = {entry("=", 1, 1, "1111111", "2222222", "same in " + std::to_string(id)),
                   entry("<", 2, 0, "3333333", "", "dropped"), entry(">", 0, 2, "", "4444444", "added")};
    if (id == changedRow) {
      model::RangeDiffEntry e = entry("!", 3, 3, "5555555", "6666666", "reworked");
      // Four lines with a line end after the last, so a test can check that no fifth, empty line
      // is produced.
      e.Diff = "@@ f.txt: three\n one\n-+three\n++THREE\n";
      d.Entries.push_back(e);
    }
    return d;
  }
  Err DeleteRewrite(const ctx::Context&, const std::string& repoID, int64_t id) override {
    calls.push_back("delete " + repoID + " " + std::to_string(id));
    return deleteErr;
  }
  // Newest first. "fixup" is a kind the journal has no name for, and the tips skip a letter so
  // that no new tip equals another row's old one.
  std::vector<model::Rewrite> rows = {row(3, "rebase", 'c'), row(2, "amend", 'e'), row(1, "fixup", 'g')};
  std::vector<std::string> calls;
  // -1 matches none of the rows, so both special cases are off until a test names a row.
  int64_t emptyRow = -1;
  int64_t changedRow = -1;
  Err listErr, diffErr, deleteErr;
};

struct Journal : testing::Windowed<testing::AppBench<FakeGit>> {
  Journal() : Windowed(1280, 900) {
    standIn("/repo");
    app->workbench.gitRecentLoaded = true;
  }
  RewriteJournal& j() { return app->rewriteJournal; }
  // Hides the bench's finish and turns a missing task into a test failure; the test itself goes
  // on.
  void finish(std::string_view name, Err forced = nullptr) {
    if (!AppBench::finish(name, forced)) ADD_FAILURE() << "no task " << name;
  }
  // Opens the journal and lets its list and first comparison land.
  void openLoaded() {
    j().openRewrites();
    // The order matters: the range-diff is requested by the completion of the list, so there is no
    // such task before it.
    finish("git.rewrites");
    finish("git.range-diff");
  }
};

TEST(RewriteJournalRules, KindLabelsAndTheCommitAnEntryOpens) {
  // No bench is made in this test, and the labels come from the catalogue, so it has to be loaded
  // first.
  testing::LoadCatalogue();
  EXPECT_EQ(rewriteKindLabel(row(1, "amend", 'b')), "Amend");
  EXPECT_EQ(rewriteKindLabel(row(1, "rebase", 'b')), "Rebase");
  EXPECT_EQ(rewriteKindLabel(row(1, "split", 'b')), "Split");
  EXPECT_EQ(rewriteKindLabel(row(1, "fixup", 'b')), "fixup") << "an unknown kind shows as stored";
  EXPECT_EQ(rewriteEntryCommit(entry("!", 1, 1, "1111111", "2222222", "")), "2222222");
  EXPECT_EQ(rewriteEntryCommit(entry("<", 1, 0, "1111111", "", "")), "1111111") << "only in the old range";
  EXPECT_EQ(rewriteEntryCommit(entry(">", 0, 1, "", " 2222222 ", "")), "2222222");
  // Trimmed first and cut afterwards, so the leading blank does not cost a character.
  EXPECT_EQ(rewriteRangeLabel(" 0123456789abcdef ", "fedcba9876543210"), "0123456789ab..fedcba987654");
}

TEST(RewriteJournal, OpensOnTheNewestRowWithItsComparison) {
  Journal w;
  w.j().openRewrites();
  EXPECT_TRUE(w.j().rewritesOpen);
  ASSERT_TRUE(w.started("git.rewrites"));
  w.finish("git.rewrites");
  EXPECT_EQ(w.j().rewrites.size(), 3u);
  EXPECT_EQ(w.j().rewriteSelected, 0);
  // Already the row's id while the range-diff is still on its way; it is set when the request
  // starts.
  EXPECT_EQ(w.j().rewriteDetailID, 3);
  EXPECT_TRUE(w.j().rewriteDiffLoading);
  w.finish("git.range-diff");
  EXPECT_FALSE(w.j().rewriteDiffLoading);
  EXPECT_EQ(w.j().rewriteDetail.Raw, "raw of 3");
  EXPECT_EQ(w.j().rewriteEntrySelected, 0);
  // The exact list shows that opening reads the rows once and compares only the first of them.
  EXPECT_EQ(w.git->calls, (std::vector<std::string>{"rewrites /repo", "range-diff /repo 3"}));

  w.frames();
  for (const std::string& label :
       {std::string("rebase dddddddddddd"), std::string("fixup hhhhhhhhhhhh"),
        locales::WorkbenchRewritesRange("aaaaaaaaaaaa..cccccccccccc", "aaaaaaaaaaaa..dddddddddddd"),
        std::string("rewrite-entry:2: 3333333 < dropped"), locales::WorkbenchRewritesCopyRaw()})
    EXPECT_TRUE(w.probe(label)) << label;
  EXPECT_TRUE(w.probe(locales::WorkbenchRewritesOpenCommit())->Enabled);

  // Nothing is open without a repository or without the service.
  w.j().rewritesOpen = false;
  // Cleared so that the last check proves that neither refused attempt started a task.
  w.host->tasks.clear();
  w.app->shown().gitRepo = {};
  w.j().openRewrites();
  EXPECT_FALSE(w.j().rewritesOpen);
  w.standIn("/repo");
  w.app->services.Rewriting = nullptr;
  w.j().openRewrites();
  EXPECT_FALSE(w.j().rewritesOpen);
  EXPECT_TRUE(w.host->tasks.empty());
}

TEST(RewriteJournal, WithoutRowsShowsTheEmptyStateAndOnlyClose) {
  Journal w;
  w.git->rows.clear();
  w.j().openRewrites();
  w.finish("git.rewrites");
  EXPECT_EQ(w.j().rewriteSelected, -1);
  EXPECT_FALSE(w.started("git.range-diff"));
  w.frames();
  EXPECT_TRUE(w.probe(locales::WorkbenchRewritesEmpty()));
  EXPECT_TRUE(w.probe(locales::WorkbenchClose()));
  // Missing altogether rather than disabled: the dialog's body ends after the empty state.
  EXPECT_FALSE(w.probe(locales::WorkbenchRewritesCopyRaw()));
  EXPECT_FALSE(w.probe(locales::WorkbenchRewritesDelete()));
  ASSERT_TRUE(w.click(locales::WorkbenchClose()));
  EXPECT_FALSE(w.j().rewritesOpen);
}

TEST(RewriteJournal, OnlyTheNewestComparisonLands) {
  Journal w;
  w.j().openRewrites();
  w.finish("git.rewrites");
  // Another row is chosen while the first comparison is on its way.
  w.j().rewriteSelected = 1;
  w.j().selectRewrite(1);
  ASSERT_EQ(w.count("git.range-diff"), 2);
  // Finishes the older of the two tasks, whose number has been overtaken. Its result must leave
  // both the flag and the comparison alone.
  w.finish("git.range-diff");
  EXPECT_TRUE(w.j().rewriteDiffLoading) << "the first comparison is dropped";
  EXPECT_EQ(w.j().rewriteDetail.Raw, "");
  w.frames();
  EXPECT_TRUE(w.probe("rewrites-loading")) << "the spinner stays for the second";
  w.finish("git.range-diff");
  EXPECT_EQ(w.j().rewriteDetail.Raw, "raw of 2");
  w.frames();
  EXPECT_FALSE(w.probe("rewrites-loading"));

  // Reopening drops a comparison still loading.
  w.j().selectRewrite(2);
  // Reopening raises the sequence number, so the comparison of row 2 no longer matches when it
  // lands.
  w.j().openRewrites();
  w.finish("git.range-diff");
  EXPECT_EQ(w.j().rewriteDetailID, 0);
  EXPECT_EQ(w.j().rewriteDetail.Raw, "");
  EXPECT_TRUE(w.j().rewrites.empty());
  w.finish("git.rewrites");
  EXPECT_EQ(w.j().rewriteDetailID, 3);
}

TEST(RewriteJournal, ForgettingSelectsTheNextRowOrTheEmptyState) {
  Journal w;
  w.openLoaded();
  // The last row is forgotten: the new last one is selected and compared.
  w.j().rewriteSelected = 2;
  w.j().selectRewrite(2);
  w.finish("git.range-diff");
  w.j().deleteRewrite(1);
  w.finish("git.rewrite.delete");
  EXPECT_EQ(w.j().rewrites.size(), 2u);
  EXPECT_EQ(w.j().rewriteSelected, 1);
  EXPECT_EQ(w.j().rewriteDetailID, 2);
  EXPECT_EQ(w.app->toastMsg, locales::WorkbenchRewritesDeleted());
  EXPECT_FALSE(w.started("git.rewrites")) << "the list is not read again";
  // The comparison started by the forget has to land here, or a later finish of the same name
  // would take this one instead.
  w.finish("git.range-diff");

  // A failure leaves the rows as they are.
  w.git->deleteErr = apperr::New(apperr::Kind::RewriteMissing, "git.rewrite.delete", "rewrite not found");
  w.j().deleteRewrite(2);
  w.finish("git.rewrite.delete");
  EXPECT_EQ(w.j().rewrites.size(), 2u);
  EXPECT_EQ(w.app->errorMsg, locales::ErrorsRewriteMissing());
  w.git->deleteErr = nullptr;

  // Through the button, twice: the journal ends empty.
  w.frames();
  // Index 1, id 2, goes first. That leaves id 3 alone at index 0, and its comparison has to be
  // requested before the second click.
  ASSERT_TRUE(w.click(locales::WorkbenchRewritesDelete()));
  w.finish("git.rewrite.delete");
  EXPECT_EQ(w.app->errorMsg, "");
  w.finish("git.range-diff");
  ASSERT_TRUE(w.click(locales::WorkbenchRewritesDelete()));
  w.finish("git.rewrite.delete");
  EXPECT_TRUE(w.j().rewrites.empty());
  EXPECT_EQ(w.j().rewriteSelected, -1);
  EXPECT_EQ(w.j().rewriteDetailID, 0);
  // The range-diff between the two deletes shows that the remaining row was selected and compared
  // on its own.
  const std::vector<std::string> tail(w.git->calls.end() - 3, w.git->calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"delete /repo 2", "range-diff /repo 3", "delete /repo 3"}))
      << "the selected row goes each time";
  w.frames();
  EXPECT_TRUE(w.probe(locales::WorkbenchRewritesEmpty()));
  // Id 0 stands for no row and is refused before a task is started.
  w.j().deleteRewrite(0);
  EXPECT_FALSE(w.started("git.rewrite.delete"));
}

TEST(RewriteJournal, OpensACommitOfEitherRange) {
  Journal w;
  w.openLoaded();
  w.frames();
  // The entry that exists only in the old range opens by its old id.
  ASSERT_TRUE(w.click("rewrite-open:2: 3333333 < dropped"));
  EXPECT_FALSE(w.j().rewritesOpen);
  EXPECT_EQ(w.app->workbench.workbenchTab, WorkbenchTab::History);
  EXPECT_EQ(w.app->history.gitCommitFocus, "3333333");
  EXPECT_TRUE(w.started("git.commit-detail"));

  // "Open commit" opens the selected entry.
  w.host->tasks.clear();
  w.openLoaded();
  // Index 2 is the entry found only in the new range, so its new id is expected, in contrast to
  // the click above.
  w.j().rewriteEntrySelected = 2;
  ASSERT_TRUE(w.click(locales::WorkbenchRewritesOpenCommit()));
  EXPECT_FALSE(w.j().rewritesOpen);
  EXPECT_EQ(w.app->history.gitCommitFocus, "4444444");
}

// The second column must not count: "-+three" is Old despite its plus, and " +both" is Context. An
// empty line has no first column and has to be accepted as well.
TEST(RewriteJournalRules, AComparisonLineIsToldByItsFirstColumn) {
  const std::pair<std::string_view, RangeDiffTone> cases[] = {
      {"@@ f.txt: three", RangeDiffTone::Header}, {"@@ Metadata", RangeDiffTone::Header},
      {"-+three", RangeDiffTone::Old},           {"--gone", RangeDiffTone::Old},
      {"++THREE", RangeDiffTone::New},           {"+ kept", RangeDiffTone::New},
      {" +both", RangeDiffTone::Context},        {"", RangeDiffTone::Context},
  };
  for (const auto& [line, tone] : cases) EXPECT_EQ(rangeDiffLineTone(line), tone) << line;
}

TEST(RewriteJournal, AChangedPairShowsHowItsPatchChanged) {
  Journal w;
  // Set before the load, as the fake adds the changed pair only while it builds the answer for
  // that row.
  w.git->changedRow = 3;
  w.openLoaded();
  w.frames();
  // Entry 0 is selected after loading. It is a matching pair without a comparison, so the box is
  // not drawn.
  EXPECT_FALSE(w.probe("rewrite-diff")) << "an unchanged pair has nothing to compare";
  ASSERT_TRUE(w.click("rewrite-entry:3: 5555555 ! reworked"));
  w.frames();
  EXPECT_EQ(w.j().rewriteEntrySelected, 3);
  ASSERT_TRUE(w.probe("rewrite-diff"));
  for (const char* line : {"rewrite-diff-line:@@ f.txt: three", "rewrite-diff-line: one", "rewrite-diff-line:-+three",
                           "rewrite-diff-line:++THREE"})
    EXPECT_TRUE(w.probe(line)) << line;
  EXPECT_EQ(w.j().rewriteEntryDiff.size(), 4u) << "no empty line after the last";
  // Back on another pair, and on a row whose comparison has no changed pair.
  ASSERT_TRUE(w.click("rewrite-entry:1: 1111111 = same in 3"));
  w.frames();
  EXPECT_FALSE(w.probe("rewrite-diff"));
  // The new row's comparison has no entry at index 3. The cached lines must go with the old
  // comparison and not come back for an index used before.
  w.j().rewriteSelected = 1;
  w.j().selectRewrite(1);
  w.finish("git.range-diff");
  w.frames();
  EXPECT_FALSE(w.probe("rewrite-diff"));
  EXPECT_TRUE(w.j().rewriteEntryDiff.empty());
}

TEST(RewriteJournal, CopiesTheRawOutputOnceLoaded) {
  Journal w;
  w.j().openRewrites();
  w.finish("git.rewrites");
  w.frames();
  // Copying and opening wait for the comparison, while forgetting needs only a selected row and is
  // enabled at once.
  EXPECT_FALSE(w.probe(locales::WorkbenchRewritesCopyRaw())->Enabled) << "still loading";
  EXPECT_FALSE(w.probe(locales::WorkbenchRewritesOpenCommit())->Enabled);
  EXPECT_TRUE(w.probe(locales::WorkbenchRewritesDelete())->Enabled);
  w.finish("git.range-diff");
  ASSERT_TRUE(w.click(locales::WorkbenchRewritesCopyRaw()));
  EXPECT_EQ(w.host->copied, (std::vector<std::string>{"raw of 3"}));
  EXPECT_EQ(w.app->toastMsg, locales::WorkbenchCopied());
}

TEST(RewriteJournal, FailuresReachTheBannerAndTheDialog) {
  Journal w;
  w.git->listErr = apperr::New(apperr::Kind::GitNotRepo, "git.rewrites", "not a git repository");
  w.j().openRewrites();
  w.finish("git.rewrites");
  EXPECT_TRUE(w.j().rewritesOpen);
  EXPECT_FALSE(w.app->errorMsg.empty());
  w.frames();
  // The dialog repeats the window's error message, so the same text is looked for inside it.
  EXPECT_TRUE(w.probe("rewrites-error:" + w.app->errorMsg));

  // A failed comparison: no spinner, no entries, the range line stays.
  w.git->listErr = nullptr;
  w.git->diffErr = apperr::New(apperr::Kind::GitRangeDiffUnsupported, "git.range-diff", "git range-diff requires Git 2.19");
  w.j().openRewrites();
  w.finish("git.rewrites");
  EXPECT_EQ(w.app->errorMsg, "") << "the list's success clears the banner";
  w.finish("git.range-diff");
  EXPECT_EQ(w.app->errorMsg, locales::ErrorsGitRangeDiff());
  EXPECT_FALSE(w.j().rewriteDiffLoading);
  w.frames();
  EXPECT_FALSE(w.probe("rewrites-loading"));
  // A failed comparison keeps the row's id, which is why the range line is drawn instead of the
  // spinner. Copying stays disabled because there is no raw text.
  EXPECT_TRUE(w.probe(locales::WorkbenchRewritesRange("aaaaaaaaaaaa..cccccccccccc", "aaaaaaaaaaaa..dddddddddddd")));
  EXPECT_FALSE(w.probe(locales::WorkbenchRewritesCopyRaw())->Enabled);

  // A row whose ranges hold no commits says so.
  w.git->diffErr = nullptr;
  w.git->emptyRow = 3;
  w.j().selectRewrite(0);
  w.finish("git.range-diff");
  EXPECT_EQ(w.j().rewriteEntrySelected, -1);
  w.frames();
  // The raw text is there even without entries, so it can be copied, while there is no commit to
  // open.
  EXPECT_TRUE(w.probe(locales::WorkbenchRewritesCopyRaw())->Enabled);
  EXPECT_FALSE(w.probe(locales::WorkbenchRewritesOpenCommit())->Enabled);
}

TEST(RewriteJournal, ARepositorySwitchDropsEveryCompletion) {
  Journal w;
  // Only changes which repository is shown, without closing the journal, so the completions are
  // tested apart from the close.
  auto show = [&](const std::string& id) { w.app->shown().gitRepo.ID = w.app->shown().gitRepo.Root = id; };
  w.j().openRewrites();
  // The switch falls between the request and its completion: the rows of /repo must not land, and
  // no comparison may follow from them.
  show("/other");
  w.finish("git.rewrites");
  EXPECT_TRUE(w.j().rewrites.empty());
  EXPECT_FALSE(w.started("git.range-diff"));

  // A comparison and a forget asked for in /repo end while /other is shown.
  show("/repo");
  w.openLoaded();
  w.j().rewriteSelected = 1;
  w.j().selectRewrite(1);
  w.j().deleteRewrite(3);
  show("/other");
  w.finish("git.rewrite.delete");
  w.finish("git.range-diff");
  // The forget did run in /repo, but its completion is dropped as a whole: the rows stay and no
  // toast appears.
  EXPECT_EQ(w.j().rewrites.size(), 3u);
  // Still raised, since the dropped completion did not get as far as lowering it. Closing the
  // journal below resets it.
  EXPECT_TRUE(w.j().rewriteDiffLoading);
  EXPECT_EQ(w.app->toastMsg, "");

  // Showing another repository closes the journal.
  w.app->closeRepoOverlays();
  EXPECT_FALSE(w.j().rewritesOpen);
  EXPECT_TRUE(w.j().rewrites.empty());
}

TEST(RewriteJournal, TheHistoryTabChipOpensIt) {
  Journal w;
  w.app->showWorkbenchTab(WorkbenchTab::History);
  // Showing the tab may start tasks of its own; clearing them leaves only what the chip starts.
  w.host->tasks.clear();
  ASSERT_TRUE(w.click(locales::WorkbenchRewrites()));
  EXPECT_TRUE(w.j().rewritesOpen);
  EXPECT_TRUE(w.started("git.rewrites"));
}

}  // namespace
}  // namespace fq::views::rewrite_journal_test
