// The process's one handler for a lost connection to the X server.
#pragma once

#include <memory>

namespace fq::logging {
class AppLogger;
}

namespace fq::app {

// The exit status of a process whose display connection went away.
inline constexpr int kDisplayLostExit = 3;

// Installs the Xlib I/O error handler that every connection of the process
// shares (the window layer's and the global shortcut's). Xlib's own handler
// calls exit(), which runs static destructors while the task, watcher and
// tray threads still use them; this one writes the record "display connection
// lost" through `logs`, closes the log files and ends the process at once
// with kDisplayLostExit. Records go nowhere once the guard is gone; the
// handler itself stays. Where libX11 cannot be loaded there is nothing to do.
class displayLossGuard {
 public:
  explicit displayLossGuard(std::shared_ptr<logging::AppLogger> logs);
  ~displayLossGuard();
  displayLossGuard(const displayLossGuard&) = delete;
  displayLossGuard& operator=(const displayLossGuard&) = delete;

 private:
  std::shared_ptr<logging::AppLogger> logs_;
};

}  // namespace fq::app
