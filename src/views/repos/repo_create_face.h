// What other screens may ask of this room, which implements it itself.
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
