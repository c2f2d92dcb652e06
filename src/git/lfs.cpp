// git lfs version, locks, lock and unlock.
#include "git/lfs.h"

#include <vector>

namespace fq::git {

// Runs git lfs subcommands through the Runner and hands back what they print, unparsed, or only
// success or failure where the output does not matter. The functions are independent of one
// another and keep no state. Free-form arguments are guarded in one of two ways: paths follow a
// --, while patterns are checked before git starts.
Result<std::string> LFSVersion(const ctx::Context& c, const Runner& r) { return r.Output(c, {"lfs", "version"}); }

Result<std::string> LFSLocksVerified(const ctx::Context& c, const Runner& r) {
  return r.Output(c, {"lfs", "locks", "--verify", "--json"});
}

Result<std::string> LFSLocksJSON(const ctx::Context& c, const Runner& r) {
  return r.Output(c, {"lfs", "locks", "--json"});
}

Result<std::string> LFSLocksPlain(const ctx::Context& c, const Runner& r) { return r.Output(c, {"lfs", "locks"}); }

Result<std::string> LFSLock(const ctx::Context& c, const Runner& r, const std::string& path) {
  return r.Output(c, {"lfs", "lock", "--json", "--", path});
}

Err LFSUnlock(const ctx::Context& c, const Runner& r, const std::string& path, bool force) {
  std::vector<std::string> args = {"lfs", "unlock"};
  if (force) args.emplace_back("--force");
  // --force has to be added before this point, since whatever follows -- is taken as a path.
  args.insert(args.end(), {"--", path});
  return r.RunOK(c, args);
}

Result<std::string> LFSFileNames(const ctx::Context& c, const Runner& r) {
  return r.Output(c, {"lfs", "ls-files", "-n"});
}

Err LFSPull(const ctx::Context& c, const Runner& r) { return r.RunOK(c, {"lfs", "pull"}); }

Result<std::string> LFSTrackedPatterns(const ctx::Context& c, const Runner& r) {
  return r.Output(c, {"lfs", "track"});
}

Err LFSTrack(const ctx::Context& c, const Runner& r, const std::string& pattern) {
  // The pattern is passed without a -- in front, so one that reads as an option is refused here.
  if (Err e = CheckNotOption("pattern", pattern)) return e;
  return r.RunOK(c, {"lfs", "track", pattern});
}

Err LFSUntrack(const ctx::Context& c, const Runner& r, const std::string& pattern) {
  // The same guard as in LFSTrack, as untrack also gets its pattern as a bare argument.
  if (Err e = CheckNotOption("pattern", pattern)) return e;
  return r.RunOK(c, {"lfs", "untrack", pattern});
}

}  // namespace fq::git
