// The batch journal: one file per repository listing the paths of a running
// multi-file discard and how far it got, replaced whole on every change.
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "config/atomicfile.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"

namespace fq::service {

namespace fs = std::filesystem;

namespace {

// Turns a journal into JSON and back, and keeps a live copy in running_ beside the file on disk.
// StartBatchJournal writes the file first and then stores the copy; UpdateBatchJournal changes
// that copy under journalMu_ and rewrites the file from it; ClearBatchJournal drops both.
// PendingBatch reads the file alone, so it can still report a batch whose live copy is gone.
std::string encodeJournal(const model::BatchJournal& j) {
  nlohmann::ordered_json o;
  o["id"] = j.ID;
  o["repoId"] = j.RepoID;
  o["paths"] = j.Paths;
  nlohmann::ordered_json status = nlohmann::ordered_json::object();
  for (const auto& [p, s] : j.Status) status[p] = s;
  o["status"] = status;
  o["createdAt"] = base::FormatRFC3339Nano(j.CreatedAt, true);
  o["updatedAt"] = base::FormatRFC3339Nano(j.UpdatedAt, true);
  // The replace handler turns invalid UTF-8 into U+FFFD; with the default one, dump would throw on
  // a path that holds such bytes.
  return o.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<model::BatchJournal> decodeJournal(std::string_view text) {
  try {
    auto o = nlohmann::json::parse(text);
    if (!o.is_object()) return NewError("journal is not an object");
    model::BatchJournal j;
    if (o.contains("id")) j.ID = o["id"].get<std::string>();
    if (o.contains("repoId")) j.RepoID = o["repoId"].get<std::string>();
    // A missing or null list leaves the default one. A value of the wrong type makes get throw,
    // and the catch below turns that into an error result.
    if (o.contains("paths") && !o["paths"].is_null()) j.Paths = o["paths"].get<std::vector<std::string>>();
    if (o.contains("status") && !o["status"].is_null())
      j.Status = o["status"].get<std::map<std::string, std::string>>();
    for (auto [key, dst] : {std::pair{"createdAt", &j.CreatedAt}, std::pair{"updatedAt", &j.UpdatedAt}}) {
      if (!o.contains(key) || o[key].is_null()) continue;
      auto t = base::ParseRFC3339(o[key].get<std::string>());
      if (!t) return NewError(std::string("journal has a bad ") + key);
      *dst = *t;
    }
    return j;
  } catch (const std::exception& e) {
    return NewError(std::string("decode journal: ") + e.what());
  }
}

}  // namespace

std::string Recovery::journalPath(const std::string& repoID) const {
  // Hashing gives a name of fixed length whatever characters the ID holds. Its 16 hex digits are
  // just 64 bits of the hash, so PendingBatch also compares the stored RepoID.
  return journalDir_ + "/" + snapfs::sha256Hex(repoID).substr(0, 16) + ".json";
}

Err Recovery::writeBatchJournal(const model::BatchJournal& j) {
  if (Err e = snapfs::makeDirs(journalDir_, 0700)) return apperr::New(apperr::Kind::IO, "git.journal.mkdir", "", e);
  std::string text;
  try {
    text = encodeJournal(j);
  } catch (const std::exception& e) {
    return apperr::New(apperr::Kind::IO, "git.journal.encode", "", NewError(e.what()));
  }
  if (Err e = config::WriteFileAtomic(journalPath(j.RepoID), text, 0600, "git.journal")) {
    return apperr::New(apperr::Kind::IO, "git.journal.write", "", e);
  }
  if (afterJournalWrite) afterJournalWrite(j);
  return nullptr;
}

Result<model::BatchJournal> Recovery::startBatchJournal(const std::string& repoID,
                                                        const std::vector<std::string>& paths) {
  model::BatchJournal j;
  j.ID = nextSnapshotID();
  j.RepoID = repoID;
  j.Paths = paths;
  for (const auto& p : paths) j.Status[p] = "pending";
  j.CreatedAt = j.UpdatedAt = std::chrono::system_clock::now();
  if (Err e = writeBatchJournal(j)) return e;
  return j;
}

void Recovery::updateBatchJournal(model::BatchJournal& j, const std::string& path, const std::string& state) {
  j.Status[path] = state;
  j.UpdatedAt = std::chrono::system_clock::now();
  // A failed write is only logged. The new state stays in j, and since each write carries the
  // whole journal, the next successful one brings the file up to date.
  if (Err e = writeBatchJournal(j)) logger_.Warn("batch journal update failed", {{"err", e}});
}

Result<PendingBatchResult> Recovery::PendingBatch(const std::string& repoID) const {
  std::error_code ec;
  const std::string path = journalPath(repoID);
  if (!fs::exists(fs::symlink_status(path, ec))) return PendingBatchResult{};
  auto text = snapfs::readFile(path);
  if (!text.ok()) return apperr::New(apperr::Kind::IO, "git.journal.read", "", text.error());
  auto j = decodeJournal(*text);
  if (!j.ok()) return apperr::New(apperr::Kind::Validation, "git.journal.decode", "", j.error());
  // A journal of another repository, or one started with no paths, counts as nothing pending
  // rather than as an error.
  if (j->RepoID != repoID || j->Status.empty()) return PendingBatchResult{};
  return PendingBatchResult{std::move(*j), true};
}

Err Recovery::ClearBatchJournal(const std::string& repoID) {
  {
    std::lock_guard lock(journalMu_);
    // Dropped before the file is removed: a later UpdateBatchJournal finds no entry and returns
    // without writing the file again. One already running holds the mutex, so its write ends
    // before the removal.
    running_.erase(repoID);
  }
  std::error_code ec;
  fs::remove(journalPath(repoID), ec);
  // Removing a file that does not exist sets no error, so clearing twice succeeds.
  if (ec) return apperr::New(apperr::Kind::IO, "git.journal.clear", "", NewError(ec.message()));
  return nullptr;
}

Err Recovery::StartBatchJournal(const std::string& repoID, const std::vector<std::string>& paths) {
  auto j = startBatchJournal(repoID, paths);
  if (!j.ok()) return j.error();
  std::lock_guard lock(journalMu_);
  running_[repoID] = std::move(*j);
  return nullptr;
}

void Recovery::UpdateBatchJournal(const std::string& repoID, const std::string& path, const std::string& status) {
  // Held through the file write, so concurrent updates reach the disk one after another and an
  // older state cannot replace a newer one.
  std::lock_guard lock(journalMu_);
  auto it = running_.find(repoID);
  if (it == running_.end()) return;
  updateBatchJournal(it->second, path, status);
}

}  // namespace fq::service
