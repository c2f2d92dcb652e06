// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <string>
#include <vector>

#include "model/repo.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the git output panel.
struct OutputFace {
  // Opened and read again.
  virtual void openOutput() = 0;

 protected:
  ~OutputFace() = default;
};

}  // namespace fq::views
