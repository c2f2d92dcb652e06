// Text helpers shared by every package: Go-style quoting, UTF-8 decoding,
// RFC 3339 time stamps and lexical path cleaning.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fq::base {

// Decodes one UTF-8 code point at s[i]; returns U+FFFD with size 1 for an
// invalid byte (Go's utf8.DecodeRuneInString).
struct Rune {
  char32_t cp;
  int size;
};
Rune DecodeRune(std::string_view s, size_t i);
bool ValidUTF8(std::string_view s);
// Each run of invalid UTF-8 bytes replaced by one U+FFFD.
std::string ToValidUTF8(std::string_view s);
// The text as it is shown: each invalid byte becomes one U+FFFD and decoding
// picks up again at the next byte, so a stray byte never takes the characters
// after it along. The stored text stays byte-exact; only its display changes.
std::string DisplayUTF8(std::string_view s);
void AppendUTF8(std::string& out, char32_t cp);
// Number of code points (invalid bytes count one each).
size_t RuneCount(std::string_view s);
// Printable in Go's sense (unicode.IsPrint), approximated for the ranges that
// matter to quoting: controls, format characters and non-ASCII spaces are not.
bool IsPrint(char32_t r);

// Go's strconv.Quote: double quotes, \a\b\f\n\r\t\v, \xNN for invalid bytes,
// \uNNNN / \UNNNNNNNN for non-printable code points.
std::string Quote(std::string_view s);
// Go's strconv.QuoteRune: a single character in single quotes.
std::string QuoteRune(char32_t r);

using SysTime = std::chrono::system_clock::time_point;

// RFC 3339 with seconds, milliseconds, or nanoseconds with trailing zeros
// dropped (Go's RFC3339Nano). Local time with its offset unless utc, where the
// offset is written "Z".
std::string FormatRFC3339(SysTime t, bool utc = false);
std::string FormatRFC3339Millis(SysTime t, bool utc = false);
std::string FormatRFC3339Nano(SysTime t, bool utc = false);
// Parses RFC 3339 with an optional fraction and "Z" or an offset.
std::optional<SysTime> ParseRFC3339(std::string_view s);
// strftime-like stamp in local time, e.g. "%Y%m%d-%H%M%S".
std::string FormatLocal(SysTime t, const char* pattern);

int64_t UnixMillis(SysTime t);
int64_t UnixNanos(SysTime t);
SysTime FromUnixMillis(int64_t ms);
SysTime FromUnixNanos(int64_t ns);

// Go's path.Clean: lexical, "/" separated.
std::string CleanPath(std::string_view p);

std::string_view TrimSpace(std::string_view s);
// TrimSpace as a string of its own, for values kept past the text they came from.
std::string TrimSpaceCopy(std::string_view s);
bool IsBlank(std::string_view s);
bool HasPrefix(std::string_view s, std::string_view prefix);
bool HasSuffix(std::string_view s, std::string_view suffix);
std::string ToLowerASCII(std::string_view s);

// Go's strings.Split with a one-byte separator: every piece, the empty ones
// too, so "a\n" gives {"a", ""} and "" gives {""}. The pieces point into s.
std::vector<std::string_view> Split(std::string_view s, char sep);
// The items with sep between each two (Go's strings.Join): an empty item
// still takes its place, so {"", "a"} gives sep + "a".
std::string Join(std::span<const std::string> items, std::string_view sep);
std::string Join(std::span<const std::string_view> items, std::string_view sep);

}  // namespace fq::base
