// Tests of the word-level line diff.
#include "model/worddiff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace fq::model {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Pins the word diff by rendering its result as text with changed stretches in square brackets, so
// expected values read like the lines themselves. The span form and the byte-range form run
// through similar tables and differ where a line holds an invalid byte. Further tests fix the
// length cap, the token rules, the choice among equally long matches and the pairing of lines in a
// hunk.
std::string render(const WordSpans& spans) {
  std::string s;
  for (const auto& sp : spans) s += sp.Changed ? "[" + sp.Text + "]" : sp.Text;
  return s;
}

TEST(DiffWords, SpansOfCommonCases) {
  // The rows cover runs of blanks as one token, non-ASCII letters as part of a word, and an
  // invalid byte, which comes back as U+FFFD. Literals such as "bad\xFF" "byte" are split because
  // the hex escape would otherwise take the following "b" as another digit.
  struct Case {
    std::string oldLine, newLine, oldWant, newWant;
  } cases[] = {
      {"same", "same", "same", "same"},
      {"call(first, oldName)", "call(first, newName)", "call(first, [oldName])", "call(first, [newName])"},
      {"a   b", "a b", "a[   ]b", "a[ ]b"},
      {"x \t y", "x y", "x[ \t ]y", "x[ ]y"},
      {"说中文", "说英文", "[说中文]", "[说英文]"},
      {"caf\xC3\xA9 ok", "cafe ok", "[caf\xC3\xA9] ok", "[cafe] ok"},
      {"", "new", "", "[new]"},
      {"bad\xFF" "byte", "badbyte", "[bad\xEF\xBF\xBD" "byte]", "[badbyte]"},
  };
  for (const auto& c : cases) {
    auto [o, n] = DiffWords(c.oldLine, c.newLine);
    EXPECT_EQ(render(o), c.oldWant) << c.oldLine;
    EXPECT_EQ(render(n), c.newWant) << c.newLine;
  }
  // Two empty lines are equal and give one unchanged empty span, whereas an empty line against "x"
  // is tokenized and gives no span at all.
  auto [eo, en] = DiffWords("", "");
  ASSERT_EQ(eo.size(), 1u);
  EXPECT_EQ(eo[0].Text, "");
  EXPECT_FALSE(eo[0].Changed);
  auto [lo, ln] = DiffWords("", "x");
  EXPECT_THAT(lo, IsEmpty());
  // Neighbouring spans never share a mark.
  auto [po, pn] = DiffWords("call(first, oldName)", "call(first, newName)");
  // Seven tokens merge into three spans: the five before the name, the name, and the closing
  // bracket.
  ASSERT_EQ(po.size(), 3u);
  EXPECT_EQ(po[0].Text, "call(first, ");
  EXPECT_EQ(po[2].Text, ")");
}

// The ranges cut the lines' own bytes: the same pieces as the spans, and an
// invalid byte stays the byte it was rather than its replacement character.
TEST(DiffWords, RangesCutTheLinesOwnBytes) {
  auto render = [](std::string_view text, const WordRanges& ranges) {
    std::string s;
    for (const WordRange& r : ranges) {
      const std::string piece(text.substr(r.From, r.To - r.From));
      s += r.Changed ? "[" + piece + "]" : piece;
    }
    return s;
  };
  struct Case {
    std::string oldLine, newLine, oldWant, newWant;
  } cases[] = {
      {"same", "same", "same", "same"},
      {"call(first, oldName)", "call(first, newName)", "call(first, [oldName])", "call(first, [newName])"},
      {"x \t y", "x y", "x[ \t ]y", "x[ ]y"},
      {"caf\xC3\xA9 ok", "cafe ok", "[caf\xC3\xA9] ok", "[cafe] ok"},
      {"", "new", "", "[new]"},
      {"bad\xFF" "byte", "badbyte", "[bad\xFF" "byte]", "[badbyte]"},
  };
  for (const auto& c : cases) {
    auto [o, n] = DiffWordRanges(c.oldLine, c.newLine);
    EXPECT_EQ(render(c.oldLine, o), c.oldWant) << c.oldLine;
    EXPECT_EQ(render(c.newLine, n), c.newWant) << c.newLine;
    // An empty line compared with other text has no ranges, and back() needs at least one;
    // otherwise the last range must end at the line's final byte.
    if (!o.empty()) {
      EXPECT_EQ(o.back().To, c.oldLine.size());
    }
    if (!n.empty()) {
      EXPECT_EQ(n.back().To, c.newLine.size());
    }
  }
  auto [eo, en] = DiffWordRanges("", "");
  EXPECT_THAT(eo, ElementsAre(WordRange{0, 0, false}));
  auto [lo, ln] = DiffWordRanges("", "x");
  EXPECT_THAT(lo, IsEmpty());
}

TEST(DiffWords, CapOnLongPairs) {
  // 2000 + 2001 characters is one over the cap of 4000, so each line comes back as a single
  // changed span.
  std::string a(2000, 'a'), b(2001, 'a');
  auto [o, n] = DiffWords(a, b);
  ASSERT_EQ(o.size(), 1u);
  EXPECT_TRUE(o[0].Changed);
  EXPECT_TRUE(n[0].Changed);
  std::string words;
  for (int i = 0; i < 1000; ++i) words += "w ";
  std::string other = words;
  other[0] = 'v';
  auto [wo, wn] = DiffWords(words, other);  // 2000 + 2000: still compared
  // Only the first of 2000 tokens differs, so the other 1999 merge into one unchanged span after
  // "w".
  EXPECT_EQ(wo.size(), 2u);
  EXPECT_TRUE(wo[0].Changed);
  EXPECT_EQ(wo[0].Text, "w");
}

TEST(DiffWords, TokensAndLcsTies) {
  EXPECT_THAT(tokenizeWords("ab_1  x.y\t"), ElementsAre("ab_1", "  ", "x", ".", "y", "\t"));
  EXPECT_THAT(tokenizeWords(""), IsEmpty());
  // "a b" against "b a": every choice has length 1; ties step back on the old
  // side, so the walk passes " " and "b" and keeps the old "a".
  auto [ma, mb] = lcsMask({"a", " ", "b"}, {"b", " ", "a"});
  EXPECT_THAT(ma, ElementsAre(true, false, false));
  EXPECT_THAT(mb, ElementsAre(false, false, true));
}

TEST(AnnotateHunkWords, PairsRemovedAndAddedRuns) {
  // "one" pairs with "uno" and "two" is left over. "late" gets no spans because a context line
  // separates it from the removed run.
  auto spans = AnnotateHunkWords({' ', '-', '-', '+', ' ', '+'}, {"ctx", "one", "two", "uno", "ctx", "late"});
  ASSERT_EQ(spans.size(), 6u);
  EXPECT_THAT(spans[0], IsEmpty());
  EXPECT_EQ(render(spans[1]), "[one]");
  EXPECT_EQ(render(spans[3]), "[uno]");
  EXPECT_THAT(spans[2], IsEmpty());
  EXPECT_THAT(spans[5], IsEmpty());
  // One kind for two texts cannot be matched up, so the result keeps the size of the texts and
  // every entry stays empty.
  auto mismatch = AnnotateHunkWords({'-'}, {"a", "b"});
  ASSERT_EQ(mismatch.size(), 2u);
  EXPECT_THAT(mismatch[0], IsEmpty());
}

}  // namespace
}  // namespace fq::model
