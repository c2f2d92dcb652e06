// git-lfs commands: whether it is installed, and the lock listing, lock and
// unlock, whose JSON answers the caller reads.
#pragma once

#include <string>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// git-lfs's version line; a failure when git-lfs is not installed.
Result<std::string> LFSVersion(const ctx::Context& c, const Runner& r);
// The locks as JSON split into "ours" and "theirs" by the server.
Result<std::string> LFSLocksVerified(const ctx::Context& c, const Runner& r);
// The locks as one JSON list.
Result<std::string> LFSLocksJSON(const ctx::Context& c, const Runner& r);
// The plain listing, which fails where the JSON listings print "[]".
Result<std::string> LFSLocksPlain(const ctx::Context& c, const Runner& r);
// The new lock as JSON.
Result<std::string> LFSLock(const ctx::Context& c, const Runner& r, const std::string& path);
// `force`: also a lock another user holds.
Err LFSUnlock(const ctx::Context& c, const Runner& r, const std::string& path, bool force);
// The paths of the files git-lfs manages, a line each as it prints them.
Result<std::string> LFSFileNames(const ctx::Context& c, const Runner& r);
// Downloads and checks out the current branch's LFS objects.
Err LFSPull(const ctx::Context& c, const Runner& r);
// The patterns git-lfs tracks, as `git lfs track` lists them.
Result<std::string> LFSTrackedPatterns(const ctx::Context& c, const Runner& r);
// Adds the pattern to the attributes git-lfs manages, or takes it out.
Err LFSTrack(const ctx::Context& c, const Runner& r, const std::string& pattern);
Err LFSUntrack(const ctx::Context& c, const Runner& r, const std::string& pattern);

}  // namespace fq::git
