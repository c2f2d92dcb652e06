// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/repoadmin.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the submodules panel: the submodule commands
// the diff viewer shares with it, and whether one runs.
struct SubmodulesFace {
  // An empty path updates every submodule.
  virtual void updateSubmodule(const std::string& path) = 0;
  virtual void updateSubmoduleRemote(const std::string& path) = 0;
  // Opens the submodule's folder as a repository.
  virtual void openSubmodule(const std::string& path) = 0;
  virtual bool submodulesPanelBusy() const = 0;

 protected:
  ~SubmodulesFace() = default;
};

}  // namespace fq::views
