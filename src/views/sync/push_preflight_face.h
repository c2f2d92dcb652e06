// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <string>
#include <vector>

#include "model/sync.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the push preflight.
struct PushPreflightFace {
  // Scans what pushing `target` would publish; a clean scan pushes at once,
  // findings open the dialog.
  virtual void startPushPreflightTarget(const std::string& repoID, const model::SyncRequest& req,
                                        const model::PushTarget& target) = 0;
  // A scan or a confirmed push runs.
  virtual bool preflightBusy() const = 0;

 protected:
  ~PushPreflightFace() = default;
};

}  // namespace fq::views
