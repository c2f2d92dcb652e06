// Git LFS locks and tracked patterns: the readers of git-lfs's output, the
// lock-path check and the failure classifier the RepoTools area uses
// (lfslocks.cpp, lfslockjson.cpp, lfspatterns.cpp). Free of side effects, so
// tests drive them directly.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/repoadmin.h"

namespace fq::service {

struct repoState;

// The deadlines the LFS lock commands run under, each derived from the
// caller's context.
struct LFSTimeLimits {
  std::chrono::steady_clock::duration Probe = std::chrono::seconds(10);
  std::chrono::steady_clock::duration Command = std::chrono::seconds(20);
};

// The lock list as `lfs locks --json` prints it: empty output, an array of
// locks or an object with a "locks" array. Entries without a path are
// dropped; the rest come sorted by path.
Result<std::vector<model::LFSLock>> ParseLFSLocksJSON(std::string_view out);
// The lock list `lfs locks --verify --json` prints: "ours" and "theirs" as
// the server told them apart, each lock marked Mine accordingly; entries
// without a path are dropped, the rest come sorted by path.
Result<std::vector<model::LFSLock>> ParseLFSVerifyJSON(std::string_view out);
// The lock `lfs lock --json` printed: an object with a "lock" member, a bare
// lock, or (as git-lfs 3 prints it) an array holding the new lock, of which
// the entry for `fallbackPath` is taken, else the first. Empty output, an
// empty array or a lock without a path give a lock on `fallbackPath`.
Result<model::LFSLock> parseLFSLockJSON(std::string_view out, const std::string& fallbackPath);

// The patterns `lfs track` lists, without the attributes file each came
// from, in first-seen order; nothing after the excluded patterns' heading.
std::vector<std::string> ParseLFSPatterns(std::string_view out);

// A lock path cleaned as git-lfs reads it on every system: backslashes are
// separators, drive letters and shares are absolute, ".git" in any case is
// git's own. The result has forward slashes and stays inside the work tree.
Result<std::string> lfsLockPath(const repoState& st, std::string_view path);
// The pattern trimmed, or a "validation" error.
Result<std::string> validateLFSPattern(std::string_view pattern);

// A lock command's failure as an error code. `caller` is the task's context:
// its end is "cancelled"; a context error while it still runs is the
// command's own deadline, "git_timeout". Otherwise the words git-lfs printed
// decide (it prints the server's message, never the status).
Err classifyLFSLock(const ctx::Context& caller, std::string_view op, const Err& err);

}  // namespace fq::service
