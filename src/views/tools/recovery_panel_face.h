// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "model/batch.h"
#include "model/snapshot.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the recovery panel.
struct RecoveryFace {
  virtual void openRecovery() = 0;
  // The snapshot list read again.
  virtual void reloadRecovery() = 0;

 protected:
  ~RecoveryFace() = default;
};

// The stored path of an abort snapshot is a label written for the records
// ("fernquill: discard 3 files"): this reads it for the user.
std::string recoverySnapshotLabel(const model::Snapshot& s);

}  // namespace fq::views
