// Revision and ref questions: their argument lists and how their answers are read.
#include "git/revisions.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Runs each question from git/revisions.h first against scripted answers, then partly against a
// real repository. The table cases pair a call with the exact argument list it must hand to git,
// the text git prints back and, where it matters, a failing exit status, so both the command and
// the reading of its answer are pinned. RealRepository then checks that git itself accepts a good
// part of those argument lists and gives the meanings the parsers assume. LeftRightCounts stands
// apart because its answer is handed back raw and because it refuses a revision that looks like an
// option.
TEST(RevisionsTest, ArgumentListsAndAnswers) {
  fq::testing::RunCommandTable({
      {"current branch",
       [](auto& c, auto& r) { EXPECT_EQ(SymbolicTarget(c, r, "HEAD").value(), "main"); },
       {"symbolic-ref", "--short", "-q", "HEAD"}, "main\n"},
      {"detached head",
       [](auto& c, auto& r) { EXPECT_FALSE(SymbolicTarget(c, r, "HEAD").ok()); },
       {"symbolic-ref", "--short", "-q", "HEAD"}, "", 1},
      {"remote default",
       [](auto& c, auto& r) { EXPECT_EQ(SymbolicTarget(c, r, "refs/remotes/o/HEAD").value(), "o/main"); },
       {"symbolic-ref", "--short", "-q", "refs/remotes/o/HEAD"}, " o/main \n"},
      {"revision",
       [](auto& c, auto& r) { EXPECT_EQ(VerifyRevision(c, r, "v1^{commit}").value(), "abc"); },
       {"rev-parse", "--verify", "v1^{commit}"}, "abc\n"},
      {"no revision",
       [](auto& c, auto& r) { EXPECT_FALSE(VerifyRevision(c, r, "root^").ok()); },
       {"rev-parse", "--verify", "root^"}, "", 128},
      {"head", [](auto& c, auto& r) { EXPECT_EQ(HeadID(c, r).value(), "h"); }, {"rev-parse", "HEAD"}, "h\n"},
      {"head commit", [](auto& c, auto& r) { EXPECT_EQ(HeadCommit(c, r).value(), "h"); },
       {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}, "h\n"},
      {"unborn head", [](auto& c, auto& r) { EXPECT_FALSE(HeadCommit(c, r).ok()); },
       {"rev-parse", "--verify", "--quiet", "HEAD^{commit}"}, "", 1},
      {"merges", [](auto& c, auto& r) { EXPECT_TRUE(HasMerges(c, r, "b..HEAD").value()); },
       {"rev-list", "--merges", "-n", "1", "b..HEAD"}, "m\n"},
      {"no merges", [](auto& c, auto& r) { EXPECT_FALSE(HasMerges(c, r, "HEAD").value()); },
       {"rev-list", "--merges", "-n", "1", "HEAD"}, "\n"},
      {"shallow",
       [](auto& c, auto& r) { EXPECT_TRUE(IsShallow(c, r).value()); },
       {"rev-parse", "--is-shallow-repository"}, "true\n"},
      {"not shallow",
       [](auto& c, auto& r) { EXPECT_FALSE(IsShallow(c, r).value()); },
       {"rev-parse", "--is-shallow-repository"}, "false\n"},
      {"merge base",
       [](auto& c, auto& r) { EXPECT_EQ(MergeBase(c, r, "a", "refs/remotes/o/x").value(), "m"); },
       {"merge-base", "a", "refs/remotes/o/x"}, "m\n"},
      {"guarded merge base",
       [](auto& c, auto& r) { EXPECT_EQ(MergeBase(c, r, "-a", "b", true).value(), ""); },
       {"merge-base", "--end-of-options", "-a", "b"}},
      {"unrelated histories",
       [](auto& c, auto& r) { EXPECT_FALSE(MergeBase(c, r, "a", "b").ok()); },
       {"merge-base", "a", "b"}, "", 1},
      {"guarded bounded count",
       [](auto& c, auto& r) { EXPECT_OK(CountCommits(c, r, "m..h", 5001, true)); },
       {"rev-list", "--count", "--max-count=5001", "--end-of-options", "m..h"}, "0\n"},
      {"plain count",
       [](auto& c, auto& r) { EXPECT_EQ(CountCommits(c, r, "m..h").value(), 3); },
       {"rev-list", "--count", "m..h"}, "3\n"},
      {"bounded count",
       [](auto& c, auto& r) { EXPECT_OK(CountCommits(c, r, "h", 1001)); },
       {"rev-list", "--count", "--max-count=1001", "h"}, "1001\n"},
      // Anything but one whole number is no count: a caller never reads 0 from it.
      {"empty count",
       [](auto& c, auto& r) { EXPECT_FALSE(CountCommits(c, r, "h").ok()); },
       {"rev-list", "--count", "h"}, "\n"},
      {"count with more after it",
       [](auto& c, auto& r) { EXPECT_FALSE(CountCommits(c, r, "h").ok()); },
       {"rev-list", "--count", "h"}, "3 commits\n"},
      {"published",
       [](auto& c, auto& r) { EXPECT_TRUE(ReachableFromRemote(c, r, "h", "origin").value()); },
       {"rev-list", "--max-count=1", "h", "--not", "--remotes=origin"}, "\n"},
      {"unpublished",
       [](auto& c, auto& r) { EXPECT_FALSE(ReachableFromRemote(c, r, "h", "origin").value()); },
       {"rev-list", "--max-count=1", "h", "--not", "--remotes=origin"}, "h\n"},
      {"unknown commit",
       [](auto& c, auto& r) { EXPECT_FALSE(ReachableFromRemote(c, r, "h", "origin").ok()); },
       {"rev-list", "--max-count=1", "h", "--not", "--remotes=origin"}, "", 128},
      {"merged branches",
       [](auto& c, auto& r) {
         // The indented second line loses its leading blanks and the empty last line is dropped,
         // so three lines of output give two names. The detached entry passes through as git wrote
         // it; a caller that wants only branches has to filter it out.
         EXPECT_EQ(BranchesMergedIntoHead(c, r).value(),
                   (std::vector<std::string>{"(HEAD detached at 1)", "refs/heads/a"}));
       },
       {"branch", "--merged", "HEAD", "--format=%(refname)"}, "(HEAD detached at 1)\n  refs/heads/a\n\n"},
      {"upstreams",
       [](auto& c, auto& r) {
         // The scripted output has three lines but only two hold tabs; the line "no-tabs" is
         // skipped rather than turned into a branch without an upstream.
         auto list = BranchUpstreams(c, r).value();
         // ASSERT rather than EXPECT: it leaves the lambda on a wrong size, so the indexing below
         // cannot run past the end of the list.
         ASSERT_EQ(list.size(), 2u);
         EXPECT_EQ(list[0].Branch, "a");
         EXPECT_EQ(list[0].Upstream, "o/a");
         // The output holds "[gone] " with a trailing blank, which shows that the last field is
         // trimmed too.
         EXPECT_EQ(list[0].Track, "[gone]");
         // Branch "b" has two empty fields after its name: no upstream is an empty string, not a
         // reason to drop the line.
         EXPECT_EQ(list[1].Upstream, "");
       },
       {"for-each-ref", "refs/heads", "--format=%(refname:short)%09%(upstream:short)%09%(upstream:track)"},
       "a\to/a\t[gone] \nno-tabs\nb\t\t\n"},
      {"remote-tracking refs",
       [](auto& c, auto& r) {
         // The first name arrives with "\r\n" and is followed by an empty line; neither the
         // carriage return nor the blank entry may reach the caller, and git's order is kept.
         EXPECT_EQ(RemoteTrackingRefNames(c, r).value(),
                   (std::vector<std::string>{"refs/remotes/o/HEAD", "refs/remotes/o/main"}));
       },
       {"for-each-ref", "--format=%(refname)", "refs/remotes"}, "refs/remotes/o/HEAD\r\n\nrefs/remotes/o/main\n"},
  });
}

// Builds a history of two commits, first and then side on a branch of its own, so every expected
// answer follows from that one parent link.
TEST(RevisionsTest, RealRepository) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string first = repo.CommitFile("f.txt", "one\n", "first");
  repo.Git({"checkout", "-q", "-b", "side"});
  std::string side = repo.CommitFile("g.txt", "two\n", "side");
  // Writes the remote-tracking ref by hand at the first commit, which stands in for a fetch: no
  // remote is needed, and the side commit stays unpublished.
  repo.Git({"update-ref", "refs/remotes/origin/main", first});
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  EXPECT_EQ(SymbolicTarget(c, r, "HEAD").value(), "side");
  EXPECT_FALSE(IsShallow(c, r).value());
  // The parent of the second commit is the first; the first has no parent, so the same "^"
  // question must fail there instead of giving an empty id.
  EXPECT_EQ(VerifyRevision(c, r, side + "^").value(), first);
  EXPECT_FALSE(VerifyRevision(c, r, first + "^").ok());
  // The first commit is an ancestor of side, so it is itself the merge base.
  EXPECT_EQ(MergeBase(c, r, side, "refs/remotes/origin/main").value(), first);
  // The range leaves out its left end: of the two commits only side is counted, which gives 1.
  EXPECT_EQ(CountCommits(c, r, first + ".." + side).value(), 1);
  // The ref sits on the first commit, so that one is reachable from origin, while side, one commit
  // further on, is not.
  EXPECT_TRUE(ReachableFromRemote(c, r, first, "origin").value());
  EXPECT_FALSE(ReachableFromRemote(c, r, side, "origin").value());
  EXPECT_EQ(RemoteTrackingRefNames(c, r).value(), std::vector<std::string>{"refs/remotes/origin/main"});
}

// Checks that the counts come back untrimmed, with git's tab and newline, so a caller splits the
// text itself. Two revisions "a" and "b" must be joined with three dots, the symmetric difference.
TEST(RevisionsTest, LeftRightCounts) {
  fq::testing::RunCommandTable({
      {"counts", [](auto& c, auto& r) { EXPECT_EQ(LeftRightCounts(c, r, "a", "b").value(), "1\t2\n"); },
       {"rev-list", "--left-right", "--count", "a...b"}, "1\t2\n"},
  });
  fq::testing::FakeGit none;
  // "--all" would be a valid rev-list option, so a revision beginning with a dash has to end in a
  // failure, not in counts of something else.
  EXPECT_FALSE(LeftRightCounts(ctx::Background(), none.Runner(), "--all", "b").ok());
}

}  // namespace
}  // namespace fq::git
