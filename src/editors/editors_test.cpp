// Tests of editor detection, argument forms and launching.
#include "editors/editors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "testing/testing.h"

namespace fq::editors {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> ids(const std::vector<App>& apps) {
  std::vector<std::string> out;
  for (const auto& a : apps) out.push_back(a.ID);
  return out;
}

// Stands in for the environment and the search path. The lambdas hold their own copies of the
// maps, so the sources outlive the call.
sources fakeSources(std::map<std::string, std::string> env, std::map<std::string, std::string> path) {
  sources s;
  s.getenv = [env](const std::string& n) {
    auto it = env.find(n);
    return it == env.end() ? std::string() : it->second;
  };
  s.lookPath = [path](const std::string& n) {
    auto it = path.find(n);
    return it == path.end() ? std::string() : it->second;
  };
  return s;
}

TEST(EditorsDetectTest, InstallRootsBeforeSearchPath) {
  fq::testing::TempDir local;
  fq::testing::WriteFile(local / "Programs/Microsoft VS Code/Code.exe", "");
  // The padding has to be trimmed off, and the blank value and the unset third variable left out,
  // which leaves one root.
  auto src = fakeSources({{"LOCALAPPDATA", "  " + local.str() + " "}, {"ProgramFiles", "   "}},
                         {{"code", "/usr/bin/code"}, {"idea", "/opt/bin/idea"}, {"zed", "/bin/zed"}});
  EXPECT_THAT(windowsRoots(src), ElementsAre(local.str()));
  auto apps = detectWith(src);
  // vscode exists in both places and is taken from the install root, as the next line shows; the
  // others come from the search path. idea and idea-ce share the command "idea", so one entry
  // yields both.
  EXPECT_THAT(ids(apps), ElementsAre("vscode", "zed", "idea", "idea-ce"));
  EXPECT_EQ(apps[0].Binary, local.str() + "/Programs/Microsoft VS Code/Code.exe");
  EXPECT_EQ(apps[2].Binary, "/opt/bin/idea");

  EXPECT_TRUE(lookupWith(" vscode ", src).has_value());
  EXPECT_FALSE(lookupWith("system", src).has_value());
  EXPECT_FALSE(lookupWith("cursor", src).has_value());
  EXPECT_FALSE(lookupWith("nonesuch", src).has_value());
  // xcode has no command and no executable: never found.
  auto all = fakeSources({}, {{"cursor", "/x"}, {"code", "/x"}, {"mate", "/x"}, {"studio", "/x"}});
  for (const auto& a : detectWith(all)) EXPECT_NE(a.ID, "xcode");
}

TEST(EditorsLaunchTest, ArgumentsByLineStyle) {
  App cursor{"cursor", "Cursor", "", "/c", 1}, zed{"zed", "Zed", "", "/z", 2}, go{"goland", "GoLand", "", "/g", 0};
  EXPECT_THAT(cliArgs(cursor, "/r/a b.go", 12), ElementsAre("-g", "/r/a b.go:12"));
  EXPECT_THAT(cliArgs(zed, "/r/a.go", 12), ElementsAre("/r/a.go:12"));
  EXPECT_THAT(cliArgs(go, "/r/a.go", 12), ElementsAre("/r/a.go"));
  for (const App* a : {&cursor, &zed, &go}) EXPECT_THAT(cliArgs(*a, "/r/a.go", 0), ElementsAre("/r/a.go"));
}

// Each refused call is chosen to pin one step of the order in openWith, and none of them may reach
// the starter.
TEST(EditorsLaunchTest, RefusalsInOrder) {
  auto src = fakeSources({}, {{"cursor", "/bin/cursor"}});
  std::vector<std::string> started;
  starter record = [&](const ctx::Context&, const std::string& exe, const std::vector<std::string>& args) {
    started.push_back(exe);
    started.insert(started.end(), args.begin(), args.end());
    return Err();
  };
  EXPECT_EQ(openWith(nullptr, "nonesuch", "  ", 1, src, record), ErrEmptyPath());
  EXPECT_EQ(openWith(nullptr, "system", "/f", 1, src, record), ErrUnknownEditor());
  EXPECT_EQ(openWith(nullptr, " cursor ", "/f", 1, src, record), ErrUnknownEditor());
  EXPECT_EQ(openWith(nullptr, "zed", "/f", 1, src, record), ErrEditorUnavailable());
  EXPECT_TRUE(started.empty());
  EXPECT_OK(openWith(nullptr, "cursor", "/f", 12, src, record));
  EXPECT_THAT(started, ElementsAre("/bin/cursor", "-g", "/f:12"));
}

// Editors stood in by scripts on a private search path.
struct ScriptEditor : ::testing::Test {
  fq::testing::TempDir bin;
  // PATH belongs to the whole process, so it is kept here and put back in TearDown.
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The script directory goes first to win over real editors on PATH; the old entries stay, since
  // the scripts call programs such as sleep.
  void SetUp() override { ::setenv("PATH", (bin.str() + ":" + oldPath).c_str(), 1); }
  void TearDown() override { ::setenv("PATH", oldPath.c_str(), 1); }
  void script(const std::string& name, const std::string& body) {
    std::string p = (bin / name).string();
    fq::testing::WriteFile(p, "#!/bin/sh\n" + body);
    ::chmod(p.c_str(), 0755);
  }
};

TEST_F(ScriptEditor, ArgumentsArriveWholeAndExitStatusCounts) {
  std::string out = (bin / "args.txt").string();
  // One line per argument, so a path split at its space or run through a shell would change the
  // text compared below.
  script("cursor", "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + out + "'; done\n");
  script("subl", "exit 3\n");
  auto c = ctx::Background();
  ASSERT_OK(Open(&c, "cursor", "/repo/a b;$(x).txt", 7));
  EXPECT_EQ(fq::testing::ReadFile(out), "-g\n/repo/a b;$(x).txt:7\n");
  EXPECT_EQ(Open(&c, "sublime", "/f", 0).Text(), "exit status 3");
  ASSERT_TRUE(Lookup("sublime").has_value());
  EXPECT_EQ(Lookup("sublime")->Binary, (bin / "subl").string());
}

TEST_F(ScriptEditor, LongRunningEditorIsLeftRunning) {
  std::string pidFile = (bin / "pid").string();
  // exec replaces the shell by sleep under the same pid, so the number in the file is that of the
  // editor left running.
  script("zed", "echo $$ > '" + pidFile + "'\nexec sleep 30\n");
  auto c = ctx::WithTimeout(ctx::Background(), std::chrono::milliseconds(500));
  auto began = std::chrono::steady_clock::now();
  EXPECT_OK(Open(&c, "zed", "/f", 3));
  // Only a wait for the 30-second editor would reach this.
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(25));
  std::string pidText = fq::testing::ReadFile(pidFile);
  pid_t pid = static_cast<pid_t>(std::stol(pidText));
  EXPECT_EQ(::kill(pid, 0), 0);  // still running, in a session of its own
  // A session leader has its own id as session and as group, so the two are equal.
  EXPECT_EQ(::getsid(pid), ::getpgid(pid));
  EXPECT_NE(::getsid(pid), ::getsid(0));
  ::kill(pid, SIGKILL);
  ::unlink(pidFile.c_str());

  // The second half ends the wait by a cancel, after about 200 ms, which Open must report, whereas
  // the timeout above was a success.
  auto cancelled = ctx::WithCancel(ctx::Background());
  std::thread stop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancelled.Cancel();
  });
  Err e = Open(&cancelled, "zed", "/f", 0);
  stop.join();
  EXPECT_TRUE(ctx::IsCanceled(e)) << e.Text();
  // The old pid file was removed, so one that appears now is from the second run; the cancel may
  // have come before the script wrote it.
  for (int i = 0; i < 100 && ::access(pidFile.c_str(), R_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The shell creates the file before echo fills it; the pause lets the number arrive.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::kill(static_cast<pid_t>(std::stol(fq::testing::ReadFile(pidFile))), SIGKILL);
}

// A process's parent id and state letter, or none once it is gone.
std::optional<std::pair<pid_t, char>> parentAndState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return std::nullopt;
  // The command name stands in parentheses and may itself hold spaces or parentheses, so the
  // fields are read after the last closing one: "42 (a b) S 7" gives state S and parent 7.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  char state = 0;
  pid_t parent = 0;
  rest >> state >> parent;
  return std::make_pair(parent, state);
}

TEST_F(ScriptEditor, EditorThatOutlivesTheWaitIsNoZombieOfOurs) {
  std::string pidFile = (bin / "pid").string();
  script("zed", "echo $$ > '" + pidFile + "'\nexec sleep 30\n");
  auto c = ctx::WithTimeout(ctx::Background(), std::chrono::milliseconds(300));
  EXPECT_OK(Open(&c, "zed", "/f", 3));
  ASSERT_TRUE(fq::testing::WaitUntil([&] { return ::access(pidFile.c_str(), R_OK) == 0; }, std::chrono::seconds(60)));
  pid_t pid = static_cast<pid_t>(std::stol(fq::testing::ReadFile(pidFile)));
  // Killed only after Open has given up waiting, so the reaping must come from elsewhere than that
  // call.
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  // Ended, it is reaped: not left behind as a zombie child of this process.
  EXPECT_TRUE(fq::testing::WaitUntil(
      [&] {
        auto ps = parentAndState(pid);
        // Gone from /proc or adopted by another parent passes; a zombie would still show this
        // process as its parent.
        return !ps || ps->first != ::getpid();
      },
      std::chrono::seconds(60)));
}

}  // namespace
}  // namespace fq::editors
