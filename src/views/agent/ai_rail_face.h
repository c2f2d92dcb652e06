// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "model/ai.h"
#include "model/diff.h"
#include "views/ui/markdown.h"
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

// [SECTION] What a streamed agent turn shows while it runs and leaves when it ends
// The status line an event of a running turn sets: a thought's text, or a
// tool's title (its status while it has none), trimmed; empty for the other
// kinds and for blank texts, which keep the line as it was.
std::string agentEventStatus(const model::AIEvent& e);

// The text a finished turn leaves: its answer, trimmed. After a failure, the
// part of the answer that came (else `streamed`, the text shown as it came);
// none when nothing came, so whatever was shown before stays.
std::optional<std::string> agentTurnText(const Err& err, std::string_view answer, std::string_view streamed = {});

// An agent's finished answer, drawn as markdown in the window's theme as the
// file and diff previews draw theirs, `width` wide. Its links are not
// followed and its images not loaded: the text is the agent's, not the user's.
void agentAnswerMarkdown(WindowContext& w, MarkdownOptions& o, std::string_view text, float width);

// A spinner and the turn's status line, `fallback` while it has none.
void agentBusyRow(const std::string& status, const std::string& fallback, float size);

}  // namespace fq::views
