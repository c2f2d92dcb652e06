// The rewrite journal and the merge preview over the real repository service,
// drawn in a real window (under Xvfb in the test run) in both themes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/real_window_test.h"
#include "locales/catalog_gen.h"
#include "testing/testing.h"
#include "views/frame/testwindow.h"

namespace fq::app {
namespace {

using views::testing::FindProbe;

class MergeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    auto writeAll = [&](const std::string& text) {
      w.repo.Write("a.txt", text);
      for (int i = 0; i < 4; ++i) w.repo.Write("src/part" + std::to_string(i) + ".c", text);
    };
    writeAll("base\n");
    w.repo.Commit("Add the parser");
    w.repo.Git({"branch", "side"});
    w.repo.Git({"checkout", "-q", "-b", "topic"});
    w.repo.CommitFile("t.txt", "t\n", "Teach the parser tables");
    writeAll("from topic\n");
    w.repo.Commit("Rework the parser");
    w.repo.Git({"checkout", "-q", "side"});
    w.repo.CommitFile("notes.md", "notes\n", "Write the parser notes");
    w.repo.CommitFile("notes.md", "notes\nmore\n", "Extend the parser notes");
    w.repo.Git({"checkout", "-q", "main"});
    writeAll("from main\n");
    w.repo.Commit("Fix the parser on main");
    showRepo(w);
    for (const char* t : {"git.history", "git.branches", "git.remotes", "git.worktrees", "git.commit-detail"})
      w.finishAll(t);
    w.app->probeEnabled = true;
    auto opened = views::TestWindow::Open(1180, 760, "fernquill merge");
    ASSERT_OK(opened);
    window = std::move(*opened);
    std::filesystem::create_directories("screenshots");
  }
  void frames(const std::string& shot) {
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { w.app->View(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }

  RealWindow w{false, true};
  std::unique_ptr<views::TestWindow> window;
};

TEST_F(MergeWindow, PreviewWithConflictsThenClean) {
  w.app->mergeDialog.previewMerge("topic");
  for (bool dark : {false, true}) {
    w.app->SetDarkTheme(dark);
    frames(std::string("merge-preview-checking-") + (dark ? "dark" : "light") + ".png");
  }
  EXPECT_TRUE(FindProbe(*w.app, locales::WorkbenchPreviewMergeChecking()));
  ASSERT_TRUE(w.finish("git.merge.preview"));
  for (bool dark : {false, true}) {
    w.app->SetDarkTheme(dark);
    frames(std::string("merge-preview-conflicts-") + (dark ? "dark" : "light") + ".png");
  }
  EXPECT_TRUE(FindProbe(*w.app, locales::WorkbenchPreviewMergeConflicts(5)));
  EXPECT_TRUE(FindProbe(*w.app, "merge-conflict:a.txt"));
  EXPECT_TRUE(FindProbe(*w.app, "topic \u2192 main"));

  // Without the conflicting commit the same preview is clean.
  w.repo.Git({"reset", "-q", "--hard", "HEAD~1"});
  w.app->mergeDialog.previewMerge("topic");
  ASSERT_TRUE(w.finish("git.merge.preview"));
  for (bool dark : {false, true}) {
    w.app->SetDarkTheme(dark);
    frames(std::string("merge-preview-clean-") + (dark ? "dark" : "light") + ".png");
  }
  EXPECT_TRUE(FindProbe(*w.app, locales::WorkbenchPreviewMergeClean()));
  EXPECT_FALSE(FindProbe(*w.app, "merge-preview-conflicts"));
}

TEST_F(MergeWindow, JournalOfARebaseAndItsEmptyState) {
  w.app->rewriteJournal.openRewrites();
  ASSERT_TRUE(w.finish("git.rewrites"));
  for (bool dark : {false, true}) {
    w.app->SetDarkTheme(dark);
    frames(std::string("rewrite-journal-empty-") + (dark ? "dark" : "light") + ".png");
  }
  EXPECT_TRUE(FindProbe(*w.app, locales::WorkbenchRewritesEmpty()));

  // A rebase of side onto main leaves one record.
  w.app->rewriteJournal.rewritesOpen = false;
  w.repo.Git({"checkout", "-q", "side"});
  w.app->workbench.refreshGit();
  w.finishAll("git.status");
  w.app->mergeDialog.rebaseOnto("main");
  ASSERT_TRUE(w.finish("git.rebase"));
  EXPECT_EQ(w.app->errorMsg, "");
  w.app->rewriteJournal.openRewrites();
  ASSERT_TRUE(w.finish("git.rewrites"));
  ASSERT_TRUE(w.finish("git.range-diff"));
  for (bool dark : {false, true}) {
    w.app->SetDarkTheme(dark);
    frames(std::string("rewrite-journal-") + (dark ? "dark" : "light") + ".png");
  }
  EXPECT_EQ(w.app->errorMsg, "");
  EXPECT_TRUE(FindProbe(*w.app, locales::WorkbenchRewritesCopyRaw()));
  EXPECT_EQ(w.app->rewriteJournal.rewriteDetail.Entries.size(), 2u);
  EXPECT_TRUE(FindProbe(*w.app, "rebase " + w.repo.Head().substr(0, 12)));
}

}  // namespace
}  // namespace fq::app
