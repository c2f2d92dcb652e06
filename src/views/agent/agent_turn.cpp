// The status line and the final text of a streamed agent turn, and the busy row that shows the line.
#include "views/agent/ai_rail_face.h"

#include <imgui.h>

#include "base/text.h"
#include "views/ui/widgets.h"

namespace fq::views {

// The Redraw callback stored in `o` holds a reference to `w`, so `w` must outlive every use of it.
void agentAnswerMarkdown(WindowContext& w, MarkdownOptions& o, std::string_view text, float width) {
  o.Theme = markdownPreviewTheme(w.windowTheme());
  o.Redraw = [&w] { w.redraw(); };
  renderMarkdown(text, o, width);
}

// A tool whose title is blank shows its status instead; kinds other than thought and tool give an
// empty line.
std::string agentEventStatus(const model::AIEvent& e) {
  switch (e.Kind) {
    case model::AIEventKind::Thought:
      return base::TrimSpaceCopy(e.Text);
    case model::AIEventKind::Tool:
      if (std::string t = base::TrimSpaceCopy(e.Title); !t.empty()) return t;
      return base::TrimSpaceCopy(e.Status);
    default:
      return {};
  }
}

// Without an error the answer is returned even when empty. With one, a blank answer gives way to
// the streamed text, so " " and "par\n" yield "par"; nullopt means the failed turn left no text.
std::optional<std::string> agentTurnText(const Err& err, std::string_view answer, std::string_view streamed) {
  std::string text = base::TrimSpaceCopy(answer);
  if (!err) return text;
  if (text.empty()) text = base::TrimSpaceCopy(streamed);
  if (text.empty()) return std::nullopt;
  return text;
}

void agentBusyRow(const std::string& status, const std::string& fallback, float size) {
  const designPalette& p = frame().pal;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  spinner(ImVec2(at.x + 6, at.y + h / 2 + 1), 5, p.TextMuted);
  // Reserves 12 pixels for the spinner; SameLine adds 8, so the text starts at at.x + 20.
  ImGui::Dummy(ImVec2(12, h));
  ImGui::SameLine(0, 8);
  const std::string t = base::TrimSpaceCopy(status);
  drawText(t.empty() ? fallback : t, size, p.TextMuted);
}

}  // namespace fq::views
