/*
 * Checks contexts by how they end: which cause Error() reports, whether the stop token follows,
 * and that an end travels from parent to child but not back. The timing tests use short real
 * delays against much looser bounds, so a slow machine does not fail them. Contexts with a
 * deadline share the one timer thread of the process.
 */
#include "ctx/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace fq::ctx {
namespace {

using namespace std::chrono_literals;

TEST(ContextTest, CausesHaveDistinctTexts) {
  EXPECT_EQ(Canceled().Text(), "context canceled");
  EXPECT_EQ(DeadlineExceeded().Text(), "context deadline exceeded");
  EXPECT_FALSE(IsCanceled(DeadlineExceeded()));
  EXPECT_TRUE(IsCanceled(Wrap("git fetch", Canceled())));
}

TEST(ContextTest, CancelReachesChildrenNotParents) {
  Context root = WithCancel(Background());
  Context child = WithCancel(root);
  Context grandchild = WithTimeout(child, 1h);
  EXPECT_FALSE(root.Error());
  child.Cancel();
  EXPECT_FALSE(root.Error());
  EXPECT_TRUE(IsCanceled(child.Error()));
  EXPECT_TRUE(IsCanceled(grandchild.Error()));
  EXPECT_TRUE(grandchild.Done().stop_requested());
  child.Cancel();  // harmless twice
  Context late = WithCancel(child);
  EXPECT_TRUE(IsCanceled(late.Error()));
}

TEST(ContextTest, DeadlineEndsContextAndStopsToken) {
  Context c = WithTimeout(Background(), 30ms);
  // The loop polls the token, not Error(): Error() would end the context by itself once the time
  // has passed and hide a timer that never fired.
  auto token = c.Done();
  auto start = Clock::now();
  while (!token.stop_requested() && Clock::now() - start < 2s) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(token.stop_requested());
  EXPECT_TRUE(IsDeadlineExceeded(c.Error()));
  // A child keeps the earlier deadline of its parent.
  Context p = WithTimeout(Background(), 1h);
  Context ch = WithTimeout(p, 2h);
  EXPECT_EQ(ch.Deadline(), p.Deadline());
}

TEST(ContextTest, SleepWakesOnCancel) {
  Context c = WithCancel(Background());
  std::thread t([&] {
    std::this_thread::sleep_for(20ms);
    c.Cancel();
  });
  auto start = Clock::now();
  EXPECT_FALSE(c.Sleep(300s));
  EXPECT_LT(Clock::now() - start, 120s);
  t.join();
  EXPECT_TRUE(Background().Sleep(1ms));
}

}  // namespace
}  // namespace fq::ctx
