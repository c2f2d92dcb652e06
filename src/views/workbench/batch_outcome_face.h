// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/batch.h"
#include "views/ui/format.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the batch outcome dialog.
struct BatchOutcomeFace {
  // The last batch's outcome, which the dialog shows; null before the first.
  virtual std::shared_ptr<const model::BatchOutcome> batchOutcome() const = 0;
  virtual void setBatchOutcome(const model::BatchOutcome& outcome) = 0;
  virtual void openBatchDetails() = 0;

 protected:
  ~BatchOutcomeFace() = default;
};

}  // namespace fq::views
