// The Xlib I/O error handler: one record, the log files closed, _exit.
#include "app/display_x11.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

#include "logging/setup.h"

namespace fq::app {

namespace {

std::atomic<logging::AppLogger*> gLogs{nullptr};
std::atomic<bool> gLost{false};

int onDisplayLost(Display*) {
  // Each connection fails on its own thread; the first one ends the process
  // and the others wait for that.
  if (gLost.exchange(true))
    for (;;) ::pause();
  if (logging::AppLogger* logs = gLogs.load()) {
    (void)logs->CloseWithError("display connection lost");
  }
  std::fflush(nullptr);
  ::_exit(kDisplayLostExit);
}

void installOnce() {
  static const bool installed = [] {
    // The window layer loads the same libX11, so the handler is the one its
    // connections see; the handle is kept for the life of the process.
    void* x11 = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11) return false;
    auto set = reinterpret_cast<decltype(&::XSetIOErrorHandler)>(::dlsym(x11, "XSetIOErrorHandler"));
    if (!set) return false;
    set(onDisplayLost);
    return true;
  }();
  (void)installed;
}

}  // namespace

displayLossGuard::displayLossGuard(std::shared_ptr<logging::AppLogger> logs) : logs_(std::move(logs)) {
  gLogs = logs_.get();
  installOnce();
}

displayLossGuard::~displayLossGuard() { gLogs = nullptr; }

}  // namespace fq::app
