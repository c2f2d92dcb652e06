// Tests of merged-branch cleanup and of the untracked clean with its
// recovery snapshot.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.h"
#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::msgOf;
using testsupport::ServiceTest;
using testsupport::StoreTest;

// Runs both cleanup operations on a real git repository and checks what git, the disk and the
// snapshot list hold afterwards. The branch tests pass shown() as the user's confirmation: taken
// at the call it matches the current tips, taken earlier it stands for a list that has gone stale.
// The clean tests look at the working files after the clean and again after a restore. One last
// fixture leaves out the store setup to reach the refusal to delete without a snapshot.
class CleanupTest : public StoreTest {
 protected:
  // The local branches with their tips, as the branch list shows them.
  std::vector<model::Branch> shown() {
    std::vector<model::Branch> list;
    // The list is unfiltered: the current branch, unmerged ones and those checked out elsewhere
    // are in it too, so DeleteMergedBranches has to leave them out itself.
    const std::string out = repo.Git({"for-each-ref", "--format=%(refname:short) %(objectname)", "refs/heads"});
    for (std::string_view line : base::Split(out, '\n')) {
      const size_t sp = line.find(' ');
      // Git's output ends with a newline, so the last piece is empty and is skipped here. A branch
      // name cannot contain a space, so the first space ends the name.
      if (sp == std::string_view::npos) continue;
      model::Branch b;
      b.Name = std::string(line.substr(0, sp));
      b.Hash = std::string(line.substr(sp + 1));
      list.push_back(std::move(b));
    }
    return list;
  }
};

TEST_F(CleanupTest, DeletesMergedBranchesButNotTheCurrentOrACheckedOutOne) {
  repo.CommitFile("a.txt", "a\n", "first");
  repo.Git({"branch", "merged-a"});
  repo.Git({"branch", "merged-b"});
  repo.Git({"branch", "elsewhere"});
  repo.Git({"worktree", "add", "-q", (tmp / "linked").string(), "elsewhere"});
  repo.Git({"checkout", "-q", "-b", "unmerged"});
  // This commit puts "unmerged" ahead of main, so its tip is not reachable from HEAD once main is
  // checked out again. The other three branches stay on the first commit and count as merged.
  repo.CommitFile("b.txt", "b\n", "ahead");
  repo.Git({"checkout", "-q", "main"});
  const std::string id = open();
  auto deleted = repoTools->DeleteMergedBranches(c, id, shown());
  ASSERT_OK(deleted);
  EXPECT_EQ(*deleted, (std::vector<std::string>{"merged-a", "merged-b"}));
  EXPECT_EQ(repo.Git({"branch", "--format=%(refname:short)"}), "elsewhere\nmain\nunmerged\n");

  // A merged main that is not current goes like any other branch.
  repo.Git({"checkout", "-q", "unmerged"});
  deleted = repoTools->DeleteMergedBranches(c, id, shown());
  ASSERT_OK(deleted);
  EXPECT_EQ(*deleted, (std::vector<std::string>{"main"}));
  // What is left is "unmerged", now current, and "elsewhere", held by the linked worktree. With
  // nothing to delete the call succeeds with an empty list.
  deleted = repoTools->DeleteMergedBranches(c, id, shown());
  ASSERT_OK(deleted);
  EXPECT_TRUE(deleted->empty());

  repo.Git({"checkout", "-q", "--detach"});
  EXPECT_EQ(msgOf(repoTools->DeleteMergedBranches(c, id, shown()).error()), "detached HEAD");
  // Listed with for-each-ref because "git branch" would add a line for the detached HEAD.
  EXPECT_EQ(repo.Git({"for-each-ref", "--format=%(refname:short)", "refs/heads"}), "elsewhere\nunmerged\n");
}

TEST_F(CleanupTest, DeletesOnlyTheConfirmedBranchesWhereTheyWereShown) {
  repo.CommitFile("a.txt", "a\n", "first");
  repo.Git({"branch", "shown"});
  repo.Git({"branch", "moved"});
  const std::string id = open();
  // Holds "moved" at the first commit. The branch goes to the second one below, so its name still
  // matches but its hash does not, and it is kept.
  const auto confirmed = shown();
  // After the confirmation was shown: a new branch at HEAD (merged, never
  // listed) and a listed one moved to another merged commit.
  repo.Git({"branch", "late"});
  repo.CommitFile("b.txt", "b\n", "second");
  repo.Git({"branch", "-f", "moved", "HEAD"});
  auto deleted = repoTools->DeleteMergedBranches(c, id, confirmed);
  ASSERT_OK(deleted);
  EXPECT_EQ(*deleted, (std::vector<std::string>{"shown"}));
  EXPECT_EQ(repo.Git({"branch", "--format=%(refname:short)"}), "late\nmain\nmoved\n");
}

// The deleted branches come back from one record; a branch a worktree has
// checked out is neither offered by the health check nor deleted.
TEST_F(CleanupTest, DeletedMergedBranchesComeBackAndACheckedOutOneIsNeverOffered) {
  repo.CommitFile("a.txt", "a\n", "first");
  repo.Git({"branch", "merged-a"});
  repo.Git({"branch", "merged-b"});
  repo.Git({"branch", "elsewhere"});
  repo.Git({"worktree", "add", "-q", (tmp / "linked").string(), "elsewhere"});
  // Git's safe delete tests a branch with an upstream against that upstream instead of HEAD. Main
  // holds the same commit, so merged-a still counts as merged.
  repo.Git({"branch", "--set-upstream-to=main", "merged-a"});
  const std::string id = open();
  // Names and object ids together, so the comparison after the restore also proves that each
  // branch returned to its old commit.
  const std::string before = repo.Git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads"});

  auto report = repoTools->RepoDoctor(c, id);
  ASSERT_OK(report);
  std::vector<std::string> offered;
  for (const auto& f : report->Findings)
    if (f.Code == "branches.merged")
      for (const auto& item : f.Items) offered.push_back(item.Name);
  EXPECT_EQ(offered, (std::vector<std::string>{"merged-a", "merged-b"}));

  auto deleted = repoTools->DeleteMergedBranches(c, id, shown());
  ASSERT_OK(deleted);
  EXPECT_EQ(*deleted, (std::vector<std::string>{"merged-a", "merged-b"}));
  auto list = store->Snapshots(id);
  ASSERT_OK(list);
  // Two branches went but one record exists, since all tips are saved in a single snapshot before
  // the first delete. Its file count is the number of refs, here 2.
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().Action, "delete-branches");
  EXPECT_EQ(list->front().Files, 2);
  ASSERT_OK(store->Restore(*svc, c, id, list->front().ID));
  EXPECT_EQ(repo.Git({"for-each-ref", "--format=%(refname) %(objectname)", "refs/heads"}), before);
  // for-each-ref prints nothing when no ref matches, so no ref under this prefix may outlast the
  // delete and the restore.
  EXPECT_EQ(repo.Git({"for-each-ref", "refs/fernquill/"}), "");
}

TEST_F(CleanupTest, CleanDeletesOnlyWhatTheSnapshotHoldsAndRestoresByteForByte) {
  repo.CommitFile(".gitignore", "*.log\n", "ignore logs");
  repo.Write("a*.txt", "star\n");
  // The explicit length of 8 (NUL, six letters, 0xff) is needed: without it the string would end
  // at the leading NUL and the file would be empty.
  repo.Write("notes/deep/n.md", std::string("\0binary\xff", 8));
  repo.Write("top.txt", "top\n");
  repo.Write("build.log", "kept\n");
  // Folders without files are not in git's status, so they add nothing to the count of 3. They go
  // in the separate pass over empty untracked folders.
  fs::create_directories(repo / "empty/inner");
  const fs::path late = repo / "a-late.txt";
  // Files an editor writes after the snapshot, before the deletion: a
  // pathspec read as a pattern ("a*.txt") would take the first one with it.
  wrapGit("case \"$*\" in *' clean '*) [ -e '" + late.string() + "' ] || { echo late > '" + late.string() +
          "'; echo late > '" + (repo / "notes/late.md").string() + "'; };; esac");
  const std::string id = open();
  const std::string before = fileStates();

  model::Snapshot snap;
  // Starts at a value the call cannot produce, so the check below proves that it was set.
  int count = -1;
  ASSERT_OK(repoTools->CleanUntracked(c, id, snap, count));
  EXPECT_EQ(count, 3);
  EXPECT_FALSE(snap.ID.empty());
  EXPECT_EQ(snap.Path, "clean untracked");
  EXPECT_EQ(snap.Action, "clean untracked");
  EXPECT_EQ(snap.Files, 3);
  EXPECT_FALSE(fs::exists(repo / "a*.txt"));
  EXPECT_FALSE(fs::exists(repo / "top.txt"));
  // Only the emptied subfolder goes: notes itself still holds late.md, which has no copy in the
  // snapshot.
  EXPECT_FALSE(fs::exists(repo / "notes/deep"));
  EXPECT_FALSE(fs::exists(repo / "empty"));
  EXPECT_EQ(repo.Read("a-late.txt"), "late\n");
  EXPECT_EQ(repo.Read("notes/late.md"), "late\n");
  EXPECT_EQ(repo.Read("build.log"), "kept\n");

  // The late files were not there when "before" was taken and would spoil the comparison. Removing
  // all of notes also makes the restore create its folders again.
  fs::remove(late);
  fs::remove_all(repo / "notes");
  ASSERT_OK(changes->RestoreSnapshot(c, id, snap.ID));
  std::string restored = fileStates();
  EXPECT_EQ(restored, before);
}

// CleanUntracked returns before it takes a snapshot when no path is untracked: the count goes from
// -1 to 0 and no record appears in the list.
TEST_F(CleanupTest, NothingUntrackedRunsNothing) {
  repo.CommitFile("a.txt", "a\n", "first");
  const std::string id = open();
  model::Snapshot snap;
  int count = -1;
  ASSERT_OK(repoTools->CleanUntracked(c, id, snap, count));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(snap.ID.empty());
  EXPECT_TRUE(changes->Snapshots(id)->empty());
}

class CleanWithoutStoreTest : public ServiceTest {};

TEST_F(CleanWithoutStoreTest, RefusesWithoutASnapshot) {
  repo.CommitFile("a.txt", "a\n", "first");
  repo.Write("new.txt", "precious\n");
  const std::string id = open();
  model::Snapshot snap;
  int count = -1;
  Err e = repoTools->CleanUntracked(c, id, snap, count);
  EXPECT_EQ(apperr::CodeOf(e), "git_snapshot");
  // This is the message CleanUntracked gives when the snapshot call succeeds but returns an empty
  // ID. It returns before git's clean runs, so the file keeps its content and the count stays at
  // the 0 set on entry.
  EXPECT_EQ(msgOf(e), "untracked files could not be snapshotted");
  EXPECT_EQ(repo.Read("new.txt"), "precious\n");
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace fq::service
