// The real program on a virtual display: run lock while it runs, a second
// start's hand-over, SIGTERM, and what it leaves behind.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "gtest/gtest.h"
#include "testing/testing.h"

extern char** environ;

namespace fq::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, int stdoutFd = -1) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    if (!env.count(key)) envText.push_back(kv);
  }
  for (auto& [k, v] : env)
    if (!v.empty()) envText.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (auto& a : const_cast<std::vector<std::string>&>(args)) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// The exit code, or -1 when the process did not end in time.
int waitFor(pid_t pid, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

template <class F>
bool eventually(F f, std::chrono::seconds limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return f();
}

bool isLogName(const std::string& name) {
  // app-yyyymmdd-hhmmss.mmm.log, or with "-N" before ".log"
  if (name.size() < 27 || name.rfind("app-", 0) != 0 || name.substr(name.size() - 4) != ".log") return false;
  const std::string stamp = name.substr(4, name.size() - 8);
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i)
      if (i >= stamp.size() || !std::isdigit(static_cast<unsigned char>(stamp[i]))) return false;
    return true;
  };
  if (!digits(0, 8) || stamp[8] != '-' || !digits(9, 6) || stamp[15] != '.' || !digits(16, 3)) return false;
  if (stamp.size() == 19) return true;
  return stamp[19] == '-' && stamp.size() > 20 && digits(20, stamp.size() - 20);
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bin_ = std::string(FQ_BINARY_DIR) + "/fernquill";
    if (!fs::exists(bin_)) GTEST_SKIP() << "program not built: " << bin_;
    const fs::path root = dir_.path();
    fs::create_directories(root / "home");
    fs::create_directories(root / "run");
    fs::create_directories(root / "tmp");
    ::chmod((root / "run").c_str(), 0700);
    env_ = {{"HOME", (root / "home").string()},
            {"XDG_DATA_HOME", (root / "home/data").string()},
            {"XDG_CONFIG_HOME", (root / "home/config").string()},
            {"XDG_CACHE_HOME", (root / "home/cache").string()},
            {"XDG_STATE_HOME", (root / "home/state").string()},
            {"XDG_RUNTIME_DIR", (root / "run").string()},
            {"TMPDIR", (root / "tmp").string()},
            {"LC_ALL", "C"},
            {"GIT_CONFIG_NOSYSTEM", "1"},
            {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
            // The GL drivers keep allocations until exit.
            {"ASAN_OPTIONS", "detect_leaks=0"}};
    data_ = root / "home/data/Fernquill";
    startDisplay();
  }
  void TearDown() override {
    if (app_ > 0) {
      ::kill(app_, SIGKILL);
      waitFor(app_, 5s);
    }
    if (xvfb_ > 0) {
      ::kill(xvfb_, SIGTERM);
      waitFor(xvfb_, 5s);
    }
  }
  void startDisplay() {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Xvfb picks a free display and writes its number to fd 3.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 3);
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = posix_spawnp(&xvfb_, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    ASSERT_EQ(rc, 0) << "Xvfb could not start";
    std::string num;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') num += c;
    ::close(fds[0]);
    ASSERT_FALSE(num.empty()) << "Xvfb reported no display";
    env_["DISPLAY"] = ":" + num;
    env_["WAYLAND_DISPLAY"] = "";
  }

  std::string bin_;
  testing::TempDir dir_;
  std::map<std::string, std::string> env_;
  fs::path data_;
  pid_t xvfb_ = -1;
  pid_t app_ = -1;
};

TEST_F(ProgramTest, RunsHandsOverAndStopsCleanly) {
  app_ = spawn({bin_}, env_);
  ASSERT_GT(app_, 0);
  const fs::path lock = data_ / "run.lock";
  ASSERT_TRUE(eventually([&] { return fs::exists(lock); }, 60s)) << "no run.lock";

  auto j = nlohmann::json::parse(slurp(lock));
  EXPECT_EQ(j.at("pid").get<int>(), app_);
  EXPECT_EQ(j.at("version").get<std::string>(), "");
  EXPECT_TRUE(base::ParseRFC3339(j.at("startedAt").get<std::string>()).has_value());
  EXPECT_EQ(j.dump().find('\n'), std::string::npos);

  auto logFile = [&]() -> fs::path {
    for (auto& e : fs::directory_iterator(data_ / "logs"))
      if (e.path().filename() != "panic.log") return e.path();
    return {};
  };
  ASSERT_TRUE(eventually([&] { return slurp(logFile()).find("window.opened") != std::string::npos; }, 60s));

  const std::string handed = (dir_.path() / "some repo").string();
  pid_t second = spawn({bin_, handed}, env_);
  ASSERT_GT(second, 0);
  EXPECT_EQ(waitFor(second, 30s), 0);
  EXPECT_TRUE(eventually(
      [&] {
        const std::string log = slurp(logFile());
        return log.find("\"second instance\"") != std::string::npos && log.find("some repo") != std::string::npos;
      },
      20s));

  ASSERT_EQ(::kill(app_, SIGTERM), 0);
  EXPECT_EQ(waitFor(app_, 30s), 0);
  app_ = -1;

  EXPECT_FALSE(fs::exists(lock));
  std::string last;
  std::istringstream lines(slurp(logFile()));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) last = line;
  EXPECT_EQ(nlohmann::json::parse(last).at("msg"), "app stopped");

  struct stat st {};
  ASSERT_EQ(::stat((data_ / "app.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (auto& e : fs::directory_iterator(data_ / "logs")) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "panic.log" || isLogName(name)) << name;
  }
}

TEST_F(ProgramTest, OpensTheRepositoryNamedOnTheCommandLine) {
  const fs::path repo = dir_.path() / "repo";
  fs::create_directories(repo / "sub");
  for (std::vector<std::string> args : {std::vector<std::string>{"git", "init", "-q", "-b", "main", repo.string()}}) {
    pid_t g = spawn(args, env_);
    ASSERT_EQ(waitFor(g, 30s), 0);
  }
  std::ofstream(repo / "sub/file.txt") << "x\n";
  // A relative path and a file inside the repository, from the start's working folder.
  const std::string cwd = fs::current_path().string();
  fs::current_path(dir_.path());
  app_ = spawn({bin_, "--verbose", "repo/sub/file.txt"}, env_);
  fs::current_path(cwd);
  ASSERT_GT(app_, 0);
  auto log = [&]() -> std::string {
    if (!fs::exists(data_ / "logs")) return {};
    for (auto& e : fs::directory_iterator(data_ / "logs"))
      if (e.path().filename() != "panic.log") return slurp(e.path());
    return {};
  };
  ASSERT_TRUE(eventually([&] { return log().find("\"repository opened\"") != std::string::npos; }, 60s)) << log();
  EXPECT_NE(log().find((repo / "sub").string()), std::string::npos);
  EXPECT_NE(log().find("\"argument ignored\""), std::string::npos);
  EXPECT_EQ(log().find("\"repo.open failed\""), std::string::npos);
  ASSERT_EQ(::kill(app_, SIGTERM), 0);
  EXPECT_EQ(waitFor(app_, 30s), 0);
  app_ = -1;
}

TEST(LogNames, Pattern) {
  EXPECT_TRUE(isLogName("app-20261215-050851.072.log"));
  EXPECT_TRUE(isLogName("app-20261215-050851.072-3.log"));
  EXPECT_FALSE(isLogName("app-20261215-050851.log"));
  EXPECT_FALSE(isLogName("app-2026121-050851.072.log"));
}

}  // namespace
}  // namespace fq::app
