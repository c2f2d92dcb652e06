// Whether a built frame is put on screen: one number for what it draws, and
// the gate that lets a window skip the frames that draw what it shows already.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>

struct ImDrawData;

namespace fq::views {

// What `d` draws, with `state` the window's other inputs to its pixels (the
// framebuffer's size, the clear colour, which textures are current): equal
// prints draw the same pixels.
uint64_t DrawPrint(const ImDrawData& d, std::initializer_list<uint64_t> state = {});

// A window's frames are built whenever something might have changed (a task
// ended, the pointer moved, the frames that settle a layout after input), and
// most draw what is on screen already; with a software GL each one shown
// costs its raster threads a full window of pixels.
class FrameGate {
 public:
  // The window lost what it showed (an expose, a new size, shown again): the
  // next frame goes out whatever it draws.
  void Lost() { shown_.reset(); }
  // True when the frame printed `print` is to be drawn and swapped; it is then
  // what the window shows.
  bool Show(uint64_t print) {
    if (shown_ == print) return false;
    shown_ = print;
    return true;
  }

 private:
  std::optional<uint64_t> shown_;
};

}  // namespace fq::views
