// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "model/repotools.h"
#include "views/ui/select_list.h"
#include "views/ui/text_selection.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the blame dialog.
struct BlameFace {
  virtual void openBlameRev(const std::string& path, const std::string& rev) = 0;

 protected:
  ~BlameFace() = default;
};

}  // namespace fq::views
