// Cancellation and deadlines passed down every call chain that may block:
// a cheap-to-copy handle over shared state, built on std::stop_source.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "apperr/error.h"

namespace fq::ctx {

using Clock = std::chrono::steady_clock;

// The two causes of an ended context. They are singletons so that chains are
// searched by identity (fq::ErrIs).
const Err& Canceled();          // "context canceled"
const Err& DeadlineExceeded();  // "context deadline exceeded"

bool IsCanceled(const Err& err);          // the chain holds Canceled()
bool IsDeadlineExceeded(const Err& err);  // the chain holds DeadlineExceeded()
bool IsContextError(const Err& err);      // either of the two

class Context {
 public:
  // A context that never ends (Go's context.Background).
  Context();

  // Null while the context runs; its cause once it has ended.
  Err Error() const;
  bool IsDone() const { return static_cast<bool>(Error()); }
  // A token that is stopped when the context ends (cancel, deadline or parent).
  std::stop_token Done() const;
  std::optional<Clock::time_point> Deadline() const;

  // Ends this context and its descendants with Canceled(). No effect once ended.
  void Cancel() const;

  // Waits up to `d`; returns false when the context ended first.
  bool Sleep(Clock::duration d) const;

  struct State;

 private:
  friend Context WithCancel(const Context& parent);
  friend Context WithDeadline(const Context& parent, Clock::time_point deadline);
  explicit Context(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

Context Background();
// A child that ends when the parent ends or when Cancel is called on it.
Context WithCancel(const Context& parent);
// A child that also ends with DeadlineExceeded() at `deadline`. The earlier of
// the parent's and the new deadline wins.
Context WithDeadline(const Context& parent, Clock::time_point deadline);
Context WithTimeout(const Context& parent, Clock::duration timeout);

}  // namespace fq::ctx
