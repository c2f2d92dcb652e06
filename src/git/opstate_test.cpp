// Tests of operation state read from git folder marker files.
#include "git/opstate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

using ::testing::ElementsAre;
namespace fs = std::filesystem;

// Runs no git: operationAt needs only a path, so a temporary directory with hand-written marker
// files serves as the git folder.
struct GitFolder : ::testing::Test {
  fq::testing::TempDir dir;
  // Must stay declared after dir, since members are initialised in declaration order.
  std::string g = dir.str();
  void put(const std::string& rel, const std::string& content = "") { fq::testing::WriteFile(dir / rel, content); }
};

// Markers pile up and none is removed, so each new kind shows that its marker outranks those
// already there. Adding them in the opposite order would prove nothing.
TEST_F(GitFolder, KindPrecedence) {
  EXPECT_TRUE(operationAt(g).Empty());
  put("BISECT_LOG");
  EXPECT_EQ(operationAt(g).Kind, "bisect");
  put("REVERT_HEAD");
  EXPECT_EQ(operationAt(g).Kind, "revert");
  put("CHERRY_PICK_HEAD");
  EXPECT_EQ(operationAt(g).Kind, "cherry-pick");
  put("MERGE_HEAD");
  EXPECT_EQ(operationAt(g).Kind, "merge");
  EXPECT_EQ(operationAt(g).Step, 0);
  // An empty folder is enough for "rebase"; the applying file inside it is what turns the kind
  // into "am".
  fs::create_directory(dir / "rebase-apply");
  EXPECT_EQ(operationAt(g).Kind, "rebase");
  fs::create_directory(dir / "rebase-merge");
  EXPECT_EQ(operationAt(g).Kind, "rebase");
}

TEST_F(GitFolder, AmStepsWithoutTodos) {
  put("rebase-apply/applying");
  put("rebase-apply/next", "2\n");
  put("rebase-apply/last", "5");
  put("rebase-apply/git-rebase-todo", "pick abc x\n");
  Operation op = operationAt(g);
  EXPECT_EQ(op.Kind, "am");
  EXPECT_EQ(op.Step, 2);
  EXPECT_EQ(op.Total, 5);
  EXPECT_TRUE(op.Todos.empty());
}

TEST_F(GitFolder, RebaseMergeDetailTodosAndStop) {
  put("rebase-merge/msgnum", "3\n");
  // Not a number, so Total reads as 0 while Step is still filled.
  put("rebase-merge/end", "x");
  std::string todo;
  // Comments and blank lines do not use up the limit of 32 entries: c1 to c32 are kept, c33 to c40
  // dropped.
  for (int i = 1; i <= 40; ++i) todo += "  pick c" + std::to_string(i) + " subject " + std::to_string(i) + "\n# note\n\n";
  put("rebase-merge/git-rebase-todo", todo);
  Operation op = operationAt(g);
  EXPECT_EQ(op.Step, 3);
  EXPECT_EQ(op.Total, 0);
  ASSERT_EQ(op.Todos.size(), 32u);
  EXPECT_EQ(op.Todos.front(), "pick c1 subject 1");
  EXPECT_EQ(op.Todos.back(), "pick c32 subject 32");
  EXPECT_EQ(op.Detail, "pick c1 subject 1");
  EXPECT_EQ(op.Stopped, "");

  put("rebase-merge/message", "\n  \n" + std::string(100, 'm') + "\nsecond\n");
  op = operationAt(g);
  EXPECT_EQ(op.Detail, std::string(80, 'm') + "\xE2\x80\xA6");

  fs::remove(dir / "rebase-merge/message");
  fs::remove(dir / "rebase-merge/git-rebase-todo");
  put("rebase-merge/stopped-sha", "0123456789abcdef0123456789abcdef01234567\n");
  put("rebase-merge/done", "pick a x\nedit b y\n\n# comment\n");
  op = operationAt(g);
  EXPECT_EQ(op.Detail, "0123456789ab");
  EXPECT_EQ(op.Stopped, "0123456789abcdef0123456789abcdef01234567");
  EXPECT_TRUE(op.EditStop);
}

TEST(OperationRules, EditStopAndTruncation) {
  EXPECT_TRUE(lastDoneCommandIsEdit("pick a\nE b\n"));
  EXPECT_FALSE(lastDoneCommandIsEdit("edit a\npick b\n"));
  EXPECT_FALSE(lastDoneCommandIsEdit(""));
  EXPECT_FALSE(lastDoneCommandIsEdit("# only\n\n"));
  EXPECT_EQ(truncateDetail("  short  "), "short");
  // 81 characters of three bytes each: the limit counts characters, so 80 * 3 = 240 bytes stay and
  // none is split.
  std::string cjk;
  for (int i = 0; i < 81; ++i) cjk += "\xE4\xB8\xAD";
  EXPECT_EQ(truncateDetail(cjk), cjk.substr(0, 240) + "\xE2\x80\xA6");
  EXPECT_THAT(rebaseTodoLines("a\n#b\n  c  \n"), ElementsAre("a", "c"));
}

TEST(Operation, RealRebaseStopAndCachedGitDir) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("f", "base\n", "base");
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFile("f", "topic\n", "topic change");
  repo.Git({"checkout", "-q", "main"});
  repo.CommitFile("f", "main\n", "main change");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  EXPECT_TRUE(ReadOperation(ctx::Background(), r).Empty());
  // Both branches rewrote the only line of f, so replaying the single topic commit stops on a
  // conflict, at step 1 of 1.
  repo.Try({"rebase", "main", "topic"});
  Operation op = ReadOperation(ctx::Background(), r);
  EXPECT_EQ(op.Kind, "rebase");
  EXPECT_EQ(op.Step, 1);
  EXPECT_EQ(op.Total, 1);
  EXPECT_EQ(op.Detail, "topic change");
  EXPECT_FALSE(op.Stopped.empty());
  EXPECT_FALSE(op.EditStop);
  repo.Git({"rebase", "--abort"});
  EXPECT_TRUE(ReadOperation(ctx::Background(), r).Empty());
}

TEST(Operation, GitFolderIsAskedOnceAndRetriedAfterFailure) {
  fq::testing::FakeGit git;
  // Only two answers are scripted for three lookups. The failure is not remembered, the copy's
  // success is, and r then gets it from the state both share.
  git.Expect({"rev-parse", "--absolute-git-dir"}, "", 128, "fatal: not a git repository")
      .Expect({"rev-parse", "--absolute-git-dir"}, "/nowhere/.git\n");
  Runner r = git.Runner();
  Runner copy = r;
  EXPECT_TRUE(ReadOperation(ctx::Background(), r).Empty());
  EXPECT_EQ(AbsoluteGitDir(ctx::Background(), copy), "/nowhere/.git");
  EXPECT_EQ(AbsoluteGitDir(ctx::Background(), r), "/nowhere/.git");
}

}  // namespace
}  // namespace fq::git
