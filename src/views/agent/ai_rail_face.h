// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ai.h"
#include "model/diff.h"
#include "views/ui/text_selection.h"
#include "views/ui/widgets.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the AI rail.
struct AIRailFace {
  virtual bool aiRailShown() const = 0;
  virtual void closeAIRail() = 0;
  // The drafted message waiting for Use or Discard; empty for none.
  virtual const std::string& aiSuggestion() const = 0;
  // A draft or explanation turn runs.
  virtual bool aiTurnRunning() const = 0;
  virtual void aiRail() = 0;
  virtual void requestAICommit() = 0;
  virtual void useAISuggestion() = 0;
  virtual void discardAISuggestion() = 0;
  virtual void cancelAITurn() = 0;
  virtual void aiExplain() = 0;

 protected:
  ~AIRailFace() = default;
};

}  // namespace fq::views
