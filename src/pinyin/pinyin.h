// Whether a typed query matches a display text: as a substring, or through
// the Mandarin readings of its Han characters (whole readings, initials,
// "zh"/"ch"/"sh"), with white space and punctuation passed over.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fq::pinyin {

bool Match(std::string_view text, std::string_view query);

// One matchable character: the strings that may stand for it in a query,
// compacted, without repeats, longest first in bytes.
struct token {
  std::vector<std::string> cands;
};
using tokenList = std::vector<token>;

std::string compact(std::string_view s);
// The text's tokens from the process-wide cache, keyed by the exact text.
std::shared_ptr<const tokenList> tokenize(const std::string& text);
tokenList tokenizeUncached(std::string_view text);
std::vector<std::string> tokenFor(char32_t c);
// Whether the compacted query is consumed from the first token of the list.
bool matchFrom(std::span<const token> tokens, std::string_view query);

}  // namespace fq::pinyin
