// The diff viewer over the real repository service and real git: hunks, lines
// and plans staged and unstaged from the diff, proven by the index content, a
// stale diff refused with nothing written, and the three layouts drawn in a
// real window (under Xvfb in the test run) in both themes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/diffsession_test.h"
#include "config/store.h"
#include "service/core/git.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"

namespace fq::app {
namespace {

using testsupport::editedLines;
using testsupport::joinLines;
using testsupport::kTwelveLines;

// One window over a fresh repository whose f.txt holds the edits, with the
// given line ends and diff context.
struct Session : testsupport::DiffSession {
  explicit Session(const std::string& eol = "\n", int context = 3) : DiffSession({eol, context}) {}
  // Selects the change on one side and lets its diff load.
  void select(bool staged) {
    const auto& rows = *app->workbench.gitRows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].isFile() && rows[i].Path == "f.txt" && rows[i].Staged == staged) app->workbench.selectGitRow(static_cast<int>(i));
    drain();
    EXPECT_EQ(app->shown().gitDiffStaged, staged);
  }
  std::vector<int> headers() {
    std::vector<int> out;
    const auto& rows = *app->diffView.gitDiffRows;
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].header()) out.push_back(static_cast<int>(i));
    return out;
  }
  // Space on one row, its task finished; the status refresh and reload after it stay queued.
  void spaceOnly(int row) {
    EXPECT_GE(row, 0);
    app->diffView.gitDiffSelected = row;
    app->diffView.gitDiffChosen.clear();
    app->diffView.stageDiffSelection();
    EXPECT_FALSE(host->tasks.empty());
    if (!host->tasks.empty()) host->Finish(0);
  }
  void space(int row) {
    spaceOnly(row);
    drain();
  }
  void plan(const std::vector<int>& rows) {
    app->diffView.gitDiffChosen.clear();
    for (int r : rows) {
      EXPECT_GE(r, 0);
      app->diffView.gitDiffChosen.insert(std::to_string(r));
    }
    app->diffView.stageDiffSelection();
    drain();
  }
  std::string index() { return repo.Git({"show", ":f.txt"}); }
};

TEST(DiffWindow, HunkLineAndPlanRoundTripsAtBothContexts) {
  for (const char* eol : {"\n", "\r\n"}) {
    for (int context : {3, 0}) {
      SCOPED_TRACE(std::string(eol == std::string("\n") ? "LF" : "CRLF") + " context " + std::to_string(context));
      Session s(eol, context);
      const std::string base = s.text(kTwelveLines);

      // The first hunk: lines 2 and 3.
      s.space(s.headerOf(0));
      std::vector<std::string> want = kTwelveLines;
      want[1] = "TWO";
      want[2] = "THREE";
      EXPECT_EQ(s.index(), s.text(want));
      EXPECT_EQ(s.app->errorMsg, "");
      s.select(true);
      s.space(s.headerOf(0));
      EXPECT_EQ(s.index(), base);
      EXPECT_EQ(s.repo.Git({"diff", "--cached"}), "");

      // One line: the added "ELEVEN" without its removed partner, and back.
      s.select(false);
      s.space(s.rowOf('+', "ELEVEN"));
      want = kTwelveLines;
      want.insert(want.begin() + 11, "ELEVEN");
      EXPECT_EQ(s.index(), s.text(want));
      s.select(true);
      s.space(s.rowOf('+', "ELEVEN"));
      EXPECT_EQ(s.index(), base);

      // A plan across hunks, then every hunk of the staged side taken out as one
      // plan. The removed "three" left out of the plan stays where it was, so
      // the added "TWO" follows it.
      s.select(false);
      s.plan({s.rowOf('-', "two"), s.rowOf('+', "TWO"), s.rowOf('-', "eleven")});
      want = kTwelveLines;
      want[1] = "three";
      want[2] = "TWO";
      want.erase(want.begin() + 10);
      EXPECT_EQ(s.index(), s.text(want));
      EXPECT_TRUE(s.app->diffView.gitDiffChosen.empty());
      s.select(true);
      s.plan(s.headers());
      EXPECT_EQ(s.index(), base);
      EXPECT_EQ(s.repo.Git({"diff", "--cached"}), "");
    }
  }
}

TEST(DiffWindow, StaleDiffWritesNothingAndReloads) {
  Session s;
  const std::string before = s.index();
  const uint64_t seq = s.app->diffView.gitSeq.load();
  s.repo.Write("f.txt", s.text(editedLines()) + "tail\n");
  s.spaceOnly(s.headerOf(0));
  EXPECT_EQ(s.app->errorCode, "git_stale");
  EXPECT_EQ(s.index(), before);
  EXPECT_GT(s.app->diffView.gitSeq.load(), seq) << "the diff reloads";
  s.drain();
  EXPECT_NE(s.rowOf('+', "tail"), -1);
}

TEST(DiffWindow, IgnoredWhiteSpaceRefusesHunksButNotTheFile) {
  Session s;
  s.app->prefs.gitDiffIgnoreWS = true;
  s.app->diffView.loadGitDiff();
  s.drain();
  s.spaceOnly(s.headerOf(0));
  EXPECT_EQ(s.app->errorCode, "validation");
  s.drain();
  EXPECT_EQ(s.index(), s.text(kTwelveLines));
  s.app->workbench.stageSelected();
  s.drain();
  EXPECT_EQ(s.index(), s.text(editedLines()));
}

TEST(DiffWindow, LayoutsInBothThemes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  Session s;
  auto win = views::TestWindow::Open(1280, 800, "fernquill diff");
  ASSERT_OK(win);
  std::filesystem::create_directories("screenshots");
  std::string longLine;
  for (int i = 0; i < 40; ++i) longLine += "word" + std::to_string(i) + " ";
  std::vector<std::string> e = editedLines();
  e[6] = longLine;
  s.repo.Write("f.txt", joinLines(e, "\n"));
  s.app->diffView.loadGitDiff();
  s.drain();
  struct layout {
    const char* name;
    bool split, wrap;
  };
  for (bool dark : {false, true}) {
    s.app->SetDarkTheme(dark);
    for (const layout& l : {layout{"unified", false, false}, layout{"split", true, false}, layout{"wrapped", false, true}}) {
      s.app->prefs.gitDiffSplit = l.split;
      s.app->prefs.gitDiffWrap = l.wrap;
      for (int i = 0; i < 4; ++i) ASSERT_OK((*win)->Frame([&] { s.app->View(); }));
      EXPECT_TRUE((*win)->ImGuiErrors().empty());
      EXPECT_NE(views::testing::FindProbe(*s.app, s.app->diffView.gitDiff->Hunks[0].Header), nullptr) << l.name;
      ASSERT_OK((*win)->Screenshot(std::string("screenshots/diff-") + l.name + (dark ? "-dark" : "-light") + ".png"));
    }
  }
  // A hunk staged from the drawn diff.
  s.app->prefs.gitDiffSplit = s.app->prefs.gitDiffWrap = false;
  s.space(s.headerOf(0));
  for (int i = 0; i < 4; ++i) ASSERT_OK((*win)->Frame([&] { s.app->View(); }));
  ASSERT_OK((*win)->Screenshot("screenshots/diff-staged-hunk.png"));
  EXPECT_NE(s.index(), joinLines(kTwelveLines, "\n"));
}

TEST(DiffWindow, FindBarHighlightsAndStepsInARealWindow) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  Session s;
  auto win = views::TestWindow::Open(1280, 800, "fernquill diff find");
  ASSERT_OK(win);
  std::filesystem::create_directories("screenshots");
  s.app->diffView.openDiffFind();
  s.app->diffView.gitDiffFindQuery = "e";
  for (int i = 0; i < 4; ++i) ASSERT_OK((*win)->Frame([&] { s.app->View(); }));
  EXPECT_TRUE((*win)->ImGuiErrors().empty());
  // The rows holding an "e": three, eight, ELEVEN, eleven, twelve, seven, five and TWO's neighbours.
  const size_t n = s.app->diffView.gitDiffFindRows ? s.app->diffView.gitDiffFindRows->size() : 0;
  ASSERT_GT(n, 1u);
  EXPECT_NE(views::testing::FindProbe(*s.app, "1 / " + std::to_string(n)), nullptr);
  s.app->diffView.findAdjacentDiffMatch(-1);
  for (int i = 0; i < 3; ++i) ASSERT_OK((*win)->Frame([&] { s.app->View(); }));
  EXPECT_NE(views::testing::FindProbe(*s.app, std::to_string(n) + " / " + std::to_string(n)), nullptr);
  ASSERT_OK((*win)->Screenshot("screenshots/diff-find.png"));
}

}  // namespace
}  // namespace fq::app
