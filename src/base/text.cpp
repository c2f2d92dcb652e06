// Implementation of the shared text helpers.
#include "base/text.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace fq::base {

// Decodes and repairs UTF-8, builds Go-style quoted text, converts time stamps and cleans paths
// and strings. DecodeRune carries the UTF-8 half: it needs i below s.size(), and its callers step
// by the size it returns, at least 1, so their loops end. They tell a bad byte from a real U+FFFD
// by its size, 1 against 3. The formatters run through Break and Format, while ParseRFC3339 goes
// back from text to a time. Split and TrimSpace return views into their input, which must outlive
// them.
Rune DecodeRune(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  const Rune bad{0xFFFD, 1};
  if (c < 0x80) return {c, 1};
  // The bounds test comes first, so a character cut off by the end of the text counts as bad
  // instead of being read past the end.
  auto cont = [&](size_t k) { return k < s.size() && (b(k) & 0xC0) == 0x80; };
  // 0xC0 and 0xC1 are left out because they could only spell code points below 0x80, which must
  // take one byte.
  if (c >= 0xC2 && c <= 0xDF) {
    if (!cont(i + 1)) return bad;
    // The lead gives the high five bits and the next byte the low six: C3 A9 becomes (0x03 << 6) |
    // 0x29 = 0xE9.
    return {static_cast<char32_t>(((c & 0x1F) << 6) | (b(i + 1) & 0x3F)), 2};
  }
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(i + 1) || !cont(i + 2)) return bad;
    const unsigned char c1 = b(i + 1);
    // A second byte below 0xA0 would give a value under 0x800, which has a shorter form.
    if (c == 0xE0 && c1 < 0xA0) return bad;
    if (c == 0xED && c1 > 0x9F) return bad;  // surrogates
    return {static_cast<char32_t>(((c & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (b(i + 2) & 0x3F)), 3};
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return bad;
    const unsigned char c1 = b(i + 1);
    // The same idea at both ends of the four-byte range: F0 with less than 0x90 falls under
    // 0x10000, and F4 with more than 0x8F passes 0x10FFFF.
    if (c == 0xF0 && c1 < 0x90) return bad;
    if (c == 0xF4 && c1 > 0x8F) return bad;
    return {static_cast<char32_t>(((c & 0x07) << 18) | ((c1 & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
                                  (b(i + 3) & 0x3F)),
            4};
  }
  return bad;
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s, i);
    if (r.cp == 0xFFFD && r.size == 1) {
      // A literal U+FFFD is three bytes; size 1 means an invalid byte.
      return false;
    }
    i += r.size;
  }
  return true;
}

std::string ToValidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  // Remembers that the last byte was bad, so a run such as FF FE adds its mark once. Any valid
  // character ends the run.
  bool inBad = false;
  for (size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s, i);
    if (r.cp == 0xFFFD && r.size == 1) {
      if (!inBad) out += "\xEF\xBF\xBD";
      inBad = true;
      ++i;
      continue;
    }
    inBad = false;
    out.append(s.substr(i, static_cast<size_t>(r.size)));
    i += static_cast<size_t>(r.size);
  }
  return out;
}

std::string DisplayUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s, i);
    if (r.cp == 0xFFFD && r.size == 1) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s.substr(i, static_cast<size_t>(r.size)));
    i += static_cast<size_t>(r.size);
  }
  return out;
}

void AppendUTF8(std::string& out, char32_t cp) {
  // Surrogates and values past the Unicode range have no UTF-8 form, so U+FFFD is written in their
  // place and the output stays valid.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    // Splits the value into 3 + 6 + 6 + 6 bits: 0x1F600 gives F0 9F 98 80.
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

size_t RuneCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += DecodeRune(s, i).size) ++n;
  return n;
}

// Printable in Go's sense, approximated: Unicode letters, marks, numbers,
// punctuation, symbols and the ASCII space. Control, format, surrogate,
// private-use, unassigned-in-practice ranges and non-ASCII spaces are not.
bool IsPrint(char32_t r) {
  if (r < 0x20 || r == 0x7F) return false;
  if (r < 0x7F) return true;
  if (r >= 0x80 && r < 0xA0) return false;  // C1 controls
  if (r == 0xA0 || r == 0xAD) return false;  // no-break space, soft hyphen
  // The gaps are deliberate: U+2010 to U+2027 holds dashes, curly quotes and bullets, which stay
  // printable between the spaces and invisible marks on either side.
  if (r == 0x1680 || (r >= 0x2000 && r <= 0x200F) || (r >= 0x2028 && r <= 0x202F) ||
      (r >= 0x205F && r <= 0x206F) || r == 0x3000 || r == 0xFEFF)
    return false;
  if (r >= 0xD800 && r <= 0xDFFF) return false;
  // Private-use code points have no agreed glyph, so quoting escapes them; the planes from 0xF0000
  // up are refused below for the same reason.
  if (r >= 0xE000 && r <= 0xF8FF) return false;
  if (r >= 0xFFF9 && r <= 0xFFFB) return false;
  if (r == 0xFFFE || r == 0xFFFF) return false;
  if (r >= 0xF0000) return false;
  return r <= 0x10FFFF;
}

namespace {

const char kHex[] = "0123456789abcdef";

// Writes one code point inside a quoted text. Only the enclosing quote is escaped, so Quote leaves
// ' alone and QuoteRune leaves " alone. Printable characters go out as UTF-8, the rest as the
// shortest escape that fits.
void AppendEscaped(std::string& out, char32_t r, char quote) {
  if (r == static_cast<char32_t>(quote) || r == '\\') {
    out += '\\';
    out += static_cast<char>(r);
    return;
  }
  if (IsPrint(r)) {
    AppendUTF8(out, r);
    return;
  }
  switch (r) {
    case '\a': out += "\\a"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    case '\v': out += "\\v"; return;
    default: break;
  }
  if (r < 0x20 || r == 0x7F) {
    out += "\\x";
    out += kHex[(r >> 4) & 0xF];
    out += kHex[r & 0xF];
  } else if (r < 0x10000) {
    out += "\\u";
    for (int s = 12; s >= 0; s -= 4) out += kHex[(r >> s) & 0xF];
  } else {
    out += "\\U";
    for (int s = 28; s >= 0; s -= 4) out += kHex[(r >> s) & 0xF];
  }
}

}  // namespace

std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s, i);
    // An invalid byte is written from the source text, since the decoded U+FFFD no longer tells
    // which byte it was. A real U+FFFD has size 3 and is copied as a printable character.
    if (r.size == 1 && r.cp == 0xFFFD) {
      const auto c = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
      ++i;
      continue;
    }
    AppendEscaped(out, r.cp, '"');
    i += r.size;
  }
  out += '"';
  return out;
}

std::string QuoteRune(char32_t r) {
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = 0xFFFD;
  std::string out = "'";
  AppendEscaped(out, r, '\'');
  out += '\'';
  return out;
}

namespace {

struct Broken {
  std::tm tm{};
  long offsetSec = 0;
  int64_t nanos = 0;
};

Broken Break(SysTime t, bool utc) {
  using namespace std::chrono;
  auto ns = duration_cast<nanoseconds>(t.time_since_epoch()).count();
  int64_t secs = ns / 1000000000;
  int64_t frac = ns % 1000000000;
  // Division rounds toward zero, so times before 1970 leave a negative remainder. One nanosecond
  // before the epoch gives 0 and -1, turned here into second -1 and 999999999 ns.
  if (frac < 0) {
    frac += 1000000000;
    secs -= 1;
  }
  Broken b;
  b.nanos = frac;
  std::time_t tt = static_cast<std::time_t>(secs);
  if (utc) {
    gmtime_r(&tt, &b.tm);
  } else {
    localtime_r(&tt, &b.tm);
    b.offsetSec = b.tm.tm_gmtoff;
  }
  return b;
}

// Common body of the RFC 3339 formatters. digits is how many of the nine fraction digits to keep,
// so it must not exceed 9; trim drops trailing zeros.
std::string Format(SysTime t, bool utc, int digits, bool trim) {
  Broken b = Break(t, utc);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", b.tm.tm_year + 1900, b.tm.tm_mon + 1,
                b.tm.tm_mday, b.tm.tm_hour, b.tm.tm_min, b.tm.tm_sec);
  std::string out = buf;
  if (digits > 0) {
    char frac[16];
    std::snprintf(frac, sizeof frac, "%09lld", static_cast<long long>(b.nanos));
    // Cuts rather than rounds: 123450000 ns with 3 digits gives "123", and with 9 digits and trim
    // "12345". A fraction trimmed to nothing loses its dot too.
    std::string f(frac, static_cast<size_t>(digits));
    if (trim) {
      while (!f.empty() && f.back() == '0') f.pop_back();
    }
    if (!f.empty()) out += "." + f;
  }
  // Local time at zero offset is also written "Z", not "+00:00".
  if (utc || b.offsetSec == 0) {
    out += "Z";
  } else {
    long off = b.offsetSec;
    char sign = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    // The sign is taken off first so that hours and minutes both print positive: -12600 seconds
    // gives "-03:30".
    std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", sign, off / 3600, (off % 3600) / 60);
    out += buf;
  }
  return out;
}

}  // namespace

std::string FormatRFC3339(SysTime t, bool utc) { return Format(t, utc, 0, false); }
std::string FormatRFC3339Millis(SysTime t, bool utc) { return Format(t, utc, 3, false); }
std::string FormatRFC3339Nano(SysTime t, bool utc) { return Format(t, utc, 9, true); }

std::optional<SysTime> ParseRFC3339(std::string_view s) {
  // Reads exactly n decimal digits at pos and fails if the text ends before them, so callers need
  // no length check of their own for these fields.
  auto digits = [&](size_t pos, size_t n, int& out) {
    if (pos + n > s.size()) return false;
    out = 0;
    for (size_t k = 0; k < n; ++k) {
      char c = s[pos + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    return true;
  };
  int Y, M, D, h, m, sec;
  // The length test must precede the separator checks, which index up to s[16].
  if (!digits(0, 4, Y) || s.size() < 19 || s[4] != '-' || !digits(5, 2, M) || s[7] != '-' ||
      !digits(8, 2, D) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') || !digits(11, 2, h) ||
      s[13] != ':' || !digits(14, 2, m) || s[16] != ':' || !digits(17, 2, sec))
    return std::nullopt;
  if (M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || sec > 60) return std::nullopt;
  size_t i = 19;
  int64_t nanos = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    int n = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // Digits past the ninth are read but dropped, as they are finer than a nanosecond.
      if (n < 9) {
        nanos = nanos * 10 + (s[i] - '0');
        ++n;
      }
      ++i;
    }
    if (n == 0) return std::nullopt;
    // Scales a short fraction up to nanoseconds: ".12345" leaves 12345 after five digits, and four
    // more steps make it 123450000.
    for (; n < 9; ++n) nanos *= 10;
  }
  // The zone is required: a stamp that ends after its seconds or fraction is refused.
  if (i >= s.size()) return std::nullopt;
  long offset = 0;
  if (s[i] == 'Z' || s[i] == 'z') {
    ++i;
  } else if (s[i] == '+' || s[i] == '-') {
    int oh, om;
    if (!digits(i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' || !digits(i + 4, 2, om))
      return std::nullopt;
    offset = (oh * 3600L + om * 60L) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::tm tm{};
  tm.tm_year = Y - 1900;
  tm.tm_mon = M - 1;
  tm.tm_mday = D;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = sec;
  // timegm takes the fields as UTC whatever the local zone is. Subtracting the offset then gives
  // the true instant: 23:13:20+01:00 becomes 22:13:20 UTC.
  int64_t secs = static_cast<int64_t>(timegm(&tm)) - offset;
  // The clock counts nanoseconds in 64 bits, from about 1678 to 2262; a time
  // outside that is none this system can hold, rather than a wrapped one.
  constexpr int64_t kMaxSecs = std::chrono::duration_cast<std::chrono::seconds>(SysTime::duration::max()).count() - 1;
  // The second taken off each end leaves room for the fraction added below, so the sum cannot
  // overflow.
  constexpr int64_t kMinSecs = std::chrono::duration_cast<std::chrono::seconds>(SysTime::duration::min()).count() + 1;
  if (secs < kMinSecs || secs > kMaxSecs) return std::nullopt;
  return SysTime(std::chrono::duration_cast<SysTime::duration>(std::chrono::seconds(secs) +
                                                               std::chrono::nanoseconds(nanos)));
}

std::string FormatLocal(SysTime t, const char* pattern) {
  Broken b = Break(t, false);
  char buf[128];
  // strftime returns 0 when the result does not fit the buffer, so an overlong stamp comes back as
  // an empty string.
  size_t n = std::strftime(buf, sizeof buf, pattern, &b.tm);
  return std::string(buf, n);
}

// The cast rounds toward zero, so 1.5 ms before 1970 gives -1, not -2.
int64_t UnixMillis(SysTime t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}
int64_t UnixNanos(SysTime t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
SysTime FromUnixMillis(int64_t ms) {
  return SysTime(std::chrono::duration_cast<SysTime::duration>(std::chrono::milliseconds(ms)));
}
SysTime FromUnixNanos(int64_t ns) {
  return SysTime(std::chrono::duration_cast<SysTime::duration>(std::chrono::nanoseconds(ns)));
}

// Builds the result element by element in out, where a ".." removes the last element kept. Empty
// and "." elements are skipped, and if nothing remains the answer is ".".
std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p[0] == '/';
  std::string out;
  size_t dotdot = 0;  // out[0:dotdot] holds ".." elements that cannot be removed
  if (rooted) {
    out = "/";
    // Protects the leading slash, so "/../a" cannot climb above the root and gives "/a".
    dotdot = 1;
  }
  size_t i = rooted ? 1 : 0;
  while (i < p.size()) {
    if (p[i] == '/') {
      ++i;
    } else if (p[i] == '.' && (i + 1 == p.size() || p[i + 1] == '/')) {
      ++i;
    } else if (p[i] == '.' && p[i + 1] == '.' && (i + 2 == p.size() || p[i + 2] == '/')) {
      i += 2;
      // Something removable is left, so cut back to the slash before it: "/a/b" shrinks to "/a".
      // The cut never goes below dotdot.
      if (out.size() > dotdot) {
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        out.resize(w);
      } else if (!rooted) {
        // Nothing is left to remove in a relative path, so the ".." is kept and dotdot moves past
        // it: "../.." stays whole, and a later ".." cannot cancel it.
        if (!out.empty()) out += '/';
        out += "..";
        dotdot = out.size();
      }
    } else {
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out += '/';
      while (i < p.size() && p[i] != '/') out += p[i++];
    }
  }
  if (out.empty()) return ".";
  return out;
}

// Strips six ASCII blanks only; wider Unicode spaces stay.
std::string_view TrimSpace(std::string_view s) {
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && sp(s.front())) s.remove_prefix(1);
  while (!s.empty() && sp(s.back())) s.remove_suffix(1);
  return s;
}

std::string TrimSpaceCopy(std::string_view s) { return std::string(TrimSpace(s)); }

bool IsBlank(std::string_view s) { return TrimSpace(s).empty(); }

bool HasPrefix(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool HasSuffix(std::string_view s, std::string_view suffix) {
  // The size test comes first because the subtraction would wrap around for a text shorter than
  // the suffix.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Changes only A to Z, so the bytes of multi-byte characters pass through untouched whatever the
// locale.
std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  // Counted first: a status of many thousand records grows its list once.
  out.reserve(static_cast<size_t>(std::count(s.begin(), s.end(), sep)) + 1);
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(sep, start);
    if (at == std::string_view::npos) {
      // After a trailing separator start equals s.size(), which substr accepts, giving the empty
      // last piece.
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

namespace {

template <class T>
std::string joinItems(std::span<const T> items, std::string_view sep) {
  // Counts one separator per item, one more than is written, so the string never has to grow while
  // it is filled.
  size_t n = 0;
  for (const auto& item : items) n += item.size() + sep.size();
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

}  // namespace

std::string Join(std::span<const std::string> items, std::string_view sep) { return joinItems(items, sep); }
std::string Join(std::span<const std::string_view> items, std::string_view sep) { return joinItems(items, sep); }

}  // namespace fq::base
