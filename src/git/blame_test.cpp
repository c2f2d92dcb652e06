// Blame's porcelain reader, its argument lists and a blame of a real repository.
#include "git/blame.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Drives the blame reader with hand-written porcelain text, then the two blame calls with a fake
// git, and lastly blames a file of two commits. Porcelain output gives a commit's details with its
// first group of lines, so the parser has to remember them for later groups of the same hash. The
// first and last tests both pin that down, one on text and one on git's own output.
TEST(BlameTest, LaterGroupsInheritCommitDetails) {
  const std::string a(40, 'a');
  // Upper case and 64 digits: the reader has to take SHA-256 hashes as well as SHA-1 ones and keep
  // their case.
  const std::string b(64, 'B');
  // The third header names the first commit again, with neither details nor a group count.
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
  // 1700000000 seconds times 1000; the +0100 zone does not shift the instant.
  EXPECT_EQ(base::UnixMillis(lines[0].Time), 1700000000000LL);
  EXPECT_EQ(lines[1].Hash, b);
  // A tab with nothing after it is an empty source line, which still counts as a line.
  EXPECT_EQ(lines[1].Text, "");
  EXPECT_EQ(lines[2].Line, 3);
  EXPECT_EQ(lines[2].Author, "Ann");
  EXPECT_EQ(lines[2].Summary, "First");
  EXPECT_EQ(lines[2].Time, lines[0].Time);
  EXPECT_EQ(lines[2].Text, "line three");
}

TEST(BlameCommandTest, ArgumentsAndRefusals) {
  fq::testing::FakeGit git;
  // Blanks are cut at the ends of " a b.txt " while the one inside the name stays.
  git.Expect({"blame", "--porcelain", "-w", "--ignore-revs-file", ".git-blame-ignore-revs", "--", "a b.txt"})
      .Expect({"blame", "--porcelain", "v1", "--", "f.txt"});
  auto r = git.Runner();
  auto c = ctx::Background();
  EXPECT_OK(Blame(c, r, " a b.txt ", true, true));
  EXPECT_OK(BlameRev(c, r, " v1 ", "f.txt", false, false));
  // Arguments of blanks alone are refused with a fixed text, and BlameRev tells a blank revision
  // from a blank path.
  EXPECT_EQ(Blame(c, r, "  ", false, false).error().Text(), "blame path is required");
  EXPECT_EQ(BlameRev(c, r, " ", "f", false, false).error().Text(), "blame revision is required");
  EXPECT_EQ(BlameRev(c, r, "v1", " ", false, false).error().Text(), "blame path is required");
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
  // At the first commit the file still has its three lines.
  EXPECT_EQ(old->size(), 3u);
  EXPECT_FALSE(Blame(c, r, "missing.txt", false, false).ok());
}

}  // namespace
}  // namespace fq::git
