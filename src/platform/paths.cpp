// Per-user folders on a freedesktop system.
//
// Mapping of the application's folders (the one place it is decided; the
// tables kFolders and kOldPlaces below hold it for the code):
//   Home       $HOME, else the password database entry
//   Config     $XDG_CONFIG_HOME/<AppName>, default ~/.config/<AppName>
//              settings.json, window-state.json
//   UserData   $XDG_DATA_HOME/<AppName>, default ~/.local/share/<AppName>
//              app.db, backups/, recovery snapshots, exports/, run.lock
//   Logs       $XDG_STATE_HOME/<AppName>/logs, default ~/.local/state/<AppName>/logs
//   Cache      $XDG_CACHE_HOME/<AppName>, default ~/.cache/<AppName>
//              (not created: nothing is cached on disk yet)
//   Temp       $TMPDIR, default /tmp
//   Resources  the folder of the running executable
//   Desktop    Home/Desktop
//   Documents  Home/Documents
// Earlier versions kept settings, window state and logs in UserData; they are
// moved to their folders once at start. An XDG variable that is empty or not
// absolute is ignored, as the base directory rules require. Created folders
// get mode 0700: they hold the user's settings and data and nobody else has
// business reading them.
#include "platform/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <vector>

#include "base/os.h"

namespace fq::platform {

namespace {

struct folderRule {
  std::string Paths::*field;
  const char* what;      // for errors: "resolve <what>"
  const char* variable;  // the XDG base variable
  const char* fallback;  // its default below the home folder
  const char* below;     // the folder inside the application's own one
  bool create;
};

constexpr folderRule kFolders[] = {
    {&Paths::Config, "config", "XDG_CONFIG_HOME", ".config", "", true},
    {&Paths::UserData, "user data", "XDG_DATA_HOME", ".local/share", "", true},
    {&Paths::Logs, "logs", "XDG_STATE_HOME", ".local/state", "logs", true},
    {&Paths::Cache, "cache", "XDG_CACHE_HOME", ".cache", "", false},
};

// What earlier versions kept in UserData, and the folder it belongs in now.
// A folder entry has its files moved one by one into the new folder.
struct oldPlace {
  const char* name;
  std::string Paths::*to;
  bool folder;
};

constexpr oldPlace kOldPlaces[] = {
    {"settings.json", &Paths::Config, false},
    {"window-state.json", &Paths::Config, false},
    {"logs", &Paths::Logs, true},
};

std::mutex gNameMu;
std::string gAppName = "Fernquill";

std::string join(std::string_view a, std::string_view b) {
  std::string out(a);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(b);
  return out;
}

std::string absoluteEnv(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || v[0] != '/') return {};
  return v;
}

Result<std::string> homeDir() {
  if (std::string h = absoluteEnv("HOME"); !h.empty()) return h;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/')
    return std::string(found->pw_dir);
  return NewError("$HOME is not defined");
}

// The same bytes at both paths.
bool sameContent(const std::string& a, const std::string& b) {
  auto slurp = [](const std::string& p, std::string& out) {
    base::UniqueFd fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC));
    return fd.open() && base::ReadAll(fd.get(), out) == 0;
  };
  std::string x, y;
  return slurp(a, x) && slurp(b, y) && x == y;
}

// A rename; across file systems a copy that is read back and compared before
// the original goes, so a failed or short copy never costs the file.
Err moveFile(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) return nullptr;
  if (errno != EXDEV) return base::NewPathError("rename", from, errno);
  const std::string tmp = to + ".moving";
  std::error_code ec;
  std::filesystem::copy_file(from, tmp, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return NewError("copy " + from + ": " + ec.message());
  }
  ::chmod(tmp.c_str(), 0600);
  if (!sameContent(from, tmp)) {
    std::filesystem::remove(tmp, ec);
    return NewError("copy " + from + ": the copy differs from the original");
  }
  if (::rename(tmp.c_str(), to.c_str()) != 0) {
    Err err = base::NewPathError("rename", tmp, errno);
    std::filesystem::remove(tmp, ec);
    return err;
  }
  if (::unlink(from.c_str()) != 0) return base::NewPathError("remove", from, errno);
  return nullptr;
}

void moveOne(const std::string& from, const std::string& to, std::vector<MovedFile>& out) {
  MovedFile m{from, to, nullptr};
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0)
    m.Error = NewError("the new place is taken; the old file is left as it is");
  else
    m.Error = moveFile(from, to);
  out.push_back(std::move(m));
}

Result<std::string> executableFolder() {
  std::vector<char> buf(4096);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n < 0) return base::NewPathError("readlink", "/proc/self/exe", errno);
  std::string exe(buf.data(), static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return NewError("executable path is not absolute: " + exe);
  return slash == 0 ? std::string("/") : exe.substr(0, slash);
}

}  // namespace

void SetAppName(std::string name) {
  std::lock_guard lock(gNameMu);
  gAppName = std::move(name);
}

std::string AppName() {
  std::lock_guard lock(gNameMu);
  return gAppName;
}

std::string AppID() {
#ifdef FQ_APP_ID
  if (std::string_view(FQ_APP_ID).size() > 0) return FQ_APP_ID;
#endif
  return AppName();
}

std::string Paths::File(std::string_view name) const { return join(UserData, name); }
std::string Paths::ConfigFile(std::string_view name) const { return join(Config, name); }
std::string Paths::Backups() const { return join(UserData, "backups"); }
std::string Paths::AppTemp() const { return join(Temp, "fernquill"); }

std::map<std::string, std::string> Paths::Map() const {
  return {{"home", Home},   {"config", Config}, {"userData", UserData},   {"logs", Logs},
          {"cache", Cache}, {"temp", Temp},     {"resources", Resources}};
}

std::pair<Paths, Err> Resolve() {
  Paths p;
  auto home = homeDir();
  if (!home.ok()) return {p, Wrap("resolve home", home.error())};
  p.Home = *home;

  for (const folderRule& f : kFolders) {
    std::string base = absoluteEnv(f.variable);
    if (base.empty()) base = join(p.Home, f.fallback);
    std::string dir = join(base, AppName());
    if (f.below[0] != '\0') dir = join(dir, f.below);
    if (f.create)
      if (Err err = base::MkdirAll(dir, 0700)) return {p, Wrap(std::string("resolve ") + f.what, err)};
    p.*f.field = std::move(dir);
  }

  const char* tmp = std::getenv("TMPDIR");
  p.Temp = (tmp != nullptr && tmp[0] != '\0') ? tmp : "/tmp";

  auto res = executableFolder();
  if (!res.ok()) return {p, Wrap("resolve resources", res.error())};
  p.Resources = *res;

  p.Desktop = join(p.Home, "Desktop");
  p.Documents = join(p.Home, "Documents");
  return {p, nullptr};
}

std::vector<MovedFile> MoveFromOldPlaces(const Paths& p) {
  std::vector<MovedFile> out;
  for (const oldPlace& o : kOldPlaces) {
    const std::string from = join(p.UserData, o.name);
    const std::string& toDir = p.*o.to;
    if (toDir.empty() || from == toDir) continue;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) continue;
    if (!o.folder) {
      moveOne(from, join(toDir, o.name), out);
      continue;
    }
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(from, ec))
      if (e.is_regular_file(ec)) moveOne(e.path().string(), join(toDir, e.path().filename().string()), out);
    // Only an emptied folder goes; one holding anything else stays.
    ::rmdir(from.c_str());
  }
  return out;
}

}  // namespace fq::platform
