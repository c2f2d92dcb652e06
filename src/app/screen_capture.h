// Reading back what another process drew into its X window, for tests of the
// real program on a virtual display. Defined in screen_capture_test.cpp, so
// only test binaries have it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apperr/error.h"

namespace fq::app::capture {

struct rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const rgb&, const rgb&) = default;
};

struct image {
  int width = 0, height = 0;
  std::vector<rgb> pixels;  // row by row from the top
  rgb at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The contents of window `id` (as xwininfo prints it, "0x…") on `display`.
Result<image> Window(const std::string& display, const std::string& id);
Err SavePNG(const image& img, const std::string& path);

}  // namespace fq::app::capture
