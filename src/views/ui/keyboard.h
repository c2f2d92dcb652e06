// The framework's keyboard handling as every window of the program sets it
// up: its navigation, its window switcher and its Escape.
#pragma once

struct ImGuiIO;

namespace fq::views {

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

}  // namespace fq::views
