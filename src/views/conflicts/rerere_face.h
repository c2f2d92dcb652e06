// What other screens may ask of this room, which implements it itself.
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
