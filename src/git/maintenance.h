// The repository's health as git reports it (fsck, the object counts, every object reachable from a ref) and its upkeep.
#pragma once

#include <string>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// The whole outcome: fsck reports problems on both streams and exits non-zero
// for them, so the caller reads the text itself.
RunResult Fsck(const ctx::Context& c, const Runner& r);
// count-objects' "key: value" lines, sizes in human units.
Result<std::string> CountObjects(const ctx::Context& c, const Runner& r);
// Repacks and prunes as git's own housekeeping does, printing nothing.
Err GarbageCollect(const ctx::Context& c, const Runner& r);
// The commit-graph file of every commit reachable from a ref, as git's own
// gc and maintenance write it: with it git lists a history in topological
// order without walking all of it first.
Err WriteCommitGraph(const ctx::Context& c, const Runner& r);
// "<id>[ <path>]" for every object reachable from any ref, a line at a time.
Err StreamReachableObjects(const ctx::Context& c, const Runner& r, const LineFunc& line);

}  // namespace fq::git
