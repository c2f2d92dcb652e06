// Submodule commands: add, forced removal, address sync and the two updates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// `branch` empty: the remote's default branch. `allowFile` lets git's file
// transport, off by git's default for submodules, serve this one command.
Err AddSubmodule(const ctx::Context& c, const Runner& r, const std::string& url, const std::string& path,
                 const std::string& branch, bool allowFile = false);
// Deinitialises the submodule whatever its work tree holds, then drops it from
// the index, the work tree and .gitmodules.
Err RemoveSubmodule(const ctx::Context& c, const Runner& r, const std::string& path);
// Makes `path` a submodule at `commit` again after a removal: its gitlink and
// .gitmodules (the blob `modules`, when known) in the index, and its
// registration in the configuration, from .gitmodules.
Err RegisterSubmodule(const ctx::Context& c, const Runner& r, const std::string& path, const std::string& commit,
                      const std::string& modules);
Err SyncSubmodules(const ctx::Context& c, const Runner& r);
// To the recorded commits; `path` empty: every submodule.
Err UpdateSubmodules(const ctx::Context& c, const Runner& r, const std::string& path);
// To the tips of their remote branches, merged into the checked-out branch
// with `merge`, else checked out detached.
Err UpdateSubmodulesRemote(const ctx::Context& c, const Runner& r, const std::string& path, bool merge);
// Those of the submodules at `paths` whose work trees hold edits or untracked
// files of their own, which `submodule status` does not tell.
Result<std::vector<std::string>> SubmodulesWithLocalChanges(const ctx::Context& c, const Runner& r,
                                                            const std::vector<std::string>& paths);
// "abc1234 subject" of each commit of `head` that no ref holds and `without`
// (when not empty) does not contain, newest first.
Result<std::vector<std::string>> CommitsOnNoRef(const ctx::Context& c, const Runner& r, const std::string& head,
                                                const std::string& without);
// Commits of HEAD and the local branches that no remote-tracking ref holds;
// 0 when git's count does not read as a number.
Result<int64_t> CountUnpushedCommits(const ctx::Context& c, const Runner& r);

}  // namespace fq::git
