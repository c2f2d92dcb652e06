// Background task threads, their failure logging and the shutdown wait.
#include "task/runner.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "logging/crash.h"

namespace fq::task {

namespace {

// The thread of the last task of a runner abandoned by a timed-out Close
// destroys the runner's state and cannot join itself: its handle waits here
// and is joined at exit, by then long ended.
struct LateThreads {
  std::mutex mu;
  std::vector<std::thread> threads;
  ~LateThreads() {
    std::lock_guard lock(mu);
    for (auto& t : threads)
      if (t.joinable()) t.join();
  }
  void keep(std::thread t) {
    std::lock_guard lock(mu);
    threads.push_back(std::move(t));
  }
};

LateThreads& lateThreads() {
  static LateThreads late;
  return late;
}

// Joins `t`, or hands it to the exit's join when it is the calling thread.
void joinOrKeep(std::thread& t) {
  if (!t.joinable()) return;
  if (t.get_id() == std::this_thread::get_id()) {
    lateThreads().keep(std::move(t));
    return;
  }
  t.join();
}

}  // namespace

struct Runner::State {
  ctx::Context root;
  logging::Logger logger;
  std::atomic<bool> canceled{false};
  std::mutex mu;
  std::condition_variable cv;
  int running = 0;
  // Task threads are joined, not detached: a thread still tearing itself down
  // while the process exits races the exit's own work (the leak checker
  // stopping every thread, static destructors). A task hands its handle over
  // to `finished` as its last step; the next Go or Close joins it.
  uint64_t nextID = 0;
  std::map<uint64_t, std::thread> threads;
  std::vector<std::thread> finished;

  bool abandoned = false;  // a Close timed out: the Runner need not wait at its end

  ~State() {
    // Only reached once no task holds the state, so every task has ended;
    // this may be the last task's own thread.
    for (auto& [id, t] : threads) joinOrKeep(t);
    for (auto& t : finished) joinOrKeep(t);
  }

  // Whether the calling thread runs one of this runner's tasks.
  bool onTaskThread() {
    const auto self = std::this_thread::get_id();
    std::lock_guard lock(mu);
    for (const auto& [id, t] : threads)
      if (t.get_id() == self) return true;
    return false;
  }

  void done(uint64_t id) {
    std::lock_guard lock(mu);
    --running;
    if (auto it = threads.find(id); it != threads.end()) {
      finished.push_back(std::move(it->second));
      threads.erase(it);
    }
    cv.notify_all();
  }

  // Joins the tasks that have ended; never the calling thread.
  void reap() {
    std::vector<std::thread> ended;
    {
      std::lock_guard lock(mu);
      ended.swap(finished);
    }
    for (auto& t : ended) joinOrKeep(t);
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
  // Made before any task can need it, so it outlives them at exit.
  (void)lateThreads();
  s_->root = ctx::WithCancel(parent);
  s_->logger = std::move(logger);
}

Runner::~Runner() {
  if (!s_->canceled.exchange(true)) s_->root.Cancel();
  const int own = s_->onTaskThread() ? 1 : 0;
  {
    std::unique_lock lock(s_->mu);
    if (s_->abandoned) return;
    s_->cv.wait(lock, [&] { return s_->running <= own; });
  }
  s_->reap();
}

ctx::Context Runner::Context() const { return s_->root; }

void Runner::Go(std::string name, Work work) {
  s_->reap();
  std::unique_lock lock(s_->mu);
  ++s_->running;
  const uint64_t id = ++s_->nextID;
  try {
    // Started under the lock so the task cannot hand over its handle before
    // it is recorded.
    s_->threads.emplace(id, std::thread([s = s_, id, name, work = std::move(work)] {
      runTask(s, name, work);
      s->done(id);
    }));
  } catch (const std::system_error& e) {
    --s_->running;
    s_->cv.notify_all();
    lock.unlock();
    s_->logger.Error("background task failed", {{"op", name}, {"err", NewError(std::string("start task: ") + e.what())}});
  }
}

Err Runner::Close(std::chrono::milliseconds timeout) {
  if (timeout <= std::chrono::milliseconds::zero()) timeout = kDefaultGrace;
  if (!s_->canceled.exchange(true)) s_->root.Cancel();
  std::unique_lock lock(s_->mu);
  if (!s_->cv.wait_for(lock, timeout, [&] { return s_->running == 0; })) {
    s_->abandoned = true;
    return NewError("background tasks did not finish before shutdown");
  }
  lock.unlock();
  s_->reap();
  return {};
}

int Runner::Running() const {
  std::lock_guard lock(s_->mu);
  return s_->running;
}

}  // namespace fq::task
