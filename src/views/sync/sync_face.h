// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model/repo.h"
#include "model/sync.h"
#include "views/frame/interfaces.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the exchanges with remotes.
struct SyncFace {
  virtual void syncFetch() = 0;
  virtual void syncFetchRemote(const std::string& remote) = 0;
  // The chosen remote's tags (every remote's without a choice), and its prune.
  virtual void fetchTags() = 0;
  virtual void pruneRemote() = 0;
  virtual void runPush(const model::SyncRequest& req) = 0;
  virtual void pushToRemote(const std::string& remote) = 0;
  // A cancelled exchange: no banner, a toast says so.
  virtual void syncCanceled() = 0;
  // The push-as dialog's scan or push ended; `closeDialog` when HEAD was pushed.
  virtual void pushAsEnded(bool closeDialog) = 0;
  virtual std::chrono::system_clock::time_point lastFetchTime() const = 0;
  // The automatic fetch's timer, set again for a changed interval.
  virtual void rearmAutoFetch() = 0;

 protected:
  ~SyncFace() = default;
};

// The task's context was cancelled, or the service says so.
bool isCancellation(const Err& err);

}  // namespace fq::views
