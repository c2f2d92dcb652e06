// Keyboard focus of the workbench: the three regions of the Changes tab that
// Tab and Shift+Tab step through (the changes list, the diff, the message box).
#pragma once

#include <cstdint>
#include <string>

#include "views/ui/keyboard.h"

namespace fq::views {

// Undo is the notice's undo button, a stop only while the notice shows;
// Stashes, the Stash tab's list, is asked for when that tab shows and is no stop.
enum class FocusRegion : uint8_t { None, List, Diff, Message, Undo, Stashes };

// The regions drawn in a frame, as bits of `focusBit`.
constexpr uint8_t focusBit(FocusRegion r) { return static_cast<uint8_t>(1u << static_cast<unsigned>(r)); }

// Where Tab (or Shift+Tab with `backwards`) goes from `from`, skipping the
// regions not in `drawn`; from none, the first drawn stop forwards and the
// last backwards; none when nothing is drawn.
FocusRegion nextFocusRegion(FocusRegion from, bool backwards, uint8_t drawn);

// Keyboard focus of the Changes tab. A tab switch, an open, a commit or Tab
// asks for a region, which takes the focus the next time it is drawn; the
// regions drawn this frame and the one holding the focus come from drawing.
struct WorkbenchFocus {
  FocusRegion want = FocusRegion::None;
  FocusRegion held = FocusRegion::None;
  uint8_t drawn = 0;
  bool onUndo = false;  // the undo stop holds the focus (no widget of the framework does)
  bool searchWant = false;
  std::string repo;  // the repository the list last took the focus for
  EscapeKeepsFocus escape;
};

}  // namespace fq::views
