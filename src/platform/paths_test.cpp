// Tests of the per-user folders and the temporary-file sweep.
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>

#include "platform/tempclean.h"
#include "testing/testing.h"

namespace fq::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fq::testing::TempDir;
using fq::testing::WriteFile;

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  // The old value is saved the first time a name is set, so a second Set in the same test does not
  // replace what the destructor has to restore. A null value removes the variable.
  void Set(const char* name, const char* value) {
    if (saved_.count(name) == 0) {
      const char* old = std::getenv(name);
      // The text is copied at once because the pointer from getenv may not survive the setenv
      // below. An unset variable is kept as nullopt, which tells it from an empty one.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value == nullptr) {
      ::unsetenv(name);
    } else {
      ::setenv(name, value, 1);
    }
  }
  // This also runs when an ASSERT leaves the test early, so later tests in the process see the old
  // environment.
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The mask drops the file type that st_mode carries as well. A failed stat is reported with the
// path and yields 0, as st starts zeroed.
mode_t modeOf(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(Paths, FollowTheXDGFoldersAndCreateThemPrivate) {
  TempDir tmp;
  EnvGuard env;
  env.Set("HOME", tmp.str().c_str());
  // Three variables are unset and the fourth is relative; both cases must lead to the defaults
  // below HOME.
  for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME"}) env.Set(v, nullptr);
  env.Set("XDG_CACHE_HOME", "relative/ignored");
  env.Set("TMPDIR", "/var/tmp");
  auto [p, err] = Resolve();
  ASSERT_OK(err);
  EXPECT_EQ(p.Home, tmp.str());
  EXPECT_EQ(p.Config, tmp.str() + "/.config/Fernquill");
  EXPECT_EQ(p.UserData, tmp.str() + "/.local/share/Fernquill");
  EXPECT_EQ(p.Logs, tmp.str() + "/.local/state/Fernquill/logs");
  EXPECT_EQ(p.Cache, tmp.str() + "/.cache/Fernquill");
  EXPECT_EQ(p.Temp, "/var/tmp");
  EXPECT_EQ(p.Desktop, tmp.str() + "/Desktop");
  EXPECT_EQ(p.Documents, tmp.str() + "/Documents");
  // Resources comes from the running executable, not the environment, so that folder must hold
  // this test binary under exactly this name.
  EXPECT_TRUE(fs::exists(p.Resources + "/fq_platform_tests"));
  for (const auto& dir : {p.Config, p.UserData, p.Logs}) EXPECT_EQ(modeOf(dir), 0700u) << dir;
  // Nothing is cached on disk, so no cache folder is left behind.
  EXPECT_FALSE(fs::exists(p.Cache));
  EXPECT_EQ(p.ConfigFile("settings.json"), p.Config + "/settings.json");
  EXPECT_EQ(p.File("app.db"), p.UserData + "/app.db");
  EXPECT_EQ(p.Backups(), p.UserData + "/backups");
  EXPECT_EQ(p.AppTemp(), "/var/tmp/fernquill");
  auto m = p.Map();
  EXPECT_EQ(m.size(), 7u);
  EXPECT_EQ(m["config"], p.Config);
  EXPECT_EQ(m["userData"], p.UserData);
  EXPECT_EQ(m["resources"], p.Resources);

  // With absolute bases the application name is still appended, and logs still gets its own folder
  // below that: state becomes state/Fernquill/logs.
  env.Set("XDG_DATA_HOME", (tmp.str() + "/data").c_str());
  env.Set("XDG_CONFIG_HOME", (tmp.str() + "/config").c_str());
  env.Set("XDG_STATE_HOME", (tmp.str() + "/state").c_str());
  env.Set("XDG_CACHE_HOME", (tmp.str() + "/cache").c_str());
  auto [q, err2] = Resolve();
  ASSERT_OK(err2);
  EXPECT_EQ(q.Config, tmp.str() + "/config/Fernquill");
  EXPECT_EQ(q.UserData, tmp.str() + "/data/Fernquill");
  EXPECT_EQ(q.Logs, tmp.str() + "/state/Fernquill/logs");
  EXPECT_EQ(q.Cache, tmp.str() + "/cache/Fernquill");
}

TEST(Paths, FailureNamesTheFolderAndKeepsWhatWasResolved) {
  TempDir tmp;
  WriteFile(tmp / "blocker", "x");
  EnvGuard env;
  env.Set("HOME", tmp.str().c_str());
  env.Set("XDG_CONFIG_HOME", nullptr);
  env.Set("XDG_DATA_HOME", nullptr);
  // A regular file stands where the state folder should be, so creating blocker/Fernquill/logs
  // fails at its first step.
  env.Set("XDG_STATE_HOME", (tmp.str() + "/blocker").c_str());
  auto [p, err] = Resolve();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Text(), "resolve logs: mkdir " + tmp.str() + "/blocker: not a directory");
  EXPECT_EQ(p.Home, tmp.str());
  // Resolve works through config, user data and logs in that order and sets a field once its
  // folder exists. Config and UserData are therefore filled by the time logs fails, while Logs
  // stays empty.
  EXPECT_FALSE(p.Config.empty());
  EXPECT_FALSE(p.UserData.empty());
  EXPECT_TRUE(p.Logs.empty());
}

// Folders laid out as Resolve makes them, below one temporary folder.
Paths layout(const fs::path& root) {
  // The remaining fields stay empty, since MoveFromOldPlaces reads just the three folders made
  // here.
  Paths p;
  p.Home = root.string();
  p.Config = (root / "config").string();
  p.UserData = (root / "data").string();
  p.Logs = (root / "state/logs").string();
  for (const auto& d : {p.Config, p.UserData, p.Logs}) fs::create_directories(d);
  return p;
}

TEST(Paths, OldFilesMoveOnceToTheirFolders) {
  TempDir tmp;
  Paths p = layout(tmp.path());
  const fs::path data = p.UserData;
  WriteFile(data / "settings.json", "{\"theme\":\"dark\"}");
  WriteFile(data / "window-state.json", "{}");
  WriteFile(data / "logs/app-20260101-000000.000.log", "old log\n");
  WriteFile(data / "logs/panic.log", "");
  // The database is not among the old places, so it must stay in the data folder.
  WriteFile(data / "app.db", "db");

  auto moved = MoveFromOldPlaces(p);
  // Two single files and two logs: the logs folder is reported by the files in it, with no entry
  // of its own.
  ASSERT_EQ(moved.size(), 4u);
  for (const auto& m : moved) {
    EXPECT_FALSE(m.Error) << m.From << ": " << m.Error.Text();
    EXPECT_FALSE(fs::exists(m.From)) << m.From;
    EXPECT_TRUE(fs::exists(m.To)) << m.To;
  }
  EXPECT_EQ(fq::testing::ReadFile(p.ConfigFile("settings.json")), "{\"theme\":\"dark\"}");
  EXPECT_EQ(fq::testing::ReadFile(fs::path(p.Logs) / "app-20260101-000000.000.log"), "old log\n");
  EXPECT_TRUE(fs::exists(p.ConfigFile("window-state.json")));
  EXPECT_FALSE(fs::exists(data / "logs"));
  EXPECT_EQ(fq::testing::ReadFile(data / "app.db"), "db");

  // A second run finds none of the old names, so it has nothing to report. This is what makes the
  // move harmless to repeat at each start.
  EXPECT_TRUE(MoveFromOldPlaces(p).empty());
}

TEST(Paths, ATakenNewPlaceLeavesTheOldFileAlone) {
  TempDir tmp;
  Paths p = layout(tmp.path());
  WriteFile(fs::path(p.UserData) / "settings.json", "old");
  WriteFile(p.ConfigFile("settings.json"), "new");
  WriteFile(fs::path(p.UserData) / "logs/keep.log", "old log");
  WriteFile(fs::path(p.Logs) / "keep.log", "new log");
  auto moved = MoveFromOldPlaces(p);
  // A refused move is reported too, with its error set, so both files appear here although neither
  // moved.
  ASSERT_EQ(moved.size(), 2u);
  for (const auto& m : moved) EXPECT_TRUE(m.Error) << m.From;
  EXPECT_EQ(fq::testing::ReadFile(fs::path(p.UserData) / "settings.json"), "old");
  EXPECT_EQ(fq::testing::ReadFile(p.ConfigFile("settings.json")), "new");
  EXPECT_EQ(fq::testing::ReadFile(fs::path(p.UserData) / "logs/keep.log"), "old log");
  EXPECT_EQ(fq::testing::ReadFile(fs::path(p.Logs) / "keep.log"), "new log");
}

TEST(Paths, AMoveAcrossFileSystemsCopiesChecksAndRemoves) {
  TempDir tmp;
  // The process id keeps test runs that overlap from sharing this folder.
  const fs::path other = fs::path("/dev/shm") / ("fq-paths-" + std::to_string(::getpid()));
  struct stat a {}, b {};
  std::error_code ec;
  fs::create_directories(other / "config", ec);
  // The copying branch is reached when rename fails with EXDEV, which takes two different devices.
  // On a single one a plain rename would succeed and the test would show nothing about copying.
  if (ec || ::stat(tmp.str().c_str(), &a) != 0 || ::stat(other.c_str(), &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system to move across";
  Paths p = layout(tmp.path());
  p.Config = (other / "config").string();
  // The length is given because the text holds a zero byte, where a plain C string would end: 8
  // bytes, the zero and 16 more make 25.
  const std::string bytes("settings\0with a zero byte", 25);
  WriteFile(fs::path(p.UserData) / "settings.json", bytes);
  auto moved = MoveFromOldPlaces(p);
  fs::path to = p.ConfigFile("settings.json");
  // The result is read and the second folder removed before the first ASSERT, which could
  // otherwise return and leave the folder behind in /dev/shm.
  const std::string copied = fs::exists(to) ? fq::testing::ReadFile(to) : "";
  fs::remove_all(other, ec);
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_FALSE(moved[0].Error) << moved[0].Error.Text();
  EXPECT_EQ(copied, bytes);
  EXPECT_FALSE(fs::exists(fs::path(p.UserData) / "settings.json"));
}

// Sets both access and modification time back by the given age. The ASSERT leaves this helper
// alone, so a failure is recorded but the calling test carries on.
void age(const fs::path& p, std::chrono::seconds old) {
  auto t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - old);
  utimbuf times{t, t};
  ASSERT_EQ(::utime(p.c_str(), &times), 0);
}

TEST(CleanTemp, RemovesOnlyOldMatchingRegularFiles) {
  TempDir tmp;
  // A folder that does not exist counts as nothing to clean, not as an error.
  auto missing = CleanTemp((tmp / "missing").string(), {}, 24h);
  ASSERT_OK(missing);
  EXPECT_EQ(*missing, 0);

  struct Entry {
    std::string name;
    std::chrono::hours old;
    bool removed;
  } entries[] = {
      {"export_old", 25h, true},  {"export_new", 23h, false}, {"tmp_old", 25h, true},
      {"other_old", 25h, false},  {"tmp_exact", 24h, true},
  };
  // The entries differ in prefix and age: 23 hours is too young, and other_old has no listed
  // prefix. tmp_exact is dated back 24 hours before the sweep starts, so it is at the limit or
  // just past it and must go.
  for (const auto& e : entries) {
    WriteFile(tmp / e.name, "x");
    age(tmp / e.name, e.old);
  }
  // Folder and inner file are both old with a matching prefix, yet must stay: the sweep neither
  // removes folders nor looks inside them.
  fs::create_directories(tmp / "export_dir/inner");
  WriteFile(tmp / "export_dir/inner/export_deep", "x");
  age(tmp / "export_dir/inner/export_deep", 48h);
  age(tmp / "export_dir", 48h);
  // Followed to its target, this link would pass for an old regular file with a matching prefix.
  fs::create_symlink(tmp / "other_old", tmp / "export_link");

  auto n = CleanTemp(tmp.str(), {"export_", "tmp_"}, 24h);
  ASSERT_OK(n);
  // These are export_old, tmp_old and tmp_exact.
  EXPECT_EQ(*n, 3);
  for (const auto& e : entries) EXPECT_EQ(!fs::exists(tmp / e.name), e.removed) << e.name;
  EXPECT_TRUE(fs::exists(tmp / "export_dir/inner/export_deep"));
  EXPECT_TRUE(fs::is_symlink(tmp / "export_link"));

  // No prefixes and no age: every regular file a day old goes.
  WriteFile(tmp / "anything", "x");
  age(tmp / "anything", 30h);
  auto all = CleanTemp(tmp.str(), {}, std::chrono::seconds(0));
  ASSERT_OK(all);
  EXPECT_EQ(*all, 2);  // "anything" and "other_old"
  // At 23 hours this file outlives a sweep with age zero, so zero stands for a one-day limit
  // rather than for no limit.
  EXPECT_TRUE(fs::exists(tmp / "export_new"));
}

}  // namespace
}  // namespace fq::platform
