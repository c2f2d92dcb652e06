// Tests of the shared test support: fixture isolation, templates, the fake runner.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "git/runner.h"
#include "testing/fakerunner.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"

namespace fq::testing {
namespace {

std::string envOr(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "<unset>";
}

std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

TEST(GitRepoTest, FixturesKeepTheirHomesToThemselves) {
  GitRepo a;
  a.Init();
  GitRepo b;
  b.Init();
  a.Git({"config", "--global", "fq.owner", "a"});
  b.Git({"config", "--global", "fq.owner", "b"});
  EXPECT_EQ(trimmed(a.Git({"config", "--global", "fq.owner"})), "a");
  EXPECT_EQ(trimmed(b.Git({"config", "--global", "fq.owner"})), "b");
  EXPECT_EQ(trimmed(a.Git({"config", "init.defaultBranch"})), "main");

  // The process sees neither fixture, but is still kept from the user's files.
  const std::string home = envOr("HOME");
  EXPECT_NE(home, a.Home().string());
  EXPECT_NE(home, b.Home().string());
  EXPECT_EQ(envOr("GIT_CONFIG_NOSYSTEM"), "1");
  EXPECT_EQ(envOr("GIT_CONFIG_GLOBAL"), home + "/.gitconfig");
  EXPECT_EQ(ReadFile(home + "/.gitconfig").find("fq.owner"), std::string::npos);
}

TEST(GitRepoTest, ProcessGitEnvPointsAtOneFixtureForAScope) {
  GitRepo a;
  const std::string before = envOr("HOME");
  {
    ProcessGitEnv use(a);
    EXPECT_EQ(envOr("HOME"), a.Home().string());
    EXPECT_EQ(envOr("GIT_CONFIG_GLOBAL"), (a.Home() / ".gitconfig").string());
    GitRepo later;  // building another fixture leaves the process alone
    EXPECT_EQ(envOr("HOME"), a.Home().string());
  }
  EXPECT_EQ(envOr("HOME"), before);
}

TEST(GitRepoTest, TemplatesAreCopiesThatContinueTheirHistory) {
  int built = 0;
  auto build = [&built](GitRepo& r) {
    ++built;
    r.Init();
    r.CommitFile("a.txt", "one\n", "first");
    r.CommitFile("a.txt", "two\n", "second");
  };
  GitRepo x;
  x.FromTemplate("testing-two-commits", build);
  GitRepo y;
  y.FromTemplate("testing-two-commits", build);
  EXPECT_LE(built, 1);  // zero when an earlier process of this binary built it

  EXPECT_EQ(x.Head(), y.Head());
  EXPECT_EQ(x.Read("a.txt"), "two\n");
  EXPECT_EQ(x.Git({"status", "--porcelain"}), "");
  x.CommitFile("a.txt", "three\n", "third");
  EXPECT_EQ(y.Read("a.txt"), "two\n");
  EXPECT_EQ(trimmed(y.Git({"rev-list", "--count", "HEAD"})), "2");
  // The next commit is dated after the template's last one.
  EXPECT_EQ(x.Git({"log", "--format=%at", "-2"}), "1704164825\n1704164765\n");
}

TEST(FakeGitTest, SeesTheRunnersEnvironment) {
  FakeGit fake;
  fake.Expect({"status"}).WithEnv({"FQ_A=1"});
  fake.Expect({"log"}).WithEnv({"FQ_A=1", std::string(git::kLiteralPathspecsEnv)});
  git::Runner r = fake.Runner();
  r.Env = {"FQ_A=1"};
  ctx::Context c = ctx::Background();
  EXPECT_OK(r.Run(c, {"status"}).Err);
  EXPECT_OK(r.Literal().Output(c, {"log"}));
  EXPECT_EQ(fake.At(0).Env, std::vector<std::string>{"FQ_A=1"});
}

// A program that took its input while the input tool still ran is not waited
// for again: the wait measured from before the input ends once it has been
// still for the quiet span, where one measured from now first gives it its
// second to wake. Its CPU and its child's are both counted.
TEST(QuietTest, AProgramThatAlreadyTookItsInputIsNotWaitedForAgain) {
  using namespace std::chrono;
  const char* argv[] = {"sh", "-c", "i=0; while [ $i -lt 100000 ]; do i=$((i+1)); done; exec sleep 30", nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawnp(&pid, "sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  const ProcessActivity before = ActivityOf(pid);
  // The burst is over once its CPU time stands still.
  ASSERT_TRUE(WaitUntil([&] {
    const ProcessActivity a = ActivityOf(pid);
    std::this_thread::sleep_for(100ms);
    return a.Ticks > before.Ticks && ActivityOf(pid) == a;
  }, 20s));
  const auto t0 = steady_clock::now();
  WaitForQuiet(pid, before, 1000ms, 200ms, 5000ms);
  const auto fromBefore = steady_clock::now() - t0;
  const auto t1 = steady_clock::now();
  WaitForQuiet(pid, 1000ms, 200ms, 5000ms);
  const auto fromNow = steady_clock::now() - t1;
  EXPECT_LT(fromBefore, 900ms);
  EXPECT_GE(fromNow, 1000ms) << "nothing woke it";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

}  // namespace
}  // namespace fq::testing
