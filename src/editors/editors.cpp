// External editor table, detection and launch.
#include "editors/editors.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include "base/text.h"

extern char** environ;

namespace fq::editors {

const std::vector<knownEditor>& knownEditors() {
  static const std::vector<knownEditor> table = {
      {"cursor", "Cursor", "Cursor.app", "Contents/Resources/app/bin/cursor",
       {"Programs\\cursor\\Cursor.exe", "Programs\\Cursor\\Cursor.exe"}, "cursor", 1},
      {"vscode", "Visual Studio Code", "Visual Studio Code.app", "Contents/Resources/app/bin/code",
       {"Programs\\Microsoft VS Code\\Code.exe", "Microsoft VS Code\\Code.exe"}, "code", 1},
      {"vscode-insiders", "VS Code Insiders", "Visual Studio Code - Insiders.app", "Contents/Resources/app/bin/code",
       {"Programs\\Microsoft VS Code Insiders\\Code - Insiders.exe"}, "code-insiders", 1},
      {"windsurf", "Windsurf", "Windsurf.app", "Contents/Resources/app/bin/windsurf",
       {"Programs\\Windsurf\\Windsurf.exe"}, "windsurf", 1},
      {"zed", "Zed", "Zed.app", "Contents/MacOS/cli", {"Programs\\Zed\\zed.exe"}, "zed", 2},
      {"sublime", "Sublime Text", "Sublime Text.app", "Contents/SharedSupport/bin/subl",
       {"Sublime Text\\sublime_text.exe"}, "subl", 2},
      {"trae", "Trae", "Trae.app", "Contents/Resources/app/bin/trae", {"Programs\\Trae\\Trae.exe"}, "trae", 1},
      {"idea", "IntelliJ IDEA", "IntelliJ IDEA.app", "", {}, "idea", 0},
      {"idea-ce", "IntelliJ IDEA CE", "IntelliJ IDEA CE.app", "", {}, "idea", 0},
      {"goland", "GoLand", "GoLand.app", "", {}, "goland", 0},
      {"webstorm", "WebStorm", "WebStorm.app", "", {}, "webstorm", 0},
      {"pycharm", "PyCharm", "PyCharm.app", "", {}, "pycharm", 0},
      {"pycharm-ce", "PyCharm CE", "PyCharm CE.app", "", {}, "pycharm", 0},
      {"phpstorm", "PhpStorm", "PhpStorm.app", "", {}, "phpstorm", 0},
      {"clion", "CLion", "CLion.app", "", {}, "clion", 0},
      {"android-studio", "Android Studio", "Android Studio.app", "", {}, "studio", 0},
      {"xcode", "Xcode", "Xcode.app", "", {}, "", 0},
      {"nova", "Nova", "Nova.app", "", {}, "nova", 0},
      {"bbedit", "BBEdit", "BBEdit.app", "", {}, "bbedit", 0},
      {"textmate", "TextMate", "TextMate.app", "", {}, "mate", 0},
  };
  return table;
}

const Err& ErrEmptyPath() {
  static const Err e = NewError("empty path");
  return e;
}
const Err& ErrUnknownEditor() {
  static const Err e = NewError("unknown editor");
  return e;
}
const Err& ErrEditorUnavailable() {
  static const Err e = NewError("editor unavailable");
  return e;
}

// [SECTION] detection

namespace {

const knownEditor* rowOf(std::string_view id) {
  for (const auto& row : knownEditors()) {
    if (row.ID == id) return &row;
  }
  return nullptr;
}

std::string slashed(std::string s) {
  for (char& ch : s) {
    if (ch == '\\') ch = '/';
  }
  return s;
}

}  // namespace

std::string lookPath(const std::string& name) {
  if (name.empty()) return {};
  auto runnable = [](const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string::npos) return runnable(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (true) {
    size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    if (dir.empty()) dir = ".";
    std::string candidate = dir + "/" + name;
    if (runnable(candidate)) return candidate;
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

sources systemSources() {
  sources s;
  s.getenv = [](const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
  };
  s.lookPath = [](const std::string& name) { return lookPath(name); };
  return s;
}

std::vector<std::string> windowsRoots(const sources& src) {
  std::vector<std::string> roots;
  for (const char* name : {"LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)"}) {
    std::string v(base::TrimSpace(src.getenv(name)));
    if (!v.empty()) roots.push_back(std::move(v));
  }
  return roots;
}

bool isExec(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::optional<App> resolve(const knownEditor& row, const sources& src) {
  App app{row.ID, row.Name, "", "", row.Style};
  for (const std::string& root : windowsRoots(src)) {
    for (const std::string& exe : row.Executables) {
      std::string p = slashed(root + "\\" + exe);
      if (isExec(p)) {
        app.Binary = p;
        return app;
      }
    }
  }
  if (row.Command.empty()) return std::nullopt;
  std::string found = src.lookPath(row.Command);
  if (found.empty()) return std::nullopt;
  app.Binary = found;
  return app;
}

std::vector<App> detectWith(const sources& src) {
  std::vector<App> apps;
  std::set<std::string> seen;
  for (const auto& row : knownEditors()) {
    auto app = resolve(row, src);
    if (app && seen.insert(app->ID).second) apps.push_back(std::move(*app));
  }
  return apps;
}

std::optional<App> lookupWith(std::string_view id, const sources& src) {
  std::string_view key = base::TrimSpace(id);
  if (key.empty() || key == "system" || !rowOf(key)) return std::nullopt;
  for (App& app : detectWith(src)) {
    if (app.ID == key) return std::move(app);
  }
  return std::nullopt;
}

std::vector<App> Detect() { return detectWith(systemSources()); }
std::optional<App> Lookup(std::string_view id) { return lookupWith(id, systemSources()); }

// [SECTION] launch

std::vector<std::string> cliArgs(const App& app, const std::string& path, int line) {
  if (line <= 0) return {path};
  std::string joined = path + ":" + std::to_string(line);
  if (app.Style == 1) return {"-g", joined};
  if (app.Style == 2) return {joined};
  return {path};
}

Err launch(const ctx::Context& c, const std::string& path, int line, const App& app, const starter& start) {
  if (app.Binary.empty()) return ErrEditorUnavailable();
  return start(c, app.Binary, cliArgs(app, path, line));
}

Err openWith(const ctx::Context* c, std::string_view id, const std::string& path, int line, const sources& src,
             const starter& start) {
  if (base::TrimSpace(path).empty()) return ErrEmptyPath();
  if (!rowOf(id)) return ErrUnknownEditor();
  auto app = lookupWith(id, src);
  if (!app) return ErrEditorUnavailable();
  if (c) return launch(*c, path, line, *app, start);
  ctx::Context limited = ctx::WithTimeout(ctx::Background(), kOpenLimit);
  Err e = launch(limited, path, line, *app, start);
  limited.Cancel();
  return e;
}

Err Open(const ctx::Context* c, std::string_view id, const std::string& path, int line) {
  return openWith(c, id, path, line, systemSources(), startAndWait);
}

namespace {

// What the watcher process reports about the editor.
struct report {
  int kind;  // 0: could not start (value = errno), 1: exited (value = status), 2: signalled
  int value;
};

void writeAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

// After fork only async-signal-safe calls: everything is prepared before.
[[noreturn]] void runWatcher(const char* exe, char* const* argv, char* const* envp, int reportFd) {
  ::setsid();
  struct sigaction ign {};
  ign.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ign, nullptr);
  int errPipe[2];
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    report r{0, errno};
    writeAll(reportFd, &r, sizeof r);
    ::_exit(1);
  }
  pid_t editor = ::fork();
  if (editor < 0) {
    report r{0, errno};
    writeAll(reportFd, &r, sizeof r);
    ::_exit(1);
  }
  if (editor == 0) {
    struct sigaction def {};
    def.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &def, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::close(errPipe[0]);
    ::close(reportFd);
    int devnull = ::open("/dev/null", O_RDWR);
    if (devnull >= 0) {
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      if (devnull > 2) ::close(devnull);
    }
    ::execve(exe, argv, envp);
    int e = errno;
    writeAll(errPipe[1], &e, sizeof e);
    ::_exit(127);
  }
  ::close(errPipe[1]);
  int startErr = 0;
  ssize_t got;
  do got = ::read(errPipe[0], &startErr, sizeof startErr);
  while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof startErr)) {
    report r{0, startErr};
    writeAll(reportFd, &r, sizeof r);
    ::waitpid(editor, nullptr, 0);
    ::_exit(1);
  }
  int status = 0;
  pid_t w;
  do w = ::waitpid(editor, &status, 0);
  while (w < 0 && errno == EINTR);
  report r = WIFEXITED(status) ? report{1, WEXITSTATUS(status)} : report{2, WTERMSIG(status)};
  writeAll(reportFd, &r, sizeof r);
  ::_exit(0);
}

}  // namespace

Err startAndWait(const ctx::Context& c, const std::string& exe, const std::vector<std::string>& args) {
  if (Err e = c.Error()) return e;
  std::vector<std::string> argStore;
  argStore.push_back(exe);
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  int rep[2];
  if (::pipe2(rep, O_CLOEXEC) != 0) return NewError(std::string("pipe: ") + std::strerror(errno));
  // A short-lived middle process leaves the watcher to init, so an editor
  // that outlives our wait never becomes a zombie of this process.
  pid_t middle = ::fork();
  if (middle < 0) {
    int e = errno;
    ::close(rep[0]);
    ::close(rep[1]);
    return NewError(std::string("fork: ") + std::strerror(e));
  }
  if (middle == 0) {
    ::close(rep[0]);
    pid_t watcher = ::fork();
    if (watcher == 0) runWatcher(exe.c_str(), argv.data(), environ, rep[1]);
    ::_exit(watcher < 0 ? 1 : 0);
  }
  ::close(rep[1]);
  int st = 0;
  while (::waitpid(middle, &st, 0) < 0 && errno == EINTR) {
  }
  report r{};
  size_t have = 0;
  Err result;
  while (have < sizeof r) {
    if (c.IsDone()) break;
    pollfd p{rep[0], POLLIN, 0};
    int pr = ::poll(&p, 1, 50);
    if (pr < 0 && errno != EINTR) break;
    if (pr <= 0) continue;
    ssize_t n = ::read(rep[0], reinterpret_cast<char*>(&r) + have, sizeof r - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  ::close(rep[0]);
  if (have < sizeof r) {
    if (c.IsDone()) {
      // Still running: it opened, and it is the user's now.
      return ctx::IsCanceled(c.Error()) ? c.Error() : nullptr;
    }
    return NewError("editor launcher ended without a report");
  }
  if (r.kind == 0) return NewError("fork/exec " + exe + ": " + std::strerror(r.value));
  if (r.kind == 2) return NewError(std::string("signal: ") + ::strsignal(r.value));
  if (r.value != 0) return NewError("exit status " + std::to_string(r.value));
  return nullptr;
}

}  // namespace fq::editors
