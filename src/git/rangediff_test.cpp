/*
 * Checks the range-diff reader at three levels: on fixed text, against a fake git with set
 * answers, and on real repositories. The text tests pin the revision messages and the fields read
 * from each kind of pair line. The repository tests build a range, rewrite it on a second branch
 * from the same base and compare the two through RunRangeDiff. The last two tests cover a git that
 * lacks the command, once through the fake and once through a script standing in for git.
 */
#include "git/rangediff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/text.h"
#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Each case pairs a revision with its exact message, where an empty text means accepted. The NUL
// case passes its length, as the string would otherwise end after "a".
TEST(RangeDiffTest, ValidateRangeRevRules) {
  const std::pair<std::string, std::string> cases[] = {
      {"main", ""},
      {std::string(40, 'a'), ""},
      {"", "empty revision"},
      {" main", "revision \" main\" has surrounding whitespace"},
      {"ma in", "revision \"ma in\" contains whitespace"},
      {std::string("a\0b", 3), "revision \"a\\x00b\" contains whitespace"},
      {"-x", "revision \"-x\" looks like an option"},
      {"a..b", "revision \"a..b\" must be a single revision"},
      {"a...b", "revision \"a...b\" must be a single revision"},
  };
  for (const auto& [rev, want] : cases) EXPECT_EQ(ValidateRangeRev(rev).Text(), want) << rev;
}

// The sample mixes trailing blanks, an indented comparison, a missing side in each direction, a
// carriage return and a padded position.
TEST(RangeDiffTest, ParsesPairingLinesIncludingPaddedPositions) {
  const std::string out =
      "1:  aaaa111 = 1:  bbbb111 First subject  \n"
      "2:  aaaa222 ! 2:  bbbb222 Second\n"
      "    @@ Metadata\n"
      "    -old\n"
      "3:  aaaa333 < -:  ------- Dropped\n"
      "-:  ------- > 3:  bbbb444\r\n"
      " 9:  aaaa999 = 10:  bbbb999 Tenth\n"
      "10:  aaaa000 = 11:  bbbb000 Eleventh\n";
  RangeDiff rd = ParseRangeDiff("o..p", "n..q", out);
  EXPECT_EQ(rd.Raw, out);
  // Eight lines give six entries, because the two indented ones go into the Diff of the second
  // pair.
  ASSERT_EQ(rd.Entries.size(), 6u);
  EXPECT_EQ(rd.Entries[0].Subject, "First subject");
  EXPECT_EQ(rd.Entries[1].Status, "!");
  EXPECT_EQ(rd.Entries[1].Diff, "@@ Metadata\n-old\n") << "the lines under a changed pair, unindented";
  EXPECT_EQ(rd.Entries[0].Diff, "");
  EXPECT_EQ(rd.Entries[2].Diff, "") << "only a changed pair carries a comparison";
  EXPECT_EQ(rd.Entries[2].NewIndex, 0);
  EXPECT_EQ(rd.Entries[2].NewHash, "");
  // This line has no subject and ends in a carriage return, which must not reach Raw.
  const auto& added = rd.Entries[3];
  EXPECT_EQ(added.Status, ">");
  EXPECT_EQ(added.OldIndex, 0);
  EXPECT_EQ(added.OldHash, "");
  EXPECT_EQ(added.Subject, "");
  EXPECT_EQ(added.Raw, "-:  ------- > 3:  bbbb444");
  // The source line starts with a blank before the 9, so this fails if the pattern stops allowing
  // leading white space.
  EXPECT_EQ(rd.Entries[4].OldIndex, 9);
  EXPECT_EQ(rd.Entries[4].NewIndex, 10);
  // Empty output still passes one empty line through the loop, and that must not create an entry.
  EXPECT_TRUE(ParseRangeDiff("a..b", "c..d", "").Entries.empty());
  EXPECT_TRUE(rangeDiffUnsupportedText("git: 'range-diff' IS NOT A GIT COMMAND", ""));
  // A bad revision is an ordinary failure and must not be taken for a git without the command.
  EXPECT_FALSE(rangeDiffUnsupportedText("fatal: bad revision", ""));
}

// Twelve commits are needed to make git pad the positions, which it does not do for short ranges.
TEST(RangeDiffCommandTest, TwelveCommitsRewrittenKeepEveryPair) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string base = repo.CommitFile("base.txt", "b\n", "base");
  for (int i = 1; i <= 12; ++i) {
    repo.CommitFile("f" + std::to_string(i) + ".txt", std::to_string(i) + "\n", "commit " + std::to_string(i));
  }
  std::string oldTip = repo.Head();
  // Rewrite: commit 3 gets other content, the others stay as they are.
  repo.Git({"switch", "-q", "-c", "rewritten", base});
  for (int i = 1; i <= 12; ++i) {
    // Only the content of the third file differs; names and messages are the same on both
    // branches.
    std::string content = i == 3 ? "three\n" : std::to_string(i) + "\n";
    repo.CommitFile("f" + std::to_string(i) + ".txt", content, "commit " + std::to_string(i));
  }
  std::string newTip = repo.Head();
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto rd = RunRangeDiff(ctx::Background(), r, base, oldTip, base, newTip);
  ASSERT_OK(rd);
  // Commit 3 changed wholly, so git shows it once per side; every other pair
  // is unchanged. Positions 1 to 9 come padded with a blank.
  ASSERT_EQ(rd->Entries.size(), 13u) << rd->Raw;
  EXPECT_EQ(rd->OldRange, base + ".." + oldTip);
  // The old commit 3 and its replacement take two rows, at indexes 2 and 3, so 11 unchanged pairs
  // and these two make 13.
  const auto& gone = rd->Entries[2];
  EXPECT_EQ(gone.Status, "<");
  EXPECT_EQ(gone.OldIndex, 3);
  EXPECT_EQ(gone.NewIndex, 0);
  EXPECT_EQ(gone.NewHash, "");
  const auto& added = rd->Entries[3];
  EXPECT_EQ(added.Status, ">");
  EXPECT_EQ(added.OldIndex, 0);
  EXPECT_EQ(added.OldHash, "");
  EXPECT_EQ(added.NewIndex, 3);
  for (size_t i = 0; i < rd->Entries.size(); ++i) {
    if (i == 2 || i == 3) continue;
    const auto& e = rd->Entries[i];
    // Rows 0 and 1 hold commits 1 and 2. From row 4 on, the extra row for commit 3 makes the index
    // equal the commit number: row 4 is commit 4 and row 12 is commit 12.
    int n = static_cast<int>(i < 2 ? i + 1 : i);
    EXPECT_EQ(e.Status, "=") << e.Raw;
    EXPECT_EQ(e.OldIndex, n);
    EXPECT_EQ(e.NewIndex, n);
    EXPECT_EQ(e.Subject, "commit " + std::to_string(n));
  }
  // The old tip already holds a range, so the call is refused before git runs.
  EXPECT_EQ(RunRangeDiff(ctx::Background(), r, base, "a..b", base, newTip).error().Text(),
            "revision \"a..b\" must be a single revision");
}

// Two commits with nearly equal patches must come back as one "!" entry with a comparison, unlike
// the whole change of commit 3 in the test above.
TEST(RangeDiffCommandTest, AChangedPatchCarriesWhatChanged) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string base = repo.CommitFile("base.txt", "b\n", "base");
  // Enough lines that one changed line leaves the two patches a pair.
  std::string lines;
  for (int i = 0; i < 30; ++i) lines += "line " + std::to_string(i) + "\n";
  repo.CommitFile("f.txt", lines + "three\n", "many lines");
  repo.CommitFile("g.txt", "g\n", "after");
  std::string oldTip = repo.Head();
  repo.Git({"switch", "-q", "-c", "rewritten", base});
  // Only the last of 31 added lines differs, which keeps the patches close enough for git to pair
  // them.
  repo.CommitFile("f.txt", lines + "THREE\n", "many lines");
  repo.CommitFile("g.txt", "g\n", "after");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto rd = RunRangeDiff(ctx::Background(), r, base, oldTip, base, repo.Head());
  ASSERT_OK(rd);
  ASSERT_EQ(rd->Entries.size(), 2u) << rd->Raw;
  const auto& changed = rd->Entries[0];
  EXPECT_EQ(changed.Status, "!");
  // The first sign compares the two patches and the second belongs to the patch itself: the old
  // patch added "three", and that line is gone from the new one.
  EXPECT_THAT(changed.Diff, ::testing::HasSubstr("-+three\n")) << changed.Diff;
  // Here the new patch adds "THREE", a line the old patch did not have.
  EXPECT_THAT(changed.Diff, ::testing::HasSubstr("++THREE\n"));
  EXPECT_FALSE(base::HasPrefix(changed.Diff, " ")) << "the indent is gone";
  EXPECT_FALSE(base::HasSuffix(changed.Diff, "\n\n"));
  // The later commit has the same patch on both sides, so it stays "=" and collects no lines.
  EXPECT_EQ(rd->Entries[1].Status, "=");
  EXPECT_EQ(rd->Entries[1].Diff, "");
}

// The fake answers the same command twice, in order: first with the missing-command message in
// capitals, then with a bad revision.
TEST(RangeDiffCommandTest, OlderGitGivesTheFixedError) {
  fq::testing::FakeGit git;
  git.Expect({"range-diff", "--no-color", "--no-dual-color", "a..b", "c..d"}, "", 1,
             "git: 'range-diff' IS NOT A GIT COMMAND. See 'git --help'.")
      .Expect({"range-diff", "--no-color", "--no-dual-color", "a..b", "c..d"}, "", 128, "fatal: bad revision 'a'");
  auto res = RunRangeDiff(ctx::Background(), git.Runner(), "a", "b", "c", "d");
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), ErrRangeDiffUnsupported());
  res = RunRangeDiff(ctx::Background(), git.Runner(), "a", "b", "c", "d");
  ASSERT_FALSE(res.ok());
  EXPECT_NE(res.error(), ErrRangeDiffUnsupported());
  // The other failure must keep its CommandError, so that callers can still read git's output.
  EXPECT_NE(res.error().As<CommandError>(), nullptr);
}

// Runs a real process in place of the fake, with a script that refuses range-diff and hands every
// other command to git.
TEST(RangeDiffCommandTest, GitWithoutRangeDiff) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string a = repo.CommitFile("a", "a\n", "a");
  std::string b = repo.CommitFile("b", "b\n", "b");
  fq::testing::TempDir bin;
  std::string path = (bin / "git").string();
  // The script looks at every argument, so it works wherever the runner places the command word.
  fq::testing::WriteFile(path, "#!/bin/sh\nfor x in \"$@\"; do\n  if [ \"$x\" = range-diff ]; then\n"
                               "    echo \"git: 'range-diff' is not a git command. See 'git --help'.\" >&2\n"
                               "    exit 1\n  fi\ndone\nexec git \"$@\"\n");
  ::chmod(path.c_str(), 0755);
  auto r = fq::testing::RunnerFor<Runner>(repo);
  // The repository was built before this point; only the runner under test uses the script.
  r.Path = path;
  auto res = RunRangeDiff(ctx::Background(), r, a, b, a, b);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), ErrRangeDiffUnsupported());
}

}  // namespace
}  // namespace fq::git
