// The desktop entry for the "fernquill" link scheme.
#include "app/desktopentry.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace fq::app {

namespace {

// The Exec key quotes its arguments; backslash, quote, backtick and dollar
// are escaped inside the quotes.
std::string execQuote(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string desktopEntryText(const std::string& exe) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Fernquill\n"
         "Exec=" + execQuote(exe) + " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=x-scheme-handler/fernquill;\n";
}

Result<int> registerScheme(const std::string& home) {
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return NewError("executable path: " + ec.message());
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  std::string base = (dataHome && dataHome[0] == '/') ? dataHome : home + "/.local/share";
  std::string dir = base + "/applications";
  std::filesystem::create_directories(dir, ec);
  if (ec) return NewError("create " + dir + ": " + ec.message());
  const std::string path = dir + "/fernquill.desktop";
  const std::string text = desktopEntryText(exe);
  std::ifstream in(path);
  std::stringstream old;
  if (in) old << in.rdbuf();
  if (!in || old.str() != text) {
    const std::string tmp = path + ".tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << text;
      if (!out) return NewError("write " + tmp);
    }
    ::chmod(tmp.c_str(), 0644);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) return NewError("rename " + tmp + ": " + std::strerror(errno));
  }
  std::vector<std::string> args{"xdg-mime", "default", "fernquill.desktop", "x-scheme-handler/fernquill"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return NewError(std::string("xdg-mime: ") + std::strerror(rc));
  return static_cast<int>(pid);
}

void reapHelper(int pid) {
  if (pid <= 0) return;
  int status;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace fq::app
