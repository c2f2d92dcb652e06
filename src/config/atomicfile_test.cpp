// Tests of the durable whole-file write under a disk that fills up.
#include "config/atomicfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "config/store.h"
#include "testing/testing.h"

namespace fq::config {
namespace {

namespace fs = std::filesystem;
using fq::testing::ReadFile;
using fq::testing::TempDir;
using fq::testing::WriteFile;

// Directory iteration has no fixed order, so the names are sorted before they are compared. The
// list takes in every entry of the folder, so a leftover temporary shows up as an extra name.
std::vector<std::string> atomicFolderNames(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AtomicFile, AFullDiskKeepsTheOldFileAndLeavesNoTemporary) {
  TempDir tmp;
  const fs::path path = tmp / "window-state.json";
  WriteFile(path, "old content\n");
  {
    // The fault is tied to this test's folder and refuses from the first matching write on. Of the
    // 10000 bytes, 5000 still reach the temporary, so the cleanup is tried on a half-written file.
    // The block ends the fault before the second, successful write below.
    ScopedWriteFault full(1, tmp.path().string());
    Err e = WriteFileAtomic(path.string(), std::string(10000, 'n'), 0600, "app.window-state");
    EXPECT_EQ(apperr::CodeOf(e), "io");
    EXPECT_EQ(apperr::AsError(e)->Op, "app.window-state.write");
    EXPECT_NE(e.Text().find("space left on device"), std::string::npos) << e.Text();
    EXPECT_EQ(full.Writes(), 1);
  }
  EXPECT_EQ(ReadFile(path), "old content\n");
  EXPECT_EQ(atomicFolderNames(tmp.path()), std::vector<std::string>{"window-state.json"});

  // The same target is written again once the fault is gone, which shows that the failed attempt
  // left nothing in the way.
  ASSERT_OK(WriteFileAtomic(path.string(), "new\n", 0600));
  EXPECT_EQ(ReadFile(path), "new\n");
  struct stat sb {};
  ASSERT_EQ(::stat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  EXPECT_EQ(atomicFolderNames(tmp.path()), std::vector<std::string>{"window-state.json"});
}

TEST(AtomicFile, TheSeamCountsOnlyMatchingWritesAndFailsFromTheNth) {
  TempDir tmp;
  // The three "a-" writes come first and must not use up the count. Then "b-1" and "b-2" are
  // writes 1 and 2 and pass, while "b-3" and "b-4" are writes 3 and 4 and are refused, hence the
  // total of 4.
  ScopedWriteFault third(3, "b-");
  for (int i = 0; i < 3; ++i) ASSERT_OK(WriteFileAtomic((tmp / ("a-" + std::to_string(i))).string(), "x"));
  ASSERT_OK(WriteFileAtomic((tmp / "b-1").string(), "x"));
  ASSERT_OK(WriteFileAtomic((tmp / "b-2").string(), "x"));
  EXPECT_FALSE(WriteFileAtomic((tmp / "b-3").string(), "x").ok());
  EXPECT_FALSE(WriteFileAtomic((tmp / "b-4").string(), "x").ok()) << "a full disk stays full";
  EXPECT_EQ(third.Writes(), 4);
  EXPECT_FALSE(fs::exists(tmp / "b-3"));
}

TEST(AtomicFile, SettingsUnderAFullDiskStayAsTheyWere) {
  TempDir tmp;
  auto [store, err] = Store::Open((tmp / "settings.json").string());
  ASSERT_OK(err);
  ASSERT_OK(store->Update([](Settings& s) -> Err {
                   s.Theme = "light";
                   return nullptr;
                 }).second);
  const std::string before = ReadFile(tmp / "settings.json");
  {
    // Armed only after the "light" update is on disk and its bytes are kept in `before`, so that
    // there is an older state to fall back to.
    ScopedWriteFault full(1);
    auto [cur, uerr] = store->Update([](Settings& s) -> Err {
      s.Theme = "dark";
      return nullptr;
    });
    EXPECT_EQ(apperr::CodeOf(uerr), "io");
    // Update hands back the settings in force together with the error, so the refused "dark" must
    // not show up in memory either.
    EXPECT_EQ(cur.Theme, "light");
  }
  EXPECT_EQ(ReadFile(tmp / "settings.json"), before);
  EXPECT_EQ(atomicFolderNames(tmp.path()), std::vector<std::string>{"settings.json"});
}

}  // namespace
}  // namespace fq::config
