// Helpers of the branch operations: remote-tracking targets and merge-tree output.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

struct MergeTreeResult {
  std::string TreeOID;
  std::vector<std::string> Conflicts;
};
// "merge-tree --write-tree --name-only -z": tree id, then conflicted paths up to an empty record.
Result<MergeTreeResult> parseMergeTree(std::string_view out);

// Compared by identity.
const Err& ErrMergeTreeUnsupported();
const Err& ErrNoCommonHistory();

}  // namespace fq::service
