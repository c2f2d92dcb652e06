// Blame of a file, at the work tree or at a revision, with its porcelain reader.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "base/text.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/repotools.h"

namespace fq::git {

using BlameLine = model::BlameLine;

std::vector<BlameLine> ParseBlame(std::string_view out);

// The ignore-revs file is relative to the runner's working folder.
Result<std::vector<BlameLine>> Blame(const ctx::Context& c, const Runner& r, const std::string& path,
                                     bool ignoreWhitespace, bool ignoreRevs);
Result<std::vector<BlameLine>> BlameRev(const ctx::Context& c, const Runner& r, const std::string& revision,
                                        const std::string& path, bool ignoreWhitespace, bool ignoreRevs);

}  // namespace fq::git
