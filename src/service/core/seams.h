// The services the repository core reaches through seams: key/value storage,
// recovery snapshots, the push gate and the rewrite log; the first two with a
// default for a process without them (the gate's is the service's own).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/batch.h"
#include "model/repo.h"
#include "model/rewrite.h"
#include "model/sync.h"

namespace fq::service {

struct repoState;

// The database's key/value table as the core uses it.
class KVStore {
 public:
  virtual ~KVStore() = default;
  // The stored value, or none for a missing key; a read failure is an error.
  virtual Result<std::optional<std::string>> GetKV(const ctx::Context& c, const std::string& key) = 0;
  virtual Err SetKV(const ctx::Context& c, const std::string& key, const std::string& value) = 0;
  // The database file; "" or ":memory:" for a database without a file.
  virtual std::string FilePath() const = 0;
};

// A work-tree snapshot as the recovery store made it. An empty Snap.ID means
// nothing was saved; NothingToSave tells that there was nothing worth saving
// (as opposed to a store that could not save).
struct WorktreeSnapshot {
  std::string Folder;
  model::Snapshot Snap;
  bool NothingToSave = false;
  // Chosen paths that were deleted in the work tree: nothing was copied for
  // them, and a rollback deletes them again.
  std::vector<std::string> Deleted;
};

// A linked worktree as it was when its files were saved: where it was and
// what it had checked out, so a restore can check it out there again.
struct LinkedWorktree {
  std::string Path;  // absolute
  std::string Head;
  std::string Branch;  // empty when detached
  // The head holds commits no ref does: the snapshot is made even without
  // files and keeps the head from gc while it lives.
  bool KeepHead = false;
};

// Where a hard reset took HEAD from and to: its undo moves the branch back
// only while HEAD still is where the reset left it.
struct ResetHead {
  std::string Head;    // the commit before the reset
  std::string Target;  // the commit the reset went to
  std::string Branch;  // short name; empty when detached
};

// What the core needs of the recovery store. Every method runs with the
// repository's write lock held by the caller where the caller says so.
class RecoveryStore {
 public:
  virtual ~RecoveryStore() = default;
  // False when no store is installed: callers then act without a snapshot and
  // tell so through an empty snapshot record.
  virtual bool Available() const = 0;
  // Runs when a repository opens; `st` is that repository's.
  virtual void ApplyRetention(const ctx::Context& c, repoState& st, const std::string& repoID) = 0;
  virtual Result<WorktreeSnapshot> SnapshotWorktree(const ctx::Context& c, repoState& st, const std::string& repoID,
                                                    const std::string& label, bool includeListed,
                                                    const std::string& action,
                                                    const std::vector<std::string>& paths) = 0;
  // `paths` are relative to the linked worktree and copied whether git lists
  // them or not (ignored files included); the staged diff is the worktree's.
  virtual Result<WorktreeSnapshot> SnapshotLinkedWorktree(const ctx::Context& c, repoState& st,
                                                          const std::string& repoID, const LinkedWorktree& tree,
                                                          const std::vector<std::string>& paths) = 0;
  // The work-tree snapshot of a hard reset. A reset that moves HEAD is saved
  // even with a clean tree: the commits it leaves are kept from gc while the
  // snapshot lives, and the restore brings HEAD back with the files.
  virtual Result<WorktreeSnapshot> SnapshotHardReset(const ctx::Context& c, repoState& st, const std::string& repoID,
                                                     const std::string& label, const ResetHead& head) {
    (void)head;
    return SnapshotWorktree(c, st, repoID, label, false, "reset-hard", {});
  }
  virtual void RecordSnapshotState(const std::string& root, const std::string& folder) = 0;
  // Removes a snapshot's folder and record; errors are the caller's to ignore.
  virtual Err DeleteSnapshot(const std::string& repoID, const std::string& snapshotID) = 0;
  virtual Result<model::Snapshot> SnapshotForcePush(const ctx::Context& c, repoState& st, const std::string& repoID,
                                                    const std::string& remote, const std::string& branch) = 0;
  // Records the stash as a snapshot, then drops it (the record goes again when
  // the drop fails).
  virtual Result<model::Snapshot> DropStashWithSnapshot(const ctx::Context& c, repoState& st,
                                                        const std::string& repoID, const std::string& ref) = 0;
  virtual Err StartBatchJournal(const std::string& repoID, const std::vector<std::string>& paths) = 0;
  virtual void UpdateBatchJournal(const std::string& repoID, const std::string& path, const std::string& status) = 0;
  virtual Err ClearBatchJournal(const std::string& repoID) = 0;
  // The index journal of an operation that changes the index in more than one
  // git command: the index's tree before the first change, under the write
  // lock. An index that no tree can hold (unmerged entries) is not journalled.
  virtual Err BeginIndexJournal(const ctx::Context& c, repoState& st, const std::string& repoID,
                                const std::string& action, const std::vector<std::string>& paths) = 0;
  virtual void EndIndexJournal(const std::string& repoID) = 0;
  // Runs when a repository opens, before any git of the open: the index of an
  // operation whose process died goes back to its journalled tree.
  virtual model::IndexRecovery RecoverIndex(const ctx::Context& c, repoState& st, const std::string& repoID) = 0;
};

// The default: no store. Nothing is saved and nothing pretends to be.
class NoRecoveryStore : public RecoveryStore {
 public:
  bool Available() const override { return false; }
  void ApplyRetention(const ctx::Context&, repoState&, const std::string&) override {}
  Result<WorktreeSnapshot> SnapshotWorktree(const ctx::Context&, repoState&, const std::string&, const std::string&,
                                            bool, const std::string&, const std::vector<std::string>&) override {
    return WorktreeSnapshot{};
  }
  Result<WorktreeSnapshot> SnapshotLinkedWorktree(const ctx::Context&, repoState&, const std::string&,
                                                  const LinkedWorktree&, const std::vector<std::string>&) override {
    return WorktreeSnapshot{};
  }
  void RecordSnapshotState(const std::string&, const std::string&) override {}
  Err DeleteSnapshot(const std::string&, const std::string&) override { return nullptr; }
  Result<model::Snapshot> SnapshotForcePush(const ctx::Context&, repoState&, const std::string&, const std::string&,
                                            const std::string&) override {
    return model::Snapshot{};
  }
  Result<model::Snapshot> DropStashWithSnapshot(const ctx::Context& c, repoState& st, const std::string& repoID,
                                                const std::string& ref) override;
  Err StartBatchJournal(const std::string&, const std::vector<std::string>&) override { return nullptr; }
  void UpdateBatchJournal(const std::string&, const std::string&, const std::string&) override {}
  Err ClearBatchJournal(const std::string&) override { return nullptr; }
  Err BeginIndexJournal(const ctx::Context&, repoState&, const std::string&, const std::string&,
                        const std::vector<std::string>&) override {
    return nullptr;
  }
  void EndIndexJournal(const std::string&) override {}
  model::IndexRecovery RecoverIndex(const ctx::Context&, repoState&, const std::string&) override { return {}; }
};

// The push gate's verdict: the resolved target and the commit it approved.
struct PushVerdict {
  model::PushTarget Target;
  std::string Commit;
};

// Stands in for the service's own gate (Git::pushGate) where a test installs one.
class PushGate {
 public:
  virtual ~PushGate() = default;
  // Resolves the target and approves it (token or fresh preflight). Takes no lock.
  virtual Result<PushVerdict> Approve(const ctx::Context& c, repoState& st, const std::string& repoID,
                                      const std::string& token, const model::PushTarget& target) = 0;
};

// Rows of the rewrite log. A service without one has no database behind it.
class RewriteLog {
 public:
  virtual ~RewriteLog() = default;
  virtual Err Record(const ctx::Context& c, const std::string& repoID, const std::string& kind,
                     const std::string& oldBase, const std::string& oldTip, const std::string& newBase,
                     const std::string& newTip) = 0;
  // Newest first, at most `limit` (the store's default of 50 when out of range).
  virtual Result<std::vector<model::Rewrite>> List(const ctx::Context& c, const std::string& repoID, int limit) = 0;
  // A missing row is code "not_found".
  virtual Result<model::Rewrite> Get(const ctx::Context& c, const std::string& repoID, int64_t id) = 0;
  virtual Err Delete(const ctx::Context& c, const std::string& repoID, int64_t id) = 0;
};

}  // namespace fq::service
