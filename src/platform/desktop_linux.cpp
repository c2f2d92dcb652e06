// The freedesktop implementation of the desktop services.
//
// Helpers: xclip for the clipboard (text, text/uri-list, image/png),
// notify-send for notifications, xdg-open for links and paths, the
// FileManager1 D-Bus interface to reveal items, x-terminal-emulator (or a
// known terminal) for terminals, gsettings for the colour scheme, and an XDG
// autostart entry for start at sign-in. Each missing helper fails with an
// error that names it.
#include <gio/gio.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "base/os.h"
#include "base/text.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/spawn.h"
#include "platform/tool.h"

namespace fq::platform {

namespace {

using namespace std::chrono_literals;

// Implements Desktop by running external helpers and making one D-Bus call. Clipboard access goes
// through xclipIn and xclipOut, which turn a nonzero exit status into an error, while links, paths
// and terminals are handed to startDetached. A notification with a click handler leaves a child
// process and a thread in waiters_, which a later such notification clears once finished or the
// destructor ends. mu_ guards that list and the cached colour-scheme answer.
constexpr auto kToolTimeout = 5s;

Err toolFailure(const std::string& name, const ToolOutput& out) {
  // The tool's own message is preferred: "no daemon" on stderr gives "notify-send: no daemon",
  // while a silent exit with status 1 gives "notify-send: exit status 1".
  std::string why(base::TrimSpace(out.Stderr));
  if (why.empty()) why = "exit status " + std::to_string(out.ExitCode);
  return NewError(name + ": " + why);
}

bool hasDisplay() {
  const char* d = std::getenv("DISPLAY");
  // A variable set to the empty string counts as no display.
  return d != nullptr && d[0] != '\0';
}

bool hasSessionBus() {
  const char* b = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return b != nullptr && b[0] != '\0';
}

// Works byte by byte and keeps "/" so that the path's structure survives. "/tmp/c%d" becomes
// "/tmp/c%25d", which pathFromFileURI turns back into the same path.
std::string percentEncodePath(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte above 0x7F held in a signed char would be negative, and c >>
  // 4 would then index outside kHex.
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A local path from a "file:" URI; empty for anything else.
std::string pathFromFileURI(std::string_view uri) {
  if (!base::HasPrefix(uri, "file://")) return {};
  uri.remove_prefix(7);
  if (base::HasPrefix(uri, "localhost/")) uri.remove_prefix(9);
  if (uri.empty() || uri[0] != '/') return {};
  std::string out;
  for (size_t i = 0; i < uri.size(); ++i) {
    // An escape needs two hex digits after the percent sign; a cut-off or malformed one such as
    // "%zz" is kept as it stands. For "%20" the result is 2 * 16 + 0 = 32, a space.
    if (uri[i] == '%' && i + 2 < uri.size()) {
      int hi = hexDigit(uri[i + 1]);
      int lo = hexDigit(uri[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(uri[i]);
  }
  return out;
}

std::string configHome() {
  const char* x = std::getenv("XDG_CONFIG_HOME");
  // Only an absolute value counts; an empty or relative one falls back to the folder under HOME.
  if (x != nullptr && x[0] == '/') return x;
  const char* h = std::getenv("HOME");
  return std::string(h != nullptr ? h : "") + "/.config";
}

// LaunchAtLogin and SetLaunchAtLogin both use this path, so they must agree on it. With the
// application name Fernquill the file is autostart/fernquill.desktop under configHome.
std::string autostartFile() { return configHome() + "/autostart/" + base::ToLowerASCII(AppName()) + ".desktop"; }

// Exec= quoting of the desktop entry format: the argument in double quotes
// with its special characters escaped, "%" doubled, then the backslashes of
// the string-value layer doubled again.
std::string desktopExec(const std::string& program) {
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  // This pass has to follow the quoting, because it also doubles the backslashes added there: a
  // dollar sign ends up behind two backslashes, and one literal backslash becomes four.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

class LinuxDesktop final : public Desktop {
 public:
  // Takes the list out under the lock, then kills and joins without it. Ending notify-send closes
  // its end of the pipe, which lets the thread's read loop finish; without the signal the join
  // could last as long as the notification stays open. The join itself is required, since
  // destroying a joinable std::thread terminates the program.
  ~LinuxDesktop() override {
    std::vector<Waiter> waiting;
    {
      std::lock_guard lock(mu_);
      waiting.swap(waiters_);
    }
    for (auto& w : waiting) {
      w.child->Kill(SIGTERM);
      if (w.thread.joinable()) w.thread.join();
    }
  }

  Err Copy(std::string_view text) override { return xclipIn("UTF8_STRING", text); }

  Err CopyFiles(const std::vector<std::string>& paths) override {
    if (paths.empty()) return nullptr;
    std::string list;
    for (const auto& p : paths) list += "file://" + percentEncodePath(p) + "\r\n";
    return xclipIn("text/uri-list", list);
  }

  Err CopyPNG(std::string_view png) override { return xclipIn("image/png", png); }

  Result<std::string> ClipboardText() override { return xclipOut("UTF8_STRING"); }

  Result<std::vector<std::string>> ClipboardFiles() override {
    auto raw = xclipOut("text/uri-list");
    if (!raw.ok()) return raw.error();
    std::vector<std::string> files;
    // A final line feed leaves an empty piece, skipped as a blank line.
    for (std::string_view line : base::Split(*raw, '\n')) {
      std::string_view l = base::TrimSpace(line);
      // Lines starting with "#" are comments in a URI list.
      if (l.empty() || l[0] == '#') continue;
      // Entries that are not local files, such as web links, are left out without failing the
      // call.
      if (std::string p = pathFromFileURI(l); !p.empty()) files.push_back(std::move(p));
    }
    return files;
  }

  Result<std::string> ClipboardImage() override {
    auto png = xclipOut("image/png");
    // Empty output from a successful xclip becomes an error, so a result without an error has
    // bytes in it.
    if (png.ok() && png->empty()) return NewError("the clipboard holds no image");
    return png;
  }

  // Without a handler the call waits for notify-send and reports its failure. With one it returns
  // once the child has started, and a thread waits for the click, so a later failure of
  // notify-send does not reach the caller.
  Err Notify(std::string_view title, std::string_view body, std::function<void()> onClick) override {
    std::string tool = LookPath("notify-send");
    if (tool.empty() || !hasSessionBus()) return NewError(std::string(kNotificationsUnavailable));
    std::vector<std::string> argv = {tool, "--app-name=" + AppName()};
    if (!onClick) {
      // The "--" ends the options, so a title starting with "-" is still taken as text.
      argv.insert(argv.end(), {"--", std::string(title), std::string(body)});
      auto out = runTool(argv, {}, kToolTimeout);
      if (!out.ok()) return out.error();
      if (out->ExitCode != 0) return toolFailure("notify-send", *out);
      return nullptr;
    }
    // The action makes notify-send wait and print the chosen action's name.
    argv.insert(argv.end(), {"--action=default=Open", "--", std::string(title), std::string(body)});
    SpawnSpec spec;
    spec.Argv = argv;
    spec.SearchPath = false;
    spec.Stdout = Stdio::Pipe;
    spec.Group = ProcessGroup::Shared;
    auto started = Spawn(spec);
    if (!started.ok()) return started.error();
    std::lock_guard lock(mu_);
    // Clearing finished waiters on each call with a handler keeps the list from growing for as
    // long as the desktop lives.
    reapFinishedLocked();
    Waiter w;
    // Shared with the thread that waits, so that the destructor's Kill never
    // reaches an id that thread has already reaped.
    w.child = std::make_shared<Process>(std::move(*started));
    w.done = std::make_shared<std::atomic<bool>>(false);
    w.thread = std::thread([child = w.child, done = w.done, onClick = std::move(onClick)] {
      std::string out;
      char buf[256];
      ssize_t n;
      const int fd = child->Stdout().get();
      // Reads until end of file, which comes once the write end of the pipe is closed. An
      // interrupted read is retried; another error ends the loop with what has arrived so far.
      while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        out.append(buf, static_cast<size_t>(n));
      }
      child->Stdout().reset();
      child->Wait();
      // The action name arrives with a line feed, hence the trim. A child killed before a click
      // has printed no name, so its handler does not run.
      if (base::TrimSpace(out) == "default") onClick();
      // Set after the handler has returned, so that reapFinishedLocked does not hold mu_ while
      // joining a thread still busy in a handler.
      done->store(true);
    });
    waiters_.push_back(std::move(w));
    return nullptr;
  }

  Err OpenURL(std::string_view link) override {
    // Repeated here because a caller holding the Desktop itself does not pass through the free
    // OpenURL.
    if (Err err = CheckWebURL(link)) return err;
    return xdgOpen(std::string(link));
  }

  Err OpenPath(std::string_view path) override {
    std::string p(path);
    // xdg-open would read a leading "-" as an option.
    if (!p.empty() && p[0] == '-') p = "./" + p;
    return xdgOpen(p);
  }

  Err Reveal(std::string_view path) override {
    std::string p(path);
    // When no file manager answers over D-Bus, the parent folder is opened instead, without
    // selecting the item.
    if (Err err = showItem(p); !err) return nullptr;
    size_t slash = p.rfind('/');
    // A path without a slash has "." as its parent, "/x" has "/", and "/a/b.txt" has "/a".
    std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
    return OpenPath(parent);
  }

  Err OpenTerminal(const std::string& folder) override {
    if (folder.empty()) return NewError("terminal directory is empty");
    std::string term;
    // The first name found in PATH wins, so the generic x-terminal-emulator goes before the named
    // terminals.
    for (const char* name : {"x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) {
      term = LookPath(name);
      if (!term.empty()) break;
    }
    if (term.empty()) return NewError("x-terminal-emulator is not installed (no terminal emulator found in PATH)");
    // The folder is passed as the working directory and not as an argument, so spaces or ";" in
    // its name need no quoting.
    return startDetached({term}, folder);
  }

  // Caches the answer for five seconds, because queryDark may run gsettings twice with a limit of
  // two seconds each. mu_ stays held during the query, so callers arriving meanwhile wait and then
  // share its result.
  bool SystemPrefersDark() override {
    std::lock_guard lock(mu_);
    auto now = std::chrono::steady_clock::now();
    if (darkCheckedAt_ && now - *darkCheckedAt_ < 5s) return dark_;
    darkCheckedAt_ = now;
    dark_ = queryDark();
    return dark_;
  }

  std::string SystemLanguage() override {
    // Earlier variables take precedence; one that is unset, empty or names the C or POSIX locale
    // passes the choice on to the next.
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = std::getenv(var);
      if (v == nullptr || v[0] == '\0') continue;
      std::string s(v);
      // LANGUAGE can hold a list of preferences, of which the first is used: "zh_TW:en" gives
      // "zh_TW".
      if (std::string_view(var) == "LANGUAGE") s = s.substr(0, s.find(':'));
      // Cutting the encoding and modifier before the comparison means "C.UTF-8" is skipped like
      // "C", and "en_GB.UTF-8@euro" becomes "en_GB".
      s = s.substr(0, s.find_first_of(".@"));
      if (s.empty() || s == "C" || s == "POSIX") continue;
      for (char& c : s) {
        if (c == '_') c = '-';
      }
      return s;
    }
    return {};
  }

  bool LaunchAtLogin() override {
    std::ifstream in(autostartFile());
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
      std::string_view l = base::TrimSpace(line);
      // An entry can stay in place while either key switches it off, so the file's existence alone
      // does not decide.
      if (l == "Hidden=true" || l == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
  }

  Err SetLaunchAtLogin(bool on) override {
    const std::string file = autostartFile();
    if (!on) {
      // A file that is already gone counts as success, so switching off twice is no error.
      if (::unlink(file.c_str()) != 0 && errno != ENOENT) return base::NewPathError("remove", file, errno);
      return nullptr;
    }
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n < 0) return base::NewPathError("readlink", "/proc/self/exe", errno);
    // readlink writes no terminating zero, so the length has to come from its return value.
    std::string program(exe, static_cast<size_t>(n));
    // A line break would end the Exec line early, and the rest of the path would be read as
    // further lines of the entry.
    if (program.find_first_of("\n\r") != std::string::npos) return NewError("program path holds a line break");
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + AppName() + "\nExec=" + desktopExec(program) +
                        "\nX-GNOME-Autostart-enabled=true\n";
    size_t slash = file.rfind('/');
    if (Err err = base::MkdirAll(file.substr(0, slash), 0700)) return err;
    // The entry is written beside its final place and then renamed, so a reader finds either the
    // old entry or the complete new one.
    std::string tmp = file + ".tmp";
    {
      std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
      out << entry;
      // The stream may still hold the text in its buffer; flushing makes a write error show here,
      // before the old entry is replaced.
      if (!out.flush()) return base::NewPathError("write", tmp, EIO);
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
      // Saved first because the unlink below may change errno.
      int e = errno;
      ::unlink(tmp.c_str());
      return base::NewPathError("rename", file, e);
    }
    return nullptr;
  }

 private:
  // The thread holds its own references to child and done, so moving a Waiter inside the vector
  // does not disturb it.
  struct Waiter {
    std::shared_ptr<Process> child;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  // The caller must hold mu_. A thread is joined only once its done flag is set, and always before
  // the erase, which would otherwise destroy a joinable thread.
  void reapFinishedLocked() {
    for (auto it = waiters_.begin(); it != waiters_.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = waiters_.erase(it);
      } else {
        ++it;
      }
    }
  }

  Result<std::string> xclipPath() {
    auto tool = requireTool("xclip");
    if (!tool.ok()) return tool.error();
    if (!hasDisplay()) return NewError("xclip: no X display to reach the clipboard");
    return tool;
  }

  Err xclipIn(const std::string& target, std::string_view data) {
    auto tool = xclipPath();
    if (!tool.ok()) return tool.error();
    // xclip stays behind to serve the selection, so its output is not captured.
    auto out = runTool({*tool, "-selection", "clipboard", "-t", target, "-i"}, data, kToolTimeout, false);
    if (!out.ok()) return out.error();
    if (out->ExitCode != 0) return toolFailure("xclip", *out);
    // xclip takes the selection only in the background copy it forks, after
    // its foreground exits: until then the previous owner still answers, and
    // a paste right after the copy would get the old contents.
    for (int i = 0; i < 100; ++i) {
      auto now = xclipOut(target);
      // Compares the contents and not just success, since the previous owner may answer with old
      // data. If no read matches in 100 tries, the copy still counts as done, because xclip itself
      // reported no failure.
      if (now.ok() && *now == data) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
  }

  Result<std::string> xclipOut(const std::string& target) {
    auto tool = xclipPath();
    if (!tool.ok()) return tool.error();
    auto out = runTool({*tool, "-selection", "clipboard", "-t", target, "-o"}, {}, kToolTimeout);
    if (!out.ok()) return out.error();
    if (out->ExitCode != 0) return toolFailure("xclip", *out);
    return std::move(out->Stdout);
  }

  Err xdgOpen(const std::string& arg) {
    auto tool = requireTool("xdg-open");
    if (!tool.ok()) return tool.error();
    return startDetached({*tool, arg});
  }

  // Asks the file manager to show the item selected.
  Err showItem(const std::string& path) {
    if (!hasSessionBus()) return NewError("no session bus");
    GError* gerr = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &gerr);
    if (bus == nullptr) {
      if (gerr != nullptr) g_error_free(gerr);
      return NewError("no session bus");
    }
    // g_filename_to_uri refuses a relative path, in which case Reveal falls back to the parent
    // folder.
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
      g_object_unref(bus);
      return NewError("path cannot be shown");
    }
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&items, "s", uri);
    // The arguments are the list of URIs and an empty startup id. g_variant_new consumes the
    // builder and the call takes over the floating arguments, so neither is released here. The
    // wait is limited to 3000 ms.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(ass)", &items, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, &gerr);
    g_free(uri);
    g_object_unref(bus);
    if (reply == nullptr) {
      std::string why = gerr != nullptr && gerr->message != nullptr ? gerr->message : "no file manager";
      if (gerr != nullptr) g_error_free(gerr);
      return NewError(why);
    }
    g_variant_unref(reply);
    return nullptr;
  }

  static bool queryDark() {
    // The environment override is checked first and needs no tool: "Adwaita:dark" answers at once.
    if (const char* gtk = std::getenv("GTK_THEME"); gtk != nullptr && base::HasSuffix(gtk, ":dark")) return true;
    std::string tool = LookPath("gsettings");
    if (tool.empty()) return false;
    auto scheme = runTool({tool, "get", "org.gnome.desktop.interface", "color-scheme"}, {}, 2s);
    if (scheme.ok() && scheme->ExitCode == 0) {
      if (scheme->Stdout.find("prefer-dark") != std::string::npos) return true;
      if (scheme->Stdout.find("prefer-light") != std::string::npos) return false;
    }
    // Asked only when color-scheme gave no clear preference; a theme name containing "dark" in
    // either case then decides, and a failure means light.
    auto theme = runTool({tool, "get", "org.gnome.desktop.interface", "gtk-theme"}, {}, 2s);
    return theme.ok() && theme->ExitCode == 0 && base::ToLowerASCII(theme->Stdout).find("dark") != std::string::npos;
  }

  std::mutex mu_;
  std::vector<Waiter> waiters_;
  // Unset until the first query, so that dark_ is not taken for an answer before there is one.
  std::optional<std::chrono::steady_clock::time_point> darkCheckedAt_;
  bool dark_ = false;
};

}  // namespace

std::shared_ptr<Desktop> NewLinuxDesktop() { return std::make_shared<LinuxDesktop>(); }

}  // namespace fq::platform
