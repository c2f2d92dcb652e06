// The Git service's recovery operations, carried out by the installed snapshot store.
#include "apperr/error.h"
#include "service/changes/changes.h"
#include "service/core/git.h"
#include "service/recovery/snapshots.h"

namespace fq::service {

namespace {

// Forwards snapshot, discard and batch-journal requests to the recovery store installed in the
// service's dependencies. Each operation asks recoveryStore() for it, answers a NotConfigured
// error under its own operation name when that yields null, and otherwise hands back what the
// store returned; PendingBatch alone reshapes the answer. The store is looked up again on every
// call and nothing is kept here between calls. Where the store's method takes the Git service,
// operations of Changes pass *git_ and those of Git pass *this.
Err noStore(std::string_view op) { return apperr::New(apperr::Kind::NotConfigured, op, "no snapshot store"); }

}  // namespace

// The cast yields null both when nothing is installed and when the installed object does not
// implement Recovery, so one null test in a caller covers both cases. The pointer is borrowed:
// deps_.recovery keeps hold of the object, and callers must not delete it.
Recovery* Git::recoveryStore() const { return dynamic_cast<Recovery*>(deps_.recovery.get()); }

Result<std::vector<model::Snapshot>> Changes::Snapshots(const std::string& id) {
  auto* r = recoveryStore();
  if (!r) return noStore("git.snapshots");
  return r->Snapshots(id);
}

Result<model::SnapshotDetail> Changes::SnapshotDetail(const std::string& id, const std::string& snapshotID) {
  auto* r = recoveryStore();
  if (!r) return noStore("git.snapshot.detail");
  return r->SnapshotDetail(id, snapshotID);
}

Err Changes::DeleteSnapshot(const std::string& id, const std::string& snapshotID) {
  auto* r = recoveryStore();
  if (!r) return noStore("git.snapshot.delete");
  return r->DeleteSnapshot(*git_, id, snapshotID);
}

Result<int> Changes::PurgeExpiredSnapshots(const std::string& id) {
  auto* r = recoveryStore();
  if (!r) return noStore("git.snapshot.purge");
  return r->PurgeExpiredSnapshots(*git_, id);
}

Err Changes::ExportSnapshot(const std::string& id, const std::string& snapshotID, const std::string& destination) {
  auto* r = recoveryStore();
  if (!r) return noStore("git.snapshot.export");
  return r->ExportSnapshot(id, snapshotID, destination);
}

Err Changes::RestoreSnapshot(const ctx::Context& c, const std::string& id, const std::string& snapshotID) {
  auto* r = recoveryStore();
  if (!r) return noStore("git.snapshot.restore");
  return r->Restore(*git_, c, id, snapshotID);
}

Result<model::Snapshot> Git::Discard(const ctx::Context& c, const std::string& id, const std::string& path) {
  auto* r = recoveryStore();
  if (!r) return noStore("git.discard");
  return r->Discard(*this, c, id, path);
}

Result<model::Snapshot> Changes::DiscardHunk(const ctx::Context& c, const std::string& id, const std::string& path,
                                         int hunk, const std::string& expected) {
  auto* r = recoveryStore();
  if (!r) return noStore("git.discard.hunk");
  return r->DiscardHunk(*git_, c, id, path, hunk, expected);
}

Result<model::Snapshot> Git::DiscardLines(const ctx::Context& c, const std::string& id, const std::string& path,
                                          int hunk, const std::vector<int>& lines, const std::string& expected) {
  auto* r = recoveryStore();
  if (!r) return noStore("git.discard.lines");
  return r->DiscardLines(*this, c, id, path, hunk, lines, expected);
}

Result<model::Snapshot> Changes::DiscardPlan(const ctx::Context& c, const std::string& id, const std::string& path,
                                         const std::vector<model::DiffOp>& ops, const std::string& expected) {
  auto* r = recoveryStore();
  if (!r) return noStore("git.discard.plan");
  return r->DiscardPlan(*git_, c, id, path, ops, expected);
}

Result<std::optional<model::BatchJournal>> Changes::PendingBatch(const std::string& id) {
  auto* r = recoveryStore();
  if (!r) return noStore("git.batch.pending");
  auto found = r->PendingBatch(id);
  // A failed lookup stays an error, so a caller can tell it from a repository with nothing
  // pending, which is a success holding an empty optional.
  if (!found.ok()) return found.error();
  // Pending decides alone: when it is false, the record's Journal is dropped without being looked
  // at.
  if (!found->Pending) return std::optional<model::BatchJournal>{};
  return std::optional<model::BatchJournal>{std::move(found->Journal)};
}

Err Changes::ClearBatchJournal(const std::string& id) {
  auto* r = recoveryStore();
  if (!r) return noStore("git.batch.clear");
  return r->ClearBatchJournal(id);
}

}  // namespace fq::service
