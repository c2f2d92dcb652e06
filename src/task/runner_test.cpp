#include "task/runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "apperr/error.h"
#include "logging/handler.h"
#include "testing/testing.h"

namespace fq::task {
namespace {

using namespace std::chrono_literals;

class MemWriter final : public logging::Writer {
 public:
  Result<size_t> Write(std::string_view b) override {
    std::lock_guard lock(mu);
    lines.push_back(nlohmann::json::parse(b));
    return b.size();
  }
  std::vector<nlohmann::json> Lines() {
    std::lock_guard lock(mu);
    return lines;
  }
  std::mutex mu;
  std::vector<nlohmann::json> lines;
};

struct Fixture {
  std::shared_ptr<MemWriter> out = std::make_shared<MemWriter>();
  logging::Logger log{std::make_shared<logging::JSONHandler>(out, std::make_shared<logging::LevelVar>())};
};

TEST(RunnerTest, LogsFailuresButNotCancellations) {
  struct Case {
    const char* name;
    std::function<Err(const ctx::Context&)> work;
    bool logged;
  };
  const Case cases[] = {
      {"ok", [](const ctx::Context&) { return Err(); }, false},
      {"plain", [](const ctx::Context&) { return NewError("disk full"); }, true},
      {"wrapped cancel",
       [](const ctx::Context&) { return apperr::New(apperr::Kind::Cancelled, "maintenance.backup", "", Wrap("copy", ctx::Canceled())); },
       false},
      {"deadline", [](const ctx::Context&) { return Wrap("mcp.start", ctx::DeadlineExceeded()); }, true},
      // A code alone does not make a cancellation; only the context's cause does.
      {"cancelled code", [](const ctx::Context&) { return apperr::New(apperr::Kind::Cancelled, "x.y"); }, true},
  };
  for (const auto& c : cases) {
    Fixture f;
    Runner r(f.log);
    r.Go(c.name, c.work);
    ASSERT_OK(r.Close(5s));
    auto lines = f.out->Lines();
    ASSERT_EQ(lines.size(), c.logged ? 1u : 0u) << c.name;
    if (!c.logged) continue;
    EXPECT_EQ(lines[0]["level"], "ERROR");
    EXPECT_EQ(lines[0]["msg"], "background task failed");
    EXPECT_EQ(lines[0]["op"], c.name);
    EXPECT_EQ(lines[0]["err"], c.work(ctx::Background()).Text());
  }
}

TEST(RunnerTest, AnEscapedExceptionIsRecoveredAndLoggedOnce) {
  Fixture f;
  Runner r(f.log);
  r.Go("maintenance.backup", [](const ctx::Context&) -> Err { throw std::runtime_error("index out of range"); });
  ASSERT_OK(r.Close(5s));
  EXPECT_EQ(r.Running(), 0);
  auto lines = f.out->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["msg"], "panic recovered");
  EXPECT_EQ(lines[0]["op"], "maintenance.backup");
  EXPECT_EQ(lines[0]["panic"], "index out of range");
  EXPECT_FALSE(lines[0]["stack"].get<std::string>().empty());
}

TEST(RunnerTest, CloseCancelsTheRootAndWaitsForTasks) {
  Fixture f;
  Runner r(f.log);
  std::promise<void> started;
  r.Go("mcp.start", [&](const ctx::Context& c) -> Err {
    started.set_value();
    c.Sleep(1h);
    return c.Error();
  });
  started.get_future().wait();
  EXPECT_FALSE(r.Context().IsDone());
  ASSERT_OK(r.Close(5s));
  EXPECT_TRUE(ctx::IsCanceled(r.Context().Error()));
  EXPECT_TRUE(f.out->Lines().empty());

  // A task started after Close still runs, already cancelled.
  std::promise<bool> sawCancel;
  r.Go("late", [&](const ctx::Context& c) -> Err {
    sawCancel.set_value(c.IsDone());
    return {};
  });
  EXPECT_TRUE(sawCancel.get_future().get());
  ASSERT_OK(r.Close(5s));
}

// Close returns only once the task threads are gone: what a task captured is
// released by then, so nothing of it runs on into the process's exit. The
// slow release widens the window between a task's end and its thread's end.
TEST(RunnerTest, CloseReturnsAfterTheTaskThreadsHaveEnded) {
  Fixture f;
  Runner r(f.log);
  struct SlowRelease {
    std::shared_ptr<std::atomic<int>> released;
    ~SlowRelease() {
      if (!released) return;
      std::this_thread::sleep_for(50ms);
      ++*released;
    }
  };
  auto released = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 4; ++i) {
    auto slow = std::make_shared<SlowRelease>();
    slow->released = released;
    r.Go("git.status", [slow = std::move(slow)](const ctx::Context&) -> Err { return {}; });
  }
  ASSERT_OK(r.Close(5s));
  EXPECT_EQ(released->load(), 4);
}

// Without a Close, destroying the runner cancels its tasks and returns only
// once their threads have ended and let go of what they captured.
TEST(RunnerTest, DestructionCancelsAndJoinsItsTasks) {
  Fixture f;
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> observed = held;
  std::atomic<bool> started{false};
  {
    Runner r(f.log);
    r.Go("watch", [held, &started](const ctx::Context& c) -> Err {
      started = true;
      (void)c.Sleep(std::chrono::hours(1));
      // Still busy a while after the cancellation.
      std::this_thread::sleep_for(200ms);
      return {};
    });
    held.reset();
    ASSERT_TRUE(fq::testing::WaitUntil([&] { return started.load(); }));
  }
  EXPECT_TRUE(observed.expired()) << "a task still ran after its runner was destroyed";
}

TEST(RunnerTest, TimedOutCloseAbandonsTasksSafely) {
  Fixture f;
  auto release = std::make_shared<std::promise<void>>();
  auto released = release->get_future().share();
  std::promise<void> finished;
  auto finishedF = finished.get_future();
  {
    Runner r(f.log);
    r.Go("stuck", [released, &finished](const ctx::Context&) -> Err {
      released.wait();  // ignores the cancellation on purpose
      finished.set_value();
      return NewError("late failure");
    });
    auto start = std::chrono::steady_clock::now();
    Err e = r.Close(50ms);
    EXPECT_EQ(e.Text(), "background tasks did not finish before shutdown");
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
    EXPECT_EQ(r.Running(), 1);
    // A second Close waits again and does not cancel twice.
    EXPECT_TRUE(r.Close(10ms));
  }
  // The runner is gone; the task still logs through the shared state.
  release->set_value();
  finishedF.wait();
  for (int i = 0; i < 200 && f.out->Lines().empty(); ++i) std::this_thread::sleep_for(5ms);
  auto lines = f.out->Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["err"], "late failure");
}

TEST(RunnerTest, ZeroGraceMeansThreeSeconds) {
  Runner r;
  std::promise<void> release;
  auto released = release.get_future().share();
  r.Go("stuck", [released](const ctx::Context&) -> Err {
    released.wait();
    return {};
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(r.Close(0ms));
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 3s);
  // Far above the grace: only a close that waits for the stuck task fails.
  EXPECT_LT(waited, 60s);
  release.set_value();
  ASSERT_OK(r.Close(5s));
}

}  // namespace
}  // namespace fq::task
