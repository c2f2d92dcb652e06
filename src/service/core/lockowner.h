// Whether a git lock file may still belong to a live process.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace fq::service {

// A process has the file open, or a git process works in the repository (git
// closes the lock file while "git commit" waits for its editor, and still
// commits it afterwards). Without /proc to look at, only a lock quiet for a
// minute counts as left over. This process's own descriptors do not count, nor
// a git it started that takes no such lock: a read (with --no-optional-locks)
// or its commit-graph write.
bool lockMayBeHeld(const std::string& lockPath, const std::string& gitDir, const std::string& root,
                   std::chrono::system_clock::time_point modTime);

// Which locks a git that died may have left: its index lock alone, or with
// the ref locks of a ref transaction (HEAD, packed-refs, refs/ and logs/).
enum class DeadGitLocks { Index, IndexAndRefs };

// Removes the lock files of that kind that a git which died left in `gitDir`:
// each that no process holds while no git process works in the repository.
// Returns the removed ones, relative to `gitDir`.
std::vector<std::string> clearDeadGitLocks(const std::string& gitDir, const std::string& root, DeadGitLocks which);

// Every lock file a git may leave, as a full path: those of `gitDir`'s top
// level (the index, HEAD and the other pseudo-refs, packed-refs, the
// configuration), of refs/, logs/ and info/ (the sparse patterns), the same in
// each submodule's git folder under modules/, and the work tree's .gitmodules
// lock.
std::vector<std::string> gitLockFiles(const std::string& gitDir, const std::string& root);

// After a git of ours was killed: removes every lock file of `gitDir` made
// since `since` (while it ran) under the rule of clearDeadGitLocks; returns
// their paths.
std::vector<std::string> clearLocksOfKilledGit(const std::string& gitDir, const std::string& root,
                                               std::chrono::system_clock::time_point since);

// Whether the lock that stopped a git command was left by a git that is gone:
// `gitDir`'s index lock exists and nothing holds it.
bool indexLockLeftOver(const std::string& gitDir, const std::string& root);

}  // namespace fq::service
