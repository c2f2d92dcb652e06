// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/commit.h"
#include "model/repoadmin.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the automated bisect.
struct BisectRunFace {
  // A run is in flight in the shown repository: the manual marks stay away.
  virtual bool runningHere() const = 0;

 protected:
  ~BisectRunFace() = default;
};

}  // namespace fq::views
