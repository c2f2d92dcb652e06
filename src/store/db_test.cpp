// Tests of opening the database: file mode, pragmas, migrations, the backup
// before migrating, health, and the shared connection under several callers.
#include "store/db.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include "testing/testing.h"

namespace fq::store {
namespace {

namespace fs = std::filesystem;

// Checks what opening a database leaves behind, on disk, in the schema and in the log, and how one
// connection serves several threads. Most tests go through the open helper, which pairs the handle
// with a Capture that stores log messages, so a test can count the migrations that ran and the
// warnings given. Older databases are imitated by opening a file, editing its schema_migrations
// rows and opening it again. Tests that need a failing open call DB::Open or DB::OpenWith directly
// and compare the error's Op.
class Capture : public logging::Handler {
 public:
  bool Enabled(logging::Level) const override { return true; }
  Err Handle(const logging::Record& r) override {
    // The message list is guarded because log records may come from several threads; Msgs hands
    // out a copy for the same reason.
    std::lock_guard lk(mu);
    msgs.push_back(r.msg);
    return nullptr;
  }
  std::vector<std::string> Msgs() {
    std::lock_guard lk(mu);
    return msgs;
  }
  std::mutex mu;
  std::vector<std::string> msgs;
};

struct Opened {
  std::shared_ptr<DB> db;
  std::shared_ptr<Capture> log = std::make_shared<Capture>();
};

Opened open(const std::string& path) {
  Opened o;
  auto r = DB::Open(ctx::Background(), path, logging::Logger(o.log));
  EXPECT_TRUE(r.ok()) << r.error().Text();
  if (r.ok()) o.db = *r;
  return o;
}

int count(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<int>(std::count(v.begin(), v.end(), s));
}

// A missing folder counts as zero backups, so tests can ask without knowing whether it was ever
// created.
size_t backupCount(const fs::path& dir) {
  auto l = ListBackups(dir.string());
  EXPECT_TRUE(l.ok());
  return l.ok() ? l->size() : 0;
}

TEST(Open, FirstStartCreatesSchemaInWALModeWithPrivateFile) {
  testing::TempDir dir;
  std::string path = (dir / "data/app.db").string();
  auto o = open(path);
  ASSERT_TRUE(o.db);

  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "data").c_str(), &st), 0);
  // The umask can only be read by replacing it, so it is set to 0 and put back at once. The
  // folder's mode depends on it: a umask of 022 leaves 0755, while 077 leaves 0700. The file's
  // 0600 is set by chmod and is not affected.
  mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0755u & ~mask);

  auto mode = o.db->Query(ctx::Background(), "PRAGMA journal_mode");
  ASSERT_OK(mode);
  EXPECT_EQ(TextAt(mode->at(0), 0), "wal");
  auto fk = o.db->Query(ctx::Background(), "PRAGMA foreign_keys");
  ASSERT_OK(fk);
  EXPECT_EQ(IntAt(fk->at(0), 0), 1);

  auto v = o.db->SchemaVersion(ctx::Background());
  ASSERT_OK(v);
  EXPECT_EQ(*v, 7);
  auto rows = o.db->Query(ctx::Background(), "SELECT version FROM schema_migrations ORDER BY version");
  ASSERT_OK(rows);
  ASSERT_EQ(rows->size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(IntAt(rows->at(i), 0), i + 1);

  auto msgs = o.log->Msgs();
  EXPECT_EQ(count(msgs, "migration applied"), 7);
  EXPECT_EQ(msgs.back(), "database ready");
  // All seven migrations were pending, but the file was new, so there was nothing to back up.
  EXPECT_EQ(backupCount(dir / "data/backups"), 0u);

  // Ordering by cid gives the columns as the table declares them, which puts mtime at index 4.
  auto cols = o.db->Query(ctx::Background(), "SELECT name, type FROM pragma_table_info('proj_repos') ORDER BY cid");
  ASSERT_OK(cols);
  ASSERT_EQ(cols->size(), 6u);
  EXPECT_EQ(TextAt(cols->at(4), 0), "mtime");
  EXPECT_EQ(TextAt(cols->at(4), 1), "INTEGER");
}

TEST(Open, SecondStartMigratesNothing) {
  testing::TempDir dir;
  std::string path = (dir / "app.db").string();
  { auto o = open(path); }
  // The block above has already destroyed the first handle, so this is a real reopening. The only
  // message expected is the final one, which shows that no migration ran.
  auto o = open(path);
  ASSERT_TRUE(o.db);
  EXPECT_EQ(o.log->Msgs(), std::vector<std::string>{"database ready"});
  EXPECT_EQ(backupCount(dir / "backups"), 0u);
}

TEST(Open, OlderFileIsBackedUpBeforeMigrating) {
  testing::TempDir dir;
  std::string path = (dir / "app.db").string();
  {
    auto o = open(path);
    ASSERT_OK(o.db->CreateNote(ctx::Background(), "kept", "in the backup"));
    // Versions 6 and 7 lose their rows and so become pending again; this is where the two
    // "migration applied" messages below come from.
    ASSERT_OK(o.db->Exec(ctx::Background(), "DELETE FROM schema_migrations WHERE version > 5"));
    ASSERT_OK(o.db->Exec(ctx::Background(), "DROP TABLE proj_hidden"));
  }
  auto o = open(path);
  ASSERT_TRUE(o.db);
  auto msgs = o.log->Msgs();
  EXPECT_EQ(count(msgs, "migration applied"), 2);
  auto list = ListBackups((dir / "backups").string());
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);

  // The backup is a database of its own that holds the data before migrating.
  sqlite3* b = nullptr;
  // Opened through SQLite itself and read-only, because DB::Open would migrate the copy and change
  // what is being checked.
  ASSERT_EQ(sqlite3_open_v2(list->at(0).Path.c_str(), &b, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(b, "SELECT title FROM notes", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "kept");
  sqlite3_finalize(st);
  sqlite3_close(b);
}

TEST(Open, FailedPreMigrationBackupOnlyWarns) {
  testing::TempDir dir;
  std::string path = (dir / "app.db").string();
  {
    auto o = open(path);
    ASSERT_OK(o.db->Exec(ctx::Background(), "DELETE FROM schema_migrations WHERE version = 7"));
  }
  // One migration is pending, so a backup is tried, but its folder cannot be made because a file
  // has the name. The open must still finish and reach version 7.
  testing::WriteFile(dir / "backups", "a file where the folder should be");
  auto o = open(path);
  ASSERT_TRUE(o.db);
  EXPECT_EQ(count(o.log->Msgs(), "pre-migration backup failed"), 1);
  EXPECT_EQ(*o.db->SchemaVersion(ctx::Background()), 7);
}

// Version 9 has no migration file, as if a newer program had used the database. It is still
// reported as the schema version, but nothing is pending, so no backup is made.
TEST(Open, UnknownRecordedVersionIsIgnored) {
  testing::TempDir dir;
  std::string path = (dir / "app.db").string();
  {
    auto o = open(path);
    ASSERT_OK(o.db->Exec(ctx::Background(), "INSERT INTO schema_migrations(version, applied_at) VALUES(9, 0)"));
  }
  auto o = open(path);
  ASSERT_TRUE(o.db);
  EXPECT_EQ(*o.db->SchemaVersion(ctx::Background()), 9);
  EXPECT_EQ(backupCount(dir / "backups"), 0u);
}

// The first case mixes in a README and a folder whose name ends in ".sql"; both are skipped. The
// next two have no number before an underscore and fail. The last shows that order follows the
// number and not the listing.
TEST(Open, MigrationListingRules) {
  struct Case {
    std::vector<EmbeddedFile> files;
    bool ok;
    std::vector<int> versions;
  };
  const Case cases[] = {
      {{{"0002_b.sql", "", false}, {"0001_a.sql", "", false}, {"README.md", "", false}, {"0003_c.sql", "", true}},
       true,
       {1, 2}},
      {{{"notes.sql", "", false}}, false, {}},
      {{{"x1_notes.sql", "", false}}, false, {}},
      {{{"0010_late.sql", "", false}, {"0009_early.sql", "", false}}, true, {9, 10}},
  };
  for (const auto& c : cases) {
    auto r = loadMigrations(c.files);
    ASSERT_EQ(r.ok(), c.ok) << c.files.front().name;
    if (!r.ok()) {
      // Each failing case holds a single file, so the first name is the one the error must give.
      EXPECT_EQ(r.error().Text(), "migration " + c.files.front().name + ": bad version prefix");
      continue;
    }
    std::vector<int> got;
    for (const auto& m : *r) got.push_back(m.version);
    EXPECT_EQ(got, c.versions);
  }
}

TEST(Open, BadMigrationNameFailsTheOpen) {
  testing::TempDir dir;
  auto files = EmbeddedMigrations();
  // The SQL is valid and only the name is wrong, so the failure must come from loading the list,
  // before any migration is applied.
  files.push_back({"extra.sql", "CREATE TABLE IF NOT EXISTS x (a INTEGER)", false});
  auto r = DB::OpenWith(ctx::Background(), (dir / "app.db").string(), {}, files);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(apperr::CodeOf(r.error()), "database");
  EXPECT_EQ(apperr::AsError(r.error())->Op, "store.migrate.load");
}

TEST(Open, FailingMigrationNamesItsFile) {
  auto files = EmbeddedMigrations();
  // Sorts after the seven embedded migrations, so those run first and the error must name this
  // file alone.
  files.push_back({"0008_broken.sql", "CREATE TABLE nope (", false});
  auto r = DB::OpenWith(ctx::Background(), kMemoryPath, {}, files);
  ASSERT_FALSE(r.ok());
  auto* e = apperr::AsError(r.error());
  EXPECT_EQ(e->Op, "store.migrate.apply");
  EXPECT_EQ(e->Msg, "0008_broken.sql");
}

TEST(Open, FileThatIsNotADatabaseFails) {
  testing::TempDir dir;
  testing::WriteFile(dir / "app.db", std::string(4096, 'x'));
  auto r = DB::Open(ctx::Background(), (dir / "app.db").string(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(apperr::AsError(r.error())->Op, "store.open");
}

// mkdir finds the name "f" taken by a file, which is reported as an IO error of the folder step
// and not as a database error.
TEST(Open, ParentThatIsAFileFailsWithIO) {
  testing::TempDir dir;
  testing::WriteFile(dir / "f", "");
  auto r = DB::Open(ctx::Background(), (dir / "f/app.db").string(), {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(apperr::CodeOf(r.error()), "io");
  EXPECT_EQ(apperr::AsError(r.error())->Op, "store.mkdir");
}

TEST(Open, InMemoryDatabaseTouchesNoDisk) {
  auto o = open(kMemoryPath);
  ASSERT_TRUE(o.db);
  auto h = o.db->Health(ctx::Background());
  ASSERT_OK(h);
  // There is no file to measure, so the size stays 0, yet all seven migrations have run in memory.
  EXPECT_EQ(h->Size, 0);
  EXPECT_EQ(h->Version, 7);
  EXPECT_EQ(count(o.log->Msgs(), "pre-migration backup failed"), 0);
}

TEST(Health, ReportsFileSizeAndFailsAfterClose) {
  testing::TempDir dir;
  auto o = open((dir / "app.db").string());
  auto h = o.db->Health(ctx::Background());
  ASSERT_OK(h);
  EXPECT_EQ(h->Size, static_cast<int64_t>(fs::file_size(dir / "app.db")));
  ASSERT_OK(o.db->Close());
  // Closing twice is allowed, and the destructor relies on that when it closes the handle once
  // more.
  EXPECT_OK(o.db->Close());
  auto after = o.db->Health(ctx::Background());
  ASSERT_FALSE(after.ok());
  // Health asks for the schema version first, so the error carries that query's Op.
  EXPECT_EQ(apperr::AsError(after.error())->Op, "store.migrate.version");
}

TEST(Connection, CallerWhoseContextEndsWhileWaitingGetsTheContextError) {
  auto o = open(kMemoryPath);
  // holding tells the test that the callback is running and owns the connection; release lets it
  // return.
  std::atomic<bool> holding{false}, release{false};
  // A Conn of its own is used because DB gives no access to With, which is needed to keep the
  // connection busy.
  auto conn = Conn::Open(ctx::Background(), kMemoryPath);
  ASSERT_OK(conn);
  std::thread holder([&] {
    (void)(*conn)->With(ctx::Background(), [&](sqlite3*) -> Err {
      holding = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return nullptr;
    });
  });
  while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto c = ctx::WithTimeout(ctx::Background(), std::chrono::milliseconds(50));
  // The connection is released only after this call returns, so only the 50 ms deadline can end
  // the wait. A call that ignored its context would hang here.
  auto r = (*conn)->Exec(c, "CREATE TABLE t (a INTEGER)");
  release = true;
  holder.join();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(ctx::IsDeadlineExceeded(r.error()));
  // The statement did not run.
  auto q = (*conn)->Query(ctx::Background(), "SELECT name FROM sqlite_master WHERE name = 't'");
  ASSERT_OK(q);
  EXPECT_TRUE(q->empty());
}

// Eight threads add 25 notes each, which makes the 200 counted at the end. Title and body together
// are unique for each call, so a row read back from another thread's insert is noticed.
TEST(Connection, ManyTasksShareOneConnection) {
  testing::TempDir dir;
  auto o = open((dir / "app.db").string());
  std::vector<std::thread> ts;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    ts.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Failures are counted in an atomic and checked once after the joins.
        auto n = o.db->CreateNote(ctx::Background(), "t" + std::to_string(t), std::to_string(i));
        // The read-back must find the row this very call inserted.
        if (!n.ok() || n->Title != "t" + std::to_string(t) || n->Body != std::to_string(i)) ++failures;
      }
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(*o.db->NoteCount(ctx::Background()), 200);
}

}  // namespace
}  // namespace fq::store
