// History and refs: history pages, commit detail, comparisons, branches and
// tags.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/batch.h"
#include "model/change.h"
#include "model/commit.h"
#include "model/conflict.h"
#include "model/diff.h"
#include "model/records.h"
#include "model/repo.h"
#include "model/repoadmin.h"
#include "model/repotools.h"
#include "model/rewrite.h"
#include "model/split.h"
#include "model/stashselection.h"
#include "model/sync.h"
#include "ports/host.h"

namespace fq::ports {

// The commit graph and its names: pages of history, one commit, two compared,
// and the local branches and tags.
class HistoryAPI {
 public:
  // Lets an implementation be destroyed through a HistoryAPI pointer. None of the methods below is
  // pure, so a class that overrides only some of them still compiles, and a call to one it left
  // out fails at run time with the operation name given in its body.
  virtual ~HistoryAPI() = default;
  // Inside this class the bare name CommitDetail means this method, so the record needs its
  // model:: prefix.
  virtual Result<model::CommitDetail> CommitDetail(const ctx::Context&, const std::string& repoID,
                                                   const std::string& rev) {
    (void)repoID, (void)rev;
    return NotConfigured("git.commit-detail");
  }
  // With `ignoreWhitespace`, the file diffs leave whitespace-only changes out.
  virtual Result<model::CommitDetail> CommitDetailWhitespace(const ctx::Context&, const std::string& repoID,
                                                             const std::string& rev, bool ignoreWhitespace) {
    (void)repoID, (void)rev, (void)ignoreWhitespace;
    // Shares CommitDetail's operation name but does not call it, so overriding one leaves the
    // other unconfigured, even with ignoreWhitespace false.
    return NotConfigured("git.commit-detail");
  }
  virtual Result<std::vector<model::Branch>> Branches(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.branches");
  }
  virtual Result<std::vector<std::string>> ContainingBranches(const ctx::Context&, const std::string& repoID,
                                                              const std::string& commit) {
    (void)repoID, (void)commit;
    return NotConfigured("git.branch.containing");
  }
  virtual Result<std::vector<model::Tag>> Tags(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.tags");
  }
  virtual Result<std::string> ReleaseNotes(const ctx::Context&, const std::string& repoID,
                                           const std::string& revision) {
    (void)repoID, (void)revision;
    return NotConfigured("git.release-notes");
  }
  virtual Err Tag(const ctx::Context&, const model::TagRequest& req) {
    (void)req;
    return NotConfigured("git.tag");
  }
  // Git has no rename command for tags as it has for branches; the change amounts to adding one
  // ref and removing another.
  virtual Err RenameTag(const ctx::Context&, const std::string& repoID, const std::string& oldName,
                        const std::string& newName) {
    (void)repoID, (void)oldName, (void)newName;
    return NotConfigured("git.tag.rename");
  }
  virtual Result<model::TagVerification> VerifyTag(const ctx::Context&, const std::string& repoID,
                                                   const std::string& tag) {
    (void)repoID, (void)tag;
    return NotConfigured("git.tag.verify");
  }
  // Takes no separate repoID: the request is the only argument besides the context that can say
  // which repository is meant. Tag and Branch take theirs the same way.
  virtual Result<model::HistoryPage> History(const ctx::Context&, const model::HistoryRequest& req) {
    (void)req;
    return NotConfigured("git.history");
  }
  virtual Err Branch(const ctx::Context&, const model::BranchRequest& req) {
    (void)req;
    return NotConfigured("git.branch");
  }
  // Whether local branch `name` is merged where `git branch -d` looks.
  virtual Result<model::BranchMergeState> BranchMerged(const ctx::Context&, const std::string& repoID,
                                                       const std::string& name) {
    (void)repoID, (void)name;
    // That command tests against the branch's upstream, or HEAD when it has none, so a branch
    // merged into HEAD but not yet into its upstream counts as unmerged.
    return NotConfigured("git.branch.merged");
  }
  // The newest `count` entries of HEAD's reflog.
  virtual Result<std::vector<model::ReflogEntry>> Reflog(const ctx::Context&, const std::string& repoID, int count) {
    (void)repoID, (void)count;
    return NotConfigured("git.reflog");
  }
  // The number of commits `rev` (a range such as "a..b") names.
  virtual Result<int64_t> BranchCount(const ctx::Context&, const std::string& repoID, const std::string& rev) {
    (void)repoID, (void)rev;
    // In git, a..b names the commits reachable from b but not from a: with b two commits straight
    // past a, a..b gives 2 and b..a gives 0.
    return NotConfigured("git.branch.count");
  }
  // Merges `branch` into the current branch.
  virtual Err Merge(const ctx::Context&, const std::string& repoID, const std::string& branch) {
    (void)repoID, (void)branch;
    return NotConfigured("git.merge");
  }
  // In git, noFF asks for a merge commit even where a fast-forward is possible, and a squash merge
  // stops before committing, which is when ChangesAPI::SquashMessage has a message to read. Git
  // itself refuses the two options together. Merge does not forward here, so each needs its own
  // override.
  virtual Err MergeInto(const ctx::Context&, const std::string& repoID, const std::string& branch, bool noFF,
                        bool squash) {
    (void)repoID, (void)branch, (void)noFF, (void)squash;
    return NotConfigured("git.merge");
  }
  // What merging `branch` into the current branch would do, changing nothing.
  virtual Result<model::MergePreview> PreviewMerge(const ctx::Context&, const std::string& repoID,
                                                   const std::string& branch) {
    (void)repoID, (void)branch;
    return NotConfigured("git.merge.preview");
  }
  // Rebases the current branch onto `upstream`.
  virtual Err Rebase(const ctx::Context&, const std::string& repoID, const std::string& upstream) {
    (void)repoID, (void)upstream;
    // Commits that git replays get new ids, so ids a caller kept from before may no longer be on
    // the branch.
    return NotConfigured("git.rebase");
  }
  // A detached HEAD points at a commit instead of a branch, so commits made afterwards belong to
  // no branch until one is created for them.
  virtual Err CheckoutDetached(const ctx::Context&, const std::string& repoID, const std::string& rev) {
    (void)repoID, (void)rev;
    return NotConfigured("git.checkout.detach");
  }
  virtual Result<std::vector<model::CommitCompareFile>> CompareCommits(const ctx::Context&, const std::string& repoID,
                                                                       const std::string& oldRev,
                                                                       const std::string& newRev) {
    (void)repoID, (void)oldRev, (void)newRev;
    return NotConfigured("git.compare");
  }
  virtual Result<model::CompareStats> CompareStats(const ctx::Context&, const std::string& repoID,
                                                   const std::string& oldRev, const std::string& newRev) {
    (void)repoID, (void)oldRev, (void)newRev;
    // The same operation name as CompareCommits, so the name alone does not tell which of the two
    // calls was unconfigured.
    return NotConfigured("git.compare");
  }
};

}  // namespace fq::ports
