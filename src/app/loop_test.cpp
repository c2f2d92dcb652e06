// The interface thread's queue: order, post-and-wait, and the stop that must
// neither run nor block anything.
#include "app/loop.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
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

// The start-up's order: the window is made in one step while the open runs on
// a worker; the open's completion starts the history's first page on another,
// which finishes while the new window makes its GL objects.
TEST(RunBeforeFrames, WhatFinishesWhileANewWindowPreparesIsInItsFirstFrame) {
  for (bool newWindow : {true, false}) {
    SCOPED_TRACE(newWindow ? "a window yet to draw" : "every window drawn");
    mainQueue q;
    std::vector<std::string> ran;
    std::thread page;
    q.post([&] {
      ran.push_back("window");
      // The open's completion, posted from its worker while the window was made.
      std::thread([&] {
        q.post([&] {
          ran.push_back("open");
          page = std::thread([&] { q.post([&] { ran.push_back("page"); }); });
        });
      }).join();
    });
    int prepared = 0;
    runBeforeFrames(q, [&] {
      ++prepared;
      // The GL work outlasts the page's read.
      page.join();
      return newWindow;
    });
    EXPECT_EQ(prepared, 1);
    if (newWindow) {
      EXPECT_EQ(ran, (std::vector<std::string>{"window", "open", "page"}));
      continue;
    }
    // A window that drew already waits for nothing: the page is the next turn's.
    EXPECT_EQ(ran, (std::vector<std::string>{"window", "open"}));
    EXPECT_EQ(q.drain(), 1);
  }
}

}  // namespace
}  // namespace fq::app
