// Tests of the lock-file scan and removal.
#include "git/lockfiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/testing.h"

namespace fq::git {
namespace {

namespace fs = std::filesystem;

// Builds real files in temporary folders and checks what the scan and the removal report.
// Comparing the relative paths as a list, in the order returned, tests the sorting along with the
// selection.
std::vector<std::string> rels(const std::vector<LockFile>& list) {
  std::vector<std::string> out;
  for (const auto& l : list) out.push_back(l.Rel);
  return out;
}

TEST(LockFilesTest, ScanSkipsGitsOwnFoldersAndSorts) {
  fq::testing::TempDir g;
  fq::testing::WriteFile(g / "refs/heads/main.lock", "12345");
  fq::testing::WriteFile(g / "index.lock", "");
  fq::testing::WriteFile(g / "objects/pack/x.lock", "");
  fq::testing::WriteFile(g / "logs/HEAD.lock", "");
  fq::testing::WriteFile(g / "config.LOCK", "");
  fq::testing::WriteFile(g / "a/b/c/d/e/f/deep.lock", "");    // depth 6: read
  fq::testing::WriteFile(g / "a/b/c/d/e/f/g/deeper.lock", "");  // depth 7: not read
  auto list = LockFiles(g.str());
  ASSERT_OK(list);
  EXPECT_EQ(rels(*list), (std::vector<std::string>{"a/b/c/d/e/f/deep.lock", "index.lock", "refs/heads/main.lock"}));
  // Index 2 is refs/heads/main.lock, the one file written with content: "12345" is 5 bytes.
  EXPECT_EQ(list->at(2).Size, 5);
  EXPECT_NE(list->at(2).ModTime, base::SysTime{});
}

TEST(LockFilesTest, LimitAndOddPaths) {
  fq::testing::TempDir g;
  // 250 files exceed the limit of 200, so the list must stop there without an error.
  for (int i = 0; i < 250; ++i) fq::testing::WriteFile(g / ("refs/l" + std::to_string(1000 + i) + ".lock"), "");
  auto list = LockFiles(g.str());
  ASSERT_OK(list);
  EXPECT_EQ(list->size(), kMaxLockFiles);

  // A path that is a plain file gives an empty list, while a missing one is an error.
  fq::testing::WriteFile(g / "plain", "");
  auto file = LockFiles((g / "plain").string());
  ASSERT_OK(file);
  EXPECT_TRUE(file->empty());
  EXPECT_FALSE(LockFiles((g / "missing").string()).ok());
}

TEST(LockFilesTest, RemoveReportsWhatWentAndIgnoresTheAlreadyGone) {
  fq::testing::TempDir g;
  fq::testing::WriteFile(g / "index.lock", "");
  fq::testing::WriteFile(g / "HEAD.lock", "");
  fq::testing::WriteFile(g / "refs/x.lock", "");
  auto removed = RemoveLockFiles(g.str());
  EXPECT_OK(removed.Error);
  // Byte order puts "H" before "i", so HEAD.lock comes first though index.lock was written
  // earlier.
  EXPECT_EQ(rels(removed.Removed), (std::vector<std::string>{"HEAD.lock", "index.lock", "refs/x.lock"}));
  EXPECT_FALSE(fs::exists(g / "index.lock"));
  EXPECT_TRUE(LockFiles(g.str())->empty());
  EXPECT_FALSE(RemoveLockFiles((g / "missing").string()).Error.ok());
}

}  // namespace
}  // namespace fq::git
