// Tests of the index, work-tree and commit commands.
#include "git/index.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/diff.h"
#include "git/status.h"
#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

using ::testing::ElementsAre;

// Exercises the index commands in two ways. With the fake git, a test lists the expected argument
// lists and their answers, then calls the functions in the same order, which pins the exact
// command lines, the choice between commands and the handling of exit codes. With a temporary real
// repository, a test makes changes, calls the functions and reads the outcome back through plain
// git, which shows that those command lines have the intended effect. The helper here is the full
// status query that UnstageFile issues first, so it has to stay equal to the arguments ReadStatus
// uses.
std::vector<std::string> statusArgs() {
  return {"--no-optional-locks", "status", "--porcelain=v2", "--branch", "-z", "--untracked-files=all",
          "--find-renames"};
}

// The fake is given no command to expect, so success has to come from the early returns for empty
// lists.
TEST(IndexCommands, EmptyPathListsRunNothing) {
  fq::testing::FakeGit git;
  auto r = git.Runner();
  EXPECT_OK(StageFiles(ctx::Background(), r, {}));
  EXPECT_OK(UnstageFiles(ctx::Background(), r, {}));
  EXPECT_OK(RemoveCached(ctx::Background(), r, {}));
}

TEST(IndexCommands, UnstageFileChoosesTheCommand) {
  using namespace std::string_literals;
  fq::testing::FakeGit git;
  // Each status answer is paired with the command it must lead to: an unborn branch, a rename, a
  // rename record whose two paths are equal, and a failed status. The s suffix keeps the NULs
  // inside the strings. In "abc\0002" the escape ends after three octal digits, so it is a NUL
  // followed by the record type 2.
  git.Expect(statusArgs(), "# branch.oid (initial)\0# branch.head main\0"s)
      .Expect({"rm", "--cached", "-q", "--", "a"})
      .Expect(statusArgs(), "# branch.oid abc\0002 R. N... 100644 100644 100644 x y R100 new\0old\0"s)
      .Expect({"restore", "--staged", "--", "new", "old"})
      .Expect(statusArgs(), "# branch.oid abc\0002 R. N... 100644 100644 100644 x y R100 same\0same\0"s)
      .Expect({"restore", "--staged", "--", "same"})
      .Expect(statusArgs(), "", 128, "fatal: broken")
      .Expect({"restore", "--staged", "--", "z"});
  auto r = git.Runner();
  EXPECT_OK(UnstageFile(ctx::Background(), r, "a"));
  EXPECT_OK(UnstageFile(ctx::Background(), r, "new"));
  // With both paths equal the rename branch is skipped, so "same" is passed once and not twice.
  EXPECT_OK(UnstageFile(ctx::Background(), r, "same"));
  EXPECT_OK(UnstageFile(ctx::Background(), r, "z"));
}

TEST(IndexCommands, CommitSwitchOrderAndSigningKey) {
  // Positional values follow the field order: Amend, Signoff, AllowEmpty, NoVerify, Sign,
  // SigningKey. Verbatim is left at false, hence --cleanup=strip below. Reordering the struct's
  // fields would silently change what this sets.
  CommitOptions all{true, true, true, true, true, "  KEY1 "};
  EXPECT_THAT(commitArgs(all), ElementsAre("commit", "-F", "-", "--cleanup=strip", "--amend", "--signoff",
                                           "--allow-empty", "--no-verify", "-SKEY1"));
  CommitOptions blankKey;
  blankKey.Sign = true;
  // Trimming leaves nothing of this key, so the expected argument is "-S" with no value.
  blankKey.SigningKey = "   ";
  EXPECT_THAT(commitArgs(blankKey), ElementsAre("commit", "-F", "-", "--cleanup=strip", "-S"));
  CommitOptions verbatim;
  verbatim.Amend = verbatim.Verbatim = true;
  EXPECT_THAT(commitArgs(verbatim), ElementsAre("commit", "-F", "-", "--cleanup=verbatim", "--amend"));

  fq::testing::FakeGit git;
  // Commit has to issue these three commands in this order. The newlines that end the two
  // rev-parse answers must be gone from the result.
  git.Expect(commitArgs({}))
      .Expect({"rev-parse", "HEAD"}, "0123456789abcdef\n")
      .Expect({"rev-parse", "--short", "HEAD"}, "0123456\n");
  auto res = Commit(ctx::Background(), git.Runner(), "subject\n\nbody\n", {});
  ASSERT_OK(res);
  EXPECT_EQ(res->Hash, "0123456789abcdef");
  EXPECT_EQ(res->Short, "0123456");
  // The message reaches git unchanged; stripping is left to git's cleanup mode.
  EXPECT_EQ(git.At(0).Stdin, "subject\n\nbody\n");
}

TEST(IndexCommands, ApplyArguments) {
  fq::testing::FakeGit git;
  // The three expectations differ in --cached, --check and --reverse, with "-" last in each. The
  // third exits with 1, as git apply does for a patch that does not fit.
  git.Expect({"apply", "--cached", "--unidiff-zero", "--reverse", "-"})
      .Expect({"apply", "--unidiff-zero", "-"})
      .Expect({"apply", "--check", "--unidiff-zero", "--reverse", "-"}, "", 1, "error: patch failed");
  auto r = git.Runner();
  EXPECT_OK(ApplyCached(ctx::Background(), r, "P1", true));
  EXPECT_OK(ApplyWorktree(ctx::Background(), r, "P2", false));
  Err e = CheckWorktree(ctx::Background(), r, "P3", true);
  ASSERT_TRUE(e);
  // The exit code survives inside the CommandError, so a caller can tell a refused patch from
  // other failures.
  EXPECT_EQ(e.As<CommandError>()->ExitCode, 1);
  // At counts from zero, so this is the input of the ApplyWorktree call.
  EXPECT_EQ(git.At(1).Stdin, "P2");
}

// None of these lists holds --unidiff-zero, which sets ApplyPatch apart from the three functions
// that take a bare reverse flag.
TEST(IndexCommands, WholePatchArguments) {
  auto applies = [](PatchApply how) {
    return [how](const ctx::Context& c, const Runner& r) { EXPECT_OK(ApplyPatch(c, r, "P", how)); };
  };
  // Switches keep the order --cached, --check, --reverse whichever of them are set. In the last
  // row git exits with 1 and the call must report a failure.
  fq::testing::RunCommandTable({
      {"work tree", applies({}), {"apply", "-"}, "", 0, "P"},
      {"check", applies({.Check = true}), {"apply", "--check", "-"}, "", 0, "P"},
      {"check reversed", applies({.Check = true, .Reverse = true}), {"apply", "--check", "--reverse", "-"}},
      {"index", applies({.Cached = true}), {"apply", "--cached", "-"}},
      {"index check", applies({.Cached = true, .Check = true}), {"apply", "--cached", "--check", "-"}},
      {"index to a tree",
       [](auto& c, auto& r) { EXPECT_OK(ResetIndexToTree(c, r, "t")); }, {"read-tree", "--reset", "t"}},
      {"refused",
       [](auto& c, auto& r) { EXPECT_FALSE(ApplyPatch(c, r, "P", {.Check = true}).ok()); },
       {"apply", "--check", "-"}, "", 1},
  });
}

TEST(IndexCommands, RealGitStageUnstageAndUntracked) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.Write("kept.txt", "content\n");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  ASSERT_OK(StageFile(ctx::Background(), r, "kept.txt"));
  // A staged new file has a status record, but one of an added file, so the answer is false.
  EXPECT_FALSE(IsUntracked(ctx::Background(), r, "kept.txt"));
  // Before the first commit unstaging is a cached removal.
  ASSERT_OK(UnstageFile(ctx::Background(), r, "kept.txt"));
  EXPECT_TRUE(IsUntracked(ctx::Background(), r, "kept.txt"));
  // Only the index entry was removed; the content on disk must be intact.
  EXPECT_EQ(repo.Read("kept.txt"), "content\n");

  repo.Commit("first");
  // git mv stages the deletion of kept.txt together with the addition of moved.txt.
  repo.Git({"mv", "kept.txt", "moved.txt"});
  ASSERT_OK(UnstageFile(ctx::Background(), r, "moved.txt"));
  // An empty diff proves that both halves of the rename were unstaged, although only moved.txt was
  // named.
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "");
  // A path with no status record at all also answers false.
  EXPECT_FALSE(IsUntracked(ctx::Background(), r, "nothing.txt"));

  // The rename is undone in the index; the old path is missing from the work tree.
  EXPECT_TRUE(IsUntracked(ctx::Background(), r, "moved.txt"));
  // The index holds kept.txt again, so the missing file can be written back from there.
  ASSERT_OK(RestoreWorktree(ctx::Background(), r, "kept.txt"));
  EXPECT_EQ(repo.Read("kept.txt"), "content\n");
}

TEST(IndexCommands, PathsAreLiteral) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("seed", "s\n", "seed");
  repo.Write("a*.txt", "1\n");
  repo.Write("ab.txt", "2\n");
  repo.Write(":(glob)x", "3\n");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  // As patterns, "a*.txt" would also take ab.txt and ":(glob)x" would be read as a pathspec with
  // magic. These paths go through standard input.
  ASSERT_OK(StageFiles(ctx::Background(), r, {"a*.txt", ":(glob)x"}));
  // Names come in byte order, and ':' sorts before 'a'.
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), ":(glob)x\na*.txt\n");
  // Unstaging passes the path on the command line, so here it is the literal runner that keeps the
  // star from being a wildcard.
  ASSERT_OK(UnstageFiles(ctx::Background(), r, {"a*.txt"}));
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), ":(glob)x\n");
}

TEST(IndexCommands, StageFilesTakesEveryKindOfChange) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("edit.txt", "1\n", "edit");
  repo.CommitFile("gone.txt", "g\n", "gone");
  repo.Write("edit.txt", "2\n");
  repo.Write("dir with space/new.txt", "n\n");
  std::filesystem::remove(repo.Root() / "gone.txt");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  // One call covers a modified, a deleted and a new file. The last two depend on --remove and
  // --add.
  ASSERT_OK(StageFiles(ctx::Background(), r, {"edit.txt", "gone.txt", "dir with space/new.txt"}));
  // The list is sorted by path, and git puts quotes around the name that contains spaces.
  EXPECT_EQ(repo.Git({"status", "--porcelain"}), "A  \"dir with space/new.txt\"\nM  edit.txt\nD  gone.txt\n");
}

// The one-path status must answer exactly as a search of the whole status
// did, for every kind of path the callers pass.
TEST(IndexCommands, UntrackedOfOnePathAgreesWithTheWholeStatus) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.Write("swap/inner.txt", "inner\n");
  repo.CommitFile("tracked.txt", "t\n", "seed");
  // The index holds a folder where the work tree now has a file.
  std::filesystem::remove_all(repo.Root() / "swap");
  repo.Write("swap", "a file\n");
  repo.Write(".gitignore", "*.log\n");
  repo.Write("tracked.txt", "changed\n");
  repo.Write("new.txt", "n\n");
  repo.Write("a*.txt", "1\n");
  repo.Write("ab.txt", "2\n");
  repo.Write("dir/inner.txt", "i\n");
  repo.Write("with space.txt", "s\n");
  repo.Write("skip.log", "l\n");
  repo.Write("staged.txt", "s\n");
  repo.Git({"add", "staged.txt"});
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto whole = ReadStatus(ctx::Background(), r);
  ASSERT_OK(whole);
  // The reference answer: the first record of the full status with exactly this path decides, and
  // no record means false.
  auto before = [&](const std::string& path) {
    for (const auto& f : whole->Files)
      if (f.Path == path) return f.Untracked;
    return false;
  };
  // The list mixes ordinary files with names that could match too much or nothing. "a?.txt" is no
  // file but would match ab.txt as a pattern, "dir" and "dir/" name a folder whose files are
  // listed instead, skip.log is ignored, and "../outside.txt" lies outside the repository.
  for (const std::string path : {"tracked.txt", "new.txt", "a*.txt", "ab.txt", "a?.txt", "dir", "dir/inner.txt",
                                 "dir/", "with space.txt", "skip.log", "staged.txt", "missing.txt", "", ".",
                                 ":(glob)*.txt", "../outside.txt", "swap"}) {
    EXPECT_EQ(IsUntracked(ctx::Background(), r, path), before(path)) << path;
    // The stricter answer also needs an index with nothing at or under the
    // path, so that the path's work-tree diff is known to be empty.
    const auto listed = repo.Try({"ls-files", "--", path});
    // An empty path or a failed listing counts as indexed, since UntrackedAndUnindexed answers
    // false in both cases.
    const bool indexed = path.empty() || listed.Exit != 0 || !listed.Stdout.empty();
    EXPECT_EQ(UntrackedAndUnindexed(ctx::Background(), r, path), before(path) && !indexed) << path;
  }
  // The loop compares two answers, which would also agree if both were wrongly false. These lines
  // fix the values: swap is untracked as a file, yet swap/inner.txt in the index makes the
  // stricter answer false.
  EXPECT_TRUE(IsUntracked(ctx::Background(), r, "swap"));
  EXPECT_FALSE(UntrackedAndUnindexed(ctx::Background(), r, "swap"));
  EXPECT_TRUE(IsUntracked(ctx::Background(), r, "a*.txt"));
}

TEST(IndexCommands, RealGitCommitAndUndo) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.Write("a.txt", "1\n");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  ASSERT_OK(StageFile(ctx::Background(), r, "a.txt"));
  // With default options the cleanup is strip, so the line starting with # must not reach the
  // commit.
  auto first = Commit(ctx::Background(), r, "# comment stripped\nfirst\n", {});
  ASSERT_OK(first);
  EXPECT_EQ(first->Hash, repo.Head());
  // The message is "first" and a newline; git log adds the second newline.
  EXPECT_EQ(repo.Git({"log", "-1", "--format=%B"}), "first\n\n");

  // Nothing is staged, so git commit refuses, and the failure must arrive as a CommandError before
  // any hash is read.
  auto empty = Commit(ctx::Background(), r, "nothing", {});
  ASSERT_FALSE(empty.ok());
  ASSERT_NE(empty.error().As<CommandError>(), nullptr);

  repo.Write("a.txt", "2\n");
  ASSERT_OK(StageFile(ctx::Background(), r, "a.txt"));
  ASSERT_OK(Commit(ctx::Background(), r, "second", {}));
  ASSERT_OK(UndoLastCommit(ctx::Background(), r));
  // HEAD is back at the first commit, while the second version of a.txt is still in the index.
  EXPECT_EQ(repo.Head(), first->Hash);
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "a.txt\n");

  // The only commit of a branch: the branch becomes unborn, files stay staged.
  ASSERT_OK(UndoLastCommit(ctx::Background(), r));
  // HEAD no longer resolves, because the branch it names has lost its ref.
  EXPECT_NE(repo.Try({"rev-parse", "--verify", "HEAD"}).Exit, 0);
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "a.txt\n");

  // A detached root commit keeps the reset's error.
  std::string root = repo.Commit("root again");
  // Detaching at a root commit makes both the reset and the symbolic-ref probe fail, so the ref
  // must not be deleted.
  repo.Git({"checkout", "-q", "--detach", root});
  Err e = UndoLastCommit(ctx::Background(), r);
  ASSERT_TRUE(e);
  EXPECT_THAT(e.Text(), ::testing::HasSubstr("git reset --soft HEAD^1"));
}

TEST(IndexCommands, RestoresResetsAndCleans) {
  // This setting makes git take pathspecs literally. The rows that pass a caller's paths expect
  // it; the row for StageAll does not, as its only path is the fixed ".".
  const std::vector<std::string> literal = {"GIT_LITERAL_PATHSPECS=1"};
  fq::testing::RunCommandTable({
      {"from a source", [](auto& c, auto& r) { EXPECT_OK(RestoreFromSource(c, r, "stash@{0}^3", {"a", "-b"})); },
       {"restore", "--source=stash@{0}^3", "--worktree", "--", "a", "-b"}, "", 0, std::nullopt, "", literal},
      {"from HEAD", [](auto& c, auto& r) { EXPECT_OK(RestoreFromHead(c, r, "a*")); },
       {"restore", "--source=HEAD", "--staged", "--worktree", "--", "a*"}, "", 0, std::nullopt, "", literal},
      {"reset paths", [](auto& c, auto& r) { EXPECT_OK(ResetPaths(c, r, {"a", "b"})); },
       {"reset", "--quiet", "--", "a", "b"}, "", 0, std::nullopt, "", literal},
      {"checkout from the index", [](auto& c, auto& r) { EXPECT_OK(CheckoutIndexFile(c, r, "a")); },
       {"checkout-index", "-f", "--", "a"}, "", 0, std::nullopt, "", literal},
      {"stage all", [](auto& c, auto& r) { EXPECT_OK(StageAll(c, r)); }, {"add", "-A", "--", "."}},
      {"clean", [](auto& c, auto& r) { EXPECT_OK(CleanPaths(c, r, {"a", "b*"})); },
       {"clean", "-f", "--", "a", "b*"}, "", 0, std::nullopt, "", literal},
  });
  fq::testing::FakeGit none;
  // "--staged" as a source is refused by the option check, so the fake needs no expectation.
  EXPECT_FALSE(RestoreFromSource(ctx::Background(), none.Runner(), "--staged", {"a"}).ok());
  EXPECT_OK(CleanPaths(ctx::Background(), none.Runner(), {}));
}

TEST(IndexCommands, CleanSplitsLongPathListsAndStopsAtAFailure) {
  // big has 40960 bytes, so big + "1" counts 40962 with its extra byte. Adding the 40961 of big +
  // "2" gives 81923, above the limit of 65536, so a new command starts; "c" still fits beside it.
  const std::string big(40 * 1024, 'x');
  fq::testing::FakeGit git;
  git.Expect({"clean", "-f", "--", big + "1"})
      .Expect({"clean", "-f", "--", big + "2", "c"})
      .Expect({"clean", "-f", "--", big + "3", "d"}, "", 1);
  // The third command fails, so the path ending in 4 must not be tried.
  EXPECT_FALSE(CleanPaths(ctx::Background(), git.Runner(), {big + "1", big + "2", "c", big + "3", "d", big + "4"}).ok());
}

}  // namespace
}  // namespace fq::git
