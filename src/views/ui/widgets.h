// Shared widgets: text pieces, the button family, rows, counters and empty
// states, drawn with the palette of the frame being built.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "views/ui/design.h"

namespace fq::views {

// What every widget of the frame being built reads: its theme, palette and probe.
struct Frame {
  Theme theme;
  designPalette pal;
  std::vector<ProbeItem>* probe = nullptr;
  double time = 0;  // seconds, for spinners
  bool animated = false;  // something moving was drawn; the next frame is due soon
};
Frame& frame();
// Starts a frame for widgets drawn outside App::View (tests, the settings window).
void beginWidgetFrame(const Theme& th, std::vector<ProbeItem>* probe, double time);
void probeItem(std::string label, ImVec2 min, ImVec2 max, bool enabled = true, std::string color = {});

ImU32 col(Color c);

// Text drawn at the cursor; returns its size.
ImVec2 textSize(std::string_view s, float size, Stack stack = Stack::UI, Weight w = Weight::Regular,
                float wrap = 0);
ImVec2 drawText(std::string_view s, float size, Color c, Stack stack = Stack::UI, Weight w = Weight::Regular,
                float wrap = 0);
void drawTextAt(ImDrawList* dl, ImVec2 pos, std::string_view s, float size, Color c, Stack stack = Stack::UI,
                Weight w = Weight::Regular, float wrap = 0);
// Calls `row` with each line of `s` as it is drawn wrapped at `wrap`: blanks
// at a wrap dropped, Chinese broken between characters (wrap.h).
void eachWrappedRow(const ImFont* f, float size, std::string_view s, float wrap,
                    const std::function<void(std::string_view)>& row);
// The same with the face already picked (`fontOf`).
void drawFontText(ImDrawList* dl, ImFont* f, float size, ImVec2 pos, ImU32 color, std::string_view s, float wrap = 0);
ImFont* fontOf(Stack stack, float size, Weight w = Weight::Regular);
// Text drawn at the cursor, wrapped at the width left in the window.
void drawWrapped(const std::string& text, float size, Color c, Stack stack = Stack::UI);
// Why a dialog's field is refused, drawn under it in the danger colour.
void fieldError(const std::string& text);
// Vertical room of `px` below the last item, counting the item spacing ImGui adds anyway.
void gapY(float px);
void spinner(ImVec2 center, float radius, Color c);
// A simple shadow: layered translucent rounded rectangles.
void dropShadow(ImDrawList* dl, ImVec2 min, ImVec2 max, float dy, float blur, float spread, Color c, float radius);

// The look of one button; the widgets below fill it.
struct ButtonStyle {
  std::optional<Color> fill;  // none: transparent
  bool hoverFill = false;     // only buttons with the standard fill react to hover
  Color hover, pressed;
  std::optional<Color> border;
  float height = 0;  // 0: from the content
  float padX = 0, padY = 0;
  float radius = 6;
  float minWidth = 0;
};
// One button: `content` draws inside the rectangle starting at the given
// origin and returns its size when asked to measure (draw=false).
bool buttonBox(const char* id, const std::string& label, const ButtonStyle& st, bool enabled,
               const std::function<ImVec2(ImVec2 origin, bool draw)>& content, const char* tooltip = nullptr);
// The 28 by 26 chip of the pane headers, filled while active.
ButtonStyle chromeChipStyle(bool active);
// A chrome chip with an icon before its label, as the cards' headers draw their toggles.
bool iconChromeChip(const char* icon, const std::string& label, bool active);

void wordmark(float size, Color c);
void displayTitle(std::string_view text, float size, Color c, float wrap = 0);
void fieldLabel(std::string_view text);
void busyLabel(std::string_view text, bool busy, Weight w, float size, Color c);
void pageHeader(std::string_view title, std::string_view subtitle);
void keyValueRow(std::string_view key, std::string_view value);

bool primaryActionButton(const std::string& label, bool busy, bool enabled);
bool actionButton(const std::string& label, bool primary, bool busy = false);
bool secondaryButton(const std::string& label, bool emphasised, bool busy = false, bool enabled = true);
bool toolButton(const char* icon, const std::string& label, const std::string& hint, bool busy = false,
                const char* tooltip = nullptr, bool enabled = true);
bool iconAction(const char* icon, const std::string& label, bool danger, bool enabled = true);
bool linkButton(const std::string& label, bool busy = false, float height = 0);  // height as ghostButton's
// `height` 0 fits the label; a line of controls passes its frame height, so
// the label sits on the line with theirs.
bool ghostButton(const std::string& label, bool enabled = true, float height = 0);
bool queueAction(const std::string& label);
// A danger-coloured or primary confirm button of the dialogs.
bool dangerButton(const std::string& label);

void card(std::string_view title, const std::function<void()>& body);
void aheadBehind(int ahead, int behind);
void paneSpinner();
void emptyState(std::string_view title, std::string_view message);
void emptyStateActions(std::string_view title, std::string_view message, const std::function<void()>& actions);
// Returns true when the text changed this frame. `width` 0 fills the rest of
// the line; inside a group, whose indent the line's end ignores, pass it.
bool queueSearchField(std::string& text, const std::string& placeholder, const std::function<void()>& onChange,
                      const std::function<void()>& onSubmit, const std::vector<std::function<void()>>& extra = {},
                      float width = 0);
// The interface's one tooltip, for the last item while the pointer is on it
// (a disabled item too with `whenDisabled`): drawn above every window, whole,
// inside the window, and out of the way of the item and its row.
void listRowTooltip(const std::string& text, bool whenDisabled = false);
// The same for a stretch of the window that is no item (a link in prose).
void tooltipAt(const std::string& text, ImVec2 itemMin, ImVec2 itemMax);
// Where a tooltip of `size` goes for an item over [itemMin, itemMax] with the
// pointer at `pointer`, inside [viewMin, viewMax]: below the item from the
// pointer's column, above it where below has no room, and shifted left
// rather than cut at the window's edge.
ImVec2 tooltipPlacement(ImVec2 itemMin, ImVec2 itemMax, ImVec2 pointer, ImVec2 size, ImVec2 viewMin,
                        ImVec2 viewMax, float gap);
// A list row's background: the selection's colour on a selected row, else
// the hover's under the pointer, else none.
void rowBackground(ImDrawList* dl, ImVec2 min, ImVec2 max, bool selected, bool hovered, float rounding);
// Pushes the font of a stack at a size for the widgets drawn while it lives.
class FontScope {
 public:
  FontScope(Stack stack, float size);
  ~FontScope();
  FontScope(const FontScope&) = delete;
  FontScope& operator=(const FontScope&) = delete;

 private:
  ImFont* font_;
  float oldScale_;
};
// A single-line input of the given width (-1 fills the row), probed under its
// placeholder. Returns true when Enter was pressed in it. Focused from code,
// the toolkit selects the whole text; with `caretAtEnd` the caret goes after
// it instead, for drafts the user completes rather than replaces.
bool textField(const char* id, std::string& text, const std::string& placeholder, float width, Stack stack,
               float size, bool enabled = true, bool focus = false,
               bool caretAtEnd = false);
// The toolkit's check box and radio button as stops of the dialog drawn:
// Tab reaches them and Space toggles them. `label` is what the probe reads.
bool checkBox(const std::string& label, const char* id, bool* value);
bool radioButton(const std::string& label, const char* id, bool active);
// The clipper every long list is drawn through. ImGui's own clipper shows
// every row while ImGui's text log is on, and the label capture (glyphs.h)
// keeps the log on for the whole frame: a 200,000-commit history would be
// drawn, and paged in, row by row in each frame. This one clips regardless.
struct ListClipper : ImGuiListClipper {
  bool Step();
};
// Soft selection colours for a list; call the result to put the theme back.
std::function<void()> softSelection();
void badge(std::string_view text);
// Widths the buttons of that label take, for rows laid out before drawing.
float ghostButtonWidth(const std::string& label);
float primaryButtonWidth(const std::string& label);
// A right-aligned row of ghost buttons that wraps onto further rows when the
// width runs out; each runs its action when pressed.
struct FlowButton {
  std::string label;
  bool enabled = true;
  std::function<void()> action;
};
void flowButtons(const std::vector<FlowButton>& buttons);

}  // namespace fq::views
