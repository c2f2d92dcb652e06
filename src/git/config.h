// Reads of the repository's git configuration the services decide on.
#pragma once

#include <string>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// Whether some remote is marked as a promisor (the repository is a partial
// clone whose missing objects git fetches on demand).
Result<bool> HasPromisorRemote(const ctx::Context& c, const Runner& r);
// The value of `key` in git's combined configuration, trimmed; a failure when it is not set.
Result<std::string> ConfigValue(const ctx::Context& c, const Runner& r, const std::string& key);

}  // namespace fq::git
