// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/repo.h"
#include "model/repoadmin.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the worktrees panel.
struct WorktreesFace {
  // The list as last read.
  virtual const std::vector<model::WorktreeInfo>& shownWorktrees() const = 0;
  virtual void reloadWorktrees() = 0;
  virtual void openWorktrees() = 0;
  // The add form set to start at `hash`, detached unless a new branch is given.
  virtual void openWorktreeAt(const std::string& hash) = 0;

 protected:
  ~WorktreesFace() = default;
};

}  // namespace fq::views
