// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "model/commit.h"
#include "model/diff.h"
#include "model/stashselection.h"
#include "model/sync.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the stash detail.
struct StashDetailFace {
  // The selected entry's files, read again; the list calls it on every change of its selection.
  virtual void loadStashFiles() = 0;
  // Apply and pop restore the index too.
  virtual bool stashRestoreIndex() const = 0;
  // The detail's file checks, all cleared.
  virtual void clearStashFileChoices() = 0;
  // The detail area of the Stash tab.
  virtual void stashDetailPane() = 0;

 protected:
  ~StashDetailFace() = default;
};

}  // namespace fq::views
