// Database backups through SQLite's online backup API, their listing and
// pruning, and compaction.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/text.h"
#include "store/db.h"

namespace fq::store {

namespace fs = std::filesystem;

namespace {

// Writes timestamped copies of the live database into a folder, lists and prunes such copies, and
// compacts the database. A backup runs under one mutex: checkpoint, claim a free file name, copy
// the pages, sync, then prune. Pruning deletes from the tail of the newest-first listing, and both
// go by the .db extension alone, so other .db files in the folder count as backups too.
constexpr int kDefaultKeep = 5;

Err errnoError(const std::string& what, const std::string& path, int err) {
  return NewError(what + " " + path + ": " + std::strerror(err));
}

std::string stamp(base::SysTime t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  // The remainder keeps the sign of the dividend, so a time before the epoch could give -250,
  // which becomes 750 here.
  if (ms < 0) ms += 1000;
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms));
  return base::FormatLocal(t, "%Y%m%d-%H%M%S") + frac;
}

base::SysTime modTime(const struct stat& st) {
  // Widening to 64 bits comes before the multiplication; 2 s and 5 ns give 2000000005.
  return base::FromUnixNanos(static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec);
}

// Copies the live database into a file that the caller created exclusively.
// The copy goes through the shared connection, so it sees a consistent
// database even while other tasks keep writing through the log.
Err onlineCopy(Conn& conn, const ctx::Context& ctx, const std::string& target) {
  sqlite3* dest = nullptr;
  int rc = sqlite3_open_v2(target.c_str(), &dest, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, so the error text is read from
    // it first and the handle is then closed.
    Err e = NewError(SQLiteErrorText(dest, rc));
    sqlite3_close_v2(dest);
    return apperr::New(apperr::Kind::IO, "store.backup.open", "", e);
  }
  // The target is removed on failure, so it needs no rollback journal.
  sqlite3_exec(dest, "PRAGMA journal_mode=OFF", nullptr, nullptr, nullptr);
  Err copyErr = conn.With(ctx, [&](sqlite3* src) -> Err {
    sqlite3_backup* b = sqlite3_backup_init(dest, "main", src, "main");
    if (!b) return NewError(SQLiteErrorText(dest, sqlite3_errcode(dest)));
    int step;
    do {
      // Copies up to 256 pages a round, so cancellation is noticed between rounds; busy or locked
      // results wait 5 ms and retry.
      step = sqlite3_backup_step(b, 256);
      if (ctx.IsDone()) break;
      if (step == SQLITE_BUSY || step == SQLITE_LOCKED) sqlite3_sleep(5);
    } while (step == SQLITE_OK || step == SQLITE_BUSY || step == SQLITE_LOCKED);
    // Finishing also releases the backup after an early break, and must precede closing dest. It
    // leaves any copy error on dest, where the check below reads it.
    sqlite3_backup_finish(b);
    if (Err ce = ctx.Error()) return ce;
    if (step != SQLITE_DONE) return NewError(SQLiteErrorText(dest, sqlite3_errcode(dest)));
    return nullptr;
  });
  int crc = sqlite3_close_v2(dest);
  if (copyErr) return apperr::New(apperr::Kind::IO, "store.backup.copy", "", copyErr);
  if (crc != SQLITE_OK) return apperr::New(apperr::Kind::IO, "store.backup.close", "", NewError(sqlite3_errstr(crc)));
  return nullptr;
}

}  // namespace

Result<model::Backup> DB::BackupTo(const ctx::Context& ctx, const std::string& folder, int keep) {
  std::lock_guard lk(backupMu_);
  if (inMemory()) return apperr::New(apperr::Kind::Validation, "store.backup", "in-memory databases cannot be backed up");
  if (!conn_) return apperr::New(apperr::Kind::Database, "store.backup.checkpoint", "", NewError("sql: database is closed"));
  if (Err e = mkdirAllMode(folder, 0700)) return apperr::New(apperr::Kind::IO, "store.backup.mkdir", "", e);
  auto cp = Query(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (!cp.ok()) return apperr::New(apperr::Kind::Database, "store.backup.checkpoint", "", cp.error());

  // Pick a free name, then create it exclusively; a name taken between the
  // probe and the create moves on to the next counter.
  std::string target;
  int fd = -1;
  for (int n = 0;; ++n) {
    // The stamp is taken anew each round, so after one collision the name has a fresh time plus
    // "-1".
    std::string s = stamp(std::chrono::system_clock::now());
    std::string name = n == 0 ? "app-" + s + ".db" : "app-" + s + "-" + std::to_string(n) + ".db";
    target = (fs::path(folder) / name).string();
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return apperr::New(apperr::Kind::IO, "store.backup.stat", "", errnoError("stat", target, errno));
    fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) break;
    // A dangling symlink also lands here: stat reports ENOENT, yet the exclusive create refuses
    // the name.
    if (errno == EEXIST) continue;
    return apperr::New(apperr::Kind::IO, "store.backup.create", "", errnoError("open", target, errno));
  }

  if (Err e = onlineCopy(*conn_, ctx, target)) {
    ::close(fd);
    ::unlink(target.c_str());
    return e;
  }
  // SQLite wrote through its own handle, but fsync flushes the file's data whichever descriptor
  // wrote it.
  if (::fsync(fd) != 0) {
    // Saved first because close and unlink may overwrite errno.
    int err = errno;
    ::close(fd);
    ::unlink(target.c_str());
    return apperr::New(apperr::Kind::IO, "store.backup.sync", "", errnoError("fsync", target, err));
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(target.c_str());
    return apperr::New(apperr::Kind::IO, "store.backup.close", "", errnoError("close", target, err));
  }

  // Pruning waits until the new copy is synced and closed, so a failed backup costs no older one.
  // A keep of 0 or less means 5 here.
  pruneBackups(folder, keep <= 0 ? kDefaultKeep : keep);

  struct stat st;
  if (::stat(target.c_str(), &st) != 0)
    return apperr::New(apperr::Kind::IO, "store.backup.stat", "", errnoError("stat", target, errno));
  return model::Backup{target, static_cast<int64_t>(st.st_size), modTime(st)};
}

Result<std::vector<model::Backup>> ListBackups(const std::string& folder) {
  std::vector<model::Backup> out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) {
    // A folder that does not exist yet simply holds no backups.
    if (ec == std::errc::no_such_file_or_directory) return out;
    return apperr::New(apperr::Kind::IO, "store.backup.list", "", NewError("open " + folder + ": " + ec.message()));
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return apperr::New(apperr::Kind::IO, "store.backup.list", "", NewError("readdir " + folder + ": " + ec.message()));
    const auto& p = it->path();
    std::string name = p.filename().string();
    auto dot = name.rfind('.');
    // Only the last extension counts, so "a.db-wal" is skipped.
    if (dot == std::string::npos || name.substr(dot) != ".db") continue;
    std::error_code tec;
    if (it->symlink_status(tec).type() == fs::file_type::directory) continue;
    struct stat st;
    // An entry that vanished since the directory was read is left out instead of failing the
    // listing.
    if (::lstat(p.c_str(), &st) != 0) continue;
    out.push_back({p.string(), static_cast<int64_t>(st.st_size), modTime(st)});
  }
  // Equal modification times keep their directory order.
  std::stable_sort(out.begin(), out.end(),
                   [](const model::Backup& a, const model::Backup& b) { return a.ModTime > b.ModTime; });
  return out;
}

void pruneBackups(const std::string& folder, int keep) {
  auto list = ListBackups(folder);
  if (!list.ok()) return;
  // With 7 files and keep 5, indexes 5 and 6 go. A negative keep acts as 0 and removes every
  // listed file; removal errors are ignored.
  for (size_t i = static_cast<size_t>(std::max(keep, 0)); i < list->size(); ++i) {
    std::error_code ec;
    fs::remove((*list)[i].Path, ec);
  }
}

Err DB::Vacuum(const ctx::Context& ctx) {
  auto opt = Query(ctx, "PRAGMA optimize");
  if (!opt.ok()) return apperr::New(apperr::Kind::Database, "store.vacuum.optimize", "", opt.error());
  auto vac = Exec(ctx, "VACUUM");
  if (!vac.ok()) return apperr::New(apperr::Kind::Database, "store.vacuum", "", vac.error());
  // In WAL mode VACUUM writes the rebuilt database through the log, so the checkpoint comes last
  // to move it into the main file and truncate the log.
  auto cp = Query(ctx, "PRAGMA wal_checkpoint(TRUNCATE)");
  if (!cp.ok()) return apperr::New(apperr::Kind::Database, "store.vacuum.checkpoint", "", cp.error());
  return nullptr;
}

}  // namespace fq::store
