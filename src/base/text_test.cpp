#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fq::base {
namespace {

TEST(QuoteTest, MatchesGoQuoting) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", "\"\""},
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\x01\x7f", 2), "\"\\x01\\x7f\""},
      {"\xff" "ab", "\"\\xffab\""},
      {"中文", "\"中文\""},
      {"\u200b", "\"\\u200b\""},
      {"\xc2\x85", "\"\\u0085\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
  EXPECT_EQ(QuoteRune('a'), "'a'");
  EXPECT_EQ(QuoteRune('\''), "'\\''");
  EXPECT_EQ(QuoteRune('\n'), "'\\n'");
}

TEST(TimeTest, FormatsAndParses) {
  SysTime t = FromUnixNanos(1700000000123450000LL);
  EXPECT_EQ(FormatRFC3339(t, true), "2023-11-14T22:13:20Z");
  EXPECT_EQ(FormatRFC3339Millis(t, true), "2023-11-14T22:13:20.123Z");
  EXPECT_EQ(FormatRFC3339Nano(t, true), "2023-11-14T22:13:20.12345Z");
  EXPECT_EQ(FormatRFC3339Nano(FromUnixNanos(1700000000000000000LL), true), "2023-11-14T22:13:20Z");
  auto back = ParseRFC3339("2023-11-14T23:13:20.12345+01:00");
  ASSERT_TRUE(back);
  EXPECT_EQ(UnixNanos(*back), 1700000000123450000LL);
  EXPECT_FALSE(ParseRFC3339("2023-11-14 nonsense"));
  EXPECT_FALSE(ParseRFC3339("2023-11-14T23:13:20"));
}

// Times come from servers and tools; one the clock's nanoseconds cannot hold
// must be refused, not wrapped into another time.
TEST(TimeTest, ParsesOnlyTimesTheClockCanHold) {
  const struct {
    const char* in;
    bool held;
  } cases[] = {
      {"1678-01-01T00:00:00Z", true},
      {"2262-04-11T00:00:00Z", true},
      {"1677-01-01T00:00:00Z", false},
      {"1013-01-02T04:04:05+01:00", false},
      {"2262-12-31T23:59:59.999999999Z", false},
      {"9999-12-31T23:59:59-23:59", false},
      {"0000-01-01T00:00:00Z", false},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339(c.in);
    EXPECT_EQ(t.has_value(), c.held) << c.in;
    if (t) {
      EXPECT_EQ(FormatRFC3339(*t, true).substr(0, 10), std::string(c.in).substr(0, 10)) << c.in;
    }
  }
}

TEST(TimeTest, LocalOffsetIsWritten) {
  setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  SysTime t = FromUnixMillis(1700000000123LL);
  EXPECT_EQ(FormatRFC3339Millis(t), "2023-11-15T06:13:20.123+08:00");
  EXPECT_EQ(FormatLocal(t, "%Y%m%d-%H%M%S"), "20231115-061320");
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(FormatRFC3339(t), "2023-11-14T22:13:20Z");
  unsetenv("TZ");
  tzset();
}

TEST(CleanPathTest, MatchesGoPathClean) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},           {"abc", "abc"},         {"abc/def/", "abc/def"}, {"a//b", "a/b"},
      {"./a", "a"},        {"a/./b", "a/b"},       {"a/../b", "b"},         {"../a", "../a"},
      {"../../a/..", "../.."}, {"/../a", "/a"},    {"/", "/"},              {"a/b/../../..", ".."},
      {"/a/b/../c/./d/", "/a/c/d"}, {"..", ".."},  {"abc/../..", ".."},
  };
  for (auto [in, want] : cases) EXPECT_EQ(CleanPath(in), want) << in;
}

TEST(UTF8Test, DecodeAndValidate) {
  EXPECT_TRUE(ValidUTF8("héllo 中"));
  EXPECT_FALSE(ValidUTF8("\xed\xa0\x80"));  // surrogate
  EXPECT_FALSE(ValidUTF8("\xc0\xaf"));      // overlong
  EXPECT_EQ(RuneCount("a中\xff"), 3u);
  // A character cut at a byte limit and a run of bad bytes each become one U+FFFD.
  EXPECT_EQ(ToValidUTF8("a\xff\xfe" "b\xe4\xb8"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(ToValidUTF8("héllo 中"), "héllo 中");
  // For display every bad byte is one mark and the next byte starts afresh: a
  // lead byte never takes the characters after it along.
  struct Case {
    std::string in, want;
  };
  const std::string bad = "\xEF\xBF\xBD";
  for (const Case& c : std::vector<Case>{
           {"caf\xe9.txt", "caf" + bad + ".txt"},
           {"\xe4\xb8.md", bad + bad + ".md"},  // a cut three-byte character: two bytes, two marks
           {"a\xff\xfe" "b", "a" + bad + bad + "b"},
           {"\xf0\x9f\x98", bad + bad + bad},
           {"\xc0\xaf", bad + bad},  // overlong
           {"héllo 中", "héllo 中"},
       })
    EXPECT_EQ(DisplayUTF8(c.in), c.want) << Quote(c.in);
  std::string s;
  AppendUTF8(s, 0x1F600);
  EXPECT_EQ(s, "\xF0\x9F\x98\x80");
}

// The parsers built on Split count on every piece being kept: a trailing
// separator gives an empty last piece, an empty text one empty piece, and a
// CR stays in its line for the caller to judge.
TEST(SplitJoinTest, KeepsEveryPiece) {
  using Pieces = std::vector<std::string_view>;
  struct Case {
    std::string in;
    char sep;
    Pieces want;
  };
  const Case cases[] = {
      {"", '\n', {""}},
      {"a", '\n', {"a"}},
      {"a\n", '\n', {"a", ""}},
      {"\n\na", '\n', {"", "", "a"}},
      {"a\r\nb", '\n', {"a\r", "b"}},
      {std::string("x\0\0y\0", 5), '\0', {"x", "", "y", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Split(c.in, c.sep), c.want) << Quote(c.in);
    // Join undoes Split, the empty pieces included.
    EXPECT_EQ(Join(Split(c.in, c.sep), std::string_view(&c.sep, 1)), c.in) << Quote(c.in);
  }
  EXPECT_EQ(Join(std::vector<std::string>{}, ", "), "");
  EXPECT_EQ(Join(std::vector<std::string>{"", "a", ""}, ", "), ", a, ");
}

}  // namespace
}  // namespace fq::base
