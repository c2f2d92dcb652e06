// Global shortcuts on X11: passive key grabs on the root window, served by a
// thread that owns its own display connection. The library is loaded at run
// time, so the program also starts where there is no X11 at all.
#include "service/process/shortcuts_x11.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "service/process/shortcuts.h"

namespace fq::service {

// Turns accelerator text into modifier bits and a key symbol name, then grabs that key on the X11
// root window. Callers on other threads queue a task, wake the display thread through a pipe and
// wait for the answer; that thread runs the tasks and passes matching key presses to the stored
// handlers. Once the thread has started, it alone talks to the display until it is joined, so the
// grabs need no lock and the mutex guards just the queue. This assertion keeps the header's own
// modifier bits equal to Xlib's.
static_assert(kModShift == ShiftMask && kModControl == ControlMask && kModAlt == Mod1Mask && kModSuper == Mod4Mask);

namespace {

std::string lower(std::string_view s) { return base::ToLowerASCII(s); }

}  // namespace

Result<KeyCombo> parseAccelerator(std::string_view accel) {
  KeyCombo k;
  std::string key;
  size_t pos = 0;
  // The bound includes the end of the text, so an empty text or a trailing "+" yields one more
  // empty part and is refused. "Ctrl++" splits into "Ctrl" and then an empty part, which gives the
  // error.
  while (pos <= accel.size()) {
    size_t plus = accel.find('+', pos);
    std::string_view part = accel.substr(pos, plus == std::string_view::npos ? std::string_view::npos : plus - pos);
    pos = plus == std::string_view::npos ? accel.size() + 1 : plus + 1;
    std::string p = lower(base::TrimSpace(part));
    if (p.empty()) return NewError("accelerator " + base::Quote(accel) + ": empty part");
    if (p == "cmdorctrl" || p == "commandorcontrol" || p == "ctrl" || p == "control") {
      k.Mods |= ControlMask;
    } else if (p == "shift") {
      k.Mods |= ShiftMask;
    } else if (p == "alt" || p == "option" || p == "altgr") {
      k.Mods |= Mod1Mask;
    } else if (p == "super" || p == "meta" || p == "cmd" || p == "command") {
      k.Mods |= Mod4Mask;
    } else {
      if (!key.empty()) return NewError("accelerator " + base::Quote(accel) + ": more than one key");
      // Kept in its written case for the error message below; the lookup uses a lowered copy.
      key = std::string(base::TrimSpace(part));
    }
  }
  if (key.empty()) return NewError("accelerator " + base::Quote(accel) + ": no key");
  // Lowered spellings on the left, X11 key symbol names on the right. The plus key has to be
  // written as a word because "+" separates the parts.
  static const std::map<std::string, std::string> names = {
      {"space", "space"},   {"tab", "Tab"},         {"enter", "Return"},    {"return", "Return"},
      {"esc", "Escape"},    {"escape", "Escape"},   {"backspace", "BackSpace"}, {"delete", "Delete"},
      {"insert", "Insert"}, {"home", "Home"},       {"end", "End"},         {"pageup", "Prior"},
      {"pagedown", "Next"}, {"up", "Up"},           {"down", "Down"},       {"left", "Left"},
      {"right", "Right"},   {"plus", "plus"},       {"-", "minus"},         {"=", "equal"},
      {",", "comma"},       {".", "period"},        {"/", "slash"},         {";", "semicolon"},
  };
  std::string lk = lower(key);
  if (auto it = names.find(lk); it != names.end()) {
    k.KeySym = it->second;
  } else if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    k.KeySym = lk;
  } else if (lk.size() >= 2 && lk[0] == 'f' && lk.find_first_not_of("0123456789", 1) == std::string::npos &&
             std::atoi(lk.c_str() + 1) >= 1 && std::atoi(lk.c_str() + 1) <= 24) {
    // "f12" becomes "F12", while "f25" is over the limit and ends as an unknown key. A lone "f"
    // was already taken as a letter by the branch above.
    k.KeySym = "F" + lk.substr(1);
  } else {
    return NewError("accelerator " + base::Quote(accel) + ": unknown key " + base::Quote(key));
  }
  return k;
}

namespace {

// Holds the Xlib functions looked up at run time. decltype takes their signatures from the header
// without linking to the library. The pointers have no initial value, so none may be called unless
// load() returned true.
struct XLib {
  void* handle = nullptr;
  decltype(&::XOpenDisplay) OpenDisplay;
  decltype(&::XCloseDisplay) CloseDisplay;
  decltype(&::XDefaultRootWindow) RootOf;
  decltype(&::XStringToKeysym) StringToKeysym;
  decltype(&::XKeysymToKeycode) KeysymToKeycode;
  decltype(&::XGrabKey) GrabKey;
  decltype(&::XUngrabKey) UngrabKey;
  decltype(&::XSync) Sync;
  decltype(&::XSetErrorHandler) SetErrorHandler;
  decltype(&::XPending) Pending;
  decltype(&::XNextEvent) NextEvent;
  decltype(&::XConnectionNumber) ConnFd;

  bool load() {
    handle = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    auto sym = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle, name));
      return fn != nullptr;
    };
    // The chain stops at the first missing symbol, so true means that all the pointers are set.
    return sym(OpenDisplay, "XOpenDisplay") && sym(CloseDisplay, "XCloseDisplay") &&
           sym(RootOf, "XDefaultRootWindow") && sym(StringToKeysym, "XStringToKeysym") &&
           sym(KeysymToKeycode, "XKeysymToKeycode") && sym(GrabKey, "XGrabKey") && sym(UngrabKey, "XUngrabKey") &&
           sym(Sync, "XSync") && sym(SetErrorHandler, "XSetErrorHandler") && sym(Pending, "XPending") &&
           sym(NextEvent, "XNextEvent") && sym(ConnFd, "XConnectionNumber");
  }
};

// Xlib takes a plain function as its error handler, with no room for an object, so the error code
// is passed through this global. Zero means no error was seen.
std::atomic<int> grabError{0};
int recordError(Display*, XErrorEvent* e) {
  grabError = e->error_code;
  return 0;
}

// Lock keys must not defeat the combination, so each grab covers them too.
constexpr unsigned kLockVariants[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
constexpr unsigned kRelevantMods = ControlMask | ShiftMask | Mod1Mask | Mod4Mask;

// Takes over the open display and closes it when destroyed. The thread starts in the constructor's
// body, after the members it uses are initialised.
class x11Registrar : public ShortcutRegistrar {
 public:
  x11Registrar(XLib x, Display* d) : x_(x), d_(d), root_(x.RootOf(d)) {
    // Non-blocking, so that draining the pipe ends when it is empty and a full pipe does not hold
    // up a caller. If no pipe can be made, -1 makes the loop poll with a timeout.
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    thread_ = std::thread([this] { loop(); });
  }
  ~x11Registrar() override {
    // The flag is set before the wake-up so that the thread sees it, and the thread is joined
    // before the display and pipe it uses are closed.
    stop_ = true;
    poke();
    thread_.join();
    x_.CloseDisplay(d_);
    if (wake_[0] >= 0) ::close(wake_[0]), ::close(wake_[1]);
  }

  Err Register(const std::string& accelerator, std::function<void()> onPress) override {
    auto combo = parseAccelerator(accelerator);
    if (!combo.ok()) return combo.error();
    // References to the arguments stay valid because call() does not return until the task has
    // run.
    return call([&, c = *combo]() -> Err {
      KeySym sym = x_.StringToKeysym(c.KeySym.c_str());
      // Code 0 covers both a name X11 does not know and a key the keyboard lacks.
      KeyCode code = sym == NoSymbol ? 0 : x_.KeysymToKeycode(d_, sym);
      if (code == 0) return NewError("accelerator " + base::Quote(accelerator) + ": key not on this keyboard");
      grabError = 0;
      auto old = x_.SetErrorHandler(recordError);
      for (unsigned v : kLockVariants) x_.GrabKey(d_, code, c.Mods | v, root_, True, GrabModeAsync, GrabModeAsync);
      // A refused grab is reported later as an X error, not by XGrabKey itself. The sync waits for
      // the server's replies while recordError is still installed; restoring the old handler
      // earlier could send the error there.
      x_.Sync(d_, False);
      x_.SetErrorHandler(old);
      if (grabError != 0) {
        // Some of the four variants may have been granted, so all are released before reporting
        // failure.
        for (unsigned v : kLockVariants) x_.UngrabKey(d_, code, c.Mods | v, root_);
        x_.Sync(d_, False);
        return NewError("the key combination " + base::Quote(accelerator) + " is taken by another program");
      }
      grabs_[accelerator] = {code, c.Mods, onPress};
      return nullptr;
    });
  }

  void Unregister(const std::string& accelerator) override {
    (void)call([&]() -> Err {
      auto it = grabs_.find(accelerator);
      // An accelerator that is not held is ignored.
      if (it == grabs_.end()) return nullptr;
      for (unsigned v : kLockVariants) x_.UngrabKey(d_, it->second.code, it->second.mods | v, root_);
      x_.Sync(d_, False);
      grabs_.erase(it);
      return nullptr;
    });
  }

 private:
  struct Grab {
    KeyCode code;
    unsigned mods;
    std::function<void()> onPress;
  };

  // Runs fn on the display thread and waits for its answer.
  Err call(std::function<Err()> fn) {
    // Must not be called on the display thread, which would then wait for a task that only it can
    // run.
    std::packaged_task<Err()> task(std::move(fn));
    auto result = task.get_future();
    {
      std::lock_guard lk(mu_);
      queue_.push_back(std::move(task));
    }
    poke();
    return result.get();
  }
  void poke() {
    // The byte's value has no meaning; it only makes poll return.
    if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
  }

  void loop() {
    int xfd = x_.ConnFd(d_);
    while (!stop_) {
      pollfd fds[2] = {{xfd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // Each pass drains what Xlib has queued, so the connection's own
      // descriptor tells of the next event; without the wake pipe a request or
      // the stop is noticed at the next timeout instead.
      ::poll(fds, wake_[0] >= 0 ? 2 : 1, wake_[0] >= 0 ? -1 : 200);
      char buf[64];
      while (wake_[0] >= 0 && ::read(wake_[0], buf, sizeof buf) > 0) {
      }
      std::deque<std::packaged_task<Err()>> work;
      {
        std::lock_guard lk(mu_);
        // The queue is emptied under the lock but the tasks run without it, so other callers can
        // add requests meanwhile.
        work.swap(queue_);
      }
      for (auto& t : work) t();
      // Comes after the tasks because their XSync may move events from the socket into Xlib's own
      // queue, where poll would not notice them.
      while (x_.Pending(d_) > 0) {
        XEvent ev;
        x_.NextEvent(d_, &ev);
        if (ev.type != KeyPress) continue;
        for (const auto& [name, g] : grabs_) {
          // Masking drops Caps Lock and Num Lock from the event. Ctrl with Caps Lock arrives as 4
          // | 2 = 6, and the mask leaves 4, which equals the stored modifiers.
          if (g.code == ev.xkey.keycode && g.mods == (ev.xkey.state & kRelevantMods) && g.onPress) g.onPress();
        }
      }
    }
    // Requests that arrive while stopping still get an answer.
    std::lock_guard lk(mu_);
    for (auto& t : queue_) t();
    queue_.clear();
  }

  XLib x_;
  Display* d_;
  Window root_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::deque<std::packaged_task<Err()>> queue_;
  std::map<std::string, Grab> grabs_;  // display thread only
  std::thread thread_;
};

}  // namespace

std::shared_ptr<ShortcutRegistrar> newX11Registrar() {
  const char* display = std::getenv("DISPLAY");
  // An unset or empty DISPLAY ends here, before the library is loaded.
  if (!display || !*display) return nullptr;
  XLib x;
  if (!x.load()) return nullptr;
  Display* d = x.OpenDisplay(nullptr);
  if (!d) return nullptr;
  return std::make_shared<x11Registrar>(x, d);
}

}  // namespace fq::service
