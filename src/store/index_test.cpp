// Tests of the persisted project index and the rewrite log.
#include <chrono>

#include "store/db.h"
#include "testing/testing.h"

namespace fq::store {
namespace {

// Saves project indexes and rewrite records through the DB methods and reads them back, using raw
// SQL where the stored form itself matters. SetUp opens a database at kMemoryPath before each
// test, and the tests reach it through the shared db field. The index tests go from SaveIndex to
// LoadIndex, looking into proj_repos and proj_state on the way. The rewrite tests build records
// with rw; SaveRewrite then fills in the ID that the later get and delete calls need.
class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto r = DB::Open(ctx::Background(), kMemoryPath, {});
    ASSERT_OK(r);
    db = *r;
  }
  std::shared_ptr<DB> db;
};

TEST_F(IndexTest, SaveAndLoadRoundTrip) {
  projects::Index idx;
  auto t1 = base::FromUnixNanos(1700000000123456789);
  // The paths run b, a, c on purpose: the loaded list must keep the saved order, so a load that
  // sorted by path would fail here.
  idx.Repos = {{"/src/b", "b", "https://h/b.git", "main", t1},
               {"/src/a", "a", "", "HEAD", {}},
               {"/src/c", "c", "", "refs/remotes/x", base::FromUnixNanos(1)}};
  idx.Roots = {"/src", "/work"};
  // Unlike Repos and Roots, hidden paths do not keep their order. They go in as z, b, a and must
  // come back sorted.
  idx.Hidden = {"/src/z", "/src/b", "/src/a"};
  idx.ScannedAt = base::FromUnixNanos(1700000000500000000);
  ASSERT_OK(db->SaveIndex(ctx::Background(), idx));

  auto got = db->LoadIndex(ctx::Background());
  ASSERT_OK(got);
  EXPECT_EQ(got->Repos, idx.Repos);
  EXPECT_EQ(got->Roots, idx.Roots);
  EXPECT_EQ(got->Hidden, (std::vector<std::string>{"/src/a", "/src/b", "/src/z"}));
  EXPECT_EQ(got->ScannedAt, idx.ScannedAt);

  // Reads the raw column to pin its unit: mtime holds whole nanoseconds, so the last digits 789
  // survive, and an unset time is stored as 0.
  auto rows = db->Query(ctx::Background(), "SELECT mtime FROM proj_repos ORDER BY pos");
  ASSERT_OK(rows);
  EXPECT_EQ(IntAt(rows->at(0), 0), 1700000000123456789);
  EXPECT_EQ(IntAt(rows->at(1), 0), 0);
  auto state = db->Query(ctx::Background(), "SELECT value FROM proj_state WHERE key = 'scanned_at'");
  ASSERT_OK(state);
  EXPECT_EQ(TextAt(state->at(0), 0), "2023-11-14T22:13:20.5Z");
}

TEST_F(IndexTest, ScanTimeForms) {
  projects::Index idx;
  ASSERT_OK(db->SaveIndex(ctx::Background(), idx));
  auto state = db->Query(ctx::Background(), "SELECT value FROM proj_state WHERE key = 'scanned_at'");
  ASSERT_OK(state);
  // An unset scan time is written as a year 1 text, not as 1970, and must still load as the
  // default SysTime.
  EXPECT_EQ(TextAt(state->at(0), 0), "0001-01-01T00:00:00Z");
  EXPECT_EQ(db->LoadIndex(ctx::Background())->ScannedAt, base::SysTime{});

  // An ns of 0 marks text that cannot be parsed, which must load as the default time and not as an
  // error. In the second case 03:04:05 at +02:00 is 01:04:05 UTC, or 1704157445 seconds; the third
  // adds one nanosecond to that same instant.
  const std::pair<std::string, int64_t> cases[] = {
      {"garbage", 0},
      {"2024-01-02T03:04:05+02:00", 1704157445000000000},
      {"2024-01-02T01:04:05.000000001Z", 1704157445000000001},
  };
  for (const auto& [text, ns] : cases) {
    ASSERT_OK(db->Exec(ctx::Background(), "UPDATE proj_state SET value = ? WHERE key = 'scanned_at'", {text}));
    auto got = db->LoadIndex(ctx::Background());
    ASSERT_OK(got);
    EXPECT_EQ(got->ScannedAt, ns == 0 ? base::SysTime{} : base::FromUnixNanos(ns)) << text;
  }
}

TEST_F(IndexTest, FailedSaveLeavesThePreviousIndex) {
  projects::Index first;
  first.Repos = {{"/a", "a", "", "", {}}};
  first.Roots = {"/r"};
  ASSERT_OK(db->SaveIndex(ctx::Background(), first));

  projects::Index dup;
  // The repeated path makes this save fail. The index saved before must then still load whole, so
  // a save may not leave its work half done.
  dup.Repos = {{"/x", "x", "", "", {}}, {"/x", "x", "", "", {}}};
  Err e = db->SaveIndex(ctx::Background(), dup);
  ASSERT_TRUE(e);
  EXPECT_EQ(apperr::CodeOf(e), "database");
  EXPECT_EQ(apperr::AsError(e)->Op, "store.projects.save");

  auto got = db->LoadIndex(ctx::Background());
  ASSERT_OK(got);
  EXPECT_EQ(got->Repos, first.Repos);
  EXPECT_EQ(got->Roots, first.Roots);
  // The connection is usable again after the rollback.
  EXPECT_OK(db->SaveIndex(ctx::Background(), first));
}

// Builds an unsaved record. The time is passed in milliseconds so that tests control the list
// order without depending on the clock.
model::Rewrite rw(const std::string& repo, int64_t ms, const std::string& tip = "t") {
  model::Rewrite r;
  r.RepoID = repo;
  r.Kind = "amend";
  r.OldBase = "ob";
  r.OldTip = "ot";
  r.NewBase = "nb";
  r.NewTip = tip;
  r.CreatedAt = base::FromUnixMillis(ms);
  return r;
}

TEST_F(IndexTest, RewriteLogKeepsNewestFiftyPerRepository) {
  // This record is older than all those of "repo". It would be the first to go if the limit
  // counted rows across repositories.
  auto other = rw("other", 5);
  ASSERT_OK(db->SaveRewrite(ctx::Background(), other));
  // Times run from 1001 to 1051 ms, so the 51st save pushes out the oldest record, tip "1", and
  // leaves "51" down to "2".
  for (int i = 1; i <= 51; ++i) {
    auto r = rw("repo", 1000 + i, std::to_string(i));
    ASSERT_OK(db->SaveRewrite(ctx::Background(), r));
  }
  auto list = db->ListRewrites(ctx::Background(), "repo", 100);
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 50u);
  EXPECT_EQ(list->front().NewTip, "51");
  EXPECT_EQ(list->back().NewTip, "2");
  EXPECT_EQ(db->ListRewrites(ctx::Background(), "other", 0)->size(), 1u);
  EXPECT_EQ(db->ListRewrites(ctx::Background(), "repo", 3)->size(), 3u);
  EXPECT_EQ(db->ListRewrites(ctx::Background(), "repo", -1)->size(), 50u);
}

TEST_F(IndexTest, RewritesWithEqualTimesListHigherIdFirst) {
  auto a = rw("repo", 7000, "a");
  auto b = rw("repo", 7000, "b");
  ASSERT_OK(db->SaveRewrite(ctx::Background(), a));
  ASSERT_OK(db->SaveRewrite(ctx::Background(), b));
  // SaveRewrite writes the new ID into the caller's record, which also lets the last check compare
  // the whole of a with the loaded row.
  EXPECT_GT(b.ID, a.ID);
  auto list = db->ListRewrites(ctx::Background(), "repo", 0);
  ASSERT_OK(list);
  EXPECT_EQ(list->at(0).NewTip, "b");
  EXPECT_EQ(list->at(1), a);
}

TEST_F(IndexTest, ZeroTimeBecomesNowCutToMillis) {
  model::Rewrite r = rw("repo", 0);
  // A default CreatedAt asks the save to use the current time. The ID of 99 shows that a value set
  // by the caller is replaced.
  r.CreatedAt = {};
  r.ID = 99;
  auto before = std::chrono::system_clock::now();
  ASSERT_OK(db->SaveRewrite(ctx::Background(), r));
  EXPECT_NE(r.ID, 99);
  // This compares at full clock precision, so the caller's copy must not be cut to milliseconds;
  // the cut shows only in the row read back below.
  EXPECT_GE(r.CreatedAt, before);
  auto got = db->GetRewrite(ctx::Background(), "repo", r.ID);
  ASSERT_OK(got);
  EXPECT_EQ(got->CreatedAt, base::FromUnixMillis(base::UnixMillis(r.CreatedAt)));
}

TEST_F(IndexTest, OtherRepositoriesRecordsAreNotFound) {
  auto r = rw("mine", 10);
  ASSERT_OK(db->SaveRewrite(ctx::Background(), r));
  // The ID exists but belongs to "mine". A lookup must match both repository and ID, and a
  // mismatch looks the same as a missing record.
  auto g = db->GetRewrite(ctx::Background(), "yours", r.ID);
  ASSERT_FALSE(g.ok());
  EXPECT_EQ(apperr::CodeOf(g.error()), "not_found");
  EXPECT_EQ(apperr::AsError(g.error())->Msg, "rewrite not found");
  Err d = db->DeleteRewrite(ctx::Background(), "yours", r.ID);
  EXPECT_EQ(apperr::CodeOf(d), "not_found");
  EXPECT_EQ(apperr::AsError(d)->Op, "store.rewrites.delete");
  // Proves that the refused delete under "yours" left the row in place, before the rightful delete
  // removes it.
  EXPECT_OK(db->GetRewrite(ctx::Background(), "mine", r.ID));
  EXPECT_OK(db->DeleteRewrite(ctx::Background(), "mine", r.ID));
  EXPECT_EQ(apperr::CodeOf(db->GetRewrite(ctx::Background(), "mine", r.ID).error()), "not_found");
}

}  // namespace
}  // namespace fq::store
