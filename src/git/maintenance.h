// The repository's health as git reports it: fsck, the object counts, and
// every object reachable from a ref.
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
// "<id>[ <path>]" for every object reachable from any ref, a line at a time.
Err StreamReachableObjects(const ctx::Context& c, const Runner& r, const LineFunc& line);

}  // namespace fq::git
