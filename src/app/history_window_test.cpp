// The history and branches tabs and the compare dialog drawn in a real window
// (under Xvfb in the test run) over a repository with merges, with a
// screenshot of each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/real_window_test.h"
#include "testing/testing.h"
#include "views/frame/testwindow.h"

namespace fq::app {
namespace {

using views::testing::FindProbe;

class HistoryWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    testing::GitRepo& repo = w.repo;
    origin.InitBare();
    repo.Git({"remote", "add", "origin", "file://" + origin.Str()});
    for (int round = 0; round < 4; ++round) {
      const std::string side = "feature-" + std::to_string(round);
      repo.Git({"checkout", "-q", "-b", side});
      repo.CommitFile(side + ".txt", "one\n", "Add " + side);
      repo.CommitFile(side + ".txt", "one\ntwo\n", "Extend " + side);
      repo.Git({"checkout", "-q", "main"});
      repo.CommitFile("main.txt", std::to_string(round) + "\n", "Main work " + std::to_string(round));
      repo.Git({"merge", "-q", "--no-ff", "-m", "Merge " + side, side});
    }
    repo.Git({"push", "-q", "-u", "origin", "main", "feature-1"});
    repo.CommitFile("main.txt", "ahead\n", "Local change not pushed");
    showRepo(w);
    for (const char* t : {"git.history", "git.branches", "git.remotes", "git.worktrees", "git.commit-detail"})
      w.finishAll(t);
    w.app->probeEnabled = true;
    auto win = views::TestWindow::Open(1200, 760, "fernquill history");
    ASSERT_OK(win);
    window = std::move(*win);
    std::filesystem::create_directories("screenshots");
  }
  void drain() {
    for (int i = 0; i < 50 && !w.host->tasks.empty(); ++i) w.host->Finish(0);
  }
  void frames(const std::string& shot) {
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { w.app->View(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }

  RealWindow w;
  testing::GitRepo origin;
  std::unique_ptr<views::TestWindow> window;
};

TEST_F(HistoryWindow, HistoryBranchesAndCompare) {
  views::App& a = *w.app;
  a.showWorkbenchTab(views::WorkbenchTab::History);
  drain();
  ASSERT_EQ(a.history.gitHistory.size(), 18u);
  a.history.markCompareBase(a.history.gitHistory[5].Hash, a.history.gitHistory[5].Short);
  frames("history-graph.png");
  EXPECT_TRUE(FindProbe(a, "history:" + a.history.gitHistory[0].Short + " Local change not pushed"));

  a.showWorkbenchTab(views::WorkbenchTab::Branches);
  drain();
  frames("branches.png");
  EXPECT_TRUE(FindProbe(a, "branch:main"));
  EXPECT_TRUE(FindProbe(a, "branch:origin/feature-1"));

  a.history.compareBranchWithCurrent("feature-2");
  drain();
  frames("compare.png");
  EXPECT_TRUE(a.compare.compareOpen);
  EXPECT_FALSE(a.compare.compareFiles.empty());
}

}  // namespace
}  // namespace fq::app
