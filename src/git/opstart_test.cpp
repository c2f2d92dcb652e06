// Tests of the operation starters and the continue, skip and abort commands.
#include "git/opstart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "git/opstate.h"
#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

using fq::testing::FakeGit;
using ::testing::HasSubstr;

// Pins the commands that start and move git operations. Starters run against a fake git that lists
// the expected argument lists. The movers run against a temporary git folder in which marker files
// stand for the operation in progress, so the choice of command is tested together with the state
// reading. A last test takes a real conflict through continue and another through abort.
TEST(OpStartArgsTest, Starters) {
  FakeGit git;
  // These ten commands match, in order, the ten successful calls below.
  git.Expect({"merge", "--squash", "dev"})
      .Expect({"merge", "--no-ff", "--no-edit", "dev"})
      .Expect({"merge", "--no-edit", "dev"})
      .Expect({"merge", "--no-edit", " dev"})
      .Expect({"rebase", "main"})
      .Expect({"cherry-pick", "abc"})
      .Expect({"cherry-pick", "c1", "c2", "c3"})
      .Expect({"revert", "--no-edit", "abc"})
      .Expect({"revert", "--no-edit", "c2", "c1"})
      .Expect({"revert", "--no-edit", "-m", "2", "abc"});
  auto r = git.Runner();
  auto c = ctx::Background();
  // Both flags are set, yet only --squash is expected, and the spaces around the name are gone.
  EXPECT_OK(MergeInto(c, r, " dev ", true, true));
  EXPECT_OK(MergeInto(c, r, "dev", true, false));
  EXPECT_OK(MergeInto(c, r, "dev", false, false));
  // Merge does not trim, so the leading space is expected in the argument.
  EXPECT_OK(Merge(c, r, " dev"));
  EXPECT_OK(Rebase(c, r, " main "));
  EXPECT_OK(CherryPick(c, r, "abc "));
  EXPECT_OK(CherryPickMany(c, r, {"c1", "c2", "c3"}));
  EXPECT_OK(Revert(c, r, " abc"));
  EXPECT_OK(RevertMany(c, r, {"c2", "c1"}));
  EXPECT_OK(RevertMerge(c, r, " abc ", 2));

  // Each refusal is produced while the array is being filled, and its text is compared in the loop
  // after it. With an empty commit and parent 0, RevertMerge reports the commit, because that
  // check comes first.
  struct Refusal {
    Err got;
    const char* want;
  } refusals[] = {
      {MergeInto(c, r, "   ", false, false), "merge requires a branch"},
      {Rebase(c, r, ""), "rebase requires an upstream"},
      {CherryPick(c, r, " "), "cherry-pick requires a commit"},
      {CherryPickMany(c, r, {}), "cherry-pick requires at least one commit"},
      {Revert(c, r, ""), "revert requires a commit"},
      {RevertMany(c, r, {}), "revert requires at least one commit"},
      {RevertMerge(c, r, "", 0), "revert requires a commit"},
      {RevertMerge(c, r, "abc", 0), "revert parent must be 1 or greater"},
  };
  for (const auto& x : refusals) EXPECT_EQ(x.got.Text(), x.want);
  // An upstream such as "--exec=..." would run a command for every commit.
  EXPECT_THAT(Rebase(c, r, "--exec=touch pwned").Text(), HasSubstr("must not start with"));
  // The bad entry is second, which shows that the list is checked beyond its first name.
  EXPECT_THAT(CherryPickMany(c, r, {"a", "--strategy=x"}).Text(), HasSubstr("must not start with"));
}

// The mover commands by the operation found in a fake git folder.
TEST(OpStartArgsTest, InteractiveRebaseRunsNoEditorButTheScript) {
  // The quotes in '/t/s' must reach the environment untouched, since a shell will read them. In
  // the root row the base is empty and --root takes its place.
  fq::testing::RunCommandTable({
      {"onto a base", [](auto& c, auto& r) { EXPECT_OK(StartInteractiveRebase(c, r, "b", false, false, "'/t/s'")); },
       {"rebase", "-i", "b"}, "", 0, std::nullopt, "", {"GIT_SEQUENCE_EDITOR='/t/s'", "GIT_EDITOR=true"}},
      {"from the root", [](auto& c, auto& r) { EXPECT_OK(StartInteractiveRebase(c, r, "", true, true, "s")); },
       {"rebase", "-i", "--no-autosquash", "--root"}, "", 0, std::nullopt, "", {"GIT_SEQUENCE_EDITOR=s"}},
      {"continue", [](auto& c, auto& r) { EXPECT_OK(ContinueRebase(c, r)); }, {"rebase", "--continue"}, "", 0,
       std::nullopt, "", {"GIT_EDITOR=true"}},
      {"abort", [](auto& c, auto& r) { EXPECT_OK(AbortRebase(c, r)); }, {"rebase", "--abort"}},
  });
}

// Gives each test a runner whose git folder is an empty temporary one. A test creates marker files
// to set the operation in progress, then calls the movers, which read the state afresh each time.
struct MoverTest : ::testing::Test {
  fq::testing::TempDir gitDir;
  FakeGit git;
  Runner r;
  void SetUp() override {
    r = git.Runner();
    r.GitDir = gitDir.str();
    // AbsoluteGitDir asks git once; the fake answers with the folder.
    git.Expect({"rev-parse", "--absolute-git-dir"}, gitDir.str() + "\n");
  }
  // The markers used here are recognised by existing, so their content does not matter.
  void marker(const std::string& rel) { fq::testing::WriteFile(gitDir / rel, "x\n"); }
};

TEST_F(MoverTest, NoOperationRefusesAll) {
  auto c = ctx::Background();
  EXPECT_EQ(ContinueOperation(c, r).Text(), "no operation to continue");
  EXPECT_EQ(SkipOperation(c, r).Text(), "no operation to skip");
  EXPECT_EQ(AbortOperation(c, r).Text(), "no operation to abort");
}

TEST_F(MoverTest, BisectAndMergeRows) {
  auto c = ctx::Background();
  // A bisect can only be aborted; continue and skip are refused as if nothing were in progress.
  marker("BISECT_LOG");
  git.Expect({"bisect", "reset"});
  EXPECT_EQ(ContinueOperation(c, r).Text(), "no operation to continue");
  EXPECT_EQ(SkipOperation(c, r).Text(), "no operation to skip");
  EXPECT_OK(AbortOperation(c, r));
  // BISECT_LOG is still there, so these rows also show that a merge takes precedence over a
  // bisect.
  marker("MERGE_HEAD");
  git.Expect({"merge", "--continue"}).WithEnv({"GIT_EDITOR=true"}).Expect({"merge", "--abort"});
  EXPECT_OK(ContinueOperation(c, r));
  EXPECT_EQ(SkipOperation(c, r).Text(), "no operation to skip");
  EXPECT_OK(AbortOperation(c, r));
}

TEST_F(MoverTest, AmRows) {
  auto c = ctx::Background();
  // The "applying" file is what tells am from a rebase; the rebase-apply folder alone would be
  // read as a rebase.
  marker("rebase-apply/applying");
  git.Expect({"am", "--continue"}).Expect({"am", "--skip"}).Expect({"am", "--abort"});
  EXPECT_OK(ContinueOperation(c, r));
  EXPECT_OK(SkipOperation(c, r));
  EXPECT_OK(AbortOperation(c, r));
}

TEST(OpStartRepoTest, ConflictingCherryPickContinuesWithoutEditor) {
  fq::testing::GitRepo repo;
  repo.Init();
  // Both branches change the same line of this base, so the pick and the later merge must
  // conflict.
  repo.CommitFile("f.txt", "base\n", "base");
  repo.Git({"switch", "-c", "other"});
  std::string pick = repo.CommitFile("f.txt", "theirs\n", "their change");
  repo.Git({"switch", "main"});
  repo.CommitFile("f.txt", "ours\n", "our change");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  // A conflict makes git exit with an error, but the operation stays open, as the next check
  // shows.
  EXPECT_FALSE(CherryPick(c, r, pick).ok());
  EXPECT_EQ(ReadOperation(c, r).Kind, "cherry-pick");
  // Writing the resolved text and staging it is what allows git to continue.
  repo.Write("f.txt", "merged\n");
  repo.Git({"add", "f.txt"});
  ASSERT_OK(ContinueOperation(c, r));  // would hang or fail if an editor were asked for
  EXPECT_TRUE(ReadOperation(c, r).Empty());
  // The message of the picked commit survives, because the substitute editor left it alone.
  EXPECT_EQ(repo.Git({"log", "-1", "--format=%s"}), "their change\n");

  // The pick did not join the histories, so merging the same branch conflicts again and leaves a
  // merge to abort.
  EXPECT_FALSE(MergeInto(c, r, "other", true, false).ok());
  EXPECT_EQ(ReadOperation(c, r).Kind, "merge");
  ASSERT_OK(AbortOperation(c, r));
  EXPECT_TRUE(ReadOperation(c, r).Empty());
}

}  // namespace
}  // namespace fq::git
