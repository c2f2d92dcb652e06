// Tests of fitting windows into the work area of their monitor.
#include "app/placement.h"

#include <gtest/gtest.h>

namespace fq::app {
namespace {

TEST(Placement, WindowsFitIntoTheWorkAreaTheyOpenOn) {
  // The two areas lie side by side and the second starts at x 1280, so a result that forgot to add
  // the area's origin would show up.
  const screenRect laptop{0, 0, 1280, 800};
  const screenRect right{1280, 0, 1920, 1080};
  struct Case {
    const char* name;
    screenRect window, area, want;
  } cases[] = {
      {"first window larger than a small screen", {0, 0, 1300, 900}, laptop, {0, 0, 1280, 800}},
      {"fits already", {100, 50, 800, 600}, laptop, {100, 50, 800, 600}},
      {"spills past the right and bottom edges", {900, 500, 800, 600}, laptop, {480, 200, 800, 600}},
      {"starts above and left of the area", {-50, -20, 400, 300}, laptop, {0, 0, 400, 300}},
      {"on a second monitor", {3000, 900, 1000, 500}, right, {2200, 580, 1000, 500}},
      {"work area below a top panel", {0, 0, 1300, 900}, {0, 27, 1280, 773}, {0, 27, 1280, 773}},
      {"no work area known", {5, 5, 1300, 900}, {0, 0, 0, 0}, {5, 5, 1300, 900}},
  };
  // A window moves only as far as its overhang: 1280 - 800 = 480 and 800 - 600 = 200 on the
  // laptop, 1280 + 1920 - 1000 = 2200 and 1080 - 500 = 580 on the right.
  for (const Case& c : cases) EXPECT_EQ(fitIntoWorkArea(c.window, c.area), c.want) << c.name;

  // Larger than the area, so it is shrunk to 1280 by 800 and no margin is left to share out.
  EXPECT_EQ(centreInWorkArea(1300, 900, laptop), (screenRect{0, 0, 1280, 800}));
  EXPECT_EQ(centreInWorkArea(800, 600, laptop), (screenRect{240, 100, 800, 600}));
  // The area's origin counts: 1280 + (1920 - 800) / 2 = 1840, and (1080 - 600) / 2 = 240.
  EXPECT_EQ(centreInWorkArea(800, 600, right), (screenRect{1840, 240, 800, 600}));
}

TEST(Placement, TheMonitorAWindowOpensOnIsTheOneItOverlapsMost) {
  const std::vector<screenRect> areas{{0, 0, 1280, 800}, {1280, 0, 1920, 1080}};
  EXPECT_EQ(workAreaOf({100, 100, 800, 600}, areas), 0);
  EXPECT_EQ(workAreaOf({1000, 100, 800, 600}, areas), 1);  // 280 px on the first, 520 on the second
  // 380 px on the first, 320 on the second.
  EXPECT_EQ(workAreaOf({900, 100, 700, 600}, areas), 0);
  EXPECT_EQ(workAreaOf({4000, 100, 800, 600}, areas), -1);
  EXPECT_EQ(workAreaOf({0, 0, 0, 0}, areas), -1);
  EXPECT_EQ(workAreaOf({0, 0, 10, 10}, {}), -1);
}

}  // namespace
}  // namespace fq::app
