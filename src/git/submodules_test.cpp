// Submodule commands: their argument lists, the removal's order, and the unpushed count.
#include "git/submodules.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"

namespace fq::git {
namespace {

// Checks the submodule commands against a fake git, so no repository is needed. The table pairs a
// call with the exact arguments it must produce, and where it matters with the output or exit code
// git answers with; the two later tests script the commands of removal and registration in order.
// A failing first command is scripted without a successor, which shows that the second is not
// attempted.
TEST(SubmodulesTest, ArgumentLists) {
  fq::testing::RunCommandTable({
      {"add on the default branch", [](auto& c, auto& r) { EXPECT_OK(AddSubmodule(c, r, "https://h/x", "lib/x", "")); },
       {"submodule", "add", "--", "https://h/x", "lib/x"}},
      {"add on a branch", [](auto& c, auto& r) { EXPECT_OK(AddSubmodule(c, r, "https://h/x", "-x", "dev")); },
       {"submodule", "add", "-b", "dev", "--", "https://h/x", "-x"}},
      {"sync", [](auto& c, auto& r) { EXPECT_OK(SyncSubmodules(c, r)); }, {"submodule", "sync", "--recursive"}},
      {"update all", [](auto& c, auto& r) { EXPECT_OK(UpdateSubmodules(c, r, "")); },
       {"submodule", "update", "--init", "--recursive"}},
      {"update one", [](auto& c, auto& r) { EXPECT_OK(UpdateSubmodules(c, r, "lib/x")); },
       {"submodule", "update", "--init", "--recursive", "--", "lib/x"}},
      {"update to remote, detached", [](auto& c, auto& r) { EXPECT_OK(UpdateSubmodulesRemote(c, r, "", false)); },
       {"submodule", "update", "--init", "--recursive", "--remote"}},
      {"update to remote, merged", [](auto& c, auto& r) { EXPECT_OK(UpdateSubmodulesRemote(c, r, "lib/x", true)); },
       {"submodule", "update", "--init", "--recursive", "--remote", "--merge", "--", "lib/x"}},
      {"update failure", [](auto& c, auto& r) { EXPECT_FALSE(UpdateSubmodules(c, r, "").ok()); },
       {"submodule", "update", "--init", "--recursive"}, "", 1},
      {"unpushed", [](auto& c, auto& r) { EXPECT_EQ(CountUnpushedCommits(c, r).value(), 3); },
       {"rev-list", "--count", "HEAD", "--branches", "--not", "--remotes"}, " 3\n"},
      {"unreadable count", [](auto& c, auto& r) { EXPECT_EQ(CountUnpushedCommits(c, r).value(), 0); },
       {"rev-list", "--count", "HEAD", "--branches", "--not", "--remotes"}, "x\n"},
  });
}

TEST(SubmodulesTest, RemovalDeinitialisesFirstAndStopsOnItsFailure) {
  {
    // The inner scope ends this fake before the next one is made, so the success and failure cases
    // do not share expectations.
    fq::testing::FakeGit git;
    git.Expect({"submodule", "deinit", "-f", "--", "lib/x"}).Expect({"rm", "-f", "--", "lib/x"});
    EXPECT_OK(RemoveSubmodule(ctx::Background(), git.Runner(), "lib/x"));
  }
  fq::testing::FakeGit git;
  // deinit exits with 1 and no rm is expected after it: the index entry and files must stay when
  // deinitialising fails.
  git.Expect({"submodule", "deinit", "-f", "--", "lib/x"}, "", 1);
  EXPECT_FALSE(RemoveSubmodule(ctx::Background(), git.Runner(), "lib/x").ok());
}

// Covers both shapes of the update-index call: with a .gitmodules blob two entries go into one
// command, without it only the gitlink does.
TEST(SubmodulesTest, RegisterPutsTheGitlinkBackThenItsConfiguration) {
  const std::string commit(40, 'a');
  {
    fq::testing::FakeGit git;
    // The comma and blank in "lib/x, y" show that the path is passed unquoted and unescaped, as
    // the tail of the --cacheinfo value and again as a plain argument to init.
    git.Expect({"update-index", "--add", "--cacheinfo", "160000," + commit + ",lib/x, y", "--cacheinfo",
                "100644," + std::string(40, 'b') + ",.gitmodules"})
        .Expect({"submodule", "init", "--", "lib/x, y"});
    EXPECT_OK(RegisterSubmodule(ctx::Background(), git.Runner(), "lib/x, y", commit, std::string(40, 'b')));
  }
  fq::testing::FakeGit git;
  // The empty modules argument leaves out the second --cacheinfo, and exit code 1 must end the
  // call before init.
  git.Expect({"update-index", "--add", "--cacheinfo", "160000," + commit + ",lib/x"}, "", 1);
  EXPECT_FALSE(RegisterSubmodule(ctx::Background(), git.Runner(), "lib/x", commit, "").ok());
}

}  // namespace
}  // namespace fq::git
