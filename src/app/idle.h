// How long the event loop sleeps: until input, until a wanted frame's turn
// comes, or until the soonest moment a window asked to be drawn without any.
#pragma once

#include <chrono>
#include <optional>
#include <vector>

namespace fq::app {

using wakeTime = std::chrono::steady_clock::time_point;

// The seconds to wait for events. `frameAt` is the earliest moment a wanted
// frame may be drawn (none when no window wants one): frames asked for faster
// than the display shows them wait for its next refresh, so a burst of task
// completions draws once. None (wait for input alone) when no window wants a
// frame or waits for a moment of its own.
std::optional<double> idleWait(wakeTime now, std::optional<wakeTime> frameAt,
                               const std::vector<std::optional<wakeTime>>& wakes);

// The time between two frames of a display refreshing `hz` times a second;
// a display that says nothing of its rate counts as 60 Hz.
std::chrono::nanoseconds frameInterval(int hz);

}  // namespace fq::app
