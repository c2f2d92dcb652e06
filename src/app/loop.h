// The interface thread's queue of posted steps: posting from other tasks,
// post-and-wait, the stop that releases every waiter, and the order of a
// loop turn's steps before its frames.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace fq::app {

class mainQueue {
 public:
  using Fn = std::function<void()>;

  // Binds the queue to the calling thread (the interface thread).
  mainQueue();
  mainQueue(const mainQueue&) = delete;
  mainQueue& operator=(const mainQueue&) = delete;

  bool onLoopThread() const { return std::this_thread::get_id() == owner_; }

  // Queues fn without waiting; false when the loop has stopped.
  bool post(Fn fn);
  // Runs fn on the interface thread and waits until it ran. On the interface
  // thread it runs at once. After the stop it neither runs nor waits, and a
  // step that was queued when the stop came releases its waiter unrun.
  // Returns whether fn ran.
  bool postWait(Fn fn);
  // Runs the steps queued so far, in order; returns how many ran.
  int drain();
  // Stops accepting steps and drops the queued ones.
  void stop();
  bool stopped() const;
  // Called after every post so a sleeping loop wakes up (any thread).
  void setWake(Fn wake);

 private:
  struct item {
    Fn fn;
    std::shared_ptr<struct waiter> w;
  };
  std::thread::id owner_;
  mutable std::mutex mu_;
  std::deque<item> q_;
  bool stopped_ = false;
  Fn wake_;
};

// What a turn of the event loop runs before its frames: the queued steps, then
// the steps they posted (the start-up makes the window while the repository's
// open runs, and the open's completion, posted meanwhile, would otherwise wait
// for the first frame); then `prepare`, the work a window does before its
// first frame whatever that frame shows, and when it did any, the steps posted
// while it ran, which the first frame then shows instead of the next.
void runBeforeFrames(mainQueue& q, const std::function<bool()>& prepare);

}  // namespace fq::app
