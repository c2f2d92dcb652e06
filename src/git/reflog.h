// HEAD's reflog: the command that lists its newest entries and their reader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "base/text.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/commit.h"

namespace fq::git {

using ReflogEntry = model::ReflogEntry;

// The arguments whose output ParseReflog reads. With a date format the
// selector names the entry by when it was written ("HEAD@{1700000000}"), which
// is the entry's own time: a commit's date says when the commit was made, not
// when HEAD moved to it.
inline constexpr std::string_view kReflogFormat = "--format=%H%x1f%h%x1f%gd%x1f%gs%x1e";
inline constexpr std::string_view kReflogDate = "--date=unix";

// Records in git's order, the newest first: the n-th (from 0) is HEAD@{n}.
std::vector<ReflogEntry> ParseReflog(std::string_view out);
// The number of reflog entries to ask for: 40 for 0 or less, at most 200.
int clampReflogCount(int n);

// The newest entries of HEAD's reflog.
Result<std::vector<ReflogEntry>> Reflog(const ctx::Context& c, const Runner& r, int n);

}  // namespace fq::git
