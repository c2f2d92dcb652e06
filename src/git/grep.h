// Searching the tracked files of a work tree for text with git grep.
#pragma once

#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

struct GrepQuery {
  std::string Pattern;
  bool Regex = false;  // an extended regular expression, else a fixed string
  bool CaseSensitive = true;
  std::string PathFilter;  // a pathspec; empty: every tracked file
};
// `head` (the command and its output options) followed by what the query asks:
// the case, the pattern after -e and the path filter after --, so that neither
// can read as an option.
std::vector<std::string> GrepArgs(std::vector<std::string> head, const GrepQuery& q);
// Hands each matching line to `line` as "path NUL line-number NUL text";
// binary files are skipped and no text conversion runs.
Err StreamGrep(const ctx::Context& c, const Runner& r, const GrepQuery& q, const LineFunc& line);

}  // namespace fq::git
