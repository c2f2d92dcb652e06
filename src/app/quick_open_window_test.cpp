// Quick open drawn in a real window (under Xvfb in the test run) over the real
// file service on a throw-away repository, with screenshots in both themes.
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
    a.quick.openQuickOpen();
    ASSERT_TRUE(w.finish("files.quick-open"));
    drain();
    EXPECT_EQ(q.quickFiles.size(), 5u);
    frames("quick-open" + theme + ".png");
    EXPECT_TRUE(FindProbe(a, locales::QuickOpenTitle()));
    EXPECT_TRUE(FindProbe(a, locales::QuickOpenOpenPreview()));

    // A query set from outside lands before the input holds the focus.
    q.closeQuickOpen();
    frames();
    a.quick.openQuickOpen();
    q.quickQuery = "notes";
    q.quickQueryEdited();
    drain();
    frames("quick-open-notes" + theme + ".png");
    // Both hold "notes" in their base names; the untracked one wins on one
    // more adjacent pair of its greedy match (7523 against 7427).
    ASSERT_EQ(q.quickRows.size(), 2u);
    EXPECT_EQ(q.quickRows[0].Path, "scratch/untracked-notes.txt");
    EXPECT_EQ(q.quickRows[1].Path, "docs/guide/intro-notes.md");
    EXPECT_FALSE(FindProbe(a, "quick-row:src/main.c"));

    q.closeQuickOpen();
    frames();
    EXPECT_FALSE(FindProbe(a, locales::QuickOpenTitle()));
  }
}

TEST_F(QuickOpenWindow, EnterSelectsTheFileInTheTreeWithItsFoldersExpanded) {
  views::App& a = *w.app;
  views::QuickOpen& q = a.quick;
  a.showWorkbenchTab(views::WorkbenchTab::History);
  drain();
  a.quick.openQuickOpen();
  drain();
  q.quickQuery = "intronotes";
  q.quickQueryEdited();
  frames();
  ASSERT_FALSE(q.quickRows.empty());
  q.quickOpenKey({views::quickKeyPress::Enter});
  drain();
  for (bool dark : {false, true}) {
    a.SetDarkTheme(dark);
    frames(std::string("quick-open-landed") + (dark ? "-dark" : "-light") + ".png");
  }
  EXPECT_FALSE(q.quickOpen);
  EXPECT_EQ(a.workbench.workbenchTab, views::WorkbenchTab::Files);
  EXPECT_EQ(a.files.filesSelectedPath, "docs/guide/intro-notes.md");
  EXPECT_TRUE(a.files.filesExpanded["docs"]);
  EXPECT_TRUE(a.files.filesExpanded["docs/guide"]);
  ASSERT_GE(a.files.filesSelected, 0);
  EXPECT_EQ(a.files.filesRows[static_cast<size_t>(a.files.filesSelected)].Path, "docs/guide/intro-notes.md");
  EXPECT_TRUE(FindProbe(a, "file:docs/guide/intro-notes.md"));
  EXPECT_EQ(a.files.filesPreview.Path, "docs/guide/intro-notes.md");
  EXPECT_EQ(q.quickRecents[a.shown().gitRepo.ID], std::vector<std::string>{"docs/guide/intro-notes.md"});
}

// A subfolder opened as the repository: quick open lists the top level's
// paths, the tree is of the folder.
TEST_F(QuickOpenWindow, ASubfolderOpenedAsTheRepositoryTakesTreePaths) {
  views::App& a = *w.app;
  a.openRepo((w.repo / "src").string());
  drain();
  ASSERT_NE(a.shown().gitRepo.Root, a.shown().gitRepo.GitRoot) << "the folder is opened below the top level";
  a.showWorkbenchTab(views::WorkbenchTab::Files);
  drain();
  a.quick.openQuickOpen();
  drain();
  a.quick.quickQuery = "lexer";
  a.quick.quickQueryEdited();
  frames();
  ASSERT_FALSE(a.quick.quickRows.empty());
  EXPECT_EQ(a.quick.quickRows[0].Path, "src/parser/lexer.c");
  a.quick.quickOpenKey({views::quickKeyPress::Enter});
  drain();
  frames("quick-open-subfolder.png");
  EXPECT_EQ(a.files.filesSelectedPath, "parser/lexer.c");
  EXPECT_TRUE(a.files.filesExpanded["parser"]);
  EXPECT_FALSE(a.files.filesExpanded["src"]);
  EXPECT_NE(a.files.filesPreview.Lines.size(), 0u);

  // A file outside the opened folder is previewed with no row selected, and
  // drawn: named from the opened folder, its lines and its header's actions.
  a.files.openFilesPathAt("README.md", 0);
  drain();
  frames("quick-open-outside-folder.png");
  EXPECT_EQ(a.files.filesSelected, -1);
  EXPECT_TRUE(a.files.filesSelectedPath.empty());
  EXPECT_FALSE(a.files.filesPreview.Lines.empty());
  EXPECT_FALSE(FindProbe(a, locales::WorkbenchFilesSelectFile()));
  EXPECT_TRUE(FindProbe(a, "../README.md"));
  EXPECT_TRUE(FindProbe(a, "line:1"));
  EXPECT_TRUE(FindProbe(a, locales::WorkbenchCopyPath()));
}

}  // namespace
}  // namespace fq::app
