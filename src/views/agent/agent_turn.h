// What a streamed agent turn shows while it runs and what it leaves when it ends.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "apperr/error.h"
#include "model/ai.h"
#include "views/frame/window_context.h"
#include "views/ui/markdown.h"

namespace fq::views {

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
