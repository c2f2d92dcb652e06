// Keyboard focus of the workbench: the three regions of the Changes tab that
// Tab and Shift+Tab step through (the changes list, the diff, the message box).
#pragma once

#include <cstdint>
#include <string>

#include "views/ui/keyboard.h"

namespace fq::views {

enum class WorkbenchTab;  // window_context.h

// Undo is the notice's undo button, a stop only while the notice shows;
// Files, History, Branches and Stashes, the other tabs' lists, are asked for
// when their tab shows and are no stops.
enum class FocusRegion : uint8_t { None, List, Diff, Message, Undo, Stashes, History, Branches, Files };

// The regions drawn in a frame, as bits of `focusBit`.
constexpr uint8_t focusBit(FocusRegion r) { return static_cast<uint8_t>(1u << static_cast<unsigned>(r)); }

// Where Tab (or Shift+Tab with `backwards`) goes from `from`, skipping the
// regions not in `drawn`; from none, the first drawn stop forwards and the
// last backwards; none when nothing is drawn.
FocusRegion nextFocusRegion(FocusRegion from, bool backwards, uint8_t drawn);

// The list of the queue tab `tab`, which takes the keyboard when the tab is
// shown, as a desktop's lists do when their page comes up.
FocusRegion tabListRegion(WorkbenchTab tab);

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

  // Whether the list of region `r` takes the focus as it is drawn now; the request is spent.
  bool take(FocusRegion r) {
    if (want != r) return false;
    want = FocusRegion::None;
    return true;
  }
  // Ctrl+F in a focused list: the filter field above it takes the keyboard next.
  void askSearch() {
    searchWant = true;
    want = FocusRegion::None;
  }
};

// Ctrl+F alone, as a focused list reads it to hand the keys to its filter.
bool findKeyPressed();

}  // namespace fq::views
