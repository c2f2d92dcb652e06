/*
 * Runs the pinyin matcher from its parts up to the whole: the readings table, the candidates made
 * from it for one character, compaction, then full matches and the prepared form with its cache.
 * Each expected match rests on the earlier layers, so a wrong reading or candidate can also show
 * up as a failing match case. Candidates and cached texts live for the process, so the tests share
 * them; the cache test compares pointers and needs no empty cache to start from.
 */
#include "pinyin/pinyin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/text.h"
#include "pinyin/readings.h"

namespace fq::pinyin {
namespace {

std::vector<std::string> readingsOf(char32_t c) {
  std::vector<std::string> out;
  for (std::string_view r : Readings(c)) out.emplace_back(r);
  return out;
}

// A Han character the table holds no reading for: searched, not assumed, so
// that a newer Unihan release does not break the test.
std::string hanWithoutReading() {
  for (char32_t c = 0x20000; c < 0x2A6DF; ++c) {
    // A Han character without readings still has itself as a candidate, so a non-empty tokenFor
    // tells it from a code point that stands for nothing.
    if (Readings(c).empty() && !tokenFor(c).empty()) {
      std::string s;
      base::AppendUTF8(s, c);
      return s;
    }
  }
  return "";
}

TEST(PinyinTable, HoldsEveryHeteronymPlainWithTheCustomaryReadingFirst) {
  EXPECT_EQ(readingsOf(U'行'), (std::vector<std::string>{"xing", "hang", "heng"}));
  EXPECT_EQ(readingsOf(U'中'), (std::vector<std::string>{"zhong"}));
  // The table keeps ü; only compaction turns it into v, which is why lü and lu stay two readings
  // here.
  EXPECT_EQ(readingsOf(U'绿'), (std::vector<std::string>{"l\u00fc", "lu"}));
  EXPECT_EQ(readingsOf(U'交'), (std::vector<std::string>{"jiao"}));
  EXPECT_EQ(readingsOf(U'提').front(), "ti");
  EXPECT_TRUE(readingsOf(U'a').empty());
}

TEST(PinyinCandidates, LongestFirstWithInitialsAndTwoLetterInitials) {
  // Length counts bytes: zhong is 5, the character itself 3 in UTF-8, then zh with 2 and z with 1.
  EXPECT_EQ(tokenFor(U'中'), (std::vector<std::string>{"zhong", "\u4e2d", "zh", "z"}));
  std::vector<std::string> xing = tokenFor(U'行');
  // Three readings tie at four bytes, and hang and heng share a single h.
  EXPECT_EQ(xing.front().size(), 4u);
  for (const char* want : {"xing", "hang", "heng", "\u884c", "x", "h"}) {
    EXPECT_NE(std::find(xing.begin(), xing.end(), want), xing.end()) << want;
  }
  EXPECT_EQ(tokenFor(U'A'), (std::vector<std::string>{"a"}));
  EXPECT_EQ(tokenFor(U'7'), (std::vector<std::string>{"7"}));
  // A plus sign is a symbol, neither letter, digit nor punctuation, so it gets no candidate at
  // all.
  EXPECT_TRUE(tokenFor(U'+').empty());
  EXPECT_TRUE(tokenFor(U' ').empty());
}

TEST(PinyinCompact, DropsOnlyItsBlanksAndQuotesAndWritesVForUmlautU) {
  EXPECT_EQ(compact("Xi'an \t\r\n\u2018A\u2019"), "xiana");
  EXPECT_EQ(compact("l\u00fc L\u00dc \u01d8"), "lvlvv");
  // Vertical tab, form feed and no-break space must survive: the match cases append a no-break
  // space to reach the prepared form.
  EXPECT_EQ(compact("a\vb\fc\u00a0d"), "a\vb\fc\u00a0d");
}

TEST(PinyinMatch, Cases) {
  const std::string absent = hanWithoutReading();
  // An empty label would let its own row pass as an empty query, testing nothing.
  ASSERT_FALSE(absent.empty());
  struct Case {
    std::string text, query;
    bool want;
  };
  // For 提交, "tjiao" takes t and then jiao, while "tiao" fails: ti leaves "ao" and t leaves "iao",
  // and 交 can start neither. Two quotes compact to nothing and so match only as a literal
  // substring, as the single quote does in "it's".
  const std::vector<Case> cases = {
      {"Fetch all", "", true},
      {"", "   ", true},
      {"", "a", false},
      {"Fetch all", "  FETCH ", true},
      {"Fetch all", "fetchall", true},
      {"Ctrl+1", "ctrl1", true},
      {"Fetch all remotes", "llr", true},
      {"Fetch all", "fa", false},
      {"Fetch all", "l f", false},
      {"Gr\u00fcn all", "nal", true},
      {"Gr\u00fcn all", "grvna", true},
      {"Gr\u00fcn all", "gr\u00fcna", true},
      {"提交", "tijiao", true},
      {"提交", "tj", true},
      {"提交", "tjiao", true},
      {"提交", "tij", true},
      {"提交", "tijia", true},
      {"提交", "ti", true},
      {"提交", "t", true},
      {"提交", "jiao", true},
      {"提交", "j", true},
      {"提交", "提交", true},
      {"提交", "提jiao", true},
      {"提交", "tiao", false},
      {"提交", "ij", false},
      {"中", "zh", true},
      {"中", "z", true},
      {"中", "zho", true},
      {"中", "zhong", true},
      {"中", "zhg", false},
      {"行", "x", true},
      {"行", "xing", true},
      {"行", "h", true},
      {"行", "hang", true},
      {"绿", "lv", true},
      {"绿", "l\u00fc", true},
      {"绿", "l\u01da", true},
      {"Gr\u00fcn", "v", true},
      {"西安", "xi'an", true},
      {"西安", "xi an", true},
      {"西安", "''", false},
      {"it's", "'", true},
      {"Push to origin", "+", false},
      {"a+b", "a+", true},
      {"打开 · 提交", "dkti", true},
      {absent, absent, true},
      {absent, "a", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Match(c.text, c.query), c.want) << "text \"" << c.text << "\" query \"" << c.query << "\"";
    // Plain ASCII texts are matched without a prepared form; a trailing
    // no-break space (a blank that compaction keeps) sends the same text
    // through the prepared one, which must agree.
    const bool ascii = std::all_of(c.text.begin(), c.text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
    if (ascii) {
      EXPECT_EQ(Match(c.text + "\u00a0", c.query), c.want) << "prepared \"" << c.text << "\" \"" << c.query << "\"";
    }
  }
}

// A prepared text's lower case, made in the same pass as its tokens: every
// script's capitals, ideographs as they are.
TEST(PinyinPrepared, LowerCaseOfEveryScript) {
  // 提 and 交 lie in the block that skips the case lookup; U+3400 and U+20000 lie outside it and go
  // through the lookup unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"GR\u00dcN \u63d0\u4ea4", "gr\u00fcn \u63d0\u4ea4"},
      {"\u03a3\u0391 Ab", "\u03c3\u03b1 ab"},
      {"\u63d0\u4ea4 \u3400 \U00020000", "\u63d0\u4ea4 \u3400 \U00020000"},
  };
  for (const auto& [text, lower] : cases) {
    EXPECT_EQ(Prepared::make(text)->lower(), lower) << text;
    EXPECT_TRUE(Match(text, lower)) << text;
  }
}

TEST(PinyinCache, KeyedByTheExactTextAndSharedAcrossThreads) {
  std::shared_ptr<const Prepared> first = prepare("Fetch 提交");
  EXPECT_EQ(first.get(), prepare("Fetch 提交").get());
  EXPECT_NE(first.get(), prepare("fetch 提交").get());
  // Five Latin letters and two ideographs; the blank yields no token.
  EXPECT_EQ(first->tokens(), 7u);
  EXPECT_EQ(first->lower(), "fetch 提交");

  // Past its bound the cache starts afresh; an entry a caller still holds
  // stays whole, and every text still matches.
  for (int i = 0; i < 40000; ++i) prepare("提交 " + std::to_string(i));
  // The table starts afresh once it holds 32,768 texts, so 40,000 distinct ones must drop this
  // entry. Holding first keeps its address from being reused, which makes the pointer comparison
  // sound.
  EXPECT_NE(first.get(), prepare("Fetch 提交").get());
  EXPECT_EQ(first->lower(), "fetch 提交");
  EXPECT_TRUE(Match("Fetch 提交", "fetchtj"));

  std::atomic<int> agree{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&agree, t] {
      bool ok = true;
      for (int i = 0; i < 200; ++i) {
        // Fifty labels are shared by all threads, each starting one further on, so lookups and
        // stores of the same text overlap.
        std::string text = "打开仓库 " + std::to_string((i + t) % 50);
        ok = ok && Match(text, "dkck") && !Match(text, "zz");
      }
      if (ok) agree++;
    });
  }
  // The threads hold a reference to agree, so they must end before it is read or goes out of
  // scope.
  for (auto& th : threads) th.join();
  EXPECT_EQ(agree.load(), 8);
}

}  // namespace
}  // namespace fq::pinyin
