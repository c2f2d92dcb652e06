// The screens whose words and spacing a user reads first, drawn in a real
// window (under Xvfb in the test run) over the real repository service: the
// stash detail, a branch without upstream, the merge preview and the squash it
// leaves, the History tab's count and the about page, each in both themes and
// both languages.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/realapp_test.h"
#include "locales/catalog_gen.h"
#include "testing/testing.h"

namespace fq::app {
namespace {

class TextsWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.CommitFile("README.md", "hello\n", "first");
    repo.Git({"checkout", "-q", "-b", "topic"});
    repo.CommitFile("parser.c", "int parse(void);\n", "Add the parser");
    repo.Git({"checkout", "-q", "main"});
    repo.Write("README.md", "hello\nstashed line\n");
    repo.Git({"stash", "push", "-q", "-m", "docs draft"});
    Start("fernquill texts");
    app->openRepo(repo.Str());
    drain();
  }
  void shots(const std::string& name) {
    views::testing::eachLook(*app, name, [&](const std::string& shot) { frames(shot); });
  }
  void selectBranch(const std::string& name) {
    app->branches.gitBranchSelected = -1;
    for (size_t i = 0; i < app->branches.gitBranches.size(); ++i)
      if (app->branches.gitBranches[i].Name == name) app->branches.gitBranchSelected = static_cast<int>(i);
    ASSERT_GE(app->branches.gitBranchSelected, 0) << name;
    app->branches.rebuildBranchRows();
    app->branchDetail.loadBranchCommits();
    drain();
  }
};

TEST_F(TextsWindow, StashDetailLinesKeepTheirGaps) {
  app->showWorkbenchTab(views::WorkbenchTab::Stashes);
  drain();
  shots("texts-stash");
  const views::ProbeItem* dot = probe("\u00B7");
  const views::ProbeItem* apply = probe(locales::WorkbenchApply());
  const views::ProbeItem* hint = probe(locales::WorkbenchStashRestoreIndexHint());
  ASSERT_TRUE(dot && apply && hint);
  const views::ProbeItem* files = nullptr;  // the list's heading, not the tab of that name
  for (const views::ProbeItem& p : app->probe)
    if (!files && p.Label == locales::WorkbenchStashFiles() && p.Y > hint->Y) files = &p;
  ASSERT_TRUE(files);
  EXPECT_GE(apply->Y - (dot->Y + dot->H), 8);
  EXPECT_GE(files->Y - (hint->Y + hint->H), 8);
}

TEST_F(TextsWindow, ABranchWithoutUpstreamAndItsMergePreview) {
  app->showWorkbenchTab(views::WorkbenchTab::Branches);
  drain();
  selectBranch("topic");
  shots("texts-branch-no-upstream");
  EXPECT_TRUE(probe("branch-stat:" + locales::WorkbenchBranchTracking() + ":" + locales::WorkbenchNoUpstreamShort()));
  EXPECT_FALSE(probe("branch-stat:" + locales::WorkbenchAhead() + ":0"));

  app->mergeDialog.previewMerge("topic");
  drain();
  shots("texts-merge-preview");
  EXPECT_TRUE(probe("topic \u2192 main")) << "topic goes into main";
  app->mergeDialog.Close();

  // A squash commits nothing; git's prepared message is the commit box's start.
  app->mergeDialog.mergeBranchOptions("topic", false, true);
  drain();
  EXPECT_TRUE(app->workbench.gitCommitMessage.starts_with("Squashed commit of the following:"))
      << app->workbench.gitCommitMessage;
  EXPECT_NE(app->workbench.gitCommitMessage.find("Add the parser"), std::string::npos);
  app->showWorkbenchTab(views::WorkbenchTab::Changes);
  drain();
  shots("texts-squash-message");
}

TEST_F(TextsWindow, TheHistoryTabCountsLoadedRowsAndTheAboutPageHasNoPlaceholderLinks) {
  for (int i = 0; i < 60; ++i) repo.CommitFile("n.txt", std::to_string(i) + "\n", "change " + std::to_string(i));
  app->history.reloadHistory();
  app->showWorkbenchTab(views::WorkbenchTab::History);
  drain();
  shots("texts-history-count");
  EXPECT_EQ(app->history.gitHistoryTotal, 61) << "counted by git in the background";
  EXPECT_TRUE(probe("tab " + locales::WorkbenchHistory() + " 50+"));

  app->Navigate("/about");
  drain();
  shots("texts-about");
  EXPECT_FALSE(probe(locales::AboutWebsite())) << "a build without an address links nowhere";
  EXPECT_TRUE(probe(locales::SettingsAboutVersion()));
}

}  // namespace
}  // namespace fq::app
