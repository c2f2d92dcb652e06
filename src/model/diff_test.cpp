// Tests of a hunk's line buffer: what goes in comes out, through copies,
// moves and cuts.
#include "model/diff.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace fq::model {
namespace {

auto fields(const DiffLine& l) { return std::make_tuple(l.Kind, l.NoNewline, l.CRLF, std::string(l.Text), l.OldNo, l.NewNo); }

// Short texts (a string would hold them inside itself), empty ones and texts
// past a small-string buffer, with every kind and flag.
std::vector<std::pair<DiffLine, std::string>> sampleLines() {
  static const std::string longText(4000, 'x');
  return {
      {{.Kind = ' ', .Text = "a", .OldNo = 1, .NewNo = 1}, "a"},
      {{.Kind = '-', .Text = "", .OldNo = 2}, ""},
      {{.Kind = '+', .CRLF = true, .Text = "sixteen bytes!!!", .NewNo = 2}, "sixteen bytes!!!"},
      {{.Kind = '+', .NoNewline = true, .Text = longText, .NewNo = 3}, longText},
      {{.Kind = '-', .NoNewline = true, .CRLF = true, .Text = "x\ty \xC3\xA9", .OldNo = 2000000000}, "x\ty \xC3\xA9"},
      {{.Kind = '\0', .Text = "no kind", .OldNo = -1, .NewNo = -2}, "no kind"},
  };
}

TEST(DiffLines, WhatIsAppendedReadsBackThroughCopiesMovesAndCuts) {
  const auto samples = sampleLines();
  Hunk h;
  for (const auto& [l, text] : samples) h.Lines.push_back(l);
  ASSERT_EQ(h.Lines.size(), samples.size());
  size_t total = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(fields(h.Lines[i]), fields(samples[i].first));
    EXPECT_EQ(h.Lines[i].Text, samples[i].second);
    total += samples[i].second.size();
  }
  EXPECT_EQ(h.Lines.textSize(), total);

  // Lines read before the hunk moves (a vector of hunks growing) stay valid.
  std::vector<DiffLine> before(h.Lines.begin(), h.Lines.end());
  std::vector<Hunk> hunks;
  hunks.push_back(std::move(h));
  for (int i = 0; i < 64; ++i) hunks.emplace_back();
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(before[i].Text, samples[i].second) << i;

  // A copy holds its own texts, and a line copied out can go into another hunk.
  const Hunk copy = hunks[0];
  hunks.clear();
  DiffLines again;
  for (const DiffLine& l : copy.Lines) again.push_back(l);
  EXPECT_EQ(again, copy.Lines);
  for (size_t i = 0; i < samples.size(); ++i) EXPECT_EQ(fields(again[i]), fields(samples[i].first)) << i;

  // A cut keeps the first lines whole, and what is appended after it too.
  again.truncate(3);
  ASSERT_EQ(again.size(), 3u);
  EXPECT_EQ(again.textSize(), 1 + 0 + 16u);
  again.push_back({.Kind = '+', .Text = "after the cut", .NewNo = 9});
  EXPECT_EQ(fields(again.back()), fields(DiffLine{.Kind = '+', .Text = "after the cut", .NewNo = 9}));
  EXPECT_EQ(again[2].Text, "sixteen bytes!!!");
  again.pop_back();
  EXPECT_EQ(again.size(), 3u);
}

TEST(DiffLines, ALineOfTheHunkItselfCanBeAppendedAgain) {
  // Its text points into the buffer the append may move.
  DiffLines lines;
  lines.push_back({.Kind = '-', .Text = std::string(100, 'q'), .OldNo = 1});
  lines.shrink_to_fit();
  for (int i = 0; i < 20; ++i) lines.push_back(lines[static_cast<size_t>(i)]);
  ASSERT_EQ(lines.size(), 21u);
  for (const DiffLine& l : lines) EXPECT_EQ(l.Text, std::string(100, 'q'));
}

}  // namespace
}  // namespace fq::model
