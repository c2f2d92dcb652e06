// The repository rail in a real window (under Xvfb in the test run) over the
// real catalogue scanning a home folder of real repositories: the list, the
// folder tree, a search, the hidden filter and the collapsed strip, each kept
// as a screenshot in both themes, and in Chinese with the workspace page.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/realapp_test.h"
#include "service/repositories/projects.h"
#include "store/db.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"

namespace fq::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Drives the repository rail over five small repositories, three under src and two under work, in
// a home folder made for the test. SetUp points HOME there, starts the window and lets the
// catalogue scan. The catalogue's results arrive outside the host's task queue, so await polls its
// snapshots and applies the matching one to the App, while drain handles the App's own tasks.
// Tests change the rail's fields, draw frames so the rows are rebuilt, and compare rowNames with
// the expected order.
class RailWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    home = tmp.path() / "home";
    // Two of the catalogue's usual folders, with repositories in both.
    for (const char* rel : {"src/alpha", "src/beta", "src/gamma-tools", "work/api", "work/web"}) {
      // The fixture's git helper is reused for every repository here: init names the target path
      // and -C switches to it.
      const fs::path at = home / rel;
      fs::create_directories(at);
      repo.Git({"init", "-q", "-b", "main", at.string()});
      fq::testing::WriteFile(at / "README.md", std::string("# ") + rel + "\nTODO: first notes\n");
      repo.Git({"-C", at.string(), "add", "README.md"});
      repo.Git({"-C", at.string(), "commit", "-q", "-m", "first"});
    }
    // The only place where the word feature occurs, so a search for it can match web by its branch
    // alone.
    repo.Git({"-C", (home / "work/web").string(), "checkout", "-q", "-b", "feature/login"});
    // Set before the catalogue is made and scans, so that it finds these five repositories and not
    // those of whoever runs the test.
    homeEnv.emplace("HOME", home.c_str());
    Start("fernquill rail", false, 1180, 760);
    auto db = store::DB::Open(ctx::Background(), (tmp.path() / "app.db").string(), {});
    ASSERT_OK(db);
    projects = service::NewProjects(*db, cfg, {}, [] { return std::vector<std::string>{}; });
    projects->Restore();
    app->services.Projects = projects;
    projects->Scan();
    // Both conditions matter: a list seen halfway through the scan does not count, nor does a
    // finished scan that missed a repository.
    ASSERT_TRUE(await([](const model::ProjectSnapshot& s) { return !s.Scanning && s.Repos.size() == 5; }));
  }
  void TearDown() override {
    // Null when SetUp skipped or stopped early. The catalogue is closed before the base class
    // closes the git service.
    if (projects) projects->Close();
    ServiceWindowTest::TearDown();
  }
  // Waits for the catalogue's snapshot to say so, then hands it to the window
  // as the core does.
  template <class F>
  bool await(F ok) {
    // 300 tries 20 ms apart give up after about 6 seconds of waiting. On a timeout the App keeps
    // the snapshot it had.
    for (int i = 0; i < 300; ++i) {
      model::ProjectSnapshot s = projects->Snapshot();
      if (ok(s)) {
        app->ApplyProjectSnapshot(std::move(s));
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  void both(const std::string& name) {
    for (bool dark : {false, true}) {
      app->SetDarkTheme(dark);
      frames(name + (dark ? "-dark.png" : "-light.png"));
    }
    // Back to light, so the frames a test draws afterwards do not depend on the last screenshot.
    app->SetDarkTheme(false);
  }
  std::vector<std::string> rowNames() const {
    std::vector<std::string> out;
    // Folder rows get a trailing slash, which tells src/ from a repository called src. The rows
    // are those of the last rebuild, so draw frames first.
    for (const auto& r : app->rail.projRows) out.push_back(r.Name + (r.Dir ? "/" : ""));
    return out;
  }

  fs::path home;
  std::optional<fq::testing::ScopedEnv> homeEnv;
  std::shared_ptr<service::Projects> projects;
};

TEST_F(RailWindow, ListTreeSearchHiddenAndCollapsedOverAScannedHome) {
  auto& rail = app->rail;
  app->openRepo((home / "src/beta").string());
  drain();
  // A recent list puts its repositories first and the rest by name, at the next rebuild.
  app->workbench.gitRecent = {{(home / "src/beta").string(), "beta", "main", {}}};
  // Clearing the key makes the next frame rebuild the rows. The same is done after each switch of
  // the tree or hidden filter below.
  rail.projListKey.clear();
  frames();
  both("rail-list");
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"beta", "alpha", "api", "gamma-tools", "web"}))
      << "the open repository is recent and comes first";
  EXPECT_EQ(rail.projSelected, 0);
  EXPECT_TRUE(probe(views::msg::T("projectsCatalogTitle") + " 5"));
  EXPECT_TRUE(probe("gamma-tools"));

  rail.projTree = true;
  rail.projListKey.clear();
  frames();
  both("rail-tree");
  // Five repositories and three folders make eight rows. Within a folder the order is by name, so
  // alpha is before beta although beta is the recent one.
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"home/", "src/", "alpha", "beta", "gamma-tools", "work/", "api",
                                                  "web"}));

  // The tree is still on, so the match comes with its folder: work/ heads the rows and home/ is
  // gone. No key is cleared here; the changed query is enough.
  rail.projQuery = "feature";
  frames();
  both("rail-search");
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"work/", "web"})) << "the branch matches";
  rail.projQuery.clear();

  // Hidden through its menu's entry: the catalogue stores it and the next snapshot moves it.
  rail.hideProject((home / "work").string());
  // One hidden entry, the work folder, covers two repositories, which is why the counts below are
  // 3 shown and 2 hidden.
  ASSERT_TRUE(await([](const model::ProjectSnapshot& s) { return s.Hidden.size() == 1; }));
  EXPECT_EQ(rail.projectRepoCounts(), std::make_pair(3, 2));
  rail.projHiddenFilter = true;
  rail.projListKey.clear();
  frames();
  both("rail-hidden");
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"work/", "api", "web"}));
  // Names web alone, yet the hidden list is expected to become empty: the entry for the whole work
  // folder goes.
  rail.unhideProject((home / "work/web").string());
  ASSERT_TRUE(await([](const model::ProjectSnapshot& s) { return s.Hidden.empty(); }));
  rail.projHiddenFilter = false;
  rail.projTree = false;
  rail.projListKey.clear();
  frames();

  // A row's action opens its repository in the window.
  const views::projectRow* web = nullptr;
  // The pointer leads into projRows and is good only until the rows are rebuilt, so its path is
  // used before the next frames call.
  for (const auto& r : rail.projRows)
    if (r.Name == "web") web = &r;
  ASSERT_TRUE(web);
  app->openRepo(web->Path);
  drain();
  frames();
  EXPECT_EQ(app->shown().gitRepo.Root, (home / "work/web").string());
  EXPECT_EQ(rail.projRows[static_cast<size_t>(rail.projSelected)].Name, "web");

  app->rail.setRepoRailCollapsed(true);
  frames();
  both("rail-collapsed");
  EXPECT_FALSE(probe(views::msg::T("projectsSearch")));
  // The second App shares only the services with the first, so the collapsed state must have been
  // stored through them.
  auto again = views::App::New(std::make_shared<views::testing::TestHost>(), ports::Meta{"0.1.0", false, true},
                               app->services);
  EXPECT_TRUE(again->rail.projRailCollapsed) << "a new window starts collapsed";
  app->rail.setRepoRailCollapsed(false);
}

TEST_F(RailWindow, ChineseRailAndWorkspacePage) {
  // Has to follow SetUp, because making the App sets the language to English. It is set back at
  // the end since the language is not part of the App.
  views::msg::SetLanguage("zh-Hans");
  auto& rail = app->rail;
  app->openRepo((home / "src/alpha").string());
  drain();
  frames();
  both("rail-list-zh");
  EXPECT_TRUE(probe(views::msg::T("projectsCatalogTitle") + " 5"));
  rail.projTree = true;
  rail.projListKey.clear();
  frames();
  both("rail-tree-zh");
  rail.projTree = false;
  rail.projListKey.clear();

  app->openWorkspace();
  frames();
  // Drawn before and after: the first frames let the page queue what it needs, drain lands it, and
  // the second frames show the result.
  drain();
  frames();
  auto& page = app->workspace;
  EXPECT_EQ(page.workspaceRows.size(), 5u) << "the catalogue's repositories are the page's folders";
  both("workspace-overview-zh");
  page.bulkSyncSelected[(home / "src/alpha").string()] = true;
  page.startWorkspaceBulk("fetch");
  drain();
  ASSERT_TRUE(page.bulkSyncOpen);
  both("workspace-bulk-result-zh");
  // Closed by hand so that the result does not cover the screenshots that follow.
  page.bulkSyncOpen = false;
  page.workspaceTab = views::WorkspaceTab::Activity;
  // Assigning the tab does not run its change handler, so the test calls it as a click would.
  page.onWorkspaceTabChange();
  drain();
  both("workspace-activity-zh");
  page.workspaceTab = views::WorkspaceTab::Code;
  page.onWorkspaceTabChange();
  page.workspaceCodeQuery = "TODO";
  page.startWorkspaceCodeSearch();
  drain();
  both("workspace-code-zh");
  app->rail.setRepoRailCollapsed(true);
  frames();
  both("rail-collapsed-zh");
  app->rail.setRepoRailCollapsed(false);
  views::msg::SetLanguage("en");
}

}  // namespace
}  // namespace fq::app
