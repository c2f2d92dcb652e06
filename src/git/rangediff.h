// Range-diff of two commit ranges: the command, its pairing lines and the
// revision rule for range comparisons.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/rewrite.h"

namespace fq::git {

// The application's records: the parser fills them as the window shows them.
using RangeDiffEntry = model::RangeDiffEntry;
using RangeDiff = model::RangeDiff;

Err ValidateRangeRev(std::string_view rev);
RangeDiff ParseRangeDiff(std::string_view oldRange, std::string_view newRange, std::string_view out);
int rangeIndex(std::string_view pos);
// Whether git's messages say it has no range-diff.
bool rangeDiffUnsupportedText(std::string_view stderrText, std::string_view stdoutText);

// The one error for a git without range-diff; callers compare against it.
const Err& ErrRangeDiffUnsupported();
bool rangeDiffUnsupported(const CommandError& err);
Result<RangeDiff> RunRangeDiff(const ctx::Context& c, const Runner& r, const std::string& oldBase,
                               const std::string& oldTip, const std::string& newBase, const std::string& newTip);

}  // namespace fq::git
