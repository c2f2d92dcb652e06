// Fitting windows into a monitor's work area.
#include "app/placement.h"

#include <algorithm>

namespace fq::app {

namespace {

// Each side is checked before multiplying, as two negative sides would give a positive area for
// rectangles that lie apart diagonally. Ones that only touch count as 0.
long long overlap(const screenRect& a, const screenRect& b) {
  const long long w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
  const long long h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

}  // namespace

int workAreaOf(const screenRect& window, const std::vector<screenRect>& areas) {
  int best = -1;
  long long most = 0;
  for (size_t i = 0; i < areas.size(); ++i) {
    const long long o = overlap(window, areas[i]);
    // The strict comparison keeps the earlier index on a tie and leaves -1 when no area is
    // overlapped.
    if (o > most) {
      most = o;
      best = static_cast<int>(i);
    }
  }
  return best;
}

screenRect fitIntoWorkArea(screenRect window, const screenRect& area) {
  // An area without size leaves the window untouched.
  if (area.w <= 0 || area.h <= 0) return window;
  // Sizes shrink first, so the upper bound given to std::clamp cannot fall below the lower one.
  window.w = std::min(window.w, area.w);
  window.h = std::min(window.h, area.h);
  window.x = std::clamp(window.x, area.x, area.x + area.w - window.w);
  window.y = std::clamp(window.y, area.y, area.y + area.h - window.h);
  return window;
}

screenRect centreInWorkArea(int w, int h, const screenRect& area) {
  screenRect r = fitIntoWorkArea({area.x, area.y, w, h}, area);
  r.x = area.x + (area.w - r.w) / 2;
  r.y = area.y + (area.h - r.h) / 2;
  return r;
}

}  // namespace fq::app
