// Restoring chosen parts of a stash entry on real repositories: hunks, lines
// and whole files, the dry run's skips and conflicts, the kinds of change
// that only restore whole, and a stash diff's fingerprint and line cap.
#include <gtest/gtest.h>

#include <filesystem>

#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::hunks;
using testsupport::numbered;
using testsupport::whole;

class StashRestoreTest : public testsupport::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo.Write("a.txt", numbered(20));
    repo.Write("b.txt", "bee\n");
    repo.Write("c.txt", numbered(8));
    repo.Write("d.txt", "doomed\n");
    repo.Write("r.txt", numbered(12));
    repo.Write("bin.dat", std::string("\0\1\2", 3));
    repo.Commit("base");
    repo.Write("a.txt", numbered(20, {{2, "two"}, {16, "sixteen"}}));
    repo.Write("b.txt", "bee\nbuzz\n");
    repo.Write("c.txt", numbered(8, {{4, "four"}}));
    repo.Write("bin.dat", std::string("\0\3\4", 3));
    fs::remove(repo / "d.txt");
    repo.Git({"mv", "r.txt", "moved.txt"});
    repo.Write("u.txt", "untracked\n");
    repo.Git({"stash", "push", "-u", "-m", "work"});
    id = open();
  }
  model::RestoreStashSelectionResult out;
  Err restore(std::vector<model::StashPathSelection> paths, const std::string& ref = "stash@{0}") {
    return stashes->RestoreStashSelection(c, id, ref, {std::move(paths)}, out);
  }
  std::string id;
};

TEST_F(StashRestoreTest, HunksLinesAndWholeFilesAreRestoredThenSkippedWhenPresent) {
  repo.Write("b.txt", "mine\n");
  const std::string before = picture();
  auto shown = stashes->StashDiff(c, id, "stash@{0}", "a.txt");
  ASSERT_OK(shown);
  ASSERT_EQ(shown->Hunks.size(), 2u);
  ASSERT_OK(restore({hunks("a.txt", {{1, {}}}, shown->Fingerprint), whole("b.txt"), whole("u.txt"),
                     hunks("c.txt", {{0, {4}}})}));
  EXPECT_EQ(out.Ref, "stash@{0}");
  EXPECT_EQ(out.Paths, (std::vector<std::string>{"a.txt", "b.txt", "u.txt", "c.txt"}));
  EXPECT_EQ(out.Files, 4);
  EXPECT_EQ(out.Hunks, 3);
  EXPECT_EQ(out.Additions, 3);
  EXPECT_EQ(out.Deletions, 1);
  EXPECT_EQ(repo.Read("a.txt"), numbered(20, {{16, "sixteen"}}));
  EXPECT_EQ(repo.Read("b.txt"), "bee\nbuzz\n");
  EXPECT_EQ(repo.Read("u.txt"), "untracked\n");
  // Line 4 of the hunk is "+four": added beside the old line, which stays.
  EXPECT_EQ(repo.Read("c.txt"), numbered(8, {{4, "line 4\nfour"}}));
  EXPECT_EQ(repo.Git({"diff", "--cached"}), "") << "the index is never changed";
  EXPECT_EQ(repo.Git({"stash", "list"}), "stash@{0}: On main: work\n");
  EXPECT_EQ(out.Snapshot.Action, "restore-stash-selection");
  EXPECT_EQ(out.Snapshot.Path, "Restore selection from stash@{0}");

  ASSERT_OK(restore({hunks("a.txt", {{1, {}}})}));
  EXPECT_EQ(out.Skipped, (std::vector<std::string>{"a.txt"}));
  EXPECT_TRUE(out.Paths.empty());
  EXPECT_EQ(out.Files, 0);

  auto listed = changes->Snapshots(id);
  ASSERT_OK(listed);
  ASSERT_EQ(listed->size(), 2u);
  ASSERT_OK(changes->RestoreSnapshot(c, id, (*listed)[0].ID));
  ASSERT_OK(changes->RestoreSnapshot(c, id, (*listed)[1].ID));
  fs::remove(repo / "u.txt");
  EXPECT_EQ(picture(), before);
}

TEST_F(StashRestoreTest, ConflictsAreAllListedBeforeAnythingIsWritten) {
  repo.Write("a.txt", numbered(20, {{2, "other"}}));
  repo.Write("c.txt", numbered(8, {{3, "x"}, {4, "y"}, {5, "z"}}));
  const std::string before = picture();
  Err e = restore({whole("b.txt"), hunks("a.txt", {{0, {}}}), hunks("c.txt", {{0, {}}})});
  ASSERT_TRUE(apperr::Is(e, apperr::Kind::GitConflict)) << e.Text();
  EXPECT_NE(e.Text().find("patch does not apply: a.txt, c.txt"), std::string::npos) << e.Text();
  EXPECT_EQ(out.Conflicts, (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_TRUE(out.Paths.empty());
  EXPECT_FALSE(out.Snapshot.ID.empty()) << "the snapshot is kept for the recovery panel";
  EXPECT_EQ(picture(), before);
}

TEST_F(StashRestoreTest, KindsThatRestoreOnlyWhole) {
  const std::string before = picture();
  struct Case {
    model::StashPathSelection sel;
    apperr::Kind code;
    std::string message;
  };
  const std::vector<Case> cases = {
      {hunks("d.txt", {{0, {}}}), apperr::Kind::Validation, "renames and deletions can only be restored whole: d.txt"},
      {hunks("moved.txt", {{0, {}}}), apperr::Kind::Validation, "renames and deletions can only be restored whole: moved.txt"},
      {hunks("bin.dat", {{0, {}}}), apperr::Kind::Validation, "binary or submodule changes can only be restored whole: bin.dat"},
      {hunks("u.txt", {{0, {}}}), apperr::Kind::Validation, "untracked stash entries can only be restored whole: u.txt"},
      {whole("nowhere.txt"), apperr::Kind::GitStale, "path is no longer in the stash: nowhere.txt"},
      {hunks("a.txt", {{5, {}}}), apperr::Kind::GitStale, "hunk 5 out of range"},
  };
  for (const auto& k : cases) {
    Err e = restore({whole("b.txt"), k.sel});
    ASSERT_TRUE(apperr::Is(e, k.code)) << e.Text();
    EXPECT_NE(e.Text().find(k.message), std::string::npos) << e.Text();
  }
  EXPECT_EQ(picture(), before);
  auto listed = changes->Snapshots(id);
  ASSERT_OK(listed);
  EXPECT_TRUE(listed->empty()) << "a refused plan saves nothing";

  ASSERT_OK(restore({whole("d.txt"), whole("moved.txt"), whole("bin.dat")}));
  EXPECT_FALSE(fs::exists(repo / "d.txt"));
  EXPECT_EQ(repo.Read("moved.txt"), numbered(12));
  EXPECT_EQ(repo.Read("bin.dat"), std::string("\0\3\4", 3));
}

TEST_F(StashRestoreTest, AShownDiffGoesStaleWhenTheReferenceNamesAnotherEntry) {
  auto shown = stashes->StashDiff(c, id, "stash@{0}", "b.txt");
  ASSERT_OK(shown);
  auto again = stashes->StashDiff(c, id, " stash@{0} ", "b.txt");
  ASSERT_OK(again);
  EXPECT_EQ(shown->Fingerprint, again->Fingerprint);
  EXPECT_EQ(shown->Fingerprint.size(), 64u);
  Err twice = restore({hunks("b.txt", {{0, {}}}, "one"), hunks("b.txt", {{0, {}}}, "two")});
  ASSERT_TRUE(apperr::Is(twice, apperr::Kind::GitStale)) << twice.Text();
  EXPECT_NE(twice.Text().find("the stash changed since it was shown: b.txt"), std::string::npos);

  repo.Write("b.txt", "bee\nother\n");
  repo.Git({"stash", "push", "-m", "newer"});
  const std::string before = picture();
  Err e = restore({hunks("b.txt", {{0, {}}}, shown->Fingerprint)});
  ASSERT_TRUE(apperr::Is(e, apperr::Kind::GitStale)) << e.Text();
  EXPECT_EQ(picture(), before);
  Err gone = restore({whole("b.txt")}, "stash@{5}");
  ASSERT_TRUE(apperr::Is(gone, apperr::Kind::GitStashFailed));
  EXPECT_NE(gone.Text().find("stash entry not found: stash@{5}"), std::string::npos);
  for (const std::string bad : {"", "-p"}) {
    auto d = stashes->StashDiff(c, id, bad, "b.txt");
    ASSERT_FALSE(d.ok());
    EXPECT_NE(d.error().Text().find("invalid stash"), std::string::npos);
  }
  auto badPath = stashes->StashDiff(c, id, "stash@{0}", "-b");
  ASSERT_FALSE(badPath.ok());
  EXPECT_NE(badPath.error().Text().find("invalid path"), std::string::npos);
}

TEST_F(StashRestoreTest, StashDiffKeepsAtMostFiveThousandLines) {
  for (const int n : {4999, 5000}) {
    repo.Git({"stash", "clear"});
    std::string big;
    for (int i = 0; i < n; ++i) big += std::to_string(i) + "\n";
    repo.Write("b.txt", big);
    repo.Git({"stash", "push"});
    auto d = stashes->StashDiff(c, id, "stash@{0}", "b.txt");
    ASSERT_OK(d);
    size_t lines = 0;
    for (const auto& h : d->Hunks) lines += h.Lines.size();
    // One removed line ("bee") and n added ones.
    EXPECT_EQ(lines, std::min<size_t>(static_cast<size_t>(n) + 1, 5000u)) << n;
    EXPECT_EQ(d->Truncated, n + 1 > 5000) << n;
  }
}

}  // namespace
}  // namespace fq::service
