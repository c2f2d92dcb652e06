// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ctx/context.h"
#include "model/ai.h"
#include "model/change.h"
#include "model/conflict.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the blocks dialog.
struct ConflictsFace {
  // The blocks dialog on a conflicted path.
  virtual void openConflictBlocks(const std::string& path) = 0;

 protected:
  ~ConflictsFace() = default;
};

// What other screens may ask of the three-way editor.
struct ThreeWayFace {
  // The editor on a conflicted path; it takes the place of the blocks dialog
  // and its whole-file editor.
  virtual void openThreeWay(const std::string& path) = 0;

 protected:
  ~ThreeWayFace() = default;
};

// What the conflict screens may ask of the agent's suggestions: their state
// for the path a dialog opens, read again once the dialog has loaded, made
// stale by a write, and asked for.
struct ConflictAIFace {
  virtual void prepareConflictAI(const std::string& path) = 0;
  virtual void recheckConflictAI(const std::string& path) = 0;
  virtual void markConflictAIStale(const std::string& path) = 0;
  virtual bool conflictAISuggestEnabled(bool busy, bool hasBlocks) const = 0;
  virtual void suggestConflictWithAI() = 0;

 protected:
  ~ConflictAIFace() = default;
};

// What the diff pane shows of the selected conflicted file: its work-tree
// text, markers and all, and which index stages it has. Read again whenever
// the status reports the path differently (a block resolved, a side chosen).
// What the diff view asks of the conflict pane.
struct ConflictPaneFace {
  // The body for a conflicted change: its text with the markers, or which side deleted it.
  virtual void diffConflictBody(const model::Change& c) = 0;

 protected:
  ~ConflictPaneFace() = default;
};

}  // namespace fq::views
