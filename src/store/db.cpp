// Opening the database: folder and file mode, pragmas, the bookkeeping table,
// the backup before migrating, the migrations themselves and health queries.
#include "store/db.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <set>

#include "base/text.h"

namespace fq::store {

namespace fs = std::filesystem;

namespace {

Err mkdirAll(const fs::path& dir, fs::perms mode) {
  // Ends the recursion for relative paths: the parent of "a" in "a/b" is empty, meaning the
  // current folder.
  if (dir.empty()) return nullptr;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return nullptr;
  // Create parents first so that each new folder gets the requested mode.
  if (Err e = mkdirAll(dir.parent_path() == dir ? fs::path() : dir.parent_path(), mode)) return e;
  if (::mkdir(dir.c_str(), static_cast<mode_t>(mode)) == 0) return nullptr;
  int err = errno;
  // Someone else may have created the folder between the check above and mkdir; that counts as
  // success. If the name belongs to something other than a folder, the error below says "not a
  // directory" instead of "file exists".
  if (err == EEXIST && fs::is_directory(dir, ec)) return nullptr;
  return NewError("mkdir " + dir.string() + ": " + std::strerror(err == EEXIST ? ENOTDIR : err));
}

}  // namespace

Err mkdirAllMode(const std::string& dir, unsigned mode) { return mkdirAll(fs::path(dir), static_cast<fs::perms>(mode)); }

// Takes the version from the digits before the first underscore: "0002_b.sql" gives 2. Folders and
// names without ".sql" are skipped, but one bad ".sql" name fails the whole list, so no migration
// runs from a listing that is only partly understood.
Result<std::vector<migration>> loadMigrations(const std::vector<EmbeddedFile>& files) {
  std::vector<migration> out;
  for (const auto& f : files) {
    if (f.isDir || !base::HasSuffix(f.name, ".sql")) continue;
    std::string_view prefix = f.name;
    if (auto us = prefix.find('_'); us != std::string_view::npos) prefix = prefix.substr(0, us);
    int v = 0;
    auto [p, ec] = std::from_chars(prefix.data(), prefix.data() + prefix.size(), v);
    // The number must fill the whole prefix: "12x_a.sql" parses as 12 but stops at the x and is
    // refused. A name without an underscore, such as "notes.sql", is tested whole and fails too,
    // as does a number too large for int.
    if (ec != std::errc() || p != prefix.data() + prefix.size() || prefix.empty())
      return NewError("migration " + f.name + ": bad version prefix");
    out.push_back({v, f.name, f.content});
  }
  // Sorts by number, so 9 comes before 10 however the names are padded; files with equal versions
  // keep their listing order.
  std::stable_sort(out.begin(), out.end(), [](const migration& a, const migration& b) { return a.version < b.version; });
  return out;
}

Result<std::shared_ptr<DB>> DB::Open(const ctx::Context& ctx, const std::string& path, logging::Logger logger) {
  return OpenWith(ctx, path, std::move(logger), EmbeddedMigrations());
}

Result<std::shared_ptr<DB>> DB::OpenWith(const ctx::Context& ctx, const std::string& path, logging::Logger logger,
                                         std::vector<EmbeddedFile> migrations) {
  const bool memory = path == kMemoryPath;
  bool existed = false;
  if (!memory) {
    struct stat st;
    // Must be asked before the connection is opened, because opening creates a missing file and a
    // new database would then look like an old one.
    existed = ::stat(path.c_str(), &st) == 0;
    if (Err e = mkdirAll(fs::path(path).parent_path(), static_cast<fs::perms>(0755)))
      return apperr::New(apperr::Kind::IO, "store.mkdir", "", e);
  }
  auto conn = Conn::Open(ctx, path);
  if (!conn.ok()) return apperr::New(apperr::Kind::Database, "store.open", "", conn.error());
  // Possible only once the file exists. Setting the mode here makes it independent of the umask; a
  // failure does not stop the open.
  if (!memory) (void)::chmod(path.c_str(), 0600);

  // The constructor is private, so std::make_shared cannot reach it.
  std::shared_ptr<DB> db(new DB(std::move(*conn), path, logger, std::move(migrations)));
  auto fail = [&](Err e) -> Result<std::shared_ptr<DB>> {
    (void)db->Close();
    return e;
  };
  if (Err e = db->pragmas(ctx)) return fail(e);
  if (Err e = db->ensureMigrationTable(ctx)) return fail(e);
  auto pending = db->pendingMigrations(ctx);
  if (!pending.ok()) return fail(pending.error());
  // A new file has no data to save and an in-memory database cannot be backed up. A failed backup
  // is only logged, and the migration goes ahead without it.
  if (!pending->empty() && !memory && existed) {
    std::string folder = (fs::path(path).parent_path() / "backups").string();
    auto b = db->BackupTo(ctx, folder, 5);
    if (!b.ok()) logger.Warn("pre-migration backup failed", {{"err", b.error()}});
  }
  if (Err e = db->Migrate(ctx)) return fail(e);
  logger.Info("database ready", {{"path", path}});
  return db;
}

DB::~DB() { (void)Close(); }

Err DB::Close() {
  if (!conn_) return nullptr;
  // conn_ stays set after closing, so the null checks in Exec and Query do not catch a closed
  // connection; those calls reach the Conn, which has to report it.
  return conn_->Close();
}

Result<ExecResult> DB::Exec(const ctx::Context& ctx, std::string_view sql, const Args& args) {
  if (!conn_) return NewError("sql: database is closed");
  return conn_->Exec(ctx, sql, args);
}

Result<Rows> DB::Query(const ctx::Context& ctx, std::string_view sql, const Args& args) {
  if (!conn_) return NewError("sql: database is closed");
  return conn_->Query(ctx, sql, args);
}

// WAL mode is stored in the database file, but the other settings belong to the connection and
// have to be applied on each open. The first failure ends the list.
Err DB::pragmas(const ctx::Context& ctx) {
  static const char* const kPragmas[] = {
      "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON",
      "PRAGMA busy_timeout=5000", "PRAGMA temp_store=MEMORY",
  };
  for (const char* p : kPragmas) {
    auto r = Exec(ctx, p);
    if (!r.ok()) return apperr::New(apperr::Kind::Database, "store.pragma", "", r.error());
  }
  return nullptr;
}

Err DB::ensureMigrationTable(const ctx::Context& ctx) {
  auto r = Exec(ctx,
                "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at INTEGER NOT "
                "NULL)");
  if (!r.ok()) return apperr::New(apperr::Kind::Database, "store.migrate.table", "", r.error());
  return nullptr;
}

Result<std::vector<int>> DB::appliedVersions(const ctx::Context& ctx) {
  auto rows = Query(ctx, "SELECT version FROM schema_migrations");
  if (!rows.ok()) return apperr::New(apperr::Kind::Database, "store.migrate.list", "", rows.error());
  std::vector<int> out;
  for (const auto& r : *rows) out.push_back(static_cast<int>(IntAt(r, 0)));
  return out;
}

// Compares the files with the recorded versions: with files 1 to 7 and rows 1 to 5, versions 6 and
// 7 are returned in order. A recorded version without a file has no effect.
Result<std::vector<migration>> DB::pendingMigrations(const ctx::Context& ctx) {
  auto applied = appliedVersions(ctx);
  if (!applied.ok()) return applied.error();
  auto all = loadMigrations(migrations_);
  if (!all.ok()) return apperr::New(apperr::Kind::Database, "store.migrate.load", "", all.error());
  std::set<int> done(applied->begin(), applied->end());
  std::vector<migration> out;
  for (auto& m : *all)
    if (!done.count(m.version)) out.push_back(std::move(m));
  return out;
}

// Works out the pending list again, so it can also be called on its own. The first failure stops
// the run; migrations already recorded stay recorded.
Err DB::Migrate(const ctx::Context& ctx) {
  auto pending = pendingMigrations(ctx);
  if (!pending.ok()) return pending.error();
  for (const auto& m : *pending) {
    auto r = Exec(ctx, base::TrimSpace(m.sql));
    if (!r.ok()) return apperr::New(apperr::Kind::Database, "store.migrate.apply", m.name, r.error());
    // Written only after the SQL succeeded, so a failed migration stays pending for the next open.
    // OR REPLACE lets two files that share a version both be recorded.
    auto rec = Exec(ctx, "INSERT OR REPLACE INTO schema_migrations(version, applied_at) VALUES(?, ?)",
                    {int64_t{m.version}, base::UnixMillis(std::chrono::system_clock::now())});
    if (!rec.ok()) return apperr::New(apperr::Kind::Database, "store.migrate.record", m.name, rec.error());
    logger_.Info("migration applied", {{"version", m.version}, {"file", m.name}});
  }
  return nullptr;
}

// Returns the highest recorded version, not a count: rows 1 to 7 and 9 give 9. An empty table
// gives 0 through COALESCE.
Result<int> DB::SchemaVersion(const ctx::Context& ctx) {
  auto rows = Query(ctx, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
  if (!rows.ok()) return apperr::New(apperr::Kind::Database, "store.migrate.version", "", rows.error());
  if (rows->empty() || rows->front().empty() || !std::holds_alternative<int64_t>(rows->front()[0])) return 0;
  return static_cast<int>(std::get<int64_t>(rows->front()[0]));
}

Result<store::Health> DB::Health(const ctx::Context& ctx) {
  auto v = SchemaVersion(ctx);
  if (!v.ok()) return v.error();
  // Needs the qualified name, because inside DB a plain Health means this method.
  store::Health h;
  h.Version = *v;
  if (!inMemory()) {
    struct stat st;
    // Measures the main file only, without the write-ahead log. If stat fails, Size stays 0 and
    // the call still succeeds.
    if (::stat(path_.c_str(), &st) == 0) h.Size = static_cast<int64_t>(st.st_size);
  }
  return h;
}

}  // namespace fq::store
