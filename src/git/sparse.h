// Sparse checkout: the patterns in force, setting them and turning it off.
#pragma once

#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// The patterns as git lists them, a line each; git refuses the list when the
// work tree is not sparse.
Result<std::string> SparsePatternList(const ctx::Context& c, const Runner& r);
// Replaces the patterns: folders of a cone, or gitignore-style patterns.
Err SetSparsePatterns(const ctx::Context& c, const Runner& r, const std::vector<std::string>& patterns, bool cone);
Err DisableSparseCheckout(const ctx::Context& c, const Runner& r);

}  // namespace fq::git
