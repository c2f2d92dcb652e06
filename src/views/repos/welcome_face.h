// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/change.h"
#include "model/repo.h"
#include "views/ui/design.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What the workbench and the first-run dialog ask of the welcome page.
struct WelcomeFace {
  // The page shown while no repository is open.
  virtual void workbenchWelcome() = 0;
  // The shell's folder picker; the folder picked opens.
  virtual void openRepoDialog() = 0;

 protected:
  ~WelcomeFace() = default;
};

}  // namespace fq::views
