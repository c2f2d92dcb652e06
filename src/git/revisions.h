// Questions about revisions and refs the services ask: symbolic targets, merge
// bases, commit counts, what the remote-tracking refs hold, shallowness.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// The short name a symbolic ref points to ("HEAD" gives the current branch),
// trimmed; a failure when it is no symbolic ref (a detached HEAD).
Result<std::string> SymbolicTarget(const ctx::Context& c, const Runner& r, const std::string& name);
struct VerifyOptions {
  // git prints no complaint for a revision that names nothing: the failure is
  // its exit status alone, which the failure's classifier then reads.
  bool quiet = false;
  // --end-of-options comes first, so the revision never reads as an option.
  bool guarded = false;
};
// The object id a revision ("X^{commit}", "X^", "HEAD", "refs/heads/x") names,
// trimmed, as rev-parse --verify answers it; a failure when it names none.
Result<std::string> VerifyRevision(const ctx::Context& c, const Runner& r, const std::string& revision,
                                   VerifyOptions opts = {});
// What HEAD names, trimmed, as plain rev-parse answers it.
Result<std::string> HeadID(const ctx::Context& c, const Runner& r);
// Whether `range` holds a merge commit.
Result<bool> HasMerges(const ctx::Context& c, const Runner& r, const std::string& range);
// The commit HEAD names, trimmed; a failure before the first commit.
Result<std::string> HeadCommit(const ctx::Context& c, const Runner& r);
// Whether the repository is a shallow clone.
Result<bool> IsShallow(const ctx::Context& c, const Runner& r);
// `guarded`: the revisions come after --end-of-options, so none reads as an option.

// The best common ancestor of two commits, trimmed; empty output when they share none.
Result<std::string> MergeBase(const ctx::Context& c, const Runner& r, const std::string& a, const std::string& b,
                              bool guarded = false);
// How many commits rev-list counts in `range`; a positive `maxCount` stops the
// count there. Output that is no whole number fails.
Result<int64_t> CountCommits(const ctx::Context& c, const Runner& r, const std::string& range, int maxCount = 0,
                                 bool guarded = false);
// How many commits of `commit`'s history no branch, tag or remote-tracking
// branch holds: what a detached HEAD alone keeps from git's gc.
Result<int64_t> CommitsOnNoRef(const ctx::Context& c, const Runner& r, const std::string& commit);
// rev-list's "<left> <right>" count of the symmetric difference of two
// revisions: the commits only `a` has, then those only `b` has.
Result<std::string> LeftRightCounts(const ctx::Context& c, const Runner& r, const std::string& a, const std::string& b);
// True when `commit` is in the history of some remote-tracking ref of `remote`.
Result<bool> ReachableFromRemote(const ctx::Context& c, const Runner& r, const std::string& commit,
                                 const std::string& remote);
// The full names of the refs `branch --merged HEAD` lists (trimmed, empty
// lines dropped): the "(HEAD detached at …)" entry comes without refs/heads/.
Result<std::vector<std::string>> BranchesMergedIntoHead(const ctx::Context& c, const Runner& r);

struct BranchUpstream {
  std::string Branch;    // short name
  std::string Upstream;  // short name, empty without one
  std::string Track;     // "[gone]", "[ahead 1]", ... or empty
};
// Every local branch with its upstream, each field trimmed.
Result<std::vector<BranchUpstream>> BranchUpstreams(const ctx::Context& c, const Runner& r);
// The full names of every ref under refs/remotes, in git's order.
Result<std::vector<std::string>> RemoteTrackingRefNames(const ctx::Context& c, const Runner& r);

}  // namespace fq::git
