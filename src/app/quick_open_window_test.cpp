// Quick open drawn in a real window (under Xvfb in the test run) over the real
// file service on a throw-away repository, with screenshots in both themes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/real_window_test.h"
#include "locales/catalog_gen.h"
#include "testing/testing.h"
#include "views/testwindow.h"

namespace fq::app {
namespace {

using views::testing::FindProbe;

class QuickOpenWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    testing::GitRepo& repo = w.repo;
    repo.CommitFile("docs/guide/intro-notes.md", "# Intro\n\nHello.\n", "docs");
    repo.CommitFile("src/parser/lexer.c", "int lex(void);\n", "lexer");
    repo.CommitFile("src/main.c", "int main(void) { return 0; }\n", "main");
    repo.Write("scratch/untracked-notes.txt", "draft\n");
    showRepo(w);
    drain();
    w.app->probeEnabled = true;
    auto win = views::TestWindow::Open(1200, 760, "fernquill quick open");
    ASSERT_OK(win);
    window = std::move(*win);
    std::filesystem::create_directories("screenshots");
  }
  void drain() {
    for (int i = 0; i < 500 && !w.host->tasks.empty(); ++i) w.host->Finish(0);
  }
  void frames(const std::string& shot = {}) {
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { w.app->View(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    if (!shot.empty()) ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }

  RealWindow w;
  std::unique_ptr<views::TestWindow> window;
};

TEST_F(QuickOpenWindow, RanksTrackedAndUntrackedFilesInBothThemes) {
  views::App& a = *w.app;
  views::QuickOpen& q = a.quick;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    a.SetDarkTheme(dark);
    const std::string theme = dark ? "-dark" : "-light";
    a.openQuickOpen();
    ASSERT_TRUE(w.finish("files.quick-open"));
    drain();
    EXPECT_EQ(q.quickFiles.size(), 5u);
    frames("quick-open" + theme + ".png");
    EXPECT_TRUE(FindProbe(a, locales::QuickOpenTitle()));
    EXPECT_TRUE(FindProbe(a, "quick-row:README.md"));
    EXPECT_TRUE(FindProbe(a, locales::QuickOpenOpenPreview()));

    q.quickQuery = "notes";
    q.quickQueryEdited();
    frames("quick-open-notes" + theme + ".png");
    ASSERT_EQ(q.quickRows.size(), 2u);
    EXPECT_EQ(q.quickRows[0].Path, "docs/guide/intro-notes.md");
    EXPECT_EQ(q.quickRows[1].Path, "scratch/untracked-notes.txt");
    EXPECT_FALSE(FindProbe(a, "quick-row:src/main.c"));

    q.quickQuery = "zzzz";
    frames();
    EXPECT_TRUE(FindProbe(a, locales::QuickOpenNoMatches()));
    q.closeQuickOpen();
    frames();
    EXPECT_FALSE(FindProbe(a, locales::QuickOpenTitle()));
  }
}

}  // namespace
}  // namespace fq::app
