// Per-user folders on a freedesktop system.
//
// Mapping of the application's folders (the one place it is decided):
//   Home       $HOME, else the password database entry
//   UserData   $XDG_DATA_HOME/<AppName>, default ~/.local/share/<AppName>
//              (settings, database, backups, exports and recovery stores live
//              together, so they take the data folder rather than the config one)
//   Logs       UserData/logs
//   Cache      $XDG_CACHE_HOME/<AppName>, default ~/.cache/<AppName>
//   Temp       $TMPDIR, default /tmp
//   Resources  the folder of the running executable
//   Desktop    Home/Desktop
//   Documents  Home/Documents
// An XDG variable that is empty or not absolute is ignored, as the base
// directory rules require. Created folders get mode 0700: they hold the
// user's settings and data and nobody else has business reading them.
#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/os.h"

namespace fq::platform {

namespace {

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

Result<std::string> appFolder(const std::string& base) {
  std::string dir = join(base, AppName());
  if (Err err = base::MkdirAll(dir, 0700)) return err;
  return dir;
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
std::string Paths::AppTemp() const { return join(Temp, "fernquill"); }

std::map<std::string, std::string> Paths::Map() const {
  return {{"home", Home},   {"userData", UserData}, {"logs", Logs},
          {"cache", Cache}, {"temp", Temp},         {"resources", Resources}};
}

std::pair<Paths, Err> Resolve() {
  Paths p;
  auto home = homeDir();
  if (!home.ok()) return {p, Wrap("resolve home", home.error())};
  p.Home = *home;

  std::string dataBase = absoluteEnv("XDG_DATA_HOME");
  if (dataBase.empty()) dataBase = join(p.Home, ".local/share");
  auto data = appFolder(dataBase);
  if (!data.ok()) return {p, Wrap("resolve user data", data.error())};
  p.UserData = *data;

  std::string logs = join(p.UserData, "logs");
  if (Err err = base::MkdirAll(logs, 0700)) return {p, Wrap("resolve logs", err)};
  p.Logs = logs;

  std::string cacheBase = absoluteEnv("XDG_CACHE_HOME");
  if (cacheBase.empty()) cacheBase = join(p.Home, ".cache");
  auto cache = appFolder(cacheBase);
  if (!cache.ok()) return {p, Wrap("resolve cache", cache.error())};
  p.Cache = *cache;

  const char* tmp = std::getenv("TMPDIR");
  p.Temp = (tmp != nullptr && tmp[0] != '\0') ? tmp : "/tmp";

  auto res = executableFolder();
  if (!res.ok()) return {p, Wrap("resolve resources", res.error())};
  p.Resources = *res;

  p.Desktop = join(p.Home, "Desktop");
  p.Documents = join(p.Home, "Documents");
  return {p, nullptr};
}

}  // namespace fq::platform
