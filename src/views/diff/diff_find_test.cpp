// Headless tests of the diff find bar, the diff header and the discards from
// the diff: the plain find rules by table, the cached search and stepping,
// the header's presence and enable rules in frames, and the discard requests
// with their completions over a fake service.
#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "testing/difflines.h"
#include "views/frame/app.h"
#include "views/ui/diff_find.h"
#include "views/ui/diff_text.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"
#include "views/ui/widgets.h"

namespace fq::views::diff_find_test {
namespace {

// Three bytes in UTF-8 whose lower case is a single byte, so lowering a line that holds it moves
// the offsets after it by two.
const std::string kKelvin = "\xE2\x84\xAA";  // U+212A, lower case "k"

// ---- plain rules ----

TEST(DiffFindRules, Ranges) {
  // The wanted pairs are half-open byte ranges, not character counts: "Ä" takes two bytes, so "äB"
  // found at the start of the line is {0, 3}.
  struct tc {
    const char* name;
    std::string line, query;
    std::vector<std::pair<int, int>> want;
  };
  // In the white-space case the run of four blanks at 4 to 8 yields two pairs, since the search
  // goes on after the end of each match. In the first Kelvin case the sign takes bytes 0 to 2 and
  // the blank byte 3, so "k" is at {4, 5}.
  const std::vector<tc> cases = {
      {"empty line", "", "a", {}},
      {"empty query", "abc", "", {}},
      {"any case", "Foo foo FOO", "fOO", {{0, 3}, {4, 7}, {8, 11}}},
      {"the query as typed: a leading blank counts", "foo foo", " foo", {{3, 7}}},
      {"white space only", "a  b    c", "  ", {{1, 3}, {4, 6}, {6, 8}}},
      {"no overlap", "aaaa", "aa", {{0, 2}, {2, 4}}},
      {"no overlap, odd", "aaa", "aa", {{0, 2}}},
      {"same-length non-ASCII lower case", "ÄBC äbc", "äB", {{0, 3}, {5, 8}}},
      // The Kelvin sign lowers to one byte: the offsets would shift, so the
      // line is searched with its case.
      {"length-changing lower case: exact case", kKelvin + " k K", "k", {{4, 5}}},
      {"length-changing lower case: other case not found", kKelvin + " x", "K", {}},
      {"length-changing query", "abc", kKelvin, {}},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diffFindRanges(c.line, c.query), c.want);
  }
}

TEST(DiffFindRules, LineMatchingAndLowerCase) {
  // An empty query matches no line, though an empty string is formally contained in any text.
  EXPECT_FALSE(lineContainsLower("anything", ""));
  EXPECT_TRUE(lineContainsLower("Hello World", "o w"));
  EXPECT_FALSE(lineContainsLower("Hello", "hello world"));
  // Whether a line matches needs no offsets, so here the lower case may change the length. The
  // ranges above do need them and search such a line with its case.
  EXPECT_TRUE(lineContainsLower(kKelvin + "elvin", "kelvin")) << "matched through the Unicode lower case";
  EXPECT_TRUE(lineContainsLower("ÉCOLE", lowerText("École")));
  EXPECT_EQ(lowerText("ÀB" + kKelvin), "àbk");
  EXPECT_EQ(lowerText("MiXeD 123"), "mixed 123");
}

TEST(DiffFindRules, SpansMergeOccurrencesWithWordSpans) {
  const Theme light{};
  const Color find = diffFindHighlight(light), word = wordHighlight(light, '+');
  // A word range carries a flag for whether the word changed. A wanted run is start, end and
  // background, where nullopt means no background.
  struct tc {
    const char* name;
    std::string text;
    model::WordRanges words;
    std::vector<std::pair<int, int>> ranges;
    std::vector<codeRun> want;
  };
  // The first case is cut at both kinds of border: the occurrence 3 to 8 crosses the word border
  // at 6 and becomes 3 to 6 and 6 to 8 in the find colour, and the changed word keeps what is
  // left, 8 to 11. In the last case the word range ends at 5 but the text has two bytes, so its
  // run stops there.
  const std::vector<tc> cases = {
      {"an occurrence across a word boundary wins over the changed word",
       "hello world",
       {{0, 6, false}, {6, 11, true}},
       {{3, 8}},
       {{0, 3, std::nullopt}, {3, 6, find}, {6, 8, find}, {8, 11, word}}},
      {"no word spans",
       "abcabc",
       {},
       {{0, 3}, {3, 6}},
       {{0, 3, find}, {3, 6, find}}},
      {"a changed word at the end of the text under an occurrence",
       "abc def",
       {{0, 4, false}, {4, 7, true}},
       {{5, 7}},
       {{0, 4, std::nullopt}, {4, 5, word}, {5, 7, find}}},
      {"spans longer than the line are capped",
       "ab",
       {{0, 5, true}},
       {{1, 2}},
       {{0, 1, word}, {1, 2, find}}},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(diffFindSpans(c.text, c.words, c.ranges, '+', light), c.want);
  }
  // The find colour follows the theme's dark flag, so both variants are pinned to their exact
  // values.
  Theme dark;
  dark.Dark = true;
  EXPECT_EQ(diffFindHighlight(dark), ParseHex("#6B4E00"));
  EXPECT_EQ(find, ParseHex("#FFE28A"));
}

TEST(DiffFindRules, SteppingWrapsBothWays) {
  struct tc {
    int n, at, step, want;
  };
  // A single match steps onto itself in both directions. With no matches the answer is 0 whatever
  // the old position, here 5.
  for (const tc& c : {tc{3, 2, 1, 0}, tc{3, 0, -1, 2}, tc{3, 1, 1, 2}, tc{1, 0, 1, 0}, tc{1, 0, -1, 0},
                      tc{0, 5, 1, 0}}) {
    SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.at) + " " + std::to_string(c.step));
    EXPECT_EQ(adjacentDiffMatch(c.n, c.at, c.step), c.want);
  }
}

// ---- a window over a fake service ----

using testing::hunk;
using testing::ln;

// Unified rows: 0 H, 1 -alpha, 2 +Alpha beta, 3 H, 4 " ctx", 5 -x, 6 +alphabet, 7 +z.
model::Diff twoHunks() {
  model::Diff d;
  d.Path = "f.txt";
  d.Fingerprint = "fp-1";
  d.Hunks.push_back(hunk("@@ -1 +1 @@ alpha", {ln('-', "alpha", 1, 0), ln('+', "Alpha beta", 0, 1)}));
  d.Hunks.push_back(
      hunk("@@ -5,2 +5,3 @@", {ln(' ', "ctx", 5, 5), ln('-', "x", 6, 0), ln('+', "alphabet", 0, 6), ln('+', "z", 0, 7)}));
  return d;
}

// Writes each discard request down as one string, so a test can compare hunk, lines and
// fingerprint in a single check. The request is recorded before the error is returned, so refused
// calls show up in the list too.
class FakeGit : public ports::ChangesAPI {
 public:
  // Whatever is asked for, the answer is the current value of next; a test changes the shown diff
  // by setting next and loading again.
  Result<model::Diff> Diff(const ctx::Context&, const model::DiffRequest&) override { return next; }
  Result<model::Snapshot> DiscardHunk(const ctx::Context&, const std::string& repoID, const std::string& path, int h,
                                      const std::string& expected) override {
    calls.push_back("hunk " + repoID + " " + path + " " + std::to_string(h) + " exp=" + expected);
    if (discardErr) return discardErr;
    return snap("discard-hunk");
  }
  Result<model::Snapshot> DiscardPlan(const ctx::Context&, const std::string& repoID, const std::string& path,
                                      const std::vector<model::DiffOp>& ops, const std::string& expected) override {
    std::string s = "plan " + repoID + " " + path + " exp=" + expected;
    bool lines = false;
    for (const model::DiffOp& op : ops) {
      s += " " + std::to_string(op.Hunk) + ":";
      for (int l : op.Lines) s += std::to_string(l) + ",";
      lines = lines || !op.Lines.empty();
    }
    calls.push_back(s);
    if (discardErr) return discardErr;
    return snap(lines ? "discard-lines" : "discard-hunk");
  }
  model::Snapshot snap(const std::string& action) {
    model::Snapshot s;
    // The number rises with each successful discard, giving "snap-1", then "snap-2", so a test can
    // tell which snapshot was kept. A failed call returns earlier and uses no number.
    s.ID = "snap-" + std::to_string(++taken);
    s.Path = "f.txt";
    s.Kind = "patch";
    s.Action = action;
    return s;
  }
  model::Diff next = twoHunks();
  std::vector<std::string> calls;
  Err discardErr;
  int taken = 0;
};

// An app window with one repository and one selected, changed file on the changes tab. The diff
// itself is not loaded until a test calls load, so the test can set the fake's answer first.
struct Window : testing::Windowed<testing::AppBench<FakeGit>> {
  DiffView& d() { return app->diffView; }

  Window() : Windowed(1000, 700) {
    standIn("/r");
    app->shown().gitSelectedPath = "f.txt";
    app->workbench.workbenchTab = WorkbenchTab::Changes;
    setChanges({change("f.txt", false)});
  }
  static model::Change change(const std::string& path, bool conflict) {
    model::Change c;
    c.Path = path;
    c.StatusLetter = conflict ? "U" : "M";
    c.Unstaged = true;
    c.Conflict = conflict;
    return c;
  }
  void setChanges(const std::vector<model::Change>& changes) {
    model::Worktree w;
    w.Changes = changes;
    app->shown().gitStatus = w;
    // The rows of the changes list are derived from the status, so they are rebuilt after it is
    // replaced.
    app->workbench.syncGitRows();
  }
  void load() {
    app->diffView.loadGitDiff();
    // The load runs as a background task that the test host completes on demand. A failed
    // assertion here leaves this helper but not the test that called it.
    ASSERT_TRUE(finish("git.diff"));
  }
};

// ---- the search ----

TEST(DiffFind, SearchIsCachedPerKeyAndFollowsLayoutAndFolds) {
  Window w;
  w.load();
  App& a = *w.app;
  a.diffView.openDiffFind();
  EXPECT_TRUE(w.d().gitDiffFindOpen);
  w.d().gitDiffFindQuery = "  ALPHA ";
  // Header rows never match, the first row holding "alpha" counts once.
  EXPECT_EQ(a.diffView.diffFindMatches(), (std::vector<int>{1, 2, 6}));

  // The same key returns the stored result without searching again.
  Shared<diffRows> saved = w.d().gitDiffRows;
  // Emptied rows expose a second search, which would find nothing; getting the three matches again
  // shows that the stored result was used. The diff revision is untouched, so the key still fits.
  w.d().gitDiffRows = diffRows{};
  EXPECT_EQ(a.diffView.diffFindMatches(), (std::vector<int>{1, 2, 6}));
  w.d().gitDiffRows = saved;

  // Folding the second hunk leaves its lines out.
  a.diffView.toggleHunkCollapsed(1);
  // Folding changes the fold counter in the key, so a new search runs. Row 6 belonged to the
  // folded hunk and is gone.
  EXPECT_EQ(a.diffView.diffFindMatches(), (std::vector<int>{1, 2}));
  a.diffView.toggleHunkCollapsed(1);

  // The split layout searches its own rows: "alpha|Alpha beta" is one row.
  a.prefs.gitDiffSplit = true;
  EXPECT_EQ(a.diffView.diffFindMatches(), (std::vector<int>{1, 4}));
  a.prefs.gitDiffSplit = false;

  // An empty stored result is a result too.
  w.d().gitDiffFindQuery = "nowhere";
  EXPECT_TRUE(a.diffView.diffFindMatches().empty());
  w.d().gitDiffRows = diffRows{};
  EXPECT_TRUE(a.diffView.diffFindMatches().empty());
  w.d().gitDiffRows = saved;

  // Closing drops the result and the query but keeps the key; the same query
  // typed again searches again.
  w.d().gitDiffFindQuery = "z";
  EXPECT_EQ(a.diffView.diffFindMatches(), std::vector<int>{7});
  a.diffView.closeDiffFind();
  EXPECT_FALSE(w.d().gitDiffFindRows.has_value());
  EXPECT_EQ(w.d().gitDiffFindCache.query, "z");
  EXPECT_EQ(w.d().gitDiffFindQuery, "");
  a.diffView.openDiffFind();
  w.d().gitDiffFindQuery = "z";
  // The rows are emptied again to tell a stored result from a new search: a stored one would still
  // hold row 7.
  w.d().gitDiffRows = diffRows{};
  EXPECT_TRUE(a.diffView.diffFindMatches().empty()) << "searched again, over the rows now shown";
}

// Every line is searched on its own: text that runs on from one line into the
// next, or a header's text, matches nothing.
TEST(DiffFind, MatchesStayWithinOneLine) {
  struct tc {
    const char* query;
    std::vector<int> unified, split;
  };
  // "alphaAlpha" would need the end of row 1 joined to row 2, and "betactx" would need to reach
  // across a header. "bet" is inside both "Alpha beta" and "alphabet", which are rows 2 and 6
  // unified but 1 and 4 side by side.
  const std::vector<tc> cases = {
      {"alphaAlpha", {}, {}},
      {"betactx", {}, {}},
      {"ctxx", {}, {}},
      {"@@", {}, {}},
      {"bet", {2, 6}, {1, 4}},
      {"ctx", {4}, {3}},
      {"z", {7}, {5}},
  };
  Window w;
  w.load();
  App& a = *w.app;
  a.diffView.openDiffFind();
  for (const tc& c : cases) {
    SCOPED_TRACE(c.query);
    w.d().gitDiffFindQuery = c.query;
    // The layout is switched under the same query, so the second check also needs the layout to be
    // part of the key.
    a.prefs.gitDiffSplit = false;
    EXPECT_EQ(a.diffView.diffFindMatches(), c.unified);
    a.prefs.gitDiffSplit = true;
    EXPECT_EQ(a.diffView.diffFindMatches(), c.split);
  }
}

TEST(DiffFind, ALoadInFlightDoesNotPinTheOldRows) {
  Window w;
  w.load();
  App& a = *w.app;
  a.diffView.openDiffFind();
  w.d().gitDiffFindQuery = "fresh";
  // Stores an empty result for "fresh" under the revision of the first diff.
  EXPECT_TRUE(a.diffView.diffFindMatches().empty());
  // A reload starts; frames keep searching the old rows until it lands.
  model::Diff next = twoHunks();
  ::fq::testing::EditLine(next.Hunks[0], 1, [](model::DiffLine& l) { l.Text = "fresh line"; });
  w.git->next = next;
  a.diffView.loadGitDiff();
  // This search during the load is the point of the test. If the key followed the load counter,
  // the empty result would now be stored under the new number and still be served after the load
  // lands.
  EXPECT_TRUE(a.diffView.diffFindMatches().empty());
  ASSERT_TRUE(w.finish("git.diff"));
  EXPECT_EQ(a.diffView.diffFindMatches(), std::vector<int>{2});
}

TEST(DiffFind, SteppingWrapsAndRevealsOnlyWithMatches) {
  Window w;
  w.load();
  App& a = *w.app;
  a.diffView.openDiffFind();
  w.d().gitDiffFindQuery = "alpha";
  ASSERT_EQ(a.diffView.diffFindMatches().size(), 3u);
  // The reveal hands out the row, not the position: the match at position 0 is in row 1.
  EXPECT_EQ(a.diffView.takeDiffFindReveal(), 1) << "opening reveals the first match";
  EXPECT_EQ(a.diffView.takeDiffFindReveal(), -1) << "once";
  // From position 0 a step back wraps to position 2, the match in row 6.
  a.diffView.findAdjacentDiffMatch(-1);
  EXPECT_EQ(w.d().gitDiffFindAt, 2);
  EXPECT_EQ(a.diffView.takeDiffFindReveal(), 6);
  a.diffView.findAdjacentDiffMatch(1);
  EXPECT_EQ(w.d().gitDiffFindAt, 0);
  w.d().gitDiffFindQuery = "nowhere";
  // With no matches the step resets the position from whatever it was and asks for no reveal, so
  // the take below gets -1.
  a.diffView.findAdjacentDiffMatch(1);
  EXPECT_EQ(w.d().gitDiffFindAt, 0);
  EXPECT_EQ(a.diffView.takeDiffFindReveal(), -1);
  // Ctrl+F while open keeps the query and goes back to the first match.
  w.d().gitDiffFindQuery = "alpha";
  w.d().gitDiffFindAt = 2;
  a.diffView.openDiffFind();
  EXPECT_EQ(w.d().gitDiffFindQuery, "alpha");
  EXPECT_EQ(w.d().gitDiffFindAt, 0);
  a.shown().gitSelectedPath.clear();
  // Closing does not depend on a selected file, but opening does, so the bar is closed first and
  // must then stay closed.
  a.diffView.closeDiffFind();
  a.diffView.openDiffFind();
  EXPECT_FALSE(w.d().gitDiffFindOpen) << "nothing to search without a selected file";
}

// ---- the bar in frames ----

TEST(DiffFindFrame, KeysCounterStepsAndHiding) {
  Window w;
  w.load();
  w.click("@@ -1 +1 @@ alpha");  // the list takes the keyboard
  w.gui.Press('F', true);
  w.frame();
  ASSERT_TRUE(w.d().gitDiffFindOpen) << "Ctrl+F on the diff list";
  // Further frames give the focus request time to reach the field; characters sent before that
  // would not end up in the query.
  w.frame();
  w.frame();
  EXPECT_NE(w.probe(locales::WorkbenchDiffFindNoResults()), nullptr) << "an empty query shows no results";
  EXPECT_FALSE(w.probe(locales::WorkbenchDiffFindNext())->Enabled);
  ImGui::GetIO().AddInputCharactersUTF8("alpha");
  w.frame();
  // The first frame takes the text in, and the second counts with it: the bar works out its
  // counter before it draws the field.
  w.frame();
  EXPECT_EQ(w.d().gitDiffFindQuery, "alpha") << "typed into the focused field";
  EXPECT_NE(w.probe("1 / 3"), nullptr);
  w.click(locales::WorkbenchDiffFindNext());
  w.frame();
  EXPECT_NE(w.probe("2 / 3"), nullptr);
  // Two steps back from the second match: first to position 0, then around the end to position 2,
  // which the counter shows as "3 / 3".
  w.click(locales::WorkbenchDiffFindPrev());
  w.click(locales::WorkbenchDiffFindPrev());
  w.frame();
  EXPECT_NE(w.probe("3 / 3"), nullptr) << "previous from the first is the last";

  // Folding the hunk of the current match moves it to the last one left.
  w.app->diffView.toggleHunkCollapsed(1);
  // Position 2 no longer exists with two matches left, so the bar lowers it to 1 while drawing.
  w.frame();
  EXPECT_NE(w.probe("2 / 2"), nullptr);
  w.app->diffView.toggleHunkCollapsed(1);

  // Hidden while a conflicted, binary or empty diff is selected; the query stays.
  w.setChanges({Window::change("f.txt", true)});
  // The bar returns before drawing when the selected change is in conflict, so its buttons are
  // missing from the probe while the open flag and the query stay.
  w.frame();
  EXPECT_EQ(w.probe(locales::WorkbenchDiffFindNext()), nullptr);
  w.setChanges({Window::change("f.txt", false)});
  model::Diff bin;
  bin.Binary = true;
  w.git->next = bin;
  w.load();
  w.frame();
  EXPECT_EQ(w.probe(locales::WorkbenchDiffFindNext()), nullptr);
  // A diff without hunks has nothing to search and is no submodule, which is the third reason for
  // the bar to stay away.
  w.git->next = model::Diff{};
  w.load();
  w.frame();
  EXPECT_EQ(w.probe(locales::WorkbenchDiffFindNext()), nullptr);
  w.git->next = twoHunks();
  w.load();
  w.frame();
  EXPECT_NE(w.probe(locales::WorkbenchDiffFindNext()), nullptr);
  EXPECT_EQ(w.d().gitDiffFindQuery, "alpha");

  // Escape in the field closes the bar too, instead of only reverting the text.
  w.app->diffView.openDiffFind();
  w.frame();
  w.frame();
  ImGui::GetIO().AddInputCharactersUTF8("beta");
  w.frame();
  w.frame();
  // Checked as part of the text, because the field already held "alpha" and the test does not
  // depend on where the typed characters land.
  ASSERT_NE(w.d().gitDiffFindQuery.find("beta"), std::string::npos) << "typed into the focused field";
  w.gui.Press(256);
  w.frame();
  w.frame();
  EXPECT_FALSE(w.d().gitDiffFindOpen) << "Escape in the find field";
  w.app->diffView.openDiffFind();
  w.d().gitDiffFindQuery = "alpha";
  w.frame();

  // Escape on the list closes the bar and forgets the query.
  w.click("@@ -1 +1 @@ alpha");
  // The click above moved the keyboard from the field to the list, so this press takes the other
  // way of closing the bar.
  w.gui.Press(256);
  w.frame();
  EXPECT_FALSE(w.d().gitDiffFindOpen);
  EXPECT_EQ(w.d().gitDiffFindQuery, "");
}

TEST(DiffFindFrame, RevealScrollsTheMatchIntoView) {
  Window w;
  model::Diff d;
  d.Fingerprint = "fp";
  model::DiffLines lines;
  // The needle has index 250 of 300 lines, far enough down that the list has to scroll to show it.
  for (int i = 0; i < 300; ++i) lines.push_back(ln('+', i == 250 ? "needle" : "line " + std::to_string(i), 0, i + 1));
  d.Hunks.push_back(hunk("@@ -0,0 +1,300 @@", std::move(lines)));
  w.git->next = d;
  w.load();
  w.frame();
  // A row outside the visible part is not in the probe, so finding it later proves that the list
  // scrolled.
  EXPECT_EQ(w.probe("+needle"), nullptr) << "far below the fold";
  w.app->diffView.openDiffFind();
  // The query is set before any frame runs. The reveal requested by opening is spent on first use,
  // so a frame in between would have used it up on an empty query.
  w.d().gitDiffFindQuery = "needle";
  for (int i = 0; i < 3; ++i) w.frame();
  EXPECT_NE(w.probe("+needle"), nullptr);
  EXPECT_NE(w.probe("1 / 1"), nullptr);
}

// ---- the header ----

TEST(DiffHeader, PresenceRules) {
  Window w;
  App& a = *w.app;
  // No selection: only the title.
  a.shown().gitSelectedPath.clear();
  w.frame();
  EXPECT_NE(w.probe(locales::WorkbenchDiff()), nullptr);
  EXPECT_EQ(w.probe(locales::WorkbenchDiffFind()), nullptr);
  EXPECT_EQ(w.probe(locales::WorkbenchRefresh()), nullptr);

  // The status of this window lists only "f.txt", so this path has a diff but no entry there; that
  // is what keeps the status chip away below.
  a.shown().gitSelectedPath = "src/deep/nested/f.txt";
  model::Diff d = twoHunks();
  d.CRLF = true;
  d.OldPath = "old.txt";
  d.Path = "src/deep/nested/f.txt";
  w.git->next = d;
  w.load();
  // Switched after the load, so the diff already shown is now presented as the staged side.
  a.shown().gitDiffStaged = true;
  w.frame();
  EXPECT_NE(w.probe("src/deep/nested/f.txt"), nullptr) << "the path group";
  EXPECT_NE(w.probe("…/deep/nested/"), nullptr);
  EXPECT_EQ(w.probe("status:M"), nullptr) << "a path the status does not list has no chip";
  // The counts add up both hunks: one added line plus two gives 3, and one removed line in each
  // gives 2.
  EXPECT_NE(w.probe("+3"), nullptr);
  EXPECT_NE(w.probe("\u22122"), nullptr) << "the minus sign, not a hyphen";
  EXPECT_NE(w.probe("2 hunks"), nullptr);
  EXPECT_NE(w.probe(locales::WorkbenchDiffCRLF()), nullptr);
  EXPECT_NE(w.probe(locales::WorkbenchDiffStaged()), nullptr);
  EXPECT_NE(w.probe(locales::WorkbenchDiffRenamed("old.txt", "src/deep/nested/f.txt")), nullptr);
  EXPECT_EQ(w.probe(locales::WorkbenchStashSelection()), nullptr);
  EXPECT_EQ(w.probe(locales::WorkbenchFilesMarkdownRendered()), nullptr) << "not a markdown file";
  // A markdown file offers its rendering, and then its source.
  a.shown().gitSelectedPath = "docs/README.md";
  w.click(locales::WorkbenchFilesMarkdownRendered());
  w.frame();
  EXPECT_EQ(w.d().media.gitMarkdownPath, "docs/README.md");
  EXPECT_NE(w.probe(locales::WorkbenchFilesMarkdownSource()), nullptr);
  // Turns the preview off again, so the checks that follow look at an ordinary diff.
  a.diffView.toggleGitMarkdownPreview("docs/README.md", a.shown().gitDiffStaged);
  a.shown().gitSelectedPath = "src/deep/nested/f.txt";

  // The stash button: work-tree side, one chosen row, no conflict.
  a.shown().gitDiffStaged = false;
  w.d().gitDiffChosen = {"1"};
  w.frame();
  EXPECT_NE(w.probe(locales::WorkbenchStashSelection()), nullptr);
  a.shown().gitSelectedPath = "f.txt";
  w.setChanges({Window::change("f.txt", true)});
  // The row is chosen again after the status was replaced, so the missing button must come from
  // the conflict and not from an empty choice.
  w.d().gitDiffChosen = {"1"};
  w.frame();
  EXPECT_EQ(w.probe(locales::WorkbenchStashSelection()), nullptr);

  // A conflict: the controls instead of the summary; steppers with two or more.
  EXPECT_NE(w.probe(locales::WorkbenchConflictHint()), nullptr);
  EXPECT_NE(w.probe(locales::WorkbenchUseTheirs()), nullptr);
  EXPECT_EQ(w.probe("+3"), nullptr);
  // With a single conflict there is no other one to step to; the second file added below makes the
  // steppers appear.
  EXPECT_EQ(w.probe(locales::WorkbenchNextConflict()), nullptr);
  w.setChanges({Window::change("f.txt", true), Window::change("g.txt", true)});
  w.frame();
  EXPECT_NE(w.probe(locales::WorkbenchNextConflict()), nullptr);
  EXPECT_NE(w.probe(locales::WorkbenchPrevConflict()), nullptr);
  w.click(locales::WorkbenchUseOurs());
  EXPECT_EQ(w.count("git.conflict.resolve"), 1u);

  // After a failed load: the reload bar; "Git output" only with a repository.
  w.setChanges({Window::change("f.txt", false)});
  // The flag is set directly, without running a load that fails. The file is now listed as
  // modified, so the chip missing earlier appears as well.
  w.d().gitDiffFailed = true;
  w.frame();
  EXPECT_NE(w.probe("status:M"), nullptr);
  EXPECT_NE(w.probe(locales::WorkbenchDiffReload()), nullptr);
  EXPECT_NE(w.probe(locales::WorkbenchGitOutput()), nullptr);
  w.click(locales::WorkbenchGitOutput());
  EXPECT_TRUE(a.outputPanel.outputOpen);
  // Without a repository the workbench shows no diff pane; the bar alone.
  a.shown().gitRepo.Root.clear();
  // Forgets the items of earlier frames; otherwise the "Git output" button drawn before would
  // still be found and the last check would fail.
  a.probe.clear();
  w.gui.Frame([&] {
    beginWidgetFrame(a.theme, &a.probe, 0);
    ImGui::Begin("bar");
    a.diffView.diffReloadBar();
    ImGui::End();
  });
  EXPECT_NE(w.probe(locales::WorkbenchRefresh()), nullptr);
  EXPECT_EQ(w.probe(locales::WorkbenchGitOutput()), nullptr);
}

TEST(DiffHeader, MoreActionsEnableRules) {
  // The first four flags set up the diff and the AI pane, the last three are the expected states.
  // Copying the diff needs hunks or a submodule, while the two AI entries depend only on whether a
  // request is running.
  struct tc {
    const char* name;
    bool binary, hunks, submodule, aiBusy;
    bool copyDiff, explain, draft;
  };
  const std::vector<tc> cases = {
      {"text diff", false, true, false, false, true, true, true},
      {"binary", true, false, false, false, false, true, true},
      {"text without hunks", false, false, false, false, false, true, true},
      {"submodule without hunks", false, false, true, false, true, true, true},
      {"an AI request running", false, true, false, true, true, false, false},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window for each case keeps the open menu and the loaded diff of one case out of the
    // next.
    Window w;
    model::Diff d = c.hunks ? twoHunks() : model::Diff{};
    d.Binary = c.binary;
    d.Submodule = c.submodule;
    w.git->next = d;
    w.load();
    w.app->aiPane.aiBusy = c.aiBusy;
    w.click(locales::WorkbenchMoreActions());
    w.frame();
    for (const std::string& always :
         {locales::WorkbenchCopyPath(), locales::WorkbenchAIHistory(), locales::WorkbenchBlame()}) {
      const ProbeItem* p = w.probe(always);
      ASSERT_NE(p, nullptr) << always;
      EXPECT_TRUE(p->Enabled) << always;
    }
    // A missing entry is recorded as a failure and reported as disabled, so the test goes on
    // without reading a null pointer.
    auto enabled = [&](const std::string& label) {
      const ProbeItem* p = w.probe(label);
      EXPECT_NE(p, nullptr) << label;
      return p && p->Enabled;
    };
    EXPECT_EQ(enabled(locales::WorkbenchCopyDiff()), c.copyDiff);
    EXPECT_EQ(enabled(locales::WorkbenchAIExplain()), c.explain);
    EXPECT_EQ(enabled(locales::WorkbenchAIDraft()), c.draft);
  }
  // "Copy path" puts the path on the clipboard.
  Window w;
  w.load();
  w.click(locales::WorkbenchMoreActions());
  w.click(locales::WorkbenchCopyPath());
  // Must stop the test when nothing was copied, since back() on an empty vector is undefined.
  ASSERT_FALSE(w.host->copied.empty());
  EXPECT_EQ(w.host->copied.back(), "f.txt");
  EXPECT_EQ(w.app->toastMsg, locales::WorkbenchCopied());
}

// ---- discards ----

TEST(DiffDiscard, KeyboardPathHunkLineAndNothing) {
  Window w;
  w.load();
  App& a = *w.app;
  // A known earlier snapshot makes it visible that the discard replaces it.
  a.shown().gitLastSnapshot.ID = "older";
  // The header row: the whole hunk, at once.
  w.d().gitDiffSelected = 3;
  a.diffView.discardDiffSelection();
  ASSERT_TRUE(w.finish("git.discard-hunk"));
  EXPECT_EQ(w.git->calls.back(), "hunk /r f.txt 1 exp=fp-1");
  EXPECT_EQ(a.shown().gitLastSnapshot.ID, "snap-1");
  EXPECT_EQ(a.shown().gitLastSnapshot.Action, "discard-hunk");
  EXPECT_NE(a.shown().gitSnapshotAt, std::chrono::steady_clock::time_point{});
  EXPECT_EQ(a.toastMsg, "Discarded f.txt");
  EXPECT_EQ(w.count("git.status"), 1u);
  // Drops the follow-up tasks, so that the next finish and the later checks for an empty list see
  // new ones only.
  w.host->tasks.clear();

  // A changed line: a plan of that one line.
  w.d().gitDiffSelected = 6;
  a.diffView.discardDiffSelection();
  ASSERT_TRUE(w.finish("git.discard-lines"));
  EXPECT_EQ(w.git->calls.back(), "plan /r f.txt exp=fp-1 1:2,");
  EXPECT_EQ(a.shown().gitLastSnapshot.ID, "snap-2") << "a later discard replaces the undo offer";
  w.host->tasks.clear();

  // A context row, the staged side, a bare repository: nothing runs.
  const size_t calls = w.git->calls.size();
  w.d().gitDiffSelected = 4;
  a.diffView.discardDiffSelection();
  // Each entry point is tried on its own, since the keyboard path checks for the staged side
  // itself while the direct calls rely on the shared check.
  a.shown().gitDiffStaged = true;
  w.d().gitDiffSelected = 3;
  a.diffView.discardDiffSelection();
  a.diffView.discardHunk(0);
  a.diffView.discardLine(0, 1);
  w.d().gitDiffChosen = {"0", "3"};
  a.diffView.discardDiffChosenRows();
  EXPECT_TRUE(w.host->tasks.empty());
  a.shown().gitDiffStaged = false;
  a.shown().gitRepo.Bare = true;
  // A bare repository is refused with an error before the side or the cursor is looked at, whereas
  // the staged side above is passed over silently.
  a.diffView.discardDiffSelection();
  EXPECT_EQ(a.errorCode, "git_bare");
  EXPECT_TRUE(w.host->tasks.empty());
  EXPECT_EQ(w.git->calls.size(), calls);
}

TEST(DiffDiscard, ChosenRowsMakeOnePlan) {
  struct tc {
    const char* name;
    std::set<std::string> chosen;
    std::string task, call, action;
  };
  const std::vector<tc> cases = {
      {"a whole hunk and single lines", {"6", "0", "2"}, "git.discard-lines", "plan /r f.txt exp=fp-1 0: 1:2,",
       "discard-lines"},
      {"only headers, ascending", {"3", "0"}, "git.discard-plan", "plan /r f.txt exp=fp-1 0: 1:", "discard-hunk"},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.load();
    w.d().gitDiffChosen = c.chosen;
    // Called as the keyboard does it: two or more chosen rows take precedence over the cursor.
    w.app->diffView.discardDiffSelection();
    ASSERT_TRUE(w.finish(c.task));
    EXPECT_EQ(w.git->calls.back(), c.call);
    EXPECT_EQ(w.app->shown().gitLastSnapshot.Action, c.action);
    // A successful discard gives up the choice, whose row numbers belonged to the diff before it.
    EXPECT_TRUE(w.d().gitDiffChosen.empty());
  }
  Window w;
  w.load();
  w.host->tasks.clear();
  // Row 4 is context and row 9 lies past the last row, 7, so no operation is collected and the
  // method returns before it starts a task.
  w.d().gitDiffChosen = {"4", "9"};
  w.app->diffView.discardDiffChosenRows();
  EXPECT_TRUE(w.host->tasks.empty()) << "context rows and rows past the end stand for nothing";
}

// Side-by-side rows: 0 H, 1 alpha|Alpha beta, 2 H, 3 ctx|ctx, 4 x|alphabet, 5 .|z.
TEST(DiffDiscard, SplitRowsDiscardTheLinesTheyShow) {
  struct tc {
    const char* name;
    int cursor;
    std::set<std::string> chosen;
    std::string call;  // empty: nothing runs
  };
  const std::vector<tc> cases = {
      {"a replaced pair stands for its added line", 1, {}, "plan /r f.txt exp=fp-1 0:1,"},
      {"an added line beside nothing", 5, {}, "plan /r f.txt exp=fp-1 1:3,"},
      {"a header stands for its hunk", 2, {}, "hunk /r f.txt 1 exp=fp-1"},
      {"a context row stands for nothing", 3, {}, ""},
      {"chosen rows across hunks", -1, {"1", "4", "5"}, "plan /r f.txt exp=fp-1 0:1, 1:2,3,"},
      {"chosen context rows are left out", -1, {"3", "5"}, "plan /r f.txt exp=fp-1 1:3,"},
  };
  for (const tc& c : cases) {
    SCOPED_TRACE(c.name);
    Window w;
    w.load();
    w.app->prefs.gitDiffSplit = true;
    // One frame runs in the new layout before the cursor and the choice are set, so anything it
    // adjusts cannot overwrite them.
    w.frame();
    w.host->tasks.clear();
    w.d().gitDiffSelected = c.cursor;
    w.d().gitDiffChosen = c.chosen;
    w.app->diffView.discardDiffSelection();
    if (c.call.empty()) {
      EXPECT_TRUE(w.host->tasks.empty());
      continue;
    }
    ASSERT_EQ(w.host->tasks.size(), 1u);
    // Finished by position because the task name differs between the cases: a header runs the hunk
    // discard, the others run the lines discard.
    w.host->Finish(0);
    ASSERT_FALSE(w.git->calls.empty());
    EXPECT_EQ(w.git->calls.back(), c.call);
  }
}

TEST(DiffDiscard, FailuresKeepTheLastSnapshot) {
  Window w;
  w.load();
  App& a = *w.app;
  a.shown().gitLastSnapshot.ID = "older";
  w.d().gitDiffLoadAll = true;
  // A stale error means the diff on screen no longer fits the file. The checks below expect a new
  // diff, no status refresh and the load-all option switched off.
  w.git->discardErr = apperr::New(apperr::Kind::GitStale, "git.discard.hunk", "stale");
  a.diffView.discardHunk(0);
  ASSERT_TRUE(w.finish("git.discard-hunk"));
  EXPECT_EQ(a.errorCode, "git_stale");
  EXPECT_EQ(w.count("git.diff"), 1u) << "the diff reloads";
  EXPECT_EQ(w.count("git.status"), 0u);
  EXPECT_FALSE(w.d().gitDiffLoadAll);
  EXPECT_EQ(a.shown().gitLastSnapshot.ID, "older");
  // Lands the reload, so that the next discard starts from a loaded diff.
  ASSERT_TRUE(w.finish("git.diff"));

  // Any snapshot left behind must be the old one here as well, but unlike the stale case this
  // failure refreshes the status and keeps the two chosen rows for another try.
  w.git->discardErr = apperr::New(apperr::Kind::GitSnapshot, "git.discard.plan", "disk full");
  w.d().gitDiffChosen = {"0", "3"};
  a.diffView.discardDiffChosenRows();
  ASSERT_TRUE(w.finish("git.discard-plan"));
  EXPECT_EQ(a.errorCode, "git_snapshot");
  EXPECT_EQ(w.count("git.status"), 1u);
  EXPECT_EQ(a.shown().gitLastSnapshot.ID, "older");
  EXPECT_EQ(w.d().gitDiffChosen.size(), 2u);
  w.host->tasks.clear();

  // With white space ignored the shown hunks are not the ones the service patches.
  w.git->discardErr = nullptr;
  a.prefs.gitDiffIgnoreWS = true;
  // The number of service calls is compared at the end, so the refusal is shown to come before the
  // service is reached. The two headers chosen earlier are still chosen, which lets the
  // chosen-rows call get as far as that refusal.
  const size_t calls = w.git->calls.size();
  a.diffView.discardHunk(0);
  EXPECT_EQ(a.errorCode, "validation");
  a.diffView.discardLine(0, 1);
  a.diffView.discardDiffChosenRows();
  EXPECT_TRUE(w.host->tasks.empty());
  EXPECT_EQ(w.git->calls.size(), calls);
}

TEST(DiffDiscardFrame, BackspaceOnTheListDiscardsWithoutAQuestion) {
  Window w;
  w.load();
  // Clicking the header puts the cursor on the second hunk and gives the list the keyboard, which
  // the key press needs.
  w.click("@@ -5,2 +5,3 @@");
  w.gui.Press(259);
  w.frame();
  // The task is already running after one frame, so no dialog stood between the key and the
  // discard.
  EXPECT_EQ(w.count("git.discard-hunk"), 1u);
  EXPECT_FALSE(w.app->confirmOpen());
  ASSERT_TRUE(w.finish("git.discard-hunk"));
  EXPECT_EQ(w.git->calls.back(), "hunk /r f.txt 1 exp=fp-1");
  // The undo offer comes from the snapshot kept on completion, so a frame has to be drawn after
  // the task is finished.
  w.frame();
  EXPECT_NE(w.probe(locales::WorkbenchUndoDiscard()), nullptr) << "the commit bar offers the undo";
}

}  // namespace
}  // namespace fq::views::diff_find_test
