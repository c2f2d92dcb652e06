// Whether a typed query matches a display text: as a substring, or through
// the Mandarin readings of its Han characters (whole readings, initials,
// "zh"/"ch"/"sh"), with white space and punctuation passed over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fq::pinyin {

// Called once per label per keystroke over lists of thousands of labels, so a
// text is prepared once and kept; plain ASCII texts, the common case, are
// matched in place without touching the shared cache.
bool Match(std::string_view text, std::string_view query);

std::string compact(std::string_view s);

// The strings that may stand for one character in a query, compacted,
// without repeats, longest first in bytes; empty for a character that is
// passed over.
std::vector<std::string> tokenFor(char32_t c);

namespace detail {
struct candidates;
}

// A text in the forms the match reads: lower-cased, and its matchable
// characters, each pointing at its candidates, which are made once per
// character for the process. A list of thousands of labels keeps thousands
// of these, so each is one block: this header, then the token pointers, then
// the text and its lower-cased form (left out when it is the same, as for
// most Chinese labels).
class Prepared {
 public:
  static std::shared_ptr<const Prepared> make(std::string_view text);

  Prepared(const Prepared&) = delete;
  Prepared& operator=(const Prepared&) = delete;

  std::string_view text() const { return {chars(), textSize_}; }
  std::string_view lower() const { return sameLower_ ? text() : std::string_view(chars() + textSize_, lowerSize_); }
  size_t tokens() const { return tokenCount_; }
  // Whether the compacted query is consumed from token `first` on: it never
  // skips a token and may end inside the last candidate it reaches.
  bool matchFrom(size_t first, std::string_view query) const;

 private:
  Prepared() = default;
  const detail::candidates* const* tokenData() const {
    return reinterpret_cast<const detail::candidates* const*>(this + 1);
  }
  const char* chars() const { return reinterpret_cast<const char*>(tokenData() + tokenCount_); }

  size_t textSize_ = 0, lowerSize_ = 0, tokenCount_ = 0;
  bool sameLower_ = true;
};

// The text's prepared form from the process-wide cache, keyed by the exact
// text; two threads may both prepare a miss, and the later store stays. The
// cache holds a bounded number of texts and starts afresh when full, so that
// labels made of changing counts or names cannot grow it without end.
std::shared_ptr<const Prepared> prepare(std::string_view text);

}  // namespace fq::pinyin
