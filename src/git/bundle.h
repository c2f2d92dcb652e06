// Bundle files: create, verify, list their refs and fetch from them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/repoadmin.h"

namespace fq::git {

using BundleHead = model::BundleRef;

Err CreateBundle(const ctx::Context& c, const Runner& r, const std::string& file, const std::vector<std::string>& refs);
// Every ref of the repository: git reads the fixed "--all" after "--" as
// the revision option it is.
Err CreateBundleAll(const ctx::Context& c, const Runner& r, const std::string& file);
Err VerifyBundle(const ctx::Context& c, const Runner& r, const std::string& file);
Result<std::vector<BundleHead>> BundleHeads(const ctx::Context& c, const Runner& r, const std::string& file);
// Without refspecs nothing runs.
Err FetchBundle(const ctx::Context& c, const Runner& r, const std::string& file,
                const std::vector<std::string>& refspecs);
std::vector<BundleHead> ParseBundleHeads(std::string_view out);
bool bundleSHA(std::string_view s);

}  // namespace fq::git
