// Reads of the repository's git configuration the services decide on.
#pragma once

#include <cstdint>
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
// The same value, empty when `key` is not set; a failure only when git fails otherwise.
Result<std::string> ConfigValueOrEmpty(const ctx::Context& c, const Runner& r, const std::string& key);
// Writes `key` in the user's global configuration or the repository's own.
Err SetConfigValue(const ctx::Context& c, const Runner& r, bool global, const std::string& key, const std::string& value);
// The integer value of `key` as git reads it ("1k" is 1024), `fallback` when unset.
Result<int64_t> ConfigInt(const ctx::Context& c, const Runner& r, const std::string& key, int64_t fallback);
// Every setting with the file it comes from, as "--list --show-origin --null" prints them.
Result<std::string> ConfigListing(const ctx::Context& c, const Runner& r);
// Whether git reads `key` as the boolean true; an unset or unreadable key is a failure.
Result<bool> ConfigIsTrue(const ctx::Context& c, const Runner& r, const std::string& key);

}  // namespace fq::git
