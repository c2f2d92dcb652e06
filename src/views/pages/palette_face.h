// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "model/change.h"
#include "views/frame/palette_command.h"
#include "views/frame/window_context.h"

namespace fq::views {

// The window's command table as the palette reads it: the same commands under
// the same generation until what they show changed.
struct paletteTableView {
  const std::vector<paletteCommand>& commands;
  uint64_t generation = 0;
};

// What the palette asks of the window that lists its commands.
struct PaletteTableFace {
  virtual paletteTableView paletteTable() = 0;

 protected:
  ~PaletteTableFace() = default;
};

}  // namespace fq::views
