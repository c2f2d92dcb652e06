// The interface thread's queue of posted steps.
#include "app/loop.h"

namespace fq::app {

// Shared by the poster and its queued step, because `finish()` may still be using `mu` and `cv`
// when the poster wakes and returns. `mu` guards both flags.
struct waiter {
  std::mutex mu;
  std::condition_variable cv;
  bool finished = false;  // ran, or dropped by the stop
  bool ran = false;
};

namespace {

void finish(const std::shared_ptr<waiter>& w, bool ran) {
  // Steps queued by `post()` have no waiter.
  if (!w) return;
  std::lock_guard lock(w->mu);
  w->finished = true;
  w->ran = ran;
  w->cv.notify_all();
}

}  // namespace

mainQueue::mainQueue() : owner_(std::this_thread::get_id()) {}

void mainQueue::setWake(Fn wake) {
  std::lock_guard lock(mu_);
  wake_ = std::move(wake);
}

bool mainQueue::post(Fn fn) {
  if (!fn) return true;
  Fn wake;
  {
    std::lock_guard lock(mu_);
    if (stopped_) return false;
    q_.push_back({std::move(fn), nullptr});
    // Copied under the lock but called after it is released, so a wake that calls back into the
    // queue does not deadlock on `mu_`.
    wake = wake_;
  }
  if (wake) wake();
  return true;
}

bool mainQueue::postWait(Fn fn) {
  if (!fn) return true;
  // Waiting here would block the very thread that has to drain the queue.
  if (onLoopThread()) {
    if (stopped()) return false;
    fn();
    return true;
  }
  auto w = std::make_shared<waiter>();
  Fn wake;
  {
    std::lock_guard lock(mu_);
    if (stopped_) return false;
    q_.push_back({std::move(fn), w});
    wake = wake_;
  }
  if (wake) wake();
  std::unique_lock lock(w->mu);
  // Testing the flag also covers a step that finished before this wait began.
  w->cv.wait(lock, [&] { return w->finished; });
  return w->ran;
}

int mainQueue::drain() {
  std::deque<item> batch;
  {
    std::lock_guard lock(mu_);
    if (stopped_) return 0;
    // Steps posted while this batch runs land in `q_` for the next drain, and `mu_` stays free for
    // them to post.
    batch.swap(q_);
  }
  int n = 0;
  while (!batch.empty()) {
    item it = std::move(batch.front());
    batch.pop_front();
    // `stop()` empties only `q_`, so steps already moved into the batch are dropped here.
    if (stopped()) {
      finish(it.w, false);
      continue;
    }
    // A step that throws still releases its poster before the fault goes on.
    struct releaser {
      std::shared_ptr<waiter> w;
      ~releaser() { finish(w, true); }
    } r{it.w};
    it.fn();
    ++n;
  }
  return n;
}

void mainQueue::stop() {
  std::deque<item> dropped;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    dropped.swap(q_);
  }
  for (auto& it : dropped) finish(it.w, false);
}

bool mainQueue::stopped() const {
  std::lock_guard lock(mu_);
  return stopped_;
}

void runBeforeFrames(mainQueue& q, const std::function<bool()>& prepare) {
  q.drain();
  q.drain();
  if (prepare && prepare()) q.drain();
}

}  // namespace fq::app
