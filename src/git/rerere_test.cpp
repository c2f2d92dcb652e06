// Tests of the recorded conflict resolutions.
#include "git/rerere.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A git that does not know one subcommand, as an older or trimmed build.
std::string olderGit(const fq::testing::TempDir& dir, const std::string& missing) {
  std::string path = (dir / "git").string();
  // The script compares each argument with the missing subcommand and fails the way git does.
  // Anything else goes to the git found on the PATH, which is not this script, since its folder is
  // not added there.
  fq::testing::WriteFile(path, "#!/bin/sh\nfor a in \"$@\"; do\n  if [ \"$a\" = " + missing +
                                   " ]; then\n    echo \"git: '" + missing +
                                   "' is not a git command. See 'git --help'.\" >&2\n    exit 1\n  fi\ndone\n"
                                   "exec git \"$@\"\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(RererePathsTest, DistinctLinesInOrder) {
  // The blank line and the second "b.txt" go; the leading space of the last path stays.
  EXPECT_THAT(ParseRererePaths("b.txt\na.txt\n\nb.txt\n sp ace\n"), ElementsAre("b.txt", "a.txt", " sp ace"));
}

TEST(RererePathsTest, ForgetReadsGitsMessages) {
  fq::testing::FakeGit git;
  // Both forget answers exit with 0, so only the message can tell them apart. The diff of 300 KiB
  // lies above the 256 KiB limit and must come back cut to it.
  git.Expect({"rerere", "forget", "--", "a.txt"}, "", 0, "error: no remembered resolution for 'a.txt'\n")
      .Expect({"rerere", "forget", "--", "a.txt"}, "", 0, "Updated preimage for 'a.txt'\nForgot resolution for 'a.txt'\n")
      .Expect({"rerere", "diff"}, std::string(300 * 1024, 'x'));
  auto r = git.Runner();
  EXPECT_FALSE(*ForgetRerere(ctx::Background(), r, "a.txt"));
  EXPECT_TRUE(*ForgetRerere(ctx::Background(), r, "a.txt"));
  EXPECT_EQ(RerereDiff(ctx::Background(), r)->size(), kRerereDiffLimit);
}

// Both branches rewrite the same single line of a.txt and b.txt from a common base, so merging
// "other" into main conflicts in both files.
struct RerereRepo : ::testing::Test {
  fq::testing::GitRepo repo;
  ctx::Context c = ctx::Background();
  Runner r;
  void SetUp() override {
    repo.Init();
    repo.Write("a.txt", "base a\n");
    repo.Write("b.txt", "base b\n");
    repo.Commit("base");
    repo.Git({"switch", "-c", "other"});
    repo.Write("a.txt", "other a\n");
    repo.Write("b.txt", "other b\n");
    repo.Commit("other");
    repo.Git({"switch", "main"});
    repo.Write("a.txt", "main a\n");
    repo.Write("b.txt", "main b\n");
    repo.Commit("main");
    r = fq::testing::RunnerFor<Runner>(repo);
  }
};

TEST_F(RerereRepo, SettingsReadAndWritten) {
  auto cfg = ReadRerereConfig(c, r);
  ASSERT_OK(cfg);
  EXPECT_FALSE(cfg->Enabled);
  EXPECT_FALSE(cfg->AutoUpdate);
  // Written as "yes" to show that git's other spellings of true are understood.
  repo.Git({"config", "rerere.enabled", "yes"});
  EXPECT_TRUE(ReadRerereConfig(c, r)->Enabled);
  // Opposite values, so that swapped settings would be noticed.
  ASSERT_OK(SetRerereConfig(c, r, false, true));
  cfg = ReadRerereConfig(c, r);
  EXPECT_FALSE(cfg->Enabled);
  EXPECT_TRUE(cfg->AutoUpdate);
  repo.Git({"config", "rerere.enabled", "maybe"});
  EXPECT_FALSE(ReadRerereConfig(c, r).ok());  // not a boolean: git's failure, not "unset"
}

// Goes through one conflict's life: merged with rerere off, merged again with it on, resolved and
// committed, then replayed and forgotten. Each stage needs what the one before left in the
// repository.
TEST_F(RerereRepo, StateRecordAndReplay) {
  // Try is used because the merge is meant to stop with a conflict and a non-zero exit code.
  EXPECT_NE(repo.Try({"merge", "other"}).Exit, 0);
  auto st = ReadRerereState(c, r);
  ASSERT_OK(st);
  EXPECT_FALSE(st->Enabled);
  EXPECT_TRUE(st->HasConflict);
  EXPECT_THAT(st->Remaining, ElementsAre("a.txt", "b.txt"));  // from the status while disabled
  repo.Git({"merge", "--abort"});

  ASSERT_OK(SetRerereConfig(c, r, true, false));
  EXPECT_NE(repo.Try({"merge", "other"}).Exit, 0);
  st = ReadRerereState(c, r);
  ASSERT_OK(st);
  EXPECT_THAT(st->Remaining, ElementsAre("a.txt", "b.txt"));
  EXPECT_THAT(st->Recorded, ElementsAre("a.txt", "b.txt"));
  repo.Write("a.txt", "resolved a\n");
  repo.Write("b.txt", "resolved b\n");
  EXPECT_THAT(*RerereDiff(c, r), HasSubstr("resolved a"));
  repo.Git({"add", "a.txt", "b.txt"});
  repo.Git({"commit", "-q", "--no-edit"});  // records the resolutions

  // Drops the merge commit and returns to main's own commit. The recorded resolutions live under
  // the git folder, so the reset leaves them in place.
  repo.Git({"reset", "-q", "--hard", "HEAD~1"});
  EXPECT_NE(repo.Try({"merge", "other"}).Exit, 0);  // rerere replays into the work tree
  EXPECT_EQ(repo.Read("a.txt"), "resolved a\n");
  st = ReadRerereState(c, r);
  ASSERT_OK(st);
  EXPECT_TRUE(st->Remaining.empty());  // both replayed
  EXPECT_TRUE(st->HasConflict) << "the index still holds both conflicts";
  // Neither of git's lists names these files now; they are found by comparing the work tree with
  // the recorded resolutions.
  EXPECT_THAT(st->Recorded, ElementsAre("a.txt", "b.txt")) << "a replayed resolution is listed, so it can be forgotten";
  auto forgot = ForgetRerere(c, r, "a.txt");
  ASSERT_OK(forgot);
  EXPECT_TRUE(*forgot);
  ASSERT_OK(ApplyRerere(c, r));
}

TEST_F(RerereRepo, AConflictRerereNeverSawIsNotListedAsRecorded) {
  // Turned on after the merge: git holds no resolution for these conflicts.
  EXPECT_NE(repo.Try({"merge", "other"}).Exit, 0);
  // The files still hold conflict markers and match no recorded resolution, so the lookup for
  // unlisted conflicts must add nothing.
  ASSERT_OK(SetRerereConfig(c, r, true, false));
  auto st = ReadRerereState(c, r);
  ASSERT_OK(st);
  EXPECT_TRUE(st->HasConflict);
  EXPECT_TRUE(st->Recorded.empty());
}

TEST_F(RerereRepo, OlderGitWithoutRerere) {
  fq::testing::TempDir bin;
  r.Path = olderGit(bin, "rerere");
  // The settings go through git config with arguments such as "rerere.enabled", which differ from
  // the bare "rerere" the script refuses, so they still work.
  EXPECT_OK(ReadRerereConfig(c, r));
  EXPECT_OK(SetRerereConfig(c, r, true, true));
  // Reading the state gets past the settings and fails at its first rerere command.
  Err errs[] = {ReadRerereState(c, r).error(), RerereDiff(c, r).error(), ApplyRerere(c, r),
                ForgetRerere(c, r, "a.txt").error()};
  for (const Err& e : errs) {
    EXPECT_TRUE(ErrIs(e, ErrRerereUnsupported())) << e.Text();
    EXPECT_THAT(e.Text(), StartsWith("git rerere is not supported: "));
    // The command error survives only as text in the message, not in the chain.
    EXPECT_EQ(e.As<CommandError>(), nullptr);
  }
}

}  // namespace
}  // namespace fq::git
