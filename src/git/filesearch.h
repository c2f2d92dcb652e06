// The work tree's file list and text search as streams read record by record:
// quick open and the Files tab's searches stop reading at their caps.
#pragma once

#include <memory>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/grep.h"
#include "git/runner.h"

namespace fq::git {

// Tracked files and untracked ones that are not ignored, each path ended by
// NUL; an unmerged path comes once per stage.
Result<std::unique_ptr<Stream>> StartFileList(const ctx::Context& c, const Runner& r);
// Matching lines of tracked and untracked files, binary files skipped, each
// as "path NUL line NUL column NUL text LF". Exit status 1 means no match.
Result<std::unique_ptr<Stream>> StartTextSearch(const ctx::Context& c, const Runner& r, const GrepQuery& q);

}  // namespace fq::git
