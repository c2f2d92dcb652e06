// How long the event loop sleeps: until input, or until the soonest moment a
// window asked to be drawn without any.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

namespace fq::app {

using wakeTime = std::chrono::steady_clock::time_point;

// The seconds to wait for events: 0 when a window wants a frame now, none
// (wait for input alone) when no window is waiting for a moment of its own.
std::optional<double> idleWait(wakeTime now, bool frameWanted, const std::vector<std::optional<wakeTime>>& wakes);

}  // namespace fq::app
