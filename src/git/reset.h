// The three resets of the current branch to a target revision.
#pragma once

#include <string>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// The target is trimmed; an empty one, or one git would read as an option, is refused.
Err ResetSoft(const ctx::Context& c, const Runner& r, const std::string& target);
Err ResetMixed(const ctx::Context& c, const Runner& r, const std::string& target);
Err ResetHard(const ctx::Context& c, const Runner& r, const std::string& target);
// Moves the branch, the index entries and the files that differ between HEAD
// and the target; refused, touching nothing, when one of those files has
// local changes.
Err ResetKeep(const ctx::Context& c, const Runner& r, const std::string& target);
// A mixed reset that prints nothing: the branch and the index move, the work tree stays.
Err ResetMixedQuiet(const ctx::Context& c, const Runner& r, const std::string& target);

}  // namespace fq::git
