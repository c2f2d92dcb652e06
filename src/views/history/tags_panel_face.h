// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/repo.h"
#include "model/repotools.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the tags panel.
struct TagsFace {
  // The panel with its create form set to tag `commit`.
  virtual void openTagsAt(const std::string& commit) = 0;
  virtual void reloadTags() = 0;

 protected:
  ~TagsFace() = default;
};

}  // namespace fq::views
