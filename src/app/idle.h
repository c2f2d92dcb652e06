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

// The moment a window asked to be woken at when the loop went to sleep. On
// waking it is judged against that ask, not against a new one: a window whose
// moment is counted from now (a spinner's next step) would be put off again at
// every turn and never drawn.
class askedWake {
 public:
  std::optional<wakeTime> ask(std::optional<wakeTime> at) {
    asked_ = at;
    return at;
  }
  // True once, when the moment asked for has come.
  bool due(wakeTime now) {
    if (!asked_ || *asked_ > now) return false;
    asked_.reset();
    return true;
  }

 private:
  std::optional<wakeTime> asked_;
};

// The time between two frames of a display refreshing `hz` times a second;
// a display that says nothing of its rate counts as 60 Hz.
std::chrono::nanoseconds frameInterval(int hz);

}  // namespace fq::app
