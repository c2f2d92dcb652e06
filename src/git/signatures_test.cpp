// Signature reads and the verify commands: argument lists, refusals, and an unsigned commit and tag of a real repository.
#include "git/signatures.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Checks the signature functions at two levels. A command table pairs each call with the arguments
// it must produce and the canned output, exit code and error output it gets back; the later tests
// pass option-like names, then run real git on an unsigned commit and tag. No state is shared, so
// each test sets up its own runner and context.
TEST(SignaturesTest, ArgumentListsAndAnswers) {
  fq::testing::RunCommandTable({
      {"commit object", [](auto& c, auto& r) { EXPECT_EQ(CommitObjectText(c, r, "abc").value(), "tree t\n"); },
       {"cat-file", "commit", "abc"}, "tree t\n"},
      {"tag object", [](auto& c, auto& r) { EXPECT_EQ(TagObjectText(c, r, "v1").value(), "object o\n"); },
       {"cat-file", "-p", "refs/tags/v1"}, "object o\n"},
      {"signature fields",
       [](auto& c, auto& r) { EXPECT_EQ(CommitSignatureFields(c, r, "abc").value(), "G\nme\nK\nF\n"); },
       {"log", "-1", "--format=%G?%n%GS%n%GK%n%GF", "abc"}, "G\nme\nK\nF\n"},
      {"verified commit",
       [](auto& c, auto& r) {
         RunResult res = VerifyCommitSignature(c, r, "abc");
         EXPECT_TRUE(res.ok());
         EXPECT_EQ(res.Stderr, "[GNUPG:] GOODSIG\n");
       },
       {"verify-commit", "--raw", "abc"}, "", 0, std::nullopt, "[GNUPG:] GOODSIG\n"},
      {"bad tag keeps its output",
       [](auto& c, auto& r) {
         // Exit code 1 makes ok() false, yet the error text stays in the result for the caller to
         // show.
         RunResult res = VerifyTagSignature(c, r, "v1");
         EXPECT_FALSE(res.ok());
         EXPECT_EQ(res.Stderr, "BAD signature\n");
       },
       {"tag", "-v", "v1"}, "", 1, std::nullopt, "BAD signature\n"},
  });
}

// Each name starts with a dash, so the function's own CheckNotOption must fail it.
TEST(SignaturesTest, OptionLikeNamesRunNothing) {
  fq::testing::FakeGit git;
  auto r = git.Runner();
  auto c = ctx::Background();
  EXPECT_FALSE(CommitObjectText(c, r, "--batch").ok());
  EXPECT_FALSE(CommitSignatureFields(c, r, "--all").ok());
  EXPECT_FALSE(VerifyCommitSignature(c, r, "-v").ok());
  EXPECT_FALSE(VerifyTagSignature(c, r, "-l").ok());
}

TEST(SignaturesTest, UnsignedCommitAndTag) {
  fq::testing::GitRepo repo;
  repo.Init();
  const std::string head = repo.CommitFile("f.txt", "x\n", "first");
  // -a makes a tag object with its own message; a lightweight tag would print the commit, which
  // lacks the word release.
  repo.Git({"tag", "-a", "-m", "release", "v1"});
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  EXPECT_EQ(CommitObjectText(c, r, head).value().find("gpgsig"), std::string::npos);
  // N is git's letter for no signature, and the %n after it gives the newline.
  EXPECT_EQ(CommitSignatureFields(c, r, head).value().substr(0, 2), "N\n");
  EXPECT_FALSE(VerifyCommitSignature(c, r, head).ok());
  EXPECT_NE(TagObjectText(c, r, "v1").value().find("release"), std::string::npos);
  EXPECT_FALSE(VerifyTagSignature(c, r, "v1").ok());
}

}  // namespace
}  // namespace fq::git
