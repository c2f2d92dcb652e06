// The resets: their argument lists, the refused targets, and what each does to a real repository.
#include "git/reset.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Checks the resets first against a scripted git, then in a real repository. The scripted part
// expects four commands only, as the refused targets must fail before git is run. The real part
// chains its resets, each starting from the state the previous one left.
TEST(ResetTest, ArgumentsAndRefusals) {
  fq::testing::FakeGit git;
  git.Expect({"reset", "--soft", "HEAD~1"})
      .Expect({"reset", "--mixed", "abc"})
      .Expect({"reset", "--hard", "v1"})
      .Expect({"reset", "--mixed", "-q", "refs/fernquill/split/1"});
  auto r = git.Runner();
  auto c = ctx::Background();
  EXPECT_OK(ResetSoft(c, r, " HEAD~1 "));
  EXPECT_OK(ResetMixed(c, r, "abc"));
  EXPECT_OK(ResetHard(c, r, "v1"));
  EXPECT_OK(ResetMixedQuiet(c, r, "refs/fernquill/split/1"));
  EXPECT_EQ(ResetHard(c, r, "   ").Text(), "empty reset target");
  EXPECT_NE(ResetHard(c, r, "--merge").Text().find("must not start with"), std::string::npos);
  EXPECT_NE(ResetSoft(c, r, " -q").Text().find("must not start with"), std::string::npos);
  EXPECT_EQ(ResetMixedQuiet(c, r, "").Text(), "empty reset target");
}

TEST(ResetTest, RealRepository) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string first = repo.CommitFile("f.txt", "one\ntwo\nthree\n", "first");
  std::string second = repo.CommitFile("f.txt", "one\nTWO\nthree\n\n", "second");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  ASSERT_OK(ResetHard(c, r, first));
  EXPECT_EQ(repo.Head(), first);
  EXPECT_EQ(repo.Read("f.txt"), "one\ntwo\nthree\n");
  // HEAD moves to the second commit while the index and the file keep the first one's content, so
  // the staged diff is not empty.
  ASSERT_OK(ResetSoft(c, r, second));
  EXPECT_EQ(repo.Read("f.txt"), "one\ntwo\nthree\n");
  EXPECT_NE(repo.Git({"diff", "--cached", "--name-only"}), "");
  // Resetting to HEAD moves no branch; it only refills the index from the second commit, which
  // empties the staged diff.
  ASSERT_OK(ResetMixed(c, r, "HEAD"));
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "");
}

}  // namespace
}  // namespace fq::git
