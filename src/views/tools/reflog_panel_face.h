// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "model/commit.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the reflog panel.
struct ReflogFace {
  // Closed after the soft reset it started.
  virtual void closeReflog() = 0;

 protected:
  ~ReflogFace() = default;
};

}  // namespace fq::views
