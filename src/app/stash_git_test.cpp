// The stash commands over the real repository service and real git: create
// (staged only, with untracked files), a one-file stash of a tracked and an
// untracked file, a partial stash of one hunk from the shown diff, apply and
// pop with and without the index, file restores, and drops of one and several
// entries brought back from their snapshots.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/real_window_test.h"
#include "locales/catalog_gen.h"

namespace fq::app {
namespace {

// Lets every load the open starts land.
void showAll(RealWindow& w) {
  showRepo(w);
  for (const char* t : {"git.history", "git.branches", "git.remotes", "git.worktrees", "git.commit-detail",
                        "git.stashes", "git.stash.files", "git.stash-counts"})
    w.finishAll(t);
}

// Runs the named command task, then the reloads it asks for.
void runStashTask(RealWindow& w, const std::string& task) {
  // A failed ASSERT in a helper returns from the helper only, so the calling test goes on with its
  // own checks; the task name is in the message to tell which step failed.
  ASSERT_TRUE(w.finish(task)) << task;
  // Finishing one reload can queue another whose name stands earlier in the list, and the walk has
  // passed that name by then. Repeating the walk picks such follow-ups up before the test looks at
  // the app's state.
  for (int round = 0; round < 3; ++round)
    for (const char* t : {"git.status", "git.stats", "git.stashes", "git.stash.files", "git.stash-counts", "git.diff"})
      w.finishAll(t);
}

// Reads the list the app has loaded, not git itself, so it is only current after git.stashes was
// finished. The order is the app's own and the tests compare it exactly, newest entry first.
std::vector<std::string> stashMessages(const views::App& a) {
  std::vector<std::string> out;
  for (const model::Stash& s : a.stashes.gitStashes) out.push_back(s.Message);
  return out;
}

// The empty format drops the commit header, which leaves one path per line. The tests use it on
// the third parent of a stash, the commit in which git keeps the untracked files, because a plain
// stash show leaves those out.
std::string names(RealWindow& w, const std::string& rev) {
  return w.repo.Git({"show", "--name-only", "--format=", rev});
}

// Two changes that differ only in being staged show what each form option takes: a.txt is in the
// index, README.md only in the work tree. The first stash must leave README.md alone, the second
// must take it along with a new untracked file, and a third attempt has nothing to take.
TEST(StashGit, CreateStagedOnlyThenWithUntracked) {
  RealWindow w;
  w.repo.CommitFile("a.txt", "a\n", "add a");
  w.repo.Write("a.txt", "a\nstaged\n");
  w.repo.Git({"add", "a.txt"});
  w.repo.Write("README.md", "hello\nunstaged\n");
  showAll(w);
  views::App& a = *w.app;
  EXPECT_TRUE(a.stashes.gitStashes.empty());

  a.stashes.gitStashStagedOnly = true;
  a.stashes.gitStashMessage = "only the index";
  a.stashes.createStash();
  runStashTask(w, "git.stash.create");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchStashCreated());
  // Asked of git directly, so a wrong list in the app can't hide a wrong stash.
  EXPECT_EQ(w.repo.Git({"stash", "show", "--name-only", "stash@{0}"}), "a.txt\n");
  EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "");
  EXPECT_EQ(w.repo.Git({"diff", "--name-only"}), "README.md\n") << "the unstaged change stays";
  ASSERT_EQ(a.stashes.gitStashes.size(), 1u);
  // Git puts its own prefix, such as "On main: ", before the message, so this looks for the text
  // inside it.
  EXPECT_NE(a.stashes.gitStashes[0].Message.find("only the index"), std::string::npos);
  EXPECT_EQ(a.stashes.gitStashCounts, (std::map<std::string, int>{{"stash@{0}", 1}}));
  EXPECT_EQ(a.stashDetail.gitStashFiles.size(), 1u) << "the selected stash's files are loaded";

  w.repo.Write("notes/new.txt", "untracked\n");
  // The new file was written behind the app's back, so the status has to be read again before the
  // form can know of it.
  a.workbench.refreshGit();
  w.finishAll("git.status");
  a.stashes.gitStashStagedOnly = false;
  a.stashes.gitStashIncludeUntracked = true;
  a.stashes.createStash();
  runStashTask(w, "git.stash.create");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_FALSE(std::filesystem::exists(w.repo / "notes/new.txt"));
  EXPECT_EQ(w.repo.Read("README.md"), "hello\n");
  // A stash made with untracked files has three parents: the old HEAD, the index and a commit
  // holding just the untracked files. The README.md change is in the stash commit itself and so
  // isn't listed here.
  EXPECT_EQ(names(w, "stash@{0}^3"), "notes/new.txt\n");
  EXPECT_EQ(a.stashes.gitStashes.size(), 2u);
  EXPECT_EQ(a.stashes.gitStashCounts.size(), 2u) << "counts read again after the refs moved";

  // Nothing left: the form refuses without running git.
  a.stashes.createStash();
  EXPECT_EQ(a.errorMsg, locales::WorkbenchStashNothing());
  // Nothing was queued under that name, so there is no task to finish and the call returns false.
  EXPECT_FALSE(w.finish("git.stash.create"));
}

// Three changes are pending and two leave one at a time, so b.txt serves as the control: it has to
// keep "b2" after both stashes. The untracked file has a space in its name, which fails if the
// path is ever split on its way to git.
TEST(StashGit, PathStashOfATrackedAndAnUntrackedFile) {
  RealWindow w;
  w.repo.CommitFile("a.txt", "a\n", "add a");
  w.repo.CommitFile("b.txt", "b\n", "add b");
  w.repo.Write("a.txt", "a2\n");
  w.repo.Write("b.txt", "b2\n");
  w.repo.Write("new file.txt", "fresh\n");
  showAll(w);
  views::App& a = *w.app;

  a.stashes.createStashPath("a.txt");
  runStashTask(w, "git.stash.path");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchStashPathDone("a.txt"));
  EXPECT_EQ(w.repo.Read("a.txt"), "a\n");
  EXPECT_EQ(w.repo.Read("b.txt"), "b2\n") << "only the one file leaves";
  EXPECT_EQ(w.repo.Git({"stash", "show", "--name-only", "stash@{0}"}), "a.txt\n");
  // The format prints the subject alone. The entry's own message is "WIP: a.txt", and git adds the
  // branch in front.
  EXPECT_EQ(w.repo.Git({"stash", "list", "--format=%s"}), "On main: WIP: a.txt\n");

  a.stashes.createStashPath("new file.txt");
  runStashTask(w, "git.stash.path");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_FALSE(std::filesystem::exists(w.repo / "new file.txt"));
  EXPECT_EQ(names(w, "stash@{0}^3"), "new file.txt\n");
  EXPECT_EQ(w.repo.Read("b.txt"), "b2\n");
  // The later stash is stash@{0}, so the file stashed second comes first.
  EXPECT_EQ(stashMessages(a), (std::vector<std::string>{"On main: WIP: new file.txt", "On main: WIP: a.txt"}));
}

TEST(StashGit, PartialStashOfOneHunkSelectsTheNewEntry) {
  // The tests in this file that look at gitLastSnapshot all pass true here, while the others keep
  // the default.
  RealWindow w(true);
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
  w.repo.CommitFile("f.txt", text, "add f");
  // An entry that the new one pushes down.
  w.repo.Write("f.txt", text + "older\n");
  w.repo.Git({"stash", "push", "-q", "-m", "older"});
  std::string edited = text;
  edited.replace(edited.find("line 2\n"), 7, "line 2 changed\n");
  edited.replace(edited.find("line 28\n"), 8, "line 28 changed\n");
  w.repo.Write("f.txt", edited);
  showAll(w);
  views::App& a = *w.app;
  a.showWorkbenchTab(views::WorkbenchTab::Changes);
  // The hunk is taken from the diff on show, so the edited file has to be the selected one before
  // its diff is loaded.
  ASSERT_EQ(a.shown().gitSelectedPath, "f.txt");
  w.finishAll("git.diff");
  ASSERT_EQ(a.diffView.gitDiff->Hunks.size(), 2u);

  a.stashes.gitStashSearch = "older";  // hides the entry the stash makes
  // This only raises the confirmation. The selection to stash travels in the confirm payload,
  // which the test hands to runStashSelection in place of a click in the dialog.
  a.stashes.stashHunk(0);
  ASSERT_EQ(a.confirmKindName(), "stash-selection");
  a.stashes.runStashSelection(std::get<views::StashSelectionConfirm>(a.confirmPayload));
  runStashTask(w, "git.stash.selection");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchStashSelectionDone("1", "stash@{0}"));
  EXPECT_EQ(w.repo.Git({"stash", "show", "-p", "stash@{0}"}).find("line 28"), std::string::npos);
  EXPECT_NE(w.repo.Git({"stash", "show", "-p", "stash@{0}"}).find("+line 2 changed"), std::string::npos);
  std::string rest = text;
  rest.replace(rest.find("line 28\n"), 8, "line 28 changed\n");
  EXPECT_EQ(w.repo.Read("f.txt"), rest) << "the other hunk stays in the work tree";
  EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "");
  // The new entry took stash@{0} and moved "older" to stash@{1}. A selection that stayed with the
  // old entry would fail the next check.
  ASSERT_TRUE(a.stashes.selectedStash());
  EXPECT_EQ(a.stashes.selectedStash()->Ref, "stash@{0}");
  EXPECT_EQ(a.stashes.gitStashSearch, "") << "the search that hid it went";
  EXPECT_FALSE(a.shown().gitLastSnapshot.ID.empty()) << "the partial stash can be undone";
}

// The stashed change was staged when it was put away, so the entry remembers an index that differs
// from its HEAD. That makes the restore-index option visible: with it a.txt returns staged,
// without it the same text returns as a plain work tree change.
TEST(StashGit, ApplyAndPopWithAndWithoutTheIndex) {
  RealWindow w;
  w.repo.CommitFile("a.txt", "a\n", "add a");
  w.repo.Write("a.txt", "a staged\n");
  w.repo.Git({"add", "a.txt"});
  w.repo.Git({"stash", "push", "-q", "-m", "keep"});
  showAll(w);
  views::App& a = *w.app;
  // applyStash takes no ref and works on the selected entry, so there must be a selection first.
  ASSERT_TRUE(a.stashes.selectedStash());

  // The argument decides whether the entry goes afterwards: false applies and keeps it, true pops
  // it. Both run under the same task name, git.stash.apply.
  a.stashes.applyStash(false);
  runStashTask(w, "git.stash.apply");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("a.txt"), "a staged\n");
  EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "") << "applied without the index";
  EXPECT_EQ(a.stashes.gitStashes.size(), 1u) << "an apply keeps the entry";

  // The apply left a.txt modified. Without a reset the pop would meet that local change instead of
  // a clean tree.
  w.repo.Git({"reset", "-q", "--hard"});
  a.stashDetail.gitStashRestoreIndex = true;
  a.stashes.applyStash(true);
  runStashTask(w, "git.stash.apply");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "a.txt\n") << "popped with the index";
  EXPECT_TRUE(a.stashes.gitStashes.empty());
  EXPECT_EQ(w.repo.Git({"stash", "list"}), "");

  // Popped without the index, the change comes back unstaged.
  w.repo.Git({"stash", "push", "-q", "-m", "again"});
  // This entry was pushed by git directly while the app's list was empty after the pop, so the
  // list must be loaded again before there is anything to select.
  a.stashes.reloadStashes();
  w.finishAll("git.stashes");
  a.stashDetail.gitStashRestoreIndex = false;
  a.stashes.applyStash(true);
  runStashTask(w, "git.stash.apply");
  EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "");
  EXPECT_EQ(w.repo.Git({"diff", "--name-only"}), "a.txt\n");
  EXPECT_EQ(w.repo.Git({"stash", "list"}), "");
}

// a.txt has a different text in each place it can come from: "one" in the first commit, "two" in
// HEAD and "stashed" in the entry. Reading the file therefore tells which source a restore used.
// b.txt was untracked and exists only in the stash.
TEST(StashGit, RestoreFilesFromAStashAndFromACommit) {
  RealWindow w(true);
  const std::string first = w.repo.CommitFile("a.txt", "one\n", "add a");
  w.repo.CommitFile("a.txt", "two\n", "change a");
  w.repo.Write("a.txt", "stashed\n");
  w.repo.Write("b.txt", "untracked in stash\n");
  w.repo.Git({"stash", "push", "-q", "-u", "-m", "both"});
  showAll(w);
  views::App& a = *w.app;

  a.stashes.requestRestoreStashFile("stash@{0}", "a.txt");
  {
    // The reference points into confirmPayload, which the next request replaces, so it is kept
    // inside this block and used at once.
    const auto& asked = std::get<views::RestoreStashFileConfirm>(a.confirmPayload);
    a.stashes.restoreStashFile(asked.Ref, asked.Path);
  }
  runStashTask(w, "git.stash.restore-path");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("a.txt"), "stashed\n");
  EXPECT_FALSE(a.shown().gitLastSnapshot.ID.empty()) << "the overwritten file was saved";

  // The two paths lie in different commits of the entry: a.txt in the stash commit, b.txt in its
  // third parent. a.txt already has the stashed text from the step before, yet the message still
  // counts both files.
  a.stashes.restoreStashFiles("stash@{0}", {"a.txt", "b.txt"});
  runStashTask(w, "git.stash.restore-paths");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchStashFilesRestored("2"));
  EXPECT_EQ(w.repo.Read("b.txt"), "untracked in stash\n");

  a.stashes.requestRestoreCommitFile(first, "a.txt");
  {
    const auto& asked = std::get<views::RestoreCommitFileConfirm>(a.confirmPayload);
    a.stashes.restoreCommitFile(asked.Commit, asked.Path);
  }
  runStashTask(w, "git.commit.restore-path");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("a.txt"), "one\n");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchCommitFileRestored("a.txt", first.substr(0, 7)));
  // A plain git checkout of a path from a commit would stage it as well. Here the index must keep
  // "two" from HEAD while the work tree has "one".
  EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "") << "the index is not changed";

  // The commit bar's undo puts back what the restore overwrote.
  a.workbench.restoreLastSnapshot();
  runStashTask(w, "git.restore");
  EXPECT_EQ(a.errorMsg, "");
  // The undo goes back one step, to the text just before the commit restore, and not to the "two"
  // of HEAD.
  EXPECT_EQ(w.repo.Read("a.txt"), "stashed\n");
}

TEST(StashGit, DropOneAndSeveralComeBackFromTheirSnapshots) {
  RealWindow w(true);
  w.repo.CommitFile("a.txt", "a\n", "add a");
  // Each push puts a.txt back to "a", so every entry is a change of its own against the same
  // commit. The last one pushed is on top: m3 is stash@{0} and m0 is stash@{3}.
  for (int i = 0; i < 4; ++i) {
    w.repo.Write("a.txt", "a" + std::to_string(i) + "\n");
    w.repo.Git({"stash", "push", "-q", "-m", "m" + std::to_string(i)});
  }
  showAll(w);
  views::App& a = *w.app;
  const std::vector<std::string> all = {"On main: m3", "On main: m2", "On main: m1", "On main: m0"};
  ASSERT_EQ(stashMessages(a), all);
  ASSERT_EQ(a.stashes.gitStashCounts.size(), 4u);

  // stash@{1} is m2 at this point. The drop runs through the action registered for its
  // confirmation, the same one the dialog would use.
  a.requestConfirm(views::DropStashConfirm{"stash@{1}"});
  a.confirmEntry(a.confirmPayload)->Action();
  runStashTask(w, "git.stash.drop");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(stashMessages(a), (std::vector<std::string>{"On main: m3", "On main: m1", "On main: m0"}));
  ASSERT_EQ(a.shown().gitLastSnapshot.Kind, "stash");
  a.workbench.restoreLastSnapshot();
  runStashTask(w, "git.restore");
  EXPECT_EQ(a.errorMsg, "");
  // The entry doesn't return to its old place between m3 and m1; it is stored as the newest, which
  // renumbers the others.
  EXPECT_EQ(stashMessages(a), (std::vector<std::string>{"On main: m2", "On main: m3", "On main: m1", "On main: m0"}))
      << "the dropped entry is back on top";
  EXPECT_NE(w.repo.Git({"stash", "show", "-p", "stash@{0}"}).find("+a2"), std::string::npos);

  // m3 is stash@{1} and m0 stash@{3} now; both go, and nothing else.
  a.stashes.gitStashSelection = {"stash@{3}", "stash@{1}"};
  // Refs are positions, so the order of the drops matters. If stash@{1} went first, only three
  // entries would be left and stash@{3} would no longer name m0. The remaining m2 and m1 prove
  // that the right two went.
  const std::vector<std::string> refs = a.stashes.selectedStashRefs();
  a.stashes.requestDropStashes(refs);
  ASSERT_EQ(a.confirmKindName(), "drop-stashes");
  a.stashes.dropStashes(refs);
  runStashTask(w, "git.stash.drop-many");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchDropStashesDone("2"));
  EXPECT_EQ(stashMessages(a), (std::vector<std::string>{"On main: m2", "On main: m1"}));

  auto snaps = w.container->Changes->Snapshots(a.shown().gitRepo.ID);
  ASSERT_TRUE(snaps.ok());
  int restored = 0;
  for (const model::Snapshot& s : *snaps) {
    // Other kinds of snapshot may be listed as well, and only the stash ones bring an entry back.
    if (s.Kind != "stash") continue;
    // The call returns an error value, so false means that the restore worked.
    ASSERT_FALSE(w.container->Changes->RestoreSnapshot(ctx::Background(), a.shown().gitRepo.ID, s.ID));
    ++restored;
  }
  // The earlier drop of m2 was already undone, and the count of 2 also says its snapshot is no
  // longer listed.
  EXPECT_EQ(restored, 2) << "one snapshot per dropped entry";
  // Read from git because the restores went straight to the service and the app's list wasn't
  // reloaded. Their order depends on the snapshot order, so only the presence of each message is
  // checked.
  const std::string back = w.repo.Git({"stash", "list", "--format=%s"});
  for (const char* m : {"On main: m0\n", "On main: m3\n", "On main: m2\n", "On main: m1\n"})
    EXPECT_NE(back.find(m), std::string::npos) << m;
}

}  // namespace
}  // namespace fq::app
