// Headless tests of the diff viewer: rows, folding and pairing, the row rule
// and the chosen rows as hunk operations, the load and its completions, the
// staging requests, the list's keys and controls in a frame, and the code
// text's selection.
#include <gtest/gtest.h>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include <imgui_internal.h>

#include "locales/catalog_gen.h"
#include "testing/activity.h"
#include "testing/difflines.h"
#include "testing/shell.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/diff_text.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"
#include "views/ui/widgets.h"

namespace fq::views::diff_test {
namespace {

using testing::hunk;
using testing::ln;

// Three hunks of 2, 0 and 5 lines.
model::Diff threeHunks() {
  // Unified row positions used throughout the tests: 0 header, 1 -old a, 2 +new a, 3 and 4 headers
  // (the second hunk is empty), 5 keep, 6 -x, 7 +y, 8 +z, 9 end. Adding or removing a line here
  // shifts the cursors and chosen rows written as numbers below.
  model::Diff d;
  d.Path = "f.txt";
  d.Fingerprint = "fp-1";
  d.Hunks.push_back(hunk("@@ -1,2 +1,2 @@", {ln('-', "old a", 1, 0), ln('+', "new a", 0, 1)}));
  d.Hunks.push_back(hunk("@@ -5 +5 @@", {}));
  d.Hunks.push_back(hunk("@@ -9,4 +9,4 @@ fn", {ln(' ', "keep", 9, 9), ln('-', "x", 10, 0), ln('+', "y", 0, 10),
                                              ln('+', "z", 0, 11), ln(' ', "end", 11, 12)}));
  return d;
}

// One character a row: H for a header, otherwise the line's kind. A context line therefore shows
// as a space, and trailing spaces in the expected strings matter.
std::string kinds(const model::Diff& d, const diffRows& rows) {
  std::string s;
  for (const diffRow& r : rows) s += r.header() ? 'H' : rowLine(d, r)->Kind;
  return s;
}

// "left|right" per row, "H" for a header and "." for an empty side.
std::vector<std::string> pairs(const model::Diff& d, const splitRows& rows) {
  std::vector<std::string> out;
  for (const splitRow& r : rows) {
    if (r.header()) {
      out.push_back("H");
      continue;
    }
    // A side without a line comes back as nullopt and prints as ".", which keeps it apart from a
    // line whose text is empty.
    const std::optional<model::DiffLine> left = rowSide(d, r, true);
    const std::optional<model::DiffLine> right = rowSide(d, r, false);
    out.push_back(std::string(left ? left->Text : ".") + "|" + std::string(right ? right->Text : "."));
  }
  return out;
}

// The pieces of a line's text its word spans cut, changed ones in brackets.
std::string wordPieces(std::string_view text, const model::WordRanges& words) {
  std::string s;
  // From and To are byte offsets into the text, To exclusive. Joining the pieces gives the line
  // back when the spans cover it without gaps.
  for (const model::WordRange& w : words) {
    const std::string piece(text.substr(w.From, w.To - w.From));
    s += w.Changed ? "[" + piece + "]" : piece;
  }
  return s;
}

TEST(DiffRows, UnifiedRowsAndFolding) {
  const model::Diff d = threeHunks();
  const diffRows rows = buildDiffRows(std::nullopt, d);
  // Read as three hunks: "H-+", then a lone "H" for the hunk without lines, then "H -++ ". That
  // makes 3 headers and 7 lines, 10 rows.
  EXPECT_EQ(kinds(d, rows), "H-+HH -++ ");
  // Index names the hunk and LineIndex the line within it, counted from 0. A header has LineIndex
  // -1, and the last row belongs to hunk 2.
  EXPECT_EQ(rows[2].LineIndex, 1);
  EXPECT_EQ(rows[3].LineIndex, -1);
  EXPECT_EQ(rows[9].Index, 2);
  const diffExtras x = buildDiffExtras(d);
  const model::WordRanges words = lineWordRanges(d, x, rows[1].Index, rows[1].LineIndex);
  // The two spans are "old", changed, and " a", shared with "new a".
  ASSERT_EQ(words.size(), 2u) << "a replaced pair gets its word spans";
  EXPECT_TRUE(words[0].Changed);
  EXPECT_EQ(wordPieces("old a", words), "[old] a");
  EXPECT_TRUE(lineWordRanges(d, x, rows[5].Index, rows[5].LineIndex).empty()) << "context lines get none";

  // The fold map is optional, and nullopt means nothing is folded. A folded hunk keeps its header
  // and loses its lines, so folding hunk 2 takes 10 rows down to 5.
  hunkFolds folds = std::map<int, bool>{{2, true}};
  EXPECT_EQ(kinds(d, buildDiffRows(folds, d)), "H-+HH");
  (*folds)[2] = false;
  (*folds)[0] = true;
  // An entry set to false counts as unfolded, just like a hunk without an entry. Hunk 2 has its
  // lines back and hunk 0 is down to its header.
  EXPECT_EQ(kinds(d, buildDiffRows(folds, d)), "HHH -++ ");
}

TEST(DiffRows, WordPairsFollowRunsOfRemovedThenAdded) {
  // Two removed lines meet one added line. The first of each run are paired, "alpha one" with
  // "alpha two", and "beta" is left without spans.
  const auto a = annotateDiffLines({ln('-', "alpha one"), ln('-', "beta"), ln('+', "alpha two")});
  ASSERT_EQ(a.size(), 3u);
  EXPECT_FALSE(a[0].empty());
  EXPECT_TRUE(a[1].empty()) << "the surplus removed line";
  EXPECT_FALSE(a[2].empty());
  const auto b = annotateDiffLines({ln('+', "alpha two"), ln('-', "alpha one")});
  EXPECT_TRUE(b[0].empty());
  EXPECT_TRUE(b[1].empty()) << "an added run with no removed run before it pairs with nothing";
}

TEST(DiffRows, SplitPairingByOrderBetweenContextLines) {
  struct tc {
    const char* name;
    std::vector<model::DiffLine> lines;
    std::vector<std::string> want;
  };
  // Within a stretch free of context, the first removed line goes beside the first added one, the
  // second beside the second, and so on. Interleaved -a +b -c +d has removed a, c and added b, d,
  // which gives a|b and c|d. The longer side runs on against empty cells.
  const std::vector<tc> cases = {
      {"three removed, one added", {ln('-', "a"), ln('-', "b"), ln('-', "c"), ln('+', "d")}, {"H", "a|d", "b|.", "c|."}},
      {"only added", {ln('+', "a"), ln('+', "b")}, {"H", ".|a", ".|b"}},
      {"context ends a stretch", {ln('-', "a"), ln(' ', "k"), ln('+', "b")}, {"H", "a|.", "k|k", ".|b"}},
      {"interleaved", {ln('-', "a"), ln('+', "b"), ln('-', "c"), ln('+', "d")}, {"H", "a|b", "c|d"}},
      {"added before removed", {ln('+', "b"), ln('-', "a")}, {"H", "a|b"}},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    model::Diff d;
    d.Hunks.push_back(hunk("@@", model::DiffLines(c.lines)));
    EXPECT_EQ(pairs(d, buildSplitRows(std::nullopt, d)), c.want);
  }
  // The two passes differ on this hunk: the side-by-side rows pair b and a by order alone, while
  // word spans need the removed run to come first.
  model::Diff d;
  d.Hunks.push_back(hunk("@@", {ln('+', "b"), ln('-', "a"), ln(' ', "k", 3, 4)}));
  const splitRows rows = buildSplitRows(std::nullopt, d);
  const diffExtras x = buildDiffExtras(d);
  EXPECT_TRUE(lineWordRanges(d, x, 0, rows[1].LeftIndex).empty() && lineWordRanges(d, x, 0, rows[1].RightIndex).empty())
      << "not paired by the word pass";
  EXPECT_EQ(rows[1].LeftIndex, 1);
  EXPECT_EQ(rows[1].RightIndex, 0);
  EXPECT_LT(rows[2].LeftIndex, 0) << "context rows offer no stage menu";
  EXPECT_LT(rows[2].RightIndex, 0);
  // A context row has both side indexes negative, as its stage target is empty, yet it must not be
  // taken for a header. rowSide still finds its line, with old number 3.
  EXPECT_FALSE(rows[2].header());
  EXPECT_FALSE(splitRowTarget(rows[2]).any());
  EXPECT_EQ(rowSide(d, rows[2], true)->OldNo, 3);
  // Folding works the same way in the side-by-side rows: the header is what remains.
  EXPECT_EQ(pairs(d, buildSplitRows(std::map<int, bool>{{0, true}}, d)), std::vector<std::string>{"H"});
}

// Word spans are computed per line when it is drawn; they must be the spans
// the whole-hunk pass gives, cut from the line's own bytes end to end.
TEST(DiffRows, LineWordSpansMatchTheWholeHunkPass) {
  struct tc {
    const char* name;
    std::vector<model::DiffLine> lines;
  };
  const std::string longOld(3000, 'a'), longNew = std::string(1500, 'a') + "b";
  const std::vector<tc> cases = {
      {"one replaced pair", {ln('-', "call(first, oldName)"), ln('+', "call(first, newName)")}},
      {"a changed word at the end", {ln('-', "a b"), ln('+', "a c")}},
      {"carriage returns left in the text", {ln('-', "value = 1\r"), ln('+', "value = 2\r")}},
      {"an emptied line and a filled one", {ln('-', ""), ln('+', "x"), ln(' ', "k"), ln('-', "y"), ln('+', "")}},
      {"more removed than added", {ln('-', "one two"), ln('-', "three"), ln('+', "one 2")}},
      {"added before removed pairs nothing", {ln('+', "b c"), ln('-', "b d")}},
      {"tabs and wide characters", {ln('-', "\tx = \u6f22\u5b57"), ln('+', "\tx = \u6f22\u5b50;")}},
      {"pairs too long to compare", {ln('-', longOld), ln('+', longNew)}},
      {"runs split by context", {ln('-', "p"), ln(' ', "k"), ln('+', "q"), ln('-', "r s"), ln('+', "r t")}},
  };
  // Writes the whole-hunk result in the bracket form wordPieces uses, so the two can be compared
  // as strings. WordSpan carries its own text where WordRange carries offsets.
  auto render = [](const model::WordSpans& spans) {
    std::string s;
    for (const model::WordSpan& w : spans) s += w.Changed ? "[" + w.Text + "]" : w.Text;
    return s;
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    model::Diff d;
    d.Hunks.push_back(hunk("@@ -1 +1 @@", model::DiffLines(c.lines)));
    // The extras are built once for the hunk and then asked line by line, the way a drawn line
    // asks for its spans.
    const diffExtras x = buildDiffExtras(d);
    std::vector<char> kinds;
    std::vector<std::string> texts;
    for (const model::DiffLine& l : c.lines) {
      kinds.push_back(l.Kind);
      texts.push_back(std::string(l.Text));
    }
    // The reference result has one entry for each line of the hunk, so whole[j] belongs to line j.
    // Kinds and texts are parallel lists and must be filled together.
    const std::vector<model::WordSpans> whole = model::AnnotateHunkWords(kinds, texts);
    for (size_t j = 0; j < c.lines.size(); ++j) {
      SCOPED_TRACE(j);
      const model::WordRanges words = lineWordRanges(d, x, 0, static_cast<int>(j));
      EXPECT_EQ(wordPieces(c.lines[j].Text, words), render(whole[j]));
      EXPECT_EQ(words.empty(), whole[j].empty());
      // A line without spans has no front or back to look at, so the checks of the ends are
      // skipped for it.
      if (words.empty()) continue;
      EXPECT_EQ(words.front().From, 0u);
      EXPECT_EQ(words.back().To, c.lines[j].Text.size()) << "the spans reach the end of the text";
      // Each span starts where the one before it ends. With the first at 0 and the last at the
      // text's size, no byte is left out or drawn twice.
      for (size_t k = 1; k < words.size(); ++k) EXPECT_EQ(words[k].From, words[k - 1].To);
    }
    // An index one past the end gives an empty result instead of reading outside the hunk or the
    // diff.
    EXPECT_TRUE(lineWordRanges(d, x, 0, static_cast<int>(c.lines.size())).empty()) << "past the last line";
    EXPECT_TRUE(lineWordRanges(d, x, 1, 0).empty()) << "past the last hunk";
  }
}

TEST(DiffRows, RowRuleAndCollection) {
  const model::Diff d = threeHunks();
  const diffRows rows = buildDiffRows(std::nullopt, d);
  const splitRows split = buildSplitRows(std::nullopt, d);
  // Unified: header, lines, context.
  EXPECT_EQ(unifiedRowTarget(d, rows[0]).line, -1);
  EXPECT_EQ(unifiedRowTarget(d, rows[0]).hunk, 0);
  EXPECT_EQ(unifiedRowTarget(d, rows[2]).line, 1);
  // Row 5 is the context line "keep", which cannot be staged on its own, so it has no target.
  EXPECT_FALSE(unifiedRowTarget(d, rows[5]).any());
  // Split: the x|y row stands for y (line 2), the .|z row for z (line 3).
  ASSERT_EQ(pairs(d, split), (std::vector<std::string>{"H", "old a|new a", "H", "H", "keep|keep", "x|y", ".|z", "end|end"}));
  EXPECT_EQ(splitRowTarget(split[1]).line, 1);
  EXPECT_EQ(splitRowTarget(split[5]).line, 2);
  EXPECT_EQ(splitRowTarget(split[6]).line, 3);
  EXPECT_FALSE(splitRowTarget(split[4]).any());
  splitRow onlyLeft = split[5];
  onlyLeft.RightIndex = -1;
  EXPECT_EQ(splitRowTarget(onlyLeft).line, 1);

  struct tc {
    const char* name;
    std::vector<rowTarget> chosen;
    std::vector<stageHunkOp> want;
  };
  // Operations come out grouped by hunk, whatever order the rows were chosen in. {2,-1} is the
  // header of hunk 2 and makes its single lines redundant, so the operation has an empty line
  // list. Empty targets add nothing.
  const std::vector<tc> cases = {
      {"header wins over its lines", {{2, 3}, {2, -1}, {2, 1}}, {{2, {}}}},
      {"hunks and lines ascending", {{2, 4}, {0, 1}, {2, 1}, {0, 0}}, {{0, {0, 1}}, {2, {1, 4}}}},
      {"nothing stands for anything", {{}, {}}, {}},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(collectStageOps(c.chosen), c.want);
  }
  // Sorted as numbers, so 2 comes before 10 although "10" sorts first as text. Entries that are
  // not a row position, such as "x" and "-1", are dropped.
  EXPECT_EQ(chosenPositions({"10", "2", "x", "-1"}), (std::vector<int>{2, 10}));
}

TEST(DiffRows, DisplayCellsWrapAndRunningTops) {
  model::Diff d;
  d.Hunks.push_back(hunk("@@ h @@", {ln('+', "a\tb"), ln('+', "漢字"), ln('+', "abc")}));
  const diffExtras x = buildDiffExtras(d);
  std::vector<int> cells;
  for (const model::DiffLine& l : d.Hunks[0].Lines) cells.push_back(displayCells(l.Text));
  // A tab takes 8 cells wherever it stands, so "a\tb" is 1 + 8 + 1 = 10. The two wide characters
  // take 2 cells each, which gives 4.
  EXPECT_EQ(cells, (std::vector<int>{10, 4, 3}));
  // The widest line is picked by cells, not bytes: the two wide characters are 6 bytes of UTF-8
  // against 3 for "a\tb", but 4 cells against 10.
  EXPECT_EQ(x.WidestLine, "a\tb");
  // Ten cells in a width of 4 need lines of 4, 4 and 2. An empty text still takes one line, so its
  // row keeps a height.
  EXPECT_EQ(wrappedLines(10, 4), 3);
  EXPECT_EQ(wrappedLines(0, 4), 1);
  // Heights 20, 40 and 20 give the running tops 0, 20, 60 and a fourth entry, 80, the total
  // height. Three rows therefore have four entries.
  const std::vector<float> tops = rowTops(3, [](size_t i) { return i == 1 ? 40.f : 20.f; });
  EXPECT_EQ(tops, (std::vector<float>{0, 20, 60, 80}));
  EXPECT_EQ(rowAt(tops, 0), 0u);
  // Row 1 covers 20 up to but not including 60, so 59 is still in it and 60 starts row 2. A
  // position past the end is held at the last row.
  EXPECT_EQ(rowAt(tops, 59), 1u);
  EXPECT_EQ(rowAt(tops, 60), 2u);
  EXPECT_EQ(rowAt(tops, 500), 2u);
}

// ---- the load, its completion and staging ----

class DiffGit : public ports::ChangesAPI {
 public:
  // The request is recorded before the error is looked at, so a failed load can be checked for
  // what it asked. diffErr wins over the diff in `next`.
  Result<model::Diff> Diff(const ctx::Context&, const model::DiffRequest& r) override {
    requests.push_back(r);
    if (diffErr) return diffErr;
    return next;
  }
  Err Stage(const ctx::Context&, const model::StageRequest& r) override {
    stages.push_back(r);
    return stageErr;
  }
  // Flattens a plan into one string so that a test compares it whole. Lines {1} of hunk 0 and {3}
  // of hunk 2 become " 0:1, 2:3,", where each line number is followed by a comma. A whole hunk
  // shows as its number and a colon with nothing after it.
  Err StagePlan(const ctx::Context&, const std::string&, const std::string& path, const std::vector<model::DiffOp>& ops,
                bool unstage, const std::string& expected, bool ignoreWS) override {
    std::string s = path + (unstage ? " unstage" : " stage") + " exp=" + expected + (ignoreWS ? " ws" : "");
    for (const model::DiffOp& op : ops) {
      s += " " + std::to_string(op.Hunk) + ":";
      for (int l : op.Lines) s += std::to_string(l) + ",";
    }
    plans.push_back(s);
    return stageErr;
  }
  std::vector<model::DiffRequest> requests;
  std::vector<model::StageRequest> stages;
  std::vector<std::string> plans;
  // What the next load returns. A test that needs another diff sets it before the load's task
  // runs, because the service is asked then and not when the load is requested.
  model::Diff next = threeHunks();
  Err diffErr, stageErr;
};

struct Viewer : testing::AppBench<DiffGit> {
  DiffView& d() { return app->diffView; }

  // A load needs both a selected path and the Changes tab: without the first none is started, and
  // on another tab it is put off. Setting them here lets a test call load() straight away.
  Viewer() {
    standIn("/r");
    app->shown().gitSelectedPath = "f.txt";
    app->workbench.workbenchTab = WorkbenchTab::Changes;
  }
  // Requests the diff and runs its task with the completion. The ASSERT leaves this helper alone,
  // so after a failure the calling test goes on.
  void load() {
    app->diffView.loadGitDiff();
    ASSERT_TRUE(finish("git.diff"));
  }
};

TEST(DiffLoad, RequestAndLatestCompletionWins) {
  Viewer v;
  // The fixture selects a path, so it is cleared first to show that a load without one starts no
  // task.
  v.app->shown().gitSelectedPath.clear();
  v.app->diffView.loadGitDiff();
  EXPECT_EQ(v.count("git.diff"), 0u) << "no path, no load";
  v.app->shown().gitSelectedPath = "f.txt";
  v.app->shown().gitDiffStaged = true;
  v.app->prefs.gitDiffIgnoreWS = true;
  v.d().gitDiffLoadAll = true;
  // Two loads of the same path are now waiting. The second supersedes the first, whichever way the
  // first ends.
  v.app->diffView.loadGitDiff();
  v.app->diffView.loadGitDiff();
  ASSERT_EQ(v.count("git.diff"), 2u);
  EXPECT_FALSE(v.app->busy.load()) << "the load is quiet";
  // Finishing takes a task out of the queue, so index 0 is the older load here and the newer one
  // in the next call.
  v.host->Finish(0);
  EXPECT_TRUE(v.d().gitDiffLoading) << "the older completion changes nothing";
  EXPECT_TRUE(v.d().gitDiffRows->empty());
  v.host->Finish(0);
  EXPECT_FALSE(v.d().gitDiffLoading);
  EXPECT_EQ(v.d().gitDiffRows->size(), 10u);
  const model::DiffRequest& r = v.git->requests.back();
  EXPECT_EQ(r.RepoID, "/r");
  EXPECT_EQ(r.Path, "f.txt");
  // The three flags come from the side in view, from gitDiffLoadAll and from the white space
  // preference, all set before the loads.
  EXPECT_TRUE(r.Staged && r.NoTruncate && r.IgnoreWhitespace);
  EXPECT_EQ(r.Context, -1) << "the service reads the context setting";
}

TEST(DiffLoad, FailureKeepsRowsAndRewritesTheBanner) {
  Viewer v;
  v.load();
  // Hunk 1 has no lines, so folding it leaves the row count at 10 and the size check below stays
  // simple. The chosen row is set afterwards because a fold clears the chosen rows.
  v.app->diffView.toggleHunkCollapsed(1);
  v.d().gitDiffChosen = {"0"};
  struct tc {
    apperr::Kind code;
    std::string wantCode;
  };
  using K = apperr::Kind;
  // Three kinds keep a banner code of their own. IO and a timeout share the general "git" code,
  // and for that one the message is rewritten to offer a reload.
  for (const tc& c : {tc{K::GitLocked, "git_locked"}, tc{K::GitAuth, "git_auth"}, tc{K::GitMissing, "git_missing"},
                      tc{K::IO, "git"}, tc{K::GitTimeout, "git"}}) {
    SCOPED_TRACE(c.wantCode);
    v.git->diffErr = apperr::New(c.code, "git.diff", "boom");
    v.load();
    EXPECT_TRUE(v.d().gitDiffFailed);
    EXPECT_EQ(v.app->errorCode, c.wantCode);
    if (c.wantCode == "git") {
      EXPECT_EQ(v.app->errorMsg, locales::WorkbenchDiffReload());
    }
    EXPECT_EQ(v.d().gitDiffRows->size(), 10u) << "the rows of the last load stay";
    EXPECT_TRUE(hunkFolded(v.d().gitCollapsedHunks, 1));
    EXPECT_EQ(v.d().gitDiffChosen.size(), 1u);
  }
  // The banner's Refresh reloads for real.
  bool refresh = false;
  // Presses the banner's button through its callback. The flag makes the test fail if no button
  // has that key, since the loop would otherwise pass silently.
  for (const BannerButton& b : v.app->bannerButtons())
    if (b.Key == "workbenchRefresh") {
      refresh = true;
      b.OnClick();
    }
  EXPECT_TRUE(refresh);
  // Cleared after the click and before the task runs. The service is asked when the task runs, so
  // this reload succeeds.
  v.git->diffErr = nullptr;
  ASSERT_TRUE(v.finish("git.diff"));
  EXPECT_FALSE(v.d().gitDiffFailed);
  EXPECT_EQ(v.app->errorMsg, "");
  // The folds go back to nullopt, not to a map of false entries. Rows kept through the failures
  // lose their folds and chosen rows once a load succeeds.
  EXPECT_FALSE(v.d().gitCollapsedHunks) << "a successful load unfolds every hunk";
  EXPECT_TRUE(v.d().gitDiffChosen.empty());
}

TEST(DiffLoad, LateDiffOfAnotherRepositoryIsDropped) {
  Viewer v;
  v.app->diffView.loadGitDiff();
  // The window moves to another repository while the load waits. Its completion must not fill the
  // rows with the old repository's diff, but it still has to end the loading state.
  v.app->shown().gitRepo.ID = v.app->shown().gitRepo.Root = "/other";
  ASSERT_TRUE(v.finish("git.diff"));
  EXPECT_TRUE(v.d().gitDiffRows->empty());
  EXPECT_FALSE(v.d().gitDiffLoading);
}

TEST(DiffLoad, FoldClampsTheCursorAndLoadAllFollowsTheChange) {
  Viewer v;
  v.load();
  // The cursor starts on the last of 10 rows. Folding hunk 2 removes five, so the cursor is pulled
  // back to row 4, the last one left. The chosen rows are positions too and are cleared rather
  // than moved.
  v.d().gitDiffSelected = 9;
  v.d().gitDiffChosen = {"1", "2"};
  const uint64_t seq = v.d().gitCollapsedHunksSeq;
  v.app->diffView.toggleHunkCollapsed(2);
  EXPECT_EQ(v.d().gitDiffRows->size(), 5u);
  EXPECT_EQ(v.d().gitDiffSelected, 4);
  EXPECT_TRUE(v.d().gitDiffChosen.empty());
  // The sequence number goes up by one with the fold, which tells a change of folds apart from an
  // unchanged map.
  EXPECT_EQ(v.d().gitCollapsedHunksSeq, seq + 1);

  // A truncated diff is the case where loading all of it matters. The request then carries
  // NoTruncate, and later loads of the same change keep it.
  v.git->next.Truncated = true;
  v.app->diffView.loadFullDiff();
  ASSERT_TRUE(v.finish("git.diff"));
  EXPECT_TRUE(v.git->requests.back().NoTruncate);
  v.load();
  EXPECT_TRUE(v.git->requests.back().NoTruncate) << "reloads of the same change keep the whole diff";
  // True tells the caller that the error has been dealt with: the banner is set and a reload is
  // waiting. For any other kind, and for no error, it returns false and starts nothing, and the
  // caller goes on.
  EXPECT_TRUE(v.app->diffView.handleStaleDiff(apperr::New(apperr::Kind::GitStale, "git.stage", "stale")));
  EXPECT_EQ(v.app->errorCode, "git_stale");
  ASSERT_TRUE(v.finish("git.diff"));
  EXPECT_FALSE(v.git->requests.back().NoTruncate) << "a stale reload drops the whole-diff request";
  EXPECT_FALSE(v.app->diffView.handleStaleDiff(apperr::New(apperr::Kind::IO, "x", "y")));
  EXPECT_FALSE(v.app->diffView.handleStaleDiff(nullptr));
}

TEST(DiffStage, SpaceCursorChosenRowsAndSides) {
  Viewer v;
  v.load();
  // Header row: the whole hunk.
  v.d().gitDiffSelected = 0;
  v.app->diffView.stageDiffSelection();
  ASSERT_TRUE(v.finish("git.stage-hunk"));
  ASSERT_EQ(v.git->stages.size(), 1u);
  EXPECT_EQ(v.git->stages[0].Hunk, 0);
  EXPECT_TRUE(v.git->stages[0].Lines.empty());
  // The fingerprint of the loaded diff travels with the request, so the service can tell that the
  // file has changed since.
  EXPECT_EQ(v.git->stages[0].Expected, "fp-1");
  EXPECT_FALSE(v.git->stages[0].Unstage);
  EXPECT_EQ(v.count("git.status"), 1u) << "success refreshes the status";
  // Context row: nothing.
  v.d().gitDiffSelected = 5;
  v.app->diffView.stageDiffSelection();
  // count looks at tasks still waiting. The hunk task above has finished, so a sum of 0 shows that
  // the context row started none.
  EXPECT_EQ(v.count("git.stage-line") + v.count("git.stage-hunk"), 0u);
  // One chosen row: the cursor row counts.
  v.d().gitDiffSelected = 7;
  v.d().gitDiffChosen = {"1"};
  v.app->diffView.stageDiffSelection();
  ASSERT_TRUE(v.finish("git.stage-line"));
  EXPECT_EQ(v.git->stages.back().Hunk, 2);
  EXPECT_EQ(v.git->stages.back().Lines, std::vector<int>{2});
  // Two chosen rows across hunks: one plan; the staged side unstages.
  v.app->shown().gitDiffStaged = true;
  v.d().gitDiffChosen = {"8", "2", "5"};
  v.app->diffView.stageDiffSelection();
  ASSERT_TRUE(v.finish("git.stage-plan"));
  EXPECT_EQ(v.git->plans.back(), "f.txt unstage exp=fp-1 0:1, 2:3,");
  EXPECT_TRUE(v.d().gitDiffChosen.empty());
  // Chosen rows that stand for nothing start no task.
  v.d().gitDiffChosen = {"5", "9"};
  // Rows 5 and 9 are both context lines, so the collected operations are empty and the method
  // returns before it makes a task.
  v.app->diffView.stageDiffChosenRows();
  EXPECT_EQ(v.count("git.stage-plan"), 0u);
}

TEST(DiffStage, StaleReloadsOtherErrorsRefreshAndWhiteSpaceRefuses) {
  Viewer v;
  v.load();
  // Set so that the check below can see the stale reload clear it. After the file has changed, the
  // request for the whole diff no longer applies.
  v.d().gitDiffLoadAll = true;
  v.git->stageErr = apperr::New(apperr::Kind::GitStale, "git.stage", "stale");
  v.app->diffView.stageDiff(0, {1});
  ASSERT_TRUE(v.finish("git.stage-line"));
  EXPECT_EQ(v.app->errorCode, "git_stale");
  EXPECT_EQ(v.count("git.diff"), 1u);
  EXPECT_EQ(v.count("git.status"), 0u) << "a stale refusal only reloads the diff";
  EXPECT_FALSE(v.d().gitDiffLoadAll);
  // Runs the reload the refusal started, so the next part begins with a fresh diff and no load
  // waiting.
  ASSERT_TRUE(v.finish("git.diff"));

  // An ordinary failure takes the other path: the banner shows the error's own code, and the
  // status is refreshed in place of a reload of the diff.
  v.git->stageErr = apperr::New(apperr::Kind::GitMixedEndings, "git.stage", "mixed");
  v.app->diffView.stageDiff(0, {});
  ASSERT_TRUE(v.finish("git.stage-hunk"));
  EXPECT_EQ(v.app->errorCode, "git_mixed_endings");
  EXPECT_EQ(v.count("git.status"), 1u);

  // A diff read without white space cannot name the hunk a patch is built from.
  v.git->stageErr = nullptr;
  // The preference alone is enough to block, although the shown diff was loaded with white space.
  // The fake has no error set, so what is checked is that the flag reaches the service.
  v.app->prefs.gitDiffIgnoreWS = true;
  EXPECT_FALSE(v.app->diffView.diffPartialStageBlock().empty());
  v.app->diffView.stageDiff(0, {});
  ASSERT_TRUE(v.finish("git.stage-hunk"));
  EXPECT_TRUE(v.git->stages.back().IgnoreWhitespace);
  // Rows 0 and 3 are the headers of hunks 0 and 1, so the plan holds two whole hunks. The " ws" in
  // its text shows that the flag went along.
  v.d().gitDiffChosen = {"0", "3"};
  v.app->diffView.stageDiffChosenRows();
  ASSERT_TRUE(v.finish("git.stage-plan"));
  EXPECT_NE(v.git->plans.back().find(" ws"), std::string::npos);
}

// Side-by-side rows: 0 H, 1 old a|new a, 2 H, 3 H, 4 keep|keep, 5 x|y, 6 .|z, 7 end|end.
TEST(DiffStage, SplitRowsStageTheLinesTheyShow) {
  struct tc {
    const char* name;
    int foldHunk;  // -1: nothing folded
    int cursor;
    std::set<std::string> chosen;
    std::string want;  // "hunk:lines" of the one request, a plan, or empty for none
  };
  const std::vector<tc> cases = {
      {"a replaced pair stands for its added line", -1, 1, {}, "line 0:1"},
      {"an added line beside nothing", -1, 6, {}, "line 2:3"},
      {"a header stands for its hunk", -1, 3, {}, "hunk 2:"},
      {"context stands for nothing", -1, 4, {}, ""},
      {"chosen rows", -1, -1, {"1", "5", "6", "7"}, "f.txt stage exp=fp-1 0:1, 2:2,3,"},
      {"rows after a folded hunk", 0, 4, {}, "line 2:2"},
      {"chosen rows after a folded hunk", 0, -1, {"0", "5"}, "f.txt stage exp=fp-1 0: 2:3,"},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    Viewer v;
    // The order matters: a load unfolds hunks, and both the layout switch and a fold drop the
    // chosen rows. The cursor and chosen rows of the case are therefore set last.
    v.load();
    v.app->diffView.setDiffSplit(true);
    if (c.foldHunk >= 0) v.app->diffView.toggleHunkCollapsed(c.foldHunk);
    // Drops whatever the steps above left waiting, so that the queue below holds the staging
    // request and nothing else.
    v.host->tasks.clear();
    v.d().gitDiffSelected = c.cursor;
    v.d().gitDiffChosen = c.chosen;
    v.app->diffView.stageDiffSelection();
    if (c.want.empty()) {
      EXPECT_TRUE(v.host->tasks.empty());
      continue;
    }
    ASSERT_EQ(v.host->tasks.size(), 1u);
    // Copied before Finish(0), which takes the task out of the queue.
    const std::string task = v.host->tasks.front()->name;
    v.host->Finish(0);
    if (task == "git.stage-plan") {
      ASSERT_FALSE(v.git->plans.empty());
      EXPECT_EQ(v.git->plans.back(), c.want);
      continue;
    }
    ASSERT_FALSE(v.git->stages.empty());
    const model::StageRequest& r = v.git->stages.back();
    std::string got = (r.Lines.empty() ? "hunk " : "line ") + std::to_string(r.Hunk) + ":";
    for (size_t i = 0; i < r.Lines.size(); ++i) got += (i ? "," : "") + std::to_string(r.Lines[i]);
    EXPECT_EQ(got, c.want);
  }
}

TEST(DiffStage, LayoutSwitchMovesTheCursorAndDropsTheChosenRows) {
  Viewer v;
  v.load();
  v.d().gitDiffSelected = 8;  // '+' z: hunk 2, line 3
  v.d().gitDiffChosen = {"1", "2"};
  // The cursor follows the line, not the number. z is row 8 in the unified rows, and in the
  // side-by-side rows it moves up to 6 because two removed and added pairs share a row each.
  v.app->diffView.setDiffSplit(true);
  EXPECT_TRUE(v.app->prefs.gitDiffSplit);
  EXPECT_TRUE(v.settings->cur.Git.DiffSplit) << "written through the settings";
  EXPECT_TRUE(v.d().gitDiffChosen.empty());
  EXPECT_EQ(v.d().gitDiffSelected, 6) << "the split row .|z";
  EXPECT_EQ(v.count("git.diff"), 0u) << "the layout does not reload";
}

// ---- in a frame ----

struct Framed : testing::Windowed<Viewer> {
  // A viewer inside a window of 1000 by 700. The status lists f.txt, the path Viewer has selected,
  // as an unstaged change, so the frame has a file row and a side to show for the loaded diff.
  Framed() : Windowed(1000, 700) {
    model::Worktree w;
    model::Change c;
    c.Path = "f.txt";
    c.StatusLetter = "M";
    c.Unstaged = true;
    w.Changes.push_back(c);
    app->shown().gitStatus = w;
    app->workbench.syncGitRows();
  }
};

TEST(DiffFrame, AnotherTabReadsNoDiffUntilTheChangesTabShows) {
  Framed f;
  f.app->diffView.loadGitDiff();
  ASSERT_EQ(f.count("git.diff"), 1);
  // Leaves the tab with one load already waiting. The reload asked for here is put off instead of
  // joining the queue, so the count stays at 1.
  f.app->workbench.workbenchTab = WorkbenchTab::Files;
  f.app->diffView.loadGitDiff();
  f.frame();
  EXPECT_EQ(f.count("git.diff"), 1) << "the Files tab shows no diff, so a reload there reads none";
  EXPECT_TRUE(f.d().gitDiffLoading);
  // The first load completes, but a newer one has been asked for since, so its result is dropped.
  // The loading flag stays up for the read that is still owed.
  ASSERT_TRUE(f.finish("git.diff"));
  EXPECT_TRUE(f.d().gitDiffRows->empty()) << "the load before the reload is for an older status";
  EXPECT_TRUE(f.d().gitDiffLoading);

  f.app->showWorkbenchTab(WorkbenchTab::Changes);
  ASSERT_EQ(f.count("git.diff"), 1) << "showing the tab reads the selection's diff";
  f.frame();
  EXPECT_EQ(f.count("git.diff"), 1) << "once";
  ASSERT_TRUE(f.finish("git.diff"));

  // A tab shown without its load (a repository's remembered one): its first frame reads.
  f.app->workbench.workbenchTab = WorkbenchTab::Files;
  f.app->diffView.loadGitDiff();
  // Sets the field directly and so goes around showWorkbenchTab, which would have started the load
  // itself. The frame has to notice the read that was put off.
  f.app->workbench.workbenchTab = WorkbenchTab::Changes;
  f.frame();
  ASSERT_EQ(f.count("git.diff"), 1);
  ASSERT_TRUE(f.finish("git.diff"));
  EXPECT_EQ(f.git->requests.back().Path, "f.txt");
  EXPECT_FALSE(f.d().gitDiffLoading);
  EXPECT_EQ(f.d().gitDiffRows->size(), 10u);

  // A selection cleared while the read waits leaves nothing waiting.
  f.app->workbench.workbenchTab = WorkbenchTab::Files;
  f.app->diffView.loadGitDiff();
  f.app->diffView.clearShownDiff();
  // Both flags must drop: one left set would show a load that nothing is going to finish, or start
  // a read for a file no longer selected.
  EXPECT_FALSE(f.d().gitDiffLoading || f.d().gitDiffDeferred);
}

TEST(DiffFrame, RowsKeysAndControls) {
  Framed f;
  f.load();
  f.frame();
  // Probes are found by the label drawn for the row. A header's label is its own text, and a
  // line's label is its marker followed by the text.
  EXPECT_NE(f.probe("@@ -9,4 +9,4 @@ fn"), nullptr);
  EXPECT_NE(f.probe("+new a"), nullptr);
  // Space on the focused list stages the cursor's hunk.
  f.click("@@ -1,2 +1,2 @@");
  EXPECT_EQ(f.d().gitDiffSelected, 0);
  f.gui.Press(32);
  f.frame();
  EXPECT_EQ(f.count("git.stage-hunk"), 1u);
  // The stage request is thrown away without running, so no completion or refresh gets in the way
  // of the load counts that follow.
  f.host->tasks.clear();

  // Wrap and layout do not reload; ignore WS does, with the new value.
  f.click(locales::WorkbenchDiffWrap());
  // Each switch is checked twice: in the window's own preferences, which the drawing reads, and in
  // the saved settings.
  EXPECT_TRUE(f.app->prefs.gitDiffWrap);
  EXPECT_TRUE(f.settings->cur.Git.DiffWrap);
  f.click(locales::WorkbenchDiffSplit());
  EXPECT_TRUE(f.app->prefs.gitDiffSplit);
  EXPECT_EQ(f.count("git.diff"), 0u);
  EXPECT_NE(f.probe("-old a | +new a"), nullptr) << "split rows drawn";
  f.click(locales::WorkbenchDiffIgnoreWS());
  EXPECT_TRUE(f.settings->cur.Git.DiffIgnoreWhitespace);
  // Finishing the task proves that the switch started a load. The request must already carry the
  // new value.
  ASSERT_TRUE(f.finish("git.diff"));
  EXPECT_TRUE(f.git->requests.back().IgnoreWhitespace);
}

// The pointer finds these entries disabled with the reason beside them; the
// keys reach them anyway and must say the same thing.
TEST(DiffFrame, KeysWhileWhiteSpaceIsIgnoredGiveTheReason) {
  struct tc {
    const char* name;
    int cursor;
    std::set<std::string> chosen;
    int key;
    const char* task;  // what reaches the service, nullptr when refused at once
  };
  const int space = 32, backspace = 259;
  // Space sends the request and learns the reason from the service's refusal. Backspace, which
  // discards, is refused before a task exists, hence nullptr. Rows 1 and 8 lie in different hunks
  // and make a plan.
  const std::vector<tc> cases = {
      {"space on a hunk", 0, {}, space, "git.stage-hunk"},
      {"space on a line", 2, {}, space, "git.stage-line"},
      {"space on chosen rows", 0, {"1", "8"}, space, "git.stage-plan"},
      {"backspace on a hunk", 0, {}, backspace, nullptr},
      {"backspace on a line", 2, {}, backspace, nullptr},
      {"backspace on chosen rows", 0, {"1", "8"}, backspace, nullptr},
  };
  Framed f;
  f.app->prefs.gitDiffIgnoreWS = true;
  // Loaded after the preference is set, so the shown diff is itself one read without white space.
  f.load();
  // What the service answers every partial stage of such a diff.
  f.git->stageErr = apperr::New(apperr::Kind::GitStageWhitespace, "git.stage", "hunk and line staging is unavailable");
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the banner of the case before could satisfy the checks on the error code and
    // message.
    f.app->clearError();
    // The click gives the list the keys. It also moves the cursor to row 0, which is why the
    // case's cursor and chosen rows are written after it.
    f.click("@@ -1,2 +1,2 @@");
    f.host->tasks.clear();
    f.d().gitDiffSelected = c.cursor;
    f.d().gitDiffChosen = c.chosen;
    f.gui.Press(c.key);
    f.frame();
    if (c.task) {
      ASSERT_EQ(f.count(c.task), 1u);
      ASSERT_TRUE(f.finish(c.task));
    }
    EXPECT_TRUE(f.host->tasks.empty());
    EXPECT_EQ(f.app->errorCode, "validation");
    EXPECT_EQ(f.app->errorMsg, locales::WorkbenchDiffWSStageOff());
  }
}

// The word spans of drawn lines are kept by hunk and line; a new diff of the
// same shape must not draw with the spans of the one it replaced.
TEST(DiffFrame, DrawnWordSpansBelongToTheShownDiff) {
  Framed f;
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "split" : "unified");
    f.app->prefs.gitDiffSplit = split;
    // Both diffs have the same hunks and the same number of lines, so their cache keys are equal.
    // Entries kept over from the first load would go unnoticed by key alone.
    f.git->next = threeHunks();
    f.load();
    f.frame();
    EXPECT_FALSE(f.d().wordCache.empty()) << "drawn lines keep their spans";
    model::Diff other = threeHunks();
    ::fq::testing::EditLine(other.Hunks[0], 0, [](model::DiffLine& l) { l.Text = "former alpha"; });
    ::fq::testing::EditLine(other.Hunks[0], 1, [](model::DiffLine& l) { l.Text = "latter alpha"; });
    ::fq::testing::EditLine(other.Hunks[2], 1, [](model::DiffLine& l) { l.Text = "xx yy"; });
    ::fq::testing::EditLine(other.Hunks[2], 2, [](model::DiffLine& l) { l.Text = "xx zz"; });
    f.git->next = other;
    f.load();
    f.frame();
    const model::Diff& shown = *f.d().gitDiff;
    ASSERT_EQ(shown.Hunks[0].Lines[0].Text, "former alpha");
    for (const auto& [key, words] : f.d().wordCache) {
      const int h = static_cast<int>(key >> 32), l = static_cast<int>(key & 0xffffffffu);
      EXPECT_EQ(words, lineWordRanges(shown, *f.d().gitDiffExtras, h, l)) << h << ":" << l;
    }
    // "former alpha" now stands against "latter alpha", so the first word is the changed one.
    // Spans left from "old a" would cut the text after three bytes.
    EXPECT_EQ(wordPieces("former alpha", f.app->diffView.shownLineWords(0, 0)), "[former] alpha");
  }
}

TEST(DiffFrame, BodyStates) {
  Framed f;
  f.frame();
  EXPECT_NE(f.probe(locales::WorkbenchNoDiff()), nullptr) << "nothing loaded yet: no hunks";
  f.git->next.Truncated = true;
  f.load();
  f.frame();
  EXPECT_NE(f.probe(locales::WorkbenchDiffLoadAll()), nullptr);
  // The status is copied, changed and put back whole. The truncated diff stays loaded, which shows
  // that the conflict decides what the body draws.
  model::Worktree w = *f.app->shown().gitStatus;
  w.Changes[0].Conflict = true;
  f.app->shown().gitStatus = w;
  f.frame();
  EXPECT_NE(f.probe(locales::WorkbenchOpenExternal()), nullptr) << "a conflict shows the hint, whatever the diff holds";
  EXPECT_EQ(f.probe("+new a"), nullptr);

  f.app->shown().gitSelectedPath.clear();
  f.app->shown().gitStatus = model::Worktree{};
  model::Worktree head;
  // The hint shows the first eight characters of HEAD, so "0123456789abcdef" is looked for as
  // "01234567".
  head.Head = "0123456789abcdef";
  f.app->shown().gitStatus = head;
  f.frame();
  EXPECT_NE(f.probe(locales::WorkbenchEmptyTreeHint("01234567")), nullptr);
}

TEST(DiffFrame, CleanTreeNamesTheCurrentHead) {
  struct tc {
    const char* name;
    model::Commit made;
    std::string head, want;
  };
  // The status head wins over the commit made here. Without a head the label falls back to that
  // commit's full hash cut to eight characters, not to its seven-character short form. A head of
  // five characters is left as it is, and with neither a dash stands in.
  const tc cases[] = {
      {"a pull moved HEAD past the commit made here", {"aaaaaaaa1111", "aaaaaaa", "", 1, ""}, "bbbbbbbb2222", "bbbbbbbb"},
      {"the commit made here is HEAD: one length", {"cccccccc3333", "ccccccc", "", 1, ""}, "cccccccc3333", "cccccccc"},
      {"no status head yet", {"dddddddd4444", "ddddddd", "", 1, ""}, "", "dddddddd"},
      {"a short head stays whole", {}, "abc12", "abc12"},
      {"nothing known", {}, "", "—"},
  };
  for (const tc& c : cases) EXPECT_EQ(cleanTreeCommitLabel(c.made, c.head), c.want) << c.name;

  Framed f;
  f.app->shown().gitSelectedPath.clear();
  // The last commit differs from the HEAD of the status, as after a pull. The clean tree's hint
  // must name HEAD and must not show the short hash of this commit.
  f.app->workbench.gitLastCommit = {"aaaaaaaa1111", "aaaaaaa", "mine", 1, ""};
  model::Worktree pulled;
  pulled.Head = "bbbbbbbb2222";
  f.app->shown().gitStatus = pulled;
  f.frame();
  EXPECT_NE(f.probe(locales::WorkbenchEmptyTreeHint("bbbbbbbb")), nullptr);
  EXPECT_EQ(f.probe(locales::WorkbenchEmptyTreeHint("aaaaaaa")), nullptr);
}

TEST(DiffFrame, SummaryCountsTheWholeFileAndTheSideInView) {
  model::Diff cut;  // the first lines of a file whose every line changed
  // Three lines stand in for a file of 100,000 changed ones, so counting the lines at hand and
  // using the diff's own totals give clearly different answers.
  cut.Hunks.push_back(hunk("@@ -1,100000 +1,100000 @@", {ln('-', "a", 1, 0), ln('-', "b", 2, 0), ln('-', "c", 3, 0)}));
  cut.Truncated = true;
  cut.Additions = 100000;
  cut.Deletions = 100000;
  model::Diff whole = cut;
  whole.Truncated = false;
  whole.Additions = whole.Deletions = 0;  // a producer that does not count
  // The pair is added, then removed. The cut diff answers with its own totals. The second has both
  // totals at 0, so its lines are counted: three removed and none added.
  EXPECT_EQ(diffSummaryCounts(cut), std::make_pair(100000, 100000));
  EXPECT_EQ(diffSummaryCounts(whole), std::make_pair(0, 3));

  Framed f;
  model::Worktree w = *f.app->shown().gitStatus;
  // A reference into w, so the edits below change the copy that is then put back as the status.
  // The two letters differ to tell the sides apart: A in the index, M in the work tree.
  model::Change& c = w.Changes[0];
  c.Index = "A";
  c.Worktree = "M";
  c.StatusLetter = "A";
  c.Staged = c.Unstaged = true;
  f.app->shown().gitStatus = w;
  f.git->next = cut;
  f.load();
  f.frame();
  EXPECT_NE(f.probe("+100000"), nullptr);
  // The removed count is drawn with the minus sign U+2212, not a hyphen, so a probe for "-100000"
  // would not find it.
  EXPECT_NE(f.probe("\u2212100000"), nullptr);
  EXPECT_EQ(f.probe("+0"), nullptr);
  EXPECT_NE(f.probe("status:M"), nullptr) << "the unstaged side of an added file edited since";
  // The side is switched without a reload. The letter comes from the status and follows the side
  // at the next frame.
  f.app->shown().gitDiffStaged = true;
  f.frame();
  EXPECT_NE(f.probe("status:A"), nullptr);
}

// A binary file has no lines to count: its summary says binary, not "+0 −0 0 hunks".
TEST(DiffFrame, ABinaryFilesSummarySaysBinary) {
  Framed f;
  // No hunks and totals of 0 would read as an unchanged file, so the summary has to look at the
  // flag before it counts.
  model::Diff bin;
  bin.Binary = true;
  f.git->next = bin;
  f.load();
  f.frame();
  EXPECT_NE(f.probe(locales::WorkbenchDiffBinary()), nullptr);
  EXPECT_EQ(f.probe("+0"), nullptr);
  EXPECT_EQ(f.probe("\u22120"), nullptr);
  EXPECT_EQ(f.probe(locales::WorkbenchHunks(0)), nullptr);
}

// A press at `from`, held while the pointer moves to `to`, then released.
void dragFrames(Framed& f, ImVec2 from, ImVec2 to) {
  ImGuiIO& io = ImGui::GetIO();
  // The pointer rests at `from` for a frame before the button goes down, so the press lands on a
  // row already under the pointer.
  io.MousePos = from;
  f.frame();
  io.MouseDown[0] = true;
  f.frame();
  io.MousePos = to;
  io.MouseDown[0] = true;
  f.frame();
  io.MouseDown[0] = true;
  f.frame();
  f.frame();
}

// The texts hold no carriage return; the CRLF flag alone says how the file ends its lines. The
// tabs check that a copy keeps them as they are.
model::Diff crlfDiff() {
  model::Diff d;
  d.CRLF = true;
  d.Hunks.push_back(hunk("@@ -1,2 +1,2 @@ top", {ln('-', "old\ta", 1, 0), ln('+', "new\ta", 0, 1), ln(' ', "same", 2, 2)}));
  return d;
}

TEST(DiffSelection, DragCopiesTheCodeTextWithTheFilesEndingsInBothLayouts) {
  Framed f;
  f.git->next = crlfDiff();
  f.load();
  f.frames();
  // ImGui looks its named keys up through KeyMap, so the copy shortcut needs C mapped to the index
  // that Press('C') sets.
  ImGui::GetIO().KeyMap[ImGuiKey_C] = 'C';
  const ProbeItem* removed = f.probe("-old\ta");
  const ProbeItem* same = f.probe(" same");
  ASSERT_TRUE(removed && same);
  // From the first byte of a line's text, past the numbers and the marker, to past the end of a later row.
  const float textX = removed->X + 96 + 18 + 4;
  // One pixel into the first character puts the caret before it. 400 pixels is well past "same",
  // so the selection runs to the end of that row.
  dragFrames(f, ImVec2(textX + 1, removed->Y + removed->H / 2), ImVec2(textX + 400, same->Y + same->H / 2));
  // The rows are joined with "\r\n" because of the flag, and nothing follows the last one. Numbers
  // and markers are not part of the text.
  EXPECT_EQ(f.d().codeSelection.text(f.d().diffTextRows()), "old\ta\r\nnew\ta\r\nsame");
  f.gui.Press('C', true);
  f.frame();
  ASSERT_FALSE(f.host->copied.empty());
  EXPECT_EQ(f.host->copied.back(), "old\ta\r\nnew\ta\r\nsame");

  // With a caret in the text, Ctrl+A selects the text of every row, not the rows.
  f.d().gitDiffChosen.clear();
  f.gui.Press('A', true);
  f.frame();
  EXPECT_TRUE(f.d().gitDiffChosen.empty());
  // Selecting everything takes in the hunk header as a row of text, which the drag above started
  // below.
  EXPECT_EQ(f.d().codeSelection.text(f.d().diffTextRows()), "@@ -1,2 +1,2 @@ top\r\nold\ta\r\nnew\ta\r\nsame");

  // A press on the numbers drops it, and Ctrl+A is the list's again.
  const ImVec2 numbers(removed->X + 20, removed->Y + removed->H / 2);
  // Both points are the same, so this is a press without a move. 20 pixels from the row's left is
  // inside the 96 that textX skips for the numbers.
  dragFrames(f, numbers, numbers);
  ImGui::GetIO().MouseDown[0] = false;
  f.frame();
  EXPECT_FALSE(f.d().codeSelection.holdsCaret());
  f.gui.Press('A', true);
  f.frame();
  EXPECT_FALSE(f.d().gitDiffChosen.empty());

  // Side by side: a drag on the right cells copies the right side only.
  f.app->prefs.gitDiffSplit = true;
  f.frames();
  const ProbeItem* pair = f.probe("-old\ta | +new\ta");
  const ProbeItem* both = f.probe(" same |  same");
  ASSERT_TRUE(pair && both);
  // The row is two equal halves with 17 pixels between them, so the right half starts at (W - 17)
  // / 2 + 17. The rest steps over its number and marker to the text.
  const float rightText = pair->X + (pair->W - 17) / 2 + 17 + 44 + 14 + 2;
  dragFrames(f, ImVec2(rightText + 1, pair->Y + pair->H / 2), ImVec2(pair->X + pair->W - 4, both->Y + both->H / 2));
  // "old\ta" shares the first row but lies on the left, so it is not in the copy. The context row
  // gives its text once.
  EXPECT_EQ(f.d().codeSelection.text(f.d().diffTextRows()), "new\ta\r\nsame");
}

TEST(DiffSelection, DoubleClickTakesAWordAndTheTextHasItsOwnMenu) {
  Framed f;
  model::Diff d;
  d.Hunks.push_back(hunk("@@ -1 +1 @@", {ln('-', "call(first, second)", 1, 0), ln('+', "call(first, third)", 0, 1)}));
  f.git->next = d;
  f.load();
  f.frames();
  const ProbeItem* added = f.probe("+call(first, third)");
  ASSERT_TRUE(added);
  // The cell width is measured inside a frame and carried out through the captured variable,
  // because the font is at hand there.
  const float cell = [&] {
    float c = 0;
    f.gui.Frame([&] { c = monoCellWidth(kDiffCodeSize); });
    return c;
  }();
  // Counting from 0, "third" takes cells 12 to 16 of "call(first, third)". 14.5 is the middle of
  // its "i", well away from both ends of the word.
  const ImVec2 onThird(added->X + 96 + 18 + 4 + cell * 14.5f, added->Y + added->H / 2);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = onThird;
  f.frame();
  // Press and release each get a frame of their own, because ImGui counts a click from the change
  // it sees between frames.
  for (int i = 0; i < 2; ++i) {
    io.MouseDown[0] = true;
    f.frame();
    io.MouseDown[0] = false;
    f.frame();
  }
  EXPECT_EQ(f.d().codeSelection.text(f.d().diffTextRows()), "third");

  // A right click on the text opens the text's menu; on the numbers, the row's.
  ProbeItem numbers = *added;
  // Shrinks the row's box to 30 pixels inside the number columns. The press goes to the middle of
  // the box, so it lands on the numbers and not on the text.
  numbers.X += 4;
  numbers.W = 30;
  testing::pressAt(numbers, 1, [&] { f.frame(); });
  EXPECT_FALSE(f.d().gitDiffMenuOnText);
  f.gui.Frame([&] {
    // The row's menu is still open and would take the next press, so it is closed first. The view
    // is drawn in the same frame, after the popup is gone.
    ImGui::ClosePopupToLevel(0, false);
    f.app->View();
  });
  testing::pressAt(*added, 1, [&] { f.frame(); });
  EXPECT_TRUE(f.d().gitDiffMenuOnText) << "the probe's centre lies on the text";
}

// 5,000 hunks of 40 lines: 205,000 rows.
model::Diff largeDiff() {
  model::Diff d;
  for (int h = 0; h < 5000; ++h) {
    model::DiffLines lines;
    for (int j = 0; j < 40; ++j)
      lines.push_back(ln(j % 3 ? ' ' : '+', "    value_" + std::to_string(h * 40 + j) + " = compute(alpha, beta);",
                         h * 40 + j, h * 40 + j));
    d.Hunks.push_back(hunk("@@ -" + std::to_string(h * 40) + ",40 +" + std::to_string(h * 40) + ",40 @@", std::move(lines)));
  }
  return d;
}

TEST(DiffSelection, LargeDiffFramesAndCopyStayCheap) {
  Framed f;
  f.git->next = largeDiff();
  f.load();
  f.frames();
  auto medianFrame = [&] {
    std::vector<double> ms;
    for (int i = 0; i < 9; ++i) {
      // The wheel is set again for each frame, so the list keeps moving to rows not drawn before.
      // Timing a list at rest could hide the cost of new rows.
      ImGui::GetIO().MouseWheel = -5;
      ImGui::GetIO().MousePos = ImVec2(500, 400);
      const double t0 = fq::testing::ThreadCpuMs();
      f.frame();
      ms.push_back(fq::testing::ThreadCpuMs() - t0);
    }
    // The fifth of nine sorted times. One slow frame, such as the first after the load, does not
    // move it.
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
  };
  // Generous bounds for a sanitised debug build, in this thread's own CPU
  // time so that a loaded machine does not count: work per row of the whole
  // diff, or a copy that grows quadratically, takes far longer.
  EXPECT_LT(medianFrame(), 150.0);
  const double t0 = fq::testing::ThreadCpuMs();
  const TextRows rows = f.d().diffTextRows();
  f.d().codeSelection.selectAll(rows);
  const std::string text = f.d().codeSelection.text(rows);
  const double copyMs = fq::testing::ThreadCpuMs() - t0;
  // The newlines stand between rows, with none after the last, so there is one fewer than there
  // are rows. It also proves that no row was left out of the copy.
  EXPECT_EQ(static_cast<int>(std::count(text.begin(), text.end(), '\n')), rows.count - 1);
  EXPECT_LT(copyMs, 1500.0);
  EXPECT_LT(medianFrame(), 150.0) << "every row selected";
}

// The side-by-side rows of a large diff are a third of its text again: the
// unified layout shown hands them to a worker to free, and the side-by-side
// layout shown again builds them anew, row for row.
TEST(DiffFrame, TheUnifiedLayoutLetsTheSideBySideRowsGo) {
  Framed f;
  f.app->prefs.gitDiffSplit = true;
  f.git->next = largeDiff();
  f.load();
  f.frames();
  // The reference is built from the same diff with nothing folded, independently of the cache the
  // view keeps.
  const splitRows built = buildSplitRows(std::nullopt, *f.d().gitDiff);
  ASSERT_EQ(f.d().splitCache.size(), built.size());
  f.host->tasks.clear();

  f.app->prefs.gitDiffSplit = false;
  f.frames();
  // Capacity rather than size: a vector that was merely cleared would still hold its memory and
  // pass a size check.
  EXPECT_EQ(f.d().splitCache.capacity(), 0u);
  EXPECT_EQ(f.count("git.diff.release"), 1) << "freed off the interface thread, once";
  f.finishAll("git.diff.release");

  f.app->prefs.gitDiffSplit = true;
  f.frames();
  ASSERT_EQ(f.d().splitCache.size(), built.size());
  // Compares about 206 of the 205,000 rows. Each hunk takes 41 rows and 997 is no multiple of 41,
  // so the samples fall on different places within a hunk, headers included.
  for (size_t i = 0; i < built.size(); i += 997) {
    const splitRow& got = f.d().splitCache[i];
    EXPECT_TRUE(got.Index == built[i].Index && got.LeftIndex == built[i].LeftIndex &&
                got.RightIndex == built[i].RightIndex)
        << i;
  }
  // Going back to side by side has nothing to let go, so no second release may be waiting.
  EXPECT_EQ(f.count("git.diff.release"), 0);
}

// Every row of a large diff selected and copied: the interface thread hands
// the shown diff to a worker, and what lands on the clipboard is the text of
// the selection as made, though another diff is shown by the time it is done.
TEST(DiffSelection, ALargeSelectionIsCopiedByAWorkerFromTheDiffItWasMadeOn) {
  for (bool split : {false, true}) {
    SCOPED_TRACE(split ? "side by side" : "unified");
    Framed f;
    f.app->prefs.gitDiffSplit = split;
    f.git->next = largeDiff();
    f.load();
    f.frames();
    ImGui::GetIO().KeyMap[ImGuiKey_C] = 'C';
    ASSERT_TRUE(f.click("@@ -0,40 +0,40 @@")) << "the list takes the keys";
    const double s0 = fq::testing::ThreadCpuMs();
    f.d().codeSelection.selectAll(f.d().diffTextRows());
    const double selectMs = fq::testing::ThreadCpuMs() - s0;
    // Taken on this thread while the large diff is still shown. It is what both copies must match
    // later, when that diff has been replaced.
    const std::string expected = f.d().codeSelection.text(f.d().diffTextRows());
    ASSERT_GT(expected.size(), 5'000'000u) << "every row";
    f.host->copied.clear();

    f.gui.Press('C', true);
    f.frame();
    EXPECT_EQ(f.count("diff.copy"), 1) << "Ctrl+C";
    EXPECT_TRUE(f.host->copied.empty()) << "nothing is copied before the worker is done";
    // The menu's Copy takes the same way. Generous bounds for a sanitised
    // build: building the text here instead takes several times longer.
    const double c0 = fq::testing::ThreadCpuMs();
    f.d().copyDiffSelection();
    const double copyMs = fq::testing::ThreadCpuMs() - c0;
    EXPECT_LT(selectMs, 50.0);
    EXPECT_LT(copyMs, 50.0);
    ASSERT_EQ(f.count("diff.copy"), 2);

    // The small diff is loaded and drawn before either copy has run. A worker that read the shown
    // diff when it started would put this text on the clipboard.
    f.git->next = crlfDiff();
    f.load();
    f.frames();
    // Cleared here so that the message checked below can come from the finished copies alone.
    f.app->toastMsg.clear();
    f.finishAll("diff.copy");
    ASSERT_EQ(f.host->copied.size(), 2u);
    // Compared with == inside EXPECT_TRUE, so a failure prints the sizes instead of several
    // million bytes of text.
    EXPECT_TRUE(f.host->copied[0] == expected && f.host->copied[1] == expected)
        << f.host->copied[0].size() << " and " << f.host->copied[1].size() << " bytes for " << expected.size();
    EXPECT_EQ(f.app->toastMsg, locales::WorkbenchCopied()) << "the user sees it done";
  }
}

// [SECTION] The selection in a real window, by real pointer and key events

// The diff viewer in a real window (under Xvfb in the test run), driven by
// xdotool: the pointer and the keys are the display's, so it runs alone.
class SelectionInput : public ::testing::Test {
 protected:
  void SetUp() override {
    // Three conditions are needed: a display, xdotool and the variable that says the test runs
    // alone. A skip in SetUp leaves it at once, and the test body is not run.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    const char* serial = std::getenv("FQ_SERIAL_TESTS");
    if (serial == nullptr || std::string(serial) != "1") GTEST_SKIP() << "runs alone as views.serial.SelectionInput";
    // The process id makes the title unique, so the search by name below finds this window and not
    // one of another run.
    const std::string title = "fernquill selection " + std::to_string(::getpid());
    auto win = TestWindow::Open(1280, 800, title);
    ASSERT_OK(win);
    window = std::move(*win);
    // A frame under the sanitizers and a software renderer is slow: clicks of
    // a double click land frames apart, and a key held until a frame has
    // seen it must not repeat.
    ImGui::SetCurrentContext(window->Context());
    // Two seconds covers the 600 and 700 ms between the clicks sent below. The five seconds before
    // a key repeats is far longer than the 0.8 s that key() holds it.
    ImGui::GetIO().MouseDoubleClickTime = 2.0f;
    ImGui::GetIO().KeyRepeatDelay = 5.0f;
    v = std::make_unique<Viewer>();
    model::Worktree w;
    model::Change c;
    c.Path = "f.txt";
    c.StatusLetter = "M";
    c.Unstaged = true;
    w.Changes.push_back(c);
    v->app->shown().gitStatus = w;
    v->app->workbench.syncGitRows();
    // Lets row() look a drawn row up by its label, and with it the place the pointer has to go to.
    v->app->probeEnabled = true;
    model::Diff d;
    d.Hunks.push_back(hunk("@@ -1,3 +1,3 @@ top", {ln(' ', "one", 1, 1), ln('-', "two", 2, 0), ln('-', "three", 3, 0),
                                                 ln('+', "seven\teight nine", 0, 2), ln(' ', "four", 4, 3)}));
    v->git->next = d;
    v->load();
    std::filesystem::create_directories("screenshots");
    // The window is drawn before xdotool searches for it. --sync makes the search wait until a
    // match exists.
    frames();
    windowID = capture("xdotool search --sync --name '" + title + "' | head -1");
    ASSERT_FALSE(windowID.empty());
    // Raised and focused, so that the key events sent later arrive at this window.
    xdo("windowraise " + windowID + " windowfocus --sync " + windowID);
  }
  static std::string capture(const std::string& cmd) { return fq::testing::CommandOutput(cmd); }
  void frames(int n = 4) {
    for (int i = 0; i < n; ++i) ASSERT_OK(window->Frame([&] { v->app->View(); }));
  }
  // Runs xdotool while frames are drawn, then a few frames more.
  void xdo(const std::string& args) {
    // xdotool sleeps between its events, and the window has to keep drawing meanwhile to see each
    // of them. std::launch::async is needed: a deferred call would never report ready, and the
    // loop below would not end.
    auto done = std::async(std::launch::async, [cmd = "xdotool " + args] { return std::system(cmd.c_str()); });
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      ASSERT_OK(window->Frame([&] { v->app->View(); }));
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    EXPECT_EQ(done.get(), 0) << args;
    frames();
  }
  // The toolkit reads which keys are down once per frame: a key goes up only
  // after a frame has seen it down.
  void key(const std::string& k) { xdo("keydown " + k + " sleep 0.8 keyup " + k + " sleep 0.3"); }
  // An unknown label fails the test without stopping it. The empty item that comes back puts later
  // pointer moves near the window's corner.
  ProbeItem row(const std::string& label) {
    const ProbeItem* p = testing::FindProbe(*v->app, label);
    EXPECT_NE(p, nullptr) << label;
    return p ? *p : ProbeItem{};
  }
  // Where the code text of a unified row starts: past both numbers and the marker.
  static int textX(const ProbeItem& r) { return static_cast<int>(r.X) + 96 + 18 + 4; }
  static int midY(const ProbeItem& r) { return static_cast<int>(r.Y + r.H / 2); }
  // The position is relative to the window, so it does not matter where the display placed it.
  std::string at(int x, int y) const {
    return "mousemove --window " + windowID + " " + std::to_string(x) + " " + std::to_string(y);
  }
  std::string copied() const { return v->host->copied.empty() ? std::string() : v->host->copied.back(); }

  // Declared before the viewer because members are destroyed in reverse order: the viewer goes
  // first, while the window and its context still exist.
  std::unique_ptr<TestWindow> window;
  std::unique_ptr<Viewer> v;
  std::string windowID;
};

TEST_F(SelectionInput, DragWordLineExtendAndSelectAllCopyTheTextInBothThemes) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    v->app->SetDarkTheme(dark);
    // Emptied for the second theme, so a copy left from the first cannot pass for a new one.
    v->host->copied.clear();
    frames();
    const std::string theme = dark ? "-dark" : "-light";

    // From the start of one removed line's text to past the end of the next:
    // both texts, without numbers or markers.
    const ProbeItem two = row("-two"), three = row("-three");
    // The pointer moves twice with the button held, to 300 and then 320 pixels into the text. Both
    // are past the end of "three", so the selection closes at the end of that row.
    xdo(at(textX(two) + 1, midY(two)) + " sleep 1 mousedown 1 sleep 1 " + at(textX(three) + 300, midY(three)) +
        " sleep 1 " + at(textX(three) + 320, midY(three)) + " sleep 1 mouseup 1 sleep 0.5");
    ASSERT_OK(window->Screenshot("screenshots/diff-selection" + theme + ".png"));
    key("ctrl+c");
    // This diff has no CRLF flag, so the rows are joined with a plain "\n".
    EXPECT_EQ(copied(), "two\nthree");

    // A double click takes the word under the pointer.
    const ProbeItem seven = row("+seven\teight nine");
    float cell = 0;
    ASSERT_OK(window->Frame([&] {
      cell = monoCellWidth(kDiffCodeSize);
      v->app->View();
    }));
    // The extra 2.5 cells lead to the middle of the "g" in "eight", clear of the tab before the
    // word and the space behind it.
    const int eightX = textX(seven) + static_cast<int>(cell * (5 + 8 + 2.5f));  // past "seven" and a tab of 8 cells
    xdo(at(eightX, midY(seven)) + " sleep 1 click --repeat 2 --delay 700 1 sleep 0.4");
    key("ctrl+c");
    EXPECT_EQ(copied(), "eight");
    // Shift+Left twice moves the caret back over "ht".
    key("shift+Left");
    key("shift+Left");
    key("ctrl+c");
    // The double click left the caret at the end of "eight", and the start of the selection stays
    // where it was, so two steps back leave "eig".
    EXPECT_EQ(copied(), "eig");

    // A triple click takes the whole line, its tab kept.
    xdo(at(eightX, midY(seven)) + " sleep 2.5 click --repeat 3 --delay 600 1 sleep 0.4");
    // The pause of 2.5 s before the clicks is longer than the 2 s double-click time, so the first
    // of the three starts a new count and does not add to the earlier double click.
    key("ctrl+c");
    EXPECT_EQ(copied(), "seven\teight nine");

    // Ctrl+A selects every row of the view: the header and the line texts.
    key("ctrl+a");
    key("ctrl+c");
    EXPECT_EQ(copied(), "@@ -1,3 +1,3 @@ top\none\ntwo\nthree\nseven\teight nine\nfour");
    ASSERT_OK(window->Screenshot("screenshots/diff-select-all" + theme + ".png"));

    // A press on the line numbers drops the selection: Ctrl+C copies nothing more.
    const size_t before = v->host->copied.size();
    xdo(at(static_cast<int>(two.X) + 20, midY(two)) + " sleep 1 click 1 sleep 0.5");
    key("ctrl+c");
    // The number of copies is compared, not the text, because the last copied text would still be
    // there if Ctrl+C did nothing.
    EXPECT_EQ(v->host->copied.size(), before);
    EXPECT_TRUE(window->ImGuiErrors().empty());
  }
}

TEST(DiffText, WidthsFromTheWidestTexts) {
  testing::Headless gui;
  Viewer v;
  model::Diff d;
  // "abc" has as many bytes as "a\tb" but is narrower on screen. The width has to follow the line
  // with the tab.
  d.Hunks.push_back(hunk("@@ -1 +1 @@", {ln('+', "abc"), ln('+', "a\tb")}));
  v.git->next = d;
  v.load();
  // Text can be measured inside a frame, so the whole check runs within one.
  gui.Frame([&] {
    beginWidgetFrame(Theme{}, nullptr, 0);
    const float cell = monoCellWidth(kDiffCodeSize);
    EXPECT_GT(cell, 0);
    const float w = v.app->diffView.diffRowWidth();
    const auto [line, header] = diffTextWidth(*v.d().gitDiffExtras);
    // The row is 124 pixels wider than the wider of the two texts, line or header, so a long
    // header can set the width as well as a long line.
    EXPECT_EQ(w, 124 + std::max(line, header));
    v.app->prefs.gitDiffWrap = true;
    EXPECT_EQ(v.app->diffView.diffRowWidth(), 0) << "wrapped rows take the list's width";
  });
}

}  // namespace
}  // namespace fq::views::diff_test
