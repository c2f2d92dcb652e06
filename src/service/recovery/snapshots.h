// The recovery snapshot store beside the database: records and data, listing,
// preview, export, purge and retention; the snapshots that destructive
// operations take; restore; the discards that save first; and the batch journal.
//
// Files: snapshots.cpp (store), opsnapshots.cpp (operation snapshots),
// snapshot_restore.cpp (restore), discard.cpp (discards), batchjournal.cpp,
// indexjournal.cpp (the index journal and its recovery at open).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/sync.h"
#include "logging/logging.h"
#include "model/batch.h"
#include "model/change.h"
#include "model/snapshot.h"
#include "service/core/seams.h"

namespace fq::git {
class Runner;
}

namespace fq::service {

class Git;

// One record file of the store.
struct snapshotMeta {
  std::string ID;
  std::string RepoID;
  std::string Path;
  std::string Kind;
  std::string Action;
  std::string Data;
  std::string Expected;
  bool Overwrite = false;
  int Files = 0;
  std::chrono::system_clock::time_point CreatedAt{};
  // An abort folder of a removed linked worktree: the files go back there.
  LinkedWorktree Worktree;
  // A hard reset that moved HEAD: where it was and where the reset left it.
  ResetHead Reset;
  // A patch snapshot of a discard also keeps the file as it was before git
  // rewrote it ("<id>.pre" in the folder) and that copy's state: git may die
  // or find the disk full half-way, and no patch applies to what it left.
  std::string Preimage;
  std::string PreimageState;
  // A "refs" record of a submodule's own repository: its path in the
  // superproject, where the refs and their keep refs live.
  std::string Submodule;
};

std::string encodeSnapshotMeta(const snapshotMeta& m);
Result<snapshotMeta> decodeSnapshotMeta(std::string_view text);
// A snapshot id as callers may name one: 1 to 20 decimal digits.
bool validSnapshotID(std::string_view id);
// A fresh id: nanoseconds since the epoch, never equal to an earlier one of
// this process (one generator for every window).
std::string nextSnapshotID();

struct PendingBatchResult {
  model::BatchJournal Journal;
  bool Pending = false;
};

// The folders the store and the journal use for a database file ("" or
// ":memory:": the system's temporary folder).
std::string snapshotDirFor(const std::string& dbFile);
std::string journalDirFor(const std::string& dbFile);

class Recovery final : public RecoveryStore {
 public:
  Recovery(std::string snapshotDir, std::string journalDir, logging::Logger logger);
  static std::shared_ptr<Recovery> ForDatabase(const std::string& dbFile, logging::Logger logger);

  const std::string& snapshotDir() const { return dir_; }
  const std::string& journalDir() const { return journalDir_; }

  // [SECTION] the refs that hold a snapshot's objects in the repository
  // Every profile has a store of its own over the same repositories: each
  // names its refs by its own id, made once and kept in the folder, so that
  // a sweep only ever removes refs whose record it owns. Without `create`,
  // a store that has none yet answers "".
  Result<std::string> storeID(bool create = true) const;
  // The ref that keeps a stash snapshot's commit reachable.
  Result<std::string> stashKeepRef(const std::string& snapshotID) const;
  // The force-push backup of the remote tip.
  Result<std::string> backupRef(const std::string& snapshotID) const;
  // Where a "refs" snapshot keeps the value of one deleted ref.
  Result<std::string> removedKeepRef(const std::string& snapshotID, const std::string& ref) const;

  // [SECTION] store operations of the recovery panel; no lock, no context
  Result<std::vector<model::Snapshot>> Snapshots(const std::string& repoID) const;
  Result<model::SnapshotDetail> SnapshotDetail(const std::string& repoID, const std::string& snapshotID) const;
  Err DeleteSnapshot(const std::string& repoID, const std::string& snapshotID) override;
  // `removed`, when given, gets the records that went.
  Result<int> PurgeExpiredSnapshots(const std::string& repoID, std::vector<snapshotMeta>* removed = nullptr);
  // The same two for the panel: the keep refs that records of a submodule
  // made in its own repository go with them, under the repository's lock.
  Err DeleteSnapshot(Git& g, const std::string& repoID, const std::string& snapshotID);
  Result<int> PurgeExpiredSnapshots(Git& g, const std::string& repoID);
  Err ExportSnapshot(const std::string& repoID, const std::string& snapshotID, const std::string& destination) const;

  // [SECTION] writers, run under the repository's write lock
  // With `preimage` (the work-tree file git is about to rewrite), its bytes
  // are kept too, written and synced before the record names them.
  Result<model::Snapshot> savePatchSnapshot(const std::string& repoID, const std::string& path,
                                            const std::string& action, std::string_view patch,
                                            const std::string& preimage = {});
  // `expected`, when known before the destructive step (a file about to be
  // deleted is "absent" after it), goes into the first record, so nothing has
  // to be written once the file is gone.
  Result<model::Snapshot> saveFileSnapshot(const std::string& repoID, const std::string& path,
                                           const std::string& action, const std::string& source, bool overwrite,
                                           const std::string& expected = {});
  Result<model::Snapshot> saveBytesSnapshot(const std::string& repoID, const std::string& path,
                                            const std::string& action, std::string_view bytes,
                                            const std::string& expected = {});
  Result<model::Snapshot> saveStashSnapshot(const std::string& repoID, const std::string& label,
                                            const std::string& commit);
  // The record and the ref (stashKeepRef) that keeps the commit from gc while
  // the snapshot lives.
  Result<model::Snapshot> saveStashSnapshot(const ctx::Context& c, const git::Runner& runner,
                                            const std::string& repoID, const std::string& label,
                                            const std::string& commit);
  // Deletes the refs that kept a snapshot's objects (stash, force-push backup,
  // removed refs) whose record is gone (retention, a delete, a purge or a
  // restore of any window removed it).
  void sweepSnapshotRefs(const ctx::Context& c, const git::Runner& runner);
  // The sweep in each submodule of `repoID` that one of the `gone` records
  // kept refs in, while that submodule is checked out: no sweep of the
  // superproject reaches its repository.
  void sweepSubmoduleRefs(const ctx::Context& c, const repoState& st, const std::string& repoID,
                          const std::vector<snapshotMeta>& gone);
  void sweepSubmoduleRefs(Git& g, const std::string& repoID, const std::vector<snapshotMeta>& gone);
  // The end of a removal of `refs` that git failed after snapshot `snapshotID`
  // recorded them: while every ref still holds its value, the record and its
  // keep refs go and the failure is `failure`; once some went, the record
  // stays and the failure says that `gone` and the snapshot brings `them` back.
  Err endFailedRefRemoval(const ctx::Context& c, const git::Runner& runner, const std::string& repoID,
                          const std::string& snapshotID, const std::vector<git::RefValue>& refs, std::string_view op,
                          std::string_view gone, std::string_view them, Err failure);
  void recordSnapshotState(const std::string& file, const model::Snapshot& snap);
  Err writeSnapshotMeta(const snapshotMeta& m);
  Result<snapshotMeta> readSnapshot(const std::string& id) const;
  std::string snapshotPath(const std::string& id) const;
  void removeSnapshot(const snapshotMeta& m);
  model::Snapshot snapshotModel(const snapshotMeta& m) const;
  int64_t snapshotSize(const snapshotMeta& m) const;
  // The record's data path when it names this snapshot's own entry in the folder.
  std::string confinedData(const snapshotMeta& m) const;
  // The same for the record's pre-image copy; empty when it has none.
  std::string confinedPreimage(const snapshotMeta& m) const;
  // Refuses, before anything is written, a copy of `bytes` that the store's
  // share could never hold: retention would have to choose between it and
  // the cap.
  Err checkFitsStore(std::string_view op, int64_t bytes) const;
  void cleanupSnapshots(std::vector<snapshotMeta>* removed = nullptr);

  // [SECTION] operation snapshots
  Result<WorktreeSnapshot> snapshotWorktreeMode(const ctx::Context& c, repoState& st, const std::string& repoID,
                                                const std::string& label, bool includeListed,
                                                const std::string& action, const std::vector<std::string>& paths);
  Result<WorktreeSnapshot> snapshotLinkedWorktree(const ctx::Context& c, repoState& st, const std::string& repoID,
                                                  const LinkedWorktree& tree, const std::vector<std::string>& paths);
  Result<WorktreeSnapshot> snapshotHardReset(const ctx::Context& c, repoState& st, const std::string& repoID,
                                             const std::string& label, const ResetHead& head);
  void recordAbortSnapshotState(const std::string& root, const std::string& folder);
  Result<model::Snapshot> snapshotForcePush(const ctx::Context& c, repoState& st, const std::string& repoID,
                                            const std::string& remote, const std::string& branch);
  Result<model::Snapshot> dropStashWithSnapshot(const ctx::Context& c, repoState& st, const std::string& repoID,
                                                const std::string& ref);
  // The record of refs about to be deleted, with keep refs that hold their
  // commits from gc while the snapshot lives (a "refs" snapshot; `label`
  // names where they were, e.g. the remote). With `submodule`, the refs are
  // those of the submodule's own repository at that path.
  Result<model::Snapshot> snapshotRemovedRefs(const ctx::Context& c, repoState& st, const std::string& repoID,
                                              const std::string& action, const std::string& label,
                                              const std::vector<git::RefValue>& refs,
                                              const std::string& submodule = {});

  // [SECTION] restore
  Err Restore(Git& g, const ctx::Context& c, const std::string& repoID, const std::string& snapshotID);
  // `checkStates` false: the tree was just checked out again for the restore,
  // so what it holds is git's and the saved copies go over it.
  Err restoreAbortTree(const ctx::Context& c, const git::Runner& runner, const std::string& root,
                       const std::string& folder, bool* skippedIndex = nullptr, bool checkStates = true);
  Err restoreLinkedWorktree(const ctx::Context& c, repoState& st, const snapshotMeta& m, const std::string& folder,
                            bool* skippedIndex);
  Err restoreHardReset(const ctx::Context& c, repoState& st, const snapshotMeta& m, const std::string& folder,
                       bool* skippedIndex);

  // [SECTION] discards
  Result<model::Snapshot> Discard(Git& g, const ctx::Context& c, const std::string& repoID, const std::string& path);
  Result<model::Snapshot> DiscardHunk(Git& g, const ctx::Context& c, const std::string& repoID,
                                      const std::string& path, int hunk, const std::string& expected);
  Result<model::Snapshot> DiscardLines(Git& g, const ctx::Context& c, const std::string& repoID,
                                       const std::string& path, int hunk, const std::vector<int>& lines,
                                       const std::string& expected);
  Result<model::Snapshot> DiscardPlan(Git& g, const ctx::Context& c, const std::string& repoID,
                                      const std::string& path, const std::vector<model::DiffOp>& ops,
                                      const std::string& expected);

  // [SECTION] batch journal; no lock, the repository need not be open
  Result<model::BatchJournal> startBatchJournal(const std::string& repoID, const std::vector<std::string>& paths);
  Err writeBatchJournal(const model::BatchJournal& j);
  void updateBatchJournal(model::BatchJournal& j, const std::string& path, const std::string& state);
  Result<PendingBatchResult> PendingBatch(const std::string& repoID) const;
  Err ClearBatchJournal(const std::string& repoID) override;
  std::string journalPath(const std::string& repoID) const;

  // [SECTION] index journal, under the repository's write lock
  Err BeginIndexJournal(const ctx::Context& c, repoState& st, const std::string& repoID, const std::string& action,
                        const std::vector<std::string>& paths) override;
  void EndIndexJournal(const std::string& repoID) override;
  model::IndexRecovery RecoverIndex(const ctx::Context& c, repoState& st, const std::string& repoID) override;
  std::string indexJournalPath(const std::string& repoID) const;
  // At open, before any git runs: the index and ref locks that the git of
  // one of this store's destructive actions left when it died with them.
  void clearLocksOfInterruptedActions(repoState& st, const std::string& repoID);

  // [SECTION] the seam of the repository core
  bool Available() const override { return true; }
  void ApplyRetention(const ctx::Context& c, repoState& st, const std::string& repoID) override;
  Result<WorktreeSnapshot> SnapshotWorktree(const ctx::Context& c, repoState& st, const std::string& repoID,
                                            const std::string& label, bool includeListed, const std::string& action,
                                            const std::vector<std::string>& paths) override {
    return snapshotWorktreeMode(c, st, repoID, label, includeListed, action, paths);
  }
  Result<WorktreeSnapshot> SnapshotLinkedWorktree(const ctx::Context& c, repoState& st, const std::string& repoID,
                                                  const LinkedWorktree& tree,
                                                  const std::vector<std::string>& paths) override {
    return snapshotLinkedWorktree(c, st, repoID, tree, paths);
  }
  Result<WorktreeSnapshot> SnapshotHardReset(const ctx::Context& c, repoState& st, const std::string& repoID,
                                             const std::string& label, const ResetHead& head) override {
    return snapshotHardReset(c, st, repoID, label, head);
  }
  void RecordSnapshotState(const std::string& root, const std::string& folder) override {
    recordAbortSnapshotState(root, folder);
  }
  Result<model::Snapshot> SnapshotForcePush(const ctx::Context& c, repoState& st, const std::string& repoID,
                                            const std::string& remote, const std::string& branch) override {
    return snapshotForcePush(c, st, repoID, remote, branch);
  }
  Result<model::Snapshot> DropStashWithSnapshot(const ctx::Context& c, repoState& st, const std::string& repoID,
                                                const std::string& ref) override {
    return dropStashWithSnapshot(c, st, repoID, ref);
  }
  Err StartBatchJournal(const std::string& repoID, const std::vector<std::string>& paths) override;
  void UpdateBatchJournal(const std::string& repoID, const std::string& path, const std::string& status) override;

  // Test hook: runs after every journal write of a running batch.
  std::function<void(const model::BatchJournal&)> afterJournalWrite;
  // The store's share of the disk; tests make it small.
  int64_t maxBytes = 536870912;

 private:
  // `runner` absent: a folder without git, whose listed files are all there is.
  Result<WorktreeSnapshot> snapshotTree(const ctx::Context& c, const git::Runner* runner, const std::string& root,
                                        const std::string& repoID, const std::string& label, bool includeListed,
                                        const std::string& action, const std::vector<std::string>& paths,
                                        const LinkedWorktree& tree, const ResetHead* reset = nullptr);
  Result<model::Snapshot> writeDataSnapshot(const std::string& repoID, const std::string& path,
                                            const std::string& kind, const std::string& action,
                                            const std::string& ending, bool overwrite, const std::string& expected,
                                            const std::function<Err(const std::string&)>& write,
                                            std::string_view writeOp, const std::string& preimage = {});

  std::string dir_;
  std::string journalDir_;
  logging::Logger logger_;
  std::mutex journalMu_;
  mutable std::mutex idMu_;
  mutable std::string storeID_;
  std::map<std::string, model::BatchJournal> running_;
};

// The runner of the submodule checked out at `path` of the repository: git
// started there reads the submodule's own repository.
git::Runner submoduleRunner(const repoState& st, const std::string& path);

// The one discard of a single file. With a store the change is saved first;
// without one nothing is (a batch's own snapshot saved it already).
Result<model::Snapshot> discardFile(Git& g, Recovery* store, const ctx::Context& c, const std::string& repoID,
                                    const std::string& path);

}  // namespace fq::service
