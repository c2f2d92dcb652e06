// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "model/commit.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the branch detail pane.
struct BranchDetailFace {
  virtual void branchDetailPane() = 0;
  virtual void loadBranchCommits() = 0;
  virtual void openRenameBranch(const std::string& branch) = 0;

 protected:
  ~BranchDetailFace() = default;
};

}  // namespace fq::views
