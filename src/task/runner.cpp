// Background task threads, their failure logging and the shutdown wait.
#include "task/runner.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "logging/crash.h"

namespace fq::task {

struct Runner::State {
  ctx::Context root;
  logging::Logger logger;
  std::atomic<bool> canceled{false};
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;

  void done() {
    std::lock_guard lock(mu);
    --running;
    cv.notify_all();
  }
};

namespace {

void runTask(const std::shared_ptr<Runner::State>& s, const std::string& name, const Work& work) {
  Err err;
  try {
    err = work(s->root);
  } catch (...) {
    logging::Recover(s->logger, name);
    return;
  }
  // A cancellation is the normal end of a task at shutdown; an expired
  // deadline is a real failure and is logged like any other.
  if (err && !ctx::IsCanceled(err)) s->logger.Error("background task failed", {{"op", name}, {"err", err}});
}

}  // namespace

Runner::Runner(logging::Logger logger, const ctx::Context& parent) : s_(std::make_shared<State>()) {
  s_->root = ctx::WithCancel(parent);
  s_->logger = std::move(logger);
}

Runner::~Runner() = default;

ctx::Context Runner::Context() const { return s_->root; }

void Runner::Go(std::string name, Work work) {
  {
    std::lock_guard lock(s_->mu);
    ++s_->running;
  }
  try {
    std::thread([s = s_, name, work = std::move(work)] {
      runTask(s, name, work);
      s->done();
    }).detach();
  } catch (const std::system_error& e) {
    s_->logger.Error("background task failed", {{"op", name}, {"err", NewError(std::string("start task: ") + e.what())}});
    s_->done();
  }
}

Err Runner::Close(std::chrono::milliseconds timeout) {
  if (timeout <= std::chrono::milliseconds::zero()) timeout = kDefaultGrace;
  if (!s_->canceled.exchange(true)) s_->root.Cancel();
  std::unique_lock lock(s_->mu);
  if (!s_->cv.wait_for(lock, timeout, [&] { return s_->running == 0; }))
    return NewError("background tasks did not finish before shutdown");
  return {};
}

int Runner::Running() const {
  std::lock_guard lock(s_->mu);
  return s_->running;
}

}  // namespace fq::task
