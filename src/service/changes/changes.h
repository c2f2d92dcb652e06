// The changes area of the repository service: the work tree's status and
// diffs, staging by file, hunk, line and plan, batches, commits, and the
// discards and recovery snapshots behind them.
//
//   status.cpp       status, change stats, diffs and images
//   stage.cpp        staging by file, hunk, line and plan
//   batch.cpp        batch stage and batch discard
//   commit.cpp       commits, recent messages and the commit template
//   recoveryops.cpp  snapshots, restore, discards and the batch journal (beside the store's other operations)
//   lfs.cpp          lock files left in the git folder (beside the LFS health)
#pragma once

#include <memory>

#include "service/core/git.h"
#include "ports/changes.h"

namespace fq::service {

class Changes : public ports::ChangesAPI, private gitArea {
 public:
  explicit Changes(std::shared_ptr<Git> git);

  // [SECTION] status and diff
  Result<model::Worktree> Status(const ctx::Context& c, const std::string& id) override;
  // The first status after Open: the run the open started (its status as of
  // the open), else a fresh one. Status itself always reads the tree anew.
  Result<model::Worktree> OpenedStatus(const ctx::Context& c, const std::string& id) override;
  Result<std::vector<model::Change>> EnrichChangeStats(const ctx::Context& c, const std::string& id,
                                                       const std::vector<model::Change>& changes) override;
  Result<model::Diff> Diff(const ctx::Context& c, const model::DiffRequest& req) override;
  Result<model::ImageDiff> ImageDiff(const ctx::Context& c, const model::DiffRequest& req) override;

  // [SECTION] staging
  Err Stage(const ctx::Context& c, const model::StageRequest& req) override;
  Err StagePlan(const ctx::Context& c, const std::string& id, const std::string& path,
                const std::vector<model::DiffOp>& ops, bool unstage, const std::string& expected,
                bool ignoreWhitespace = false) override;

  // [SECTION] batches
  // `partial` (may be null) receives what was done before a failure.
  Result<model::BatchOutcome> BatchStage(const ctx::Context& c, const std::string& id,
                                         const std::vector<std::string>& paths, bool unstage,
                                         model::BatchOutcome* partial);
  Result<model::BatchOutcome> BatchStage(const ctx::Context& c, const std::string& id,
                                         const std::vector<std::string>& paths, bool unstage) override {
    return BatchStage(c, id, paths, unstage, nullptr);
  }
  using BatchDiscardResult = ports::DiscardBatch;
  Result<BatchDiscardResult> BatchDiscard(const ctx::Context& c, const std::string& id,
                                          const std::vector<std::string>& paths, model::BatchOutcome* partial);
  Result<BatchDiscardResult> BatchDiscard(const ctx::Context& c, const std::string& id,
                                          const std::vector<std::string>& paths) override {
    return BatchDiscard(c, id, paths, nullptr);
  }

  // [SECTION] recovery snapshots (through the installed snapshot store; without
  // one each call fails with "not_configured")
  Result<std::vector<model::Snapshot>> Snapshots(const std::string& id) override;
  Result<model::SnapshotDetail> SnapshotDetail(const std::string& id, const std::string& snapshotID) override;
  Err DeleteSnapshot(const std::string& id, const std::string& snapshotID) override;
  Result<int> PurgeExpiredSnapshots(const std::string& id) override;
  // Writes the snapshot's patch or file to `destination`.
  Err ExportSnapshot(const std::string& id, const std::string& snapshotID, const std::string& destination) override;
  Err RestoreSnapshot(const ctx::Context& c, const std::string& id, const std::string& snapshotID);
  Err Restore(const ctx::Context& c, const std::string& id, const std::string& snapshotID) override {
    return RestoreSnapshot(c, id, snapshotID);
  }
  Result<model::Snapshot> DiscardHunk(const ctx::Context& c, const std::string& id, const std::string& path, int hunk,
                                      const std::string& expected) override;
  Result<model::Snapshot> DiscardPlan(const ctx::Context& c, const std::string& id, const std::string& path,
                                      const std::vector<model::DiffOp>& ops, const std::string& expected) override;
  // The journal of an interrupted batch discard; none when there is none.
  Result<std::optional<model::BatchJournal>> PendingBatch(const std::string& id) override;
  Err ClearBatchJournal(const std::string& id) override;

  // [SECTION] lock files
  Result<std::vector<model::GitLock>> Locks(const ctx::Context& c, const std::string& id) override;
  // Removes the confirmed locks that are unchanged and that no live git
  // process of the repository may hold; `removed` (may be null) is filled
  // also when an error is returned.
  Err ClearLocks(const ctx::Context& c, const std::string& id, const std::vector<model::GitLock>& confirmed,
                 std::vector<model::GitLock>* removed) override;

  // [SECTION] commit
  Result<model::Commit> Commit(const ctx::Context& c, const model::CommitRequest& req) override;
  Result<std::vector<std::string>> RecentMessages(const ctx::Context& c, const std::string& id, int count) override;
  Result<std::string> CommitTemplate(const ctx::Context& c, const std::string& id) override;
  Result<std::string> SquashMessage(const ctx::Context& c, const std::string& id) override;
  Result<std::string> AmendMessage(const ctx::Context& c, const std::string& id) override;

 private:
  // The status and diff helpers the open and the staging plans of other areas
  // share with this one.
  Result<model::Worktree> readWorktree(const ctx::Context& c, repoState& st) { return git_->readWorktree(c, st); }
  std::optional<Result<model::Worktree>> takePrimedStatus(const std::string& id) {
    return git_->takePrimedStatus(id);
  }
  bool pathReadsTheSame(repoState& st, const git::DiffOptions& opts) { return git_->pathReadsTheSame(st, opts); }
  bool configuredContextIs(const ctx::Context& c, repoState& st, int context) {
    return git_->configuredContextIs(c, st, context);
  }
  Result<std::string> fileFingerprint(const ctx::Context& c, repoState& st, const std::string& path, bool staged,
                                      const std::string_view* shownText, const std::string_view* rawText) {
    return git_->fileFingerprint(c, st, path, staged, shownText, rawText);
  }

  // Whether the last status listed the path as untracked.
  bool untrackedHint(repoState& st, const std::string& path);
  Err batchStagePerPath(const ctx::Context& c, repoState& st, const std::vector<std::string>& todo, bool unstage,
                        model::BatchOutcome& out);
  Result<model::Snapshot> discardPath(const ctx::Context& c, const std::string& id, const std::string& path);
};

}  // namespace fq::service
