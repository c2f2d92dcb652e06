// Services of the desktop around a window; those whose screens are not built
// yet only say that the window has them.
#pragma once

#include <chrono>

namespace fq::window {

class NotesAPI {
 public:
  virtual ~NotesAPI() = default;
};

class EditorsAPI {
 public:
  virtual ~EditorsAPI() = default;
};

// The updater: its two switches, the time of its last check and a check now.
class UpdatesAPI {
 public:
  virtual ~UpdatesAPI() = default;
  virtual void SetAutomaticChecks(bool on) { (void)on; }
  virtual void SetAutomaticDownloads(bool on) { (void)on; }
  // The zero time when no check was made yet.
  virtual std::chrono::system_clock::time_point LastCheck() const { return {}; }
  // Starts a check inside the updater; returns at once.
  virtual void Check() {}
};

class ShortcutsAPI {
 public:
  virtual ~ShortcutsAPI() = default;
};

}  // namespace fq::window
