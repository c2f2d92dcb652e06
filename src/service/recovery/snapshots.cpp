// The snapshot store: records and data files in one folder, listing, preview,
// export, purge and retention.
#include "service/recovery/snapshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <set>

#include "base/text.h"
#include "git/refvalues.h"
#include "model/batch.h"
#include "service/core/git.h"
#include "config/atomicfile.h"
#include "service/recovery/snapfs.h"

namespace fq::service {

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace {

// Age at which a record may go, measured from its CreatedAt. PurgeExpiredSnapshots applies it to
// one repository, cleanupSnapshots to the whole store, and cleanupSnapshots also passes it to
// removeUnrecorded as the limit for stray data.
constexpr auto kKeep = std::chrono::hours(24);
// Counted over the whole store, all repositories together, because cleanupSnapshots does not sort
// records by repository.
constexpr size_t kMaxSnapshots = 200;
// 256 KiB (256 * 1024). The cut is made by bytes, not by lines or characters.
constexpr size_t kPreviewBytes = 262144;
constexpr size_t kDetailPaths = 200;

// Uses the error_code overload, so a system without a usable temporary folder falls back to /tmp
// instead of throwing. Only the path is built here; the folder is made later by whoever writes
// into it.
std::string tempFolder(const char* name) {
  std::error_code ec;
  fs::path tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  return (tmp / name).string();
}

// The message stays empty on purpose of form: the detail travels in the cause, and the operation
// name tells which step failed.
Err storeErr(std::string_view op, Err cause) { return apperr::New(apperr::Kind::GitSnapshot, op, "", std::move(cause)); }

struct listed {
  std::string name;
  snapshotMeta meta;
};

// Records of the folder in file-name order; unreadable ones are left out.
Result<std::vector<listed>> listRecords(const Recovery& r, bool* missing) {
  std::error_code ec;
  std::vector<std::string> names;
  *missing = false;
  // The error_code form keeps a missing folder from throwing. A store that was never written to is
  // an empty list with *missing set, while a folder that exists but cannot be opened is an error.
  fs::directory_iterator it(r.snapshotDir(), ec);
  if (ec) {
    if (ec == std::errc::no_such_file_or_directory) {
      *missing = true;
      return std::vector<listed>{};
    }
    return NewError("list " + r.snapshotDir() + ": " + ec.message());
  }
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return NewError("list " + r.snapshotDir() + ": " + ec.message());
    std::error_code tec;
    if (it->is_directory(tec)) continue;
    const std::string n = it->path().filename().string();
    if (base::HasSuffix(n, ".json")) names.push_back(n);
  }
  // Directory iteration has no defined order. Sorting here gives later stable sorts a fixed order
  // for records with equal times.
  std::sort(names.begin(), names.end());
  std::vector<listed> out;
  for (const auto& n : names) {
    // Cuts the five characters of ".json", so "1700.json" becomes "1700". A name that is not a
    // valid id fails in readSnapshot and drops out of the list like an unreadable record.
    const std::string id = n.substr(0, n.size() - 5);
    auto m = r.readSnapshot(id);
    if (m.ok()) out.push_back({n, std::move(*m)});
  }
  return out;
}

// Data that no record names: a copy that a kill cut short, or a record's
// temporary. It is removed once both its id and its last change are older
// than `limit`, so a writer of another window still at work keeps its entry.
void removeUnrecorded(const Recovery& r, std::chrono::system_clock::time_point limit) {
  std::error_code ec;
  // Paths are gathered first and removed after the loop, since it is unspecified whether a running
  // directory iteration notices entries deleted under it.
  std::vector<fs::path> stale;
  for (fs::directory_iterator it(r.snapshotDir(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    // These names, such as the one storeID writes before it links the file, carry no snapshot id,
    // so their last change alone decides.
    const bool temporary = base::HasPrefix(n, ".") && base::HasSuffix(n, ".tmp");
    std::string id;
    if (!temporary) {
      const size_t dot = n.find('.');
      // The store id file has no dot in its name and is passed over here, so cleanup does not take
      // the store's identity away.
      if (dot == std::string::npos) continue;
      const std::string ending = n.substr(dot);
      // Anything with another ending stays, records themselves included; only the endings this
      // store gives to its data are candidates.
      if (ending != ".file" && ending != ".patch" && ending != ".abort" && ending != ".pre") continue;
      id = n.substr(0, dot);
      std::error_code rec;
      // The record's presence is enough, not its content: data that belongs to a record which can
      // no longer be decoded is kept.
      if (!validSnapshotID(id) || fs::exists(fs::symlink_status(r.snapshotPath(id), rec))) continue;
      // Ids from nextSnapshotID are nanosecond times, so the number itself can be compared with
      // the limit without opening anything.
      if (id.size() > 19 || std::stoll(id) > base::UnixNanos(limit)) continue;
    }
    struct stat sb {};
    if (::lstat(it->path().c_str(), &sb) != 0) continue;
    if (std::chrono::system_clock::from_time_t(sb.st_mtime) >= limit) continue;
    stale.push_back(it->path());
  }
  // An ".abort" entry is a folder, hence remove_all. A failure is ignored: the entry still matches
  // at the next cleanup and is tried again.
  for (const auto& p : stale) fs::remove_all(p, ec);
}

void newestFirst(std::vector<listed>& v) {
  // Stable, so records with the same creation time stay in the file-name order listRecords gave
  // them.
  std::stable_sort(v.begin(), v.end(), [](const listed& a, const listed& b) { return a.meta.CreatedAt > b.meta.CreatedAt; });
}

}  // namespace

// [SECTION] ids and records

bool validSnapshotID(std::string_view id) {
  // Twenty characters at most, and digits only below. An id that passed holds no '/' or '.', so
  // snapshotPath cannot turn it into a path outside the folder.
  if (id.empty() || id.size() > 20) return false;
  return std::all_of(id.begin(), id.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// Ids rise strictly within one process, even when two calls fall on the same clock value or the
// clock is set back: with last at 1000 and now at 998 the next id is 1001. Another process may
// still pick the same number, which is why writeDataSnapshot claims the name on disk.
std::string nextSnapshotID() {
  static std::mutex mu;
  static int64_t last = 0;
  std::lock_guard lock(mu);
  int64_t now = base::UnixNanos(std::chrono::system_clock::now());
  last = std::max(now, last + 1);
  return std::to_string(last);
}

// Fields at their empty value are mostly left out, and decodeSnapshotMeta leaves an absent field
// at its default, so both must change together. The worktree block hangs on its Path and the reset
// block on its Head, the same fields Restore tests to choose how an abort folder goes back.
std::string encodeSnapshotMeta(const snapshotMeta& m) {
  ordered_json j;
  j["id"] = m.ID;
  j["repoId"] = m.RepoID;
  j["path"] = m.Path;
  j["kind"] = m.Kind;
  if (!m.Action.empty()) j["action"] = m.Action;
  j["data"] = m.Data;
  if (!m.Expected.empty()) j["expected"] = m.Expected;
  if (m.Overwrite) j["overwrite"] = true;
  if (m.Files != 0) j["files"] = m.Files;
  if (!m.Preimage.empty()) {
    j["preimage"] = m.Preimage;
    j["preimageState"] = m.PreimageState;
  }
  if (!m.Worktree.Path.empty()) {
    j["worktree"] = {{"path", m.Worktree.Path}, {"head", m.Worktree.Head}, {"branch", m.Worktree.Branch}};
  }
  if (!m.Submodule.empty()) j["submodule"] = m.Submodule;
  if (!m.Reset.Head.empty()) {
    j["reset"] = {{"head", m.Reset.Head}, {"target", m.Reset.Target}, {"branch", m.Reset.Branch}};
  }
  j["createdAt"] = base::FormatRFC3339Nano(m.CreatedAt, true);
  // One line, no indent. With the default handler dump throws on bytes that are not UTF-8, which a
  // file name may hold; replace writes U+FFFD for them instead.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Bad input comes back as an error, not an exception: broken JSON and a field of the wrong type
// both throw inside the try and are turned into a message below.
Result<snapshotMeta> decodeSnapshotMeta(std::string_view text) {
  try {
    auto j = nlohmann::json::parse(text);
    if (!j.is_object()) return NewError("snapshot record is not an object");
    snapshotMeta m;
    // An absent or null field leaves the member as it was, so a record without the optional fields
    // still decodes.
    auto str = [&](const char* key, std::string& dst) {
      if (j.contains(key) && !j[key].is_null()) dst = j[key].get<std::string>();
    };
    str("id", m.ID);
    str("repoId", m.RepoID);
    str("path", m.Path);
    str("kind", m.Kind);
    str("action", m.Action);
    str("data", m.Data);
    str("expected", m.Expected);
    str("preimage", m.Preimage);
    str("preimageState", m.PreimageState);
    str("submodule", m.Submodule);
    if (j.contains("overwrite") && !j["overwrite"].is_null()) m.Overwrite = j["overwrite"].get<bool>();
    if (j.contains("files") && !j["files"].is_null()) m.Files = j["files"].get<int>();
    if (j.contains("worktree") && j["worktree"].is_object()) {
      const auto& w = j["worktree"];
      m.Worktree.Path = w.value("path", "");
      m.Worktree.Head = w.value("head", "");
      m.Worktree.Branch = w.value("branch", "");
    }
    if (j.contains("reset") && j["reset"].is_object()) {
      const auto& r = j["reset"];
      m.Reset.Head = r.value("head", "");
      m.Reset.Target = r.value("target", "");
      m.Reset.Branch = r.value("branch", "");
    }
    if (j.contains("createdAt") && !j["createdAt"].is_null()) {
      auto t = base::ParseRFC3339(j["createdAt"].get<std::string>());
      // A time that cannot be parsed fails the whole record, because retention and the listing
      // order both rest on it.
      if (!t) return NewError("snapshot record has a bad time");
      m.CreatedAt = *t;
    }
    return m;
  } catch (const std::exception& e) {
    return NewError(std::string("decode snapshot record: ") + e.what());
  }
}

// The folder sits beside the database: "/data/app.db" gives "/data/trash". With no database file,
// or one held in memory, there is nothing to sit beside and the temporary folder is used.
std::string snapshotDirFor(const std::string& dbFile) {
  if (!dbFile.empty() && dbFile != ":memory:") return (fs::path(dbFile).parent_path() / "trash").string();
  return tempFolder("fernquill-trash");
}

// Follows the same choice as snapshotDirFor, so the two folders end up next to each other.
std::string journalDirFor(const std::string& dbFile) {
  if (!dbFile.empty() && dbFile != ":memory:") return (fs::path(dbFile).parent_path() / "journal").string();
  return tempFolder("fernquill-journal");
}

Recovery::Recovery(std::string snapshotDir, std::string journalDir, logging::Logger logger)
    : dir_(std::move(snapshotDir)), journalDir_(std::move(journalDir)), logger_(std::move(logger)) {}

std::shared_ptr<Recovery> Recovery::ForDatabase(const std::string& dbFile, logging::Logger logger) {
  return std::make_shared<Recovery>(snapshotDirFor(dbFile), journalDirFor(dbFile), std::move(logger));
}

// Does no checking of its own; an id that comes from outside must pass validSnapshotID first, as
// readSnapshot and writeSnapshotMeta make sure.
std::string Recovery::snapshotPath(const std::string& id) const { return dir_ + "/" + id + ".json"; }

// [SECTION] the store's id and its refs

namespace {

constexpr std::string_view kStoreIDFile = "store-id";

// Never all digits: the refs of older stores were named by the snapshot id
// alone, and must not read as this store's.
bool validStoreID(std::string_view id) {
  // An 's' and sixteen lower-case hex digits, 17 characters in all, exactly the form freshStoreID
  // makes.
  if (id.size() != 17 || id[0] != 's') return false;
  return std::all_of(id.begin() + 1, id.end(), [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'); });
}

std::string freshStoreID() {
  std::random_device rd;
  std::uniform_int_distribution<uint64_t> pick;
  char buf[17];
  // Padded with zeros to sixteen digits, so the length is fixed: the value 255 gives
  // "s00000000000000ff". The buffer holds the sixteen digits and the terminator.
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(pick(rd)));
  return "s" + std::string(buf);
}

}  // namespace

// Returns the id from memory once it is known; the lock covers the first read or creation as well,
// so threads of one process cannot make two. With create false a store without an id gives an
// empty string, not an error, and callers must test for it.
Result<std::string> Recovery::storeID(bool create) const {
  std::lock_guard lock(idMu_);
  if (!storeID_.empty()) return storeID_;
  const std::string file = dir_ + "/" + std::string(kStoreIDFile);
  // Takes the id from the file only when it is well formed. A missing, unreadable or malformed
  // file counts as no id, and storeID_ stays empty.
  auto kept = [&]() -> bool {
    auto text = snapfs::readFile(file);
    if (!text.ok()) return false;
    std::string id = base::TrimSpaceCopy(*text);
    if (!validStoreID(id)) return false;
    storeID_ = std::move(id);
    return true;
  };
  if (kept()) return storeID_;
  if (!create) return std::string();
  if (Err e = snapfs::makeDirs(dir_, 0700)) return storeErr("git.snapshot.store", e);
  // Published by a hard link, which never replaces a file: two processes of
  // one profile that start together agree on the first id written.
  const std::string fresh = freshStoreID();
  // The random id in the name keeps two processes from writing the same temporary. The leading dot
  // and ".tmp" let removeUnrecorded pick it up if a kill leaves it behind.
  const std::string tmp = dir_ + "/." + fresh + ".tmp";
  if (Err e = snapfs::writeFile(tmp, fresh + "\n", 0600)) {
    // A full disk leaves the name created and empty.
    ::unlink(tmp.c_str());
    return storeErr("git.snapshot.store", e);
  }
  const int linked = ::link(tmp.c_str(), file.c_str());
  // Saved at once, because the unlink that follows may overwrite errno.
  const int linkErr = errno;
  ::unlink(tmp.c_str());
  // The file is read again rather than `fresh` being used: when another process linked first, the
  // link fails and its id is the one to adopt. Only when no valid id can be read after all this is
  // the failure reported.
  if (kept()) return storeID_;
  return storeErr("git.snapshot.store",
                  NewError("store id " + file + ": " + (linked == 0 ? "unreadable" : std::strerror(linkErr))));
}

Result<std::string> Recovery::stashKeepRef(const std::string& snapshotID) const {
  auto store = storeID();
  if (!store.ok()) return store.error();
  return "refs/fernquill/stash/" + *store + "/" + snapshotID;
}

Result<std::string> Recovery::backupRef(const std::string& snapshotID) const {
  auto store = storeID();
  if (!store.ok()) return store.error();
  return "refs/fernquill/backup/" + *store + "/" + snapshotID;
}

Result<std::string> Recovery::removedKeepRef(const std::string& snapshotID, const std::string& ref) const {
  auto store = storeID();
  if (!store.ok()) return store.error();
  // The leading "refs/" is cut and the rest kept whole: for snapshot 42, "refs/remotes/origin/dev"
  // ends in "/42/remotes/origin/dev". sweepSnapshotRefs relies on the id being the first part
  // after the store id.
  return "refs/fernquill/removed/" + *store + "/" + snapshotID + "/" +
         (base::HasPrefix(ref, "refs/") ? ref.substr(5) : ref);
}

Err Recovery::writeSnapshotMeta(const snapshotMeta& m) {
  if (!validSnapshotID(m.ID)) return storeErr("git.snapshot.meta", NewError("invalid snapshot id"));
  std::string text;
  try {
    text = encodeSnapshotMeta(m);
  } catch (const std::exception& e) {
    return storeErr("git.snapshot.encode", NewError(e.what()));
  }
  // Written whole or not at all: a record rewritten after a destructive step
  // (its expected state) must never be left torn, or the snapshot is lost.
  if (Err e = config::WriteFileAtomic(snapshotPath(m.ID), text, 0600, "git.snapshot.meta")) {
    return storeErr("git.snapshot.meta", e);
  }
  return nullptr;
}

// Records are read through here, so an id that is not all digits is refused before a path is built
// from it.
Result<snapshotMeta> Recovery::readSnapshot(const std::string& id) const {
  if (!validSnapshotID(id)) return NewError("invalid snapshot id " + base::Quote(id));
  auto text = snapfs::readFile(snapshotPath(id));
  if (!text.ok()) return text.error();
  auto m = decodeSnapshotMeta(*text);
  if (!m.ok()) return m.error();
  // The file name is the id; a record that claims another one changes nothing.
  m->ID = id;
  return m;
}

// A record is a file that may hold any path, so its Data is accepted only as an entry lying
// directly in the store folder and named after the id and kind: snapshot 42 of kind "file" must
// name "42.file". Otherwise the result is empty, and callers must take that as no data. Kinds
// whose Data is an object id or a list of refs also give an empty result.
std::string Recovery::confinedData(const snapshotMeta& m) const {
  std::string ending;
  if (m.Kind == "patch") ending = ".patch";
  else if (m.Kind == "file") ending = ".file";
  else if (m.Kind == "abort") ending = ".abort";
  else return {};
  const fs::path data(m.Data);
  if (data.filename().string() != m.ID + ending) return {};
  std::error_code ec1, ec2;
  // Both folders are resolved before the comparison, so a store reached through a symbolic link
  // still matches. The last part is not resolved: the data entry may itself be a saved link and
  // must not be followed.
  const fs::path parent = fs::weakly_canonical(data.parent_path(), ec1);
  const fs::path dir = fs::weakly_canonical(fs::path(dir_), ec2);
  if (ec1 || ec2 || parent != dir) return {};
  return (dir / data.filename()).string();
}

// The same rule as confinedData, for the copy of the whole file that a patch snapshot may carry;
// its name must be the id and ".pre".
std::string Recovery::confinedPreimage(const snapshotMeta& m) const {
  if (m.Kind != "patch" || m.Preimage.empty()) return {};
  const fs::path data(m.Preimage);
  if (data.filename().string() != m.ID + ".pre") return {};
  std::error_code ec1, ec2;
  const fs::path parent = fs::weakly_canonical(data.parent_path(), ec1);
  const fs::path dir = fs::weakly_canonical(fs::path(dir_), ec2);
  if (ec1 || ec2 || parent != dir) return {};
  return (dir / data.filename()).string();
}

// The message says that nothing was changed, so this has to be called before the action and before
// any data is written. A size equal to maxBytes still fits.
Err Recovery::checkFitsStore(std::string_view op, int64_t bytes) const {
  if (bytes <= maxBytes) return nullptr;
  // Rounds up, so a small size does not read as 0 MiB: 1 byte shows as 1 MiB and 1048577 bytes as
  // 2 MiB.
  auto mib = [](int64_t n) { return std::to_string((n + (1 << 20) - 1) >> 20) + " MiB"; };
  return apperr::New(apperr::Kind::GitSnapshot, op,
                     "a copy of " + mib(bytes) + " " + std::string(model::kTooLargeForStore) + ", which keeps at most " +
                         mib(maxBytes) + "; nothing was changed");
}

// The data goes first and the record last: if the process dies in between, the record is still
// listed and a later removal finishes the work. Paths that fail the confinement check are left
// alone, so a damaged record cannot make this delete something elsewhere.
void Recovery::removeSnapshot(const snapshotMeta& m) {
  const std::string data = confinedData(m);
  const std::string pre = confinedPreimage(m);
  std::error_code ec;
  if (!data.empty()) fs::remove_all(data, ec);
  if (!pre.empty()) fs::remove(pre, ec);
  // Goes even when removing the data failed; such data then has no record and is left to
  // removeUnrecorded.
  if (validSnapshotID(m.ID)) fs::remove(snapshotPath(m.ID), ec);
}

// Snapshots held by git refs instead of data files count as 0 bytes, so they add nothing to the
// total in cleanupSnapshots.
int64_t Recovery::snapshotSize(const snapshotMeta& m) const {
  const std::string data = confinedData(m);
  const std::string pre = confinedPreimage(m);
  return (data.empty() ? 0 : snapfs::treeSize(data)) + (pre.empty() ? 0 : snapfs::treeSize(pre));
}

model::Snapshot Recovery::snapshotModel(const snapshotMeta& m) const {
  model::Snapshot s;
  s.ID = m.ID;
  s.RepoID = m.RepoID;
  s.Path = m.Path;
  s.Kind = m.Kind;
  s.Action = m.Action;
  // A record without an action gets one derived from its kind, so the list can name it.
  if (s.Action.empty()) s.Action = m.Kind == "abort" ? "abort" : m.Kind == "stash" ? "stash-drop" : "discard";
  s.Bytes = snapshotSize(m);
  s.Files = m.Files;
  // encodeSnapshotMeta leaves out a count of 0, so 0 also means not recorded and shows as one
  // file. A stash is the exception and stays at 0.
  if (s.Files == 0 && m.Kind != "stash") s.Files = 1;
  s.CreatedAt = m.CreatedAt;
  return s;
}

// [SECTION] writers

Result<model::Snapshot> Recovery::writeDataSnapshot(const std::string& repoID, const std::string& path,
                                                    const std::string& kind, const std::string& action,
                                                    const std::string& ending, bool overwrite,
                                                    const std::string& expected,
                                                    const std::function<Err(const std::string&)>& write,
                                                    std::string_view writeOp, const std::string& preimage) {
  // Only the pre-image is measured here; saveFileSnapshot and saveBytesSnapshot measure their own
  // data before they call. A pre-image that is not a regular file passes, and copying it decides.
  if (!preimage.empty()) {
    struct stat pb {};
    if (::lstat(preimage.c_str(), &pb) == 0 && S_ISREG(pb.st_mode)) {
      if (Err e = checkFitsStore(writeOp, static_cast<int64_t>(pb.st_size))) return e;
    }
  }
  if (Err e = snapfs::makeDirs(dir_, 0700)) return storeErr("git.snapshot.mkdir", e);
  std::string id, data;
  // The name is claimed exclusively first: a leftover entry of the same name
  // is never reused, and only a name taken by someone else is tried again. A
  // refused write (a full disk) is final, and its partial data goes with it.
  bool claimed = false;
  for (int attempt = 0; attempt < 8 && !claimed; ++attempt) {
    id = nextSnapshotID();
    data = dir_ + "/" + id + ending;
    struct stat sb {};
    // A record under this id means the name is in use even if its data is gone; going on would
    // overwrite that record at the end.
    if (::lstat(snapshotPath(id).c_str(), &sb) == 0) continue;
    // O_EXCL is what makes the claim: of two processes with the same id one gets EEXIST and tries
    // the next id. An existing symbolic link of that name also counts as taken and is not
    // followed.
    int fd = ::open(data.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return storeErr(writeOp, NewError("create " + data + ": " + std::strerror(errno)));
    }
    ::close(fd);
    claimed = true;
  }
  if (!claimed) return storeErr(writeOp, NewError("no free snapshot name"));
  const std::string pre = preimage.empty() ? std::string() : dir_ + "/" + id + ".pre";
  // Used on the failure paths after the claim. No record names these files yet, so removing them
  // leaves no trace of the attempt.
  auto dropData = [&] {
    std::error_code ec;
    fs::remove(data, ec);
    if (!pre.empty()) fs::remove(pre, ec);
  };
  // The callback receives a path that already exists as an empty file, so it has to write over it
  // rather than insist on creating it.
  if (Err failure = write(data)) {
    dropData();
    return storeErr(writeOp, failure);
  }
  std::string preState;
  if (!pre.empty()) {
    if (Err e = snapfs::copyFile(preimage, pre)) {
      dropData();
      return storeErr(writeOp, e);
    }
    // Taken from the copy, not from the source, so the state describes the bytes actually kept
    // even if the source changes meanwhile. restorePatch compares the target with it to see that
    // there is nothing left to put back.
    auto state = snapfs::pathState(pre);
    if (!state.ok()) {
      dropData();
      return storeErr(writeOp, state.error());
    }
    preState = std::move(*state);
  }
  // The record may name only data that is on the disk.
  Err synced = snapfs::syncTree(data);
  if (!synced && !pre.empty()) synced = snapfs::syncTree(pre);
  if (synced) {
    dropData();
    return storeErr(writeOp, synced);
  }
  snapshotMeta m;
  m.ID = id;
  m.RepoID = repoID;
  m.Path = path;
  m.Kind = kind;
  m.Action = action;
  m.Data = data;
  m.Overwrite = overwrite;
  m.Expected = expected;
  m.Preimage = pre;
  m.PreimageState = preState;
  m.Files = 1;
  m.CreatedAt = std::chrono::system_clock::now();
  // The record is written last. A kill before this point leaves data without a record, which
  // removeUnrecorded clears once it is old enough.
  if (Err e = writeSnapshotMeta(m)) {
    dropData();
    return e;
  }
  model::Snapshot s = snapshotModel(m);
  s.Files = 1;
  return s;
}

Result<model::Snapshot> Recovery::savePatchSnapshot(const std::string& repoID, const std::string& path,
                                                    const std::string& action, std::string_view patch,
                                                    const std::string& preimage) {
  // Expected starts empty and is filled by recordSnapshotState after the action. restorePatch
  // reads an empty one as git never having finished and puts the pre-image back over whatever is
  // there.
  return writeDataSnapshot(
      repoID, path, "patch", action, ".patch", false, "",
      [&](const std::string& data) { return snapfs::writeFile(data, patch, 0600); }, "git.snapshot.write",
      preimage);
}

Result<model::Snapshot> Recovery::saveFileSnapshot(const std::string& repoID, const std::string& path,
                                                   const std::string& action, const std::string& source,
                                                   bool overwrite, const std::string& expected) {
  struct stat sb {};
  // Only a regular file is measured. lstat does not follow a link, so a link's target does not
  // count against the limit.
  if (::lstat(source.c_str(), &sb) == 0 && S_ISREG(sb.st_mode)) {
    if (Err e = checkFitsStore("git.snapshot.copy", static_cast<int64_t>(sb.st_size))) return e;
  }
  return writeDataSnapshot(
      repoID, path, "file", action, ".file", overwrite, expected,
      [&](const std::string& data) { return snapfs::copyFile(source, data); }, "git.snapshot.copy");
}

Result<model::Snapshot> Recovery::saveBytesSnapshot(const std::string& repoID, const std::string& path,
                                                    const std::string& action, std::string_view bytes,
                                                    const std::string& expected) {
  if (Err e = checkFitsStore("git.snapshot.write", static_cast<int64_t>(bytes.size()))) return e;
  return writeDataSnapshot(
      repoID, path, "file", action, ".file", false, expected,
      [&](const std::string& data) { return snapfs::writeFile(data, bytes, 0600); }, "git.snapshot.write");
}

Result<model::Snapshot> Recovery::saveStashSnapshot(const std::string& repoID, const std::string& label,
                                                    const std::string& commit) {
  // No data file is written: Data holds the commit id and Path the stash label. This overload does
  // not protect the commit from gc; the one that takes a runner adds the ref for that.
  if (Err e = snapfs::makeDirs(dir_, 0700)) return storeErr("git.snapshot.mkdir", e);
  snapshotMeta m;
  m.ID = nextSnapshotID();
  m.RepoID = repoID;
  m.Path = label;
  m.Kind = "stash";
  m.Action = "stash-drop";
  m.Data = commit;
  m.CreatedAt = std::chrono::system_clock::now();
  if (Err e = writeSnapshotMeta(m)) return e;
  model::Snapshot s = snapshotModel(m);
  s.Files = 0;
  return s;
}

Result<model::Snapshot> Recovery::saveStashSnapshot(const ctx::Context& c, const git::Runner& runner,
                                                    const std::string& repoID, const std::string& label,
                                                    const std::string& commit) {
  if (commit.empty() || looksLikeOption(commit)) {
    return apperr::New(apperr::Kind::Validation, "git.snapshot.stash", "invalid stash commit");
  }
  // Fetched before anything is written. Once this succeeds the id is held in memory, which is why
  // stashKeepRef can be dereferenced below without a check.
  auto store = storeID();
  if (!store.ok()) return store.error();
  auto snap = saveStashSnapshot(repoID, label, commit);
  if (!snap.ok()) return snap;
  // A dropped stash is held by nothing but this ref: without it the next gc
  // prunes the commit the snapshot names. The record comes first, so that the
  // sweep at open never sees a ref of a record still being written.
  if (Err e = git::CreateRef(c, runner, *stashKeepRef(snap->ID), commit)) {
    std::error_code ec;
    // Without its ref the record would promise a commit that gc may remove, so it is taken back
    // and the caller gets the error.
    fs::remove(snapshotPath(snap->ID), ec);
    return apperr::New(apperr::Kind::GitSnapshot, "git.snapshot.stash", "", e);
  }
  return snap;
}

void Recovery::sweepSnapshotRefs(const ctx::Context& c, const git::Runner& runner) {
  // Every snapshot that names objects holds them by refs under this store's
  // id and the snapshot's; the refs go once their record has. Refs of other
  // stores (another profile's, or older ones named by the snapshot id alone)
  // may belong to records this store cannot see, and stay.
  // A store that never made an id never made a ref either.
  auto store = storeID(false);
  if (!store.ok() || store->empty()) return;
  std::vector<std::string> prefixes;
  for (std::string_view ns : {"refs/fernquill/stash/", "refs/fernquill/backup/", "refs/fernquill/removed/"}) {
    // The closing slash makes the match cover the whole store id, and what follows it starts with
    // the snapshot id.
    prefixes.push_back(std::string(ns) + *store + "/");
  }
  auto out = git::RefsUnder(c, runner, prefixes);
  if (!out.ok()) {
    logger_.Warn("snapshot refs not listed", {{"error", out.error()}});
    return;
  }
  for (const git::RefValue& v : *out) {
    const std::string& ref = v.Ref;
    const std::string& oid = v.OID;
    std::string id;
    for (const auto& p : prefixes) {
      if (!base::HasPrefix(ref, p)) continue;
      id = ref.substr(p.size());
      // Keeps the part up to the next slash: "42/heads/x" gives "42", and "42" alone stays as it
      // is.
      id = id.substr(0, id.find('/'));
    }
    // A ref that matched no prefix leaves the id empty, which is not valid either, so it is
    // skipped here.
    if (!validSnapshotID(id) || oid.empty()) continue;
    // Only a record that is truly gone lets its ref go: an unreadable one may
    // be a damaged file the user still wants, and the refs of linked
    // worktrees are shared between repository ids.
    struct stat sb {};
    if (::lstat(snapshotPath(id).c_str(), &sb) == 0 || errno != ENOENT) continue;
    if (Err e = git::DeleteRefAt(c, runner, ref, oid)) {
      logger_.Warn("snapshot ref not removed", {{"ref", ref}, {"error", e}});
    }
  }
}

Err Recovery::endFailedRefRemoval(const ctx::Context& c, const git::Runner& runner, const std::string& repoID,
                                  const std::string& snapshotID, const std::vector<git::RefValue>& refs,
                                  std::string_view op, std::string_view gone, std::string_view them, Err failure) {
  // Decides what a failed removal left behind. If the refs are all found in place, the snapshot
  // has nothing to bring back and is dropped, and the caller's own failure is returned. If not,
  // the snapshot is kept and the error names it; `gone` and `them` are pieces of that sentence.
  if (git::RefsStillAt(c, runner, refs)) {
    (void)DeleteSnapshot(repoID, snapshotID);
    // Must follow the deletion, since the sweep leaves a ref alone as long as its snapshot's
    // record exists.
    sweepSnapshotRefs(c, runner);
    return failure;
  }
  return apperr::New(apperr::Kind::GitSnapshotKept, op,
                     "git stopped part-way and " + std::string(gone) + "; snapshot " + snapshotID + " brings " +
                         std::string(them) + " back",
                     std::move(failure));
}

void Recovery::sweepSubmoduleRefs(const ctx::Context& c, const repoState& st, const std::string& repoID,
                                  const std::vector<snapshotMeta>& gone) {
  if (!st.hasGit()) return;
  // A set, so a submodule named by several removed snapshots is swept once.
  std::set<std::string> subs;
  for (const snapshotMeta& m : gone) {
    // The path comes from a record and is joined to the work tree root below, so one that could
    // lead out of it is dropped.
    if (m.RepoID == repoID && !m.Submodule.empty() && snapfs::safeRelative(m.Submodule)) subs.insert(m.Submodule);
  }
  for (const std::string& sub : subs) {
    std::error_code ec;
    // Without a ".git" entry the submodule is not checked out here, and there is no repository to
    // run git in.
    if (!fs::exists(fs::symlink_status(fs::path(st.repo.Root) / sub / ".git", ec))) continue;
    sweepSnapshotRefs(c, submoduleRunner(st, sub));
  }
}

void Recovery::sweepSubmoduleRefs(Git& g, const std::string& repoID, const std::vector<snapshotMeta>& gone) {
  // Spares opening the repository and waiting for its write lock when no removed record concerns a
  // submodule.
  if (std::none_of(gone.begin(), gone.end(), [](const snapshotMeta& m) { return !m.Submodule.empty(); })) return;
  auto held = g.begin(repoID, {}, {}, opLock::none);
  if (!held.ok()) {
    logger_.Warn("submodule snapshot refs not swept", {{"error", held.error()}});
    return;
  }
  held->lockWrite();
  sweepSubmoduleRefs(ctx::Background(), held->st(), repoID, gone);
}

void Recovery::ApplyRetention(const ctx::Context& c, repoState& st, const std::string& repoID) {
  std::vector<snapshotMeta> removed;
  // Records go first, then the refs: the sweep drops only refs whose record is gone, so the other
  // order would leave them until the next run. The removed records are collected because their
  // submodule names cannot be read afterwards.
  cleanupSnapshots(&removed);
  if (st.hasGit()) sweepSnapshotRefs(c, st.runner);
  sweepSubmoduleRefs(c, st, repoID, removed);
}

void Recovery::recordSnapshotState(const std::string& file, const model::Snapshot& snap) {
  // Called once the action has run, to note how it left the file. restoreFile and restorePatch
  // compare against this to tell a later edit from the action's own result. Other kinds have no
  // single file to compare.
  if ((snap.Kind != "file" && snap.Kind != "patch") || snap.ID.empty()) return;
  auto state = snapfs::pathState(file);
  if (!state.ok()) {
    logger_.Warn("snapshot state not recorded", {{"snapshot", snap.ID}, {"error", state.error()}});
    return;
  }
  // The stored record is read again and only its Expected changed, because the model passed in
  // does not carry all the fields of the record. Failures are logged and not returned, as the
  // action itself is already done.
  auto m = readSnapshot(snap.ID);
  if (!m.ok()) {
    logger_.Warn("snapshot metadata not read", {{"snapshot", snap.ID}, {"error", m.error()}});
    return;
  }
  // A patch restores over what git wrote only when its record keeps the file as it was.
  if (m->Kind == "patch" && m->Preimage.empty()) return;
  m->Expected = *state;
  if (Err e = writeSnapshotMeta(*m)) logger_.Warn("snapshot state not written", {{"snapshot", snap.ID}, {"error", e}});
}

// [SECTION] listing, preview, delete, purge, export

Result<std::vector<model::Snapshot>> Recovery::Snapshots(const std::string& repoID) const {
  bool missing = false;
  // A missing folder comes back as an empty list, so a store that has not been used yet shows no
  // snapshots instead of an error.
  auto records = listRecords(*this, &missing);
  if (!records.ok()) return storeErr("git.snapshots", records.error());
  std::vector<listed> mine;
  for (auto& r : *records) {
    if (r.meta.RepoID == repoID) mine.push_back(std::move(r));
  }
  newestFirst(mine);
  std::vector<model::Snapshot> out;
  out.reserve(mine.size());
  for (const auto& r : mine) out.push_back(snapshotModel(r.meta));
  return out;
}

Result<model::SnapshotDetail> Recovery::SnapshotDetail(const std::string& repoID, const std::string& id) const {
  auto m = readSnapshot(id);
  if (!m.ok()) return storeErr("git.snapshot.read", m.error());
  if (m->RepoID != repoID) return apperr::New(apperr::Kind::GitSnapshot, "git.snapshot.read", "snapshot belongs to another repository");
  model::SnapshotDetail d;
  static_cast<model::Snapshot&>(d) = snapshotModel(*m);
  if (m->Kind != "stash" && m->Kind != "refs") d.SourcePath = m->Data;
  if (m->Kind == "file" || m->Kind == "patch") {
    const std::string data = confinedData(*m);
    if (data.empty()) return storeErr("git.snapshot.read", NewError("snapshot data is outside the snapshot folder"));
    auto bytes = snapfs::readFile(data);
    if (!bytes.ok()) return storeErr("git.snapshot.read", bytes.error());
    std::string kept = std::move(*bytes);
    if (kept.size() > kPreviewBytes) {
      // The file is read whole and then cut, so the limit bounds what is handed on, not what is
      // read.
      kept.resize(kPreviewBytes);
      d.Truncated = true;
    }
    // A zero byte in the kept part marks the file as binary and suppresses the preview. A patch is
    // shown as text whatever it holds.
    if (m->Kind == "file" && kept.find('\0') != std::string::npos) {
      d.Binary = true;
    } else {
      d.Preview = std::move(kept);
    }
  } else if (m->Kind == "abort") {
    const std::string data = confinedData(*m);
    std::vector<std::string> files;
    // A failed walk is not reported; the detail then shows the paths found up to that point,
    // possibly none.
    if (!data.empty()) (void)snapfs::walkFiles(data, files);
    for (const auto& f : files) {
      if (d.Paths.size() >= kDetailPaths) break;
      // The store's own bookkeeping files in the folder are not saved work and do not count
      // towards the limit.
      if (snapfs::abortOwnFile(f)) continue;
      d.Paths.push_back(f);
    }
    // Sorts what was collected. With more than 200 files the list holds the first ones the walk
    // met, not the first by name.
    std::sort(d.Paths.begin(), d.Paths.end());
  } else if (m->Kind == "stash") {
    d.Preview = m->Data;
  } else if (m->Kind == "refs") {
    d.Remote = m->Path;
    for (std::string_view line : base::Split(m->Data, '\n')) {
      if (d.Paths.size() >= kDetailPaths) break;
      // Each line is a ref, a space and an object id, the form restoreRefs reads; only the ref is
      // shown. Blank lines give an empty name and are left out.
      if (const std::string ref(base::TrimSpace(line.substr(0, line.find(' ')))); !ref.empty()) d.Paths.push_back(ref);
    }
  } else if (m->Kind == "ref") {
    // Split at the first slash, as restoreRef does, so "origin/feature/x" is remote "origin" and
    // branch "feature/x".
    if (auto slash = m->Path.find('/'); slash != std::string::npos) {
      d.Remote = m->Path.substr(0, slash);
      d.Branch = m->Path.substr(slash + 1);
    }
    // Data is the commit a restore pushes back, and Expected is the tip the remote must still have
    // for that push to be made.
    d.OldOID = m->Data;
    d.NewOID = m->Expected;
  }
  return d;
}

Err Recovery::DeleteSnapshot(const std::string& repoID, const std::string& id) {
  auto m = readSnapshot(id);
  if (!m.ok()) return storeErr("git.snapshot.delete", m.error());
  if (m->RepoID != repoID) return apperr::New(apperr::Kind::GitSnapshot, "git.snapshot.delete", "snapshot belongs to another repository");
  // Leaves the git refs that hold the snapshot's objects in place; they go at the next sweep,
  // which finds the record missing.
  removeSnapshot(*m);
  return nullptr;
}

Err Recovery::DeleteSnapshot(Git& g, const std::string& repoID, const std::string& id) {
  // Read before the deletion, because the submodule whose refs need sweeping is named only in the
  // record. If it cannot be read, the deletion below reports the error.
  auto m = readSnapshot(id);
  if (Err e = DeleteSnapshot(repoID, id)) return e;
  if (m.ok()) sweepSubmoduleRefs(g, repoID, {*m});
  return nullptr;
}

Result<int> Recovery::PurgeExpiredSnapshots(Git& g, const std::string& repoID) {
  std::vector<snapshotMeta> removed;
  auto n = PurgeExpiredSnapshots(repoID, &removed);
  if (n.ok()) sweepSubmoduleRefs(g, repoID, removed);
  return n;
}

Result<int> Recovery::PurgeExpiredSnapshots(const std::string& repoID, std::vector<snapshotMeta>* removed) {
  bool missing = false;
  auto records = listRecords(*this, &missing);
  if (!records.ok()) return storeErr("git.snapshots.purge", records.error());
  const auto limit = std::chrono::system_clock::now() - kKeep;
  int n = 0;
  for (const auto& r : *records) {
    // Other repositories' records stay even when they are expired. A record made exactly at the
    // limit is removed.
    if (r.meta.RepoID != repoID || r.meta.CreatedAt > limit) continue;
    removeSnapshot(r.meta);
    // The caller's list may be null; it is filled so that the other overload can sweep the
    // submodules of the records that went.
    if (removed) removed->push_back(r.meta);
    ++n;
  }
  return n;
}

Err Recovery::ExportSnapshot(const std::string& repoID, const std::string& id, const std::string& rawDest) const {
  constexpr std::string_view op = "git.snapshot.export";
  const std::string dest(base::TrimSpace(rawDest));
  if (dest.empty()) return apperr::New(apperr::Kind::Validation, op, "missing destination");
  auto m = readSnapshot(id);
  if (!m.ok()) return storeErr(op, m.error());
  if (m->RepoID != repoID) return apperr::New(apperr::Kind::GitSnapshot, op, "snapshot belongs to another repository");
  // A stash and refs exist only as git objects, and an abort snapshot is a folder, so none of them
  // can be written out as one file.
  if (m->Kind != "file" && m->Kind != "patch") return apperr::New(apperr::Kind::GitSnapshot, op, "this snapshot has no file to export");
  const std::string data = confinedData(*m);
  if (data.empty()) return storeErr(op, NewError("snapshot data is outside the snapshot folder"));
  auto bytes = snapfs::readFile(data);
  if (!bytes.ok()) return storeErr(op, bytes.error());
  if (Err e = snapfs::writeFile(dest, *bytes, 0600)) return apperr::New(apperr::Kind::IO, op, "", e);
  return nullptr;
}

// [SECTION] retention

void Recovery::cleanupSnapshots(std::vector<snapshotMeta>* removed) {
  bool missing = false;
  auto records = listRecords(*this, &missing);
  // When the folder cannot be listed nothing is removed: without the full list, data in use could
  // not be told from data left over.
  if (!records.ok() || missing) return;
  const auto limit = std::chrono::system_clock::now() - kKeep;
  std::vector<listed> kept;
  for (auto& r : *records) {
    // Covers all repositories, not only the one just opened.
    if (r.meta.CreatedAt < limit) {
      removeSnapshot(r.meta);
      if (removed) removed->push_back(r.meta);
      continue;
    }
    kept.push_back(std::move(r));
  }
  // Newest first, so the position in the list tells which records the count limit takes: positions
  // 0 to 199 stay, and the oldest ones from 200 on go.
  newestFirst(kept);
  int64_t total = 0;
  bool over = false;
  for (size_t pos = 0; pos < kept.size(); ++pos) {
    if (pos >= kMaxSnapshots) {
      removeSnapshot(kept[pos].meta);
      if (removed) removed->push_back(kept[pos].meta);
      continue;
    }
    // Every record left here is younger than its retention time, and one that
    // holds bytes (a file, a patch, an abort folder) may be their only copy:
    // the size cap alone never takes it. A copy the cap could never hold was
    // refused before its action ran.
    total += snapshotSize(kept[pos].meta);
    over = over || total > maxBytes;
  }
  if (over) logger_.Warn("snapshot store over its share until its snapshots expire", {{"bytes", total}});
  // Runs after the expired records are gone, so data whose removal failed above is now without a
  // record and gets another try.
  removeUnrecorded(*this, limit);
}

}  // namespace fq::service
