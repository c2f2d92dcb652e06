// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/forge.h"
#include "views/ui/design.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the pull-request screens.
struct PullRequestsFace {
  // A push or its scan ended: a create waiting for it goes out once the
  // remote has the branch.
  virtual void pushEnded() = 0;

 protected:
  ~PullRequestsFace() = default;
};

// The display name of a provider; "Auto-detect" (with the detected one) for none chosen.
std::string forgeProviderLabel(const std::string& provider, const std::string& detected = {});

}  // namespace fq::views
