// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the reword dialog.
struct RewordFace {
  // The direct form for one commit of the branch.
  virtual void openCommitReword(const std::string& hash, const std::string& subject) = 0;
  // The messages waiting for the paused rebase to stop at their commits.
  virtual const std::map<std::string, std::string>& pendingRewords() const = 0;

 protected:
  ~RewordFace() = default;
};

}  // namespace fq::views
