// Headless tests of the compare panel over a fake repository service: the
// file chosen after a load, the diff request's sides, quick changes of the
// chosen file in any completion order, failures, the row width cache, the
// forge comparison link, and results landing after a repository switch.
#include "views/history/compare_panel.h"

#include <gtest/gtest.h>

#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::compare_panel_test {
namespace {

using testing::hunk;
using testing::ln;

// Drives the compare panel against a fake repository service whose answers are plain fields that a
// test changes before a task runs. The fake logs each diff request, so a test can check what was
// asked as well as what the panel shows. Bench opens one repository and leaves the task queue
// empty; after that a test opens a comparison and runs queued tasks by name or index, which puts
// the completion order in its hands. Opening queues "git.compare", and its completion chooses a
// file and queues "git.compare.diff", so the two have to be finished in that order.
class FakeGit : public testing::OpeningGit, public ports::SyncAPI, public ports::HistoryAPI {
 public:
  Result<std::vector<model::Remote>> Remotes(const ctx::Context&, const std::string&) override { return remotes; }
  Result<model::Worktree> Status(const ctx::Context&, const std::string& id) override {
    model::Worktree w = testing::CleanStatus(id);
    w.Branch = branch;
    return w;
  }
  Result<std::vector<model::CommitCompareFile>> CompareCommits(const ctx::Context&, const std::string& id,
                                                              const std::string& o, const std::string& n) override {
    compared.push_back(id + ":" + o + ".." + n);
    if (compareErr) return compareErr;
    return files;
  }
  Result<model::CompareStats> CompareStats(const ctx::Context&, const std::string&, const std::string&,
                                           const std::string&) override {
    if (statsErr) return statsErr;
    return model::CompareStats{2, 3};
  }
  // The request is logged before a planned failure is looked up, so failing requests count in
  // diffs too. A path gives one hunk with a removed and an added line, which the panel turns into
  // three rows with the header; img.png is marked binary and has no hunks, hence no rows.
  Result<model::Diff> Diff(const ctx::Context&, const model::DiffRequest& req) override {
    diffs.push_back(req);
    if (auto it = diffErr.find(req.Path); it != diffErr.end()) return it->second;
    model::Diff d;
    d.Path = req.Path;
    d.Binary = req.Path == "img.png";
    if (!d.Binary) d.Hunks = {hunk("@@ -1 +1 @@", {ln('-', "old " + req.Path, 1, 0), ln('+', "new " + req.Path, 0, 1)})};
    return d;
  }

  std::vector<model::Remote> remotes{{"origin", "git@gitlab.com:g/r.git", ""}};
  std::string branch = "main";
  std::vector<model::CommitCompareFile> files{{"a.txt", "M"}, {"b.txt", "A"}, {"img.png", "M"}};
  Err compareErr, statsErr;
  std::map<std::string, Err> diffErr;
  std::vector<std::string> compared;
  std::vector<model::DiffRequest> diffs;
};

struct Bench : testing::AppBench<FakeGit> {
  Bench() {
    show("/r");
    // The remotes are loaded before a test starts, since the browser link is built from them.
    // Clearing the queue afterwards leaves just the tasks that the test itself causes.
    EXPECT_TRUE(finish("git.remotes"));
    host->tasks.clear();
  }
  ComparePanel& panel() { return app->compare; }
  // The spaces around both revisions are deliberate: the diff request must carry them trimmed. The
  // old side has no label, so its short name comes from the revision, "base123", while the new
  // side shows "topic".
  void open(const std::string& focus = "") { app->compare.openCompareRange(" base1234567 ", "", " new7654321 ", "topic", focus); }
};

TEST(ComparePanel, ALoadChoosesThePreferredFileElseTheFirstAndLoadsItsDiff) {
  struct Case {
    const char* focus;
    // The index in the fake's file list that must end up chosen. A focus that is not listed falls
    // back to 0, as an empty one does.
    int want;
  } cases[] = {{"", 0}, {"b.txt", 1}, {"not-listed.txt", 0}};
  for (const Case& c : cases) {
    Bench b;
    b.open(c.focus);
    EXPECT_EQ(b.panel().compareOldShort, "base123");
    EXPECT_EQ(b.panel().compareNewShort, "topic");
    ASSERT_TRUE(b.finish("git.compare"));
    EXPECT_EQ(b.panel().compareSelected, c.want) << c.focus;
    EXPECT_EQ(b.panel().compareStats.NewOnly, 3);
    ASSERT_TRUE(b.finish("git.compare.diff"));
    ASSERT_EQ(b.git->diffs.size(), 1u);
    const model::DiffRequest& r = b.git->diffs[0];
    EXPECT_EQ(r.Path, b.git->files[static_cast<size_t>(c.want)].Path);
    EXPECT_EQ(r.OldRev, "base1234567");
    EXPECT_EQ(r.NewRev, "new7654321");
    EXPECT_FALSE(r.Staged || r.NoTruncate || r.IgnoreWhitespace);
    EXPECT_EQ(r.Context, -1);
    EXPECT_EQ(b.panel().compareDiffRows.size(), 3u) << "a header and two lines";
  }
}

TEST(ComparePanel, NoFilesAFailedCountAndAFailedList) {
  Bench b;
  b.git->files.clear();
  // A failed count is tolerated: the panel stays open, the counts stay at zero and no error is
  // shown. A failed list, tested below, closes the panel and reports the error.
  b.git->statsErr = apperr::New(apperr::Kind::Git, "git.compare", "no merge base");
  b.open();
  ASSERT_TRUE(b.finish("git.compare"));
  EXPECT_TRUE(b.panel().compareOpen);
  EXPECT_EQ(b.panel().compareSelected, -1);
  EXPECT_EQ(b.panel().compareStats.NewOnly + b.panel().compareStats.OldOnly, 0);
  EXPECT_FALSE(b.started("git.compare.diff"));
  EXPECT_EQ(b.app->errorMsg, "");

  b.git->compareErr = apperr::New(apperr::Kind::Git, "git.compare", "unknown revision");
  b.open();
  ASSERT_TRUE(b.finish("git.compare"));
  EXPECT_FALSE(b.panel().compareOpen);
  EXPECT_EQ(b.app->errorCode, "git");
}

TEST(ComparePanel, OnlyTheLastChosenFilesDiffLandsInAnyOrder) {
  for (bool reversed : {false, true}) {
    Bench b;
    b.open();
    ASSERT_TRUE(b.finish("git.compare"));
    b.panel().loadCompareDiff("b.txt");
    b.panel().loadCompareDiff("img.png");
    b.panel().loadCompareDiff("b.txt");
    // Four tasks: the one for a.txt queued by the load itself, then the three calls above. Because
    // b.txt is asked for twice, a check by path alone could not tell its stale request from the
    // current one.
    ASSERT_EQ(b.count("git.compare.diff"), 4);
    // Tasks run oldest first, or newest first.
    while (b.count("git.compare.diff") > 0) {
      // Going newest first takes the tail of the queue, which works while diff tasks are the last
      // ones there; the assertion below stops the test if another task gets in.
      const size_t i = reversed ? b.host->tasks.size() - 1 : static_cast<size_t>(b.task("git.compare.diff"));
      ASSERT_EQ(b.host->tasks[i]->name, "git.compare.diff");
      b.host->Finish(i, nullptr);
    }
    EXPECT_EQ(b.panel().compareDiffPath, "b.txt");
    EXPECT_EQ(b.panel().compareDiff.Path, "b.txt") << (reversed ? "newest first" : "oldest first");
    EXPECT_FALSE(b.panel().compareDiffLoading);
  }
}

TEST(ComparePanel, AFailedDiffKeepsTheRowsAndNamesTheNewFile) {
  Bench b;
  b.open();
  ASSERT_TRUE(b.finish("git.compare"));
  ASSERT_TRUE(b.finish("git.compare.diff"));
  b.git->diffErr["b.txt"] = apperr::New(apperr::Kind::Git, "git.diff", "bad");
  // The padded path must be trimmed, or the fake would find no planned error under "b.txt" and the
  // load would succeed.
  b.panel().loadCompareDiff(" b.txt ");
  ASSERT_TRUE(b.finish("git.compare.diff"));
  EXPECT_EQ(b.panel().compareDiffPath, "b.txt");
  // After the failure the path names the new file while the diff and its three rows are still
  // those of a.txt, so the two fields may disagree.
  EXPECT_EQ(b.panel().compareDiff.Path, "a.txt");
  EXPECT_EQ(b.panel().compareDiffRows.size(), 3u);
  EXPECT_EQ(b.app->errorCode, "git");
  b.panel().loadCompareDiff("img.png");
  ASSERT_TRUE(b.finish("git.compare.diff"));
  EXPECT_TRUE(b.panel().compareDiff.Binary);
  EXPECT_TRUE(b.panel().compareDiffRows.empty());
}

TEST(ComparePanel, ALateResultForAnotherRepositoryStartsNothingThere) {
  Bench b;
  b.open();
  // The switch happens while the comparison is still queued. Its result is dropped whole, which is
  // why the loading flag stays set below.
  b.app->shown().gitRepo.ID = b.app->shown().gitRepo.Root = "/elsewhere";
  ASSERT_TRUE(b.finish("git.compare"));
  EXPECT_FALSE(b.started("git.compare.diff")) << "no diff is read in the repository shown now";
  EXPECT_TRUE(b.panel().compareLoading);

  Bench c;
  c.open();
  ASSERT_TRUE(c.finish("git.compare"));
  // Here the switch comes one step later, with the list landed and the diff pending, so the diff's
  // own completion has to notice it.
  c.app->shown().gitRepo.ID = "/elsewhere";
  ASSERT_TRUE(c.finish("git.compare.diff"));
  EXPECT_TRUE(c.panel().compareDiffRows.empty());
  EXPECT_TRUE(c.panel().compareDiffLoading);
}

TEST(ComparePanel, ANewComparisonMakesThePendingOneStale) {
  Bench b;
  b.open();
  // The list is replaced before either task runs, so both comparisons would answer with z.txt.
  // What shows that the first was ignored is the loading flag, still set after it finishes.
  b.git->files = {{"z.txt", "D"}};
  b.app->compare.openCompareRange("x", "", "y", "", "");
  b.host->Finish(static_cast<size_t>(b.task("git.compare")), nullptr);  // the first, answered with z.txt
  EXPECT_TRUE(b.panel().compareLoading);
  ASSERT_TRUE(b.finish("git.compare"));
  ASSERT_EQ(b.panel().compareFiles.size(), 1u);
  EXPECT_EQ(b.panel().compareOld, "x");
}

TEST(ComparePanel, BrowserLinkUsesTheBranchForHEADAndClearMarkKeepsThePanel) {
  Bench b;
  // This mark is there to be replaced: comparing a branch with the current one sets the base to
  // HEAD, and the link then names main, the checked-out branch.
  b.app->history.markCompareBase("abc", "");
  b.app->history.compareBranchWithCurrent("topic");
  ASSERT_TRUE(b.panel().compareOpen);
  b.panel().openCompareInBrowser();
  EXPECT_EQ(b.host->urls, (std::vector<std::string>{"https://gitlab.com/g/r/-/compare/main...topic"}));
  b.app->shown().gitStatus.edit().Branch = "";  // a detached head
  b.panel().openCompareInBrowser();
  EXPECT_EQ(b.host->urls.size(), 1u);
  EXPECT_EQ(b.app->toastMsg, "No browsable remote URL for this repository.");
  b.app->history.clearCompareMark();
  EXPECT_EQ(b.app->history.gitCompareBase, "");
  EXPECT_TRUE(b.panel().compareOpen);
}

// The diff area grew from a hint to a spinner to the lines as a file was
// chosen, and the centred dialog moved the file list under the pointer.
TEST(ComparePanel, ChoosingAFileLeavesTheListInPlace) {
  testing::Windowed<Bench> w;
  w.open();
  ASSERT_TRUE(w.finish("git.compare"));
  auto rowY = [&] {
    // Several frames are drawn so that the dialog's layout settles before the row's position is
    // read.
    w.frames(3);
    const ProbeItem* p = w.probe("compare-file:a.txt");
    return p ? p->Y : -1.f;
  };
  const float loading = rowY();
  // A row that was not drawn gives -1, and two missing rows would compare equal below, so the
  // first reading must be a real position.
  ASSERT_GE(loading, 0);
  ASSERT_TRUE(w.finish("git.compare.diff"));
  EXPECT_EQ(rowY(), loading) << "the lines landed";
  w.panel().loadCompareDiff("img.png");
  EXPECT_EQ(rowY(), loading) << "the next file loading";
  ASSERT_TRUE(w.finish("git.compare.diff"));
  EXPECT_EQ(rowY(), loading) << "a binary file's note";
}

TEST(ComparePanel, RowWidthIsMeasuredOncePerLoad) {
  testing::Windowed<Bench> w;
  w.open();
  ASSERT_TRUE(w.finish("git.compare"));
  ASSERT_TRUE(w.finish("git.compare.diff"));
  w.frames(2);
  ASSERT_NE(w.probe("compare-file:a.txt"), nullptr);
  const float first = w.panel().compareRowWidth();
  EXPECT_GT(first, 124);
  // The cached width carries the sequence number of the diff load it was measured for; equal
  // numbers mean that it is current.
  EXPECT_EQ(w.panel().compareDiffWidthSeq, w.panel().compareDiffSeq.load());
  w.panel().loadCompareDiff("b.txt");
  ASSERT_TRUE(w.finish("git.compare.diff"));
  // The test does not ask for the width this time: drawing one frame has to notice the new load
  // and measure again.
  w.frame();
  EXPECT_EQ(w.panel().compareDiffWidthSeq, w.panel().compareDiffSeq.load()) << "a new load is measured again";
}

}  // namespace
}  // namespace fq::views::compare_panel_test
