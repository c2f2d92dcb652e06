// The event loop's sleep: a wanted frame at the display's pace, the soonest wake, or input alone.
#include "app/idle.h"

#include <gtest/gtest.h>

namespace fq::app {
namespace {

using namespace std::chrono_literals;

// Checks the sleep arithmetic with fixed time points instead of a running clock, so the results
// don't depend on the machine's speed. A table drives idleWait through missing, past and competing
// moments; two further tests cover the one-shot wake and the frame interval.
TEST(IdleWait, WantedFrameSoonestWakeOrInputAlone) {
  const wakeTime now{std::chrono::seconds(1000)};
  struct row {
    const char* name;
    std::optional<wakeTime> frameAt;
    std::vector<std::optional<wakeTime>> wakes;
    std::optional<double> wait;
  };
  const row rows[] = {
      {"no window waits for a moment: input alone", std::nullopt, {}, std::nullopt},
      {"windows without wakes sleep for good", std::nullopt, {std::nullopt, std::nullopt}, std::nullopt},
      {"a wanted frame whose turn has come does not wait", now - 1ms, {now + 5s}, 0.0},
      {"a frame asked for within a refresh of the last waits for the next", now + 10ms, {now + 5s}, 0.01},
      {"a window's own moment before the next refresh comes first", now + 10ms, {now + 4ms}, 0.004},
      {"the soonest of the windows' wakes", std::nullopt, {now + 3s, std::nullopt, now + 250ms}, 0.25},
      {"a wake already past is due at once", std::nullopt, {now - 2s}, 0.0},
  };
  for (const row& r : rows) {
    auto got = idleWait(now, r.frameAt, r.wakes);
    // A mismatch ends the test here, so inside the branch below r.wait is known to hold a value
    // too.
    ASSERT_EQ(got.has_value(), r.wait.has_value()) << r.name;
    if (got) {
      EXPECT_NEAR(*got, *r.wait, 1e-9) << r.name;
    }
  }
}

TEST(IdleWait, AMomentCountedFromNowIsDueWhenTheLoopWakesForIt) {
  // A spinner asks for its next step 33 ms from whenever it is asked.
  const wakeTime slept{std::chrono::seconds(1000)};
  askedWake w;
  const auto at = w.ask(slept + 33ms);
  const wakeTime woke = *at;
  EXPECT_TRUE(w.due(woke)) << "asked again on waking it would be 33 ms away once more";
  EXPECT_FALSE(w.due(woke)) << "one frame for one ask";
  // The first ask was used up by due(), so a new one is needed before anything can be due again.
  w.ask(woke + 33ms);
  EXPECT_FALSE(w.due(woke + 10ms)) << "woken early by input: the moment has not come";
  w.ask(std::nullopt);
  // Asking for nothing drops the pending 33 ms moment, which a second later would otherwise have
  // come.
  EXPECT_FALSE(w.due(woke + 1s));
}

TEST(IdleWait, FrameIntervalFollowsTheDisplay) {
  // Integer division cuts the fraction: 1,000,000,000 / 60 gives 16,666,666 ns.
  EXPECT_EQ(frameInterval(60), std::chrono::nanoseconds(16'666'666));
  EXPECT_EQ(frameInterval(144), std::chrono::nanoseconds(6'944'444));
  // 0 lies below the accepted 24 to 500 and 1000 above it, so both fall back to 60.
  EXPECT_EQ(frameInterval(0), frameInterval(60)) << "a display that names no rate";
  EXPECT_EQ(frameInterval(1000), frameInterval(60));
}

}  // namespace
}  // namespace fq::app
