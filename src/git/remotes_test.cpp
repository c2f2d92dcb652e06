// A remote's branch tip and the leased force push: argument lists and a real remote.
#include "git/remotes.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Checks the remote commands by their argument lists and then against a second repository acting
// as the remote. The table separates a missing branch, which is an empty tip, from a failed
// command, which is an error. The real test lets a push with a stale lease fail before one with
// the right lease moves the branch back.
TEST(RemotesTest, ArgumentListsAndAnswers) {
  fq::testing::RunCommandTable({
      {"names", [](auto& c, auto& r) { EXPECT_EQ(RemoteNames(c, r).value(), (std::vector<std::string>{"b", "a"})); },
       {"remote"}, "b\n\n a\n"},
      {"tip", [](auto& c, auto& r) { EXPECT_EQ(RemoteBranchTip(c, r, "origin", "main").value(), "abc"); },
       {"ls-remote", "origin", "refs/heads/main"}, "abc\trefs/heads/main\n"},
      {"no such branch", [](auto& c, auto& r) { EXPECT_EQ(RemoteBranchTip(c, r, "origin", "x").value(), ""); },
       {"ls-remote", "origin", "refs/heads/x"}},
      {"unreachable", [](auto& c, auto& r) { EXPECT_FALSE(RemoteBranchTip(c, r, "origin", "x").ok()); },
       {"ls-remote", "origin", "refs/heads/x"}, "", 128},
      {"leased push", [](auto& c, auto& r) { EXPECT_OK(ForcePushWithLease(c, r, "origin", "main", "new", "old")); },
       {"push", "--recurse-submodules=no", "--force-with-lease=refs/heads/main:old", "origin", "new:refs/heads/main"}},
  });
}

TEST(RemotesTest, LeaseHoldsOnlyWhileTheTipIsExpected) {
  fq::testing::GitRepo remote;
  remote.Init();
  std::string first = remote.CommitFile("f.txt", "1\n", "first");
  std::string second = remote.CommitFile("f.txt", "2\n", "second");
  fq::testing::GitRepo local;
  local.Init();
  local.Git({"remote", "add", "origin", remote.Str()});
  // Brings both commits into the local repository, which has none of its own to push.
  local.Git({"fetch", "-q", "origin"});
  // By default git refuses a push to the branch checked out in a non-bare repository, so the
  // remote leaves main first.
  remote.Git({"checkout", "-q", "--detach"});
  auto r = fq::testing::RunnerFor<Runner>(local);
  auto c = ctx::Background();
  EXPECT_EQ(RemoteBranchTip(c, r, "origin", "main").value(), second);
  // The lease names the first commit while main is at the second, so the push is rejected and the
  // tip stays for the next attempt.
  EXPECT_FALSE(ForcePushWithLease(c, r, "origin", "main", first, first).ok());
  ASSERT_OK(ForcePushWithLease(c, r, "origin", "main", first, second));
  EXPECT_EQ(RemoteBranchTip(c, r, "origin", "main").value(), first);
}

}  // namespace
}  // namespace fq::git
