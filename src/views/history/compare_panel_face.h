// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "model/diff.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the compare panel.
struct CompareFace {
  virtual void openCompareRange(const std::string& oldRev, const std::string& oldLabel, const std::string& newRev,
                                const std::string& newLabel, const std::string& focusPath) = 0;

 protected:
  ~CompareFace() = default;
};

}  // namespace fq::views
