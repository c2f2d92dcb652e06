// HEAD's reflog command and the reader of its separator-byte records.
#include "git/reflog.h"

#include <charconv>

namespace fq::git {

namespace {

// Seconds since the epoch as the record's last field gives them; false for
// anything that is not a whole number.
bool reflogSeconds(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::vector<ReflogEntry> ParseReflog(std::string_view out) {
  std::vector<ReflogEntry> entries;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\x1e', start);
    if (end == std::string_view::npos) end = out.size();
    std::string_view piece = out.substr(start, end - start);
    start = end + 1;
    while (!piece.empty() && (piece.front() == '\r' || piece.front() == '\n')) piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) piece.remove_suffix(1);
    if (piece.empty()) continue;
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
    ReflogEntry e{std::string(f[0]), std::string(f[1]), std::string(f[2]), std::string(f[3]), {}};
    int64_t secs = 0;
    if (f.size() >= 5 && reflogSeconds(base::TrimSpace(f[4]), secs)) e.Time = base::FromUnixMillis(secs * 1000);
    entries.push_back(std::move(e));
  }
  return entries;
}

int clampReflogCount(int n) {
  if (n <= 0) return 40;
  return n > 200 ? 200 : n;
}

Result<std::vector<ReflogEntry>> Reflog(const ctx::Context& c, const Runner& r, int n) {
  auto out = r.Output(c, {"reflog", std::string(kReflogFormat), "-n" + std::to_string(clampReflogCount(n))});
  if (!out) return out.error();
  return ParseReflog(*out);
}

}  // namespace fq::git
