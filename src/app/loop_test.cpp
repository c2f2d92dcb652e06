// The interface thread's queue: order, post-and-wait, and the stop that must
// neither run nor block anything.
#include "app/loop.h"

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace fq::app {
namespace {

using namespace std::chrono_literals;

TEST(MainQueue, RunsInOrderAndAtOnceOnItsOwnThread) {
  mainQueue q;
  std::vector<int> seen;
  q.post([&] { seen.push_back(1); });
  q.post([&] { seen.push_back(2); });
  EXPECT_TRUE(q.postWait([&] { seen.push_back(0); }));
  EXPECT_EQ(seen, (std::vector<int>{0}));
  EXPECT_EQ(q.drain(), 2);
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST(MainQueue, PostWaitFromAnotherTaskWaitsUntilItRan) {
  mainQueue q;
  std::atomic<bool> ran{false};
  auto f = std::async(std::launch::async, [&] { return q.postWait([&] { ran = true; }); });
  while (!ran) {
    q.drain();
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(f.get());
}

TEST(MainQueue, StopReleasesAQueuedWaiterAndRefusesLaterPosts) {
  mainQueue q;
  std::atomic<bool> ran{false};
  auto f = std::async(std::launch::async, [&] { return q.postWait([&] { ran = true; }); });
  // The poster blocks once its step is queued.
  ASSERT_EQ(f.wait_for(100ms), std::future_status::timeout);
  q.stop();
  ASSERT_EQ(f.wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(f.get());
  EXPECT_FALSE(ran);

  auto late = std::async(std::launch::async, [&] { return q.postWait([&] { ran = true; }); });
  ASSERT_EQ(late.wait_for(60s), std::future_status::ready);
  EXPECT_FALSE(late.get());
  EXPECT_FALSE(q.post([&] { ran = true; }));
  EXPECT_EQ(q.drain(), 0);
  EXPECT_FALSE(ran);
}

TEST(MainQueue, StopDuringADrainDropsTheRest) {
  mainQueue q;
  int ran = 0;
  q.post([&] {
    ++ran;
    q.stop();
  });
  q.post([&] { ++ran; });
  q.drain();
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace fq::app
