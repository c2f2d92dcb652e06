// Key events between two frames: ImGui reads a key's state once a frame, so a
// key pressed and released before the next frame (a quick keystroke while the
// interface thread was busy) would never count as pressed.
#pragma once

#include <vector>

namespace fq::app {

struct keyEvent {
  int key = 0, scancode = 0, mods = 0;
};

// Once a key was pressed since the last frame, the releases that follow are
// held back until that frame has been built; every other event goes on at
// once.
class keyReleases {
 public:
  // Whether the event goes to ImGui now; false for a release held back.
  bool pass(int key, int scancode, int action, int mods);
  // After a frame was built: the releases held for it, in the order they came.
  std::vector<keyEvent> frameBuilt();

 private:
  bool pressed_ = false;  // a key went down since the last frame
  std::vector<keyEvent> held_;
};

}  // namespace fq::app
