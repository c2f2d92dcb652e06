// The diff find bar's plain rules: the key its cached search is stored under,
// matching a line, the occurrences to highlight and the runs they cut a line
// into, and stepping through the matches.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/worddiff.h"
#include "views/ui/design.h"

namespace fq::views {

// What a stored search result belongs to; any field changing searches again.
struct diffFindCacheKey {
  std::string query;  // trimmed, case kept
  std::string repoID;
  uint64_t diffSeq = 0;
  uint64_t collapseSeq = 0;
  bool split = false;
  friend bool operator==(const diffFindCacheKey&, const diffFindCacheKey&) = default;
};

// A piece of a line while highlighting: bytes [from, to).
struct interval {
  int from = 0, to = 0;
  bool changed = false;
};

// One run of a drawn line: bytes [from, to) and its background, when it has one.
struct codeRun {
  int from = 0, to = 0;
  std::optional<Color> background;
  friend bool operator==(const codeRun&, const codeRun&) = default;
};

// Unicode lower case (root locale). ASCII text is lowered byte by byte.
std::string lowerText(std::string_view s);
// Whether the lower-cased line holds `lowerQuery`; false for an empty query.
bool lineContainsLower(std::string_view line, std::string_view lowerQuery);
// Byte ranges of the occurrences of the query (as typed) in one line, left to
// right without overlap. Both are lower-cased when that keeps both lengths;
// otherwise the texts are searched as they are.
std::vector<std::pair<int, int>> diffFindRanges(std::string_view line, std::string_view query);
// The runs of a line with occurrences: cut at the word spans and the
// occurrences; an occurrence takes the find colour, a changed word the word
// colour of the line's kind.
std::vector<codeRun> diffFindSpans(std::string_view text, const model::WordRanges& words,
                                   const std::vector<std::pair<int, int>>& ranges, char kind, const Theme& th);
Color diffFindHighlight(const Theme& th);
// The match `step` away from `at` among `n`, wrapping around both ends; 0 when there is none.
int adjacentDiffMatch(int n, int at, int step);

}  // namespace fq::views
