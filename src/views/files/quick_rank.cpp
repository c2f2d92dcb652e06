// Quick open's scoring and ranking.
#include "views/files/quick_rank.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_map>

#include "base/text.h"

namespace fq::views {

namespace {

// Ranks file paths against a typed query by where the query's characters fall in each path. Query
// and path are lower-cased to code points by the same helper, so the scorer's positions count code
// points, not bytes. A blank query skips scoring and lists the counted recents, then the other
// files in list order. Otherwise a matching file's score gets a bonus if it is a recent, and a
// partial sort picks the rows. The lowered path and the match positions are buffers reused from
// file to file, so they hold only for the file at hand.
constexpr int kMaxRows = 100;

void lowerInto(std::string_view s, std::u32string& out) {
  out.clear();
  // UTF-8 takes at least one byte per code point and the lower-casing maps one to one, so the byte
  // count is always room enough.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char32_t>(c + 32) : static_cast<char32_t>(c));
      ++i;
      continue;
    }
    const base::Rune r = base::DecodeRune(s, i);
    out.push_back(static_cast<char32_t>(u_tolower(static_cast<UChar32>(r.cp))));
    i += static_cast<size_t>(r.size);
  }
}

bool isSeparator(char32_t c) { return c == U'/' || c == U'\\'; }

bool isWordBreak(char32_t c) { return c == U' ' || c == U'-' || c == U'.' || isSeparator(c) || c == U'_'; }

// The score of the lower-cased path `t` for the lower-cased, trimmed query `q`.
std::pair<int64_t, bool> scoreLowered(const std::u32string& q, const std::u32string& t, std::vector<size_t>& p) {
  const size_t m = q.size(), n = t.size();
  // Must come before the position lookups below: p[0] and p[m - 1] need at least one matched
  // character.
  if (m == 0) return {0, true};
  p.clear();
  // Takes the leftmost fit, each character at its first place after the previous one: "ac" on
  // "abcac" gives positions 0 and 2.
  for (size_t i = 0; i < n && p.size() < m; ++i)
    if (t[i] == q[p.size()]) p.push_back(i);
  if (p.size() < m) return {0, false};

  // Start of the base name: one past the last separator, 0 without one, and n when the path ends
  // in one, which leaves the base name empty.
  size_t b = 0;
  for (size_t i = n; i > 0; --i) {
    if (isSeparator(t[i - 1])) {
      b = i;
      break;
    }
  }
  // For "ab" on "src/ab.c", b is 4 and the positions are 4 and 5. They give 2000 + 90 + 140 + 240
  // + 900 = 3370; the run adds 60 + 3000 + 700, the base name's start 1500 and the segment 500,
  // and the length takes 8 / 8 = 1, which makes 9129.
  int64_t score = 2000;
  int64_t consecutive = 0;
  for (size_t l = 0; l < m; ++l) {
    const size_t at = p[l];
    if (at == b || (at > 0 && isWordBreak(t[at - 1]))) score += 90;
    if (l > 0 && at == p[l - 1] + 1) ++consecutive;
    if (at >= b) score += 70;
  }
  score += 120 * (1 + consecutive);
  if (p[0] >= b) score += 900;
  // Positions rise strictly, so the span is at least m and the unsigned difference cannot wrap.
  // Positions 0 and 2 for two characters span 3 and cost 6.
  score -= 6 * static_cast<int64_t>((p[m - 1] - p[0] + 1) - m);

  const size_t run = t.find(q);
  if (run != std::u32string::npos) {
    score += 30 * static_cast<int64_t>(m);
    score += run >= b ? 3000 : 1800;
    if (run == b) score += 700;
  }
  const std::u32string_view baseName = std::u32string_view(t).substr(b);
  if (baseName == q)
    score += 3000;
  else if (baseName.starts_with(q))
    score += 1500;
  else if (baseName.find(q) != std::u32string_view::npos)
    score += 700;
  if (quickSegmentPrefix(t, q)) score += 500;
  score -= static_cast<int64_t>(n / 8);
  return {score, true};
}

struct scoredRow {
  size_t file = 0;  // index into the file list
  int64_t score = 0;
  int recent = -1;  // index in the stored recent list; -1 when not a counted recent
};

}  // namespace

bool quickSegmentPrefix(const std::u32string& path, const std::u32string& query) {
  const size_t m = query.size(), n = path.size();
  // Written as a sum because n - m would wrap for a query longer than the path. An empty query
  // matches at i = 0.
  for (size_t i = 0; i + m <= n; ++i) {
    if (i > 0 && !isSeparator(path[i - 1])) continue;
    if (std::u32string_view(path).substr(i, m) == query) return true;
  }
  return false;
}

std::pair<int64_t, bool> quickMatchScore(std::string_view query, std::string_view path) {
  std::u32string q, t;
  lowerInto(base::TrimSpace(query), q);
  lowerInto(path, t);
  std::vector<size_t> positions;
  return scoreLowered(q, t, positions);
}

std::vector<quickRow> rankQuickFiles(const std::vector<std::string>& files, std::string_view query,
                                     const std::vector<std::string>& recents, int limit,
                                     const std::function<bool()>& stopped) {
  const size_t cap = static_cast<size_t>(limit >= 1 && limit <= kMaxRows ? limit : kMaxRows);
  const std::string_view trimmed = base::TrimSpace(query);

  // Each recent path by the index of its first occurrence; it counts only
  // once the file list is found to hold it.
  std::unordered_map<std::string_view, int> recentAt;
  // emplace leaves an existing key alone, so {a, b, a} gives a 0 and b 1. The keys are views into
  // `recents`, whose strings must outlive the map.
  for (size_t i = 0; i < recents.size(); ++i) recentAt.emplace(recents[i], static_cast<int>(i));
  auto recentOf = [&](const std::string& path) {
    if (recentAt.empty()) return -1;
    auto it = recentAt.find(path);
    return it == recentAt.end() ? -1 : it->second;
  };

  std::vector<quickRow> out;
  out.reserve(cap);
  if (trimmed.empty()) {
    // Files {a, b, c} with recents {c, x, a} come out as c, a, b: the pairs sort by recent index,
    // and x is never counted because no file has that path.
    std::vector<std::pair<int, size_t>> counted;  // recent index, file
    for (size_t f = 0; f < files.size(); ++f)
      if (int r = recentOf(files[f]); r >= 0) counted.emplace_back(r, f);
    std::sort(counted.begin(), counted.end());
    for (const auto& [r, f] : counted) {
      if (out.size() == cap) return out;
      out.push_back({files[f], true});
    }
    for (size_t f = 0; f < files.size() && out.size() < cap; ++f)
      if (recentOf(files[f]) < 0) out.push_back({files[f], false});
    return out;
  }

  std::u32string q, t;
  lowerInto(trimmed, q);
  std::vector<size_t> positions;
  positions.reserve(q.size());
  std::vector<scoredRow> candidates;
  candidates.reserve(64);
  for (size_t f = 0; f < files.size(); ++f) {
    // Asked before the first file and then once every 4096 files, which keeps the cost of the call
    // off the inner loop.
    if (stopped && f % 4096 == 0 && stopped()) return {};
    lowerInto(files[f], t);
    auto [score, matched] = scoreLowered(q, t, positions);
    if (!matched) continue;
    const int r = recentOf(files[f]);
    // The newest recent gains 2600 and the one at index 4 gains 2500; the index also counts stored
    // recents that the file list lacks.
    if (r >= 0) score += 2600 - 25 * static_cast<int64_t>(r);
    candidates.push_back({f, score, r});
  }
  // Paths are unique, so the order is total and a partial sort gives what a
  // stable sort of the whole list would.
  auto before = [&](const scoredRow& a, const scoredRow& b) {
    if (a.score != b.score) return a.score > b.score;
    // On equal scores a counted recent goes before any other file, and of two recents the newer
    // one; only then do length and byte order decide.
    if (a.recent >= 0 || b.recent >= 0) {
      if ((a.recent >= 0) != (b.recent >= 0)) return a.recent >= 0;
      if (a.recent != b.recent) return a.recent < b.recent;
    }
    const std::string& x = files[a.file];
    const std::string& y = files[b.file];
    if (x.size() != y.size()) return x.size() < y.size();
    return x < y;
  };
  const size_t n = std::min(cap, candidates.size());
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(n), candidates.end(), before);
  for (size_t i = 0; i < n; ++i) out.push_back({files[candidates[i].file], candidates[i].recent >= 0});
  return out;
}

}  // namespace fq::views
