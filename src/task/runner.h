// The process-wide runner of named background tasks.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "apperr/error.h"
#include "ctx/context.h"
#include "logging/logging.h"

namespace fq::task {

using Work = std::function<Err(const ctx::Context&)>;

inline constexpr std::chrono::milliseconds kDefaultGrace{3000};

// Runs each task on a thread of its own under the runner's root context. A
// failure is logged as "background task failed" (a cancellation is not), an
// escaped exception as "panic recovered"; neither reaches the starter nor ends
// the process. Names serve the log only.
//
// The runner's state is shared with its tasks: a task abandoned by a timed-out
// Close (and so outliving the Runner object) keeps what it uses alive, so it
// never touches freed memory. Every task thread is joined, none detached: by
// Close, by the destructor, or, for the last abandoned task, at exit.
class Runner {
 public:
  // The root context is a cancellable child of `parent`.
  explicit Runner(logging::Logger logger = {}, const ctx::Context& parent = ctx::Background());
  // Cancels the root context and, unless a Close has timed out, waits without
  // a time limit until every task has ended and its thread is joined (a task
  // that destroys its own runner is not waited for).
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // The root context every task receives; interface tasks derive theirs from it.
  ctx::Context Context() const;

  // Counts the task in and starts it; returns at once. After Close the task
  // still runs, with a context that has already ended.
  void Go(std::string name, Work work);

  // Cancels the root context (the first call only), then waits until every
  // task has ended or `timeout` has passed; zero or less means 3 seconds.
  // Fails with "background tasks did not finish before shutdown" on time-out;
  // the tasks left running are not stopped any further.
  Err Close(std::chrono::milliseconds timeout = kDefaultGrace);

  // Tasks started and not yet ended.
  int Running() const;

  struct State;

 private:
  std::shared_ptr<State> s_;
};

}  // namespace fq::task
