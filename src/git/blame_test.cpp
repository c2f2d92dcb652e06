#include "git/blame.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace fq::git
