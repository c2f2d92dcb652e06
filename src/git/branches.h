// Local branches one at a time: the upstream a branch tracks, the branches
// merged into HEAD with their tips, git's own check of a branch name, and the
// upstream setting.
#pragma once

#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

struct TrackedUpstream {
  std::string Ref;    // full name, empty without one
  std::string Short;  // as git abbreviates it
};
// The upstream the branch ref (refs/heads/<name>) is set to track.
Result<TrackedUpstream> UpstreamOf(const ctx::Context& c, const Runner& r, const std::string& branchRef);

struct BranchTip {
  std::string Name;  // short name
  std::string OID;
  bool operator==(const BranchTip&) const = default;
};
// The local branches whose tips HEAD's history holds, with those tips.
Result<std::vector<BranchTip>> MergedBranchTips(const ctx::Context& c, const Runner& r);
// The local branches (full ref names) checked out in a worktree of the
// repository, this one's included.
Result<std::vector<std::string>> CheckedOutBranches(const ctx::Context& c, const Runner& r);

// Whether git takes `name` as the name of a branch ("@{-1}" included).
Err CheckBranchNameFormat(const ctx::Context& c, const Runner& r, const std::string& name);

// Both names are refused when they would read as options.
Err SetUpstream(const ctx::Context& c, const Runner& r, const std::string& branch, const std::string& upstream);
Err UnsetUpstream(const ctx::Context& c, const Runner& r, const std::string& branch);

}  // namespace fq::git
