// Commands that talk to a remote about one branch: its tip there, and a
// force push that holds only while the tip is still the one expected.
#pragma once

#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// The configured remotes' names, trimmed, in git's order.
Result<std::vector<std::string>> RemoteNames(const ctx::Context& c, const Runner& r);
// The object id refs/heads/<branch> has on the remote; empty when it has no such branch.
Result<std::string> RemoteBranchTip(const ctx::Context& c, const Runner& r, const std::string& remote,
                                    const std::string& branch);
// Sets the remote's refs/heads/<branch> to `commit` unless it moved away from `expected`.
Err ForcePushWithLease(const ctx::Context& c, const Runner& r, const std::string& remote, const std::string& branch,
                       const std::string& commit, const std::string& expected);

}  // namespace fq::git
