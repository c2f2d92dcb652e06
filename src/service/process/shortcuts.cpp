// The global shortcut service and the desktop's registrar.
#include "service/process/shortcuts.h"

#include "service/process/shortcuts_x11.h"

namespace fq::service {

namespace {

// Keeps one accelerator registered at a time and routes its presses to the handler given last.
// Apply releases the old combination before it asks for the new one, and Close releases what is
// held. The mutex guards applied_ and handler_, but is let go before the registrar or the handler
// is called.
class unsupportedRegistrar : public ShortcutRegistrar {
 public:
  Err Register(const std::string&, std::function<void()>) override {
    return NewError("global shortcuts are not supported on this desktop");
  }
  void Unregister(const std::string&) override {}
};

}  // namespace

std::shared_ptr<ShortcutRegistrar> SystemShortcuts() {
  // Chosen once, on first use; the fallback means callers get an object even without X11.
  static std::shared_ptr<ShortcutRegistrar> sys = [] {
    std::shared_ptr<ShortcutRegistrar> x = newX11Registrar();
    return x ? x : std::make_shared<unsupportedRegistrar>();
  }();
  return sys;
}

Err Shortcuts::Apply(const std::string& accelerator, bool enabled, std::function<void()> handler) {
  std::string previous;
  {
    std::lock_guard lk(mu_);
    previous = std::move(applied_);
    applied_.clear();
    handler_ = std::move(handler);
  }
  if (!previous.empty()) registrar_->Unregister(previous);
  if (!enabled || accelerator.empty()) return nullptr;
  // On failure applied_ stays empty, so a later Close does not unregister a combination that was
  // refused.
  if (Err e = registrar_->Register(accelerator, [this] { pressed(); })) {
    logger_.Warn("global shortcut registration failed", {{"accelerator", accelerator}, {"err", e}});
    return apperr::New(apperr::Kind::Shortcut, "shortcuts.register", "", e);
  }
  {
    std::lock_guard lk(mu_);
    applied_ = accelerator;
  }
  logger_.Info("global shortcut registered", {{"accelerator", accelerator}});
  return nullptr;
}

void Shortcuts::pressed() {
  std::function<void()> h;
  {
    std::lock_guard lk(mu_);
    h = handler_;
  }
  // Run on a copy outside the lock, so a slow handler does not block Apply or Close on mu_.
  if (h) h();
}

void Shortcuts::Close() {
  std::string taken;
  {
    std::lock_guard lk(mu_);
    taken = std::move(applied_);
    applied_.clear();
    handler_ = nullptr;
  }
  if (!taken.empty()) registrar_->Unregister(taken);
}

}  // namespace fq::service
