// The event loop's sleep between frames.
#include "app/idle.h"

#include <algorithm>

namespace fq::app {

std::optional<double> idleWait(wakeTime now, std::optional<wakeTime> frameAt,
                               const std::vector<std::optional<wakeTime>>& wakes) {
  std::optional<wakeTime> soonest = frameAt;
  for (const auto& w : wakes)
    if (w && (!soonest || *w < *soonest)) soonest = w;
  if (!soonest) return std::nullopt;
  return std::max(0.0, std::chrono::duration<double>(*soonest - now).count());
}

std::chrono::nanoseconds frameInterval(int hz) {
  // Rates outside what displays offer are a driver's placeholder, not a rate.
  if (hz < 24 || hz > 500) hz = 60;
  return std::chrono::nanoseconds(1'000'000'000 / hz);
}

}  // namespace fq::app
