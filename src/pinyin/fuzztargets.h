// Entry point shared by the matcher's libFuzzer target and its seed replay
// test: one label and one query, and the checks that must hold for any pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/text.h"
#include "pinyin/pinyin.h"

namespace fq::pinyin::fuzz {

inline bool ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The input is the label, a NUL and the query (labels are paths and names,
// which hold no NUL); without a NUL the label is its own query.
inline void Match(std::string_view in) {
  const size_t nul = in.find('\0');
  const std::string_view text = in.substr(0, nul);
  const std::string_view query = nul == std::string_view::npos ? in : in.substr(nul + 1);
  const bool got = pinyin::Match(text, query);
  (void)pinyin::Match(query, text);
  if (!pinyin::Match(text, "")) __builtin_trap();
  // Plain ASCII labels take a path of their own that skips the prepared
  // form; a no-break space, a blank the match keeps, sends the same label
  // through the prepared form, which must agree.
  if (ascii(text) && ascii(query)) {
    if (pinyin::Match(std::string(text) + "\u00a0", query) != got) __builtin_trap();
    if (!pinyin::Match(text, text)) __builtin_trap();
  }
  const auto p = prepare(text);
  if (p->text() != text || p->tokens() > text.size()) __builtin_trap();
  for (size_t i = 0; i < query.size() && i < 64;) {
    const base::Rune r = base::DecodeRune(query, i);
    i += static_cast<size_t>(r.size > 0 ? r.size : 1);
    size_t longest = SIZE_MAX;
    for (const std::string& t : tokenFor(r.cp)) {
      if (t.empty() || t.size() > longest) __builtin_trap();
      longest = t.size();
    }
  }
}

}  // namespace fq::pinyin::fuzz
