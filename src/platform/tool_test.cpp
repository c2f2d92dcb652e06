// Tests of the child reaper: ended children are waited for, and destroying it
// ends its thread while the children still running are left alone.
#include "platform/tool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/testing.h"

extern char** environ;

namespace fq::platform {
namespace tool_test {

pid_t spawnChild(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  return ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// Threads of this process that carry the reaper's name.
int reaperThreads() {
  int n = 0;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream comm(t.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == "fq-reaper") ++n;
  }
  return n;
}

TEST(ChildReaper, WaitsForEndedChildrenAndJoinsItsThreadOnDestruction) {
  const int before = reaperThreads();
  pid_t quick = spawnChild({"true"});
  pid_t slow = spawnChild({"sleep", "60"});
  ASSERT_GT(quick, 0);
  ASSERT_GT(slow, 0);
  {
    ChildReaper reaper;
    EXPECT_EQ(reaperThreads(), before) << "no thread before the first child";
    reaper.Adopt(quick);
    reaper.Adopt(slow);
    EXPECT_TRUE(fq::testing::WaitUntil([&] { return reaperThreads() == before + 1; }, std::chrono::seconds(60)));
    // The ended child is waited for by the reaper (no zombie left), the
    // running one stays adopted.
    ASSERT_TRUE(fq::testing::WaitUntil([&] { return reaper.Pending() == 1; }, std::chrono::seconds(60)));
    int status = 0;
    EXPECT_EQ(::waitpid(quick, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
  }
  // Destruction returned, so its thread has ended and is gone; the child it
  // still waited for runs on.
  EXPECT_EQ(reaperThreads(), before);
  EXPECT_EQ(::kill(slow, 0), 0);
  ::kill(slow, SIGKILL);
  int status = 0;
  EXPECT_EQ(::waitpid(slow, &status, 0), slow);
}

TEST(ChildReaper, StartDetachedLeavesNoZombie) {
  fq::testing::TempDir dir;
  const int before = processReaper().Pending();
  ASSERT_OK(startDetached({"/bin/sh", "-c", "exit 0"}, dir.path().string()));
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return processReaper().Pending() == before; }, std::chrono::seconds(60)));
}

}  // namespace tool_test
}  // namespace fq::platform
