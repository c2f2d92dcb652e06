// Tests of database backups, their listing and pruning, and vacuum.
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "store/db.h"
#include "testing/testing.h"

namespace fq::store {
namespace {

namespace fs = std::filesystem;

// Runs backups, listing, pruning and vacuum against a real database file in a temporary folder.
// SetUp opens that database for each test, and the copies go into a "backups" folder beside it,
// which BackupTo creates when it is missing. Each check then looks at what is left on disk: paths,
// sizes, permission bits and the content of the copies. Failures are told apart by the Op of the
// returned error, which names the step that failed.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = DB::Open(ctx::Background(), (dir / "app.db").string(), {});
    ASSERT_OK(r);
    db = *r;
  }
  std::string backups() const { return (dir / "backups").string(); }
  testing::TempDir dir;
  std::shared_ptr<DB> db;
};

// Sets the modification time back by the given number of seconds, so a test can fix the
// newest-first order without sleeping.
void touch(const fs::path& p, int ageSeconds) {
  testing::WriteFile(p, "x");
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(ageSeconds));
}

TEST_F(BackupTest, SevenBackupsLeaveTheNewestFive) {
  std::vector<std::string> made;
  for (int i = 0; i < 7; ++i) {
    ASSERT_OK(db->CreateNote(ctx::Background(), "n" + std::to_string(i), ""));
    // Alternates a keep of 0 and 5. The last call, i = 6, passes 0 and five files still remain, so
    // 0 must act as five and not as "keep none".
    auto b = db->BackupTo(ctx::Background(), backups(), i % 2 == 0 ? 0 : 5);
    ASSERT_OK(b);
    made.push_back(b->Path);
    // Distinct modification times keep the newest-first order well defined.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  auto list = ListBackups(backups());
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 5u);
  // The list runs newest first and made runs oldest first: entry 0 must be made[6] and entry 4
  // must be made[2], which leaves made[0] and made[1] as the pruned ones.
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(list->at(i).Path, made[6 - i]);
  EXPECT_FALSE(fs::exists(made[0]));
  EXPECT_FALSE(fs::exists(made[1]));

  struct stat st;
  ASSERT_EQ(::stat(backups().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(made[6].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string name = fs::path(made[6]).filename().string();
  // app-yyyymmdd-hhmmss.mmm.db, possibly with a counter.
  EXPECT_EQ(name.substr(0, 4), "app-");
  // "app-" fills positions 0 to 3 and the eight date digits 4 to 11, so the dash is at 12; six
  // time digits follow and put the dot at 19.
  EXPECT_EQ(name[12], '-');
  EXPECT_EQ(name[19], '.');

  // Only the main file: no log or journal beside the copies.
  for (const auto& e : fs::directory_iterator(backups())) EXPECT_EQ(e.path().extension(), ".db");
}

TEST_F(BackupTest, BackupHoldsCommittedDataAndReportsItsSize) {
  ASSERT_OK(db->CreateNote(ctx::Background(), "committed", "body"));
  auto b = db->BackupTo(ctx::Background(), backups(), 5);
  ASSERT_OK(b);
  EXPECT_EQ(b->Size, static_cast<int64_t>(fs::file_size(b->Path)));
  EXPECT_GT(b->Size, 0);

  auto copy = DB::Open(ctx::Background(), b->Path, {});
  ASSERT_OK(copy);
  // A limit of 0 still returns the note, so it does not mean "no rows".
  auto notes = (*copy)->ListNotes(ctx::Background(), "", 0, 0);
  ASSERT_OK(notes);
  ASSERT_EQ(notes->size(), 1u);
  EXPECT_EQ(notes->at(0).Title, "committed");
  EXPECT_EQ(*(*copy)->SchemaVersion(ctx::Background()), 7);
}

TEST_F(BackupTest, BackupsTakenWhileOthersWriteAreWholeDatabases) {
  std::atomic<bool> stop{false};
  // Keeps committing 2000-byte notes on the shared handle, so that the copies are taken while the
  // database changes. Single results don't matter here and are dropped.
  std::thread writer([&] {
    while (!stop) (void)db->CreateNote(ctx::Background(), "busy", std::string(2000, 'w'));
  });
  std::vector<std::string> made;
  for (int i = 0; i < 3; ++i) {
    auto b = db->BackupTo(ctx::Background(), backups(), 5);
    ASSERT_OK(b);
    made.push_back(b->Path);
  }
  // Has to come before the join, because the writer's loop ends only when it sees this flag.
  stop = true;
  writer.join();
  for (const auto& p : made) {
    sqlite3* c = nullptr;
    ASSERT_EQ(sqlite3_open_v2(p.c_str(), &c, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(c, "PRAGMA integrity_check", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "ok") << p;
    sqlite3_finalize(st);
    sqlite3_close(c);
  }
}

TEST_F(BackupTest, ListingCountsOnlyDotDbFiles) {
  // A folder with a matching name, an upper-case extension and a name without a dot must all be
  // left out, which leaves newer.db and notes.db.
  fs::create_directories(dir / "backups/x.db");
  touch(dir / "backups/notes.db", 100);
  touch(dir / "backups/app.DB", 50);
  touch(dir / "backups/newer.db", 10);
  touch(dir / "backups/db", 10);
  auto list = ListBackups(backups());
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ(fs::path(list->at(0).Path).filename(), "newer.db");
  EXPECT_EQ(fs::path(list->at(1).Path).filename(), "notes.db");

  // Keeping one removes notes.db, the older of the two listed files. Entries that the listing
  // leaves out must also survive the pruning.
  pruneBackups(backups(), 1);
  EXPECT_FALSE(fs::exists(dir / "backups/notes.db"));
  EXPECT_TRUE(fs::exists(dir / "backups/app.DB"));
  EXPECT_TRUE(fs::exists(dir / "backups/x.db"));

  auto none = ListBackups((dir / "missing").string());
  ASSERT_OK(none);
  EXPECT_TRUE(none->empty());
}

TEST_F(BackupTest, FailedCreateKeepsOldBackups) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder permissions";
  touch(dir / "backups/old1.db", 300);
  touch(dir / "backups/old2.db", 200);
  // Read and execute let the folder be listed but not changed, so creating the copy fails. Root is
  // not bound by these bits, hence the skip above.
  fs::permissions(dir / "backups", fs::perms::owner_read | fs::perms::owner_exec);
  auto b = db->BackupTo(ctx::Background(), backups(), 1);
  // Restored before the assertions, so that a failing one cannot leave the folder locked.
  fs::permissions(dir / "backups", fs::perms::owner_all);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(apperr::CodeOf(b.error()), "io");
  EXPECT_EQ(apperr::AsError(b.error())->Op, "store.backup.create");
  EXPECT_EQ(ListBackups(backups())->size(), 2u);
}

TEST_F(BackupTest, FolderThatIsAFileFails) {
  // A plain file takes the folder's name, so the backup must stop at its mkdir step.
  testing::WriteFile(dir / "backups", "");
  auto b = db->BackupTo(ctx::Background(), backups(), 5);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(apperr::AsError(b.error())->Op, "store.backup.mkdir");
}

TEST_F(BackupTest, CancelledBackupLeavesNoFile) {
  auto c = ctx::WithCancel(ctx::Background());
  c.Cancel();
  auto b = db->BackupTo(c, backups(), 5);
  ASSERT_FALSE(b.ok());
  EXPECT_TRUE(ctx::IsCanceled(b.error()));
  // Holds whether the folder was never made or was left empty, since a missing folder also lists
  // as empty.
  EXPECT_TRUE(ListBackups(backups())->empty());
}

// Uses no fixture because it needs no database file. The last check shows that the refusal comes
// before the backup folder is created.
TEST(Backup, InMemoryDatabaseCannotBeBackedUp) {
  testing::TempDir dir;
  auto db = DB::Open(ctx::Background(), kMemoryPath, {});
  ASSERT_OK(db);
  auto b = (*db)->BackupTo(ctx::Background(), (dir / "backups").string(), 5);
  ASSERT_FALSE(b.ok());
  auto* e = apperr::AsError(b.error());
  EXPECT_EQ(e->Code, "validation");
  EXPECT_EQ(e->Op, "store.backup");
  EXPECT_EQ(e->Msg, "in-memory databases cannot be backed up");
  EXPECT_FALSE(fs::exists(dir / "backups"));
}

TEST_F(BackupTest, VacuumKeepsDataAndEmptiesTheLog) {
  for (int i = 0; i < 50; ++i) ASSERT_OK(db->CreateNote(ctx::Background(), "n", std::string(1000, 'x')));
  ASSERT_OK(db->ClearNotes(ctx::Background()));
  ASSERT_OK(db->CreateNote(ctx::Background(), "left", ""));
  ASSERT_OK(db->Vacuum(ctx::Background()));
  EXPECT_EQ(*db->NoteCount(ctx::Background()), 1);
  std::error_code ec;
  auto wal = fs::file_size(dir / "app.db-wal", ec);
  // Either outcome is fine: file_size sets ec when the log file is gone, and a log that is still
  // there must have length zero.
  EXPECT_TRUE(ec || wal == 0);
  ASSERT_OK(db->Close());
  // On a closed handle the first step of the vacuum already fails, which the Op shows.
  Err e = db->Vacuum(ctx::Background());
  EXPECT_EQ(apperr::AsError(e)->Op, "store.vacuum.optimize");
}

}  // namespace
}  // namespace fq::store
