// Range-diff pairing lines and the revision rule for range comparisons.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"

namespace fq::git {

struct RangeDiffEntry {
  std::string Status;  // "=", "!", "<" or ">"
  int OldIndex = 0;
  int NewIndex = 0;
  std::string OldHash;
  std::string NewHash;
  std::string Subject;
  std::string Raw;
};

struct RangeDiff {
  std::string OldRange;
  std::string NewRange;
  std::vector<RangeDiffEntry> Entries;
  std::string Raw;
};

Err ValidateRangeRev(std::string_view rev);
RangeDiff ParseRangeDiff(std::string_view oldRange, std::string_view newRange, std::string_view out);
int rangeIndex(std::string_view pos);
// Whether git's messages say it has no range-diff.
bool rangeDiffUnsupportedText(std::string_view stderrText, std::string_view stdoutText);

}  // namespace fq::git
