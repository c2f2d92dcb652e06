// What other screens may ask of this room, which implements it itself.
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

}  // namespace fq::views
