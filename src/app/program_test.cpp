// The real program on a virtual display: run lock while it runs, a second
// start's hand-over, SIGTERM (also while a start-up error is shown), the
// display going away, a logs folder that takes no files, the folders it makes,
// the size of its first window, the automation server it starts, and the
// changes queue driven by real key and mouse events, the daily loop driven by
// keys alone, a reword from the commit detail's menu, a merge from the branch
// menu, a restore from the recovery panel, a comparison from the history menu,
// a left lock cleared from the banner, a range patch copied from the history
// menu, conflict memory switched on from the banner, a worktree added to a bare
// repository, chosen stash hunks restored and a branch made from a stash, and a
// commit message drafted by the agent in the AI rail, a repository searched for
// and opened from the repository rail by keyboard, the files tab and quick
// open, the workspace page, the settings window's tabs, the logs page from a
// deep link, the command palette's commands, and the branch and change reviews
// sent to the scripted agent.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/adapters.h"
#include "app/screen_capture.h"
#include "base/text.h"
#include "config/store.h"
#include "gtest/gtest.h"
#include "locales/catalog_gen.h"
#include "service/agent/ai.h"
#include "service/tools/files.h"
#include "service/core/git.h"
#include "service/assembly/gitareas.h"
#include "testing/gitrepo.h"
#include "testing/peers.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/ui/design.h"
#include "views/ui/diff_text.h"
#include "views/frame/testhost.h"

extern char** environ;

namespace fq::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, int stdoutFd = -1,
            int stderrFd = -1) {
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
  if (stderrFd >= 0) posix_spawn_file_actions_adddup2(&fa, stderrFd, 2);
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

// A repository of the keyboard flows: made, with the tester's identity, so
// that the flows' commits need no global configuration.
void initKeyRepo(testing::GitRepo& repo) {
  repo.Init();
  repo.Git({"config", "user.name", "Key Tester"});
  repo.Git({"config", "user.email", "keys@example.com"});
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
    bin_ = (fq::testing::BuildDir() / "fernquill").string();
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
    config_ = root / "home/config/Fernquill";
    logs_ = root / "home/state/Fernquill/logs";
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
    std::vector<std::string> args{"Xvfb", "-displayfd", "3", "-screen", "0", screen_, "-nolisten", "tcp"};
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

  // This run's log: the folder may also hold the logs of earlier runs (moved
  // there by the program), and its listing order is the file system's. The
  // names carry their start time, so this run's sorts last.
  fs::path logFile() const {
    std::error_code ec;
    fs::path newest;
    for (auto& e : fs::directory_iterator(logs_, ec)) {
      const std::string name = e.path().filename().string();
      if (isLogName(name) && (newest.empty() || name > newest.filename().string())) newest = e.path();
    }
    return newest;
  }
  bool logHas(const std::string& text) const { return slurp(logFile()).find(text) != std::string::npos; }
  nlohmann::json lastRecord() const {
    std::string last;
    std::istringstream lines(slurp(logFile()));
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) last = line;
    return nlohmann::json::parse(last, nullptr, false);
  }

  // Standard output of a program run on the test's display and home.
  std::string capture(const std::vector<std::string>& args) const {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t pid = spawn(args, env_, fds[1]);
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    if (pid > 0) waitFor(pid, 10s);
    return out;
  }
  // What xwininfo tells of the window with this name (its map state among it).
  std::string windowInfo(const std::string& name) const { return capture({"xwininfo", "-name", name}); }

  // Starts the program, waits for its window and ends it with SIGTERM.
  void startUntilWindowThenTerminate() {
    app_ = spawn({bin_}, env_);
    ASSERT_GT(app_, 0);
    ASSERT_TRUE(eventually([&] { return logHas("window.opened"); }, 60s));
    ASSERT_EQ(::kill(app_, SIGTERM), 0);
    EXPECT_EQ(waitFor(app_, 30s), 0);
    app_ = -1;
  }

  std::string screen_ = "1600x1000x24";
  std::string bin_;
  testing::TempDir dir_;
  std::map<std::string, std::string> env_;
  fs::path data_, config_, logs_;
  pid_t xvfb_ = -1;
  pid_t app_ = -1;
};

// Every folder below `root` whose name is the application's.
std::vector<std::string> appFolders(const fs::path& root) {
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory() && it->path().filename() == "Fernquill") {
      out.push_back(fs::relative(it->path(), root).string());
      it.disable_recursion_pending();
    }
  std::sort(out.begin(), out.end());
  return out;
}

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

  ASSERT_TRUE(eventually([&] { return logHas("window.opened"); }, 60s));

  const std::string handed = (dir_.path() / "some repo").string();
  pid_t second = spawn({bin_, handed}, env_);
  ASSERT_GT(second, 0);
  EXPECT_EQ(waitFor(second, 30s), 0);
  EXPECT_TRUE(eventually(
      [&] {
        return logHas("\"second instance\"") && logHas("some repo");
      },
      20s));

  ASSERT_EQ(::kill(app_, SIGTERM), 0);
  EXPECT_EQ(waitFor(app_, 30s), 0);
  app_ = -1;

  EXPECT_FALSE(fs::exists(lock));
  EXPECT_EQ(lastRecord().value("msg", ""), "app stopped");

  struct stat st {};
  ASSERT_EQ(::stat((data_ / "app.db").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  for (auto& e : fs::directory_iterator(logs_)) {
    const std::string name = e.path().filename().string();
    EXPECT_TRUE(name == "panic.log" || isLogName(name)) << name;
  }
  // A clean home gets the three folders of the desktop's conventions and no others.
  EXPECT_EQ(appFolders(dir_.path() / "home"),
            (std::vector<std::string>{"config/Fernquill", "data/Fernquill", "state/Fernquill"}));
  EXPECT_TRUE(fs::exists(config_ / "window-state.json"));
  EXPECT_FALSE(fs::exists(data_ / "window-state.json"));
  EXPECT_FALSE(fs::exists(data_ / "logs"));
}

// A logs folder that takes no files does not stop the start: the records go
// to the error stream, and the program runs and stops as always. The folder
// is a link to one of the kernel's read-only folders, which refuse files to
// root too and which the start's own chmod cannot open.
TEST_F(ProgramTest, StartsWithALogsFolderThatTakesNoFiles) {
  if (::access("/proc/sys", W_OK) == 0) GTEST_SKIP() << "no read-only folder to link to";
  fs::create_directories(logs_.parent_path());
  fs::create_directory_symlink("/proc/sys", logs_);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  app_ = spawn({bin_}, env_, -1, fds[1]);
  ::close(fds[1]);
  ASSERT_GT(app_, 0);
  std::mutex mu;
  std::string errText;
  std::thread reader([&] {
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
      std::lock_guard lock(mu);
      errText.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
  });
  auto told = [&](const std::string& text) {
    std::lock_guard lock(mu);
    return errText.find(text) != std::string::npos;
  };
  EXPECT_TRUE(eventually([&] { return told("window.opened"); }, 60s));
  EXPECT_TRUE(told("msg=\"logs cannot be written\""));
  EXPECT_EQ(::kill(app_, SIGTERM), 0);
  EXPECT_EQ(waitFor(app_, 30s), 0);
  app_ = -1;
  reader.join();
  EXPECT_TRUE(told("msg=\"app stopped\"")) << errText;
}

TEST_F(ProgramTest, SettingsAndLogsOfAnEarlierVersionMoveToTheirFolders) {
  fs::create_directories(data_ / "logs");
  testing::WriteFile(data_ / "settings.json", "{\"theme\": \"dark\"}\n");
  testing::WriteFile(data_ / "logs/app-20010101-000000.000.log", "{\"msg\":\"old\"}\n");
  startUntilWindowThenTerminate();
  EXPECT_FALSE(fs::exists(data_ / "settings.json"));
  EXPECT_FALSE(fs::exists(data_ / "logs"));
  EXPECT_NE(slurp(config_ / "settings.json").find("dark"), std::string::npos);
  EXPECT_EQ(slurp(logs_ / "app-20010101-000000.000.log"), "{\"msg\":\"old\"}\n");
  EXPECT_TRUE(logHas("file moved to its new place"));
  EXPECT_TRUE(logHas((config_ / "settings.json").string()));
}

TEST_F(ProgramTest, TerminationEndsTheProgramWhileTheDatabaseErrorIsShown) {
  // Random bytes in place of the database: the start-up stops at its message.
  fs::create_directories(data_);
  std::string damaged(8192, '\0');
  for (size_t i = 0; i < damaged.size(); ++i) damaged[i] = static_cast<char>((i * 2654435761u) >> 11);
  testing::WriteFile(data_ / "app.db", damaged);
  app_ = spawn({bin_}, env_);
  ASSERT_GT(app_, 0);
  ASSERT_TRUE(eventually([&] { return logHas("database open failed"); }, 60s));
  // The message is up once its window is shown on the display.
  ASSERT_TRUE(eventually([&] { return windowInfo("Database error").find("IsViewable") != std::string::npos; }, 60s));

  // The program quits without anyone dismissing the message, which nobody
  // does here: an end at all is the finding, and the ceiling only catches the
  // wait for a person.
  ASSERT_EQ(::kill(app_, SIGTERM), 0);
  EXPECT_EQ(waitFor(app_, 60s), 0);
  app_ = -1;
  EXPECT_EQ(lastRecord().value("msg", ""), "app stopped");
  EXPECT_EQ(slurp(data_ / "app.db"), damaged);
}

TEST_F(ProgramTest, LosingTheDisplayEndsWithOneRecordAndNoPanic) {
  app_ = spawn({bin_}, env_);
  ASSERT_GT(app_, 0);
  ASSERT_TRUE(eventually([&] { return logHas("window.opened"); }, 60s));
  ASSERT_EQ(::kill(xvfb_, SIGKILL), 0);
  waitFor(xvfb_, 5s);
  xvfb_ = -1;

  const int code = waitFor(app_, 30s);
  app_ = -1;
  EXPECT_EQ(code, 3);
  nlohmann::json last = lastRecord();
  EXPECT_EQ(last.value("msg", ""), "display connection lost") << last.dump();
  EXPECT_EQ(last.value("level", ""), "ERROR") << last.dump();
  std::error_code ec;
  EXPECT_EQ(fs::exists(logs_ / "panic.log") ? fs::file_size(logs_ / "panic.log", ec) : 0u, 0u)
      << slurp(logs_ / "panic.log");
}

// The window system starts with the first window, after the start's first
// steps (the database, the services): without one the program still ends
// with its reason and code 1, and ends what those steps started.
TEST_F(ProgramTest, WithoutAWindowSystemItEndsWithTheReason) {
  auto env = env_;
  env["DISPLAY"] = ":59999";
  app_ = spawn({bin_}, env);
  ASSERT_GT(app_, 0);
  const int code = waitFor(app_, 60s);
  app_ = -1;
  EXPECT_EQ(code, 1);
  EXPECT_TRUE(logHas("the window system is not available (no display?)")) << slurp(logFile());
  EXPECT_EQ(lastRecord().value("msg", ""), "app stopped") << slurp(logFile());
}

class SmallScreenTest : public ProgramTest {
 protected:
  SmallScreenTest() { screen_ = "1280x800x24"; }
};

TEST_F(SmallScreenTest, WindowsFitTheScreen) {
  auto mainWindow = [&] { return nlohmann::json::parse(slurp(config_ / "window-state.json")).at("main"); };
  auto expectInside = [](const nlohmann::json& g) {
    const int x = g.at("x"), y = g.at("y"), w = g.at("width"), h = g.at("height");
    EXPECT_GE(x, 0) << g.dump();
    EXPECT_GE(y, 0) << g.dump();
    EXPECT_LE(x + w, 1280) << g.dump();
    EXPECT_LE(y + h, 800) << g.dump();
  };
  startUntilWindowThenTerminate();
  expectInside(mainWindow());

  // Geometry remembered from a larger screen is fitted as well.
  for (auto& e : fs::directory_iterator(logs_)) fs::remove(e.path());
  testing::WriteFile(config_ / "window-state.json",
                     R"({"main": {"x": 600, "y": 300, "width": 1900, "height": 1150, "maximized": false}})");
  startUntilWindowThenTerminate();
  expectInside(mainWindow());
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
    if (!fs::exists(logs_)) return {};
    for (auto& e : fs::directory_iterator(logs_))
      if (e.path().filename() != "panic.log") return slurp(e.path());
    return {};
  };
  // The open runs beside the window's creation, so its line may come before
  // the window's, which names the path.
  ASSERT_TRUE(eventually(
      [&] {
        const std::string l = log();
        return l.find("\"repository opened\"") != std::string::npos && l.find("window.opened") != std::string::npos;
      },
      60s))
      << log();
  EXPECT_NE(log().find((repo / "sub").string()), std::string::npos);
  EXPECT_NE(log().find("\"argument ignored\""), std::string::npos);
  EXPECT_EQ(log().find("\"repo.open failed\""), std::string::npos);
  ASSERT_EQ(::kill(app_, SIGTERM), 0);
  EXPECT_EQ(waitFor(app_, 30s), 0);
  app_ = -1;
}

// The catalogue reads a status of every repository it lists: at a start those
// reads wait until the shown repository's own gits have all ended.
TEST_F(ProgramTest, TheCatalogueReadsOtherRepositoriesOnlyOnceTheShownOneIsDone) {
  const fs::path work = dir_.path() / "work";
  const fs::path shown = work / "shown", sibling = work / "sibling";
  for (const fs::path& repo : {shown, sibling}) {
    fs::create_directories(repo);
    std::ofstream(repo / "changed.txt") << "x\n";
    for (std::vector<std::string> args :
         {std::vector<std::string>{"git", "init", "-q", "-b", "main", repo.string()},
          {"git", "-C", repo.string(), "add", "changed.txt"},
          {"git", "-C", repo.string(), "-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-q", "-m",
           "first"}}) {
      pid_t g = spawn(args, env_);
      ASSERT_EQ(waitFor(g, 30s), 0);
    }
    std::ofstream(repo / "changed.txt") << "y\n";
  }
  const std::string git = capture({"sh", "-c", "command -v git"});
  ASSERT_FALSE(git.empty());
  const fs::path runs = dir_.path() / "runs", shim = dir_.path() / "git-shim";
  // Each run writes a line as it begins and one as it ends, so that a run still
  // going when the log is read counts as still going. The line counts, which
  // the window does not wait for, take a second: long enough for a read
  // elsewhere to start beside them.
  std::ofstream(shim) << "#!/bin/sh\ns=$(date +%s%N)\necho \"$s $(pwd -P)\" >> '" << runs.string()
                      << "'\ncase \"$*\" in *--numstat*) sleep 1;; esac\n'" << base::TrimSpace(git)
                      << "' \"$@\"\nrc=$?\necho \"$s $(pwd -P) $(date +%s%N)\" >> '" << runs.string()
                      << "'\nexit $rc\n";
  fs::permissions(shim, fs::perms::owner_all);
  env_["FERNQUILL_GIT"] = shim.string();
  app_ = spawn({bin_, shown.string()}, env_);
  ASSERT_GT(app_, 0);
  ASSERT_TRUE(eventually([&] { return logHas("\"projects.stats\""); }, 60s)) << slurp(logFile());

  // Each run's start and end (the largest number while it runs), by folder.
  constexpr long long kRunning = std::numeric_limits<long long>::max();
  std::map<std::string, std::map<long long, long long>> byFolder;
  std::istringstream lines(slurp(runs));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream in(line);
    long long from = 0, to = kRunning;
    std::string folder;
    if (!(in >> from >> folder)) continue;
    in >> to;
    auto [it, fresh] = byFolder[folder].emplace(from, to);
    if (!fresh) it->second = to;
  }
  const std::string shownKey = fs::canonical(shown).string(), siblingKey = fs::canonical(sibling).string();
  ASSERT_FALSE(byFolder[shownKey].empty()) << slurp(runs);
  ASSERT_FALSE(byFolder[siblingKey].empty()) << slurp(runs);
  const long long firstElsewhere = byFolder[siblingKey].begin()->first;
  for (const auto& [from, to] : byFolder[shownKey])
    if (from < firstElsewhere) {
      EXPECT_LT(to, firstElsewhere) << "a git of the shown repository still ran\n" << slurp(runs);
    }
  ASSERT_EQ(::kill(app_, SIGTERM), 0);
  EXPECT_EQ(waitFor(app_, 30s), 0);
  app_ = -1;
}

// The status line of one plain HTTP request to 127.0.0.1:port; empty when
// nothing answers.
std::string httpStatusLine(int port, const std::string& request) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return {};
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  std::string out;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    char buf[512];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out.substr(0, out.find("\r\n"));
}

TEST_F(ProgramTest, AutomationServerStartsAndStopsWithTheProgram) {
  // The token lives in the Secret Service, which the test script's session provides.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) GTEST_SKIP() << "no session bus for the credential store";
  env_["DBUS_SESSION_BUS_ADDRESS"] = bus;
  int port = 0;
  {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    port = ntohs(a.sin_port);
    ::close(fd);
  }
  testing::WriteFile(config_ / "settings.json",
                     "{\"mcp\": {\"enabled\": true, \"port\": " + std::to_string(port) + "}}\n");
  app_ = spawn({bin_}, env_);
  ASSERT_GT(app_, 0);
  ASSERT_TRUE(eventually([&] { return logHas("\"outcome\":\"started\""); }, 60s)) << slurp(logFile());
  const std::string request =
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
      "Connection: close\r\n\r\n{}";
  EXPECT_EQ(httpStatusLine(port, request), "HTTP/1.1 401 Unauthorized") << "served, and only with the token";
  ASSERT_EQ(::kill(app_, SIGTERM), 0);
  EXPECT_EQ(waitFor(app_, 30s), 0);
  app_ = -1;
  EXPECT_TRUE(logHas("\"outcome\":\"stopped\"")) << slurp(logFile());
  EXPECT_EQ(httpStatusLine(port, request), "");
}

// [SECTION] The look of the program's window

// The window's id on the test's display, once the program mapped it.
std::string programWindowId(const std::string& info) {
  const std::string key = "Window id: ";
  const size_t at = info.find(key);
  if (at == std::string::npos) return {};
  const size_t from = at + key.size();
  return info.substr(from, info.find(' ', from) - from);
}

int luminance(capture::rgb c) { return (299 * c.r + 587 * c.g + 114 * c.b) / 1000; }
capture::rgb asRGB(views::Color c) { return {c.R, c.G, c.B}; }

// The colour most of the rectangle's pixels have.
capture::rgb commonest(const capture::image& img, int x0, int y0, int x1, int y1) {
  std::map<uint32_t, int> counts;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const capture::rgb c = img.at(x, y);
      ++counts[uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b];
    }
  auto best = std::max_element(counts.begin(), counts.end(),
                               [](const auto& a, const auto& b) { return a.second < b.second; });
  return {uint8_t(best->first >> 16), uint8_t(best->first >> 8), uint8_t(best->first)};
}

TEST_F(ProgramTest, ThemeSettingAndMenuBarInTheDrawnWindow) {
  struct row {
    const char* theme;
    const views::designPalette& pal;
  } rows[] = {{"dark", views::darkPalette()}, {"light", views::lightPalette()}};
  fs::create_directories("screenshots");
  for (const row& r : rows) {
    SCOPED_TRACE(r.theme);
    std::error_code ec;
    for (auto& e : fs::directory_iterator(logs_, ec)) fs::remove(e.path());
    testing::WriteFile(config_ / "settings.json", std::string("{\"onboardingDone\": true, \"theme\": \"") + r.theme + "\"}\n");
    testing::WriteFile(config_ / "window-state.json",
                       R"({"main": {"x": 0, "y": 0, "width": 1280, "height": 800, "maximized": false}})");
    app_ = spawn({bin_}, env_);
    ASSERT_GT(app_, 0);
    ASSERT_TRUE(eventually([&] { return logHas("window.opened"); }, 60s));
    std::string id;
    ASSERT_TRUE(eventually([&] { return !(id = programWindowId(windowInfo("Fernquill"))).empty(); }, 30s));
    // The first frames may still be on their way: the window is read until
    // its body shows the theme's background.
    capture::image shot;
    const capture::rgb bg = asRGB(r.pal.Background);
    eventually(
        [&] {
          auto img = capture::Window(env_["DISPLAY"], id);
          if (!img.ok()) return false;
          shot = std::move(*img);
          return commonest(shot, 0, shot.height / 2, shot.width, shot.height) == bg;
        },
        60s);
    ASSERT_GT(shot.width, 0);
    ASSERT_OK(capture::SavePNG(shot, std::string("screenshots/program-") + r.theme + ".png"));
    EXPECT_TRUE(commonest(shot, 0, shot.height / 2, shot.width, shot.height) == bg)
        << "the window's body is not drawn in the theme's background";

    // The menu bar: the strip above the content, in the theme's chrome, with
    // its labels standing out of it.
    const int barH = 18;
    const capture::rgb bar = commonest(shot, 0, 0, shot.width, barH);
    EXPECT_TRUE(bar == asRGB(r.pal.Chrome)) << "menu bar " << int(bar.r) << "," << int(bar.g) << "," << int(bar.b);
    int label = 0;
    for (int y = 0; y < barH; ++y)
      for (int x = 0; x < 400; ++x)
        if (std::abs(luminance(shot.at(x, y)) - luminance(bar)) > 80) ++label;
    EXPECT_GT(label, 40) << "the menu bar's labels do not stand out of it";

    ASSERT_EQ(::kill(app_, SIGTERM), 0);
    EXPECT_EQ(waitFor(app_, 30s), 0);
    app_ = -1;
  }
}

// [SECTION] The changes queue driven by real input

// Where the program draws what the test clicks: the same interface code drawn
// headless at the program's window size over the same repository, so a change
// of layout moves the clicks with it.
class HeadlessProgram {
 public:
  // With `files` the window has the file service, as the program's windows do;
  // with `ai` (the agent's "command" and "args") the agent service over that agent.
  HeadlessProgram(const testing::GitRepo& repo, const fs::path& scratch, int width, int height, bool files = false,
                  const nlohmann::json& ai = nullptr)
      : gitEnv_(repo),
        cfg_(std::make_shared<config::Store>((scratch / "probe-settings.json").string(), logging::Logger{})),
        svc_(std::make_shared<service::Git>(cfg_, service::GitDeps{}, logging::Logger{})) {
    views::msg::SetLanguage("en");
    const service::GitAreas areas = service::NewGitAreas(svc_);
    ports::Services services;
    services.Settings = std::make_shared<views::testing::MemorySettings>();
    service::SetGitAreas(services, areas);
    services.Projects = std::make_shared<ports::ProjectsAPI>();  // the program's rail
    if (files) services.Files = std::make_shared<service::Files>(svc_, logging::Logger{});
    if (!ai.is_null()) {
      EXPECT_OK(cfg_->Update([&](config::Settings& s) {
                       s.AI.Enabled = true;
                       s.AI.Command = ai["command"].get<std::string>();
                       s.AI.Args = ai["args"].get<std::vector<std::string>>();
                       return Err();
                     })
                    .second);
      ai_ = service::NewAI(cfg_, areas, logging::Logger{}, "1.0.0");
      services.AI = ai_;
    }
    app_ = views::App::New(host_, ports::Meta{"", false, true}, services);
    app_->openRepo(repo.Str());
    drain();
    gui_ = std::make_unique<views::testing::Headless>(static_cast<float>(width), static_cast<float>(height), true);
    app_->probeEnabled = true;
  }
  ~HeadlessProgram() {
    host_->tasks.clear();
    gui_.reset();
    app_.reset();
    if (ai_) ai_->Close();
    svc_->Close();
  }
  views::App& app() { return *app_; }
  // Tasks and the steps they post back, as the program's loop runs them.
  void drain() {
    for (int i = 0; i < 100 && (!host_->tasks.empty() || host_->PostedCount() > 0); ++i) {
      host_->DrainMain();
      if (!host_->tasks.empty()) host_->Finish(0);
    }
  }
  void frames(int n = 3) {
    for (int i = 0; i < n; ++i) gui_->Frame([&] { frame(); });
  }
  // The item drawn under `label`; with `last` the last one so drawn (a
  // dialog's button comes after a header's of the same label).
  void find(const std::string& label, views::ProbeItem& into, bool last = false) {
    frames();
    const views::ProbeItem* p = views::testing::FindProbe(*app_, label);
    if (last)
      for (const views::ProbeItem& q : app_->probe)
        if (q.Label == label) p = &q;
    EXPECT_TRUE(p) << "nothing drawn as " << label;
    if (p) into = *p;
  }
  // A click of `button` in the middle of `at`, where the real one will land.
  void press(const views::ProbeItem& at, int button) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(at.X + at.W / 2, at.Y + at.H / 2);
    frames(1);
    io.MouseDown[button] = true;
    frames(1);
    io.MouseDown[button] = false;
    frames(1);
  }
  void rightClick(const views::ProbeItem& at) { press(at, 1); }

 private:
  // The program's window has its menu bar above the content, as the shell draws it.
  void frame() {
    float menuH = 0;
    if (ImGui::BeginMainMenuBar()) {
      if (ImGui::BeginMenu("File")) ImGui::EndMenu();
      menuH = ImGui::GetWindowSize().y;
      ImGui::EndMainMenuBar();
    }
    ImGuiViewport* vp = ImGui::GetMainViewport();
    vp->Pos.y += menuH;
    vp->Size.y -= menuH;
    vp->WorkPos = vp->Pos;
    vp->WorkSize = vp->Size;
    app_->View();
  }

  testing::ProcessGitEnv gitEnv_;
  std::shared_ptr<config::Store> cfg_;
  std::shared_ptr<service::Git> svc_;
  std::shared_ptr<service::AI> ai_;
  std::shared_ptr<views::testing::TestHost> host_ = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app_;
  std::unique_ptr<views::testing::Headless> gui_;
};

struct QueueSpots {
  views::ProbeItem changesTab, rowA, rowB, message, confirm;
  // With `recovery`: the undo notice's link after b.txt's discard, and the
  // recovery panel's Restore and its confirmation for that one snapshot.
  views::ProbeItem recoveryLink, restore, restoreConfirm;
};

QueueSpots queueSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height,
                      bool recovery = false) {
  QueueSpots out;
  HeadlessProgram h(repo, scratch, width, height);
  // The diff header carries some of the same labels (the path, "Discard"):
  // a dialog's button is the last item drawn under its label.
  h.find(views::msg::T("workbenchChanges"), out.changesTab);
  h.app().showWorkbenchTab(views::WorkbenchTab::Changes);
  h.drain();
  h.find("a.txt", out.rowA);
  h.find("b.txt", out.rowB);
  h.find("commit-message", out.message);
  h.app().requestConfirm(views::DiscardConfirm{"b.txt", {}});
  h.find(views::msg::T("workbenchDiscard"), out.confirm, true);
  h.app().closeConfirm();
  if (recovery) {
    // What the discard leaves, drawn without discarding: the probe's repository is the program's.
    model::Snapshot s;
    s.ID = "1";
    s.RepoID = h.app().shown().gitRepo.ID;
    s.Path = "b.txt";
    s.Kind = "patch";
    s.Action = "discard";
    s.Files = 1;
    h.app().shown().keepSnapshot(s);
    h.find(views::msg::T("workbenchRecovery"), out.recoveryLink);
    h.app().recoveryPanel.recoveryOpen = true;
    h.app().recoveryPanel.recovery = {s};
    h.app().recoveryPanel.recoverySelected = 0;
    h.find(views::msg::T("workbenchRecoveryRestore"), out.restore);
    h.app().recoveryPanel.requestRestoreSnapshot();
    h.find(views::msg::T("workbenchRecoveryRestore"), out.restoreConfirm, true);
    h.app().closeConfirm();
  }
  return out;
}

// The Branches tab's row of `branch`, its menu's preview entry and the
// preview dialog's Merge button.
struct MergeSpots {
  views::ProbeItem row, previewEntry, merge;
};

MergeSpots mergeSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height,
                      const std::string& branch) {
  MergeSpots out;
  HeadlessProgram h(repo, scratch, width, height);
  h.app().showWorkbenchTab(views::WorkbenchTab::Branches);
  h.drain();
  h.find("branch:" + branch, out.row);
  h.rightClick(out.row);
  h.find("menu:" + locales::WorkbenchPreviewMergeInto("main"), out.previewEntry);
  h.app().mergeDialog.previewMerge(branch);
  h.drain();
  h.find(locales::WorkbenchPreviewMergeAction(), out.merge, true);
  return out;
}

// The Branches tab's row of `branch` and its menu's delete entry, measured
// the same way; the confirmation they open is checked to be the delete's.
struct DeleteBranchSpots {
  views::ProbeItem row, deleteEntry;
};

DeleteBranchSpots deleteBranchSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height,
                                    const std::string& branch) {
  DeleteBranchSpots out;
  HeadlessProgram h(repo, scratch, width, height);
  h.app().showWorkbenchTab(views::WorkbenchTab::Branches);
  h.drain();
  h.find("branch:" + branch, out.row);
  h.rightClick(out.row);
  h.find("menu:" + locales::WorkbenchDeleteBranch(), out.deleteEntry);
  h.press(out.deleteEntry, 0);
  h.drain();
  EXPECT_EQ(h.app().confirmKindName(), "delete-branch");
  h.app().closeConfirm();
  return out;
}

// Where the history's rows, their menus' compare entries and the compare
// panel's file list and diff land, measured the same way: the two commits'
// menus are opened and used in the headless frame as the test does for real.
struct CompareSpots {
  views::ProbeItem older, newer, mark, compareWith, file, diff;
};

CompareSpots compareSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height) {
  CompareSpots out;
  HeadlessProgram h(repo, scratch, width, height);
  views::App& app = h.app();
  app.showWorkbenchTab(views::WorkbenchTab::History);
  h.drain();
  const auto& rows = app.history.gitHistory;
  if (rows.size() < 3) {
    ADD_FAILURE() << "the history has " << rows.size() << " rows";
    return out;
  }
  h.find("history:" + rows[2].Short + " " + rows[2].Subject, out.older);
  h.press(out.older, 1);
  h.find("menu:" + views::msg::T("workbenchMarkCompare"), out.mark);
  h.press(out.mark, 0);
  // The marked base shows above the list and moves its rows down.
  h.find("history:" + rows[0].Short + " " + rows[0].Subject, out.newer);
  h.press(out.newer, 1);
  h.find("menu:" + views::msg::T("workbenchCompareWithMarked"), out.compareWith);
  h.press(out.compareWith, 0);
  h.drain();
  if (app.compare.compareFiles.empty() || app.compare.compareDiffPath.empty()) {
    ADD_FAILURE() << "the headless comparison shows no files";
    return out;
  }
  h.find("compare-file:" + app.compare.compareFiles[0].Path, out.file);
  h.find("compare-diff:" + app.compare.compareDiffPath, out.diff);
  return out;
}

// The lock flow's spots: the change's row, the banner's "Clear locks" after a
// stage refused by the lock, and the confirmation's button. The headless
// window only reads the locks; the lock file stays for the program.
struct LockSpots {
  views::ProbeItem row, bannerClear, confirmClear;
};

LockSpots lockSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height) {
  LockSpots out;
  HeadlessProgram h(repo, scratch, width, height);
  views::App& app = h.app();
  app.showWorkbenchTab(views::WorkbenchTab::Changes);
  h.drain();
  h.find("a.txt", out.row);
  const views::workbenchRows& rows = *app.workbench.gitRows;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].isFile()) {
      app.workbench.stageRow(static_cast<int>(i));
      break;
    }
  h.drain();
  EXPECT_EQ(app.errorCode, "git_locked") << app.errorMsg;
  const std::string clear = views::msg::T("workbenchLockClear");
  h.find(clear, out.bannerClear);
  app.batchDialog.openLockRecovery();
  h.drain();
  EXPECT_EQ(app.confirmKindName(), "clear-git-locks");
  h.find(clear, out.confirmClear, true);
  app.closeConfirm();
  return out;
}

// The history's newest row, where the history tab draws it.
views::ProbeItem newestHistoryRow(const testing::GitRepo& repo, const fs::path& scratch, int width, int height) {
  views::ProbeItem out;
  HeadlessProgram h(repo, scratch, width, height);
  h.app().showWorkbenchTab(views::WorkbenchTab::History);
  h.drain();
  const auto& rows = h.app().history.gitHistory;
  if (rows.empty()) {
    ADD_FAILURE() << "no history";
    return out;
  }
  h.find("history:" + rows[0].Short + " " + rows[0].Subject, out);
  return out;
}

class QueueKeysTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    if (capture({"sh", "-c", "command -v xdotool"}).empty()) GTEST_SKIP() << "xdotool is not installed";
    // Real input goes to the display, so each of these suites runs on a
    // display of its own and apart from the rest of the suite (its serial
    // entry in CMakeLists.txt).
    const char* serial = std::getenv("FQ_SERIAL_TESTS");
    if (serial == nullptr || std::string(serial) != "1") GTEST_SKIP() << "runs alone as app.serial.QueueKeysTest";
  }
  // The flow's end: SIGTERM closes the program cleanly. A program that does
  // not is shown thread by thread, then killed, so that it cannot take the
  // next start's hand-over.
  void stopProgram() {
    ASSERT_EQ(::kill(app_, SIGTERM), 0);
    const int code = waitFor(app_, 30s);
    if (code == -1) {
      ADD_FAILURE() << "the program did not end within 30 s of SIGTERM; its threads:\n"
                    << capture({"gdb", "-p", std::to_string(app_), "-batch", "-ex", "thread apply all bt"});
      ::kill(app_, SIGKILL);
      waitFor(app_, 10s);
    } else {
      EXPECT_EQ(code, 0);
    }
    app_ = -1;
  }
  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    if (app_ > 0) sent_ = testing::ActivityOf(app_);
    pid_t p = spawn(args, env_);
    ASSERT_GT(p, 0);
    ASSERT_EQ(waitFor(p, 30s), 0) << args[1];
  }
  // The program on `repo` in a 1280×800 window at the screen's corner (where
  // the spots were measured), the repository open and the window focused.
  void startOn(const testing::GitRepo& repo) {
    testing::WriteFile(config_ / "window-state.json",
                       R"({"main": {"x": 0, "y": 0, "width": 1280, "height": 800, "maximized": false}})");
    app_ = spawn({bin_, repo.Str()}, env_);
    ASSERT_GT(app_, 0);
    ASSERT_TRUE(eventually([&] { return logHas("\"repository opened\""); }, 60s));
    window_ = std::string(base::TrimSpace(capture({"xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                                    std::to_string(app_)})));
    ASSERT_FALSE(window_.empty());
    window_ = window_.substr(0, window_.find('\n'));
    xdo({"windowfocus", "--sync", window_});
  }
  // Every event is paced by the program itself: after it, the test waits for the
  // program (and what it started) to take it and go quiet, however long a frame
  // under the sanitizers and a software renderer takes on a loaded machine.
  void settle() { testing::WaitForQuiet(app_); }
  // After input the test sent: a program that took it while xdotool ran (a key
  // held for 0.15 s mostly is) is not given a second to wake again.
  void settleInput() { testing::WaitForQuiet(app_, sent_); }
  // The pointer rests on the item before the click, so the frame that sees the
  // press already knows what is under it.
  void pointAt(const std::string& win, const views::ProbeItem& at) {
    xdo({"mousemove", "--window", win, std::to_string(static_cast<int>(at.X + at.W / 2)),
         std::to_string(static_cast<int>(at.Y + at.H / 2))});
    settleInput();
  }
  void press(const std::string& win, const views::ProbeItem& at, const char* button) {
    pointAt(win, at);
    xdo({"click", button});
    settleInput();
  }
  void click(const views::ProbeItem& at) { press(window_, at, "1"); }
  void rightClick(const views::ProbeItem& at) { press(window_, at, "3"); }
  // Held shorter than the toolkit's key repeat delay (0.275 s), so a step moves
  // one row; the program holds a release until a frame has seen the press.
  void key(const std::string& combo) {
    xdo({"keydown", combo, "sleep", "0.15", "keyup", combo});
    settleInput();
  }
  void tap(const std::string& combo) { key(combo); }
  // The text box drops what is typed in a frame that also sees Ctrl down:
  // the program takes the text before the next chord.
  void typeText(const std::string& text) {
    xdo({"type", "--delay", "40", text});
    settleInput();
  }

  std::string window_;
  testing::ProcessActivity sent_;  // the program's, just before the last input
};

TEST_F(QueueKeysTest, DiscardStageAndCommitFromTheKeyboard) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.CommitFile("b.txt", "keep\n", "second");
  repo.Write("a.txt", "two\n");
  repo.Write("b.txt", "scratch\n");
  const int width = 1280, height = 800;
  const QueueSpots at = queueSpots(repo, dir_.path(), width, height);
  ASSERT_FALSE(HasFailure());

  startOn(repo);
  if (HasFatalFailure()) return;
  auto status = [&] { return repo.Git({"status", "--porcelain"}); };

  // Discard b.txt from the list and confirm.
  click(at.changesTab);
  click(at.rowB);
  key("Delete");
  click(at.confirm);
  EXPECT_TRUE(eventually([&] { return repo.Read("b.txt") == "keep\n"; }, 30s)) << status();

  // Stage a.txt with Space, type a message and commit with Ctrl+Enter.
  click(at.rowA);
  key("space");
  ASSERT_TRUE(eventually([&] { return repo.Git({"diff", "--cached", "--name-only"}) == "a.txt\n"; }, 30s)) << status();
  click(at.message);
  typeText("Commit from the keyboard");
  key("ctrl+Return");
  EXPECT_TRUE(eventually([&] { return repo.Git({"log", "-1", "--format=%s"}) == "Commit from the keyboard\n"; }, 30s))
      << repo.Git({"log", "-1", "--format=%s"});
  EXPECT_EQ(status(), "");
  EXPECT_EQ(repo.Git({"show", "HEAD:a.txt"}), "two\n");

  stopProgram();
}

// A message typed and left in the box: Ctrl+N does not open a window over it,
// Ctrl+W closes the last window (and so the program), and the next start has
// the message back in the box, ready to commit.
TEST_F(QueueKeysTest, ATypedMessageOutlivesCtrlWAndTheNextStart) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  // The spots are measured on a list of two changed files.
  repo.CommitFile("b.txt", "keep\n", "second");
  repo.Write("a.txt", "two\n");
  repo.Write("b.txt", "scratch\n");
  repo.Git({"add", "a.txt"});
  const QueueSpots at = queueSpots(repo, dir_.path(), 1280, 800);
  ASSERT_FALSE(HasFailure());

  startOn(repo);
  if (HasFatalFailure()) return;
  click(at.changesTab);
  click(at.message);
  typeText("Kept across the restart");
  key("ctrl+n");
  settle();
  const std::string opened = "\"window.opened\"";
  auto windowsOpened = [&] {
    const std::string log = slurp(logFile());
    int n = 0;
    for (size_t pos = log.find(opened); pos != std::string::npos; pos = log.find(opened, pos + 1)) ++n;
    return n;
  };
  EXPECT_EQ(windowsOpened(), 1) << "Ctrl+N typed into the message box opened a window";
  key("ctrl+w");
  const int code = waitFor(app_, 30s);
  ASSERT_EQ(code, 0) << "Ctrl+W on the last window ends the program";
  app_ = -1;
  EXPECT_EQ(repo.Git({"log", "-1", "--format=%s"}), "second\n");

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  click(at.changesTab);
  click(at.message);
  key("ctrl+Return");
  EXPECT_TRUE(eventually([&] { return repo.Git({"log", "-1", "--format=%s"}) == "Kept across the restart\n"; }, 30s))
      << repo.Git({"log", "-1", "--format=%s"});
  stopProgram();
}

// Two repositories in the window's tabs, each with a.txt staged: where the
// Changes tab and the message box are drawn while the first one shows.
QueueSpots twoTabSpots(const testing::GitRepo& first, const testing::GitRepo& second, const fs::path& scratch) {
  QueueSpots out;
  HeadlessProgram h(first, scratch, 1280, 800);
  h.app().openRepo(second.Str());
  h.drain();
  h.app().openRepo(first.Str());
  h.drain();
  h.find(views::msg::T("workbenchChanges"), out.changesTab);
  h.app().showWorkbenchTab(views::WorkbenchTab::Changes);
  h.drain();
  h.find("commit-message", out.message);
  return out;
}

// A message typed in each of two repositories, Ctrl+Tab between them with the
// box still holding the keyboard: each keeps its own, the next start shows
// the repository the user left, and each message commits in its repository.
TEST_F(QueueKeysTest, EachRepositoryKeepsItsMessageAcrossCtrlTabAndTheNextStart) {
  testing::GitRepo alpha, beta;
  for (testing::GitRepo* r : {&alpha, &beta}) {
    initKeyRepo(*r);
    r->CommitFile("a.txt", "one\n", "first");
    r->Write("a.txt", "two\n");
    r->Git({"add", "a.txt"});
  }
  const QueueSpots at = twoTabSpots(alpha, beta, dir_.path());
  ASSERT_FALSE(HasFailure());
  nlohmann::json settings = {{"onboardingDone", true}, {"git", {{"openRepos", {alpha.Str(), beta.Str()}}}}};
  testing::WriteFile(config_ / "settings.json", settings.dump());
  // The opens this run's log has (both folders have the same name).
  auto opens = [&] {
    std::istringstream lines(slurp(logFile()));
    int n = 0;
    for (std::string line; std::getline(lines, line);) n += line.find("\"repository opened\"") != std::string::npos;
    return n;
  };
  auto subject = [](const testing::GitRepo& r) { return r.Git({"log", "-1", "--format=%s"}); };

  startOn(alpha);
  if (HasFatalFailure()) return;
  click(at.changesTab);
  click(at.message);
  typeText("Kept for alpha");
  key("ctrl+Tab");
  ASSERT_TRUE(eventually([&] { return opens() == 2; }, 60s)) << slurp(logFile());
  std::this_thread::sleep_for(2s);
  click(at.message);
  typeText("Kept for beta");
  key("ctrl+Tab");
  std::this_thread::sleep_for(2s);
  key("ctrl+w");
  ASSERT_EQ(waitFor(app_, 30s), 0) << "Ctrl+W on the last window ends the program";
  app_ = -1;
  EXPECT_EQ(subject(alpha), "first\n");
  EXPECT_EQ(subject(beta), "first\n");

  // Started without a repository: the one shown last comes back, and what
  // Ctrl+Return commits there says which one it is.
  app_ = spawn({bin_}, env_);
  ASSERT_GT(app_, 0);
  ASSERT_TRUE(eventually([&] { return opens() == 1; }, 60s));
  window_ = std::string(base::TrimSpace(
      capture({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(app_)})));
  ASSERT_FALSE(window_.empty());
  window_ = window_.substr(0, window_.find('\n'));
  xdo({"windowfocus", "--sync", window_});
  std::this_thread::sleep_for(2s);
  click(at.changesTab);
  click(at.message);
  key("ctrl+Return");
  EXPECT_TRUE(eventually([&] { return subject(alpha) == "Kept for alpha\n"; }, 30s)) << subject(alpha);
  key("ctrl+Tab");
  ASSERT_TRUE(eventually([&] { return opens() == 2; }, 60s)) << slurp(logFile());
  std::this_thread::sleep_for(2s);
  click(at.message);
  key("ctrl+Return");
  EXPECT_TRUE(eventually([&] { return subject(beta) == "Kept for beta\n"; }, 30s)) << subject(beta);
  stopProgram();
}

// A commit's menu without the pointer's right button: Shift+F10 opens the
// selected row's menu, Up wraps from its first entry to its last ones, and
// Enter runs the revert of that commit.
TEST_F(QueueKeysTest, ShiftF10OpensTheHistoryRowMenu) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.CommitFile("a.txt", "one\ntwo\n", "second");
  const views::ProbeItem row = newestHistoryRow(repo, dir_.path(), 1280, 800);
  ASSERT_FALSE(HasFailure());

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+3");
  click(row);
  key("shift+F10");
  // Copy commit link, Copy SHA, Copy message, then the revert.
  for (int i = 0; i < 4; ++i) tap("Up");
  key("Return");
  EXPECT_TRUE(
      eventually([&] { return repo.Git({"log", "-1", "--format=%s"}) == "Revert \"second\"\n"; }, 30s))
      << repo.Git({"log", "-3", "--format=%s"});
  EXPECT_EQ(repo.Read("a.txt"), "one\n");
  stopProgram();
}

// The daily loop without the pointer: the keys alone reach the changes list,
// the message box, the push and the Stash tab.
TEST_F(QueueKeysTest, TheDailyLoopNeedsNoClick) {
  testing::GitRepo remote;
  remote.InitBare();
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.Git({"remote", "add", "origin", remote.Str()});
  repo.Git({"push", "-q", "-u", "origin", "main"});
  repo.Write("a.txt", "parked\n");
  repo.Git({"stash", "push", "-q", "-m", "parked work"});
  // A cloud access key in the commit: the push's scan stops it.
  repo.Write("a.txt", "two\n");
  repo.Write("keys.txt", "aws_id = AKIA" + std::string(16, 'Q') + "\n");
  const std::string pushed = remote.Git({"rev-parse", "main"});

  startOn(repo);
  if (HasFatalFailure()) return;
  auto status = [&] { return repo.Git({"status", "--porcelain"}); };
  auto stashes = [&] { return repo.Git({"stash", "list", "--format=%s"}); };
  // Let the first status land before the keys.
  settle();

  // The Changes tab gives the list the keys: move in it, choose all, stage.
  key("ctrl+2");
  key("Down");
  key("Home");
  key("ctrl+a");
  key("space");
  ASSERT_TRUE(eventually([&] { return repo.Git({"diff", "--cached", "--name-only"}) == "a.txt\nkeys.txt\n"; }, 30s))
      << status();

  // Shift+Tab from the list wraps to the message box; Ctrl+Enter commits.
  key("shift+Tab");
  typeText("Loop without the pointer");
  key("ctrl+Return");
  ASSERT_TRUE(
      eventually([&] { return repo.Git({"log", "-1", "--format=%s"}) == "Loop without the pointer\n"; }, 30s))
      << repo.Git({"log", "-1", "--format=%s"});
  EXPECT_EQ(status(), "");

  // The push stops at its scan: the remote keeps what it had.
  key("ctrl+shift+p");
  EXPECT_TRUE(eventually([&] { return logHas("\"push preflight scanned\""); }, 60s)) << slurp(logFile());
  EXPECT_TRUE(logHas("\"blocking\":1")) << slurp(logFile());
  settle();
  EXPECT_EQ(remote.Git({"rev-parse", "main"}), pushed);
  key("Escape");

  // The Stash tab's list has the keys too: Delete asks, Enter drops.
  key("ctrl+5");
  key("Delete");
  key("Return");
  EXPECT_TRUE(eventually([&] { return stashes().empty(); }, 30s)) << stashes();

  // Back on the Changes tab (its list empty since the commit), Shift+Tab
  // reaches the last stop, the notice's undo.
  key("ctrl+2");
  key("shift+Tab");
  key("space");
  EXPECT_TRUE(eventually([&] { return stashes() == "On main: parked work\n"; }, 30s)) << stashes();
  EXPECT_EQ(remote.Git({"rev-parse", "main"}), pushed);

  stopProgram();
}

// [SECTION] Lists, menus and the menu bar by keys alone

// Runs alone as app.serial.ListKeysTest.
class ListKeysTest : public QueueKeysTest {
 protected:
  // The window as it is drawn now, kept under screenshots/ to be looked at.
  void shoot(const std::string& name) {
    fs::create_directories("screenshots");
    auto img = capture::Window(env_["DISPLAY"], window_);
    if (img.ok()) EXPECT_OK(capture::SavePNG(*img, "screenshots/program-" + name + ".png"));
  }
  void settingsFor(const std::string& theme, const std::string& language) {
    testing::WriteFile(config_ / "settings.json", "{\"onboardingDone\": true, \"theme\": \"" + theme +
                                                      "\", \"language\": \"" + language + "\"}\n");
  }
  std::string clipboard() {
    return capture({"sh", "-c", "xclip -o -selection clipboard 2>/dev/null"});
  }
};

// Ctrl+3 and Ctrl+4 give the History and Branches lists the keys: the arrows
// move in them without a click, the menu key opens the row the arrows reached,
// and Delete asks to delete the branch the arrows reached.
TEST_F(ListKeysTest, HistoryAndBranchesMoveByArrowsAfterTheirTabKeys) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.Git({"branch", "topic"});
  repo.CommitFile("a.txt", "one\ntwo\n", "second");
  repo.CommitFile("b.txt", "three\n", "third");
  auto exists = [&] { return repo.Try({"rev-parse", "--verify", "-q", "refs/heads/topic"}).Exit == 0; };

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+3");
  key("Home");
  key("Down");
  // The second commit's menu: Copy commit link, Copy SHA, Copy message, then the revert.
  key("shift+F10");
  for (int i = 0; i < 4; ++i) tap("Up");
  key("Return");
  EXPECT_TRUE(eventually([&] { return repo.Git({"log", "-1", "--format=%s"}) == "Revert \"second\"\n"; }, 30s))
      << repo.Git({"log", "-4", "--format=%s"});

  key("ctrl+4");
  key("End");
  key("Delete");
  // A merged branch's delete can be undone: Enter takes it.
  settle();
  key("Return");
  EXPECT_TRUE(eventually([&] { return !exists(); }, 30s)) << repo.Git({"branch", "--list"});
  EXPECT_EQ(repo.Git({"branch", "--show-current"}), "main\n");
  stopProgram();
}

// The history row menu of the lowest row in a short window opens above the
// row and scrolls: Up from its first entry reaches the last one, in view, and
// Enter runs it. In both themes and in Chinese.
TEST_F(ListKeysTest, TheHistoryMenusLastEntryIsReachedAndRun) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  for (int i = 0; i < 30; ++i) repo.CommitFile("a.txt", std::to_string(i) + "\n", "change " + std::to_string(i));
  repo.Git({"remote", "add", "origin", "https://github.com/owner/project.git"});
  const std::string first = base::TrimSpaceCopy(repo.Git({"rev-list", "--max-parents=0", "HEAD"}));
  struct Look {
    const char* theme;
    const char* language;
  };
  for (const Look& look : {Look{"light", "en"}, Look{"dark", "en"}, Look{"dark", "zh-Hans"}}) {
    SCOPED_TRACE(std::string(look.theme) + " " + look.language);
    settingsFor(look.theme, look.language);
    testing::WriteFile(config_ / "window-state.json",
                       R"({"main": {"x": 0, "y": 0, "width": 1280, "height": 560, "maximized": false}})");
    app_ = spawn({bin_, repo.Str()}, env_);
    ASSERT_GT(app_, 0);
    ASSERT_TRUE(eventually([&] { return logHas("\"repository opened\""); }, 60s));
    window_ = std::string(base::TrimSpace(capture({"xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                                    std::to_string(app_)})));
    window_ = window_.substr(0, window_.find('\n'));
    xdo({"windowfocus", "--sync", window_});
    settle();
    key("ctrl+3");
    key("End");
    settle();
    key("shift+F10");
    tap("Up");
    shoot(std::string("history-menu-last-") + look.theme + "-" + look.language);
    key("Return");
    EXPECT_TRUE(eventually([&] { return clipboard().find("/commit/" + first) != std::string::npos; }, 30s))
        << "the last entry, Copy commit link, did not run: " << clipboard();
    stopProgram();
  }
}

// F10 opens the menu bar's first menu, Right walks to the next, Escape gives
// the keys back; Alt with a menu's letter opens that menu, whose entry the
// arrows reach and Enter runs.
TEST_F(ListKeysTest, TheMenuBarOpensByF10AndAltWithItsLetter) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.CommitFile("b.txt", "two\n", "second");
  for (const char* language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    settingsFor("light", language);
    startOn(repo);
    if (HasFatalFailure()) return;
    settle();
    key("F10");
    key("Right");
    shoot(std::string("menubar-file-") + language);
    key("Escape");
    // The keys are back with the workbench: Ctrl+3 and the arrows reach the
    // older commit, whose menu reverts it.
    key("ctrl+3");
    key("Home");
    key("Down");
    key("shift+F10");
    for (int i = 0; i < 4; ++i) tap("Up");
    key("Return");
    EXPECT_TRUE(eventually([&] { return repo.Git({"log", "-1", "--format=%s"}) == "Revert \"first\"\n"; }, 30s))
        << repo.Git({"log", "-3", "--format=%s"});
    repo.Git({"reset", "-q", "--hard", "HEAD~1"});

    // Alt+V, then the fourth entry of View: the settings window.
    key("alt+v");
    for (int i = 0; i < 3; ++i) tap("Down");
    shoot(std::string("menubar-view-") + language);
    key("Return");
    std::string settings;
    EXPECT_TRUE(eventually(
        [&] {
          settings = std::string(
              base::TrimSpace(capture({"xdotool", "search", "--onlyvisible", "--name", "^(Settings|设置)$"})));
          return !settings.empty();
        },
        30s))
        << "Alt+V and Enter on Settings opened no window";
    stopProgram();
  }
}

// [SECTION] The commit detail driven by real input

// Where the commit detail flow clicks, measured as the queue's spots are: the
// newest history row, the pane's "More actions" with the reword entry of the
// menu it opens there, and the reword dialog's box and button.
struct CommitDetailSpots {
  views::ProbeItem newestRow, moreActions, rewordEntry, message, save;
};

CommitDetailSpots commitDetailSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height) {
  CommitDetailSpots out;
  HeadlessProgram h(repo, scratch, width, height);
  views::App& app = h.app();
  app.showWorkbenchTab(views::WorkbenchTab::History);
  h.drain();
  h.frames();
  h.drain();
  const auto& rows = app.history.gitHistory;
  if (rows.size() < 2) {
    ADD_FAILURE() << "history not loaded";
    return out;
  }
  h.find("history:" + rows[0].Short + " " + rows[0].Subject, out.newestRow);
  app.history.gitCommitSelected = 1;
  app.commitDetail.loadCommitDetail(rows[1].Hash);
  h.drain();
  h.find(views::msg::T("workbenchMoreActions"), out.moreActions);
  h.press(out.moreActions, 0);
  h.drain();
  h.find(views::msg::T("workbenchRewordCommit"), out.rewordEntry);
  h.press(out.rewordEntry, 0);
  h.drain();
  h.find("reword-message", out.message);
  h.find(views::msg::T("workbenchRewordCommitAction"), out.save);
  return out;
}

class CommitDetailKeysTest : public QueueKeysTest {};

// The History tab by key, a row by the pointer, an older commit by the arrow
// key, and the reword from the pane's menu: git has the new subject on that
// commit and every tree as it was.
TEST_F(CommitDetailKeysTest, RewordAnOlderCommitFromThePaneMenu) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.CommitFile("b.txt", "two\n", "second");
  repo.CommitFile("c.txt", "three\n", "third");
  const std::string trees = repo.Git({"log", "--format=%T"});
  const int width = 1280, height = 800;
  const CommitDetailSpots at = commitDetailSpots(repo, dir_.path(), width, height);
  ASSERT_FALSE(HasFailure());

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+3");
  click(at.newestRow);
  key("Down");
  click(at.moreActions);
  click(at.rewordEntry);
  key("ctrl+a");
  typeText("second, reworded");
  click(at.save);
  EXPECT_TRUE(eventually([&] { return repo.Git({"log", "-1", "--format=%s", "HEAD~1"}) == "second, reworded\n"; }, 30s))
      << repo.Git({"log", "--format=%s"});
  EXPECT_EQ(repo.Git({"log", "--format=%s"}), "third\nsecond, reworded\nfirst\n");
  EXPECT_EQ(repo.Git({"log", "--format=%T"}), trees);

  stopProgram();
}

// [SECTION] A split at a rebase's edit stop, then Continue

// Where the split flow clicks: the operation banner's Split and Continue, the
// composer's box for the first hunk in the first commit, that commit's message
// field and the Split button.
struct SplitSpots {
  views::ProbeItem bannerSplit, bannerContinue, firstHunk, message, run;
};

SplitSpots splitSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height) {
  SplitSpots out;
  HeadlessProgram h(repo, scratch, width, height);
  h.drain();
  h.frames();
  h.drain();
  h.find(locales::WorkbenchContinue(), out.bannerContinue);
  h.find(locales::WorkbenchSplitRebaseAction(), out.bannerSplit);
  h.press(out.bannerSplit, 0);
  h.drain();
  h.find("split:a.txt#0:1", out.firstHunk);
  // The field comes after its heading of the same words.
  h.find(locales::WorkbenchSplitCommitGroupLabel("1"), out.message, true);
  // The preview above the button lists fewer commits once one is composed.
  h.press(out.firstHunk, 0);
  h.app().split.splitMessageDraft[0] = "The top line";
  h.find(views::msg::T("workbenchSplitCommitRun"), out.run, true);
  return out;
}

class SplitKeysTest : public QueueKeysTest {};

// Split from the banner at an edit stop, by the pointer and typed words, and
// then the banner's Continue, pressed once, finishes the rebase.
TEST_F(SplitKeysTest, TheFirstContinueAfterASplitFinishesTheRebase) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "line " + std::to_string(i) + "\n";
  repo.CommitFile("a.txt", text, "base");
  std::string edited = text;
  edited.replace(0, 6, "LINE 1");
  edited.replace(edited.find("line 40"), 7, "LINE 40");
  repo.CommitFile("a.txt", edited, "Rework both ends");
  repo.CommitFile("b.txt", "later\n", "later");
  auto stop = repo.Try({"rebase", "-i", "HEAD~2"}, {}, {}, {"GIT_SEQUENCE_EDITOR=sed -i 1s/^pick/edit/"});
  ASSERT_EQ(stop.Exit, 0) << stop.Stderr;
  ASSERT_TRUE(fs::exists(repo / ".git/rebase-merge"));
  const int width = 1280, height = 800;
  const SplitSpots at = splitSpots(repo, dir_.path(), width, height);
  ASSERT_FALSE(HasFailure());

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  click(at.bannerSplit);
  click(at.firstHunk);
  click(at.message);
  typeText("The top line");
  click(at.run);
  ASSERT_TRUE(eventually([&] { return repo.Git({"log", "-2", "--format=%s"}) == "Rework both ends\nThe top line\n"; },
                         30s))
      << repo.Git({"log", "--format=%s"});
  click(at.bannerContinue);
  EXPECT_TRUE(eventually([&] { return !fs::exists(repo / ".git/rebase-merge"); }, 30s)) << "the first Continue was lost";
  EXPECT_EQ(repo.Git({"log", "--format=%s"}), "later\nRework both ends\nThe top line\nbase\n");
  EXPECT_EQ(repo.Read("a.txt"), edited);

  stopProgram();
}

// [SECTION] Choosing paths with no desktop chooser

// Where the save of a file at a commit clicks: the newest history row, the
// detail's row of the file and its menu's save entry.
struct SaveAtCommitSpots {
  views::ProbeItem newestRow, fileRow, saveEntry;
};

SaveAtCommitSpots saveAtCommitSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height) {
  SaveAtCommitSpots out;
  HeadlessProgram h(repo, scratch, width, height);
  views::App& app = h.app();
  app.showWorkbenchTab(views::WorkbenchTab::History);
  h.drain();
  h.frames();
  h.drain();
  const auto& rows = app.history.gitHistory;
  if (rows.empty()) {
    ADD_FAILURE() << "history not loaded";
    return out;
  }
  h.find("history:" + rows[0].Short + " " + rows[0].Subject, out.newestRow);
  app.history.gitCommitSelected = 0;
  app.commitDetail.loadCommitDetail(rows[0].Hash);
  h.drain();
  h.find("commit-file:a.txt", out.fileRow);
  h.press(out.fileRow, 1);
  h.drain();
  h.find(views::msg::T("workbenchSaveFileAtCommit"), out.saveEntry);
  return out;
}

// The machine has neither the desktop's portal (no session bus) nor a chooser
// program, as a fresh desktop or CI may not: every chooser is the window's own
// path prompt, typed into from the keyboard.
class ChooserKeysTest : public QueueKeysTest {
 protected:
  void SetUp() override {
    QueueKeysTest::SetUp();
    if (IsSkipped()) return;
    if (!capture({"sh", "-c", "command -v zenity kdialog"}).empty())
      GTEST_SKIP() << "a chooser program is installed: it would answer instead of the prompt";
  }
  // Ctrl+A takes what the prompt proposed, the path typed replaces it.
  void typePath(const std::string& path) {
    key("ctrl+a");
    typeText(path);
    key("Return");
  }
};

TEST_F(ChooserKeysTest, WelcomeAndCtrlOOpenTheTypedFolder) {
  testing::GitRepo first, second;
  for (testing::GitRepo* r : {&first, &second}) {
    initKeyRepo(*r);
    r->CommitFile("a.txt", "one\n", "first");
  }
  testing::WriteFile(config_ / "window-state.json",
                     R"({"main": {"x": 0, "y": 0, "width": 1280, "height": 800, "maximized": false}})");
  app_ = spawn({bin_}, env_);
  ASSERT_GT(app_, 0);
  ASSERT_TRUE(eventually([&] { return logHas("window.opened"); }, 60s));
  window_ = std::string(
      base::TrimSpace(capture({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(app_)})));
  ASSERT_FALSE(window_.empty());
  window_ = window_.substr(0, window_.find('\n'));
  xdo({"windowfocus", "--sync", window_});
  settle();

  // Enter on the first-run dialog's "Open a repository", the path, Enter.
  key("Return");
  settle();
  typePath(first.Str());
  // One record says the repository opened and names it.
  auto opened = [&](const testing::GitRepo& r) {
    const std::string name = "\"" + r.Root().filename().string() + "\"";
    return eventually(
        [&] {
          std::istringstream lines(slurp(logFile()));
          for (std::string line; std::getline(lines, line);)
            if (line.find("\"repository opened\"") != std::string::npos && line.find(name) != std::string::npos)
              return true;
          return false;
        },
        30s);
  };
  EXPECT_TRUE(opened(first)) << slurp(logFile());

  // Ctrl+O from the workbench does the same.
  key("ctrl+o");
  settle();
  typePath(second.Str());
  EXPECT_TRUE(opened(second)) << slurp(logFile());
  EXPECT_FALSE(logHas("\"level\":\"ERROR\"")) << slurp(logFile());

  stopProgram();
}

// "Add repository folder…" from the palette on a folder of three
// repositories, the first by name configured to run programs of its own
// (fsmonitor, a clean filter): the folder is catalogued, nothing opens, and
// nothing the planted repository configures runs.
TEST_F(ChooserKeysTest, AddingAFolderOfRepositoriesOpensNoneOfThem) {
  testing::GitRepo home;
  initKeyRepo(home);
  home.CommitFile("a.txt", "one\n", "first");
  const fs::path folder = dir_.path() / "several";
  const fs::path marker = dir_.path() / "ran";
  for (const char* name : {"aaa-planted", "bbb", "ccc"}) {
    const fs::path r = folder / name;
    fs::create_directories(r);
    testing::WriteFile(r / "f.txt", "text\n");
    capture({"git", "-C", r.string(), "init", "-q"});
    capture({"git", "-C", r.string(), "add", "f.txt"});
    capture({"git", "-C", r.string(), "-c", "user.name=T", "-c", "user.email=t@example.com", "commit", "-qm", "one"});
  }
  const fs::path planted = folder / "aaa-planted";
  const std::string touch = "touch '" + marker.string() + "'";
  capture({"git", "-C", planted.string(), "config", "core.fsmonitor", touch});
  capture({"git", "-C", planted.string(), "config", "filter.mark.clean", touch + "; cat"});
  testing::WriteFile(planted / ".gitattributes", "* filter=mark\n");
  ASSERT_TRUE(fs::exists(planted / ".git/config"));
  ASSERT_FALSE(fs::exists(marker)) << "setting the repositories up ran the planted programs";

  startOn(home);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+k");
  typeText("add repository folder");
  key("Return");
  settle();
  typePath(folder.string());
  // The root's own scan, after the add.
  auto scanned = [&] {
    const std::string log = slurp(logFile());
    const size_t added = log.find("\"projects.add\"");
    return added != std::string::npos && log.find("\"projects.scan\"", added) != std::string::npos;
  };
  ASSERT_TRUE(eventually(scanned, 60s)) << slurp(logFile());
  settle();
  std::istringstream lines(slurp(logFile()));
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"repository opened\"") == std::string::npos) continue;
    for (const char* name : {"aaa-planted", "bbb", "ccc", "several"})
      EXPECT_EQ(line.find(std::string("\"") + name + "\""), std::string::npos) << "opened: " << line;
  }
  EXPECT_FALSE(fs::exists(marker)) << "a program the planted repository configures ran";
  EXPECT_FALSE(logHas("\"level\":\"ERROR\"")) << slurp(logFile());

  stopProgram();
}

TEST_F(ChooserKeysTest, SaveFileAtCommitWritesWhereTyped) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "at the commit\n", "first");
  repo.Write("a.txt", "changed since\n");
  const SaveAtCommitSpots at = saveAtCommitSpots(repo, dir_.path(), 1280, 800);
  ASSERT_FALSE(HasFailure());
  const fs::path dest = dir_.path() / "out" / "saved.txt";
  fs::create_directories(dest.parent_path());

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+3");
  click(at.newestRow);
  rightClick(at.fileRow);
  click(at.saveEntry);
  // The prompt opens once the desktop's choosers have said they are absent.
  settle();
  typePath(dest.string());
  EXPECT_TRUE(eventually([&] { return slurp(dest) == "at the commit\n"; }, 30s)) << slurp(dest);

  stopProgram();
}

// [SECTION] Dialogs driven by keys alone

// Every field of these dialogs is typed into and every choice taken by real
// keys, with no pointer: the keyboard starts where the typing goes, Tab and
// Enter move it on. Runs alone as app.serial.DialogKeysTest.
class DialogKeysTest : public ChooserKeysTest {
 protected:
  // The program with no repository, at its first start: the first-run dialog shows.
  void startFirstRun() {
    testing::WriteFile(config_ / "window-state.json",
                       R"({"main": {"x": 0, "y": 0, "width": 1280, "height": 800, "maximized": false}})");
    app_ = spawn({bin_}, env_);
    ASSERT_GT(app_, 0);
    ASSERT_TRUE(eventually([&] { return logHas("window.opened"); }, 60s));
    window_ = std::string(
        base::TrimSpace(capture({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(app_)})));
    ASSERT_FALSE(window_.empty());
    window_ = window_.substr(0, window_.find('\n'));
    xdo({"windowfocus", "--sync", window_});
    settle();
  }
  void run(const std::string& typed) {
    key("ctrl+k");
    typeText(typed);
    key("Return");
  }
  // The window as it stands, for a look at where the keyboard is.
  void shoot(const std::string& name) {
    settle();
    auto img = capture::Window(env_["DISPLAY"], window_);
    ASSERT_TRUE(img.ok()) << img.error().Text();
    fs::create_directories("screenshots");
    EXPECT_OK(capture::SavePNG(*img, "screenshots/dialog-keys-" + name + ".png"));
  }
};

// The first-run dialog's Clone…, then the clone dialog: the URL has the
// keyboard, Tab goes to the destination, Enter on to the branch and Enter
// there clones.
TEST_F(DialogKeysTest, CloneFromTheFirstRunDialog) {
  testing::GitRepo source;
  initKeyRepo(source);
  source.CommitFile("a.txt", "cloned\n", "first");
  const fs::path dest = dir_.path() / "clone-by-keys";
  startFirstRun();
  if (HasFatalFailure()) return;
  key("shift+Tab");  // from Open a repository back to Clone…
  key("Return");
  typeText(source.Str());
  key("Tab");
  typeText(dest.string());
  shoot("clone");
  key("Return");
  key("Return");
  EXPECT_TRUE(eventually([&] { return slurp(dest / "a.txt") == "cloned\n"; }, 60s)) << slurp(logFile());
  stopProgram();
}

// The first-run dialog's New Repository…, then its dialog: the empty folder
// field has the keyboard, Tab passes Choose… to the name, Enter creates.
TEST_F(DialogKeysTest, NewRepositoryFromTheFirstRunDialog) {
  const fs::path parent = dir_.path() / "parent";
  fs::create_directories(parent);
  // Keys do not depend on the language or the theme: this one runs in Chinese, dark.
  testing::WriteFile(config_ / "settings.json", "{\"theme\": \"dark\", \"language\": \"zh-Hans\"}\n");
  startFirstRun();
  if (HasFatalFailure()) return;
  shoot("first-run-dark-zh");
  key("Tab");  // round to Skip
  key("Tab");  // New Repository…
  key("Return");
  typeText(parent.string());
  key("Tab");
  key("Tab");
  typeText("made-by-keys");
  shoot("new-repository-dark-zh");
  key("Return");
  EXPECT_TRUE(eventually([&] { return fs::exists(parent / "made-by-keys" / ".git"); }, 60s)) << slurp(logFile());
  stopProgram();
}

// Skip, reached by Tab: the dialog is done for good and opens nothing.
TEST_F(DialogKeysTest, SkipFromTheFirstRunDialog) {
  startFirstRun();
  if (HasFatalFailure()) return;
  key("Tab");
  key("Return");
  auto done = [&] {
    const nlohmann::json s = nlohmann::json::parse(slurp(config_ / "settings.json"), nullptr, false);
    return s.is_object() && s.value("onboardingDone", false);
  };
  EXPECT_TRUE(eventually(done, 30s)) << slurp(config_ / "settings.json");
  EXPECT_FALSE(logHas("\"repository opened\""));
  stopProgram();
}

// A tag, a bundle and a worktree, each typed into its dialog and taken by Enter.
TEST_F(DialogKeysTest, TagBundleAndWorktreeByKeysAlone) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.Git({"branch", "topic"});
  testing::WriteFile(config_ / "settings.json", "{\"onboardingDone\": true, \"theme\": \"dark\"}\n");
  startOn(repo);
  if (HasFatalFailure()) return;
  settle();

  run("Tags");
  typeText("v-keys");
  shoot("tag-dark");
  key("Return");
  EXPECT_TRUE(eventually([&] { return repo.Try({"rev-parse", "-q", "--verify", "refs/tags/v-keys"}).Exit == 0; }, 30s))
      << repo.Git({"tag", "--list"});
  key("Escape");

  const fs::path bundle = dir_.path() / "keys.bundle";
  run("Export Git bundle");
  shoot("bundle-dark");
  key("Return");  // the keyboard is on Export
  settle();
  typePath(bundle.string());
  EXPECT_TRUE(eventually([&] { return fs::exists(bundle) && fs::file_size(bundle) > 0; }, 30s)) << slurp(logFile());

  const fs::path folder = dir_.path() / "keys-worktree";
  run("Worktrees");
  settle();
  typeText(folder.string());
  key("Tab");
  typeText("topic");
  shoot("worktree-dark");
  key("Return");
  auto listed = [&] { return repo.Git({"worktree", "list", "--porcelain"}); };
  EXPECT_TRUE(eventually([&] { return listed().find("worktree " + folder.string() + "\n") != std::string::npos; }, 30s))
      << listed();
  stopProgram();
}

// The branch menu's merge preview, then its Merge, by pointer on a real window.
TEST_F(QueueKeysTest, PreviewAndMergeFromTheBranchMenu) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFile("t.txt", "topic\n", "topic work");
  repo.Git({"checkout", "-q", "main"});
  const std::string topic = repo.Git({"rev-parse", "topic"});
  const std::string before = repo.Git({"rev-parse", "main"});
  const MergeSpots at = mergeSpots(repo, dir_.path(), 1280, 800, "topic");
  ASSERT_FALSE(HasFailure());

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+4");
  rightClick(at.row);
  click(at.previewEntry);
  // The preview only reads: main stays where it was until Merge.
  settle();
  EXPECT_EQ(repo.Git({"rev-parse", "main"}), before);
  EXPECT_EQ(repo.Git({"status", "--porcelain"}), "");
  click(at.merge);
  EXPECT_TRUE(eventually([&] { return repo.Git({"rev-parse", "main"}) == topic; }, 30s))
      << repo.Git({"log", "--oneline", "-3"});
  EXPECT_EQ(repo.Read("t.txt"), "topic\n");

  stopProgram();
}

// Runs alone as app.serial.ConfirmKeysTest.
class ConfirmKeysTest : public QueueKeysTest {};

// A branch delete leaves its tip in a snapshot for the undo, so Enter takes
// its confirmation; Escape leaves it. (A confirmation that nothing takes back
// opens on Cancel, where Enter cancels: the frame's own tests walk every kind.)
TEST_F(ConfirmKeysTest, EnterTakesARestorableDeleteAndEscapeLeavesIt) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.Git({"branch", "old"});
  const DeleteBranchSpots at = deleteBranchSpots(repo, dir_.path(), 1280, 800, "old");
  ASSERT_FALSE(HasFailure());
  auto exists = [&] { return repo.Try({"rev-parse", "--verify", "-q", "refs/heads/old"}).Exit == 0; };

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+4");
  auto ask = [&] {
    rightClick(at.row);
    click(at.deleteEntry);
    // The merged check answers before the dialog opens.
    settle();
  };
  ask();
  key("Escape");
  settle();
  EXPECT_TRUE(exists()) << "Escape took the delete";

  ask();
  key("Return");
  EXPECT_TRUE(eventually([&] { return !exists(); }, 30s)) << repo.Git({"branch", "--list"});

  stopProgram();
}

// Runs alone as app.serial.RecoveryKeysTest.
class RecoveryKeysTest : public QueueKeysTest {};

// A discard from the changes list, then the way back through the undo
// notice's "Recovery" link: the panel lists the snapshot and its Restore,
// confirmed, brings the file back byte for byte.
TEST_F(RecoveryKeysTest, DiscardThenRestoreFromTheRecoveryPanel) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.CommitFile("b.txt", "keep\n", "second");
  repo.Write("a.txt", "two\n");
  const std::string edited = "scratch\r\nline two\n\tno newline";
  repo.Write("b.txt", edited);
  const int width = 1280, height = 800;
  const QueueSpots at = queueSpots(repo, dir_.path(), width, height, true);
  ASSERT_FALSE(HasFailure());

  startOn(repo);
  if (HasFatalFailure()) return;
  auto status = [&] { return repo.Git({"status", "--porcelain"}); };

  click(at.changesTab);
  click(at.rowB);
  key("Delete");
  click(at.confirm);
  ASSERT_TRUE(eventually([&] { return repo.Read("b.txt") == "keep\n"; }, 30s)) << status();

  click(at.recoveryLink);
  // The list and the chosen snapshot's preview load before Restore is pressed.
  settle();
  click(at.restore);
  click(at.restoreConfirm);
  EXPECT_TRUE(eventually([&] { return repo.Read("b.txt") == edited; }, 30s)) << status();
  EXPECT_EQ(repo.Read("a.txt"), "two\n");

  stopProgram();
}

// Two commits compared from their menus after Ctrl+3: the panel lists the
// files that differ and draws the first one's diff, read back from the screen.
class CompareKeysTest : public QueueKeysTest {};

TEST_F(CompareKeysTest, CompareTwoCommitsFromTheirMenus) {
  testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a.txt", "one\n", "first");
  repo.CommitFile("a.txt", "one\ntwo\n", "second");
  repo.CommitFile("b.txt", "bee\n", "third");
  const int width = 1280, height = 800;
  const CompareSpots at = compareSpots(repo, dir_.path(), width, height);
  ASSERT_FALSE(HasFailure());

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+3");
  rightClick(at.older);
  click(at.mark);
  rightClick(at.newer);
  click(at.compareWith);

  // The diff's added line is drawn on the added-line wash of either theme.
  const capture::rgb light = asRGB(views::addBackground(views::Theme{}));
  views::Theme dark;
  dark.Dark = true;
  const capture::rgb night = asRGB(views::addBackground(dark));
  capture::image shot;
  auto washed = [&] {
    auto img = capture::Window(env_["DISPLAY"], window_);
    if (!img.ok()) return 0;
    shot = std::move(*img);
    int n = 0;
    for (int y = static_cast<int>(at.diff.Y); y < static_cast<int>(at.diff.Y + at.diff.H) && y < shot.height; ++y)
      for (int x = static_cast<int>(at.diff.X); x < static_cast<int>(at.diff.X + at.diff.W) && x < shot.width; ++x)
        n += shot.at(x, y) == light || shot.at(x, y) == night;
    return n;
  };
  EXPECT_TRUE(eventually([&] { return washed() > 200; }, 30s)) << "no added line in the compare panel's diff";
  fs::create_directories("screenshots");
  if (shot.width > 0) ASSERT_OK(capture::SavePNG(shot, "screenshots/program-compare.png"));
  // The file list's first row is the chosen one: not the dialog's plain background.
  const capture::rgb row = commonest(shot, static_cast<int>(at.file.X), static_cast<int>(at.file.Y),
                                     static_cast<int>(at.file.X + at.file.W), static_cast<int>(at.file.Y + at.file.H));
  const capture::rgb around = commonest(shot, static_cast<int>(at.file.X), static_cast<int>(at.file.Y + at.file.H + 2),
                                        static_cast<int>(at.file.X + at.file.W),
                                        static_cast<int>(at.file.Y + at.file.H + 10));
  EXPECT_FALSE(row == around) << "the chosen file's row is not drawn as chosen";

  stopProgram();
}

// A lock left in the git folder: Space fails with the lock banner, the
// banner's "Clear locks" and its confirmation remove it, and Space stages.
// Its own serial entry (app.serial.LockKeysTest): each program run by keys stays short.
class LockKeysTest : public QueueKeysTest {};

TEST_F(LockKeysTest, ALeftLockIsClearedFromTheBanner) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.Write("a.txt", "two\n");
  const fs::path lock = fs::path(repo.Str()) / ".git" / "index.lock";
  testing::WriteFile(lock, "");
  const int width = 1280, height = 800;
  const LockSpots at = lockSpots(repo, dir_.path(), width, height);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(fs::exists(lock)) << "the spots were read without clearing";

  startOn(repo);
  if (HasFatalFailure()) return;
  auto staged = [&] { return repo.Git({"diff", "--cached", "--name-only"}); };
  settle();

  key("ctrl+2");
  click(at.row);
  key("space");
  settle();
  EXPECT_EQ(staged(), "") << "the lock refuses the stage";
  click(at.bannerClear);
  click(at.confirmClear);
  ASSERT_TRUE(eventually([&] { return !fs::exists(lock); }, 30s)) << "the confirmed lock is removed";

  click(at.row);
  key("space");
  EXPECT_TRUE(eventually([&] { return staged() == "a.txt\n"; }, 30s)) << staged();

  stopProgram();
}

// [SECTION] The history's range patch driven by real input

// Where the range flow clicks, measured as the queue's spots are: the newest
// history row, the row below it (its menu opens once both are chosen, as the
// click and Shift+Down leave them) and that menu's range entry.
struct RangePatchSpots {
  views::ProbeItem newestRow, secondRow, copyRange;
};

RangePatchSpots rangePatchSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height) {
  RangePatchSpots out;
  HeadlessProgram h(repo, scratch, width, height);
  views::App& app = h.app();
  app.showWorkbenchTab(views::WorkbenchTab::History);
  h.drain();
  h.frames();
  h.drain();
  const auto& rows = app.history.gitHistory;
  if (rows.size() < 3) {
    ADD_FAILURE() << "the history has " << rows.size() << " rows";
    return out;
  }
  h.find("history:" + rows[0].Short + " " + rows[0].Subject, out.newestRow);
  h.find("history:" + rows[1].Short + " " + rows[1].Subject, out.secondRow);
  app.history.gitCommitSelection = {rows[0].Hash, rows[1].Hash};
  app.history.gitCommitSelected = 1;
  h.press(out.secondRow, 1);
  h.find("menu:" + locales::WorkbenchCopyRangePatch("2"), out.copyRange);
  return out;
}

// Runs alone as app.serial.RangePatchKeysTest.
class RangePatchKeysTest : public QueueKeysTest {};

// Ctrl+3, a click on the newest commit, Shift+Down to the one below and the
// row menu's "Copy patch for 2 commits": the clipboard holds both commits'
// patch, the older one first, and nothing of the commit below them.
TEST_F(RangePatchKeysTest, CopyPatchForTwoCommitsFromTheHistoryMenu) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.CommitFile("b.txt", "two\n", "second");
  repo.CommitFile("c.txt", "three\n", "third");
  const RangePatchSpots at = rangePatchSpots(repo, dir_.path(), 1280, 800);
  ASSERT_FALSE(HasFailure());

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+3");
  click(at.newestRow);
  // Held shorter than the toolkit's key repeat delay: the frames the moved
  // selection asks for would otherwise repeat the step onto a third row.
  key("shift+Down");
  rightClick(at.secondRow);
  click(at.copyRange);
  std::string clip;
  EXPECT_TRUE(eventually(
      [&] {
        clip = capture({"xclip", "-o", "-selection", "clipboard"});
        return clip.find("Subject: [PATCH 2/2] third") != std::string::npos;
      },
      30s))
      << clip;
  const size_t second = clip.find("Subject: [PATCH 1/2] second");
  EXPECT_NE(second, std::string::npos) << clip;
  EXPECT_LT(second, clip.find("Subject: [PATCH 2/2] third"));
  EXPECT_NE(clip.find("+three"), std::string::npos);
  EXPECT_EQ(clip.find("a.txt"), std::string::npos) << "the commit below the two stays out";

  stopProgram();
}

// The conflict memory flow's spots: the operation banner's "Recorded
// resolutions" in a merge stopped on a conflict, and the dialog's switch once
// the dialog has loaded.
struct RerereSpots {
  views::ProbeItem bannerOpen, enable;
};

RerereSpots rerereSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height) {
  RerereSpots out;
  HeadlessProgram h(repo, scratch, width, height);
  views::App& app = h.app();
  h.find(views::msg::T("workbenchRerereOpen"), out.bannerOpen);
  app.rerere.openRerere();
  h.drain();
  EXPECT_TRUE(app.rerere.rerereOpen) << app.errorMsg;
  h.find(views::msg::T("workbenchRerereEnable"), out.enable);
  return out;
}

// Its own serial entry (app.serial.RerereKeysTest).
class RerereKeysTest : public QueueKeysTest {};

TEST_F(RerereKeysTest, TheBannerOpensConflictMemoryAndItsSwitchTurnsItOn) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "base\n", "base");
  repo.Git({"switch", "-q", "-c", "topic"});
  repo.CommitFile("a.txt", "topic\n", "topic");
  repo.Git({"switch", "-q", "main"});
  repo.CommitFile("a.txt", "main\n", "main");
  ASSERT_NE(repo.Try({"merge", "topic"}).Exit, 0);
  const int width = 1280, height = 800;
  const RerereSpots at = rerereSpots(repo, dir_.path(), width, height);
  ASSERT_FALSE(HasFailure());
  auto enabled = [&] { return repo.Try({"config", "--local", "rerere.enabled"}).Stdout; };
  ASSERT_EQ(enabled(), "") << "the headless window only read the settings";

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  click(at.bannerOpen);
  // The dialog reads the state and the diff before its switch is pressed.
  settle();
  click(at.enable);
  EXPECT_TRUE(eventually([&] { return enabled() == "true\n"; }, 30s)) << enabled();
  EXPECT_EQ(repo.Git({"config", "--local", "rerere.autoupdate"}), "false\n");

  stopProgram();
}

// The bare banner's "Worktrees" button and the add form of the panel it
// opens: its two fields, the new-branch box and Create.
struct WorktreeSpots {
  views::ProbeItem open, path, branch, newBranch, create;
};

WorktreeSpots worktreeSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height) {
  WorktreeSpots out;
  HeadlessProgram h(repo, scratch, width, height);
  views::App& app = h.app();
  EXPECT_TRUE(app.shown().gitRepo.Bare) << "the bare banner offers the panel";
  h.find(views::msg::T("workbenchWorktrees"), out.open);
  h.press(out.open, 0);
  h.drain();
  EXPECT_TRUE(app.worktrees.worktreesOpen) << "the spot is the banner's button";
  h.find(views::msg::T("workbenchWorktreePathHint"), out.path);
  h.find(views::msg::T("workbenchWorktreeBranchHint"), out.branch);
  h.find(views::msg::T("workbenchWorktreeNewBranch"), out.newBranch);
  h.find(views::msg::T("workbenchWorktreeCreate"), out.create, true);
  return out;
}

// A bare repository gets a worktree on a new branch from the keyboard and
// pointer alone. Its own serial entry (app.serial.WorktreeKeysTest).
class WorktreeKeysTest : public QueueKeysTest {};

TEST_F(WorktreeKeysTest, AddAWorktreeToABareRepository) {
  testing::GitRepo source;
  source.Init();
  source.CommitFile("a.txt", "one\n", "first");
  testing::GitRepo bare;
  bare.GitIn(bare.Root(), {"clone", "-q", "--bare", source.Str(), "."});
  const int width = 1280, height = 800;
  const WorktreeSpots at = worktreeSpots(bare, dir_.path(), width, height);
  ASSERT_FALSE(HasFailure());

  startOn(bare);
  if (HasFatalFailure()) return;
  settle();
  const fs::path folder = dir_.path() / "keys-worktree";
  click(at.open);
  // The list loads before the form is used.
  settle();
  click(at.path);
  typeText(folder.string());
  click(at.branch);
  typeText("from-keys");
  click(at.newBranch);
  click(at.create);
  auto listed = [&] { return bare.Git({"worktree", "list", "--porcelain"}); };
  // git lists the worktree before its checkout has written the files.
  EXPECT_TRUE(eventually(
      [&] {
        return listed().find("worktree " + folder.string() + "\n") != std::string::npos &&
               fs::exists(folder / "a.txt");
      },
      30s))
      << listed();
  EXPECT_NE(listed().find("branch refs/heads/from-keys"), std::string::npos) << listed();

  stopProgram();
}

// [SECTION] The stash detail driven by real input

// Where the stash flow clicks, measured as the queue's spots are: both stash
// rows, the first entry's hunk link, the picker's second hunk check and its
// button, the confirmation's button, and for the other entry its branch
// button and the confirmation's button.
struct StashSpots {
  views::ProbeItem hunkRow, branchRow, hunksLink, secondHunk, pickerRestore, confirmRestore, branchButton,
      confirmBranch;
};

StashSpots stashSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height) {
  StashSpots out;
  HeadlessProgram h(repo, scratch, width, height);
  views::App& app = h.app();
  app.showWorkbenchTab(views::WorkbenchTab::Stashes);
  h.drain();
  h.find("stash:stash@{0}", out.hunkRow);
  h.find("stash:stash@{1}", out.branchRow);
  app.stashes.gitStashSelected = 0;
  app.stashes.loadStashFiles();
  h.drain();
  h.find(views::msg::T("workbenchStashHunksPick"), out.hunksLink);
  app.stashDetail.openStashHunks("stash@{0}", "f.txt");
  h.drain();
  h.find("stash-hunk-check:1", out.secondHunk);
  h.find(views::msg::T("workbenchStashHunksAction"), out.pickerRestore, true);
  app.stashDetail.stashHunksChosen = {true, false};
  app.stashDetail.requestRestoreStashHunks();
  h.find(views::msg::T("workbenchStashHunksAction"), out.confirmRestore, true);
  app.closeConfirm();
  app.stashes.gitStashSelected = 1;
  app.stashes.loadStashFiles();
  h.drain();
  h.find(views::msg::T("workbenchStashBranch"), out.branchButton);
  app.stashDetail.openStashBranch();
  app.stashDetail.stashBranchName = "from-stash";
  app.stashDetail.requestStashBranch();
  h.find(views::msg::T("workbenchStashBranchAction"), out.confirmBranch, true);
  app.closeConfirm();
  return out;
}

// Runs alone as app.serial.StashKeysTest.
class StashKeysTest : public QueueKeysTest {};

// Ctrl+5, one of two stashes, the picker on its file with one hunk unchecked,
// restored and confirmed: the work tree holds exactly the chosen hunk, the
// index and the stash list are as they were. Then the other stash, its
// branch typed and entered, confirmed: the branch starts at that stash's base
// and the stash is gone.
TEST_F(StashKeysTest, RestoreChosenHunksThenBranchFromTheOtherStash) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  std::string text;
  for (int i = 1; i <= 30; ++i) text += "line " + std::to_string(i) + "\n";
  repo.CommitFile("f.txt", text, "first");
  repo.CommitFile("s.txt", "s\n", "staged file");
  repo.CommitFile("g.txt", "g\n", "second");
  const std::string base = repo.Head();
  repo.Write("g.txt", "g\nparked\n");
  repo.Git({"stash", "push", "-q", "-m", "parked g"});
  repo.CommitFile("h.txt", "h\n", "third");
  std::string edited = text;
  edited.replace(edited.find("line 2\n"), 7, "line 2 chosen\n");
  edited.replace(edited.find("line 28\n"), 8, "line 28 left out\n");
  repo.Write("f.txt", edited);
  repo.Git({"stash", "push", "-q", "-m", "two hunks"});
  repo.Write("s.txt", "s\nstaged\n");
  repo.Git({"add", "s.txt"});
  const std::string cached = repo.Git({"diff", "--cached"});
  const std::string stashes = repo.Git({"stash", "list"});
  const int width = 1280, height = 800;
  const StashSpots at = stashSpots(repo, dir_.path(), width, height);
  ASSERT_FALSE(HasFailure());

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+5");
  click(at.hunkRow);
  click(at.hunksLink);
  click(at.secondHunk);
  click(at.pickerRestore);
  click(at.confirmRestore);
  std::string want = text;
  want.replace(want.find("line 2\n"), 7, "line 2 chosen\n");
  EXPECT_TRUE(eventually([&] { return repo.Read("f.txt") == want; }, 30s)) << repo.Read("f.txt");
  EXPECT_EQ(repo.Git({"diff", "--cached"}), cached);
  EXPECT_EQ(repo.Git({"stash", "list"}), stashes);

  // git moves the staged change and the restored file along to the branch.
  click(at.branchRow);
  click(at.branchButton);
  typeText("from-stash");
  key("Return");
  click(at.confirmBranch);
  EXPECT_TRUE(eventually([&] { return repo.Git({"branch", "--list", "from-stash"}) != ""; }, 30s))
      << repo.Git({"branch"});
  EXPECT_EQ(repo.Git({"rev-parse", "from-stash"}), base + "\n");
  EXPECT_TRUE(eventually([&] { return repo.Git({"stash", "list", "--format=%s"}) == "On main: two hunks\n"; }, 30s))
      << repo.Git({"stash", "list"});
  EXPECT_EQ(repo.Read("g.txt"), "g\nparked\n");

  stopProgram();
}

// [SECTION] The AI rail driven by real input

// The toolbar's AI button, the rail's analyse button and its Use once a
// suggestion waits, measured with the suggestion the agent will give.
struct AISpots {
  views::ProbeItem toolbar, analyze, use;
};

AISpots aiSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height,
                const std::string& suggestion) {
  AISpots out;
  HeadlessProgram h(repo, scratch, width, height);
  h.find("AI", out.toolbar);
  h.app().aiPane.toggleAIRail();
  h.drain();
  h.find("\u2726 " + views::msg::T("workbenchAIAnalyze"), out.analyze);
  h.app().aiPane.aiPreview = suggestion;
  h.find(views::msg::T("workbenchAIUse"), out.use);
  return out;
}

class AIKeysTest : public QueueKeysTest {};

// With the scripted agent as the AI command: the rail drafts from the staged
// change, the confirmation sends it, Use fills the box and the keys commit.
TEST_F(AIKeysTest, DraftACommitMessageFromTheRail) {
  const testing::ScriptedPeer peer = testing::ScriptedAgent();
  FQ_REQUIRE_PEER(peer);
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.Write("a.txt", "two\n");
  repo.Git({"add", "a.txt"});
  const std::string message = "feat: drafted by the scripted agent";
  const AISpots at = aiSpots(repo, dir_.path(), 1280, 800, message);
  ASSERT_FALSE(HasFailure());

  const fs::path agentLog = dir_.path() / "agent.log";
  nlohmann::json settings = {
      {"ai", {{"enabled", true}, {"command", peer.Node},
              {"args", {peer.Script, "--reply", message, "--log", agentLog.string()}}}}};
  testing::WriteFile(config_ / "settings.json", settings.dump());
  startOn(repo);
  if (HasFatalFailure()) return;
  settle();

  click(at.toolbar);
  click(at.analyze);
  // The confirmation measures the scope first; Enter then sends the draft.
  settle();
  key("Return");
  ASSERT_TRUE(eventually([&] { return !testing::PeerEvents(agentLog, "prompt").empty(); }, 60s))
      << slurp(logFile());
  settle();
  click(at.use);
  key("ctrl+Return");
  EXPECT_TRUE(eventually([&] { return repo.Git({"log", "-1", "--format=%s"}) == message + "\n"; }, 30s))
      << repo.Git({"log", "-1", "--format=%s"});
  EXPECT_EQ(repo.Git({"status", "--porcelain"}), "");
  EXPECT_EQ(testing::PeerEvents(agentLog, "prompt").size(), 1u) << "one draft, sent once";

  stopProgram();
}

// [SECTION] The Files tab by keyboard

// The Files tab's first folder row and the first line row of the preview once
// a file of that folder is shown.
struct FilesSpots {
  views::ProbeItem folder, line;
};

FilesSpots filesSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height) {
  FilesSpots out;
  HeadlessProgram h(repo, scratch, width, height, true);
  views::App& app = h.app();
  app.showWorkbenchTab(views::WorkbenchTab::Files);
  h.drain();
  h.find("file:src", out.folder);
  app.files.toggleFilesDir("src");
  h.drain();
  app.files.selectFilesRow(1);
  h.drain();
  EXPECT_EQ(app.files.filesSelectedPath, "src/main.c");
  h.find("line:1", out.line);
  return out;
}

// Runs alone as app.serial.FilesKeysTest.
class FilesKeysTest : public QueueKeysTest {};

// Ctrl+1, a click on the first folder row, Enter expands it and Down moves to
// its file: the preview draws that file's numbered lines, whose number column
// ends in a rule of the soft border colour.
TEST_F(FilesKeysTest, ExpandAFolderAndPreviewItsFile) {
  testing::GitRepo repo;
  repo.Init();
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "int line" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  repo.CommitFile("src/main.c", text, "first");
  repo.CommitFile("README.md", "# Keys\n", "second");
  const int width = 1280, height = 800;
  const FilesSpots at = filesSpots(repo, dir_.path(), width, height);
  ASSERT_FALSE(HasFailure());

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+1");
  click(at.folder);
  key("Return");
  tap("Down");

  const capture::rgb light = asRGB(views::lightPalette().BorderSoft), night = asRGB(views::darkPalette().BorderSoft);
  capture::image shot;
  auto ruled = [&] {
    auto img = capture::Window(env_["DISPLAY"], window_);
    if (!img.ok()) return 0;
    shot = std::move(*img);
    int n = 0;
    const int y0 = static_cast<int>(at.line.Y), y1 = std::min(shot.height, y0 + 20 * 20);
    for (int x = static_cast<int>(at.line.X) + 40; x < static_cast<int>(at.line.X) + 48 && x < shot.width; ++x)
      for (int y = y0; y < y1; ++y) n += shot.at(x, y) == light || shot.at(x, y) == night;
    return n;
  };
  EXPECT_TRUE(eventually([&] { return ruled() > 200; }, 30s)) << "no numbered lines in the preview";
  fs::create_directories("screenshots");
  if (shot.width > 0) ASSERT_OK(capture::SavePNG(shot, "screenshots/program-files.png"));

  stopProgram();
}

TEST(LogNames, Pattern) {
  EXPECT_TRUE(isLogName("app-20261215-050851.072.log"));
  EXPECT_TRUE(isLogName("app-20261215-050851.072-3.log"));
  EXPECT_FALSE(isLogName("app-20261215-050851.log"));
  EXPECT_FALSE(isLogName("app-2026121-050851.072.log"));
}

// [SECTION] The workspace page driven by real input

// Where the workspace flow clicks: the overview's "Select all" and "Fetch
// selected", measured over the same two folders (the open one and the recent
// one) as the program lists them.
struct WorkspaceSpots {
  views::ProbeItem selectAll, fetch;
};

WorkspaceSpots workspaceSpots(const testing::GitRepo& open, const testing::GitRepo& recent, const fs::path& scratch,
                              int width, int height) {
  WorkspaceSpots out;
  HeadlessProgram h(open, scratch, width, height);
  model::RecentRepo r;
  r.Path = recent.Str();
  h.app().workbench.gitRecent = {r};
  h.app().openWorkspace();
  h.frames();
  for (int i = 0; i < 50 && h.app().workspace.workspaceLoading; ++i) {
    h.drain();
    h.frames(1);
  }
  h.find(views::msg::T("workspaceBulkSelectAll"), out.selectAll);
  h.app().workspace.bulkSyncSelected[open.Str()] = true;
  h.find(views::msg::T("workspaceBulkFetchSelected"), out.fetch);
  return out;
}

class WorkspaceKeysTest : public QueueKeysTest {};

// Two clones whose remotes moved on: the first start opens one (it becomes
// recent), the second opens the other with the workspace link. Ticking both
// and fetching moves both remote-tracking branches and ends in the result.
TEST_F(WorkspaceKeysTest, FetchTwoRepositoriesFromTheWorkspacePage) {
  struct clone {
    testing::GitRepo seed, remote, work;
  };
  std::vector<std::unique_ptr<clone>> clones;
  for (const char* name : {"alpha", "beta"}) {
    auto c = std::make_unique<clone>();
    c->seed.Init();
    c->seed.CommitFile("a.txt", std::string(name) + "\n", "first");
    c->remote.InitBare();
    c->seed.Git({"remote", "add", "origin", "file://" + c->remote.Str()});
    c->seed.Git({"push", "-q", "-u", "origin", "main"});
    c->work.Init();
    c->work.Git({"remote", "add", "origin", "file://" + c->remote.Str()});
    c->work.Git({"fetch", "-q", "origin"});
    c->work.Git({"reset", "-q", "--hard", "origin/main"});
    c->seed.CommitFile("b.txt", "newer\n", "newer on the remote");
    c->seed.Git({"push", "-q", "origin", "main"});
    clones.push_back(std::move(c));
  }
  testing::GitRepo& first = clones[0]->work;
  testing::GitRepo& second = clones[1]->work;
  const int width = 1280, height = 800;
  const WorkspaceSpots at = workspaceSpots(second, first, dir_.path(), width, height);
  ASSERT_FALSE(HasFailure());

  // The first start leaves the first clone in the recent list.
  startOn(first);
  if (HasFatalFailure()) return;
  stopProgram();

  testing::WriteFile(config_ / "window-state.json",
                     R"({"main": {"x": 0, "y": 0, "width": 1280, "height": 800, "maximized": false}})");
  app_ = spawn({bin_, second.Str(), "fernquill://workspace"}, env_);
  ASSERT_GT(app_, 0);
  ASSERT_TRUE(eventually([&] { return logHas("\"workspace.overview\""); }, 60s)) << slurp(logFile());
  window_ = std::string(base::TrimSpace(
      capture({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(app_)})));
  ASSERT_FALSE(window_.empty());
  window_ = window_.substr(0, window_.find('\n'));
  xdo({"windowfocus", "--sync", window_});
  settle();

  click(at.selectAll);
  click(at.fetch);
  auto tracking = [](const testing::GitRepo& r) { return r.Git({"rev-parse", "origin/main"}); };
  for (const auto& c : clones) {
    const std::string want = c->seed.Git({"rev-parse", "HEAD"});
    EXPECT_TRUE(eventually([&] { return tracking(c->work) == want; }, 60s)) << tracking(c->work);
  }
  EXPECT_TRUE(eventually([&] { return logHas("\"workspace.bulk-sync\""); }, 30s)) << slurp(logFile());
  EXPECT_TRUE(logHas("\"op\":\"fetch\"")) << slurp(logFile());
  key("Escape");
  stopProgram();
}


// [SECTION] Files and quick open driven by real input

// Where the Files flows click, measured as the queue's spots are: the folder
// row of the tree and its menu's "New file", and the preview header's editor
// button once quick open has shown the nested file.
struct QuickOpenSpots {
  views::ProbeItem folderRow, newFileEntry, editorButton;
};

QuickOpenSpots quickOpenSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height,
                      const std::string& folder, const std::string& nested) {
  QuickOpenSpots out;
  {
    HeadlessProgram h(repo, scratch, width, height, true);
    h.app().showWorkbenchTab(views::WorkbenchTab::Files);
    h.drain();
    h.find("file:" + folder, out.folderRow);
    h.rightClick(out.folderRow);
    h.find(views::msg::T("workbenchFilesNewFile"), out.newFileEntry, true);
  }
  HeadlessProgram h(repo, scratch, width, height, true);
  h.app().files.openFilesPathAt(nested, 0);
  h.drain();
  h.find(views::msg::T("workbenchOpenExternal"), out.editorButton);
  return out;
}

// Runs alone as app.serial.QuickOpenKeysTest.
class QuickOpenKeysTest : public QueueKeysTest {
 protected:
  // A stand-in for the desktop's opener on the program's search path, which
  // writes down what it was asked to open.
  std::string stubOpener() {
    const fs::path bin = dir_.path() / "bin";
    fs::create_directories(bin);
    const std::string record = (dir_.path() / "opened.txt").string();
    testing::WriteFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    const char* path = std::getenv("PATH");
    env_["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");
    return record;
  }
  static void nestedRepo(testing::GitRepo& repo) {
    initKeyRepo(repo);
    repo.CommitFile("README.md", "hello\n", "first");
    repo.CommitFile("docs/guide/intro-notes.txt", "Intro notes\n", "docs");
    repo.CommitFile("src/main.c", "int main(void) { return 0; }\n", "main");
  }
};

// Ctrl+P, part of a nested file's name, Enter: the file is shown in the
// Files tab, so the preview header's editor button hands exactly that file on.
TEST_F(QuickOpenKeysTest, QuickOpenShowsANestedFileFromTheKeyboard) {
  testing::GitRepo repo;
  nestedRepo(repo);
  const QuickOpenSpots at = quickOpenSpots(repo, dir_.path(), 1280, 800, "docs", "docs/guide/intro-notes.txt");
  ASSERT_FALSE(HasFailure());
  const std::string record = stubOpener();

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+p");
  typeText("intronotes");
  key("Return");
  settle();
  click(at.editorButton);
  const std::string want = (repo / "docs/guide/intro-notes.txt").string() + "\n";
  EXPECT_TRUE(eventually([&] { return slurp(record) == want; }, 30s)) << slurp(record);

  stopProgram();
}

// The tree's row menu on a folder, "New file", a name typed after the
// folder the draft already holds, Enter: the file is on disk.
TEST_F(QuickOpenKeysTest, NewFileFromTheFolderMenu) {
  testing::GitRepo repo;
  nestedRepo(repo);
  const QuickOpenSpots at = quickOpenSpots(repo, dir_.path(), 1280, 800, "docs", "docs/guide/intro-notes.txt");
  ASSERT_FALSE(HasFailure());

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+1");
  rightClick(at.folderRow);
  click(at.newFileEntry);
  typeText("made.txt");

  key("Return");
  EXPECT_TRUE(eventually([&] { return fs::exists(repo / "docs/made.txt"); }, 30s))
      << repo.Git({"status", "--porcelain", "-uall"});

  stopProgram();
}

// [SECTION] The settings window driven by real input

// Where the settings window draws the theme and log level selects and their
// entries: the same interface drawn headless at the window's size with the
// real fonts, the select opened by a press as the real click will.
struct SettingsSpots {
  views::ProbeItem theme, themeDark, advancedTab, level, levelDebug;
};

// The settings window opens this tall (its remembered size), so the
// Appearance section is on screen without scrolling.
constexpr int kSettingsHeight = 980;

// The settings window drawn headless at its size with the real fonts, over
// `services`, with the probe on: where its controls are, as the real window
// will draw them.
class SettingsProbe {
 public:
  explicit SettingsProbe(ports::Services services)
      : app(views::App::New(host, ports::Meta{"", false, true}, std::move(services))),
        gui_(780, kSettingsHeight, true) {
    app->probeEnabled = true;
    app->settingsWindow.settingsOpen = true;
  }
  ~SettingsProbe() {
    host->tasks.clear();
    app.reset();
  }
  void frames(int n) {
    for (int i = 0; i < n; ++i) gui_.Frame([&] { app->SettingsView(); });
  }
  void find(const std::string& label, views::ProbeItem& into) {
    frames(3);
    const views::ProbeItem* p = views::testing::FindProbe(*app, label);
    EXPECT_TRUE(p) << "nothing drawn as " << label;
    if (p) into = *p;
  }
  // A press and release in the middle of `at`, as the real click will land.
  void press(const views::ProbeItem& at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(at.X + at.W / 2, at.Y + at.H / 2);
    frames(1);
    io.MouseDown[0] = true;
    frames(1);
    io.MouseDown[0] = false;
    frames(1);
  }

  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app;

 private:
  views::testing::Headless gui_;
};

SettingsSpots settingsSpots() {
  SettingsSpots out;
  views::msg::SetLanguage("en");
  ports::Services services;
  services.Settings = std::make_shared<views::testing::MemorySettings>();
  SettingsProbe h(services);
  std::unique_ptr<views::App>& app = h.app;
  const std::string theme = views::msg::T("settingsTheme"), level = views::msg::T("settingsLogLevel");
  h.find(theme, out.theme);
  h.press(out.theme);
  h.find(theme + " · " + views::msg::T("settingsThemeDark"), out.themeDark);
  h.press(out.themeDark);
  EXPECT_EQ(app->settings.Theme, "dark") << "the spot is the select's entry";
  h.find(views::msg::T("settingsAdvanced"), out.advancedTab);
  h.press(out.advancedTab);
  h.find(level, out.level);
  h.press(out.level);
  h.find(level + " · " + views::msg::T("logLevelDebug"), out.levelDebug);
  h.press(out.levelDebug);
  EXPECT_EQ(app->settings.Logging.Level, "debug") << "the spot is the select's entry";
  return out;
}

// Ctrl+, opens the settings window; two selects change the theme and the
// log level; Escape closes it; both survive a restart. Its own serial entry
// (app.serial.SettingsKeysTest).
class SettingsKeysTest : public QueueKeysTest {
 protected:
  std::string settingsWindowId() {
    std::string id;
    eventually(
        [&] {
          id = std::string(base::TrimSpace(capture({"xdotool", "search", "--onlyvisible", "--name", "^Settings$"})));
          return !id.empty();
        },
        30s);
    return id.substr(0, id.find('\n'));
  }
  void clickIn(const std::string& win, const views::ProbeItem& at) { press(win, at, "1"); }
  nlohmann::json stored() const {
    return nlohmann::json::parse(slurp(config_ / "settings.json"), nullptr, false);
  }
  // As startOn, with the settings window's remembered place at the corner.
  void startWithSettingsRoom(const testing::GitRepo& repo) {
    testing::WriteFile(config_ / "window-state.json",
                       std::string(R"({"main": {"x": 0, "y": 0, "width": 1280, "height": 800, "maximized": false},)") +
                           R"( "settings": {"x": 0, "y": 0, "width": 780, "height": )" +
                           std::to_string(kSettingsHeight) + R"(, "maximized": false}})");
    app_ = spawn({bin_, repo.Str()}, env_);
    ASSERT_GT(app_, 0);
    ASSERT_TRUE(eventually([&] { return logHas("\"repository opened\""); }, 60s));
    window_ = std::string(base::TrimSpace(capture({"xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                                    std::to_string(app_)})));
    ASSERT_FALSE(window_.empty());
    window_ = window_.substr(0, window_.find('\n'));
    xdo({"windowfocus", "--sync", window_});
  }
};

TEST_F(SettingsKeysTest, ThemeAndLogLevelFromTheSettingsWindow) {
  testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a.txt", "one\n", "first");
  const SettingsSpots at = settingsSpots();
  ASSERT_FALSE(HasFailure());
  testing::WriteFile(config_ / "settings.json", "{\"onboardingDone\": true}\n");

  startWithSettingsRoom(repo);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+comma");
  const std::string settings = settingsWindowId();
  ASSERT_FALSE(settings.empty()) << "Ctrl+, opened no settings window";
  ASSERT_NE(settings, window_) << "the settings window is a window of its own";
  settle();
  clickIn(settings, at.theme);
  clickIn(settings, at.themeDark);
  clickIn(settings, at.advancedTab);
  clickIn(settings, at.level);
  clickIn(settings, at.levelDebug);
  EXPECT_TRUE(eventually(
      [&] {
        const nlohmann::json s = stored();
        return s.is_object() && s.value("theme", "") == "dark" && s.contains("logging") &&
               s["logging"].value("level", "") == "debug";
      },
      30s))
      << slurp(config_ / "settings.json");

  xdo({"windowfocus", "--sync", settings});
  key("Escape");
  EXPECT_TRUE(eventually(
      [&] { return base::TrimSpace(capture({"xdotool", "search", "--onlyvisible", "--name", "^Settings$"})).empty(); },
      30s))
      << "Escape left the settings window open";
  EXPECT_TRUE(logHas("\"outcome\":\"closed\""));
  stopProgram();

  // A new start reads both back: the window is dark and the reopened
  // settings window draws on the dark palette's background.
  startWithSettingsRoom(repo);
  if (HasFatalFailure()) return;
  const nlohmann::json s = stored();
  EXPECT_EQ(s.value("theme", ""), "dark");
  EXPECT_EQ(s["logging"].value("level", ""), "debug");
  settle();
  key("ctrl+comma");
  const std::string again = settingsWindowId();
  ASSERT_FALSE(again.empty());
  fs::create_directories("screenshots");
  const capture::rgb bg = asRGB(views::darkPalette().Background), card = asRGB(views::darkPalette().Surface);
  capture::image shot;
  EXPECT_TRUE(eventually(
      [&] {
        auto img = capture::Window(env_["DISPLAY"], again);
        if (!img.ok()) return false;
        shot = std::move(*img);
        // The body is mostly cards: their surface or the page behind them.
        const capture::rgb c = commonest(shot, 0, shot.height / 2, shot.width, shot.height);
        return c == bg || c == card;
      },
      60s))
      << "the settings window after the restart is not drawn dark";
  if (shot.width > 0) EXPECT_OK(capture::SavePNG(shot, "screenshots/program-settings-dark.png"));
  stopProgram();
}


// [SECTION] The settings window's AI tab driven by real input

// The scripted agent installed as a known agent program ("opencode") in a
// folder of its own, so detection finds it on the search path.
fs::path installScriptedAgent(const testing::ScriptedPeer& peer, const fs::path& dir, const fs::path& log) {
  fs::create_directories(dir);
  const fs::path agent = dir / "opencode";
  std::ofstream(agent) << "#!/bin/sh\nexec '" << peer.Node << "' '" << peer.Script << "' --log '" << log.string()
                       << "' \"$@\"\n";
  ::chmod(agent.c_str(), 0755);
  return agent;
}

// Where the AI tab draws its tab, the model select and its "large" entry once
// the agent was found and probed: the same interface drawn headless at the
// window's size with the real fonts, over the real agent service finding the
// same agent.
struct AISettingsSpots {
  views::ProbeItem aiTab, model, modelLarge;
};

AISettingsSpots aiSettingsSpots(const fs::path& bin, const fs::path& home) {
  AISettingsSpots out;
  views::msg::SetLanguage("en");
  testing::ScopedEnv path("PATH", bin.c_str());
  testing::ScopedEnv homeEnv("HOME", home.c_str());
  auto cfg = std::make_shared<config::Store>((home / "spots-settings.json").string(), logging::Logger{});
  auto svc = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
  auto ai = service::NewAI(cfg, service::NewGitAreas(svc), logging::Logger{}, "1.0.0");
  ports::Services services;
  services.Settings = std::make_shared<views::testing::MemorySettings>();
  services.AI = ai;
  SettingsProbe h(services);
  std::unique_ptr<views::App>& app = h.app;
  h.find(locales::SettingsAI(), out.aiTab);
  h.press(out.aiTab);
  for (int i = 0; i < 4 && !h.host->tasks.empty(); ++i) {
    while (!h.host->tasks.empty()) h.host->Finish(0);
    h.frames(2);
  }
  EXPECT_EQ(app->settingsWindow.aiProbe.Name, "scripted") << app->settingsWindow.aiProbeErr;
  h.find(locales::SettingsAIModel(), out.model);
  h.press(out.model);
  // The agent names its models with their group.
  const std::string large = views::choiceLabel(views::modelChoices(app->settingsWindow.aiProbe.Models), "large");
  h.find(locales::SettingsAIModel() + " · " + large, out.modelLarge);
  h.press(out.modelLarge);
  EXPECT_EQ(app->settings.AI.Model, "large") << "the spot is the select's entry";
  h.host->tasks.clear();
  app.reset();
  ai->Close();
  svc->Close();
  return out;
}

// Ctrl+, and a click on the AI tab: the agent on the search path is found,
// chosen and probed, its current model saved; a click on the model select and
// one on an entry save that model; Escape closes the window.
TEST_F(SettingsKeysTest, AnAgentFoundOnThePathIsProbedAndItsModelChosen) {
  const testing::ScriptedPeer peer = testing::ScriptedAgent();
  FQ_REQUIRE_PEER(peer);
  testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a.txt", "one\n", "first");
  const fs::path bin = dir_.path() / "agents", agentLog = dir_.path() / "agent.log";
  const fs::path agent = installScriptedAgent(peer, bin, agentLog);
  const AISettingsSpots at = aiSettingsSpots(bin, dir_.path() / "home");
  ASSERT_FALSE(HasFailure());
  fs::remove(agentLog);
  testing::WriteFile(config_ / "settings.json", "{\"onboardingDone\": true}\n");
  const char* path = std::getenv("PATH");
  env_["PATH"] = bin.string() + ":" + (path ? path : "/usr/bin:/bin");

  startWithSettingsRoom(repo);
  if (HasFatalFailure()) return;
  settle();
  key("ctrl+comma");
  const std::string settings = settingsWindowId();
  ASSERT_FALSE(settings.empty()) << "Ctrl+, opened no settings window";
  settle();
  clickIn(settings, at.aiTab);
  const std::string agentPath = fs::canonical(agent).string();
  ASSERT_TRUE(eventually(
      [&] {
        const nlohmann::json s = stored();
        return s.is_object() && s.contains("ai") && s["ai"].value("model", "") == "small";
      },
      60s))
      << slurp(config_ / "settings.json") << slurp(logFile());
  const nlohmann::json found = stored()["ai"];
  EXPECT_EQ(fs::canonical(found.value("command", "")).string(), agentPath);
  EXPECT_EQ(found.value("args", nlohmann::json::array()), nlohmann::json::array({"acp"}));
  EXPECT_EQ(testing::PeerEvents(agentLog, "session/new").size(), 1u) << "one probe";
  settle();

  clickIn(settings, at.model);
  clickIn(settings, at.modelLarge);
  EXPECT_TRUE(eventually([&] { return stored()["ai"].value("model", "") == "large"; }, 30s))
      << slurp(config_ / "settings.json");

  xdo({"windowfocus", "--sync", settings});
  key("Escape");
  EXPECT_TRUE(eventually(
      [&] { return base::TrimSpace(capture({"xdotool", "search", "--onlyvisible", "--name", "^Settings$"})).empty(); },
      30s))
      << "Escape left the settings window open";
  stopProgram();
}

// [SECTION] The repository rail driven by real input

namespace rail_keys {

// Where the rail's search field and its collapse and expand buttons are drawn
// in the program's window; the header does not move with the catalogue.
struct RailSpots {
  views::ProbeItem search, collapse, expand;
};

RailSpots railSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height) {
  RailSpots out;
  HeadlessProgram h(repo, scratch, width, height);
  h.find(views::msg::T("projectsSearch"), out.search);
  h.find(views::msg::T("projectsCollapse"), out.collapse);
  h.app().rail.projRailCollapsed = true;
  h.find(views::msg::T("projectsExpand"), out.expand);
  return out;
}

class RailKeysTest : public QueueKeysTest {};

// A home whose "src" folder holds three repositories: the catalogue scans it
// at the start, a search narrows the rail to one, Down hands the keyboard to
// the list and Enter opens the repository. The collapsed rail is stored and
// is still collapsed after a restart, where its expand button brings it back.
TEST_F(RailKeysTest, SearchPickAndOpenARepositoryFromTheRail) {
  testing::GitRepo ids;
  ids.Init();
  const fs::path src = dir_.path() / "home/src";
  for (const char* name : {"alpha", "beta", "gamma"}) {
    const fs::path at = src / name;
    fs::create_directories(at);
    ids.Git({"init", "-q", "-b", "main", at.string()});
    testing::WriteFile(at / "a.txt", std::string(name) + "\n");
    ids.Git({"-C", at.string(), "add", "a.txt"});
    ids.Git({"-C", at.string(), "commit", "-q", "-m", "first"});
  }
  testing::GitRepo& first = ids;
  const RailSpots at = railSpots(first, dir_.path(), 1280, 800);
  ASSERT_FALSE(HasFailure());
  testing::WriteFile(config_ / "settings.json", "{\"onboardingDone\": true}\n");

  startOn(first);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([&] { return logHas("\"projects.scan\""); }, 60s)) << slurp(logFile());
  settle();
  click(at.search);
  typeText("beta");
  key("Down");
  key("Return");
  EXPECT_TRUE(eventually([&] { return logHas("\"name\":\"beta\""); }, 30s)) << slurp(logFile());

  click(at.collapse);
  auto collapsed = [&] {
    const nlohmann::json s = nlohmann::json::parse(slurp(config_ / "settings.json"), nullptr, false);
    return s.is_object() && s.contains("git") && s["git"].value("repoRailCollapsed", false);
  };
  EXPECT_TRUE(eventually(collapsed, 30s)) << slurp(config_ / "settings.json");
  stopProgram();

  startOn(first);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(collapsed());
  settle();
  fs::create_directories("screenshots");
  if (auto shot = capture::Window(env_["DISPLAY"], window_); shot.ok())
    EXPECT_OK(capture::SavePNG(*shot, "screenshots/program-rail-collapsed.png"));
  click(at.expand);
  EXPECT_TRUE(eventually([&] { return !collapsed(); }, 30s)) << "the expand button was not where the collapsed rail has it";
  stopProgram();
}

}  // namespace rail_keys

// [SECTION] The logs page from a deep link

// A diagnostics service listing one log file, so that the spots of the
// viewer's row (filter, Copy) are where the real page draws them.
class OneLogDiagnostics : public ports::DiagnosticsAPI {
 public:
  Result<std::vector<model::LogFile>> LogFiles() const override {
    model::LogFile f;
    f.Name = "app-20260101-000000.log";
    return std::vector<model::LogFile>{f};
  }
  Result<std::vector<std::string>> Tail(const std::string&, int) const override {
    return std::vector<std::string>{R"({"time":"t","level":"INFO","msg":"repository opened"})"};
  }
};

struct LogsSpots {
  views::ProbeItem refresh, filter, copy, exportButton;
};

LogsSpots logsSpots(const testing::GitRepo& repo, const fs::path& scratch, int width, int height) {
  LogsSpots out;
  HeadlessProgram h(repo, scratch, width, height);
  h.app().services.Diagnostics = std::make_shared<OneLogDiagnostics>();
  h.app().logs.reloadLogs();
  h.drain();
  h.app().Navigate("/logs");
  h.find(views::msg::T("logsRefresh"), out.refresh);
  h.find(views::msg::T("logsSearchPlaceholder"), out.filter);
  h.find(views::msg::T("actionCopy"), out.copy);
  h.find(views::msg::T("logsExport"), out.exportButton);
  return out;
}

// A second start with fernquill://logs shows the running program's log; a
// typed filter and Copy leave its matching raw records on the clipboard, and
// Export diagnostics writes the archive. Runs alone as app.serial.PagesKeysTest.
class PagesKeysTest : public QueueKeysTest {
 protected:
  void SetUp() override {
    QueueKeysTest::SetUp();
    if (IsSkipped()) return;
    if (capture({"sh", "-c", "command -v xclip"}).empty()) GTEST_SKIP() << "xclip is not installed";
  }
};

TEST_F(PagesKeysTest, TheLogsPageFromADeepLinkFiltersCopiesAndExports) {
  testing::GitRepo repo;
  repo.Init();
  repo.CommitFile("a.txt", "one\n", "first");
  const int width = 1280, height = 800;
  const LogsSpots at = logsSpots(repo, dir_.path(), width, height);
  ASSERT_FALSE(HasFailure());

  startOn(repo);
  if (HasFatalFailure()) return;
  pid_t second = spawn({bin_, "fernquill://logs"}, env_);
  ASSERT_GT(second, 0);
  EXPECT_EQ(waitFor(second, 30s), 0) << "the second start hands its link over and ends";
  ASSERT_TRUE(eventually([&] { return logHas("second instance"); }, 30s));
  settle();

  // The tail was read when the window opened, before the repository was:
  // Refresh reads it again.
  click(at.refresh);
  click(at.filter);
  typeText("repository opened");
  click(at.copy);
  std::string copied;
  EXPECT_TRUE(eventually(
      [&] {
        copied = capture({"xclip", "-o", "-selection", "clipboard"});
        return copied.find("repository opened") != std::string::npos;
      },
      30s))
      << "clipboard: " << copied;
  std::istringstream lines(copied);
  int records = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    ++records;
    EXPECT_NE(line.find("repository opened"), std::string::npos) << "only matching lines are copied: " << line;
    EXPECT_TRUE(nlohmann::json::parse(line, nullptr, false).is_object()) << "the raw record is copied: " << line;
  }
  EXPECT_GE(records, 1);

  click(at.exportButton);
  EXPECT_TRUE(eventually([&] { return logHas("diagnostics exported"); }, 30s));
  bool archive = false;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(data_ / "exports" / "logs", ec))
    archive = archive || e.path().extension() == ".zip";
  EXPECT_TRUE(archive) << "no archive under " << (data_ / "exports" / "logs");
  stopProgram();
}

// [SECTION] The branch review by keyboard and pointer

struct BranchReviewSpots {
  views::ProbeItem toolbar, railReview, ask, copy, finding, diff;
};

// Everything is pressed in the headless frame as the test will press it for
// real, so a press the dialog drops fails here, where it can be seen.
BranchReviewSpots branchReviewSpots(const testing::GitRepo& repo, const fs::path& scratch, const nlohmann::json& ai) {
  BranchReviewSpots out;
  HeadlessProgram h(repo, scratch, 1280, 800, false, ai);
  views::App& app = h.app();
  h.find("AI", out.toolbar);
  app.aiPane.toggleAIRail();
  h.drain();
  h.find(views::msg::T("workbenchBranchReview"), out.railReview, true);
  h.press(out.railReview, 0);
  h.drain();
  if (!app.branchReview.branchReviewOpen) {
    ADD_FAILURE() << "the rail's button did not open the branch review";
    return out;
  }
  EXPECT_EQ(app.branchReview.branchReviewBase, "main") << "the default branch is the preferred base";
  h.find(views::msg::T("workbenchBranchReviewAsk"), out.ask);
  h.press(out.ask, 0);
  if (!app.branchReview.branchReviewBusy) {
    ADD_FAILURE() << "the press on " << out.ask.Label << " sent no review";
    return out;
  }
  h.drain();
  EXPECT_EQ(app.errorMsg, "");
  h.find(views::msg::T("workbenchBranchReviewCopy"), out.copy);
  h.find("branch-review-finding:src/parser.c:2", out.finding);
  h.press(out.finding, 0);
  h.drain();
  if (!app.compare.compareOpen || app.compare.compareDiffPath != "src/parser.c") {
    ADD_FAILURE() << "the finding did not open its file in the compare dialog";
    return out;
  }
  h.find("compare-diff:src/parser.c", out.diff);
  return out;
}

// Runs alone as app.serial.BranchReviewKeysTest.
class BranchReviewKeysTest : public QueueKeysTest {};

// With the scripted agent: the rail's "Review branch…" on the preferred base,
// the review sent once, its answer streamed and copied, and its verified
// finding opening the compare dialog on the finding's file.
TEST_F(BranchReviewKeysTest, ReviewTheBranchFromTheRailAndOpenAFinding) {
  const testing::ScriptedPeer peer = testing::ScriptedAgent();
  FQ_REQUIRE_PEER(peer);
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("src/parser.c", "int parse(void);\n", "parser");
  repo.Git({"checkout", "-q", "-b", "topic"});
  repo.CommitFile("src/parser.c", "int parse(void);\nint lex(void);\n", "lexer");
  const fs::path reply = dir_.path() / "reply.txt";
  testing::WriteFile(reply, "## Summary\nAdds a lexer declaration.\n## Findings\n"
                            "- src/parser.c:2 \u2014 lex is declared but never defined\n");
  const fs::path agentLog = dir_.path() / "agent.log";
  const nlohmann::json ai = {{"enabled", true}, {"command", peer.Node},
                             {"args", {peer.Script, "--reply-file", reply.string(), "--log", agentLog.string()}}};
  const BranchReviewSpots at = branchReviewSpots(repo, dir_.path(), ai);
  ASSERT_FALSE(HasFailure());
  fs::remove(agentLog);

  testing::WriteFile(config_ / "settings.json", nlohmann::json{{"ai", ai}}.dump());
  startOn(repo);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([&] { return logHas("\"start.settled\""); }, 60s));
  settle();
  fs::create_directories("screenshots");
  capture::image shot;
  auto grab = [&] {
    auto img = capture::Window(env_["DISPLAY"], window_);
    if (img.ok()) shot = std::move(*img);
    return img.ok();
  };
  auto snap = [&](const std::string& name) {
    if (grab()) EXPECT_OK(capture::SavePNG(shot, "screenshots/program-branch-review-" + name + ".png"));
  };

  click(at.toolbar);
  click(at.railReview);
  // The bases and the scope load before the button takes a press.
  settle();
  snap("opened");
  click(at.ask);
  ASSERT_TRUE(eventually([&] { return logHas("\"ai branch reviewed\""); }, 60s))
      << slurp(logFile()) << slurp(agentLog);
  EXPECT_TRUE(logHas("\"findings\":1")) << slurp(logFile());
  EXPECT_TRUE(logHas("\"unverified\":0")) << slurp(logFile());
  EXPECT_EQ(testing::PeerEvents(agentLog, "prompt").size(), 1u) << "one review, sent once";
  settle();
  snap("answered");
  click(at.copy);
  std::string clip;
  EXPECT_TRUE(eventually(
      [&] {
        clip = capture({"xclip", "-o", "-selection", "clipboard"});
        return clip.find("Adds a lexer declaration.") != std::string::npos;
      },
      30s))
      << clip;
  EXPECT_NE(clip.find("src/parser.c:2"), std::string::npos) << clip;

  // The finding's file opens in the compare dialog: its added line is drawn
  // on the added-line wash of either theme where the probe drew the diff.
  click(at.finding);
  const capture::rgb light = asRGB(views::addBackground(views::Theme{}));
  views::Theme dark;
  dark.Dark = true;
  const capture::rgb night = asRGB(views::addBackground(dark));
  auto washed = [&] {
    if (!grab()) return 0;
    int n = 0;
    for (int y = static_cast<int>(at.diff.Y); y < static_cast<int>(at.diff.Y + at.diff.H) && y < shot.height; ++y)
      for (int x = static_cast<int>(at.diff.X); x < static_cast<int>(at.diff.X + at.diff.W) && x < shot.width; ++x)
        n += shot.at(x, y) == light || shot.at(x, y) == night;
    return n;
  };
  EXPECT_TRUE(eventually([&] { return washed() > 200; }, 30s)) << "no added line in the compare dialog";
  snap("compare");
  EXPECT_EQ(testing::PeerEvents(agentLog, "prompt").size(), 1u) << "nothing sent again";

  stopProgram();
}

// ---- The command palette from the keyboard ----

// The confirmations the palette's Clean untracked and Delete merged branches
// open: their confirm buttons, measured in the probe window on the same repository.
struct PaletteSpots {
  views::ProbeItem cleanConfirm, deleteMergedConfirm;
};

PaletteSpots paletteSpots(const testing::GitRepo& repo, const fs::path& scratch) {
  PaletteSpots out;
  HeadlessProgram h(repo, scratch, 1280, 800);
  h.app().requestConfirm(views::CleanUntrackedConfirm{});
  h.find(views::msg::T("workbenchCleanUntracked"), out.cleanConfirm, true);
  h.app().closeConfirm();
  h.app().branches.reloadBranches();
  h.drain();
  h.app().operation.requestDeleteMergedBranches();
  h.find(views::msg::T("workbenchDeleteMerged"), out.deleteMergedConfirm, true);
  h.app().closeConfirm();
  return out;
}

// Ctrl+K, a few letters of a command and Enter run it: Clean untracked and
// Delete merged branches through their confirmations, the theme switch, the
// language switch, and in the Chinese interface a command found by a typed
// reading. Its own serial entry (app.serial.PaletteKeysTest).
class PaletteKeysTest : public QueueKeysTest {
 protected:
  nlohmann::json stored() const { return nlohmann::json::parse(slurp(config_ / "settings.json"), nullptr, false); }
  std::string storedValue(const std::string& key) const {
    const nlohmann::json s = stored();
    return s.is_object() ? s.value(key, "") : "";
  }
  void run(const std::string& typed) {
    key("ctrl+k");
    typeText(typed);
    key("Return");
  }
};

TEST_F(PaletteKeysTest, CommandsRunFromTypedNames) {
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("a.txt", "one\n", "first");
  repo.Git({"branch", "done"});
  repo.Write("scratch.txt", "draft\n");
  const PaletteSpots at = paletteSpots(repo, dir_.path());
  ASSERT_FALSE(HasFailure());
  testing::WriteFile(config_ / "settings.json", "{\"onboardingDone\": true, \"theme\": \"light\"}\n");

  startOn(repo);
  if (HasFatalFailure()) return;
  settle();
  const fs::path scratch = fs::path(repo.Str()) / "scratch.txt";

  run("clean");
  click(at.cleanConfirm);
  EXPECT_TRUE(eventually([&] { return !fs::exists(scratch); }, 30s)) << "scratch.txt is still there";

  run("delete merged");
  click(at.deleteMergedConfirm);
  EXPECT_TRUE(eventually([&] { return repo.Git({"branch", "--list", "done"}).empty(); }, 30s))
      << repo.Git({"branch", "--list"});

  run("theme");
  EXPECT_TRUE(eventually([&] { return storedValue("theme") == "dark"; }, 30s)) << slurp(config_ / "settings.json");

  // The first switch goes to the list's first language when the interface's
  // tag is not in the list; the next one steps on to Chinese.
  run("language");
  ASSERT_TRUE(eventually([&] { return !storedValue("language").empty(); }, 30s)) << slurp(config_ / "settings.json");
  if (storedValue("language") != "zh-Hans") run("language");
  EXPECT_TRUE(eventually([&] { return storedValue("language") == "zh-Hans"; }, 30s))
      << slurp(config_ / "settings.json");
  settle();

  // 主题 ("Theme") by its readings: dark goes to system.
  run("zhuti");
  EXPECT_TRUE(eventually([&] { return storedValue("theme") == "system"; }, 30s)) << slurp(config_ / "settings.json");
  const nlohmann::json s = stored();
  ASSERT_TRUE(s.is_object() && s.contains("general")) << slurp(config_ / "settings.json");
  const std::vector<std::string> recent = s["general"].value("paletteRecent", std::vector<std::string>{});
  ASSERT_FALSE(recent.empty());
  EXPECT_EQ(recent.front(), "主题");
  EXPECT_EQ(std::count(recent.begin(), recent.end(), "Theme"), 1);
  EXPECT_EQ(std::count(recent.begin(), recent.end(), "Language"), 1) << "run twice, kept once";
  stopProgram();
}

// [SECTION] The change review from the command palette

// The change review's send and copy buttons, pressed in the headless frame as
// the test will press them for real, over the scripted agent.
struct ChangeReviewSpots {
  views::ProbeItem ask, copy;
};

ChangeReviewSpots changeReviewSpots(const testing::GitRepo& repo, const fs::path& scratch, const nlohmann::json& ai) {
  ChangeReviewSpots out;
  HeadlessProgram h(repo, scratch, 1280, 800, false, ai);
  views::App& app = h.app();
  app.changeReview.openReview();
  h.drain();
  views::ChangeReviewDialog& review = app.changeReview;
  if (!review.reviewOpen || review.reviewMap.Changes.size() != 2) {
    ADD_FAILURE() << "the change map has " << review.reviewMap.Changes.size() << " changes";
    return out;
  }
  EXPECT_EQ(review.reviewSelectedPaths(), std::vector<std::string>{"src/parser.c"}) << "the secret stays unticked";
  h.find(views::msg::T("workbenchReviewAsk"), out.ask);
  h.press(out.ask, 0);
  if (!review.reviewBusy) {
    ADD_FAILURE() << "the press on " << out.ask.Label << " sent no review";
    return out;
  }
  h.drain();
  EXPECT_EQ(app.errorMsg, "");
  h.find(views::msg::T("workbenchReviewCopy"), out.copy);
  return out;
}

// Runs alone as app.serial.ChangeReviewKeysTest.
class ChangeReviewKeysTest : public QueueKeysTest {};

// Ctrl+K, "review changes" and Enter open the change review on the modified
// files: the map leaves the secret file unticked, the review goes to the
// scripted agent once with the parser's diff and without the secret, and its
// streamed answer is shown and copied.
TEST_F(ChangeReviewKeysTest, ReviewTheChangesFromThePalette) {
  const testing::ScriptedPeer peer = testing::ScriptedAgent();
  FQ_REQUIRE_PEER(peer);
  testing::GitRepo repo;
  initKeyRepo(repo);
  repo.CommitFile("src/parser.c", "int parse(void);\n", "parser");
  repo.CommitFile(".env", "TOKEN=old\n", "settings");
  repo.Write("src/parser.c", "int parse(void);\nint lex(void);\n");
  repo.Write(".env", "TOKEN=never-sent-4417\n");
  const fs::path reply = dir_.path() / "reply.txt";
  testing::WriteFile(reply, "Summary: the parser gains a lexer declaration.\n"
                            "Risk: lex is declared in src/parser.c but never defined.\n");
  const fs::path agentLog = dir_.path() / "agent.log";
  const nlohmann::json ai = {{"enabled", true}, {"command", peer.Node},
                             {"args", {peer.Script, "--reply-file", reply.string(), "--log", agentLog.string()}}};
  const ChangeReviewSpots at = changeReviewSpots(repo, dir_.path(), ai);
  ASSERT_FALSE(HasFailure());
  fs::remove(agentLog);

  testing::WriteFile(config_ / "settings.json", nlohmann::json{{"onboardingDone", true}, {"ai", ai}}.dump());
  startOn(repo);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([&] { return logHas("\"start.settled\""); }, 60s));
  settle();
  fs::create_directories("screenshots");
  auto snap = [&](const std::string& name) {
    if (auto shot = capture::Window(env_["DISPLAY"], window_); shot.ok())
      EXPECT_OK(capture::SavePNG(*shot, "screenshots/program-change-review-" + name + ".png"));
  };

  key("ctrl+k");
  typeText("review changes");
  key("Return");
  // The map loads before the button takes a press.
  settle();
  snap("opened");
  click(at.ask);
  ASSERT_TRUE(eventually([&] { return logHas("\"ai changes reviewed\""); }, 60s))
      << slurp(logFile()) << slurp(agentLog);
  const std::vector<nlohmann::json> prompts = testing::PeerEvents(agentLog, "prompt");
  ASSERT_EQ(prompts.size(), 1u) << "one review, sent once";
  const std::string sent = prompts[0].value("text", "");
  EXPECT_NE(sent.find("int lex(void);"), std::string::npos) << "the ticked file's change is sent";
  EXPECT_EQ(sent.find("never-sent-4417"), std::string::npos) << "the unticked secret is not";
  EXPECT_FALSE(logHas("never-sent-4417"));
  settle();
  snap("answered");
  click(at.copy);
  std::string clip;
  EXPECT_TRUE(eventually(
      [&] {
        clip = capture({"xclip", "-o", "-selection", "clipboard"});
        return clip.find("the parser gains a lexer declaration.") != std::string::npos;
      },
      30s))
      << clip;
  EXPECT_EQ(testing::PeerEvents(agentLog, "prompt").size(), 1u) << "nothing sent again";

  stopProgram();
}

}  // namespace
}  // namespace fq::app
