// The stashes tab drawn in a real window (under Xvfb in the test run) over a
// repository with stash entries and a linked worktree, with a screenshot of
// the list and of the undo a multi-drop offers.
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

// Each test gets a fresh repository with three stash entries, a linked worktree and one unstaged
// edit, and an open window to draw the app in. Tests change state, call drain to let the queued
// work land, and then call frames before looking for widgets, since frames only draws and finishes
// no tasks.
class StashWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies can rely on the window
    // being there.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    testing::GitRepo& repo = w.repo;
    repo.CommitFile("src/parser.c", "int parse(void);\n", "parser");
    // Pushed in this order, the last message ends up on top: "docs draft" is stash@{0}, "parser
    // error recovery" stash@{1} and "tokenizer experiment" stash@{2}.
    const char* messages[] = {"tokenizer experiment", "parser error recovery", "docs draft"};
    for (int i = 0; i < 3; ++i) {
      repo.Write("src/parser.c", "int parse(void);\n// " + std::to_string(i) + "\n");
      // The note is untracked and needs the -u below to get into the entry, so each entry holds
      // two files.
      repo.Write("notes-" + std::to_string(i) + ".md", "draft\n");
      repo.Git({"stash", "push", "-q", "-u", "-m", messages[i]});
    }
    // The worktree lies in a temporary folder of its own, so the main repository's status doesn't
    // show it as untracked. It needs a new branch because git won't check out main twice.
    worktree = (side.path() / "parser-feature").string();
    repo.Git({"worktree", "add", "-q", "-b", "feature", worktree});
    // Written after the last stash, so it stays as the one pending change: it enables the create
    // button and gives the hunk test its single hunk.
    repo.Write("src/parser.c", "int parse(void);\nint lex(void);\n");
    showRepo(w);
    drain();
    w.app->probeEnabled = true;
    auto win = views::TestWindow::Open(1200, 760, "fernquill stashes");
    ASSERT_OK(win);
    window = std::move(*win);
    std::filesystem::create_directories("screenshots");
  }
  // Finishing a task may queue more, so this takes the front one until none is left. The limit of
  // 500 ends a chain that keeps queueing; reaching it is not reported as a failure.
  void drain() {
    for (int i = 0; i < 500 && !w.host->tasks.empty(); ++i) w.host->Finish(0);
  }
  void frames(const std::string& shot) {
    // ImGui sizes new windows and popups from what the frame before measured, so a few frames are
    // drawn before the picture is taken.
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { w.app->View(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }

  // Members are destroyed in reverse order, so the window goes before the app it draws.
  RealWindow w{true};
  testing::TempDir side;
  std::string worktree;
  std::unique_ptr<views::TestWindow> window;
};

TEST_F(StashWindow, ListWorktreesAndMultiDropUndo) {
  views::App& a = *w.app;
  a.showWorkbenchTab(views::WorkbenchTab::Stashes);
  drain();
  ASSERT_EQ(a.stashes.gitStashes.size(), 3u);
  EXPECT_EQ(a.stashes.gitStashCounts.at("stash@{0}"), 2) << "the tooltip's count: the file and the untracked note";
  EXPECT_EQ(a.busy.load(), 0);
  frames("stashes.png");
  for (const char* ref : {"stash@{0}", "stash@{1}", "stash@{2}"})
    EXPECT_TRUE(FindProbe(a, std::string("stash:") + ref)) << ref;
  EXPECT_TRUE(FindProbe(a, "On main: docs draft")) << "the message is the row label";
  const views::ProbeItem* create = FindProbe(a, locales::WorkbenchStashCreate());
  ASSERT_TRUE(create);
  EXPECT_TRUE(create->Enabled) << "the edited file can be stashed";
  EXPECT_TRUE(FindProbe(a, "worktree:" + w.repo.Str() + " HEAD"));
  const views::ProbeItem* linked = FindProbe(a, "worktree:" + worktree);
  ASSERT_TRUE(linked);
  EXPECT_TRUE(linked->Enabled);

  // Filtered by the queue's search field.
  a.stashes.gitStashSearch = "PARSER";
  // The query is in capitals while the message is "parser error recovery", so the match has to
  // ignore case. "docs draft" at stash@{0} doesn't contain it and leaves the list.
  a.stashes.stashSearchChanged();
  drain();
  frames("stashes-filtered.png");
  EXPECT_TRUE(FindProbe(a, "stash:stash@{1}"));
  EXPECT_FALSE(FindProbe(a, "stash:stash@{0}"));
  a.stashes.gitStashSearch.clear();

  // Picks the entries on both sides of the middle one. Once stash@{0} is gone, the old stash@{2}
  // is stash@{1}, so a drop in the wrong order would take the entry meant to stay.
  a.stashes.gitStashSelection = {"stash@{0}", "stash@{2}"};
  a.stashes.requestDropStashes(a.stashes.selectedStashRefs());
  frames("stashes-drop-confirm.png");
  EXPECT_TRUE(FindProbe(a, locales::WorkbenchDropStashesAction()));
  // The test runs the drop itself instead of clicking, and therefore has to close the dialog too.
  a.stashes.dropStashes(a.stashes.selectedStashRefs());
  a.closeConfirm();
  drain();
  frames("stashes-dropped.png");
  ASSERT_EQ(a.stashes.gitStashes.size(), 1u);
  EXPECT_EQ(a.stashes.gitStashes[0].Message, "On main: parser error recovery");
  EXPECT_TRUE(FindProbe(a, locales::WorkbenchUndoDropStash())) << "the commit bar offers the undo";
  a.workbench.restoreLastSnapshot();
  drain();
  // One undo brings back one of the two dropped entries, so the list grows from 1 to 2 and not to
  // 3.
  EXPECT_EQ(a.stashes.gitStashes.size(), 2u);
}

// The stash and restore commands that other screens reach: a hunk of the shown
// diff into a new stash, and a file back from a commit, each through its dialog.
TEST_F(StashWindow, HunkStashAndCommitRestoreThroughTheirDialogs) {
  views::App& a = *w.app;
  a.showWorkbenchTab(views::WorkbenchTab::Changes);
  drain();
  ASSERT_EQ(a.shown().gitSelectedPath, "src/parser.c");
  ASSERT_EQ(a.diffView.gitDiff->Hunks.size(), 1u);
  a.stashes.stashHunk(0);
  frames("stash-hunk-confirm.png");
  ASSERT_EQ(a.confirmKindName(), "stash-selection");
  EXPECT_TRUE(FindProbe(a, locales::WorkbenchStashSelectionAction()));
  a.stashes.runStashSelection(std::get<views::StashSelectionConfirm>(a.confirmPayload));
  a.closeConfirm();
  drain();
  EXPECT_EQ(a.errorMsg, "");
  // The file had only this one hunk, so stashing it leaves the committed text.
  EXPECT_EQ(w.repo.Read("src/parser.c"), "int parse(void);\n");
  a.showWorkbenchTab(views::WorkbenchTab::Stashes);
  drain();
  // The three entries from SetUp and the new one on top.
  ASSERT_EQ(a.stashes.gitStashes.size(), 4u);
  ASSERT_TRUE(a.stashes.selectedStash());
  EXPECT_EQ(a.stashes.selectedStash()->Ref, "stash@{0}");
  frames("stash-hunk-done.png");
  EXPECT_FALSE(a.shown().gitLastSnapshot.ID.empty()) << "the partial stash can be undone";

  // The commit without parents is the first one, which holds README.md as "hello". The cut to 40
  // characters keeps the hash and drops the newline after it.
  const std::string first = w.repo.Git({"rev-list", "--max-parents=0", "HEAD"}).substr(0, 40);
  a.stashes.requestRestoreCommitFile(first, "README.md");
  frames("restore-commit-confirm.png");
  EXPECT_TRUE(FindProbe(a, locales::WorkbenchRestoreCommitFile()));
  // README.md still matched that commit, so without this edit the final check would pass even if
  // the restore did nothing.
  w.repo.Write("README.md", "edited\n");
  {
    const auto& asked = std::get<views::RestoreCommitFileConfirm>(a.confirmPayload);
    a.stashes.restoreCommitFile(asked.Commit, asked.Path);
  }
  a.closeConfirm();
  drain();
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("README.md"), "hello\n");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchCommitFileRestored("README.md", first.substr(0, 7)));
}

}  // namespace
}  // namespace fq::app
