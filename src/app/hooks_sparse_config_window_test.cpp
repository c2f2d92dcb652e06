// The hooks list and hook editor, the sparse checkout panel, the git
// configuration panel and the mailbox confirmation drawn in a real window
// (under Xvfb in the test run) over the real repository service, each saved
// as a screenshot in both themes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/realapp_test.h"
#include "locales/catalog_gen.h"

namespace fq::app {
namespace hookssparseconfigwindow {
namespace {

namespace fs = std::filesystem;

class RepoToolPanelsWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.Git({"config", "user.name", "Panel Tester"});
    repo.CommitFile("README.md", "hello\n", "first");
    repo.CommitFile("src/parser.c", "int parse(void);\n", "parser");
    const fs::path hooks = repo.Root() / ".git" / "hooks";
    fs::remove_all(hooks);
    fs::create_directories(hooks);
    fq::testing::WriteFile(hooks / "pre-commit", "#!/bin/sh\n# Refuse commits with conflict markers.\nexit 0\n");
    fs::permissions(hooks / "pre-commit", fs::perms::owner_all);
    fq::testing::WriteFile(hooks / "post-merge", "#!/bin/sh\n");
    fq::testing::WriteFile(hooks / "pre-push.sample", "#!/bin/sh\n");
    Start("fernquill repository tool panels");
    app->openRepo(repo.Str());
    drain();
    ASSERT_EQ(app->errorMsg, "");
  }
};

TEST_F(RepoToolPanelsWindow, EachPanelInBothThemes) {
  for (bool dark : {false, true}) {
    const std::string theme = dark ? "-dark" : "-light";
    app->SetDarkTheme(dark);

    views::HooksPanel& hooks = app->hooksPanel;
    hooks.openHooks();
    drain();
    frames("hooks" + theme + ".png");
    EXPECT_TRUE(probe("hook:pre-commit"));
    EXPECT_TRUE(probe("hook:post-merge"));
    EXPECT_TRUE(probe("sample:pre-push.sample"));
    EXPECT_TRUE(probe(locales::WorkbenchHookEnabledLabel()));
    EXPECT_TRUE(probe(locales::WorkbenchHookDisabledLabel()));
    hooks.openHookEditor("pre-commit", "", true);
    drain();
    frames("hook-editor" + theme + ".png");
    EXPECT_TRUE(probe("hook-editor-text"));
    EXPECT_FALSE(probe("hook:pre-commit")) << "the editor replaces the list";
    hooks.hookEditorOpen = false;

    views::SparsePanel& sparse = app->sparsePanel;
    sparse.openSparseCheckout();
    drain();
    sparse.sparseText = "src\ndocs";
    sparse.sparseCone = true;
    frames("sparse" + theme + ".png");
    EXPECT_TRUE(probe(locales::WorkbenchSparseDisabled()));
    sparse.requestSparseApply();
    frames("sparse-confirm" + theme + ".png");
    EXPECT_TRUE(app->confirmOpen()) << "the confirmation lies over the panel";
    app->closeConfirm();
    sparse.sparseOpen = false;

    views::ConfigPanel& config = app->configPanel;
    config.openGitConfig();
    drain();
    frames("git-config" + theme + ".png");
    EXPECT_TRUE(probe("user.name"));
    config.gitConfigSearch = "no such entry";
    frames("git-config-empty" + theme + ".png");
    EXPECT_TRUE(probe(locales::WorkbenchGitConfigEmpty()));
    config.gitConfigOpen = false;

    host->pickResult = (tmp.path() / "series.mbox").string();
    app->patchActions.ApplyMailbox();
    frames("apply-mailbox" + theme + ".png");
    EXPECT_EQ(app->confirmKindName(), "apply-mailbox");
    app->closeConfirm();
  }
}

}  // namespace
}  // namespace hookssparseconfigwindow
}  // namespace fq::app
