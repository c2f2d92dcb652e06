// The stash detail pane with its branch dialog, hunk picker and restore
// notice, and the bundle export, import and result dialogs, drawn in a real
// window (under Xvfb in the test run) over the real repository service, with
// a screenshot of each in both themes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/realapp_test.h"
#include "locales/catalog_gen.h"
#include "testing/testing.h"

namespace fq::app::stash_bundle_window_test {
namespace {

// SetUp leaves two stashes: the parser entry, pushed first, is stash@{1}, and the README entry is
// stash@{0}. The repository is complete before Start and openRepo, so the first load already finds
// both. Each test changes the app's state directly, drains the queued loads and then draws.
class StashBundleWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.CommitFile("README.md", "hello\n", "first");
    std::string text;
    for (int i = 1; i <= 30; ++i) text += "int step" + std::to_string(i) + "(void);\n";
    repo.CommitFile("src/parser.c", text, "parser");
    repo.CommitFile("logo.png", std::string("\x89PNG\0\1", 6), "logo");
    std::string edited = text;
    // The search includes the opening parenthesis, so it finds step2 and not step20 to step29. The
    // count of 6 covers that parenthesis, which the new text puts back.
    edited.replace(edited.find("step2("), 6, "step2_fast(");
    edited.replace(edited.find("step28("), 7, "step28_fast(");
    repo.Write("src/parser.c", edited);
    repo.Write("logo.png", std::string("\x89PNG\0\2", 6));
    repo.Write("docs/notes.md", "draft\n");
    // The -u also stashes the untracked docs/notes.md, which gives the entry its third file.
    repo.Git({"stash", "push", "-q", "-u", "-m", "parser speed-ups"});
    repo.Write("README.md", "hello\nagain\n");
    repo.Git({"stash", "push", "-q", "-m", "readme wording"});
    repo.Git({"tag", "v1"});
    Start("fernquill stash and bundles", true);
    app->openRepo(repo.Str());
    drain();
  }
  // Sets the index without a click, so the file load has to be requested by hand; the files are
  // there after the drain. Index 0 is the newest entry.
  void selectStash(int i) {
    app->stashes.gitStashSelected = i;
    app->stashes.loadStashFiles();
    drain();
  }
};

TEST_F(StashBundleWindow, StashPaneAndItsDialogsInBothThemes) {
  app->showWorkbenchTab(views::WorkbenchTab::Stashes);
  drain();
  ASSERT_EQ(app->stashes.gitStashes.size(), 2u);
  selectStash(1);
  ASSERT_EQ(app->stashDetail.gitStashFiles.size(), 3u);
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    app->SetDarkTheme(dark);
    const std::string theme = dark ? "-dark" : "-light";

    // One flag for each file, in list order. One checked file is what makes the restore button
    // read with the count "1" below.
    app->stashDetail.gitStashFileChosen = {true, false, false};
    frames("stash-detail" + theme + ".png");
    EXPECT_TRUE(probe("stash-file:src/parser.c"));
    EXPECT_TRUE(probe("stash-file:logo.png"));
    EXPECT_TRUE(probe("stash-file:docs/notes.md"));
    EXPECT_TRUE(probe(locales::WorkbenchRestoreStashSelected("1")));
    EXPECT_TRUE(probe(locales::WorkbenchStashRestoreIndex()));

    app->stashDetail.openStashBranch();
    app->stashDetail.stashBranchName = "parser-speed";
    frames("stash-branch" + theme + ".png");
    EXPECT_TRUE(probe(locales::WorkbenchStashBranchAction()));
    // Closed by hand so that the next dialog, and the next theme's pass, starts from the bare
    // pane.
    app->stashDetail.stashBranchOpen = false;

    app->stashDetail.openStashHunks("stash@{1}", "src/parser.c");
    drain();
    ASSERT_EQ(app->stashDetail.stashHunksDiff.Hunks.size(), 2u);
    // The first flag is the step2 hunk, the second the step28 hunk; the restore further down uses
    // the same choice.
    app->stashDetail.stashHunksChosen = {true, false};
    frames("stash-hunks" + theme + ".png");
    EXPECT_TRUE(probe("stash-hunk-check:1"));
    app->stashDetail.stashHunksOpen = false;
  }

  // A real restore of the checked hunk, and the notice it leaves.
  app->stashDetail.openStashHunks("stash@{1}", "src/parser.c");
  drain();
  app->stashDetail.stashHunksChosen = {true, false};
  app->stashDetail.requestRestoreStashHunks();
  // The request writes nothing yet; it puts up a confirmation, which is drawn in both themes
  // before the restore runs.
  ASSERT_EQ(app->confirmKindName(), "restore-stash-hunks");
  for (bool dark : {false, true}) {
    app->SetDarkTheme(dark);
    frames(std::string("stash-hunks-confirm") + (dark ? "-dark" : "-light") + ".png");
  }
  // Copied out before closeConfirm, because a reference would point into the payload that belongs
  // to the dialog being closed.
  const views::RestoreStashHunksConfirm asked = std::get<views::RestoreStashHunksConfirm>(app->confirmPayload);
  app->closeConfirm();
  app->stashDetail.runRestoreStashHunks(asked);
  drain();
  EXPECT_EQ(app->errorMsg, "");
  EXPECT_NE(repo.Read("src/parser.c").find("step2_fast("), std::string::npos);
  EXPECT_EQ(repo.Read("src/parser.c").find("step28_fast("), std::string::npos) << "the unchecked hunk stays out";
  const std::string notice =
      "stash-notice:" + locales::WorkbenchStashRestoreHunksDone("1", "stash@{1}", "1");
  for (bool dark : {false, true}) {
    app->SetDarkTheme(dark);
    frames(std::string("stash-restored") + (dark ? "-dark" : "-light") + ".png");
    EXPECT_TRUE(probe(notice));
  }
  selectStash(0);
  frames();
  EXPECT_FALSE(probe(notice)) << "another entry shows no notice";
}

TEST_F(StashBundleWindow, BundleDialogsInBothThemes) {
  const std::filesystem::path out = tmp.path() / "exports";
  std::filesystem::create_directories(out);
  app->bundles.ExportBundle();
  ASSERT_TRUE(app->bundles.bundleExportOpen);
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    app->SetDarkTheme(dark);
    const std::string theme = dark ? "-dark" : "-light";
    // The scope is set anew in each pass, since the previous one ends on "branch".
    app->bundles.bundleScope = "all";
    frames("bundle-export" + theme + ".png");
    app->bundles.bundleScope = "branch";
    frames("bundle-export-branch" + theme + ".png");
    EXPECT_TRUE(probe(locales::WorkbenchBundleBranchLabel()));
  }
  app->bundles.bundleScope = "all";
  // Stands in for the answer of the file chooser. It is not set again, so the imports below pick
  // the same bundle.
  host->pickResult = (out / "repo.bundle").string();
  app->bundles.exportBundleNow();
  drain();
  // Fatal checks, since the import rounds need the file.
  ASSERT_EQ(app->errorMsg, "");
  ASSERT_TRUE(std::filesystem::exists(out / "repo.bundle"));

  // Into a second repository, twice.
  fq::testing::GitRepo other;
  other.Init();
  app->openRepo(other.Str());
  drain();
  // The first round creates the refs; the second finds them already in place and has to report
  // them as skipped.
  for (int round = 0; round < 2; ++round) {
    app->bundles.ImportBundle();
    drain();
    ASSERT_TRUE(app->bundles.bundleImportOpen) << app->errorMsg;
    // The import dialog is photographed in the first round only, while the result is photographed
    // in both under different names.
    if (round == 0)
      for (bool dark : {false, true}) {
        app->SetDarkTheme(dark);
        frames(std::string("bundle-import") + (dark ? "-dark" : "-light") + ".png");
        EXPECT_TRUE(probe("bundle-refs"));
      }
    app->bundles.runImportBundle();
    drain();
    ASSERT_TRUE(app->bundles.bundleImportResultOpen) << app->errorMsg;
    const std::string shot = round == 0 ? "bundle-imported" : "bundle-imported-again";
    for (bool dark : {false, true}) {
      app->SetDarkTheme(dark);
      frames(shot + (dark ? "-dark" : "-light") + ".png");
    }
    EXPECT_TRUE(probe("bundle-section:" +
                      (round == 0 ? locales::WorkbenchBundleCreated() : locales::WorkbenchBundleSkipped())));
    // The Created section must be there in round 0 and gone in round 1, so one comparison covers
    // both rounds.
    EXPECT_EQ(probe("bundle-section:" + locales::WorkbenchBundleCreated()) != nullptr, round == 0);
    app->bundles.bundleImportResultOpen = false;
  }
  // The "repo" in the ref path comes from the file name repo.bundle. Both outputs end in a
  // newline, so they compare untrimmed.
  EXPECT_EQ(other.Git({"rev-parse", "refs/remotes/bundle/repo/main"}), repo.Git({"rev-parse", "main"}));
}

}  // namespace
}  // namespace fq::app::stash_bundle_window_test
