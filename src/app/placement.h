// Where a new or restored window goes: the monitor it opens on and its
// geometry fitted into that monitor's work area.
#pragma once

#include <vector>

namespace fq::app {

struct screenRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const screenRect&) const = default;
};

// The index of the work area the window overlaps most, or -1 when it
// overlaps none of them.
int workAreaOf(const screenRect& window, const std::vector<screenRect>& areas);

// The window made no larger than the area and moved, as little as it takes,
// to lie inside it.
screenRect fitIntoWorkArea(screenRect window, const screenRect& area);

// The window of the given size centred in the area, after fitting.
screenRect centreInWorkArea(int w, int h, const screenRect& area);

}  // namespace fq::app
