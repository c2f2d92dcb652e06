// Tests of the sync, branch and stash commands.
#include "git/stash.h"
#include "git/sync.h"

#include "base/text.h"
#include "git/refs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

using fq::testing::FakeGit;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using V = std::vector<std::string>;

// The rows sit on the edges of the parser: both ends of int64_t, one past the upper end, a sign
// without digits, and text after the number, which is ignored.
TEST(ParseInt64Test, Cases) {
  struct Case {
    const char* in;
    bool ok;
    int64_t want;
  } cases[] = {
      {" 42 ", true, 42},   {"-7x", true, -7},  {"+3 rest", true, 3}, {"", false, 0},
      {"abc", false, 0},    {"-", false, 0},    {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775808", false, 0},
  };
  for (const auto& c : cases) {
    auto r = parseInt64(c.in);
    EXPECT_EQ(r.ok(), c.ok) << c.in;
    // Reads the value only when the result really holds one, so a wrong failure shows up as the
    // mismatch above and not as a bad access.
    if (c.ok && r.ok()) {
      EXPECT_EQ(*r, c.want) << c.in;
    }
  }
}

// Scripts the commands in the order the calls below make them, so adding or moving a call means
// changing both lists at the same place. The exact lists pin down the flags that override user
// configuration, such as --no-prune and --recurse-submodules=no.
TEST(SyncArgsTest, RemoteCommands) {
  FakeGit git;
  git.Expect({"fetch", "--no-prune", "--progress", "--all"})
      .Expect({"fetch", "--no-prune", "--progress", "  "})
      .Expect({"fetch", "--tags", "--no-prune", "--progress", "--all"})
      .Expect({"pull", "--no-rebase", "--no-prune"})
      .Expect({"pull", "--no-rebase", "--no-prune", "origin", "refs/heads/main"})
      .Expect({"pull", "--rebase", "--no-prune", "origin"})
      .Expect({"pull", "--ff-only", "--no-prune"})
      .Expect({"push", "--porcelain", "--recurse-submodules=no", "--force-with-lease", "-u", "origin",
               "refs/heads/feat:refs/heads/feat"})
      .Expect({"push", "--porcelain", "--recurse-submodules=no", "origin", "refs/heads/+feat:refs/heads/+feat"})
      .Expect({"push", "--porcelain", "--recurse-submodules=no", "origin", "HEAD:refs/heads/topic"})
      .Expect({"push", "origin", "--delete", "refs/heads/old"})
      .Expect({"remote", "prune", "origin"});
  auto r = git.Runner();
  auto c = ctx::Background();
  EXPECT_OK(Fetch(c, r, "", nullptr));
  EXPECT_OK(Fetch(c, r, "  ", nullptr));
  EXPECT_OK(FetchTags(c, r, " ", nullptr));
  EXPECT_OK(Pull(c, r, "", "main", "merge", nullptr));  // a branch without remote is dropped
  // An unknown mode falls back to a merge, spelled --no-rebase.
  EXPECT_OK(Pull(c, r, "origin", "main", "weird", nullptr));
  EXPECT_OK(Pull(c, r, "origin", "", "rebase", nullptr));
  EXPECT_OK(Pull(c, r, "", "", "ff-only", nullptr));
  EXPECT_OK(Push(c, r, "origin", "feat", true, true, nullptr));
  EXPECT_OK(Push(c, r, "origin", "+feat", false, false, nullptr));  // a name, not a force mark
  // The blanks around all three values are gone in the expected command.
  EXPECT_OK(PushRef(c, r, " origin ", " HEAD", "topic ", false));
  EXPECT_OK(DeleteRemoteBranch(c, r, " origin", "old "));
  EXPECT_OK(PruneRemote(c, r, " origin "));

  // From here on the calls must fail before git is run; no expectation is left for them.
  EXPECT_EQ(PruneRemote(c, r, "  ").Text(), "prune requires a remote");
  EXPECT_EQ(Push(c, r, "origin", " ", false, false, nullptr).Text(), "remote and branch are required");
  EXPECT_EQ(PushRef(c, r, "origin", "HEAD", "", false).Text(), "remote, source and destination are required");
  EXPECT_EQ(DeleteRemoteBranch(c, r, "", "x").Text(), "remote and branch are required");
  // Values that git would read as options never reach it.
  EXPECT_THAT(Fetch(c, r, "--upload-pack=touch x", nullptr).Text(), HasSubstr("must not start with"));
  EXPECT_THAT(Push(c, r, "origin", "--mirror", false, false, nullptr).Text(), HasSubstr("must not start with"));
  EXPECT_THAT(Pull(c, r, "origin", "-x", "", nullptr).Text(), HasSubstr("must not start with"));
}

// Names that git would read as something other than one ref are refused
// before any command runs (the fake runner expects none).
TEST(SyncArgsTest, RefNamesOutsideGitsRulesNeverReachGit) {
  FakeGit git;
  auto r = git.Runner();
  auto c = ctx::Background();
  // One name for each rule: refspec and revision syntax, glob characters, misplaced slashes and
  // dots, the .lock ending, and HEAD. Every caller that builds a refs/heads/ refspec is tried with
  // each, so a command that loses its check is noticed.
  for (const char* bad : {"x:y", "^x", "@{-1}", "a..b", "x y", "x~1", "x?", "x*", "x[", "x\\y", "x/", "/x",
                          "x//y", ".x", "x/.y", "x.lock", "x.", "HEAD"}) {
    EXPECT_TRUE(CheckBranchName("branch", bad)) << bad;
    EXPECT_TRUE(Push(c, r, "origin", bad, false, false, nullptr)) << bad;
    EXPECT_TRUE(PushRef(c, r, "origin", "HEAD", bad, false)) << bad;
    EXPECT_TRUE(DeleteRemoteBranch(c, r, "origin", bad)) << bad;
    EXPECT_TRUE(Pull(c, r, "origin", bad, "merge", nullptr)) << bad;
  }
  // Odd but valid names, which guard against checks that are too strict. "+x" is harmless once
  // refs/heads/ stands before it, "@" is refused by git only as a whole ref name, and the last one
  // is UTF-8 beyond ASCII.
  for (const char* good : {"+x", "@", "feature/x", "x.y", "x-y", "caf\xc3\xa9"}) {
    EXPECT_FALSE(CheckBranchName("branch", good)) << good;
  }
  // The destination is valid in both calls, so the refusal comes from the source: the first brings
  // its own destination, the second a force mark.
  EXPECT_TRUE(PushRef(c, r, "origin", "HEAD:refs/heads/main", "topic", false));
  EXPECT_TRUE(PushRef(c, r, "origin", "+HEAD", "topic", false));
}

// Runs the branch and stash commands against one script, in the same order as the calls. Its
// answers also cover how stash output is read: trimmed object names, NUL-separated file names and
// a strict count.
TEST(SyncArgsTest, BranchAndStashCommands) {
  FakeGit git;
  git.Expect({"switch", "dev"})
      .Expect({"switch", "--detach", "abc"})
      .Expect({"switch", "-c", "new", " main"})
      .Expect({"switch", "-c", "new"})
      .Expect({"branch", "-D", "gone"})
      .Expect({"branch", "-d", "gone"})
      .Expect({"branch", "-m", "a", "b"})
      .Expect({"stash", "push", "-u", "--staged", "-m", " msg", "--", "a.txt", "b c.txt"})
      .Expect({"stash", "push"})
      .Expect({"stash", "pop", "--index", "stash@{1}"})
      .Expect({"stash", "apply", "stash@{0}"})
      .Expect({"stash", "branch", "br", "stash@{0}"})
      .Expect({"stash", "drop", "stash@{2}"})
      .Expect({"rev-parse", "stash@{0}"}, "  abc123\n")
      .Expect({"stash", "store", "-m", "saved", "abc123"})
      .Expect({"stash", "store", "abc123"})
      .Expect({"stash", "create"}, "\n")
      .Expect({"stash", "create", "wip"}, "deadbeef\n")
      .Expect({"stash", "show", "--name-only", "-z", "--format=", "--no-color", "--find-renames",
               "--include-untracked", "stash@{0}"},
              std::string("a\0b\0c\0", 6))
      .Expect({"stash", "show", "--name-only", "-z", "--format=", "--no-color", "--find-renames",
               "--include-untracked", "stash@{0}"})
      .Expect({"rev-list", "--walk-reflogs", "--count", "refs/stash"}, "3\n")
      .Expect({"rev-list", "--walk-reflogs", "--count", "refs/stash"}, "3 x\n");
  auto r = git.Runner();
  auto c = ctx::Background();
  EXPECT_OK(SwitchBranch(c, r, "dev"));
  EXPECT_OK(CheckoutDetached(c, r, " abc "));
  EXPECT_OK(CreateBranch(c, r, "new", " main"));
  // A blank start point is dropped, so the expected command ends at the name.
  EXPECT_OK(CreateBranch(c, r, "new", "   "));
  EXPECT_OK(DeleteBranch(c, r, "gone", true));
  EXPECT_OK(DeleteBranch(c, r, "gone", false));
  EXPECT_OK(RenameBranch(c, r, " a", "b "));
  EXPECT_OK(CreateStash(c, r, " msg", true, true, {"a.txt", "b c.txt"}));
  // A blank message leaves out "-m", and an empty path list leaves out "--", giving a bare stash
  // push.
  EXPECT_OK(CreateStash(c, r, "  ", false, false, {}));
  EXPECT_OK(PopStash(c, r, "stash@{1}", true));
  EXPECT_OK(ApplyStash(c, r, "stash@{0}", false));
  EXPECT_OK(StashBranch(c, r, "br", "stash@{0}"));
  EXPECT_OK(DropStash(c, r, "stash@{2}"));
  EXPECT_EQ(*StashOID(c, r, "stash@{0}"), "abc123");
  EXPECT_OK(StoreStash(c, r, "saved", "abc123"));
  EXPECT_OK(StoreStash(c, r, " ", "abc123"));
  // git stash create prints no object name when there is nothing to stash; that is an empty
  // result, not an error.
  EXPECT_EQ(*CreateStashCommit(c, r, ""), "");
  EXPECT_EQ(*CreateStashCommit(c, r, "wip"), "deadbeef");
  // The scripted output is built with an explicit length of 6, because a plain C string would end
  // at the first NUL. "a", "b" and "c", each followed by a NUL, make 3 files.
  EXPECT_EQ(*StashFileCount(c, r, "stash@{0}"), 3);
  EXPECT_EQ(*StashFileCount(c, r, "stash@{0}"), 0);
  EXPECT_EQ(*StashCount(c, r), 3);
  // The answer here is "3 x": unlike parseInt64, the stash count does not accept text after the
  // number.
  EXPECT_FALSE(StashCount(c, r).ok());

  EXPECT_EQ(CheckoutDetached(c, r, "  ").Text(), "empty checkout target");
  EXPECT_EQ(RenameBranch(c, r, "a", " ").Text(), "empty branch rename");
  EXPECT_THAT(CreateBranch(c, r, "x", "--orphan").Text(), HasSubstr("must not start with"));
  EXPECT_THAT(SwitchBranch(c, r, "-").Text(), HasSubstr("must not start with"));
}

// Feeds the two parsers fixed text, without any git.
TEST(SyncParseTest, UpstreamAndStashList) {
  auto u = parseUpstream("origin/feature/x\n");
  EXPECT_EQ(u.Remote, "origin");
  EXPECT_EQ(u.Branch, "feature/x");
  EXPECT_TRUE(u.Exists);
  u = parseUpstream("main");
  EXPECT_EQ(u.Remote, "");
  EXPECT_EQ(u.Branch, "main");
  EXPECT_TRUE(u.Exists);
  // The slash is the first character, so there is no remote name to split off and the text stays
  // whole.
  EXPECT_EQ(parseUpstream("/x").Branch, "/x");
  EXPECT_FALSE(parseUpstream("  \n").Exists);

  // Fields end with \x1f and records with \x1e. The literal is broken before 1700000000 because a
  // hex escape takes in every hex digit that follows it.
  auto list = parseStashes("stash@{0}\x1fOn main: two\x1f" "1700000000\x1e\nstash@{1}\x1fone\x1fnope\x1e\n"
                           "stash@{2}\x1fonly two\x1e\n");
  // Three records go in and two come out: the last has only two of the three fields and is
  // skipped.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Ref, "stash@{0}");
  EXPECT_EQ(list[0].Message, "On main: two");
  EXPECT_EQ(list[0].Time, base::SysTime(std::chrono::seconds(1700000000)));
  // "nope" is not a number; the entry is kept with a zero time.
  EXPECT_EQ(list[1].Time, base::SysTime{});
}

// Exit code 128 is what git gives for a branch without an upstream; the caller sees Exists ==
// false and no error.
TEST(SyncParseTest, UpstreamNeverFails) {
  FakeGit git;
  git.Expect({"rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{upstream}"}, "", 128, "fatal: no upstream");
  EXPECT_FALSE(Upstream(ctx::Background(), git.Runner()).Exists);
}

// Gives each test a real repository with one commit on main and an empty bare repository as its
// remote "origin". The runner can be made only after the repository has been initialised, so it is
// assigned in SetUp.
struct SyncRepo : ::testing::Test {
  fq::testing::GitRepo origin;
  fq::testing::GitRepo repo;
  ctx::Context c = ctx::Background();
  Runner r;
  void SetUp() override {
    origin.InitBare();
    repo.Init();
    repo.CommitFile("a.txt", "one\n2\n3\n4\n5\n6\n7\n8\n", "first");
    repo.Git({"remote", "add", "origin", "file://" + origin.Str()});
    r = fq::testing::RunnerFor<Runner>(repo);
  }
};

// Takes one commit through the whole cycle with real git: push, a second clone that adds to it,
// then fetch and pull back into the first.
TEST_F(SyncRepo, PushFetchPullThroughBareOrigin) {
  ASSERT_OK(Push(c, r, "origin", "main", true, false, nullptr));
  // The push was made with setUpstream, which is what gives main an upstream to report.
  auto up = Upstream(c, r);
  EXPECT_EQ(up.Remote, "origin");
  EXPECT_EQ(up.Branch, "main");

  fq::testing::GitRepo other;
  other.Init();
  other.Git({"remote", "add", "origin", "file://" + origin.Str()});
  other.Git({"fetch", "origin"});
  // Puts the second repository on the pushed commit, so that its own commit follows it. Without
  // the shared history its push would be rejected and the ff-only pull below could not succeed.
  other.Git({"reset", "--hard", "origin/main"});
  other.CommitFile("b.txt", "two\n", "second");
  other.Git({"push", "origin", "main"});

  ASSERT_OK(Fetch(c, r, "origin", nullptr));
  ASSERT_OK(Pull(c, r, "origin", "main", "ff-only", nullptr));
  EXPECT_EQ(repo.Read("b.txt"), "two\n");

  // Pushes HEAD under a name with no local branch, then deletes it again, looking in the bare
  // repository itself after each step.
  ASSERT_OK(PushRef(c, r, "origin", "HEAD", "copy", false));
  EXPECT_NE(origin.Git({"branch", "--list", "copy"}).find("copy"), std::string::npos);
  ASSERT_OK(DeleteRemoteBranch(c, r, "origin", "copy"));
  EXPECT_EQ(origin.Git({"branch", "--list", "copy"}), "");
  EXPECT_FALSE(Pull(c, r, "nowhere", "", "merge", nullptr).ok());
}

// A fetch and a pull never prune, whatever fetch.prune says: a pruned
// remote-tracking ref can be the only ref holding its commits, and pruning is
// the prune action's, which records them first.
TEST_F(SyncRepo, FetchAndPullLeaveRefsTheRemoteDropped) {
  ASSERT_OK(Push(c, r, "origin", "main", true, false, nullptr));
  // Creates a second branch on the remote, so that there is a remote-tracking ref to lose.
  ASSERT_OK(PushRef(c, r, "origin", "HEAD", "gone", false));
  ASSERT_OK(Fetch(c, r, "origin", nullptr));
  // Deleted directly in the origin, so the local refs/remotes/origin/gone is now stale, and the
  // next line asks git to prune exactly such refs.
  origin.Git({"branch", "-D", "gone"});
  repo.Git({"config", "fetch.prune", "true"});
  ASSERT_OK(Fetch(c, r, "origin", nullptr));
  ASSERT_OK(Pull(c, r, "origin", "main", "ff-only", nullptr));
  // No remote is given, so git uses the upstream set by the first push; this covers the pull that
  // names no refspec.
  ASSERT_OK(Pull(c, r, "", "", "merge", nullptr));
  // The exit code is 0 only if the stale ref still resolves after the fetch and both pulls.
  EXPECT_EQ(repo.Try({"rev-parse", "--verify", "-q", "refs/remotes/origin/gone"}).Exit, 0);
  auto prunes = FetchPrunes(c, r, "origin");
  ASSERT_TRUE(prunes.ok());
  EXPECT_TRUE(*prunes);
  // Now the two settings disagree: fetch.prune is still true.
  repo.Git({"config", "remote.origin.prune", "false"});
  prunes = FetchPrunes(c, r, "origin");
  ASSERT_TRUE(prunes.ok());
  EXPECT_FALSE(*prunes) << "the remote's own setting wins";
}

// Only what the push gate scanned goes out: a user's push.recurseSubmodules
// would also send the submodule's own unpushed commits, which no scan saw.
TEST_F(SyncRepo, PushNeverSendsSubmoduleCommits) {
  fq::testing::GitRepo subOrigin, sub;
  subOrigin.InitBare();
  sub.Init();
  sub.CommitFile("s.txt", "one\n", "sub first");
  sub.Git({"remote", "add", "origin", "file://" + subOrigin.Str()});
  // The submodule's first commit is on its remote, so the clone below can fetch it and only the
  // later one is unpushed.
  sub.Git({"push", "-q", "origin", "main"});
  // git blocks the file transport for submodules by default; the setting applies to this command
  // only.
  repo.Git({"-c", "protocol.file.allow=always", "submodule", "add", "-q", "file://" + subOrigin.Str(), "sub"});
  repo.Git({"commit", "-q", "-m", "add sub"});
  ASSERT_OK(Push(c, r, "origin", "main", true, false, nullptr));

  // A commit only the submodule's clone has, recorded in the superproject.
  repo.Write("sub/s.txt", "secret\n");
  repo.Git({"-C", "sub", "commit", "-q", "-am", "sub second"});
  // The output ends in a newline, which would spoil the name as an argument to cat-file.
  const std::string unpushed = base::TrimSpaceCopy(repo.Git({"-C", "sub", "rev-parse", "HEAD"}));
  repo.Git({"add", "sub"});
  repo.Git({"commit", "-q", "-m", "move sub"});
  // The tag points at the commit that records the unpushed submodule commit, so the two tag pushes
  // are put to the same test as the branch.
  repo.Git({"tag", "v1"});
  // With on-demand, a plain git push would push the submodule first, so the test fails if one of
  // the three commands lacks its override.
  repo.Git({"config", "push.recurseSubmodules", "on-demand"});
  ASSERT_OK(Push(c, r, "origin", "main", false, false, nullptr));
  ASSERT_OK(PushTag(c, r, "origin", "v1"));
  ASSERT_OK(PushAllTags(c, r, "origin"));
  // cat-file -e exits with 0 only if the object exists, so any other code means that the commit
  // did not arrive.
  EXPECT_NE(subOrigin.Try({"cat-file", "-e", unpushed}).Exit, 0) << "the submodule's commit reached its remote";
}

// Covers the stash commands on a real repository, from no stash at all to one that is dropped,
// stored again and popped.
TEST_F(SyncRepo, StashRoundTripAndFiles) {
  EXPECT_FALSE(StashCount(c, r).ok());  // no refs/stash yet
  EXPECT_EQ(*CreateStashCommit(c, r, ""), "");

  // The file keeps its eight lines and gains one, so git still sees the move below as a rename,
  // with one addition.
  repo.Write("a.txt", "one\n2\n3\n4\n5\n6\n7\n8\nmore\n");
  // An untracked file, which a stash leaves behind unless asked to include it; the first flag of
  // CreateStash below does so.
  repo.Write("z-new.txt", "new\n");
  repo.Git({"mv", "a.txt", "b-renamed.txt"});
  ASSERT_OK(CreateStash(c, r, "work", true, false, {}));
  auto list = Stashes(c, r);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0).Ref, "stash@{0}");
  EXPECT_THAT(list->at(0).Message, HasSubstr("work"));
  EXPECT_GT(list->at(0).Time, base::SysTime{});
  EXPECT_EQ(*StashCount(c, r), 1);

  auto files = StashFiles(c, r, "stash@{0}");
  ASSERT_OK(files);
  // Two entries, not three: the old and new names of the moved file count as one rename.
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ(files->at(0).Path, "b-renamed.txt");
  EXPECT_EQ(files->at(0).Status, "R");
  EXPECT_EQ(files->at(0).Additions, 1);
  EXPECT_EQ(files->at(1).Path, "z-new.txt");
  EXPECT_EQ(files->at(1).Status, "A");
  EXPECT_EQ(*StashFileCount(c, r, "stash@{0}"), 2);

  // Drop and put back, as the recovery features do.
  auto oid = StashOID(c, r, "stash@{0}");
  ASSERT_OK(oid);
  ASSERT_OK(DropStash(c, r, "stash@{0}"));
  EXPECT_TRUE(Stashes(c, r)->empty());
  ASSERT_OK(StoreStash(c, r, "work again", *oid));
  ASSERT_EQ(Stashes(c, r)->size(), 1u);
  ASSERT_OK(PopStash(c, r, "stash@{0}", false));
  // The untracked file comes back too, so the stored commit was the complete stash.
  EXPECT_EQ(repo.Read("z-new.txt"), "new\n");
}

// Follows one branch through creation, renaming and deletion, and ends on a detached HEAD.
TEST_F(SyncRepo, BranchMoves) {
  ASSERT_OK(CreateBranch(c, r, "dev", ""));
  // Gives dev a commit that main lacks; without it the unforced deletion below would succeed.
  repo.CommitFile("d.txt", "d\n", "on dev");
  ASSERT_OK(SwitchBranch(c, r, "main"));
  EXPECT_FALSE(DeleteBranch(c, r, "dev", false).ok());  // not merged
  ASSERT_OK(RenameBranch(c, r, "dev", "dev2"));
  // The branch is still unmerged under its new name, so only the forced form can delete it.
  ASSERT_OK(DeleteBranch(c, r, "dev2", true));
  ASSERT_OK(CheckoutDetached(c, r, "HEAD"));
  // rev-parse --abbrev-ref prints the branch name while one is checked out, and the word HEAD when
  // it is detached.
  EXPECT_EQ(repo.Git({"rev-parse", "--abbrev-ref", "HEAD"}), "HEAD\n");
}

}  // namespace
}  // namespace fq::git
