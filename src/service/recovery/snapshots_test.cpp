// Tests of the recovery store: record format, retention, previews and the
// refusal of damaged or foreign records.
#include "service/recovery/snapshots.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <thread>

#include "base/text.h"
#include "config/atomicfile.h"
#include "testing/testing.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using fq::testing::ReadFile;
using fq::testing::TempDir;
using fq::testing::WriteFile;

// Exercises the recovery store against a real folder inside a temporary directory. Tests plant
// records and data files on disk, either through put or by hand, then call the store and check
// both what it returns and which files are left. A record is <id>.json, and its data lies next to
// it under the same id with a suffix such as .file or .abort. Ids and ages are chosen by the
// tests, so retention can be checked without waiting. GoogleTest builds a new fixture for each
// test, so no test sees another's records.
class StoreTest : public ::testing::Test {
 protected:
  std::string dir() const { return (tmp.path() / "trash").string(); }
  // A record of `bytes` bytes of file data, created `age` ago.
  snapshotMeta put(const std::string& id, std::chrono::system_clock::duration age, size_t bytes,
                   const std::string& repo = "repo") {
    snapshotMeta m;
    m.ID = id;
    m.RepoID = repo;
    m.Path = "a.txt";
    m.Kind = "file";
    m.Data = dir() + "/" + id + ".file";
    // Ages count back from the fixture's one `now`, so records made in a loop keep exact distances
    // from each other however slowly the loop runs.
    m.CreatedAt = now - age;
    fs::create_directories(dir());
    WriteFile(m.Data, std::string(bytes, 'x'));
    // This cannot be a fatal assertion: those return from the function without a value, and put
    // has a snapshotMeta to return.
    EXPECT_OK(store.writeSnapshotMeta(m));
    return m;
  }
  // Looks at the record alone. A test that cares about the data file has to check it separately.
  bool has(const std::string& id) const { return fs::exists(dir() + "/" + id + ".json"); }

  // Must stay above store: members are initialized in declaration order, and store's initializer
  // calls dir(), which reads tmp. It also makes the folder outlive the store.
  TempDir tmp;
  Recovery store{dir(), (tmp.path() / "journal").string(), logging::Logger{}};
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

TEST_F(StoreTest, RecordKeepsKeyOrderAndLeavesOutEmptyFields) {
  snapshotMeta m;
  m.ID = "17";
  m.RepoID = "/r";
  m.Path = "a";
  m.Kind = "file";
  m.Data = "/t/17.file";
  // 1700000000 seconds plus 120000000 nanoseconds. The expected text ends in 20.12Z, so the
  // fraction is written without its trailing zeros.
  m.CreatedAt = base::FromUnixNanos(1700000000120000000);
  EXPECT_EQ(encodeSnapshotMeta(m),
            R"({"id":"17","repoId":"/r","path":"a","kind":"file","data":"/t/17.file","createdAt":"2023-11-14T22:13:20.12Z"})");
  // The four fields left out above now appear at fixed places: action between kind and data, the
  // other three between data and createdAt.
  m.Action = "discard";
  m.Expected = "absent";
  m.Overwrite = true;
  m.Files = 1;
  EXPECT_EQ(encodeSnapshotMeta(m),
            R"({"id":"17","repoId":"/r","path":"a","kind":"file","action":"discard","data":"/t/17.file",)"
            R"("expected":"absent","overwrite":true,"files":1,"createdAt":"2023-11-14T22:13:20.12Z"})");
  // An unknown key is ignored and missing keys are no error. Without createdAt the time stays at
  // the clock's epoch, so such a record counts as very old rather than new.
  auto back = decodeSnapshotMeta(R"({"id":"1","kind":"stash","extra":3})");
  ASSERT_OK(back);
  EXPECT_EQ(back->CreatedAt, std::chrono::system_clock::time_point{});
}

TEST_F(StoreTest, IDsNeverRepeatAcrossThreads) {
  // Sized up front so that the threads need no lock: each writes only its own block of 1000 slots.
  // Thread 2 at i = 5 writes slot 2005, and nothing resizes the vector meanwhile.
  std::vector<std::string> ids(4000);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) ids[static_cast<size_t>(t * 1000 + i)] = nextSnapshotID();
    });
  for (auto& t : ts) t.join();
  // The set drops duplicates, so a single repeated id would make it smaller than the vector.
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
  // The 21-digit id is refused while the 20-digit one below passes. That one exceeds the largest
  // signed 64-bit number, so validation must not depend on parsing into int64_t.
  for (const auto& id : {"", "-1", "12a", "123456789012345678901", "../1"}) EXPECT_FALSE(validSnapshotID(id)) << id;
  EXPECT_TRUE(validSnapshotID("12345678901234567890"));
}

TEST_F(StoreTest, RetentionKeepsTheNewest200) {
  // Id 1000 is 250 seconds old and id 1249 one second old. All are far younger than a day, so only
  // the count can remove them: the newest 200 are 1050 to 1249, and 1049 is the first to go.
  for (int i = 0; i < 250; ++i) put(std::to_string(1000 + i), std::chrono::seconds(250 - i), 1024);
  store.cleanupSnapshots();
  auto list = store.Snapshots("repo");
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 200u);
  EXPECT_EQ(list->front().ID, "1249");
  EXPECT_EQ(list->back().ID, "1050");
  EXPECT_FALSE(fs::exists(dir() + "/1049.file"));
}

// Every young snapshot may be the only copy of what the user had: the byte
// budget alone takes none of them, however far over it the store is, and a
// copy the budget could never hold is refused before its action runs.
TEST_F(StoreTest, RetentionNeverTakesAYoungSnapshotForItsSize) {
  constexpr size_t MiB = 1 << 20;
  // Sparse data files: sizes count, the disk is not filled.
  auto sized = [&](const std::string& id, std::chrono::system_clock::duration age, size_t bytes) {
    put(id, age, 0);
    fs::resize_file(dir() + "/" + id + ".file", bytes);
  };
  // The four young records add up to 1123 MiB, and the last of them is 513 MiB by itself. Record
  // 30 has only 1 MiB but is 25 hours old, so its removal can come only from age.
  sized("10", std::chrono::seconds(1), 100 * MiB);
  sized("11", std::chrono::seconds(2), 500 * MiB);
  sized("12", std::chrono::seconds(3), 10 * MiB);
  sized("20", std::chrono::seconds(0), 513 * MiB);
  sized("30", std::chrono::hours(25), 1 * MiB);
  store.cleanupSnapshots();
  EXPECT_TRUE(has("10") && has("11") && has("12") && has("20"));
  EXPECT_FALSE(has("30")) << "past its retention time it goes";

  const fs::path big = tmp.path() / "big.bin";
  WriteFile(big, "");
  fs::resize_file(big, 513 * MiB);
  auto refused = store.saveFileSnapshot("repo", "big.bin", "discard", big.string(), false);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(apperr::Is(refused.error(), apperr::Kind::GitSnapshot)) << refused.error().Text();
  EXPECT_NE(refused.error().Text().find("does not fit"), std::string::npos) << refused.error().Text();
  auto list = store.Snapshots("repo");
  ASSERT_OK(list);
  // The four are 10, 11, 12 and 20. A record left by the refused save would make it five.
  EXPECT_EQ(list->size(), 4u) << "nothing was written for the refused copy";
}

// A full disk as the store's id is first written leaves no temporary behind:
// one would pile up with every refused action.
TEST_F(StoreTest, AFailedStoreIDWriteLeavesNoTemporary) {
  {
    // The inner braces end the fault before storeID is called again; that second call has to
    // succeed.
    config::ScopedWriteFault full(1, dir());
    EXPECT_FALSE(store.storeID().ok());
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir())) left.push_back(e.path().filename().string());
  // The folder must be wholly empty: neither a temporary nor a partly written id file may remain.
  EXPECT_EQ(left, std::vector<std::string>{});
  // The same store object is asked again, so a failed first attempt must not be remembered.
  auto id = store.storeID();
  ASSERT_OK(id);
  EXPECT_EQ(id->size(), 17u);
}

TEST_F(StoreTest, AgeLimitPurgeCountsTheBoundaryRetentionDoesNot) {
  // Two seconds short of the limit, which leaves room for the time the test itself takes before
  // cleanup reads the clock.
  put("30", std::chrono::hours(24) - std::chrono::seconds(2), 1);
  put("31", std::chrono::hours(25), 1);
  put("32", std::chrono::hours(30), 1, "other");
  store.cleanupSnapshots();
  EXPECT_TRUE(has("30"));
  EXPECT_FALSE(has("31"));
  // This record belongs to another repository, which shows that cleanup covers the whole store,
  // whereas the purge below is given one repository.
  EXPECT_FALSE(has("32"));
  // The same record a few seconds on: past the limit now.
  put("30", std::chrono::hours(24) + std::chrono::seconds(1), 1);
  // Cleanup has already removed 31 and 32, so the rewritten 30 is the only record left to count.
  auto n = store.PurgeExpiredSnapshots("repo");
  ASSERT_OK(n);
  EXPECT_EQ(*n, 1);
  EXPECT_FALSE(has("30"));
}

TEST_F(StoreTest, CorruptRecordsAndOrphanDataAreNeverTouched) {
  fs::create_directories(dir());
  // The record cannot be decoded, so neither it nor the data file sharing its id may be removed.
  WriteFile(dir() + "/40.json", "{not json");
  WriteFile(dir() + "/40.file", "data");
  // It has no record but was written just now. RetentionRemovesOldUnrecordedEntries covers
  // leftovers whose id and file time are both a day old.
  WriteFile(dir() + "/41.patch", "orphan");
  // A readable, expired record among the damaged ones: its removal proves that cleanup carries on
  // past a record it cannot read.
  put("42", std::chrono::hours(48), 1);
  store.cleanupSnapshots();
  EXPECT_OK(store.PurgeExpiredSnapshots("repo"));
  EXPECT_TRUE(fs::exists(dir() + "/40.json"));
  EXPECT_TRUE(fs::exists(dir() + "/40.file"));
  EXPECT_TRUE(fs::exists(dir() + "/41.patch"));
  EXPECT_FALSE(has("42"));
  auto list = store.Snapshots("repo");
  // An unreadable record is left out of the listing instead of making the whole call fail.
  ASSERT_OK(list);
  EXPECT_TRUE(list->empty());
}

// What a kill leaves between the copy and its record (a folder or a data file
// without a record, a record's temporary) goes once it is older than a day;
// a fresh one may belong to a writer still at work and stays.
TEST_F(StoreTest, RetentionRemovesOldUnrecordedEntries) {
  const auto dayAgo = now - std::chrono::hours(25);
  // Ids here are creation times in nanoseconds, so an old leftover needs an old id. Subtracting 1,
  // 2 and 3 gives distinct ids of practically the same age.
  const int64_t oldNanos = base::UnixNanos(dayAgo);
  const std::string oldID = std::to_string(oldNanos);
  const std::string oldID1 = std::to_string(oldNanos - 1), oldID2 = std::to_string(oldNanos - 2),
                    oldID3 = std::to_string(oldNanos - 3);
  const std::string freshID = std::to_string(base::UnixNanos(now));
  // Backdates the file time as well, since a file just written would look fresh. It uses the file
  // clock's own now, because that clock need not share an epoch with system_clock.
  auto age = [&](const std::string& path) {
    const auto t = fs::file_time_type::clock::now() - std::chrono::hours(25);
    fs::last_write_time(path, t);
  };
  fs::create_directories(dir());
  WriteFile(dir() + "/" + oldID + ".abort/a/b.txt", "half a tree");
  WriteFile(dir() + "/" + oldID1 + ".file", "half a copy");
  WriteFile(dir() + "/" + oldID2 + ".patch", "half a patch");
  WriteFile(dir() + "/." + oldID3 + ".json-Xy12Zw.tmp", "{\"id\":");
  WriteFile(dir() + "/" + freshID + ".abort/a.txt", "being written");
  WriteFile(dir() + "/notes.txt", "not ours");
  // Runs after all the writes: adding an entry to a folder updates the folder's time and would
  // undo the backdating. The fresh .abort folder is left out on purpose, while notes.txt is aged
  // to show that old age alone does not remove a file without an id in its name.
  for (const auto& n : {oldID + ".abort", oldID1 + ".file", oldID2 + ".patch", "." + oldID3 + ".json-Xy12Zw.tmp",
                        std::string("notes.txt")}) {
    age(dir() + "/" + n);
  }
  put("77", std::chrono::hours(1), 3);
  store.cleanupSnapshots();
  EXPECT_FALSE(fs::exists(dir() + "/" + oldID + ".abort"));
  EXPECT_FALSE(fs::exists(dir() + "/" + oldID1 + ".file"));
  EXPECT_FALSE(fs::exists(dir() + "/" + oldID2 + ".patch"));
  EXPECT_FALSE(fs::exists(dir() + "/." + oldID3 + ".json-Xy12Zw.tmp"));
  EXPECT_TRUE(fs::exists(dir() + "/" + freshID + ".abort/a.txt"));
  EXPECT_TRUE(fs::exists(dir() + "/notes.txt"));
  EXPECT_TRUE(has("77") && fs::exists(dir() + "/77.file"));
}

TEST_F(StoreTest, ForeignDataPathsAreNeverDeletedOrRead) {
  const std::string outside = (tmp.path() / "precious.txt").string();
  WriteFile(outside, "keep me");
  // The last two paths start with the store's folder, and the third even with the record's proper
  // data name, yet both resolve to precious.txt outside it. Comparing prefixes would let them
  // through.
  for (const std::string& data : {outside, dir() + "/../precious.txt", dir() + "/51.file/../../precious.txt"}) {
    snapshotMeta m;
    m.ID = "51";
    m.RepoID = "repo";
    m.Kind = "file";
    m.Data = data;
    m.CreatedAt = now;
    fs::create_directories(dir());
    // Writing accepts any data path, so the check has to happen when a record is used.
    ASSERT_OK(store.writeSnapshotMeta(m));
    Err ex = store.ExportSnapshot("repo", "51", (tmp.path() / "out").string());
    EXPECT_TRUE(apperr::Is(ex, apperr::Kind::GitSnapshot)) << data;
    EXPECT_FALSE(store.SnapshotDetail("repo", "51").ok());
    // Deleting still succeeds with such a path, but the file it names must be untouched.
    EXPECT_OK(store.DeleteSnapshot("repo", "51"));
    EXPECT_EQ(ReadFile(outside), "keep me") << data;
  }
  // Ids from callers are only digits.
  EXPECT_FALSE(store.DeleteSnapshot("repo", "../precious").ok());
  EXPECT_FALSE(store.SnapshotDetail("repo", "1/../../x").ok());
}

TEST_F(StoreTest, ForeignRepositoryIsRefused) {
  put("60", std::chrono::seconds(1), 3, "a");
  // The list is built in full before the loop starts, so the delete has already been tried when
  // export and detail run. Had it worked, they would not report the repository mismatch.
  for (Err e : {store.DeleteSnapshot("b", "60"), store.ExportSnapshot("b", "60", (tmp.path() / "o").string()),
                store.SnapshotDetail("b", "60").error()}) {
    auto* rec = apperr::AsError(e);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->Msg, "snapshot belongs to another repository");
  }
  EXPECT_TRUE(has("60"));
  auto blank = store.ExportSnapshot("a", "60", "  ");
  EXPECT_TRUE(apperr::Is(blank, apperr::Kind::Validation));
}

TEST_F(StoreTest, WritersAndDetail) {
  // 307200 bytes, above the 262144-byte (256 KiB) preview limit, so the preview is cut while Bytes
  // still reports the full size.
  auto big = std::string(300 * 1024, 'a');
  auto file = store.saveBytesSnapshot("r", "f.txt", "discard", big);
  ASSERT_OK(file);
  EXPECT_EQ(file->Bytes, static_cast<int64_t>(big.size()));
  struct stat sb {};
  ASSERT_EQ(::stat(dir().c_str(), &sb), 0);
  // Nothing in this test has created the folder yet, so this is the mode the store itself gives
  // it: access for the owner only.
  EXPECT_EQ(sb.st_mode & 0777, 0700u);
  auto d = store.SnapshotDetail("r", file->ID);
  ASSERT_OK(d);
  EXPECT_TRUE(d->Truncated);
  EXPECT_EQ(d->Preview.size(), 262144u);

  // The explicit length keeps the zero byte; built from the literal alone, the string would end
  // after "a".
  auto bin = store.saveBytesSnapshot("r", "b.bin", "discard", std::string("a\0b", 3));
  ASSERT_OK(bin);
  auto patch = store.savePatchSnapshot("r", "p", "discard-hunk", std::string("x\0y", 3));
  ASSERT_OK(patch);
  auto stash = store.saveStashSnapshot("r", "msg", "abc");
  ASSERT_OK(stash);
  EXPECT_TRUE(store.SnapshotDetail("r", bin->ID)->Binary);
  // A patch is previewed in full even with a zero byte in it, unlike the file above, which is
  // marked binary.
  EXPECT_EQ(store.SnapshotDetail("r", patch->ID)->Preview.size(), 3u);
  EXPECT_EQ(store.ExportSnapshot("r", stash->ID, (tmp.path() / "o").string()).Text().find("no file to export") !=
                std::string::npos,
            true);

  // Detail of an abort folder: 200 paths, sorted, without the special files.
  const std::string abortDir = dir() + "/70.abort";
  for (int i = 0; i < 250; ++i) WriteFile(abortDir + "/d/" + std::to_string(1000 + i), "x");
  WriteFile(abortDir + "/index.patch", "p");
  WriteFile(abortDir + "/expected.json", "{}");
  snapshotMeta m;
  m.ID = "70";
  m.RepoID = "r";
  m.Kind = "abort";
  m.Data = abortDir;
  m.CreatedAt = now;
  ASSERT_OK(store.writeSnapshotMeta(m));
  auto ad = store.SnapshotDetail("r", "70");
  ASSERT_OK(ad);
  ASSERT_EQ(ad->Paths.size(), 200u);
  EXPECT_EQ(ad->Paths.front(), "d/1000");
  // 250 one-byte files, plus 1 byte of index.patch and 2 of expected.json. The size therefore
  // covers the special files and the paths beyond the first 200.
  EXPECT_EQ(ad->Bytes, 253);

  auto list = store.Snapshots("r");
  ASSERT_OK(list);
  for (const auto& s : *list) {
    // A stash has no data file and counts 0. The abort record was written without setting Files
    // and is still listed as 1.
    if (s.Kind == "stash") EXPECT_EQ(s.Files, 0);
    else EXPECT_EQ(s.Files, 1);
  }
}

TEST_F(StoreTest, JournalLifecycle) {
  // No journal at all is a normal answer, not an error.
  auto p = store.PendingBatch("repo");
  ASSERT_OK(p);
  EXPECT_FALSE(p->Pending);
  ASSERT_OK(store.StartBatchJournal("repo", {"a", "b", "c", "d", "e"}));
  store.UpdateBatchJournal("repo", "a", "succeeded");
  store.UpdateBatchJournal("repo", "b", "failed");
  p = store.PendingBatch("repo");
  ASSERT_OK(p);
  ASSERT_TRUE(p->Pending);
  // Done counts finished paths whatever their outcome: one succeeded and one failed here, with
  // three still open.
  EXPECT_EQ(p->Journal.Done(), 2);
  EXPECT_EQ(p->Journal.Paths.size(), 5u);
  EXPECT_EQ(fs::path(store.journalPath("repo")).filename().string().size(), 21u);
  EXPECT_FALSE(store.PendingBatch("other")->Pending);

  // Another id with the same file (a digest collision) is not reported.
  WriteFile(store.journalPath("x"), R"({"id":"1","repoId":"y","paths":["a"],"status":{"a":"pending"}})");
  EXPECT_FALSE(store.PendingBatch("x")->Pending);
  // The right repository but no paths: there is nothing to resume, so it is not pending.
  WriteFile(store.journalPath("x"), R"({"id":"1","repoId":"x","paths":[],"status":{}})");
  EXPECT_FALSE(store.PendingBatch("x")->Pending);
  WriteFile(store.journalPath("x"), "garbage");
  EXPECT_TRUE(apperr::Is(store.PendingBatch("x").error(), apperr::Kind::Validation));
  // An unreadable journal is reported but kept on disk.
  EXPECT_TRUE(fs::exists(store.journalPath("x")));

  EXPECT_OK(store.ClearBatchJournal("repo"));
  // Clearing twice is fine: a journal that is already gone is not an error.
  EXPECT_OK(store.ClearBatchJournal("repo"));
  EXPECT_FALSE(store.PendingBatch("repo")->Pending);
  // An in-memory database has no folder to put the journal beside, so a named fallback is used.
  // For a real path, journal and trash are siblings of the database file.
  EXPECT_NE(journalDirFor(":memory:").find("fernquill-journal"), std::string::npos);
  EXPECT_EQ(journalDirFor("/data/app.db"), "/data/journal");
  EXPECT_EQ(snapshotDirFor("/data/app.db"), "/data/trash");
}

}  // namespace
}  // namespace fq::service
