// Global key combinations on an X11 desktop, and the accelerator syntax they
// are written in ("CmdOrCtrl+Shift+O").
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "apperr/error.h"

namespace fq::service {

class ShortcutRegistrar;

struct KeyCombo {
  unsigned Mods = 0;   // X11 modifier mask bits
  std::string KeySym;  // X11 key symbol name, such as "o" or "F5"
  friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

// Modifier names (case-insensitive) and one key, joined by "+".
Result<KeyCombo> parseAccelerator(std::string_view accelerator);

// None when the X11 library or a display is not available.
std::shared_ptr<ShortcutRegistrar> newX11Registrar();

}  // namespace fq::service
