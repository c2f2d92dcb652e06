// The branch detail pane, the rename dialog and the batch outcome dialog drawn
// in a real window (under Xvfb in the test run) over the real repository
// service, with a screenshot of each in both themes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/realapp_test.h"
#include "locales/catalog_gen.h"
#include "testing/testing.h"

namespace fq::app {
namespace {

// Sets up one repository holding a current, an unpublished, a worktree-held and a remote branch,
// then calls the application's own methods in place of mouse clicks and checks what was drawn.
// Steps share one order: a call starts the work, drain() lets it finish, frames() draws, and
// probe() looks up an item by its text or key. A check made before the drain would see the old
// state. The results of the rename are read back through git itself as well as from the
// application's list.
class BranchBatchWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body does not run, so without a display no
    // repository is built and no window is opened.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    origin.InitBare();
    repo.Init();
    repo.CommitFile("README.md", "hello\n", "first");
    repo.Git({"remote", "add", "origin", origin.Str()});
    // The push also creates the remote-tracking branch origin/main, which the pane test selects
    // later.
    repo.Git({"push", "-q", "-u", "origin", "main"});
    // This branch is never pushed, so the pane must say it has no upstream.
    repo.Git({"checkout", "-q", "-b", "feature"});
    repo.CommitFile("parser.c", "int parse(void);\n", "Add the parser");
    repo.CommitFile("parser.c", "int parse(void);\nint lex(void);\n", "Split the lexer out of the parser");
    repo.Git({"checkout", "-q", "main"});
    repo.Git({"branch", "held"});
    // Git refuses to delete a branch that is checked out in another worktree, which is the case
    // behind the disabled delete button. The directory name held-wt is part of that button's text.
    repo.Git({"worktree", "add", "-q", (side.path() / "held-wt").string(), "held"});
    Start("fernquill branches and batches");
    app->openRepo(repo.Str());
    drain();
  }
  // An index is good only until the branch list is loaded again. A name that is not listed gives
  // -1, and both callers check for it.
  int branchIndex(const std::string& name) const {
    for (size_t i = 0; i < app->branches.gitBranches.size(); ++i)
      if (app->branches.gitBranches[i].Name == name) return static_cast<int>(i);
    return -1;
  }
  // The index is set first because loadBranchCommits takes no argument and depends on the
  // selection. A failed ASSERT leaves only this helper, and the test itself goes on.
  void selectBranch(const std::string& name) {
    app->branches.gitBranchSelected = branchIndex(name);
    ASSERT_GE(app->branches.gitBranchSelected, 0) << name;
    app->branches.rebuildBranchRows();
    app->branchDetail.loadBranchCommits();
    drain();
  }

  fq::testing::GitRepo origin;
  fq::testing::TempDir side;
};

TEST_F(BranchBatchWindow, BranchPaneAndRenameInBothThemes) {
  app->showWorkbenchTab(views::WorkbenchTab::Branches);
  drain();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    app->SetDarkTheme(dark);
    const std::string theme = dark ? "-dark" : "-light";

    selectBranch("feature");
    frames("branch-detail" + theme + ".png");
    // The total is 3: "first" from main plus the two parser.c commits made on feature.
    EXPECT_TRUE(probe("branch-stat:" + locales::WorkbenchCommitTotal() + ":3"));
    EXPECT_TRUE(probe(locales::WorkbenchNoUpstreamShort()));
    const views::ProbeItem* del = probe(locales::WorkbenchDeleteBranch());
    ASSERT_TRUE(del);
    EXPECT_TRUE(del->Enabled);
    ASSERT_EQ(app->branchDetail.gitBranchCommits.size(), 3u);
    EXPECT_EQ(app->branchDetail.gitBranchCommits[0].Subject, "Split the lexer out of the parser");

    selectBranch("main");
    frames("branch-detail-current" + theme + ".png");
    EXPECT_TRUE(probe("HEAD \u00B7 " + repo.Head().substr(0, 8)));
    EXPECT_FALSE(probe(locales::WorkbenchSwitchBranch()));

    selectBranch("held");
    frames();
    const views::ProbeItem* busy = probe(locales::WorkbenchDeleteBranchBusy("held-wt"));
    ASSERT_TRUE(busy) << "the worktree holding the branch is named";
    EXPECT_FALSE(busy->Enabled);

    selectBranch("origin/main");
    frames("branch-detail-remote" + theme + ".png");
    EXPECT_TRUE(probe(locales::WorkbenchRemoteBranches()));
    EXPECT_TRUE(probe(locales::WorkbenchSwitchBranch()));
    EXPECT_FALSE(probe(locales::WorkbenchDeleteBranch()));

    app->branchDetail.openRenameBranch("feature");
    frames("branch-rename" + theme + ".png");
    // Closed here so that the dark round starts again without the dialog.
    app->branchDetail.Close();
  }

  // A real rename, from the dialog's own state.
  app->branchDetail.openRenameBranch("feature");
  app->branchDetail.branchRenameTo = "parser-work";
  app->branchDetail.renameBranch();
  drain();
  // The format prints the bare name and a line feed, and a pattern that matches no branch prints
  // nothing, hence the empty string expected for the old name.
  EXPECT_EQ(repo.Git({"branch", "--list", "parser-work", "--format=%(refname:short)"}), "parser-work\n");
  EXPECT_EQ(repo.Git({"branch", "--list", "feature"}), "");
  EXPECT_GE(branchIndex("parser-work"), 0) << "the list was read again";
}

TEST_F(BranchBatchWindow, BatchOutcomeInBothThemes) {
  repo.Write("a.txt", "a\n");
  repo.Write("b.txt", "b\n");
  app->workbench.refreshGit();
  drain();
  // Git will not write the index while index.lock exists, so staging fails for both new files;
  // that is the 2 in the section and chip keys below.
  fq::testing::WriteFile(std::filesystem::path(repo.Str()) / ".git" / "index.lock", "");
  app->workbench.stageAllChanges();
  drain();
  ASSERT_TRUE(app->batchDialog.batchOutcome());
  ASSERT_TRUE(app->batchDialog.batchOutcome()->Locked);
  app->batchDialog.openBatchDetails();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    app->SetDarkTheme(dark);
    frames(std::string("batch-outcome") + (dark ? "-dark" : "-light") + ".png");
    EXPECT_TRUE(probe("batch-section:" + locales::WorkbenchBatchFailedSection("2")));
    EXPECT_TRUE(probe("batch-chip:" + locales::WorkbenchBatchFailedLabel() + ":2"));
    EXPECT_TRUE(probe("batch-path:a.txt"));
    EXPECT_TRUE(probe(locales::WorkbenchBatchFixLocks()));
  }
  app->batchDialog.prepareBatchRetry();
  drain();
  for (bool dark : {false, true}) {
    app->SetDarkTheme(dark);
    frames(std::string("batch-retry-confirm") + (dark ? "-dark" : "-light") + ".png");
  }
  EXPECT_TRUE(probe(locales::WorkbenchBatchRetryAction()));
}

}  // namespace
}  // namespace fq::app
