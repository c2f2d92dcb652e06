// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "model/sync.h"
#include "views/frame/confirm.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the merges and the rebase onto a branch.
struct MergeFace {
  virtual void previewMerge(const std::string& branch) = 0;
  virtual void mergeBranch(const std::string& branch) = 0;
  virtual void mergeBranchOptions(const std::string& branch, bool noFF, bool squash) = 0;
  virtual void rebaseOnto(const std::string& branch) = 0;
  // Counts what the rebase would rewrite and asks first.
  virtual void requestRebaseOnto(const std::string& branch) = 0;

 protected:
  ~MergeFace() = default;
};

}  // namespace fq::views
