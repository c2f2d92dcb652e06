// Word-level highlights for replaced lines of a hunk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fq::model {

struct WordSpan {
  std::string Text;
  bool Changed = false;
};

using WordSpans = std::vector<WordSpan>;

// A span as bytes [From, To) of the line it was computed from.
struct WordRange {
  uint32_t From = 0, To = 0;
  bool Changed = false;
  friend bool operator==(const WordRange&, const WordRange&) = default;
};

using WordRanges = std::vector<WordRange>;

// Spans of the old and of the new line.
std::pair<WordSpans, WordSpans> DiffWords(std::string_view oldLine, std::string_view newLine);
// The same spans as byte ranges of the two lines, which they cover end to end.
std::pair<WordRanges, WordRanges> DiffWordRanges(std::string_view oldLine, std::string_view newLine);
// Pairs the removed and added lines of a hunk one to one; other lines get no spans.
std::vector<WordSpans> AnnotateHunkWords(const std::vector<char>& kinds, const std::vector<std::string>& texts);

std::vector<std::string> tokenizeWords(std::string_view text);
std::pair<std::vector<bool>, std::vector<bool>> lcsMask(const std::vector<std::string>& a,
                                                        const std::vector<std::string>& b);

}  // namespace fq::model
