// The workspace page in a real window (under Xvfb in the test run) over the
// real repository service and real folders: the overview with its counts and
// a failed folder, a bulk fetch ending in the result dialog, the activity feed
// and a code search, each kept as a screenshot in both themes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/realapp_test.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"

namespace fq::app {
namespace {

// Builds folders in different states and takes the workspace page through them in one run:
// overview, bulk fetch, activity, code search. The first repository has a remote and local work,
// the second has no remote, and a third path in the test does not exist. Each stage sets the
// page's fields directly, starts the work, drains the queued tasks and only then takes pictures
// and checks results. The stages share one page, so their order matters.
class WorkspaceWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.CommitFile("main.go", "package main\n// TODO: wire the workspace\n", "Start the service");
    repo.Write("notes.md", "draft\n");
    origin.InitBare();
    repo.Git({"remote", "add", "origin", "file://" + origin.Str()});
    repo.Git({"push", "-q", "-u", "origin", "main"});
    // This commit and the next come after the push, leaving main two commits ahead of its
    // upstream.
    repo.CommitFile("main.go", "package main\n// TODO: wire the workspace\nfunc main() {}\n", "Add main");
    repo.CommitFile("docs.txt", "TODO: release notes\n", "Add docs");
    repo.Write("docs.txt", "release notes\n");
    web.Init();
    web.CommitFile("index.html", "<!-- TODO: header -->\n", "First page");
    web.Git({"checkout", "-q", "-b", "feature/login"});
    web.Write("login.html", "<form></form>\n");
    web.Git({"add", "login.html"});
    Start("fernquill workspace", false, 1180, 760);
  }
  // Saves one picture per theme: "workspace-code" gives workspace-code-light.png, then
  // workspace-code-dark.png.
  void both(const std::string& name) {
    for (bool dark : {false, true}) {
      app->SetDarkTheme(dark);
      frames(name + (dark ? "-dark.png" : "-light.png"));
    }
    // Back to light for the steps that follow, without drawing another frame.
    app->SetDarkTheme(false);
  }
  fq::testing::GitRepo origin, web;
};

TEST_F(WorkspaceWindow, OverviewBulkFetchActivityAndCode) {
  app->workbench.gitRecent = {{repo.Str(), "api", "main", {}},
                              {web.Str(), "web", "feature/login", {}},
                              {(tmp.path() / "gone").string(), "gone", "", {}}};
  app->openWorkspace();
  frames();
  drain();
  both("workspace-overview");
  auto& page = app->workspace;
  // The missing folder keeps its row instead of being dropped.
  ASSERT_EQ(page.workspaceRows.size(), 3u);
  EXPECT_TRUE(probe(page.workspaceRows[0].Name) || probe(page.workspaceRows[1].Name));
  EXPECT_TRUE(probe(views::msg::T("workspaceBulkSelectAll")));

  // The selection is keyed by path. The missing folder is left out, so the report covers two
  // repositories: one fetched, one skipped.
  page.bulkSyncSelected[repo.Str()] = true;
  page.bulkSyncSelected[web.Str()] = true;
  page.startWorkspaceBulk("fetch");
  drain();
  ASSERT_TRUE(page.bulkSyncOpen);
  ASSERT_TRUE(page.bulkSyncReport);
  EXPECT_EQ(page.bulkSyncReport->OK, 1);
  EXPECT_EQ(page.bulkSyncReport->Skipped, 1) << "web has no remote to fetch from";
  // Finds the result by path, so the order of the report does not matter.
  for (const auto& r : page.bulkSyncReport->Results) {
    if (r.Path == web.Str()) {
      EXPECT_EQ(r.Reason, "no_remote");
    }
  }
  both("workspace-bulk-result");
  EXPECT_TRUE(probe(views::workspaceBulkSummary(*page.bulkSyncReport)));
  // Closes the result dialog so that it does not cover the next pictures.
  page.bulkSyncOpen = false;

  page.workspaceTab = views::WorkspaceTab::Activity;
  // Setting the tab field is only an assignment, so the change handler is called by hand.
  page.onWorkspaceTabChange();
  drain();
  both("workspace-activity");
  // The first repository alone has three commits and the second adds one.
  EXPECT_GE(page.workspaceActivity.Commits.size(), 3u);
  EXPECT_TRUE(probe("Add main"));

  page.workspaceTab = views::WorkspaceTab::Code;
  page.onWorkspaceTabChange();
  page.workspaceCodeQuery = "TODO";
  page.startWorkspaceCodeSearch();
  drain();
  both("workspace-code");
  // One match in main.go and one in index.html. A third would mean the search had read the
  // committed docs.txt and not the edited file.
  EXPECT_EQ(page.workspaceCode.Matches.size(), 2u);
  EXPECT_TRUE(probe(views::msg::T("workspaceCodeOpenPreview", {views::msg::Arg("path", "main.go"),
                                                                views::msg::Arg("line", "2")})));
  EXPECT_TRUE(probe(views::msg::T("workspaceCodeOpenPreview", {views::msg::Arg("path", "index.html"),
                                                                views::msg::Arg("line", "1")})));
}

}  // namespace
}  // namespace fq::app
