// Global key combinations on an X11 desktop, and the accelerator syntax they
// are written in ("CmdOrCtrl+Shift+O").
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "apperr/error.h"

namespace fq::service {

class ShortcutRegistrar;

// X11 modifier bits, spelled here so that callers need not include Xlib.
inline constexpr unsigned kModShift = 1u << 0;
inline constexpr unsigned kModControl = 1u << 2;
inline constexpr unsigned kModAlt = 1u << 3;  // Mod1
inline constexpr unsigned kModSuper = 1u << 6;  // Mod4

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
