// The global shortcut service: the one system-wide key combination that shows
// or hides the program's windows.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "apperr/error.h"
#include "logging/logging.h"
#include "ports/desktop.h"

namespace fq::service {

// The system's registration of global key combinations.
class ShortcutRegistrar {
 public:
  virtual ~ShortcutRegistrar() = default;
  virtual Err Register(const std::string& accelerator, std::function<void()> onPress) = 0;
  virtual void Unregister(const std::string& accelerator) = 0;
};

// The registrar of this desktop; on a desktop without global shortcuts every
// registration fails with a clear "not supported" error.
std::shared_ptr<ShortcutRegistrar> SystemShortcuts();

class Shortcuts : public ports::ShortcutsAPI {
 public:
  explicit Shortcuts(logging::Logger logger, std::shared_ptr<ShortcutRegistrar> registrar = SystemShortcuts())
      : logger_(std::move(logger)), registrar_(std::move(registrar)) {}
  ~Shortcuts() { Close(); }
  Shortcuts(const Shortcuts&) = delete;
  Shortcuts& operator=(const Shortcuts&) = delete;

  Err Apply(const std::string& accelerator, bool enabled, std::function<void()> handler);
  void Close();

 private:
  void pressed();

  logging::Logger logger_;
  std::shared_ptr<ShortcutRegistrar> registrar_;
  std::mutex mu_;
  std::string applied_;
  std::function<void()> handler_;
};

}  // namespace fq::service
