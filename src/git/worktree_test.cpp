// Tests of worktree listing and commands and of submodule status.
#include "git/worktree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds one record as `worktree list --porcelain -z` prints it: a NUL after each line and one
// more to close the record. {"HEAD abc"} becomes "HEAD abc\0\0".
std::string rec(std::initializer_list<std::string> lines) {
  std::string out;
  for (const auto& l : lines) out += l + std::string(1, '\0');
  return out + std::string(1, '\0');
}

TEST(WorktreeParseTest, Records) {
  // The first record needs a folder that exists, or it would be stale; the second names one that
  // does not.
  fq::testing::TempDir dir;
  std::string main = dir.str();
  // Five pieces give three entries: the record with only a HEAD has no path, and the closing " \n"
  // is nothing but whitespace. The third record puts "locked" before "bare" to show that the order
  // of the lines does not matter.
  std::string out = rec({"worktree " + main, "HEAD " + std::string(40, 'a'), "branch refs/heads/main"}) +
                    rec({"worktree /no/such/folder", "HEAD " + std::string(40, 'b'), "detached", "locked"}) +
                    rec({"worktree " + main + "/x", "locked  on a usb disk ", "bare"}) + rec({"HEAD abc"}) + " \n";
  auto list = parseWorktrees(out, main);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Branch, "main");
  EXPECT_TRUE(list[0].Current);
  EXPECT_FALSE(list[0].Stale);
  EXPECT_TRUE(list[1].Detached);
  EXPECT_EQ(list[1].Branch, "");
  EXPECT_TRUE(list[1].Locked);
  EXPECT_EQ(list[1].LockReason, "");
  EXPECT_TRUE(list[1].Stale);
  EXPECT_FALSE(list[1].Current);
  EXPECT_EQ(list[2].LockReason, "on a usb disk");
  EXPECT_TRUE(list[2].Bare);
}

// Six lines with text give four entries: "xx" is too short to hold a SHA and a path, and the last
// line has a SHA but no path. The first line also ends in CRLF and carries a description, neither
// of which may end up in its path.
TEST(WorktreeParseTest, Submodules) {
  auto list = parseSubmodules(
      " " + std::string(40, 'a') + " lib/one (v1.0)\r\n-" + std::string(40, 'b') + " lib/two\n+" +
      std::string(40, 'c') + " lib/three (heads/main)\nU" + std::string(40, 'd') + " lib/four\nxx\n " +
      std::string(40, 'e') + " \n");
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].Path, "lib/one");
  EXPECT_EQ(list[0].Status, "current");
  EXPECT_EQ(list[0].SHA, std::string(40, 'a'));
  EXPECT_EQ(list[1].Status, "uninitialized");
  EXPECT_EQ(list[2].Status, "modified");
  EXPECT_EQ(list[2].Path, "lib/three");
  EXPECT_EQ(list[3].Status, "conflict");
}

TEST(WorktreeArgsTest, Commands) {
  fq::testing::FakeGit git;
  // The expected commands stand in the order of the calls below, so a new call needs its command
  // at the matching place.
  git.Expect({"worktree", "add", "-b", "feat", "/w", "main"})
      .Expect({"worktree", "add", "-b", "feat", "/w"})
      .Expect({"worktree", "add", "/w", "dev"})
      .Expect({"worktree", "add", "--detach", "/w", "v1"})
      .Expect({"worktree", "add", "--detach", "/w"})
      .Expect({"worktree", "remove", "--force", "--", "/w"})
      .Expect({"worktree", "lock", "--reason", "usb", "--", "/w"})
      .Expect({"worktree", "lock", "--", "-w"})
      .Expect({"worktree", "unlock", "--", "/w"})
      .Expect({"worktree", "move", "--", "-w", "/v"})
      .Expect({"worktree", "prune"});
  auto r = git.Runner();
  auto c = ctx::Background();
  EXPECT_OK(AddWorktree(c, r, " /w ", " feat ", true, " main "));
  EXPECT_OK(AddWorktree(c, r, "/w", "feat", true, ""));
  // The base is dropped because an existing branch is checked out.
  EXPECT_OK(AddWorktree(c, r, "/w", "dev", false, "ignored"));
  EXPECT_OK(AddWorktree(c, r, "/w", "", false, "v1"));
  // A branch of blanks is trimmed to nothing, so this is a detached add and not an add of a branch
  // named " ".
  EXPECT_OK(AddWorktree(c, r, "/w", " ", false, ""));
  EXPECT_OK(RemoveWorktree(c, r, "/w", true));
  EXPECT_OK(LockWorktree(c, r, "/w", " usb "));
  // A path that begins with "-" stays a path.
  EXPECT_OK(LockWorktree(c, r, "-w", ""));
  EXPECT_OK(UnlockWorktree(c, r, "/w"));
  EXPECT_OK(MoveWorktree(c, r, "-w", "/v"));
  EXPECT_OK(PruneWorktrees(c, r));
  // None of these calls has an expected command, since the path is checked before git is run. The
  // add has a branch, so only its blank path can be at fault.
  for (const Err& e : {AddWorktree(c, r, " ", "x", false, ""), RemoveWorktree(c, r, "", false),
                       LockWorktree(c, r, "", "x"), UnlockWorktree(c, r, " ")})
    EXPECT_EQ(e.Text(), "worktree path is required");
  EXPECT_EQ(AddWorktree(c, r, "/w", " ", true, "").Text(), "new branch name is required");
  EXPECT_EQ(MoveWorktree(c, r, "/w", "").Text(), "worktree source and destination are required");
  // The path is valid here; it is the branch that CheckNotOption turns down.
  EXPECT_THAT(AddWorktree(c, r, "/w", "--orphan", true, "").Text(), HasSubstr("must not start with"));
}

TEST(WorktreeRepoTest, LinkedWorktreesAndSubmodules) {
  namespace fs = std::filesystem;
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a.txt", "a\n", "first");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  fq::testing::TempDir place;
  std::string linked = (place / "linked").string();
  std::string gone = (place / "gone").string();
  // With no branch but a base, this worktree gets a detached HEAD; the next one gets the new
  // branch "side".
  ASSERT_OK(AddWorktree(c, r, linked, "", false, "HEAD"));
  ASSERT_OK(AddWorktree(c, r, gone, "side", true, ""));
  ASSERT_OK(LockWorktree(c, r, linked, "kept"));
  // Deleting the folder behind git's back leaves its administrative entry, so git still lists the
  // worktree and the stat in parseWorktrees marks it stale.
  fs::remove_all(gone);

  auto list = Worktrees(c, r);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 3u);
  // Git lists the main worktree first, and that is the folder the runner works in.
  EXPECT_TRUE(list->at(0).Current);
  EXPECT_EQ(list->at(0).Branch, "main");
  // Linked worktrees come in the order of their administrative folders' names.
  const WorktreeInfo& g = list->at(1);
  const WorktreeInfo& l = list->at(2);
  EXPECT_EQ(l.Path, linked);
  EXPECT_TRUE(l.Detached);
  EXPECT_EQ(l.Branch, "");
  EXPECT_TRUE(l.Locked);
  EXPECT_EQ(l.LockReason, "kept");
  EXPECT_FALSE(l.Stale);
  EXPECT_EQ(g.Branch, "side");
  EXPECT_TRUE(g.Stale);

  // Prune drops the entry whose folder is gone. The unlock has to come before the removal, because
  // git refuses to remove a locked worktree without force. Only the main worktree is left then.
  ASSERT_OK(PruneWorktrees(c, r));
  ASSERT_OK(UnlockWorktree(c, r, linked));
  ASSERT_OK(RemoveWorktree(c, r, linked, false));
  EXPECT_EQ(Worktrees(c, r)->size(), 1u);

  fq::testing::GitRepo sub;
  sub.Init();
  sub.CommitFile("s.txt", "s\n", "sub");
  // Recent git refuses to clone a submodule from a local path by default, so the file protocol is
  // allowed for this one command.
  auto added = repo.Try({"-c", "protocol.file.allow=always", "submodule", "add", "-q", sub.Str(), "libs/sub"});
  ASSERT_EQ(added.Exit, 0) << added.Stderr;
  repo.Commit("add submodule");
  auto subs = Submodules(c, r);
  ASSERT_OK(subs);
  ASSERT_EQ(subs->size(), 1u);
  EXPECT_EQ(subs->at(0).Path, "libs/sub");
  EXPECT_EQ(subs->at(0).Status, "current");
  // The new commit moves the submodule's HEAD away from the commit the outer repository records.
  // Git then prints "+", which is read as "modified"; an empty commit is enough, as no file has to
  // change.
  repo.GitIn(repo / "libs/sub", {"commit", "-q", "--allow-empty", "-m", "moved"});
  EXPECT_EQ(Submodules(c, r)->at(0).Status, "modified");
}

TEST(WorktreeRepoTest, GitWithoutNulSeparatedListing) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a.txt", "a\n", "first");
  fq::testing::TempDir bin;
  std::string path = (bin / "git").string();
  // Stands in for a git whose commands do not know -z: it exits with 129 and a message when any
  // argument is -z, and otherwise hands over to the git found on PATH.
  fq::testing::WriteFile(path, "#!/bin/sh\nfor x in \"$@\"; do\n  if [ \"$x\" = -z ]; then\n"
                               "    echo 'error: unknown switch `z'\"'\" >&2\n    exit 129\n  fi\ndone\n"
                               "exec git \"$@\"\n");
  ::chmod(path.c_str(), 0755);
  auto r = fq::testing::RunnerFor<Runner>(repo);
  // The runner is pointed at the script itself; its folder is not put on PATH by this test, so the
  // script's own `exec git` does not lead back to it.
  r.Path = path;
  auto list = Worktrees(ctx::Background(), r);
  ASSERT_FALSE(list.ok());
  // The listing is not tried again without -z: the caller gets git's own exit code and message.
  const auto* ce = list.error().As<CommandError>();
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->ExitCode, 129);
  EXPECT_THAT(ce->Stderr, HasSubstr("unknown switch"));
}

TEST(WorktreeArgsTest, Repair) {
  fq::testing::RunCommandTable({
      {"repair", [](auto& c, auto& r) { EXPECT_OK(RepairWorktree(c, r, "/w")); }, {"worktree", "repair", "/w"}},
  });
  // No command is expected of this git, because "--all" is refused before the runner is used.
  fq::testing::FakeGit none;
  EXPECT_FALSE(RepairWorktree(ctx::Background(), none.Runner(), "--all").ok());
}

}  // namespace
}  // namespace fq::git
