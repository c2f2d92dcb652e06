// The event loop's sleep: a wanted frame, the soonest wake, or input alone.
#include "app/idle.h"

#include <gtest/gtest.h>

namespace fq::app {
namespace {

using namespace std::chrono_literals;

TEST(IdleWait, WantedFrameSoonestWakeOrInputAlone) {
  const wakeTime now{std::chrono::seconds(1000)};
  struct row {
    const char* name;
    bool frameWanted;
    std::vector<std::optional<wakeTime>> wakes;
    std::optional<double> wait;
  };
  const row rows[] = {
      {"no window waits for a moment: input alone", false, {}, std::nullopt},
      {"windows without wakes sleep for good", false, {std::nullopt, std::nullopt}, std::nullopt},
      {"a wanted frame never waits", true, {now + 5s}, 0.0},
      {"the soonest of the windows' wakes", false, {now + 3s, std::nullopt, now + 250ms}, 0.25},
      {"a wake already past is due at once", false, {now - 2s}, 0.0},
  };
  for (const row& r : rows) {
    auto got = idleWait(now, r.frameWanted, r.wakes);
    ASSERT_EQ(got.has_value(), r.wait.has_value()) << r.name;
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *r.wait) << r.name;
    }
  }
}

}  // namespace
}  // namespace fq::app
