// The stash detail pane and its dialogs, and the bundle dialogs, over the real
// repository service and real git: the files of an entry with untracked,
// renamed, deleted and binary files; chosen hunks written and nothing else,
// a stash changed behind the picker and a restore that conflicts; a branch
// made from a stash at its base; bundles exported in each scope and moved into
// a second repository, where a second import skips everything.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/real_window_test.h"
#include "base/text.h"
#include "locales/catalog_gen.h"

namespace fq::app::stash_detail_git_test {
namespace {

// Lets every load the open starts land.
void showEverything(RealWindow& w) {
  // Tasks here finish by name when the test says so, not in one drain. The stash list is finished
  // before the files of an entry, which depend on it.
  showRepo(w);
  for (const char* t : {"git.history", "git.branches", "git.remotes", "git.worktrees", "git.commit-detail",
                        "git.stashes", "git.stash.files", "git.stash-counts"})
    w.finishAll(t);
}

// Runs the named task, then the reloads it asks for.
void runAndReload(RealWindow& w, const std::string& task) {
  // The named task must be waiting, or the test fails here; the reloads after it are finished
  // without such a check, as not every action asks for all of them.
  ASSERT_TRUE(w.finish(task)) << task;
  // A finished reload can ask for another whose name stands earlier in the list, so the list is
  // gone through three times.
  for (int round = 0; round < 3; ++round)
    for (const char* t : {"git.status", "git.stats", "git.stashes", "git.stash.files", "git.stash-counts", "git.diff",
                          "git.branches", "git.tags", "git.history", "git.commit-detail"})
      w.finishAll(t);
}

// Finds the entry by ref, so tests need not know its index. If no entry matches, the selection
// stays as it was and the files of that entry are loaded.
void selectStash(views::App& a, RealWindow& w, const std::string& ref) {
  for (size_t i = 0; i < a.stashes.gitStashes.size(); ++i)
    if (a.stashes.gitStashes[i].Ref == ref) a.stashes.gitStashSelected = static_cast<int>(i);
  a.stashes.loadStashFiles();
  w.finishAll("git.stash.files");
}

// Confirms the hunk restore the picker asked for.
void confirmHunks(views::App& a) {
  // The pointer is null when another kind of confirmation, or none, is up; the failure then prints
  // which kind it was.
  const auto* asked = std::get_if<views::RestoreStashHunksConfirm>(&a.confirmPayload);
  ASSERT_TRUE(asked) << a.confirmKindName();
  // The pointer leads into the app's payload, so the request is copied before closeConfirm and the
  // copy is what runs.
  const views::RestoreStashHunksConfirm copy = *asked;
  a.closeConfirm();
  a.stashDetail.runRestoreStashHunks(copy);
}

std::string numbered(int from, int to, const std::string& changedAt = "", int at = 0) {
  std::string text;
  for (int i = from; i <= to; ++i) text += i == at ? changedAt + "\n" : "line " + std::to_string(i) + "\n";
  return text;
}

TEST(StashDetailGit, AnEntryListsUntrackedRenamedDeletedAndBinaryFiles) {
  RealWindow w;
  w.repo.CommitFile("old.txt", "one\ntwo\n", "old");
  w.repo.CommitFile("gone.txt", "bye\n", "gone");
  // The explicit lengths keep the bytes after the NUL, and the NUL is what makes git treat the
  // file as binary.
  w.repo.CommitFile("img.bin", std::string("\x89PNG\0\1\2", 7), "image");
  // The content does not change with the move, so git reports a rename and not a delete plus an
  // add.
  w.repo.Git({"mv", "old.txt", "new.txt"});
  w.repo.Git({"rm", "-q", "gone.txt"});
  w.repo.Write("img.bin", std::string("\x89PNG\0\3\4\5", 8));
  w.repo.Write("README.md", "hello\nmore\n");
  w.repo.Write("notes/todo.md", "untracked\n");
  w.repo.Git({"stash", "push", "-q", "-u", "-m", "mixed"});
  showEverything(w);
  views::App& a = *w.app;
  ASSERT_TRUE(a.stashes.selectedStash());

  struct want {
    std::string status;
    bool binary, hunks;
  };
  // Hunks are offered for the modified and the added text file, not for the deleted, renamed or
  // binary ones. The rename appears once, under its new path, so old.txt has no row.
  const std::map<std::string, want> expected = {{"README.md", {"M", false, true}},
                                                {"gone.txt", {"D", false, false}},
                                                {"img.bin", {"M", true, false}},
                                                {"new.txt", {"R", false, false}},
                                                {"notes/todo.md", {"A", false, true}}};
  std::map<std::string, want> got;
  for (const model::CommitFile& f : a.stashDetail.gitStashFiles)
    got[f.Path] = {f.Status, f.Binary, views::stashFileAllowsHunks(f)};
  // The sizes are compared first, so an unexpected extra path fails as well as a missing one.
  ASSERT_EQ(got.size(), expected.size());
  for (const auto& [path, e] : expected) {
    SCOPED_TRACE(path);
    // Checked before got[path], which would insert an empty entry for a missing path.
    ASSERT_TRUE(got.count(path));
    EXPECT_EQ(got[path].status, e.status);
    EXPECT_EQ(got[path].binary, e.binary);
    EXPECT_EQ(got[path].hunks, e.hunks);
  }
  // The load also sizes the check marks, one for each listed file.
  EXPECT_EQ(a.stashDetail.gitStashFileChosen.size(), expected.size());

  // An untracked file is kept beside the entry's own tree: its picker has no
  // hunks to offer and says to restore it whole; a tracked file has them.
  a.stashDetail.openStashHunks("stash@{0}", "notes/todo.md");
  ASSERT_TRUE(w.finish("git.stash.hunks"));
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_TRUE(a.stashDetail.stashHunksDiff.Hunks.empty());
  a.stashDetail.openStashHunks("stash@{0}", "README.md");
  ASSERT_TRUE(w.finish("git.stash.hunks"));
  // One appended line makes one hunk.
  EXPECT_EQ(a.stashDetail.stashHunksDiff.Hunks.size(), 1u);
}

TEST(StashDetailGit, ChosenHunksAreWrittenAndNothingElse) {
  RealWindow w(true);
  const std::string base = numbered(1, 30);
  w.repo.CommitFile("f.txt", base, "add f");
  w.repo.CommitFile("staged.txt", "s\n", "add staged");
  std::string edited = base;
  edited.replace(edited.find("line 2\n"), 7, "line 2 stashed\n");
  edited.replace(edited.find("line 28\n"), 8, "line 28 stashed\n");
  w.repo.Write("f.txt", edited);
  w.repo.Git({"stash", "push", "-q", "-m", "two hunks"});
  // Staged after the stash was pushed, so the index holds something that the restore could disturb
  // and that the stash does not contain.
  w.repo.Write("staged.txt", "s\nin the index\n");
  w.repo.Git({"add", "staged.txt"});
  // Both outputs are taken before the restore, to be compared with the same commands after it.
  const std::string cached = w.repo.Git({"diff", "--cached"});
  const std::string stashes = w.repo.Git({"stash", "list"});
  showEverything(w);
  views::App& a = *w.app;

  a.stashDetail.openStashHunks("stash@{0}", "f.txt");
  ASSERT_TRUE(w.finish("git.stash.hunks"));
  ASSERT_EQ(a.stashDetail.stashHunksDiff.Hunks.size(), 2u);
  a.stashDetail.stashHunksChosen = {true, false};
  a.stashDetail.requestRestoreStashHunks();
  confirmHunks(a);
  runAndReload(w, "git.stash.restore-hunks");
  EXPECT_EQ(a.errorMsg, "");
  std::string want = base;
  want.replace(want.find("line 2\n"), 7, "line 2 stashed\n");
  EXPECT_EQ(w.repo.Read("f.txt"), want) << "only the chosen hunk";
  EXPECT_EQ(w.repo.Git({"diff", "--cached"}), cached) << "the index is untouched";
  EXPECT_EQ(w.repo.Git({"stash", "list"}), stashes) << "the stash stays";
  EXPECT_EQ(a.stashDetail.stashRestoreResult.Paths, (std::vector<std::string>{"f.txt"}));
  EXPECT_EQ(a.toastMsg, locales::WorkbenchStashRestoreHunksDone("1", "stash@{0}", "1"));
  EXPECT_FALSE(a.shown().gitLastSnapshot.ID.empty()) << "the restore can be undone";

  // The same hunk again is already there: nothing is written, the toast says so.
  a.stashDetail.openStashHunks("stash@{0}", "f.txt");
  ASSERT_TRUE(w.finish("git.stash.hunks"));
  a.stashDetail.stashHunksChosen = {true, false};
  a.stashDetail.requestRestoreStashHunks();
  confirmHunks(a);
  runAndReload(w, "git.stash.restore-hunks");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchStashRestoreSkipped("1"));
  EXPECT_EQ(w.repo.Read("f.txt"), want);

  // The stash changes behind the open picker: the restore writes nothing and the picker reloads.
  a.stashDetail.openStashHunks("stash@{0}", "f.txt");
  ASSERT_TRUE(w.finish("git.stash.hunks"));
  // Identifies the diff the picker was showing, to be compared with the one it reloads.
  const std::string shownFingerprint = a.stashDetail.stashHunksDiff.Fingerprint;
  // After the drop and the push, stash@{0} names a different entry, so the ref alone would not
  // reveal the change.
  w.repo.Git({"stash", "drop", "-q"});
  w.repo.Git({"stash", "push", "-q", "-m", "other"});  // the work tree's f.txt, as restored
  // Read after the push, which has put f.txt back to its committed text.
  const std::string after = w.repo.Read("f.txt");
  a.stashDetail.stashHunksChosen = {true, false};
  a.stashDetail.requestRestoreStashHunks();
  confirmHunks(a);
  // Just this one task is finished, so the error and the open picker are checked before any reload
  // runs. The picker's own reload is the next task to finish.
  ASSERT_TRUE(w.finish("git.stash.restore-hunks"));
  EXPECT_EQ(a.errorCode, "git_stale");
  EXPECT_TRUE(a.stashDetail.stashHunksOpen);
  ASSERT_TRUE(w.finish("git.stash.hunks"));
  EXPECT_NE(a.stashDetail.stashHunksDiff.Fingerprint, shownFingerprint) << "the picker shows the stash as it is now";
  EXPECT_EQ(w.repo.Read("f.txt"), after);
  // The refused restore has also asked for the stash list; finish fails if that task is not
  // waiting.
  runAndReload(w, "git.stashes");

  // A work tree that holds neither side of the hunk: a conflict, named, nothing written.
  w.repo.Git({"stash", "drop", "-q"});
  w.repo.Write("f.txt", edited);
  w.repo.Git({"stash", "push", "-q", "-m", "again"});
  std::string clash = base;
  clash.replace(clash.find("line 28\n"), 8, "line 28 elsewhere\n");
  w.repo.Write("f.txt", clash);
  // The stashes were changed with git directly, so the app has to be told to read the list again.
  a.stashes.reloadStashes();
  runAndReload(w, "git.stashes");
  a.stashDetail.openStashHunks("stash@{0}", "f.txt");
  ASSERT_TRUE(w.finish("git.stash.hunks"));
  a.stashDetail.stashHunksChosen = {false, true};
  a.stashDetail.requestRestoreStashHunks();
  confirmHunks(a);
  // Read before the status the failure asks for lands: a clean status read takes the banner down.
  ASSERT_TRUE(w.finish("git.stash.restore-hunks"));
  EXPECT_EQ(a.errorCode, "git_conflict");
  EXPECT_EQ(a.errorMsg, locales::WorkbenchStashRestoreConflict("f.txt"));
  // The file is byte for byte as before, without conflict markers.
  EXPECT_EQ(w.repo.Read("f.txt"), clash);
}

TEST(StashDetailGit, ABranchFromAStashStartsAtItsBaseAndTheEntryGoes) {
  RealWindow w;
  // HEAD at the time of the first stash, which is where the new branch must start.
  const std::string baseCommit = w.repo.Head();
  w.repo.Write("README.md", "hello\nparked\n");
  w.repo.Git({"stash", "push", "-q", "-m", "parked"});
  // Moves main past the stash's base, so a branch started at the current HEAD would be noticed.
  w.repo.CommitFile("later.txt", "later\n", "later");
  w.repo.Write("later.txt", "later\nnewer\n");
  // A newer entry makes the parked one stash@{1}, so using the top entry instead of the selected
  // one would fail the checks below.
  w.repo.Git({"stash", "push", "-q", "-m", "newer"});
  showEverything(w);
  views::App& a = *w.app;
  selectStash(a, w, "stash@{1}");

  a.stashDetail.openStashBranch();
  // The blanks around the name are deliberate: the branch and the toast below carry it without
  // them.
  a.stashDetail.stashBranchName = " from-stash ";
  a.stashDetail.requestStashBranch();
  ASSERT_EQ(a.confirmKindName(), "stash-branch");
  // The confirmation is only checked for its kind and closed; createStashBranch is then called
  // directly to do the work.
  a.closeConfirm();
  a.stashDetail.createStashBranch();
  runAndReload(w, "git.stash.branch");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchStashBranchDone("from-stash"));
  // Git() returns the output untrimmed here, hence the newline in the expected values.
  EXPECT_EQ(w.repo.Git({"rev-parse", "from-stash"}), baseCommit + "\n");
  EXPECT_EQ(w.repo.Git({"symbolic-ref", "--short", "HEAD"}), "from-stash\n");
  EXPECT_EQ(w.repo.Read("README.md"), "hello\nparked\n");
  // "On main: " is the prefix git puts before the message of a stash made on main. The parked
  // entry is gone and the newer one remains.
  EXPECT_EQ(w.repo.Git({"stash", "list", "--format=%s"}), "On main: newer\n");
  EXPECT_EQ(a.stashes.gitStashes.size(), 1u) << "the list was read again";
  EXPECT_FALSE(a.stashDetail.stashBranchOpen);
}

// [SECTION] Bundles

TEST(BundleGit, ExportEachScopeThenImportTwiceIntoAnotherRepository) {
  RealWindow w;
  // The slash in the name checks that nested branch names survive both export and import.
  w.repo.Git({"checkout", "-q", "-b", "feature/x"});
  w.repo.CommitFile("f.txt", "feature\n", "feature");
  // Back on main, so that the "head" scope and the "branch" scope export different commits.
  w.repo.Git({"checkout", "-q", "main"});
  w.repo.Git({"tag", "v1"});
  showEverything(w);
  views::App& a = *w.app;
  const std::filesystem::path out = w.tmp.path() / "out";
  std::filesystem::create_directories(out);
  // Goes through the dialog's state: open, set the scope, answer the file chooser, export. The
  // branch is filled in for the "branch" scope alone.
  auto exportAs = [&](const std::string& scope, const std::string& name) {
    a.bundles.ExportBundle();
    ASSERT_TRUE(a.bundles.bundleExportOpen);
    a.bundles.bundleScope = scope;
    if (scope == "branch") a.bundles.bundleBranch = "feature/x";
    w.host->pickResult = (out / name).string();
    a.bundles.exportBundleNow();
    runAndReload(w, "git.bundle.export");
    EXPECT_EQ(a.errorMsg, "") << scope;
    EXPECT_EQ(a.toastMsg, locales::WorkbenchBundleSaved((out / name).string()));
  };
  exportAs("all", "all.bundle");
  exportAs("head", "head.bundle");
  exportAs("branch", "feature.bundle");
  // Lists the refs in a bundle, each followed by a blank. A line is a 40-digit hash, a blank and
  // the ref, so the name starts at offset 41. Shorter lines, such as the empty one after the last
  // newline, are dropped.
  auto heads = [&](const std::string& name) {
    std::string refs;
    const std::string listed = w.repo.Git({"bundle", "list-heads", (out / name).string()});
    for (std::string_view line : base::Split(listed, '\n'))
      if (line.size() > 41) refs += std::string(line.substr(41)) + " ";
    return refs;
  };
  EXPECT_EQ(heads("all.bundle"), "refs/heads/feature/x refs/heads/main refs/tags/v1 HEAD ");
  EXPECT_EQ(heads("head.bundle"), "HEAD ");
  EXPECT_EQ(heads("feature.bundle"), "refs/heads/feature/x ");

  testing::GitRepo other;
  other.Init();
  other.CommitFile("own.txt", "own\n", "own");
  // An uncommitted edit gives the import something to disturb; the status taken next is compared
  // at the end.
  other.Write("own.txt", "own\nedited\n");
  const std::string status = other.Git({"status", "--porcelain"});
  a.openRepo(other.Str());
  ASSERT_TRUE(w.finish("git.open"));
  runAndReload(w, "git.status");

  // Run twice with the same file and prefix, so the second run meets the refs made by the first.
  auto importAll = [&] {
    w.host->pickResult = (out / "all.bundle").string();
    a.bundles.ImportBundle();
    runAndReload(w, "git.bundle.inspect");
    ASSERT_TRUE(a.bundles.bundleImportOpen) << a.errorMsg;
    // The suggested prefix is the file name without its extension. It is replaced with "usb" to
    // show that the chosen prefix decides where the branches land.
    EXPECT_EQ(a.bundles.bundleImportPrefix, "all");
    EXPECT_EQ(a.bundles.bundleImportRefs.size(), 4u) << "HEAD comes along, and is passed over beside the branches";
    a.bundles.bundleImportPrefix = "usb";
    a.bundles.runImportBundle();
    runAndReload(w, "git.bundle.import");
    EXPECT_EQ(a.errorMsg, "");
    ASSERT_TRUE(a.bundles.bundleImportResult);
  };
  importAll();
  // A copy, because the second import replaces the result in the app.
  const model::BundleImport first = *a.bundles.bundleImportResult;
  // Branches go below refs/remotes/bundle/ and the prefix, while the tag keeps its own name. Four
  // refs were offered but three are created, as HEAD gets no ref of its own.
  EXPECT_EQ(first.Created, (std::vector<std::string>{"refs/remotes/bundle/usb/feature/x", "refs/remotes/bundle/usb/main",
                                                     "refs/tags/v1"}));
  EXPECT_TRUE(first.Skipped.empty());
  EXPECT_EQ(other.Git({"rev-parse", "refs/remotes/bundle/usb/feature/x"}), w.repo.Git({"rev-parse", "feature/x"}));
  EXPECT_EQ(a.toastMsg, locales::WorkbenchBundleImportDone("3", "0", (out / "all.bundle").string()));

  importAll();
  const model::BundleImport& second = *a.bundles.bundleImportResult;
  EXPECT_TRUE(second.Created.empty());
  EXPECT_TRUE(second.Updated.empty());
  // The same three destinations as in the first run, now with nothing left to do.
  EXPECT_EQ(second.Skipped.size(), 3u) << "every destination already holds its commit";
  EXPECT_EQ(other.Git({"branch", "--format=%(refname:short)"}), "main\n") << "no local branch is made";
  EXPECT_EQ(other.Git({"status", "--porcelain"}), status) << "the index and work tree stay";
}

}  // namespace
}  // namespace fq::app::stash_detail_git_test
