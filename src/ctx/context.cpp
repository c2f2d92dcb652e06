// Context state, cancellation propagation and the shared deadline timer.
#include "ctx/context.h"

#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace fq::ctx {

// Shared by the copies of one Context. End() records the cause first and stops the source second;
// the stop runs the children's callbacks, which read that cause and end them in turn.
struct Context::State {
  std::stop_source source;
  std::mutex mu;
  Err cause;  // set once, under mu
  // Set before the handle is handed out and not changed later, so it is read without mu.
  std::optional<Clock::time_point> deadline;
  std::shared_ptr<State> parent;  // keeps the parent's callbacks valid
  // Declared after parent, hence destroyed before it: the callback is unregistered while the
  // parent is still held.
  std::optional<std::stop_callback<std::function<void()>>> onParent;

  void End(const Err& why) {
    {
      std::lock_guard lock(mu);
      if (cause) return;
      cause = why;
    }
    // Outside the lock, because request_stop runs callbacks on this thread, and a child's callback
    // calls Cause() here, which would block on mu.
    source.request_stop();
  }
  Err Cause() {
    std::lock_guard lock(mu);
    return cause;
  }
};

namespace {

// One thread serves every deadline of the process, so a context with a deadline
// costs no thread of its own.
class DeadlineTimer {
 public:
  // Never destroyed: tasks abandoned at shutdown may still make contexts while
  // the process exits, and the timer must outlive them.
  static DeadlineTimer& Get() {
    static auto* timer = new DeadlineTimer();
    return *timer;
  }

  void Add(Clock::time_point at, std::weak_ptr<Context::State> s) {
    {
      std::lock_guard lock(mu_);
      queue_.emplace(at, std::move(s));
    }
    cv_.notify_one();
  }

 private:
  DeadlineTimer() : thread_([this] { Loop(); }) {}

  void Loop() {
    std::unique_lock lock(mu_);
    for (;;) {
      if (queue_.empty()) {
        cv_.wait(lock);
        continue;
      }
      auto first = queue_.begin();
      if (Clock::now() < first->first) {
        cv_.wait_until(lock, first->first);
        continue;
      }
      auto weak = std::move(first->second);
      queue_.erase(first);
      // End runs stop callbacks; with the lock released, they may add a deadline without blocking
      // on mu_.
      lock.unlock();
      if (auto s = weak.lock()) s->End(DeadlineExceeded());
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::multimap<Clock::time_point, std::weak_ptr<Context::State>> queue_;
  // Last member, since the thread starts in the constructor and uses the three above at once.
  std::thread thread_;
};

std::shared_ptr<Context::State> NewChild(const std::shared_ptr<Context::State>& parent) {
  auto s = std::make_shared<Context::State>();
  if (!parent) return s;
  s->parent = parent;
  s->deadline = parent->deadline;
  // Weak, as the callback is stored inside the child itself: a strong pointer would form a cycle
  // that keeps the child alive for ever.
  std::weak_ptr<Context::State> weak = s;
  std::weak_ptr<Context::State> weakParent = parent;
  // If the parent has already stopped, the callback runs right here, and the child starts out
  // ended.
  s->onParent.emplace(parent->source.get_token(), std::function<void()>([weak, weakParent] {
                        auto child = weak.lock();
                        auto p = weakParent.lock();
                        if (child && p) child->End(p->Cause());
                      }));
  return s;
}

}  // namespace

// The causes are never destroyed, for the same reason as the timer.
const Err& Canceled() {
  static const auto* e = new Err(NewError("context canceled"));
  return *e;
}

const Err& DeadlineExceeded() {
  static const auto* e = new Err(NewError("context deadline exceeded"));
  return *e;
}

bool IsCanceled(const Err& err) { return ErrIs(err, Canceled()); }
bool IsDeadlineExceeded(const Err& err) { return ErrIs(err, DeadlineExceeded()); }
bool IsContextError(const Err& err) { return IsCanceled(err) || IsDeadlineExceeded(err); }

Context::Context() = default;

Err Context::Error() const {
  if (!s_) return {};
  Err cause = s_->Cause();
  if (cause) return cause;
  // The timer thread may lag behind the clock; a passed deadline counts at once.
  if (s_->deadline && Clock::now() >= *s_->deadline) {
    s_->End(DeadlineExceeded());
    // Asks again rather than assuming the deadline, as a Cancel on another thread may have come
    // first.
    return s_->Cause();
  }
  return {};
}

std::stop_token Context::Done() const {
  if (!s_) return {};
  return s_->source.get_token();
}

std::optional<Clock::time_point> Context::Deadline() const {
  if (!s_) return std::nullopt;
  return s_->deadline;
}

void Context::Cancel() const {
  if (s_) s_->End(Canceled());
}

bool Context::Sleep(Clock::duration d) const {
  if (!s_) {
    std::this_thread::sleep_for(d);
    return true;
  }
  std::mutex m;
  // Nobody notifies cv; only the token or the time ends the wait, and the false predicate absorbs
  // spurious wake-ups.
  std::condition_variable_any cv;
  std::unique_lock lock(m);
  auto token = Done();
  auto until = Clock::now() + d;
  if (s_->deadline && *s_->deadline < until) {
    cv.wait_until(lock, token, *s_->deadline, [] { return false; });
    // Error() checks the clock itself, so this is false even if the timer thread has not fired
    // yet.
    return !Error();
  }
  cv.wait_until(lock, token, until, [] { return false; });
  return !Error();
}

Context Background() { return Context(); }

Context WithCancel(const Context& parent) {
  auto s = NewChild(parent.s_);
  Context c(s);
  if (parent.Error()) s->End(parent.Error());
  return c;
}

Context WithDeadline(const Context& parent, Clock::time_point deadline) {
  auto s = NewChild(parent.s_);
  if (!s->deadline || deadline < *s->deadline) s->deadline = deadline;
  Context c(s);
  if (Err e = parent.Error()) {
    s->End(e);
    return c;
  }
  if (Clock::now() >= *s->deadline) {
    s->End(DeadlineExceeded());
    return c;
  }
  // The queue keeps a weak pointer: a context dropped early is not held until its deadline, and
  // its entry then does nothing.
  DeadlineTimer::Get().Add(*s->deadline, s);
  return c;
}

Context WithTimeout(const Context& parent, Clock::duration timeout) {
  return WithDeadline(parent, Clock::now() + timeout);
}

}  // namespace fq::ctx
