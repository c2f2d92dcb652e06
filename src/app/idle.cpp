// The event loop's sleep between frames.
#include "app/idle.h"

#include <algorithm>

namespace fq::app {

std::optional<double> idleWait(wakeTime now, bool frameWanted, const std::vector<std::optional<wakeTime>>& wakes) {
  if (frameWanted) return 0.0;
  std::optional<wakeTime> soonest;
  for (const auto& w : wakes)
    if (w && (!soonest || *w < *soonest)) soonest = w;
  if (!soonest) return std::nullopt;
  return std::max(0.0, std::chrono::duration<double>(*soonest - now).count());
}

}  // namespace fq::app
