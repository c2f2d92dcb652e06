// Remote synchronisation (fetch, pull, push) and branch moves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/commit.h"
#include "model/sync.h"

namespace fq::git {

struct UpstreamInfo {
  std::string Remote;
  std::string Branch;
  bool Exists = false;
};

// The leading decimal integer (optional sign) of the trimmed text; trailing
// text is ignored. No digits or overflow is a failure.
Result<int64_t> parseInt64(std::string_view s);

// Refuses a full ref name (refs/heads/x, refs/tags/x) that git's own ref
// rules would reject: a value with ":", "^", "~", "@{", "..", a blank or a
// control character can only name something other than that ref when it is
// handed to git on a command line (a refspec pair, a revision expression).
fq::Err CheckRefName(std::string_view what, std::string_view ref);
// A branch name as git accepts it for a new branch: not an option, not
// "HEAD", and refs/heads/<name> a valid ref name.
fq::Err CheckBranchName(std::string_view what, std::string_view name);

// [SECTION] remote synchronisation
UpstreamInfo Upstream(const ctx::Context& c, const Runner& r);
UpstreamInfo parseUpstream(std::string_view out);
// Fetches without pruning, whatever the configuration says.
Err Fetch(const ctx::Context& c, const Runner& r, const std::string& remote, ProgressFunc progress);
// Whether the user's configuration asks git's fetch of `remote` to prune
// (remote.<name>.prune, else fetch.prune).
Result<bool> FetchPrunes(const ctx::Context& c, const Runner& r, const std::string& remote);
Err PruneRemote(const ctx::Context& c, const Runner& r, const std::string& remote);
// A ref with the value it had when it was listed.
struct RefValue {
  std::string Ref;
  std::string OID;
  bool operator==(const RefValue&) const = default;
};
// The remote-tracking refs a prune of `remote` would delete, with their
// values now (asks the remote, as the prune does).
Result<std::vector<RefValue>> PrunableRefs(const ctx::Context& c, const Runner& r, const std::string& remote);
// Deletes the refs in one transaction, each only while it holds the value
// given; a ref that moved fails the whole and deletes nothing.
Err DeleteRefsAt(const ctx::Context& c, const Runner& r, const std::vector<RefValue>& refs);
Err FetchTags(const ctx::Context& c, const Runner& r, const std::string& remote, ProgressFunc progress);
// mode: "rebase", "ff-only"; anything else merges. The branch, when given,
// is fetched as refs/heads/<branch> and nothing else.
Err Pull(const ctx::Context& c, const Runner& r, const std::string& remote, const std::string& branch,
         const std::string& mode, ProgressFunc progress);
// Every push names full refspecs (refs/heads/<b>:refs/heads/<b>): a bare name
// is read by git as a pattern, and a leading "+" as a force mark.
Err Push(const ctx::Context& c, const Runner& r, const std::string& remote, const std::string& branch,
         bool setUpstream, bool forceWithLease, ProgressFunc progress);
// Pushes `source` (a revision such as HEAD) to refs/heads/<destination>.
Err PushRef(const ctx::Context& c, const Runner& r, const std::string& remote, const std::string& source,
            const std::string& destination, bool forceWithLease);
Err DeleteRemoteBranch(const ctx::Context& c, const Runner& r, const std::string& remote,
                       const std::string& branch);

// [SECTION] branches
Err SwitchBranch(const ctx::Context& c, const Runner& r, const std::string& name);
Err CheckoutDetached(const ctx::Context& c, const Runner& r, const std::string& revision);
Err CreateBranch(const ctx::Context& c, const Runner& r, const std::string& name, const std::string& startPoint);
Err DeleteBranch(const ctx::Context& c, const Runner& r, const std::string& name, bool force);
Err RenameBranch(const ctx::Context& c, const Runner& r, const std::string& oldName, const std::string& newName);

}  // namespace fq::git
