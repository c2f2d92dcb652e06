// Changes and staging: status, diffs, staging, commits, discards and the
// recovery snapshots behind them.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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
#include "model/snapshot.h"
#include "model/split.h"
#include "model/stashselection.h"
#include "model/sync.h"
#include "ports/host.h"

namespace fq::ports {

// What a batch discard did, with the snapshots it took first.
struct DiscardBatch {
  model::BatchOutcome Outcome;
  std::vector<model::Snapshot> Snapshots;
};

// The work tree and the index of an open repository: what changed, staging
// it, committing it, and discarding it behind a recovery snapshot.
class ChangesAPI {
 public:
  virtual ~ChangesAPI() = default;
  virtual Result<model::Worktree> Status(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.status");
  }
  // The first status after an open: the one the open already started, when
  // it started one.
  virtual Result<model::Worktree> OpenedStatus(const ctx::Context& c, const std::string& repoID) {
    return Status(c, repoID);
  }
  virtual Err Stage(const ctx::Context&, const model::StageRequest&) { return NotConfigured("git.stage"); }
  virtual Result<model::Diff> Diff(const ctx::Context&, const model::DiffRequest&) { return NotConfigured("git.diff"); }
  // Refused with "validation" while `ignoreWhitespace` is set: the shown hunks are not the ones patched.
  virtual Err StagePlan(const ctx::Context&, const std::string& repoID, const std::string& path,
                        const std::vector<model::DiffOp>& ops, bool unstage, const std::string& expected,
                        bool ignoreWhitespace) {
    (void)repoID, (void)path, (void)ops, (void)unstage, (void)expected, (void)ignoreWhitespace;
    return NotConfigured("git.stage-plan");
  }
  virtual Result<model::Commit> Commit(const ctx::Context&, const model::CommitRequest&) {
    return NotConfigured("git.commit");
  }
  virtual Result<model::BatchOutcome> BatchStage(const ctx::Context&, const std::string& repoID,
                                                 const std::vector<std::string>& paths, bool unstage) {
    (void)repoID, (void)paths, (void)unstage;
    return NotConfigured("git.batch.stage");
  }
  // Refused with "git_snapshot" when the snapshot could not be written; nothing is discarded then.
  virtual Result<DiscardBatch> BatchDiscard(const ctx::Context&, const std::string& repoID,
                                            const std::vector<std::string>& paths) {
    (void)repoID, (void)paths;
    return NotConfigured("git.discard.batch");
  }
  virtual Err Restore(const ctx::Context&, const std::string& repoID, const std::string& snapshotID) {
    (void)repoID, (void)snapshotID;
    return NotConfigured("git.restore");
  }
  // Work-tree discards of one hunk or of a plan of hunks and lines, each behind
  // the snapshot they return; "git_stale" with nothing written when the file no
  // longer has the expected fingerprint.
  virtual Result<model::Snapshot> DiscardHunk(const ctx::Context&, const std::string& repoID, const std::string& path,
                                              int hunk, const std::string& expected) {
    (void)repoID, (void)path, (void)hunk, (void)expected;
    return NotConfigured("git.discard.hunk");
  }
  virtual Result<model::Snapshot> DiscardPlan(const ctx::Context&, const std::string& repoID, const std::string& path,
                                              const std::vector<model::DiffOp>& ops, const std::string& expected) {
    (void)repoID, (void)path, (void)ops, (void)expected;
    return NotConfigured("git.discard.plan");
  }
  // The configured commit message template; empty when none is configured.
  virtual Result<std::string> CommitTemplate(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.commit-template");
  }
  // The message git wrote for the commit a squash merge prepared; empty when
  // no squash waits to be committed.
  virtual Result<std::string> SquashMessage(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.squash-message");
  }
  // HEAD's message byte for byte, as the amend's box starts; empty before the
  // first commit.
  virtual Result<std::string> AmendMessage(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.amend-message");
  }
  virtual Result<std::vector<std::string>> RecentMessages(const ctx::Context&, const std::string& repoID, int limit) {
    (void)repoID, (void)limit;
    return NotConfigured("git.recent-messages");
  }
  virtual Result<std::vector<model::Change>> EnrichChangeStats(const ctx::Context&, const std::string& repoID,
                                                               const std::vector<model::Change>& changes) {
    (void)repoID;
    (void)changes;
    return NotConfigured("git.stats");
  }
  // The journal of an interrupted batch discard; none when there is none.
  virtual Result<std::optional<model::BatchJournal>> PendingBatch(const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.pending-batch");
  }
  virtual Err ClearBatchJournal(const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.pending-batch.clear");
  }
  // The repository's recovery snapshots, newest first.
  virtual Result<std::vector<model::Snapshot>> Snapshots(const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.snapshots");
  }
  // One snapshot with what it can show (a patch, a file's text, refs).
  virtual Result<model::SnapshotDetail> SnapshotDetail(const std::string& repoID, const std::string& snapshotID) {
    (void)repoID, (void)snapshotID;
    return NotConfigured("git.snapshot.detail");
  }
  virtual Err DeleteSnapshot(const std::string& repoID, const std::string& snapshotID) {
    (void)repoID, (void)snapshotID;
    return NotConfigured("git.snapshot.delete");
  }
  // Removes the snapshots past their keep time; how many went.
  virtual Result<int> PurgeExpiredSnapshots(const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.snapshot.purge");
  }
  virtual Err ExportSnapshot(const std::string& repoID, const std::string& snapshotID, const std::string& destination) {
    (void)repoID, (void)snapshotID, (void)destination;
    return NotConfigured("git.snapshot.export");
  }
  // The lock files in the repository's git folder.
  virtual Result<std::vector<model::GitLock>> Locks(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.locks");
  }
  // Removes those of `confirmed` still as they were listed and held by no
  // live git process; what went is added to `removed` (may be null).
  virtual Err ClearLocks(const ctx::Context&, const std::string& repoID, const std::vector<model::GitLock>& confirmed,
                         std::vector<model::GitLock>* removed) {
    (void)repoID, (void)confirmed, (void)removed;
    return NotConfigured("git.locks.clear");
  }
  // Both sides of an image change, each read up to the service's limit.
  virtual Result<model::ImageDiff> ImageDiff(const ctx::Context&, const model::DiffRequest& req) {
    (void)req;
    return NotConfigured("git.image-diff");
  }
};

// The newest snapshot the store lists for `action` at `path` (any path when
// empty), for an undo notice; an empty record when there is none or the list
// cannot be read. The store lists newest first.
inline model::Snapshot NewestSnapshotOf(ChangesAPI* changes, const std::string& repoID, std::string_view action,
                                        const std::string& path = {}) {
  if (!changes) return {};
  auto list = changes->Snapshots(repoID);
  if (!list.ok()) return {};
  for (const model::Snapshot& s : *list)
    if (s.Action == action && (path.empty() || s.Path == path)) return s;
  return {};
}

}  // namespace fq::ports
