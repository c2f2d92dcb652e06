// fsck, count-objects, the reachable-object walk, gc and the commit-graph write.
#include "git/maintenance.h"

namespace fq::git {

// Each function runs one fixed git command through the Runner. They differ in what they hand back:
// the whole run result, the output text, only success or failure, or single lines passed to a
// callback.
RunResult Fsck(const ctx::Context& c, const Runner& r) {
  return r.Run(c, {"fsck", "--no-progress", "--no-dangling"});
}

Result<std::string> CountObjects(const ctx::Context& c, const Runner& r) { return r.Output(c, {"count-objects", "-vH"}); }

Err GarbageCollect(const ctx::Context& c, const Runner& r) { return r.RunOK(c, {"gc", "--quiet"}); }

Err WriteCommitGraph(const ctx::Context& c, const Runner& r) {
  return r.RunOK(c, {"commit-graph", "write", "--reachable"});
}

Err StreamReachableObjects(const ctx::Context& c, const Runner& r, const LineFunc& line) {
  return r.StreamStdout(c, line, {"rev-list", "--objects", "--all"});
}

}  // namespace fq::git
