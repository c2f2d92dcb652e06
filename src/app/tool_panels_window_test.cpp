// The health, recovery, reflog and git output panels drawn in a real window
// (under Xvfb in the test run) over the real repository service, each saved as
// a screenshot in both themes.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/realapp_test.h"
#include "locales/catalog_gen.h"

namespace fq::app {
namespace toolpanelswindow {
namespace {

// Prepares a repository with something for each panel to show, then opens the panels one after
// another in the light and the dark theme. The discard in SetUp supplies the snapshot for the
// recovery panel, the commits fill the reflog, and the extra branch gives the doctor a finding.
// Each panel is opened, drained so its background work lands, drawn to a screenshot and probed,
// then closed before the next one. Nothing is restored or deleted, so the second theme meets the
// same data.
class ToolPanelsWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.CommitFile("README.md", "hello\n", "first");
    repo.CommitFile("src/parser.c", "int parse(void);\n", "parser");
    // The branch points at the current commit, so it counts as merged and the health panel offers
    // to delete it.
    repo.Git({"branch", "merged-feature"});
    repo.Write("src/parser.c", "int parse(void);\nint lex(void);\n");
    Start("fernquill tool panels", true);
    app->openRepo(repo.Str());
    drain();
    app->workbench.discardFiles({"src/parser.c"});
    drain();
    ASSERT_EQ(app->errorMsg, "");
  }
};

TEST_F(ToolPanelsWindow, EachPanelInBothThemes) {
  for (bool dark : {false, true}) {
    const std::string theme = dark ? "-dark" : "-light";
    app->SetDarkTheme(dark);

    app->recoveryPanel.openRecovery();
    drain();
    frames("recovery" + theme + ".png");
    EXPECT_TRUE(probe(locales::WorkbenchRecovery()));
    EXPECT_TRUE(probe("src/parser.c")) << "the discard's snapshot is listed";
    // Stops the test here if the button is missing, because the next line dereferences the probe's
    // result.
    ASSERT_TRUE(probe(locales::WorkbenchRecoveryRestore()));
    EXPECT_TRUE(probe(locales::WorkbenchRecoveryRestore())->Enabled);
    app->recoveryPanel.requestRestoreSnapshot();
    frames("recovery-confirm" + theme + ".png");
    EXPECT_TRUE(app->confirmOpen()) << "the confirmation lies over the panel";
    // Closing without accepting keeps the snapshot, which the dark pass needs again.
    app->closeConfirm();
    app->recoveryPanel.recoveryOpen = false;

    app->reflogPanel.openReflog();
    drain();
    frames("reflog" + theme + ".png");
    EXPECT_TRUE(probe("commit: parser"));
    app->reflogPanel.reflogOpen = false;

    app->outputPanel.openOutput();
    drain();
    frames("output" + theme + ".png");
    EXPECT_TRUE(probe(locales::WorkbenchGitOutput()));
    app->outputPanel.outputOpen = false;

    app->healthPanel.openMaintenance();
    drain();
    frames("health" + theme + ".png");
    EXPECT_TRUE(app->healthPanel.doctorLoaded);
    EXPECT_TRUE(probe(locales::WorkbenchDoctorActionDeleteMerged())) << "the merged branch is found";
    app->healthPanel.runRepoFSCK();
    drain();
    frames("health-fsck" + theme + ".png");
    EXPECT_TRUE(probe(locales::WorkbenchMaintenanceFSCKEmpty()));
    app->healthPanel.maintenanceOpen = false;
  }
}

}  // namespace
}  // namespace toolpanelswindow
}  // namespace fq::app
