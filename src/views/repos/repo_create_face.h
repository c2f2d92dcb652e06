// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <string>

#include "views/frame/interfaces.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the clone and new-repository dialogs.
struct RepoCreateFace {
  virtual void OpenClone() = 0;
  virtual void NewRepository() = 0;

 protected:
  ~RepoCreateFace() = default;
};

}  // namespace fq::views
