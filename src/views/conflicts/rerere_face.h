// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "model/conflict.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the conflict memory dialog.
struct RerereFace {
  virtual void openRerere() = 0;

 protected:
  ~RerereFace() = default;
};

}  // namespace fq::views
