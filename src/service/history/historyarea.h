// The history area of the repository service: history pages, commit detail
// and the reflog, branches with merges and rebases onto them, tags and their
// signatures, the branches that contain a commit, the detached checkout and
// comparisons of two commits.
//
//   history.cpp    history pages, commit detail and reflog
//   branches.cpp   branches, merge and rebase (beside cherry-pick and revert)
//   tags.cpp       tags and release notes (beside the tag pushes of the sync area)
//   tagverify.cpp  tag signature checks
//   remotes.cpp    containing branches (beside the remotes of the sync area)
//   reset.cpp      the detached checkout (beside the resets)
//   status.cpp     comparisons of two commits (beside the status)
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "service/core/git.h"
#include "ports/history.h"

namespace fq::service {

// Named for its area, as a class cannot share its name with the page
// operation it declares.
class HistoryArea : public ports::HistoryAPI, private gitArea {
 public:
  explicit HistoryArea(std::shared_ptr<Git> git);
  // Ends the commit-graph writes that still run and waits for them.
  ~HistoryArea() override;
  HistoryArea(const HistoryArea&) = delete;
  HistoryArea& operator=(const HistoryArea&) = delete;

  // [SECTION] history
  Result<model::HistoryPage> History(const ctx::Context& c, const model::HistoryRequest& req) override;
  Result<model::CommitDetail> CommitDetail(const ctx::Context& c, const std::string& id,
                                           const std::string& rev) override;
  Result<model::CommitDetail> CommitDetailWhitespace(const ctx::Context& c, const std::string& id,
                                                     const std::string& rev, bool ignoreWhitespace) override;
  Result<std::vector<model::ReflogEntry>> Reflog(const ctx::Context& c, const std::string& id, int count) override;

  // [SECTION] branches
  Result<std::vector<model::Branch>> Branches(const ctx::Context& c, const std::string& id) override;
  Result<int64_t> BranchCount(const ctx::Context& c, const std::string& id, const std::string& rev) override;
  Err Branch(const ctx::Context& c, const model::BranchRequest& req) override;
  Result<model::BranchMergeState> BranchMerged(const ctx::Context& c, const std::string& id,
                                               const std::string& name) override;
  Err Merge(const ctx::Context& c, const std::string& id, const std::string& branch) override;
  Err MergeInto(const ctx::Context& c, const std::string& id, const std::string& branch, bool noFF, bool squash) override;
  Result<model::MergePreview> PreviewMerge(const ctx::Context& c, const std::string& id, const std::string& branch) override;
  Err Rebase(const ctx::Context& c, const std::string& id, const std::string& upstream) override;
  Result<std::vector<std::string>> ContainingBranches(const ctx::Context& c, const std::string& id,
                                                      const std::string& commit) override;

  // [SECTION] tags (their pushes are the sync area)
  Result<std::vector<model::Tag>> Tags(const ctx::Context& c, const std::string& id) override;
  Result<std::string> ReleaseNotes(const ctx::Context& c, const std::string& id, const std::string& revision) override;
  Err Tag(const ctx::Context& c, const model::TagRequest& req) override;
  Err RenameTag(const ctx::Context& c, const std::string& id, const std::string& oldName,
                const std::string& newName) override;
  // A bad signature is a result, not an error.
  Result<model::TagVerification> VerifyTag(const ctx::Context& c, const std::string& id,
                                           const std::string& tag) override;

  // [SECTION] checkout and comparisons
  Err CheckoutDetached(const ctx::Context& c, const std::string& id, const std::string& target) override;
  Result<std::vector<model::CommitCompareFile>> CompareCommits(const ctx::Context& c, const std::string& id,
                                                               const std::string& base,
                                                               const std::string& head) override;
  Result<model::CompareStats> CompareStats(const ctx::Context& c, const std::string& id, const std::string& base,
                                           const std::string& head) override;

 private:
  Err deleteTag(const ctx::Context& c, repoState& st, const std::string& id, const std::string& name);
  Err deleteBranch(const ctx::Context& c, repoState& st, const std::string& id, const std::string& name, bool force);
  // `count` log records from `skip` on, read on from the previous page's git
  // process when nothing it depends on has changed.
  Result<std::vector<model::CommitInfo>> historyEntries(const ctx::Context& c, repoState& st, const std::string& branch,
                                                    const std::string& path, int skip, int count, bool all,
                                                    const git::LogFilter& f);
  // Has git write the commit-graph of a shown repository that lacks one, in
  // the background at low priority, once a session for each repository.
  void writeCommitGraphOnce(repoState& st);

  std::mutex graphMu_;
  std::set<std::string> graphAsked_;  // by common git folder
  ctx::Context graphCtx_ = ctx::WithCancel(ctx::Background());
  std::vector<std::thread> graphWrites_;
};

}  // namespace fq::service
