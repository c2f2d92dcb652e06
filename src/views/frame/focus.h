// Keyboard focus of the workbench: the framework's keyboard navigation as the
// windows switch it on, and the three regions of the Changes tab that Tab and
// Shift+Tab step through (the changes list, the diff, the message box).
#pragma once

#include <cstdint>
#include <string>

struct ImGuiIO;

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

// Switches on the framework's keyboard navigation. Every window context of
// the program is set up through this, so the headless tests see the keys the
// program sees.
void enableKeyboardNavigation(ImGuiIO& io);

// The framework's Ctrl+Tab window switcher would take Ctrl+Tab from the
// repository tabs and move the focus to another window when Ctrl comes up;
// called once per frame after the frame starts, it stops the switcher before
// it shows or moves anything.
void suppressWindowSwitcher();

// The framework's Escape leaves a focused child window for its parent before
// the panes see the key; the panes own Escape (a list closes its find bar),
// so the focus goes back. `Begin` runs once the frame has started, `End`
// after the last window of the frame.
class EscapeKeepsFocus {
 public:
  void Begin();
  void End();

 private:
  unsigned held_ = 0;  // the window focused at the end of the last frame
};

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
