// Key releases held back for the frame that shows their press.
#include "app/keys.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <utility>

namespace fq::app {

bool keyReleases::pass(int key, int scancode, int action, int mods) {
  if (action == GLFW_PRESS) {
    // Pressed again before the frame: the key is down, as that frame sees it.
    std::erase_if(held_, [key](const keyEvent& e) { return e.key == key; });
    pressed_ = true;
    return true;
  }
  // Once a key went down since the last frame, every release waits for the
  // frame that sees that press: a modifier let go before the key it changes
  // (a quick Ctrl+2, Ctrl up first) still applies to it there.
  if (action != GLFW_RELEASE || !pressed_) return true;
  held_.push_back({key, scancode, mods});
  return false;
}

std::vector<keyEvent> keyReleases::frameBuilt() {
  pressed_ = false;
  return std::exchange(held_, {});
}

}  // namespace fq::app
