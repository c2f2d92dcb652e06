// The diffs a content scan reads: added files of a range, the range's added
// lines, and each commit's own patch, in a form no user setting changes.
#pragma once

#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// The paths `head` adds over `base`, as git's NUL-separated names (empty ones dropped).
Result<std::vector<std::string>> AddedFiles(const ctx::Context& c, const Runner& r, const std::string& base,
                                            const std::string& head);
// The zero-context patch of base..head's added and modified files, a line at a time.
Err StreamScanDiff(const ctx::Context& c, const Runner& r, const std::string& base, const std::string& head,
                   const LineFunc& line);
// The newest `maxCount` commits of `range`, each as its id on a line of its
// own followed by its zero-context patch (merges against their first parent).
Err StreamScanPatches(const ctx::Context& c, const Runner& r, const std::string& range, int maxCount,
                      const LineFunc& line);

}  // namespace fq::git
