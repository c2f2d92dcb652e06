// Where wrapped text breaks its lines. Latin text breaks at blanks; Chinese
// and Japanese have none between words and break between any two of their
// characters, but never before a closing mark or after an opening one, and a
// number stays with the character it counts.
#pragma once

#include <cstddef>
#include <string_view>

#include <imgui.h>

#include "base/text.h"

namespace fq::views {

// Ideographs, kana, Hangul and the full-width forms: a line may end after any of them.
inline bool wrapsAnywhere(char32_t c) {
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

// Marks a line may not start with.
inline bool closesText(char32_t c) {
  switch (c) {
    case U'，': case U'。': case U'、': case U'；': case U'：': case U'！': case U'？': case U'）': case U'》':
    case U'」': case U'』': case U'】': case U'〕': case U'”': case U'’': case U'…': case U'·': case U'・':
    case U',': case U'.': case U';': case U':': case U'!': case U'?': case U')': case U']': case U'}':
    case U'%': case U'％':
      return true;
    default:
      return false;
  }
}

// Marks a line may not end with.
inline bool opensText(char32_t c) {
  switch (c) {
    case U'（': case U'《': case U'「': case U'『': case U'【': case U'〔': case U'“': case U'‘': case U'(':
    case U'[': case U'{':
      return true;
    default:
      return false;
  }
}

inline bool wrapBlank(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000; }

inline bool wrapDigit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９'); }

// Whether a line may end between `before` and `after` (neither blank).
inline bool mayBreakBetween(char32_t before, char32_t after) {
  if (!wrapsAnywhere(before) && !wrapsAnywhere(after)) return false;
  if (closesText(after) || opensText(before)) return false;
  // "3 个文件": the count goes with what it counts.
  if (wrapDigit(before) && wrapsAnywhere(after)) return false;
  return true;
}

// The byte of `s` where the line starting at 0 ends when laid out in
// `width`, with `advance(cp)` the width of each code point: at a newline, at
// the last place a line may end before the width runs out, or, where a
// single word is wider than the line, at the first character that does not
// fit. A line holds one character at least. Blanks after the end are the
// caller's to skip.
template <class Advance>
size_t wrapLineEnd(std::string_view s, float width, Advance&& advance) {
  float w = 0;
  size_t lastBreak = 0;  // 0: none yet
  char32_t prev = 0;     // the last character that is not blank
  bool blankSincePrev = false;
  for (size_t i = 0; i < s.size();) {
    const base::Rune r = base::DecodeRune(s, i);
    const char32_t c = r.cp;
    if (c == U'\n') return i;
    if (wrapBlank(c)) {
      // A blank ends a line unless it stands between a count and what it counts.
      if (i > 0 && !blankSincePrev) {
        size_t j = i;
        while (j < s.size() && wrapBlank(base::DecodeRune(s, j).cp)) j += static_cast<size_t>(base::DecodeRune(s, j).size);
        const char32_t next = j < s.size() ? base::DecodeRune(s, j).cp : 0;
        if (!(wrapDigit(prev) && wrapsAnywhere(next))) lastBreak = i;
      }
      blankSincePrev = true;
      // Blanks past the width hang over the end, as a wrap drops them.
      w += advance(c);
      i += static_cast<size_t>(r.size);
      continue;
    }
    if (i > 0 && !blankSincePrev && prev != 0 && mayBreakBetween(prev, c)) lastBreak = i;
    const float a = advance(c);
    if (w + a > width && i > 0) return lastBreak > 0 ? lastBreak : i;
    w += a;
    prev = c;
    blankSincePrev = false;
    i += static_cast<size_t>(r.size);
  }
  return s.size();
}

// Where the next line starts after a line that ended at `end`: past the
// blanks a wrap leaves, and past the newline that ended it.
inline size_t wrapNextLine(std::string_view s, size_t end) {
  if (end < s.size() && s[end] == '\n') return end + 1;
  while (end < s.size()) {
    const base::Rune r = base::DecodeRune(s, end);
    if (!wrapBlank(r.cp)) break;
    end += static_cast<size_t>(r.size);
  }
  return end;
}

// The end of the line starting at `s`, as ImGui's own wrap is called: over
// the advances of `f` at `scale`, `width` in pixels. ImGui takes a run of
// Chinese for one long word and leaves half lines and lone counts.
inline const char* fontWrapPosition(const ImFont* f, float scale, const char* s, const char* end, float width) {
  const std::string_view line(s, static_cast<size_t>(end - s));
  const size_t at = wrapLineEnd(line, width, [f, scale](char32_t c) {
    return f->GetCharAdvance(static_cast<ImWchar>(c <= 0xFFFF ? c : 0xFFFD)) * scale;
  });
  return s + at;
}

}  // namespace fq::views
