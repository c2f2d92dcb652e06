// Helpers of the branch operations: remote-tracking targets.
#pragma once

#include <string>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/sync.h"

namespace fq::service {

struct RemoteBranchTarget {
  std::string remote;  // remote-tracking name, such as "origin/main"
  std::string local;   // the local branch it maps to
  bool ok = false;
};
// Whether `name` is a remote-tracking branch (a remote's "/HEAD" pointer is followed).
RemoteBranchTarget remoteBranchTarget(const ctx::Context& c, const git::Runner& r, const std::string& name);

}  // namespace fq::service
