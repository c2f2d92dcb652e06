// The local database "app.db": one shared handle over one SQLite connection,
// with its migrations, notes, key/value entries, project index, rewrite log,
// backups and vacuum.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "logging/logging.h"
#include "model/backup.h"
#include "model/note.h"
#include "model/rewrite.h"
#include "projects/index.h"
#include "store/migrations.h"
#include "store/sqlite.h"

namespace fq::store {

inline constexpr const char* kMemoryPath = ":memory:";

struct Health {
  int64_t Size = 0;  // bytes of the main database file
  int Version = 0;   // highest applied migration
};

struct KVValue {
  std::string Value;
  bool Found = false;
};

class DB : public projects::IndexStore {
 public:
  // Creates or opens the database, applies the pragmas, backs an existing file
  // up when migrations are pending, and migrates.
  static Result<std::shared_ptr<DB>> Open(const ctx::Context& ctx, const std::string& path,
                                          logging::Logger logger);
  // The same with another migration folder; lets tests feed broken listings.
  static Result<std::shared_ptr<DB>> OpenWith(const ctx::Context& ctx, const std::string& path,
                                              logging::Logger logger, std::vector<EmbeddedFile> migrations);
  ~DB() override;

  Err Close();
  const std::string& Path() const { return path_; }
  Result<store::Health> Health(const ctx::Context& ctx);
  Result<int> SchemaVersion(const ctx::Context& ctx);
  Err Migrate(const ctx::Context& ctx);

  // Notes and key/value entries.
  Result<std::vector<model::Note>> ListNotes(const ctx::Context& ctx, std::string_view query, int limit,
                                             int offset);
  Result<model::Note> GetNote(const ctx::Context& ctx, int64_t id);
  Result<model::Note> CreateNote(const ctx::Context& ctx, std::string_view title, std::string_view body);
  Result<model::Note> UpdateNote(const ctx::Context& ctx, int64_t id, std::string_view title,
                                 std::string_view body);
  Err DeleteNote(const ctx::Context& ctx, int64_t id);
  Result<int64_t> ClearNotes(const ctx::Context& ctx);
  Result<int> NoteCount(const ctx::Context& ctx);
  Result<KVValue> GetKV(const ctx::Context& ctx, std::string_view key);
  Err SetKV(const ctx::Context& ctx, std::string_view key, std::string_view value);

  // Project index.
  Result<projects::Index> LoadIndex(const ctx::Context& ctx) override;
  Err SaveIndex(const ctx::Context& ctx, const projects::Index& index) override;

  // Rewrite log, newest 50 per repository. SaveRewrite fills in the record's
  // id and time; when only the prune fails the record is stored and filled in
  // and the error is returned beside it; when the insert fails it is cleared.
  Err SaveRewrite(const ctx::Context& ctx, model::Rewrite& record);
  Result<std::vector<model::Rewrite>> ListRewrites(const ctx::Context& ctx, std::string_view repoID, int limit);
  Result<model::Rewrite> GetRewrite(const ctx::Context& ctx, std::string_view repoID, int64_t id);
  Err DeleteRewrite(const ctx::Context& ctx, std::string_view repoID, int64_t id);

  // Backups and compaction.
  Result<model::Backup> BackupTo(const ctx::Context& ctx, const std::string& folder, int keep);
  Err Vacuum(const ctx::Context& ctx);

  // Raw access for the store's own helpers and tests.
  Result<ExecResult> Exec(const ctx::Context& ctx, std::string_view sql, const Args& args = {});
  Result<Rows> Query(const ctx::Context& ctx, std::string_view sql, const Args& args = {});

 private:
  DB(std::unique_ptr<Conn> conn, std::string path, logging::Logger logger,
     std::vector<EmbeddedFile> migrations)
      : conn_(std::move(conn)), path_(std::move(path)), logger_(std::move(logger)),
        migrations_(std::move(migrations)) {}

  bool inMemory() const { return path_ == kMemoryPath; }
  Err pragmas(const ctx::Context& ctx);
  Err ensureMigrationTable(const ctx::Context& ctx);
  Result<std::vector<int>> appliedVersions(const ctx::Context& ctx);
  Result<std::vector<migration>> pendingMigrations(const ctx::Context& ctx);
  Result<std::vector<std::string>> stringColumn(const ctx::Context& ctx, std::string_view sql);

  std::unique_ptr<Conn> conn_;
  std::string path_;
  logging::Logger logger_;
  std::vector<EmbeddedFile> migrations_;
  std::mutex backupMu_;
};

// The backups of a folder, newest first; a missing folder gives none.
Result<std::vector<model::Backup>> ListBackups(const std::string& folder);

// Row and pattern helpers.
model::Note scanNote(const Row& row);
model::Rewrite scanRewrite(const Row& row);
std::string escapeLike(std::string_view text);
void pruneBackups(const std::string& folder, int keep);
// Creates a folder and its missing parents, each new one with the given mode.
Err mkdirAllMode(const std::string& dir, unsigned mode);

}  // namespace fq::store
