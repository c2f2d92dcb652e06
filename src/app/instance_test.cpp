// The single-instance lock: hand-over of a second start, the private folder
// and socket, and the lock's release.
#include "app/instance.h"

#include <sys/stat.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "gtest/gtest.h"
#include "testing/testing.h"

namespace fq::app {
namespace {

// Exercises the lock with real files and sockets in a temporary folder, reached by pointing
// XDG_RUNTIME_DIR at it. Both starts live in one process, which works because flock conflicts
// between separate opens of a file, even within a process. The first test goes from taking the
// lock through a hand-over to taking it again; the second covers the folder's mode alone.
mode_t modeOf(const std::string& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(SingleInstance, SecondStartHandsOverArgumentsAndWorkingFolder) {
  testing::TempDir dir;
  const std::string folder = dir.str() + "/rt";
  bool handed = true;
  auto first = singleInstance::take(folder, {"ignored"}, "/", &handed);
  // take does not make the folder; instanceDir does.
  EXPECT_FALSE(first.ok());

  ::setenv("XDG_RUNTIME_DIR", dir.str().c_str(), 1);
  auto made = instanceDir("fq-test");
  ASSERT_OK(made.error());
  EXPECT_EQ(modeOf(*made), 0700u);

  auto primary = singleInstance::take(*made, {}, "/", &handed);
  ASSERT_OK(primary.error());
  ASSERT_NE(*primary, nullptr);
  EXPECT_FALSE(handed);
  EXPECT_EQ(modeOf(*made + "/instance.sock"), 0600u);

  // The handler runs on the listener's thread, so what it stores is guarded here.
  std::mutex mu;
  std::vector<std::string> gotArgs;
  std::string gotCwd;
  std::atomic<bool> got{false};
  (*primary)->listen(
      [&](std::vector<std::string> args, std::string cwd) {
        std::lock_guard lock(mu);
        gotArgs = std::move(args);
        gotCwd = std::move(cwd);
        got = true;
      },
      {});

  auto second = singleInstance::take(*made, {"fernquill://logs", "/a b"}, "/work dir", &handed);
  ASSERT_OK(second.error());
  EXPECT_TRUE(handed);
  EXPECT_EQ(*second, nullptr);
  // The acknowledgement comes before the handler runs, so take may return first; this waits up to
  // 100 times 20 ms, two seconds.
  for (int i = 0; i < 100 && !got; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(got);
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(gotArgs, (std::vector<std::string>{"fernquill://logs", "/a b"}));
    EXPECT_EQ(gotCwd, "/work dir");
  }

  (*primary)->close();
  // Succeeds only if close() let go of the lock; otherwise this start would try to hand over.
  auto next = singleInstance::take(*made, {}, "/", &handed);
  ASSERT_OK(next.error());
  EXPECT_FALSE(handed);
  EXPECT_NE(*next, nullptr);
  ::unsetenv("XDG_RUNTIME_DIR");
}

TEST(SingleInstance, LoosePermissionsOnTheFolderAreTightened) {
  testing::TempDir dir;
  ::setenv("XDG_RUNTIME_DIR", dir.str().c_str(), 1);
  // mkdir's mode is cut by the umask, for example to 0755 under 022, so the chmod after it makes
  // the folder truly open to all.
  ASSERT_EQ(::mkdir((dir.str() + "/loose").c_str(), 0777), 0);
  ::chmod((dir.str() + "/loose").c_str(), 0777);
  auto made = instanceDir("loose");
  ASSERT_OK(made.error());
  EXPECT_EQ(modeOf(*made), 0700u);
  ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace fq::app
