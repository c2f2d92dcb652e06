// The diff find's plain rules: lowering text, matching a line, the
// occurrences to highlight and the runs they cut a line into, stepping.
#include "views/ui/diff_find.h"

#include <algorithm>
#include <utility>

#include <unicode/ustring.h>

#include "views/ui/diff_text.h"

namespace fq::views {
namespace {

bool isASCII(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowerASCII(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Lowers `s` into `out`, reusing its storage: the search and the drawn lines
// call this for every line, and ASCII lines need neither ICU nor an allocation.
void lowerInto(std::string_view s, std::string& out) {
  if (isASCII(s)) {
    out.assign(s);
    for (char& c : out) c = lowerASCII(c);
    return;
  }
  // Through ICU's C interface into buffers kept between calls; the C++ string
  // class costs several allocations per line.
  thread_local std::u16string wide, lowered;
  UErrorCode e = U_ZERO_ERROR;
  wide.resize(s.size() + 1);
  int32_t wideLen = 0;
  u_strFromUTF8WithSub(wide.data(), static_cast<int32_t>(wide.size()), &wideLen, s.data(),
                       static_cast<int32_t>(s.size()), 0xFFFD, nullptr, &e);
  if (U_FAILURE(e)) {
    out.assign(s);
    return;
  }
  int32_t lowLen = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    e = U_ZERO_ERROR;
    if (lowered.size() < static_cast<size_t>(wideLen) + 1) lowered.resize(static_cast<size_t>(wideLen) + 1);
    lowLen = u_strToLower(lowered.data(), static_cast<int32_t>(lowered.size()), wide.data(), wideLen, "", &e);
    if (e != U_BUFFER_OVERFLOW_ERROR) break;
    lowered.resize(static_cast<size_t>(lowLen) + 1);
  }
  if (U_FAILURE(e)) {
    out.assign(s);
    return;
  }
  out.resize(static_cast<size_t>(lowLen) * 3 + 1);
  int32_t outLen = 0;
  e = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLen, lowered.data(), lowLen, &e);
  out.resize(U_FAILURE(e) ? 0 : static_cast<size_t>(outLen));
}

// Whether an ASCII line holds the lower-cased query, without copying the line.
bool asciiContainsLower(std::string_view line, std::string_view q) {
  const char first = q[0];
  const char firstUpper = first >= 'a' && first <= 'z' ? static_cast<char>(first - 'a' + 'A') : first;
  for (size_t i = 0; i + q.size() <= line.size(); ++i) {
    if (line[i] != first && line[i] != firstUpper) continue;
    size_t j = 1;
    while (j < q.size() && lowerASCII(line[i + j]) == q[j]) ++j;
    if (j == q.size()) return true;
  }
  return false;
}

}  // namespace

// [SECTION] Plain rules

std::string lowerText(std::string_view s) {
  std::string out;
  lowerInto(s, out);
  return out;
}

bool lineContainsLower(std::string_view line, std::string_view lowerQuery) {
  if (lowerQuery.empty()) return false;
  if (isASCII(line)) return asciiContainsLower(line, lowerQuery);
  thread_local std::string lowered;
  lowerInto(line, lowered);
  return lowered.find(lowerQuery) != std::string::npos;
}

std::vector<std::pair<int, int>> diffFindRanges(std::string_view line, std::string_view query) {
  std::vector<std::pair<int, int>> out;
  if (line.empty() || query.empty()) return out;
  thread_local std::string lowLine, lowQuery;
  lowerInto(line, lowLine);
  lowerInto(query, lowQuery);
  // Offsets must index the line as drawn: a lower case of another byte
  // length would shift them, so such texts are searched with their case.
  std::string_view hay = line, needle = query;
  if (lowLine.size() == line.size() && lowQuery.size() == query.size()) {
    hay = lowLine;
    needle = lowQuery;
  }
  for (size_t at = hay.find(needle); at != std::string_view::npos; at = hay.find(needle, at + needle.size()))
    out.emplace_back(static_cast<int>(at), static_cast<int>(at + needle.size()));
  return out;
}

std::vector<codeRun> diffFindSpans(std::string_view text, const model::WordRanges& words,
                                   const std::vector<std::pair<int, int>>& ranges, char kind, const Theme& th) {
  const int len = static_cast<int>(text.size());
  std::vector<int> cuts = {0, len};
  std::vector<interval> spans;
  for (const model::WordRange& w : words) {
    const int from = std::min(static_cast<int>(w.From), len), to = std::min(static_cast<int>(w.To), len);
    if (to > from) spans.push_back({from, to, w.Changed});
    cuts.push_back(from);
    cuts.push_back(to);
  }
  for (const auto& [from, to] : ranges) {
    cuts.push_back(from);
    cuts.push_back(to);
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  const Color find = diffFindHighlight(th), word = wordHighlight(th, kind);
  std::vector<codeRun> runs;
  for (size_t i = 0; i + 1 < cuts.size(); ++i) {
    const int a = cuts[i], b = cuts[i + 1];
    if (a >= b || b > len || a < 0) continue;
    codeRun r{a, b, std::nullopt};
    auto inside = [&](int from, int to) { return from <= a && b <= to; };
    if (std::any_of(ranges.begin(), ranges.end(), [&](const auto& o) { return inside(o.first, o.second); }))
      r.background = find;
    else if (std::any_of(spans.begin(), spans.end(), [&](const interval& s) { return s.changed && inside(s.from, s.to); }))
      r.background = word;
    runs.push_back(r);
  }
  return runs;
}

Color diffFindHighlight(const Theme& th) { return ParseHex(th.Dark ? "#6B4E00" : "#FFE28A"); }

int adjacentDiffMatch(int n, int at, int step) {
  if (n <= 0) return 0;
  return (n + (step % n) + at) % n;
}

}  // namespace fq::views
