#include "git/blame.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

TEST(BlameTest, LaterGroupsInheritCommitDetails) {
  const std::string a(40, 'a');
  const std::string b(64, 'B');
  const std::string out = a + " 1 1 1\n"
                              "author Ann\n"
                              "author-mail <ann@example.com>\n"
                              "author-time 1700000000\n"
                              "author-tz +0100\n"
                              "summary First\n"
                              "filename f.txt\n"
                              "\tline one\n" +
                          b + " 2 2 1\n"
                              "author Bob\n"
                              "author-mail <bob@example.com>\n"
                              "author-time 1700000100\n"
                              "summary Second\n"
                              "\t\n" +
                          a + " 3 3\n"
                              "\tline three\n";
  auto lines = ParseBlame(out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].Email, "ann@example.com");
  EXPECT_EQ(base::UnixMillis(lines[0].Time), 1700000000000LL);
  EXPECT_EQ(lines[1].Hash, b);
  EXPECT_EQ(lines[1].Text, "");
  EXPECT_EQ(lines[2].Line, 3);
  EXPECT_EQ(lines[2].Author, "Ann");
  EXPECT_EQ(lines[2].Summary, "First");
  EXPECT_EQ(lines[2].Time, lines[0].Time);
  EXPECT_EQ(lines[2].Text, "line three");
}

TEST(ReflogTest, ParsesRecordsAndSkipsShortOnes) {
  const std::string out =
      "h1\x1fs1\x1fHEAD@{0}\x1f" "commit: one\x1f" "1700000000\x1e\n"
      "h2\x1fs2\x1fHEAD@{1}\x1freset: moving\x1fnot-a-number\x1e\n"
      "short\x1fpiece\x1e\n";
  auto entries = ParseReflog(out);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Selector, "HEAD@{0}");
  EXPECT_EQ(entries[0].Message, "commit: one");
  EXPECT_EQ(base::UnixMillis(entries[0].Time), 1700000000000LL);
  EXPECT_EQ(entries[1].Time, base::SysTime{});
  EXPECT_EQ(clampReflogCount(0), 40);
  EXPECT_EQ(clampReflogCount(500), 200);
  EXPECT_EQ(clampReflogCount(7), 7);
}

TEST(BlameCommandTest, ArgumentsAndRefusals) {
  fq::testing::FakeGit git;
  git.Expect({"blame", "--porcelain", "-w", "--ignore-revs-file", ".git-blame-ignore-revs", "--", "a b.txt"})
      .Expect({"blame", "--porcelain", "v1", "--", "f.txt"})
      .Expect({"reflog", std::string(kReflogFormat), "-n40"})
      .Expect({"reflog", std::string(kReflogFormat), "-n200"})
      .Expect({"reflog", std::string(kReflogFormat), "-n7"})
      .Expect({"reset", "--soft", "HEAD~1"})
      .Expect({"reset", "--mixed", "abc"});
  auto r = git.Runner();
  auto c = ctx::Background();
  EXPECT_OK(Blame(c, r, " a b.txt ", true, true));
  EXPECT_OK(BlameRev(c, r, " v1 ", "f.txt", false, false));
  EXPECT_OK(Reflog(c, r, 0));
  EXPECT_OK(Reflog(c, r, 500));
  EXPECT_OK(Reflog(c, r, 7));
  EXPECT_OK(ResetSoft(c, r, " HEAD~1 "));
  EXPECT_OK(ResetMixed(c, r, "abc"));
  EXPECT_EQ(Blame(c, r, "  ", false, false).error().Text(), "blame path is required");
  EXPECT_EQ(BlameRev(c, r, " ", "f", false, false).error().Text(), "blame revision is required");
  EXPECT_EQ(BlameRev(c, r, "v1", " ", false, false).error().Text(), "blame path is required");
  EXPECT_EQ(ResetHard(c, r, "   ").Text(), "empty reset target");
  EXPECT_NE(ResetHard(c, r, "--merge").Text().find("must not start with"), std::string::npos);
}

TEST(BlameCommandTest, RealRepository) {
  fq::testing::GitRepo repo;
  repo.Init();
  std::string first = repo.CommitFile("f.txt", "one\ntwo\nthree\n", "first");
  std::string second = repo.CommitFile("f.txt", "one\nTWO\nthree\n\n", "second");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  auto lines = Blame(c, r, "f.txt", false, false);
  ASSERT_OK(lines);
  ASSERT_EQ(lines->size(), 4u);
  EXPECT_EQ(lines->at(0).Hash, first);
  EXPECT_EQ(lines->at(1).Hash, second);
  EXPECT_EQ(lines->at(2).Hash, first);
  EXPECT_EQ(lines->at(2).Summary, "first");  // inherited from the first group
  EXPECT_EQ(lines->at(2).Email, "author@example.com");
  EXPECT_EQ(lines->at(3).Text, "");
  EXPECT_EQ(lines->at(3).Line, 4);
  auto old = BlameRev(c, r, first, "f.txt", false, false);
  ASSERT_OK(old);
  EXPECT_EQ(old->size(), 3u);
  EXPECT_FALSE(Blame(c, r, "missing.txt", false, false).ok());

  auto log = Reflog(c, r, 0);
  ASSERT_OK(log);
  ASSERT_EQ(log->size(), 2u);
  EXPECT_EQ(log->at(0).Hash, second);
  EXPECT_EQ(log->at(0).Selector, "HEAD@{0}");
  EXPECT_NE(log->at(0).Time, base::SysTime{});

  ASSERT_OK(ResetHard(c, r, first));
  EXPECT_EQ(repo.Head(), first);
  EXPECT_EQ(repo.Read("f.txt"), "one\ntwo\nthree\n");
  ASSERT_OK(ResetSoft(c, r, second));
  EXPECT_EQ(repo.Read("f.txt"), "one\ntwo\nthree\n");
  EXPECT_NE(repo.Git({"diff", "--cached", "--name-only"}), "");
  ASSERT_OK(ResetMixed(c, r, "HEAD"));
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "");
}

}  // namespace
}  // namespace fq::git
