#include "git/rangediff.h"

#include <gtest/gtest.h>

namespace fq::git {
namespace {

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
  ASSERT_EQ(rd.Entries.size(), 6u);
  EXPECT_EQ(rd.Entries[0].Subject, "First subject");
  EXPECT_EQ(rd.Entries[1].Status, "!");
  EXPECT_EQ(rd.Entries[2].NewIndex, 0);
  EXPECT_EQ(rd.Entries[2].NewHash, "");
  const auto& added = rd.Entries[3];
  EXPECT_EQ(added.Status, ">");
  EXPECT_EQ(added.OldIndex, 0);
  EXPECT_EQ(added.OldHash, "");
  EXPECT_EQ(added.Subject, "");
  EXPECT_EQ(added.Raw, "-:  ------- > 3:  bbbb444");
  EXPECT_EQ(rd.Entries[4].OldIndex, 9);
  EXPECT_EQ(rd.Entries[4].NewIndex, 10);
  EXPECT_TRUE(ParseRangeDiff("a..b", "c..d", "").Entries.empty());
  EXPECT_TRUE(rangeDiffUnsupportedText("git: 'range-diff' IS NOT A GIT COMMAND", ""));
  EXPECT_FALSE(rangeDiffUnsupportedText("fatal: bad revision", ""));
}

}  // namespace
}  // namespace fq::git
