// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/commit.h"
#include "model/split.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the split composer: whether it opens for a
// commit of the history or the rebase's edit stop, and its opening.
struct SplitCommitFace {
  virtual bool canSplitRebaseHead(const std::string& hash) const = 0;
  virtual bool canSplitCommit(const std::string& hash) const = 0;
  virtual void requestSplitCommit(const std::string& hash) = 0;

 protected:
  ~SplitCommitFace() = default;
};

}  // namespace fq::views
