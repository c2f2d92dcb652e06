// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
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
