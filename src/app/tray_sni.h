// The status-area icon on Linux desktops: a status notifier item with its menu on the session bus.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "apperr/error.h"
#include "app/window.h"

namespace fq::app {

// Hands a step to the interface thread without waiting.
using trayPoster = std::function<void(std::function<void()>)>;

// Registers an icon with the desktop's status notifier watcher. Fails when there
// is no session bus or no watcher on it, so the caller can treat the desktop as
// having no status area. Menu actions and onClick run through post, never on the
// bus thread.
Result<std::shared_ptr<trayIcon>> createSniTray(menuList menu, const std::string& tooltip,
                                                std::function<void()> onClick, trayPoster post);

}  // namespace fq::app
