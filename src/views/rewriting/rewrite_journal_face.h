// What other screens may ask of this room, which implements it itself.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/rewrite.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"

namespace fq::views {

struct RewriteJournalFace {
  virtual void openRewrites() = 0;

 protected:
  ~RewriteJournalFace() = default;
};

}  // namespace fq::views
