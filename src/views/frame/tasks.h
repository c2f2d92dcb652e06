// Background tasks of a window: the options a task declares where it starts,
// and the bridge that carries a typed result from the worker to its completion.
#pragma once

#include <cassert>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "apperr/error.h"
#include "ctx/context.h"
#include "views/frame/interfaces.h"

namespace fq::views {

// The window state a task holds while it runs. A start sets it, and the task's
// end resets it however the task ends (done, failed, cancelled or dropped).
enum class CancelGroup {
  None,
  Sync,   // sync.syncCancel and sync.syncOp: the toolbar's cancel of a fetch, pull or push
  Clone,  // create.cloneBusy and create.cloneCancel: the clone dialog's progress and cancel
};

struct TaskOptions {
  // Frequent loads neither count as busy nor ask for a redraw when they start.
  bool quiet = false;
  CancelGroup cancel = CancelGroup::None;
  // The repository the result is for: once the window shows another one, the
  // completion does not run.
  std::optional<std::string> repo = std::nullopt;
  // Off for a task the start-up's settled state does not wait for: line counts
  // only add to rows already drawn, and a release only frees memory.
  bool awaited = true;
};

// Whether a running task keeps the toolbar's Sync off: the tasks that run git
// on the repository do; an agent's turn, a forge request or a file search
// does not, however long it runs.
bool blocksSync(std::string_view taskName);

template <class T>
using TaskWork = std::function<Result<T>(const ctx::Context&)>;
template <class T>
using TaskDone = std::function<void(Result<T>)>;

// The host's untyped pair for a typed work and completion: the result waits in
// a slot both share until the completion runs on the interface thread. A
// failure the host reports itself (a panic, a task that never ran) reaches the
// completion as the error.
template <class T>
std::pair<WorkFunc, DoneFunc> typedTask(const std::string& name, TaskWork<T> work, TaskDone<T> done) {
  assert(work && "a typed task needs its work");
  auto slot = std::make_shared<std::optional<Result<T>>>();
  WorkFunc w = [slot, work = std::move(work)](const ctx::Context& c) -> Err {
    slot->emplace(work(c));
    return (*slot)->error();
  };
  DoneFunc d = [slot, name, done = std::move(done)](Err err) {
    if (!done) return;
    if (err) {
      done(Result<T>(std::move(err)));
      return;
    }
    if (!slot->has_value()) {
      done(Result<T>(apperr::New(apperr::Kind::Internal, name, "task ended without a result")));
      return;
    }
    done(std::move(**slot));
  };
  return {std::move(w), std::move(d)};
}

}  // namespace fq::views
