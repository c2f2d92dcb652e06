// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/ai.h"
#include "views/ui/design.h"
#include "views/ui/text_selection.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the branch review.
struct BranchReviewFace {
  virtual void openBranchReview() = 0;

 protected:
  ~BranchReviewFace() = default;
};

}  // namespace fq::views
