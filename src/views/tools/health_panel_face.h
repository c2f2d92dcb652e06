// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "model/records.h"
#include "model/repotools.h"
#include "views/ui/design.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the health panel.
struct HealthFace {
  // The panel is open: its rescan follows what changes the findings.
  virtual bool maintenanceShown() const = 0;
  virtual void loadRepoDoctor() = 0;

 protected:
  ~HealthFace() = default;
};

// The refs a prune will remove, for its confirmation: a long list is cut.
std::string doctorPruneList(const std::vector<std::string>& refs);

}  // namespace fq::views
