// The automation server's approval answered by real keys in the real program:
// a protocol client (the npm SDK's) asks to stage a file with the token the
// program keeps in the desktop's credential store; Escape denies and leaves the
// index alone, Tab then Return approves and stages. The program runs on a
// display of its own, with a D-Bus session and keyring of its own in the
// test's home, so the token is read where the program put it and nowhere else.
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
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app/screen_capture.h"
#include "base/text.h"
#include "gtest/gtest.h"
#include "platform/paths.h"
#include "platform/secrets.h"
#include "service/automation/mcp.h"
#include "testing/gitrepo.h"
#include "testing/peer.h"
#include "testing/testing.h"

extern char** environ;

namespace fq::app::mcp_keys_test {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

// A child with the test's environment, `env` on top (an empty value removes
// the variable), its standard input from `stdinFd` when given.
pid_t spawnWith(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                int stdinFd = -1, int stdoutFd = -1) {
  std::vector<std::string> envText;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (!env.count(kv.substr(0, kv.find('=')))) envText.push_back(kv);
  }
  for (const auto& [k, v] : env)
    if (!v.empty()) envText.push_back(k + "=" + v);
  std::vector<char*> argv, envp;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdinFd, 0);
  if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&fa, stdoutFd, 1);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return rc == 0 ? pid : -1;
}

// The exit code, or -1 when the process did not end in time.
int waitExit(pid_t pid, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::this_thread::sleep_for(50ms);
  }
  return -1;
}

void endChild(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  if (waitExit(pid, 10s) == -1) {
    ::kill(pid, SIGKILL);
    waitExit(pid, 5s);
  }
  pid = -1;
}

bool onPath(const std::string& tool) {
  const std::string line = "command -v " + tool + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

template <class F>
bool eventually(F f, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(100ms);
  }
  return f();
}

class MCPApprovalKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* serial = std::getenv("FQ_SERIAL_TESTS");
    if (serial == nullptr || std::string(serial) != "1") GTEST_SKIP() << "runs alone as app.serial.MCPApprovalKeysTest";
    bin_ = (fq::testing::BuildDir() / "fernquill").string();
    if (!fs::exists(bin_)) GTEST_SKIP() << "program not built: " << bin_;
    for (const char* tool : {"Xvfb", "xdotool", "dbus-daemon", "gnome-keyring-daemon", "gdbus"})
      if (!onPath(tool)) GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
    if (std::string why = fq::testing::NodePeer::Unavailable("mcp-client.mjs"); !why.empty()) GTEST_SKIP() << why;

    const fs::path root = dir_.path();
    for (const char* d : {"home", "run", "tmp"}) fs::create_directories(root / d);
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
            {"WAYLAND_DISPLAY", ""},
            // The GL drivers keep allocations until exit.
            {"ASAN_OPTIONS", "detect_leaks=0"}};
    logs_ = root / "home/state/Fernquill/logs";
    startDisplay();
    if (HasFatalFailure()) return;
    startKeyring();
  }
  void TearDown() override {
    endChild(app_);
    endChild(keyring_);
    endChild(bus_);
    endChild(xvfb_);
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
    const int rc = posix_spawnp(&xvfb_, "Xvfb", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    ASSERT_EQ(rc, 0) << "Xvfb could not start";
    std::string num;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') num += c;
    ::close(fds[0]);
    ASSERT_FALSE(num.empty()) << "Xvfb reported no display";
    env_["DISPLAY"] = ":" + num;
  }

  // A session bus and an unlocked keyring of the test's own: the program's
  // credential store, with its files in the test's home. The keyring needs a
  // password: without one it asks a prompter to make the login keyring.
  void startKeyring() {
    const fs::path socket = dir_.path() / "run/bus";
    bus_ = spawnWith({"dbus-daemon", "--session", "--nofork", "--address=unix:path=" + socket.string()}, env_);
    ASSERT_GT(bus_, 0);
    ASSERT_TRUE(eventually([&] { return fs::exists(socket); }, 20s)) << "no session bus";
    env_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket.string();
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    keyring_ = spawnWith({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, env_, in[0]);
    ::close(in[0]);
    const std::string password = "fernquill-keys";
    EXPECT_EQ(::write(in[1], password.data(), password.size()), static_cast<ssize_t>(password.size()));
    ::close(in[1]);
    ASSERT_GT(keyring_, 0);
    // Until the keyring owns its name the bus would start another, locked one.
    ASSERT_TRUE(eventually(
        [&] {
          return run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                      "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner",
                      "org.freedesktop.secrets"})
                     .find("true") != std::string::npos;
        },
        30s))
        << "the keyring did not take the Secret Service's name";
  }

  // Standard output of a short command in the program's environment.
  std::string run(const std::vector<std::string>& args) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    pid_t pid = spawnWith(args, env_, -1, fds[1]);
    ::close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    if (pid > 0) waitExit(pid, 30s);
    return out;
  }
  void xdo(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    if (app_ > 0) sent_ = fq::testing::ActivityOf(app_);
    pid_t p = spawnWith(args, env_);
    ASSERT_GT(p, 0);
    ASSERT_EQ(waitExit(p, 30s), 0) << args[1];
  }
  void settle() { fq::testing::WaitForQuiet(app_); }
  // Held shorter than the toolkit's key repeat delay; the program holds a
  // release until a frame has seen the press, and one that took the key while
  // xdotool ran is not given a second to wake again.
  void key(const std::string& combo) {
    xdo({"keydown", combo, "sleep", "0.15", "keyup", combo});
    fq::testing::WaitForQuiet(app_, sent_);
  }

  bool logHas(const std::string& text) const {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(logs_, ec))
      if (fq::testing::ReadFile(e.path()).find(text) != std::string::npos) return true;
    return false;
  }

  // The program on `repo` with the server on at `port`, in `theme` and
  // `language`, its window focused at the screen's corner.
  void startOn(const fq::testing::GitRepo& repo, int port, const std::string& theme, const std::string& language) {
    const fs::path config = dir_.path() / "home/config/Fernquill";
    fq::testing::WriteFile(config / "settings.json",
                           json{{"onboardingDone", true},
                                {"theme", theme},
                                {"language", language},
                                {"mcp", {{"enabled", true}, {"port", port}}}}
                               .dump());
    fq::testing::WriteFile(config / "window-state.json",
                           R"({"main": {"x": 0, "y": 0, "width": 1280, "height": 800, "maximized": false}})");
    std::error_code ec;
    fs::remove_all(logs_, ec);
    app_ = spawnWith({bin_, repo.Str()}, env_);
    ASSERT_GT(app_, 0);
    ASSERT_TRUE(eventually([&] { return logHas("\"repository opened\"") && logHas("\"outcome\":\"started\""); }, 90s))
        << "the program did not open the repository and start its automation server";
    window_ = std::string(base::TrimSpace(
        run({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(app_)})));
    window_ = window_.substr(0, window_.find('\n'));
    ASSERT_FALSE(window_.empty());
    xdo({"windowfocus", "--sync", window_});
    settle();
  }
  void stopProgram() {
    ASSERT_EQ(::kill(app_, SIGTERM), 0);
    EXPECT_EQ(waitExit(app_, 30s), 0) << "the program did not end cleanly on SIGTERM";
    app_ = -1;
  }

  // The token as the program stored it, read through the same credential
  // store layer by a child on the test's own bus: this process never joins
  // that bus, whose end would otherwise end it.
  std::string storedToken() {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    const std::string bus = env_["DBUS_SESSION_BUS_ADDRESS"];
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[0]);
      ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
      auto got = platform::Secrets(platform::AppID()).Get(service::kMCPTokenKey);
      if (got.ok()) (void)!::write(fds[1], got->data(), got->size());
      ::_exit(got.ok() ? 0 : 1);
    }
    ::close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? out : std::string();
  }

  void screenshot(const std::string& name) {
    auto img = capture::Window(env_["DISPLAY"], window_);
    ASSERT_OK(img);
    fs::create_directories("screenshots");
    ASSERT_OK(capture::SavePNG(*img, "screenshots/" + name));
  }

  fq::testing::TempDir dir_;
  std::map<std::string, std::string> env_;
  fs::path logs_;
  std::string bin_, window_;
  pid_t xvfb_ = -1, bus_ = -1, keyring_ = -1, app_ = -1;
  fq::testing::ProcessActivity sent_;  // the program's, just before the last input
};

// A port the system just handed out and that nothing listens on.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// The text of a tool's answer, or a failure and nothing when the client got none.
json toolAnswer(const json& reply) {
  if (!reply.is_object() || !reply.value("ok", false) || reply.value("isError", true)) {
    ADD_FAILURE() << "the call failed: " << reply.dump();
    return json::object();
  }
  json body = json::parse(reply.value("text", ""), nullptr, false);
  if (!body.is_object()) ADD_FAILURE() << "the answer is not an object: " << reply.dump();
  return body.is_object() ? body : json::object();
}

// The name the server gives a tool, written with a dot or, as clients that
// refuse dots write it, an underscore.
std::string toolNamed(const json& listed, const std::string& dotted) {
  std::string underscored = dotted;
  std::replace(underscored.begin(), underscored.end(), '.', '_');
  for (const json& name : listed.value("tools", json::array()))
    if (name == dotted || name == underscored) return name.get<std::string>();
  ADD_FAILURE() << "no tool " << dotted << " in " << listed.dump();
  return dotted;
}

// Each theme once, and the Chinese interface once: the dialog answered by
// keys alone, its screenshot kept for a look.
TEST_F(MCPApprovalKeysTest, EscapeDeniesAStageAndTabThenReturnApprovesOne) {
  struct Row {
    const char* theme;
    const char* language;
  } rows[] = {{"dark", "en"}, {"light", "zh-Hans"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.theme) + " " + r.language);
    fq::testing::GitRepo repo;
    repo.Init();
    repo.CommitFile("a.txt", "one\n", "first");
    repo.Write("a.txt", "two\n");
    const int port = freePort();
    ASSERT_GT(port, 0);
    startOn(repo, port, r.theme, r.language);
    if (HasFatalFailure()) return;

    // Given to the client as the user gives it: from the credential store. Never printed.
    const std::string token = storedToken();
    ASSERT_GE(token.size(), 48u) << "the program's credential store holds no token";
    fq::testing::NodePeer client("mcp-client.mjs");
    ASSERT_TRUE(client
                    .Send({{"op", "connect"},
                           {"endpoint", "http://127.0.0.1:" + std::to_string(port) + "/mcp"},
                           {"token", token}})
                    .value("ok", false));
    const json listed = client.Send({{"op", "list"}});
    const std::string stage = toolNamed(listed, "index.stage"), resolve = toolNamed(listed, "approval.resolve");
    auto ask = [&] {
      const json filed = toolAnswer(
          client.Send({{"op", "call"}, {"name", stage}, {"arguments", {{"repoId", repo.Str()}, {"path", "a.txt"}}}}));
      EXPECT_EQ(filed.value("approval_required", false), true) << filed.dump();
      return filed.value("approvalId", std::string());
    };
    // What became of the request: the call waits for the user's answer within its limit.
    auto outcome = [&](const std::string& id) {
      return toolAnswer(client.Send({{"op", "call"},
                                     {"name", resolve},
                                     {"arguments", {{"approvalId", id}, {"approve", true}}}},
                                    60s))
          .value("status", std::string());
    };

    const std::string denied = ask();
    ASSERT_FALSE(denied.empty());
    settle();
    screenshot(std::string("mcp-approval-") + r.theme + "-" + r.language + ".png");
    key("Escape");
    EXPECT_EQ(outcome(denied), "denied");
    EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "") << "staged although denied";
    EXPECT_EQ(repo.Git({"diff", "--name-only"}), "a.txt\n");

    const std::string approved = ask();
    ASSERT_FALSE(approved.empty());
    settle();
    key("Tab");
    screenshot(std::string("mcp-approval-") + r.theme + "-" + r.language + "-approve.png");
    key("Return");
    EXPECT_EQ(outcome(approved), "executed");
    EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "a.txt\n");

    client.Send({{"op", "close"}});
    stopProgram();
    if (HasFatalFailure()) return;
  }
}

}  // namespace fq::app::mcp_keys_test
