// Linked worktrees and submodule status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/repo.h"
#include "model/repoadmin.h"

namespace fq::git {

using WorktreeInfo = model::WorktreeInfo;

// The reader's Status is one of "current", "modified", "uninitialized" or
// "conflict"; "changed" is the service's, which looks inside the submodule.
using Submodule = model::Submodule;

Result<std::vector<WorktreeInfo>> Worktrees(const ctx::Context& c, const Runner& r);
// `currentDir` is the absolute, cleaned working folder ("" marks none current).
std::vector<WorktreeInfo> parseWorktrees(std::string_view out, const std::string& currentDir);
Err AddWorktree(const ctx::Context& c, const Runner& r, const std::string& path, const std::string& branch,
                bool newBranch, const std::string& base);
Err RemoveWorktree(const ctx::Context& c, const Runner& r, const std::string& path, bool force);
Err PruneWorktrees(const ctx::Context& c, const Runner& r);
Err MoveWorktree(const ctx::Context& c, const Runner& r, const std::string& source, const std::string& destination);
Err LockWorktree(const ctx::Context& c, const Runner& r, const std::string& path, const std::string& reason);
Err UnlockWorktree(const ctx::Context& c, const Runner& r, const std::string& path);
// Mends the links between the repository and the worktree at `path`.
Err RepairWorktree(const ctx::Context& c, const Runner& r, const std::string& path);

// With `path`, those git's pathspec selects there, as `submodule update` with
// the same path does, nested ones included.
Result<std::vector<Submodule>> Submodules(const ctx::Context& c, const Runner& r, const std::string& path = {});
std::vector<Submodule> parseSubmodules(std::string_view out);

}  // namespace fq::git
