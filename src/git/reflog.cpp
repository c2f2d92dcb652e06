// HEAD's reflog command and the reader of its separator-byte records.
#include "git/reflog.h"

#include <charconv>

namespace fq::git {

namespace {

// Seconds since the epoch from a selector in the date form, "HEAD@{1700000000}";
// false for anything else.
bool reflogSeconds(std::string_view selector, int64_t& out) {
  const size_t open = selector.find("@{");
  if (open == std::string_view::npos || !selector.ends_with('}')) return false;
  // The offset skips "@{" and the length leaves out the closing brace as well: "HEAD@{17}" has 9
  // characters with open at 4, so 2 characters from position 6 remain, "17".
  std::string_view s = selector.substr(open + 2, selector.size() - open - 3);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The number has to fill the braces completely; digits followed by other text are refused.
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

// Splits at the record separator first and the unit separator second. The line break git prints
// after each record ends up at the front of the next piece, which is why pieces are trimmed before
// the empty check.
std::vector<ReflogEntry> ParseReflog(std::string_view out) {
  std::vector<ReflogEntry> entries;
  size_t start = 0, position = 0;
  while (start < out.size()) {
    size_t end = out.find('\x1e', start);
    if (end == std::string_view::npos) end = out.size();
    std::string_view piece = out.substr(start, end - start);
    start = end + 1;
    while (!piece.empty() && (piece.front() == '\r' || piece.front() == '\n')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) piece.remove_suffix(1);
    if (piece.empty()) continue;
    const size_t index = position++;
    std::vector<std::string_view> f;
    size_t s = 0;
    while (true) {
      size_t us = piece.find('\x1f', s);
      if (us == std::string_view::npos) {
        f.push_back(piece.substr(s));
        break;
      }
      f.push_back(piece.substr(s, us - s));
      s = us + 1;
    }
    if (f.size() < 4) continue;
    // The third field holds a date instead of a number, so the selector is rebuilt from the
    // record's position.
    ReflogEntry e{std::string(f[0]), std::string(f[1]), "HEAD@{" + std::to_string(index) + "}", std::string(f[3]),
                  {}};
    int64_t secs = 0;
    // A selector without a readable time leaves the default time, and the entry is still kept.
    if (reflogSeconds(base::TrimSpace(f[2]), secs)) e.Time = base::FromUnixMillis(secs * 1000);
    entries.push_back(std::move(e));
  }
  return entries;
}

int clampReflogCount(int n) {
  if (n <= 0) return 40;
  return n > 200 ? 200 : n;
}

Result<std::vector<ReflogEntry>> Reflog(const ctx::Context& c, const Runner& r, int n) {
  auto out = r.Output(c, {"reflog", std::string(kReflogFormat), std::string(kReflogDate),
                          "-n" + std::to_string(clampReflogCount(n))});
  if (!out) return out.error();
  return ParseReflog(*out);
}

}  // namespace fq::git
