// The desktop entry for the "fernquill" link scheme.
#include "app/desktopentry.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fq::app {

namespace {

// The Exec key quotes its arguments; backslash, quote, backtick and dollar
// are escaped inside the quotes.
std::string execQuote(const std::string& s) {
  // A path such as /opt/a$b comes out as "/opt/a\$b" with the outer quotes included, so a path
  // with spaces still reads as one argument.
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// The %u stays outside the quotes because the launcher replaces it with the clicked link.
// registerScheme compares this text byte for byte with the file on disk, so any change here makes
// it rewrite existing entries.
std::string desktopEntryText(const std::string& exe) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Fernquill\n"
         "Exec=" + execQuote(exe) + " %u\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "MimeType=x-scheme-handler/fernquill;\n";
}

Result<platform::Process> registerScheme(const std::string& home) {
  std::error_code ec;
  // The link names the running binary however it was started. If the program moves, the next call
  // builds a different text and replaces the entry.
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return NewError("executable path: " + ec.message());
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  // An unset, empty or relative XDG_DATA_HOME is ignored: "data" gives home + "/.local/share",
  // while "/data" is taken as it is.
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
    // The temporary file sits in the same folder, so the rename replaces the entry in one step and
    // a reader sees either the old text or the new.
    const std::string tmp = path + ".tmp";
    {
      std::ofstream out(tmp, std::ios::trunc);
      out << text;
      if (!out) return NewError("write " + tmp);
    }
    ::chmod(tmp.c_str(), 0644);
    if (std::rename(tmp.c_str(), path.c_str()) != 0) return NewError("rename " + tmp + ": " + std::strerror(errno));
  }
  platform::SpawnSpec spec;
  // This runs even when the entry was unchanged, and only after it is in place, because the
  // handler is named by its file name.
  spec.Argv = {"xdg-mime", "default", "fernquill.desktop", "x-scheme-handler/fernquill"};
  spec.Stdin = platform::Stdio::Inherit;
  spec.Group = platform::ProcessGroup::Shared;
  auto helper = platform::Spawn(spec);
  if (!helper.ok()) {
    const int e = platform::SpawnErrno(helper.error());
    // Without an errno to explain, the spawn error goes back unchanged.
    if (e == 0) return helper.error();
    return NewError(std::string("xdg-mime: ") + std::strerror(e));
  }
  return std::move(*helper);
}

void reapHelper(platform::Process& helper) { helper.Wait(); }

}  // namespace fq::app
