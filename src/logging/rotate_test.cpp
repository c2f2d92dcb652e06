/*
 * Tests the rotating writer, the log listing and the tail reader against real files in temporary
 * folders. The writer tests use tiny size limits, so that a few bytes force a rotation, and then
 * compare file names and contents. Pruning and listing depend on modification times, so those
 * tests create files with set ages. Tests that check formatted local times switch the process to
 * UTC and undo it afterwards.
 */
#include "logging/rotate.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "testing/testing.h"

namespace fq::logging {
namespace {

namespace fs = std::filesystem;
using fq::testing::ReadFile;
using fq::testing::TempDir;
using fq::testing::WriteFile;

// Directory iteration has no fixed order, so the names are sorted for comparison. Folders are
// included, which lets a test see that one was left alone.
std::vector<std::string> logNames(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// An older file with a chosen age, so that pruning order is deterministic.
void oldFile(const fs::path& p, int hoursAgo) {
  WriteFile(p, "old\n");
  // The time is set after the write, because writing would move it back to now.
  fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(hoursAgo));
}

TEST(RotatingWriterTest, StartsWithOneEmptyPrivateFileNamedByTheClock) {
  TempDir tmp;
  std::string dir = (tmp / "logs" / "deep").string();
  // The empty prefix and the two zeros ask for the defaults: "app", kDefaultMaxBytes and
  // kDefaultMaxFiles.
  auto w = NewRotatingWriter(dir, "", 0, 0);
  ASSERT_OK(w);
  EXPECT_EQ((*w)->MaxBytes(), kDefaultMaxBytes);
  EXPECT_EQ((*w)->MaxFiles(), kDefaultMaxFiles);
  auto names = logNames(dir);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(app-\d{8}-\d{6}\.\d{3}\.log)"))) << names[0];
  EXPECT_EQ((*w)->CurrentPath(), dir + "/" + names[0]);
  EXPECT_EQ(fs::file_size((*w)->CurrentPath()), 0u);
  struct stat st {};
  ASSERT_EQ(::stat((*w)->CurrentPath().c_str(), &st), 0);
  // The mask keeps only the permission bits; st_mode also holds the file type.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(RotatingWriterTest, SameMillisecondGetsCounterNames) {
  TempDir tmp;
  setenv("TZ", "UTC", 1);
  // Makes the C library read TZ again, so that the local time in the file names is UTC.
  tzset();
  // A clock that stands still gives each file the same stamp, 20231114-221320.123, so only the
  // counter can tell them apart.
  auto fixed = [] { return base::FromUnixMillis(1700000000123LL); };
  auto w = NewRotatingWriter(tmp.str(), "app", 10, 10, fixed);
  ASSERT_OK(w);
  // Ten bytes fill the first file exactly. "x" would make 11 and opens "-1"; the next ten bytes
  // would make 11 there and open "-2".
  ASSERT_OK((*w)->Write("0123456789"));
  ASSERT_OK((*w)->Write("x"));
  ASSERT_OK((*w)->Write("0123456789"));
  unsetenv("TZ");
  tzset();
  // The name without a counter comes last because '-' sorts before '.'.
  EXPECT_EQ(logNames(tmp.path()), (std::vector<std::string>{"app-20231114-221320.123-1.log",
                                                            "app-20231114-221320.123-2.log",
                                                            "app-20231114-221320.123.log"}));
  EXPECT_EQ(ReadFile(tmp / "app-20231114-221320.123.log"), "0123456789");
  EXPECT_EQ(ReadFile(tmp / "app-20231114-221320.123-1.log"), "x");
}

TEST(RotatingWriterTest, RotatesBeforeTheLimitWouldBePassedAndNeverSplitsARecord) {
  TempDir tmp;
  // The limit of 100 files keeps pruning from removing any file this test reads back.
  auto w = NewRotatingWriter(tmp.str(), "app", 10, 100);
  ASSERT_OK(w);
  std::string first = (*w)->CurrentPath();
  ASSERT_OK((*w)->Write("12345"));
  ASSERT_OK((*w)->Write("67890"));  // exactly at the limit: same file
  EXPECT_EQ((*w)->CurrentPath(), first);
  EXPECT_EQ(ReadFile(first), "1234567890");

  ASSERT_OK((*w)->Write("a"));
  std::string second = (*w)->CurrentPath();
  EXPECT_NE(second, first);
  EXPECT_EQ(ReadFile(second), "a");

  // A record longer than the limit goes whole into a fresh file...
  std::string big(25, 'b');
  // The current file holds 1 byte, so 25 more pass the limit and rotate first; the new file then
  // takes all 25.
  ASSERT_OK((*w)->Write(big));
  std::string third = (*w)->CurrentPath();
  EXPECT_NE(third, second);
  EXPECT_EQ(ReadFile(third), big);
  // ...and the next record rotates.
  ASSERT_OK((*w)->Write("c"));
  // At 25 bytes the file is already past the limit of 10, so even one more byte starts a new file.
  EXPECT_NE((*w)->CurrentPath(), third);
}

TEST(RotatingWriterTest, LongRecordIntoAnEmptyFileStaysThere) {
  TempDir tmp;
  // The record is 10 bytes against a limit of 4. Rotating would not help, since the file is still
  // empty.
  auto w = NewRotatingWriter(tmp.str(), "app", 4, 5);
  ASSERT_OK(w);
  std::string first = (*w)->CurrentPath();
  auto n = (*w)->Write("0123456789");
  ASSERT_OK(n);
  EXPECT_EQ(*n, 10u);
  EXPECT_EQ((*w)->CurrentPath(), first);
  EXPECT_EQ(ReadFile(first), "0123456789");
}

TEST(RotatingWriterTest, PrunesOlderLogFilesIncludingTheCrashLog) {
  TempDir tmp;
  // The number in the name is the age in hours, so app-old1.log is the newest of these and
  // panic.log, at 6 hours, the oldest log.
  for (int i = 1; i <= 5; ++i) oldFile(tmp / ("app-old" + std::to_string(i) + ".log"), i);
  oldFile(tmp / "panic.log", 6);
  oldFile(tmp / "notes.txt", 100);
  // A folder with a ".log" name must be neither counted nor deleted.
  fs::create_directory(tmp / "kept.log");

  // Start: the new file plus the two newest older ones.
  auto w = NewRotatingWriter(tmp.str(), "app", 1, 3);
  ASSERT_OK(w);
  std::string current = fs::path((*w)->CurrentPath()).filename();
  EXPECT_EQ(logNames(tmp.path()),
            (std::vector<std::string>{current, "app-old1.log", "app-old2.log", "kept.log", "notes.txt"}));

  // A rotation prunes again; the file just closed is now the newest older one.
  ASSERT_OK((*w)->Write("a"));
  // With a limit of 1 byte, "a" fills the current file and "b" rotates. The two places for older
  // files go to the one just closed and app-old1.log, so app-old2.log is deleted.
  ASSERT_OK((*w)->Write("b"));
  auto files = (*w)->Files();
  ASSERT_OK(files);
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0].Name, fs::path((*w)->CurrentPath()).filename());
  EXPECT_EQ((*files)[2].Name, "app-old1.log");
  EXPECT_FALSE(fs::exists(tmp / "app-old2.log"));

  // Lowering the file limit prunes at once: only the current file is left.
  oldFile(tmp / "panic.log", 0);
  (*w)->SetLimits(0, 1);
  // The zero passed for the size limit restores the default, replacing the limit of 1 byte.
  EXPECT_EQ((*w)->MaxBytes(), kDefaultMaxBytes);
  files = (*w)->Files();
  ASSERT_OK(files);
  ASSERT_EQ(files->size(), 1u);
  EXPECT_EQ((*files)[0].Name, fs::path((*w)->CurrentPath()).filename());
  EXPECT_TRUE(fs::exists(tmp / "kept.log"));
  EXPECT_TRUE(fs::exists(tmp / "notes.txt"));
}

TEST(RotatingWriterTest, WriteAfterCloseOpensAFreshFile) {
  TempDir tmp;
  auto w = NewRotatingWriter(tmp.str(), "app", 0, 0);
  ASSERT_OK(w);
  std::string first = (*w)->CurrentPath();
  ASSERT_OK((*w)->Close());
  EXPECT_EQ((*w)->CurrentPath(), "");
  // A second Close must succeed without doing anything.
  ASSERT_OK((*w)->Close());
  ASSERT_OK((*w)->Write("late\n"));
  EXPECT_NE((*w)->CurrentPath(), "");
  EXPECT_EQ(ReadFile((*w)->CurrentPath()), "late\n");
}

TEST(RotatingWriterTest, FailsWhenTheFolderCannotBeMade) {
  TempDir tmp;
  WriteFile(tmp / "file", "x");
  // The parent of "logs" is a regular file, so the folder cannot be created and no writer is
  // returned.
  auto w = NewRotatingWriter((tmp / "file" / "logs").string(), "app", 0, 0);
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().Text().find("not a directory"), std::string::npos) << w.error().Text();
}

TEST(ListLogFilesTest, NewestFirstWithSizes) {
  TempDir tmp;
  oldFile(tmp / "b.log", 2);
  oldFile(tmp / "a.log", 1);
  WriteFile(tmp / "c.txt", "x");
  auto files = ListLogFiles(tmp.str());
  ASSERT_OK(files);
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].Name, "a.log");
  // oldFile writes "old" and a line feed, which is 4 bytes.
  EXPECT_EQ((*files)[0].Size, 4);
  EXPECT_EQ((*files)[1].Name, "b.log");
  EXPECT_LT((*files)[1].ModTime, (*files)[0].ModTime);
  // A missing folder is an error, not an empty list.
  EXPECT_FALSE(ListLogFiles((tmp / "missing").string()));

  setenv("TZ", "UTC", 1);
  tzset();
  // The fraction is 120000000 ns, and the expected text drops its trailing zeros: ".12".
  EXPECT_EQ(ToJSON(LogFile{"app.log", 12, base::FromUnixNanos(1700000000120000000LL)}).dump(),
            R"({"name":"app.log","size":12,"modTime":"2023-11-14T22:13:20.12Z"})");
  unsetenv("TZ");
  tzset();
}

TEST(TailTest, ReadsTheLastLinesOfTheWindow) {
  TempDir tmp;
  struct Case {
    std::string name;
    std::string content;
    int64_t window;
    int lines;
    std::vector<std::string> want;
  };
  // A window or line count of 0 selects the default. The three-line text is 15 bytes: a window of
  // 12 starts at offset 3, inside "aaaa", so the remaining "a" is dropped and two whole lines are
  // left.
  const Case cases[] = {
      {"empty", "", 0, 0, {}},
      {"whole file, trailing blank lines dropped", "a\nb\r\n\n\n", 0, 0, {"a", "b\r"}},
      {"no final line feed", "a\nb", 0, 0, {"a", "b"}},
      {"line limit", "1\n2\n3\n4\n", 0, 2, {"3", "4"}},
      // The window starts exactly at a line start, and that line is still dropped.
      {"first piece dropped", "aaaa\nbbbb\ncccc\n", 10, 0, {"cccc"}},
      {"window inside a line", "aaaa\nbbbb\ncccc\n", 12, 0, {"bbbb", "cccc"}},
  };
  for (const auto& c : cases) {
    auto p = tmp / "t.log";
    WriteFile(p, c.content);
    auto got = Tail(p.string(), c.window, c.lines);
    ASSERT_OK(got);
    EXPECT_EQ(*got, c.want) << c.name;
  }
  auto missing = Tail((tmp / "nope.log").string(), 0, 0);
  ASSERT_FALSE(missing);
}

TEST(TailTest, LargeFileGivesAtMost500CompleteLinesFromTheLastMiB) {
  TempDir tmp;
  std::string content;
  int n = 0;
  while (content.size() < 3 * 1024 * 1024) content += "line " + std::to_string(n++) + " " + std::string(40, 'x') + "\n";
  WriteFile(tmp / "big.log", content);
  auto got = Tail((tmp / "big.log").string(), 0, 0);
  ASSERT_OK(got);
  // A line is about 52 bytes, so 1 MiB holds some 20,000 of them and the default of 500 lines is
  // what limits the result.
  ASSERT_EQ(got->size(), 500u);
  EXPECT_EQ(got->back(), "line " + std::to_string(n - 1) + " " + std::string(40, 'x'));
  // Numbering starts at 0, so the last line is n - 1 and the first of the last 500 is n - 500.
  EXPECT_EQ(got->front(), "line " + std::to_string(n - 500) + " " + std::string(40, 'x'));
  got = Tail((tmp / "big.log").string(), 0, 20);
  ASSERT_OK(got);
  EXPECT_EQ(got->size(), 20u);
}

}  // namespace
}  // namespace fq::logging
