// Branch upstreams, merged tips and name checks: argument lists, refusals, and the answers of a real repository.
#include "git/branches.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Checks the branch functions from three sides: exact argument lists with canned answers, names
// refused before git runs, and a real repository. The table pairs a call with the arguments it
// must produce, the output it gets and, where given, a failing exit code. The repository test then
// shows that git's real output fits the same parsing.
TEST(BranchesTest, ArgumentListsAndAnswers) {
  // Three cases share this list and differ in the answer: an upstream, an empty one, and no line
  // at all.
  const std::vector<std::string> upstream = {"for-each-ref", "--format=%(upstream)%00%(upstream:short)",
                                             "refs/heads/a"};
  const std::vector<std::string> merged = {"branch", "--merged", "HEAD",
                                           "--format=%(refname:short)%00%(objectname)"};
  fq::testing::RunCommandTable({
      {"upstream",
       [](auto& c, auto& r) {
         // The canned answer gives its length, 16 + 1 + 3 + 1 = 21, because a plain literal would
         // end at the NUL.
         auto up = UpstreamOf(c, r, "refs/heads/a").value();
         EXPECT_EQ(up.Ref, "refs/remotes/o/a");
         EXPECT_EQ(up.Short, "o/a");
       },
       upstream, std::string("refs/remotes/o/a\0o/a\n", 21)},
      {"no upstream", [](auto& c, auto& r) { EXPECT_EQ(UpstreamOf(c, r, "refs/heads/a").value().Ref, ""); },
       upstream, std::string("\0\n", 2)},
      {"no such branch", [](auto& c, auto& r) { EXPECT_EQ(UpstreamOf(c, r, "refs/heads/a").value().Ref, ""); },
       upstream, ""},
      {"merged tips",
       [](auto& c, auto& r) {
         // The blank line and "broken" have no NUL and drop out; "2\r" loses its carriage return.
         EXPECT_EQ(MergedBranchTips(c, r).value(), (std::vector<BranchTip>{{"main", "1"}, {"x/y", "2"}}));
       },
       merged, std::string("main\0" "1\n\nbroken\nx/y\0" "2\r\n", 22)},
      {"merged listing fails", [](auto& c, auto& r) { EXPECT_FALSE(MergedBranchTips(c, r).ok()); }, merged, "", 129},
      {"name git takes", [](auto& c, auto& r) { EXPECT_OK(CheckBranchNameFormat(c, r, "@{-1}")); },
       {"check-ref-format", "--branch", "@{-1}"}},
      {"name git refuses", [](auto& c, auto& r) { EXPECT_FALSE(CheckBranchNameFormat(c, r, "a..b").ok()); },
       {"check-ref-format", "--branch", "a..b"}, "", 1},
      {"set upstream", [](auto& c, auto& r) { EXPECT_OK(SetUpstream(c, r, "a", "o/a")); },
       {"branch", "--set-upstream-to=o/a", "a"}},
      {"unset upstream", [](auto& c, auto& r) { EXPECT_OK(UnsetUpstream(c, r, "a")); },
       {"branch", "--unset-upstream", "a"}},
  });
}

TEST(BranchesTest, OptionLikeNamesRunNothing) {
  fq::testing::FakeGit git;
  auto r = git.Runner();
  auto c = ctx::Background();
  EXPECT_FALSE(UpstreamOf(c, r, "--all").ok());
  EXPECT_FALSE(CheckBranchNameFormat(c, r, "-d").ok());
  EXPECT_FALSE(SetUpstream(c, r, "-D", "o/a").ok());
  // The branch is fine here, so the refusal comes from the check of the upstream.
  EXPECT_FALSE(SetUpstream(c, r, "a", "--unset-upstream").ok());
  EXPECT_FALSE(UnsetUpstream(c, r, "-a").ok());
}

TEST(BranchesTest, RealRepository) {
  fq::testing::GitRepo repo;
  repo.Init();
  const std::string first = repo.CommitFile("f.txt", "one\n", "first");
  // "done" stays on the first commit while "ahead" moves one further.
  repo.Git({"branch", "done"});
  repo.Git({"checkout", "-q", "-b", "ahead"});
  repo.CommitFile("f.txt", "two\n", "second");
  repo.Git({"checkout", "-q", "main"});
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  // With main checked out, "ahead" is left out because its second commit is not in HEAD's history.
  EXPECT_EQ(MergedBranchTips(c, r).value(), (std::vector<BranchTip>{{"done", first}, {"main", first}}));
  EXPECT_EQ(UpstreamOf(c, r, "refs/heads/ahead").value().Ref, "");
  ASSERT_OK(SetUpstream(c, r, "ahead", "main"));
  auto up = UpstreamOf(c, r, "refs/heads/ahead").value();
  // A local branch can be an upstream too; its full name then lies under refs/heads/, not
  // refs/remotes/.
  EXPECT_EQ(up.Ref, "refs/heads/main");
  EXPECT_EQ(up.Short, "main");
  ASSERT_OK(UnsetUpstream(c, r, "ahead"));
  EXPECT_EQ(UpstreamOf(c, r, "refs/heads/ahead").value().Ref, "");
  EXPECT_OK(CheckBranchNameFormat(c, r, "feature/x"));
  // Git allows no two dots in a row in a ref name.
  EXPECT_FALSE(CheckBranchNameFormat(c, r, "a..b").ok());
}

}  // namespace
}  // namespace fq::git
