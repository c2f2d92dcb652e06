// Health commands: their argument lists, fsck's outcome handed back whole, and a real repository's objects.
#include "git/maintenance.h"

#include <gtest/gtest.h>

#include "testing/fakerunner.h"
#include "testing/gitrepo.h"

namespace fq::git {
namespace {

// Checks the maintenance commands through tables that pair a call with the arguments it must
// produce and the output and exit code it gets back. fsck, the object counts and the object walk
// also run on a real repository with one commit.
TEST(MaintenanceTest, ArgumentLists) {
  fq::testing::RunCommandTable({
      {"fsck problems",
       [](auto& c, auto& r) {
         RunResult res = Fsck(c, r);
         // Exit code 2 does not replace the result with a bare error, so the text of both streams
         // stays readable.
         EXPECT_FALSE(res.ok());
         EXPECT_EQ(res.Stdout, "missing blob x\n");
         EXPECT_EQ(res.Stderr, "error: bad\n");
       },
       {"fsck", "--no-progress", "--no-dangling"}, "missing blob x\n", 2, std::nullopt, "error: bad\n"},
      {"counts", [](auto& c, auto& r) { EXPECT_EQ(CountObjects(c, r).value(), "count: 1\n"); },
       {"count-objects", "-vH"}, "count: 1\n"},
      {"reachable objects",
       [](auto& c, auto& r) {
         int n = 0;
         // ++n < 1 is false on the first line, which ends the stream. Only "a" of the two lines
         // arrives, and stopping early still counts as success.
         EXPECT_OK(StreamReachableObjects(c, r, [&](std::string_view) { return ++n < 1; }));
         EXPECT_EQ(n, 1);
       },
       {"rev-list", "--objects", "--all"}, "a\nb f.txt\n"},
  });
}

TEST(MaintenanceTest, RealRepository) {
  fq::testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("f.txt", "x\n", "first");
  auto r = fq::testing::RunnerFor<Runner>(repo);
  auto c = ctx::Background();
  EXPECT_TRUE(Fsck(c, r).ok());
  auto counts = CountObjects(c, r);
  ASSERT_OK(counts);
  // One commit of one file makes three loose objects: the commit, its tree and the blob.
  EXPECT_NE(counts->find("count: 3"), std::string::npos);
  std::vector<std::string> lines;
  ASSERT_OK(StreamReachableObjects(c, r, [&](std::string_view l) {
    lines.emplace_back(l);
    return true;
  }));
  ASSERT_EQ(lines.size(), 3u);
  // The blob is listed last, with its path after the first space.
  EXPECT_EQ(lines[2].substr(lines[2].find(' ') + 1), "f.txt");
}

TEST(MaintenanceTest, GarbageCollect) {
  fq::testing::RunCommandTable({
      {"gc", [](auto& c, auto& r) { EXPECT_OK(GarbageCollect(c, r)); }, {"gc", "--quiet"}},
      {"gc fails", [](auto& c, auto& r) { EXPECT_FALSE(GarbageCollect(c, r).ok()); }, {"gc", "--quiet"}, "", 128},
  });
}

TEST(MaintenanceTest, WriteCommitGraph) {
  fq::testing::RunCommandTable({
      {"written", [](auto& c, auto& r) { EXPECT_OK(WriteCommitGraph(c, r)); }, {"commit-graph", "write", "--reachable"}},
      {"refused", [](auto& c, auto& r) { EXPECT_FALSE(WriteCommitGraph(c, r).ok()); },
       {"commit-graph", "write", "--reachable"}, "", 128},
  });
}

}  // namespace
}  // namespace fq::git
