// The workbench over the real repository service, drawn in a real window
// (under Xvfb in the test run): the changes list of a real repository, the
// three page layouts in both themes and the repository tabs, each saved as a
// screenshot for review.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <imgui.h>

#include "app/adapters.h"
#include "config/store.h"
#include "service/assembly/container.h"
#include "service/core/git.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/ui/select_list.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"

namespace fq::app {
namespace {

using views::testing::FindProbe;

class WorkbenchWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    views::msg::SetLanguage("en");
    repo.Init();
    repo.CommitFile("README.md", "hello\n", "first");
    repo.CommitFile("src/core/parser.cpp", "int parse();\n", "parser");
    repo.CommitFile("src/core/lexer.cpp", "int lex();\n", "lexer");
    repo.CommitFile("docs/guide.md", "guide\n", "guide");
    repo.Write("src/core/parser.cpp", "int parse(int);\n");
    repo.Git({"add", "src/core/parser.cpp"});
    repo.Write("src/core/lexer.cpp", "int lex(int);\n");
    repo.Write("docs/guide.md", "a longer guide\n");
    repo.Write("src/ui/panel.cpp", "void panel();\n");
    repo.Write("notes.txt", "new\n");
    second.Init();
    second.CommitFile("main.go", "package main\n", "first");
    second.Write("main.go", "package main\n\nfunc main() {}\n");
    auto cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    auto areas = service::NewGitAreas(std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{}));
    container->setGitAreas(areas);
  }
  void TearDown() override {
    host->tasks.clear();
    app.reset();
    if (container->Git) container->Git->Close();
  }
  void open(int width, int height, bool dark) {
    // A window of its own: tasks an earlier one left unrun would complete into it.
    host = std::make_shared<views::testing::TestHost>();
    auto services = servicesFor(container);
    services.Settings = std::make_shared<views::testing::MemorySettings>();
    // The repository rail, as the program has it.
    services.Projects = std::make_shared<ports::ProjectsAPI>();
    app = views::App::New(host, ports::Meta{"0.1.0", false, true}, services);
    app->probeEnabled = true;
    app->SetDarkTheme(dark);
    auto win = views::TestWindow::Open(width, height, "fernquill workbench");
    ASSERT_OK(win);
    window = std::move(*win);
    std::filesystem::create_directories("screenshots");
  }
  // Runs queued tasks, and what their completions queue, until none is left.
  void drain() {
    for (int i = 0; i < 200 && !host->tasks.empty(); ++i) host->Finish(0);
  }
  void show(const fq::testing::GitRepo& r) {
    app->openRepo(r.Str());
    drain();
    app->showWorkbenchTab(views::WorkbenchTab::Changes);
    drain();
  }
  const views::ProbeItem* startingWith(const std::string& prefix) const {
    for (const views::ProbeItem& p : app->probe)
      if (p.Label.rfind(prefix, 0) == 0) return &p;
    return nullptr;
  }
  // The queue's controls end where its rows end, and the Commit button sits in
  // the bar's card: on the summary's row, or on a row of its own when compact.
  void expectInsideTheCards() {
    const views::ProbeItem* row = FindProbe(*app, "notes.txt");
    const views::ProbeItem* filter = FindProbe(*app, views::msg::T("workbenchSearchPlaceholder"));
    const views::ProbeItem* chip = FindProbe(*app, views::msg::T("workbenchFlat"));
    const views::ProbeItem* box = FindProbe(*app, "commit-message");
    const views::ProbeItem* commit = startingWith(views::msg::T("workbenchCommit") + "  ");
    ASSERT_TRUE(row && filter && chip && box && commit);
    EXPECT_LE(filter->X + filter->W, row->X + row->W);
    EXPECT_LE(chip->X + chip->W, row->X + row->W);
    const float barBottom = box->Y - 8 + (app->workbench.compactLayout ? 148 : 116);
    EXPECT_LE(commit->Y + commit->H, barBottom - 4) << "the Commit button is cut off";
  }
  void frames(const std::string& shot) {
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { app->View(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty()) << window->ImGuiErrors().front();
    ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }

  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo, second;
  std::shared_ptr<service::Container> container = std::make_shared<service::Container>();
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app;
  std::unique_ptr<views::TestWindow> window;
};

TEST_F(WorkbenchWindow, ChangesListOfARealRepositoryInBothModes) {
  open(1280, 800, false);
  show(repo);
  frames("workbench-changes-flat.png");
  for (const char* row : {"src/core/parser.cpp", "src/core/lexer.cpp", "docs/guide.md", "notes.txt"})
    EXPECT_TRUE(FindProbe(*app, row)) << row;
  EXPECT_TRUE(FindProbe(*app, views::msg::T("workbenchStaged")));
  EXPECT_TRUE(FindProbe(*app, views::msg::T("workbenchUnstaged")));
  expectInsideTheCards();
  app->workbench.setGitTreeMode(true);
  frames("workbench-changes-tree.png");
  EXPECT_TRUE(FindProbe(*app, "src/core")) << "a folder-only chain is compacted";
}

// The focused row's menu from Shift+F10, with every entry in view, in both
// languages and both themes.
TEST_F(WorkbenchWindow, RowMenuFromTheKeyboardInEveryLook) {
  open(1280, 640, false);
  show(repo);
  ASSERT_OK(window->Frame([&] { app->View(); }));
  ImGui::SetCurrentContext(window->Context());
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[views::kKeyF10] = true;
  io.KeyShift = true;
  ASSERT_OK(window->Frame([&] { app->View(); }));
  io.KeysDown[views::kKeyF10] = false;
  io.KeyShift = false;
  views::testing::eachLook(*app, "change-row-menu", [&](const std::string& shot) {
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { app->View(); }));
    const views::ProbeItem* last = FindProbe(*app, "menu:" + views::msg::T("workbenchCopyPath"));
    ASSERT_NE(last, nullptr) << shot;
    EXPECT_LE(last->Y + last->H, 640) << shot;
    if (!shot.empty()) ASSERT_OK(window->Screenshot("screenshots/" + shot));
  });
}

TEST_F(WorkbenchWindow, ThreeLayoutsInBothThemes) {
  struct Case {
    const char* name;
    int width, height;
  } cases[] = {{"narrow", 860, 700}, {"regular", 1280, 800}, {"wide", 1600, 960}};
  for (const Case& c : cases)
    for (bool dark : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (dark ? " dark" : " light"));
      open(c.width, c.height, dark);
      show(repo);
      const std::string shot = std::string("workbench-") + c.name + (dark ? "-dark" : "-light") + ".png";
      if (std::string(c.name) == "narrow") app->workbench.queueOpen = true;
      frames(shot);
      expectInsideTheCards();
      window.reset();
      host->tasks.clear();
      app.reset();
    }
}

TEST_F(WorkbenchWindow, RepositoryTabsInTheRail) {
  open(1280, 800, false);
  show(repo);
  show(second);
  ASSERT_EQ(app->workbench.openRepoTabs.size(), 2u);
  frames("workbench-repository-tabs.png");
  EXPECT_TRUE(FindProbe(*app, "main.go"));
  // Back to the first: its rows come from memory at once.
  app->openRepo(repo.Str());
  EXPECT_TRUE(app->workbench.gitRows->size() > 0);
  frames("workbench-repository-tabs-back.png");
  EXPECT_TRUE(FindProbe(*app, "notes.txt"));
  drain();
}

}  // namespace
}  // namespace fq::app
