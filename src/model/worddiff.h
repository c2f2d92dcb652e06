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

// Spans of the old and of the new line.
std::pair<WordSpans, WordSpans> DiffWords(std::string_view oldLine, std::string_view newLine);
// Pairs the removed and added lines of a hunk one to one; other lines get no spans.
std::vector<WordSpans> AnnotateHunkWords(const std::vector<char>& kinds, const std::vector<std::string>& texts);

std::vector<std::string> tokenizeWords(std::string_view text);
std::pair<std::vector<bool>, std::vector<bool>> lcsMask(const std::vector<std::string>& a,
                                                        const std::vector<std::string>& b);

}  // namespace fq::model
