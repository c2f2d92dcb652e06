// Tests of the spawner: how a child ended, its streams, environment and
// folder, cancellation of its whole group, and that no child is left a zombie.
#include "platform/spawn.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/tool.h"
#include "testing/testing.h"

namespace fq::platform {
namespace spawn_test {

using namespace std::chrono_literals;

std::string readToEnd(base::UniqueFd& fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  fd.reset();
  return out;
}

// Reads one line (the shell's "$!") from the child's output.
pid_t readPid(base::UniqueFd& fd) {
  std::string line;
  char ch;
  while (::read(fd.get(), &ch, 1) == 1 && ch != '\n') line += ch;
  return line.empty() ? -1 : static_cast<pid_t>(std::stol(line));
}

// Gone, or dead and only waiting for whoever reaps it now.
bool processGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

SpawnSpec shell(const std::string& script) {
  SpawnSpec s;
  s.Argv = {"/bin/sh", "-c", script};
  return s;
}

TEST(SpawnTest, ExitCodesAndSignals) {
  struct Case {
    std::string script;
    int code;
    int signal;
    std::string text;
  } cases[] = {
      {"exit 0", 0, 0, ""},
      {"exit 3", 3, 0, "exit status 3"},
      {"kill -TERM $$", -1, SIGTERM, "signal: Terminated"},
  };
  for (const auto& tc : cases) {
    auto p = Spawn(shell(tc.script));
    ASSERT_OK(p);
    ExitStatus st = p->Wait();
    EXPECT_EQ(st.Code, tc.code) << tc.script;
    EXPECT_EQ(st.Signal, tc.signal) << tc.script;
    EXPECT_EQ(st.Text(), tc.text) << tc.script;
    EXPECT_TRUE(p->Reaped());
  }
}

TEST(SpawnTest, InputOutputEnvironmentAndFolder) {
  fq::testing::TempDir dir;
  ::setenv("FQ_SPAWN_TEST_OURS", "leaked", 1);
  SpawnSpec s = shell("pwd -P; printf '%s|%s|' \"$FQ_GIVEN\" \"${FQ_SPAWN_TEST_OURS-unset}\"; cat; echo oops >&2");
  s.Dir = dir.path().string();
  s.Env = std::vector<std::string>{"FQ_GIVEN=given", "PATH=/usr/bin:/bin"};
  s.Stdin = Stdio::Pipe;
  s.Stdout = Stdio::Pipe;
  s.Stderr = Stdio::Pipe;
  auto p = Spawn(s);
  ::unsetenv("FQ_SPAWN_TEST_OURS");
  ASSERT_OK(p);
  ASSERT_EQ(::write(p->Stdin().get(), "fed", 3), 3);
  p->Stdin().reset();
  std::string out = readToEnd(p->Stdout());
  EXPECT_EQ(out, std::filesystem::canonical(dir.path()).string() + "\ngiven|unset|fed");
  EXPECT_EQ(readToEnd(p->Stderr()), "oops\n");
  EXPECT_TRUE(p->Wait().Success());

  // Streams not asked for are /dev/null: reading gives nothing at once.
  auto quiet = Spawn(shell("cat; echo lost"));
  ASSERT_OK(quiet);
  EXPECT_FALSE(quiet->Stdout().open());
  EXPECT_TRUE(quiet->Wait().Success());
}

TEST(SpawnTest, LargeOutputOnBothStreamsWhileFeedingInput) {
  // Each stream far beyond a pipe's buffer: a reader that drained one stream
  // at a time, or wrote all input first, would wait forever.
  const std::string input(4 << 20, 'i');
  auto out = runTool({"/bin/sh", "-c", "head -c 4194304 /dev/zero >&2 & cat; wait"}, input, 600s);
  ASSERT_OK(out);
  EXPECT_EQ(out->ExitCode, 0);
  EXPECT_EQ(out->Stdout.size(), input.size());
  EXPECT_EQ(out->Stderr.size(), size_t{4} << 20);
}

TEST(SpawnTest, MissingProgram) {
  SpawnSpec byPath;
  byPath.Argv = {"/nonexistent/fq-no-such-program"};
  SpawnSpec byName;
  byName.Argv = {"fq-no-such-program-on-path"};
  for (const SpawnSpec& s : {byPath, byName}) {
    auto p = Spawn(s);
    ASSERT_FALSE(p.ok()) << s.Argv[0];
    EXPECT_EQ(SpawnErrno(p.error()), ENOENT);
    EXPECT_EQ(p.error().Text(), "fork/exec " + s.Argv[0] + ": no such file or directory");
  }
  EXPECT_EQ(SpawnErrno(NewError("other")), 0);
}

TEST(SpawnTest, CancellationEndsTheWholeGroup) {
  SpawnSpec s = shell("sleep 300 & echo $!; wait");
  s.Stdout = Stdio::Pipe;
  auto p = Spawn(s);
  ASSERT_OK(p);
  const pid_t grandchild = readPid(p->Stdout());
  ASSERT_GT(grandchild, 0);
  auto c = ctx::WithCancel(ctx::Background());
  std::thread stop([&] {
    std::this_thread::sleep_for(50ms);
    c.Cancel();
  });
  auto st = p->Wait(c);
  stop.join();
  ASSERT_FALSE(st.ok());
  EXPECT_TRUE(ctx::IsCanceled(st.error()));
  EXPECT_TRUE(p->Reaped());
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return processGone(grandchild); }, 60s));
}

TEST(SpawnTest, WhatALeaderLeftBehindIsReachedBeforeItIsReaped) {
  SpawnSpec s = shell("sleep 300 & echo $!");
  s.Stdout = Stdio::Pipe;
  auto p = Spawn(s);
  ASSERT_OK(p);
  const pid_t grandchild = readPid(p->Stdout());
  ASSERT_GT(grandchild, 0);
  ASSERT_TRUE(p->Ended(true));
  EXPECT_FALSE(p->Reaped());
  p->Kill();
  EXPECT_TRUE(p->Wait().Success());
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return processGone(grandchild); }, 60s));
  p->Kill();  // after the reap: reaches nothing
}

// A leader that ends on its own: a plain wait leaves its group running; the
// wait that ends the group takes what is left of it with the leader.
TEST(SpawnTest, WaitEndingGroupTakesWhatTheLeaderLeft) {
  {
    SpawnSpec s = shell("sleep 300 & echo $!");
    s.Stdout = Stdio::Pipe;
    auto p = Spawn(s);
    ASSERT_OK(p);
    const pid_t grandchild = readPid(p->Stdout());
    EXPECT_TRUE(p->Wait().Success());
    p->Kill();  // the reaped leader's group is past reach
    EXPECT_FALSE(processGone(grandchild));
    ::kill(grandchild, SIGKILL);
  }
  SpawnSpec s = shell("sleep 300 & echo $!; exit 4");
  s.Stdout = Stdio::Pipe;
  auto p = Spawn(s);
  ASSERT_OK(p);
  const pid_t grandchild = readPid(p->Stdout());
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(p->WaitEndingGroup().Code, 4);
  EXPECT_TRUE(p->Reaped());
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return processGone(grandchild); }, 60s)) << "the group outlived its leader";
}

TEST(SpawnTest, ChildNobodyWaitsForIsReapedNotLeftAZombie) {
  const int before = processReaper().Pending();
  pid_t pid = -1;
  {
    auto p = Spawn(shell("exit 0"));
    ASSERT_OK(p);
    pid = p->Pid();
  }
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return processReaper().Pending() == before; }, 60s));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST(SpawnTest, WaitUntilDoneLeavesARunningChildRunning) {
  SpawnSpec s = shell("exec sleep 300");
  s.Group = ProcessGroup::Session;
  auto p = Spawn(s);
  ASSERT_OK(p);
  EXPECT_EQ(::getsid(p->Pid()), p->Pid());
  auto c = ctx::WithTimeout(ctx::Background(), 100ms);
  EXPECT_FALSE(p->WaitUntilDone(c).has_value());
  EXPECT_EQ(::kill(p->Pid(), 0), 0);
  EXPECT_FALSE(p->Reaped());
  p->Kill();
  auto done = p->WaitUntilDone(ctx::Background());
  ASSERT_TRUE(done.has_value());
  EXPECT_EQ(done->Signal, SIGKILL);
}

}  // namespace spawn_test
}  // namespace fq::platform
