// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/change.h"
#include "model/sync.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the operation controls.
struct OperationFace {
  virtual void bisectMarkRev(const std::string& rev, const std::string& mark) = 0;
  virtual void requestStartBisect(const std::string& rev) = 0;
  virtual void requestDeleteMergedBranches() = 0;
  virtual void requestInteractiveRebase(const std::vector<std::string>& parents) = 0;

 protected:
  ~OperationFace() = default;
};

}  // namespace fq::views
