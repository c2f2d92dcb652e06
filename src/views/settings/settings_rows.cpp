// The settings window's row widgets and choice lists, and the small rules
// its sections share (tab repair, the automation state line, masked values).
#include "views/settings/settings_window.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "locales/catalog_gen.h"
#include "views/ui/icons.h"
#include "views/ui/widgets.h"
#include "views/ui/popup.h"

namespace fq::views {

// [SECTION] Choice lists

namespace {

// A string missing from the list yields 0, the same as a match on the first entry, so callers
// treat the first entry as the default and can't tell the two cases apart. An empty list also
// yields 0, which is why callers test for emptiness or bounds before indexing.
size_t indexOf(const std::vector<std::string>& list, const std::string& s) {
  auto it = std::find(list.begin(), list.end(), s);
  return it == list.end() ? 0 : static_cast<size_t>(it - list.begin());
}

}  // namespace

// labels and values are parallel lists: the position found in one indexes the other. A stored
// value that no choice knows shows the first label, and so does one whose position lies past the
// end of labels.
std::string choiceLabel(const Choices& c, const std::string& value) {
  if (c.labels.empty()) return {};
  const size_t i = indexOf(c.values, value);
  return i < c.labels.size() ? c.labels[i] : c.labels.front();
}

// The reverse of choiceLabel, matching on the displayed text. Labels must be distinct within one
// list, because two equal labels both resolve to the first one's value.
std::string choiceValue(const Choices& c, const std::string& label) {
  if (c.values.empty()) return {};
  const size_t i = indexOf(c.labels, label);
  return i < c.values.size() ? c.values[i] : c.values.front();
}

// A positive current value outside the presets is appended, so the select can show what is stored
// instead of falling back to the first preset. With presets 10 and 20 and a current of 15 the list
// is 10, 20, 15: added at the end, not sorted in. Zero and negative currents are not added.
Choices intOptions(const std::vector<int64_t>& presets, int64_t current, const char* format) {
  std::vector<int64_t> values = presets;
  if (current > 0 && std::find(values.begin(), values.end(), current) == values.end()) values.push_back(current);
  Choices c;
  for (int64_t v : values) {
    char buf[64];
    // The format must consume exactly one int, because the value is narrowed to int for it. The
    // choice's value on the line below is written from the full 64-bit number.
    std::snprintf(buf, sizeof buf, format, static_cast<int>(v));
    c.labels.emplace_back(buf);
    c.values.push_back(std::to_string(v));
  }
  return c;
}

std::string languageLabel(const Choices& languages, const std::string& code) {
  return choiceLabel(languages, code);
}

// The enum is checked as a plain number, so a value outside the tab range becomes General before
// it can select a body or be compared with a tab index.
SettingsTab repairedSettingsTab(SettingsTab tab) {
  const int n = static_cast<int>(tab);
  return n < 0 || n >= kSettingsTabs ? SettingsTab::General : tab;
}

// The 60 covers the strip's 16 margins on both sides and the insets and gaps between tabs. With
// the five tabs of kTabs, a 560 wide window gives 100 each; at 300 the share would be 48, so the
// floor of 56 applies.
float settingsTabWidth(float windowWidth) { return std::max(56.f, (windowWidth - 60) / kSettingsTabs); }

// [SECTION] Automation and masked values

std::string mcpStateText(const model::MCPStatus& st) {
  // Running is tested first, so an error text left in the status does not show while the server
  // runs. A stopped server with an error reads as an error, and as stopped without one.
  if (st.Running) return locales::SettingsMCPStatusRunning();
  if (!st.LastError.empty()) return locales::SettingsMCPStatusError();
  return locales::SettingsMCPStatusStopped();
}

// The endpoint the server reports is used only while it runs and has one. Otherwise a loopback
// address is put together from the status's port, so the row has something to show before the
// server starts.
std::string mcpEndpoint(const model::MCPStatus& st) {
  if (st.Running && !st.Endpoint.empty()) return st.Endpoint;
  char buf[96];
  std::snprintf(buf, sizeof buf, "http://%s:%d%s", "127.0.0.1", static_cast<int>(st.Port), "/mcp");
  return buf;
}

Result<int64_t> checkedMCPPort(double draft) {
  // Its own kind, so the banner names the range instead of "check the value".
  auto outOfRange = [] {
    return apperr::New(apperr::Kind::MCPPortRange, "mcp.port", "port must be between 1024 and 65535");
  };
  // NaN and infinities are turned away before the truncation and the cast, since converting them
  // to an integer is undefined in C++.
  if (!std::isfinite(draft)) return outOfRange();
  const double whole = std::trunc(draft);
  // The range is checked on the truncated number: 1023.9 becomes 1023 and is refused, while
  // 65535.9 becomes 65535 and is accepted.
  if (whole < 1024 || whole > 65535) return outOfRange();
  return static_cast<int64_t>(whole);
}

// Revealed, the whole token is returned, or an ellipsis when there is none. Masked, a fixed run of
// dots is followed by the last four bytes, so the dots don't tell the length. A token of four
// bytes or fewer gets dots alone, because its tail would be the whole token.
std::string mcpTokenText(const std::string& token, bool reveal) {
  if (reveal) return token.empty() ? "…" : token;
  std::string out = "••••••••";
  if (token.size() > 4) out += token.substr(token.size() - 4);
  return out;
}

namespace {

// A host, a bracketed address or either with a numeric port: what an
// authority without user information looks like.
bool hostPortReadable(std::string_view hp) {
  // An empty authority counts as unreadable, which sends maskURLUser looking for a later "@".
  if (hp.empty()) return false;
  std::string_view host = hp, port;
  if (hp.front() == '[') {
    // Brackets hold an address with colons of its own, so the port is looked for after the closing
    // bracket and not at the last colon of the whole text.
    const size_t close = hp.find(']');
    if (close == std::string_view::npos) return false;
    host = hp.substr(1, close - 1);
    std::string_view rest = hp.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return false;
      port = rest.substr(1);
    }
    for (char ch : host)
      if (!(std::isxdigit(static_cast<unsigned char>(ch)) || ch == ':' || ch == '.')) return false;
  } else {
    // Without brackets the last colon splits host from port. A second colon would stay in the host
    // part and fail the character test below.
    const size_t colon = hp.rfind(':');
    if (colon != std::string_view::npos) {
      host = hp.substr(0, colon);
      port = hp.substr(colon + 1);
    }
    if (host.empty()) return false;
    for (char ch : host)
      if (!(std::isalnum(static_cast<unsigned char>(ch)) || ch == '.' || ch == '-' || ch == '_')) return false;
  }
  // An empty port passes, so "host" and "host:" both read as hosts, while "user:pw" fails on its
  // letters. That failure is how maskURLUser notices that it cut an authority too early.
  for (char ch : port)
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  return true;
}

// Any user information of an address as "***@"; an authority that cannot be
// read as a host is masked up to the last "@", so a password holding "/" or
// "#" does not escape.
std::string maskURLUser(std::string_view url) {
  // Text without "://" is returned unchanged, the short "user@host:path" form included.
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const size_t start = scheme + 3;
  size_t end = url.find_first_of("/?#", start);
  if (end == std::string_view::npos) end = url.size();
  const std::string_view auth = url.substr(start, end - start);
  // The last "@" of the authority ends the user information, so an "@" inside a password stays on
  // the masked side. The index is relative to auth and is shifted to a position in url before use.
  size_t at = auth.rfind('@');
  if (at != std::string_view::npos) at += start;
  const std::string_view hostPart = at == std::string_view::npos ? auth : url.substr(at + 1, end - at - 1);
  if (!hostPortReadable(hostPart)) {
    const size_t last = url.rfind('@');
    if (last != std::string_view::npos && last >= start) at = last;
  }
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + "***@" + std::string(url.substr(at + 1));
}

}  // namespace

// The fetch address goes through maskURLUser before it joins the row's text, so this is the form
// to display and not one to connect with.
std::string remoteRowText(const std::string& name, const std::string& fetchURL) {
  return name + " · " + maskURLUser(fetchURL);
}

// [SECTION] Row widgets

namespace {

// The right edges of the page and the cards being drawn, innermost last: a
// row measures up to the card it is in, not to the window's edge.
std::vector<float> gRightEdges;

// Pushes on construction and pops on destruction, so the stack stays balanced when children return
// early or throw. Copying is deleted because a second destructor would pop an edge that belongs to
// an outer card.
struct rightEdge {
  explicit rightEdge(float x) { gRightEdges.push_back(x); }
  ~rightEdge() { gRightEdges.pop_back(); }
  rightEdge(const rightEdge&) = delete;
  rightEdge& operator=(const rightEdge&) = delete;
};

// The space of a column gap, added before every child but the first.
struct gapColumn {
  float gap;
  bool first = true;
};

// A null or empty icon name draws nothing, which lets rows and headings pass no icon.
void iconAt(const char* icon, ImVec2 at, float size, Color c) {
  if (icon && *icon) drawIcon(ImGui::GetWindowDrawList(), icon, at, size, col(c));
}

}  // namespace

// Measured from the current cursor, so an indented row is narrower by its indent. It falls back to
// ImGui's available width outside any settingsBody or card, and is held at zero when the cursor is
// already past the edge.
float settingsRowWidth() {
  if (gRightEdges.empty()) return ImGui::GetContentRegionAvail().x;
  return std::max(0.f, gRightEdges.back() - ImGui::GetCursorScreenPos().x);
}

// Places the next item so that it ends at the innermost right edge. It must follow another item,
// since SameLine returns to that item's line. When the width doesn't fit, the cursor stays where
// it is instead of moving left over what is drawn.
void settingsAlignRight(float width) {
  ImGui::SameLine();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float right = gRightEdges.empty() ? at.x + ImGui::GetContentRegionAvail().x : gRightEdges.back();
  ImGui::SetCursorScreenPos(ImVec2(std::max(at.x, right - width), at.y));
}

// Sets the outermost right edge for the page, measured from the cursor at the moment of the call.
// Rows drawn by children outside a card measure up to it.
void settingsBody(float width, const std::function<void()>& children) {
  rightEdge edge(ImGui::GetCursorScreenPos().x + width);
  children();
}

// The inset is kept free on the right. The wrap width has a floor of 40, so a very narrow window
// still wraps at a usable width instead of at zero or less.
void settingsWrapped(const std::string& text, float size, Color c, Stack stack, float inset) {
  drawText(text, size, c, stack, Weight::Regular, std::max(40.f, settingsRowWidth() - inset));
}

// Stacks blocks 16 apart. The spacing is popped before EndGroup, so it applies between the
// children and not after the group itself.
void settingsGroups(const std::function<void()>& children) {
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 16));
  children();
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

// Rows inside touch each other, since each row brings its own vertical padding. Nested in
// settingsGroups, it undoes the 16 spacing for its own rows.
void settingsGroup(const std::function<void()>& children) {
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  children();
  ImGui::PopStyleVar();
  ImGui::EndGroup();
}

// The title is also the ID scope, so sections on one page need different titles for their widgets'
// IDs to stay apart. An empty title leaves out the heading and draws the card alone.
void settingsIconSection(const char* icon, const std::string& title, const std::function<void()>& children) {
  const designPalette& p = frame().pal;
  const float w = settingsRowWidth();
  ImGui::PushID(title.c_str());
  if (!title.empty()) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 ts = textSize(title, 11.5f, Stack::UI, Weight::SemiBold);
    const float h = std::max(14.f, ts.y);
    iconAt(icon, ImVec2(at.x + 4, at.y + (h - 14) / 2), 14, p.TextMuted);
    // The text moves 22 to the right for an icon: 14 for the drawing and 8 for the gap.
    drawTextAt(ImGui::GetWindowDrawList(), ImVec2(at.x + 4 + (icon ? 22.f : 0.f), at.y + (h - ts.y) / 2), title, 11.5f,
               p.TextMuted, Stack::UI, Weight::SemiBold);
    ImGui::Dummy(ImVec2(w, h));
    // The card follows 8 below the heading, whatever spacing the page has.
    ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + h + 8));
  }
  // The card: its background is drawn behind the children once their height is known.
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Children go to channel 1 and the background to channel 0, which ImGui puts underneath when the
  // channels merge. ImDrawList channels don't nest, so a section can't be drawn inside another one
  // on the same draw list, and children must not split it themselves.
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  constexpr float inset = 16;
  ImGui::SetCursorScreenPos(ImVec2(top.x + inset, top.y + inset));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(w - 2 * inset);
  // The height isn't known yet, so the clip is left open far downward and limits the sides alone.
  // It is intersected with the clip already in force, so a scrolled body still cuts the card at
  // its own edges.
  ImGui::PushClipRect(ImVec2(top.x + inset, top.y), ImVec2(top.x + w - inset, top.y + 100000), true);
  {
    // The card's rows stand one under the other; their own insets space them.
    rightEdge edge(top.x + w - inset);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    children();
    ImGui::PopStyleVar();
  }
  ImGui::PopClipRect();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // EndGroup makes the group the last item, so its rectangle gives the real height of the
  // children. This has to be read before another item is submitted.
  const float bottom = ImGui::GetItemRectMax().y + inset;
  dl->ChannelsSetCurrent(0);
  dl->AddRectFilled(top, ImVec2(top.x + w, bottom), col(p.Surface), frame().theme.Radius);
  dl->AddRect(top, ImVec2(top.x + w, bottom), col(p.Border), frame().theme.Radius);
  dl->ChannelsMerge();
  // Moves to the card's lower edge and submits an item of no height, so the enclosing layout
  // counts the full card width and puts its spacing after the card.
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  ImGui::Dummy(ImVec2(w, 0));
  ImGui::PopID();
}

// Indented by 4 to line up with the section headings. The item is wider by that indent on both
// sides and taller by 4 to keep a little space below.
void settingsSubhead(const std::string& text) {
  const designPalette& p = frame().pal;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 ts = textSize(text, 10.5f, Stack::UI, Weight::SemiBold);
  drawTextAt(ImGui::GetWindowDrawList(), ImVec2(at.x + 4, at.y), text, 10.5f, p.TextMuted, Stack::UI, Weight::SemiBold);
  ImGui::Dummy(ImVec2(ts.x + 8, ts.y + 4));
}

// The row's rectangle is laid out from its text before anything is drawn, so
// the control can be placed at the right edge and centred against the text.
void settingsIconRow(const char* icon, const std::string& label, const std::string& description, float controlWidth,
                     const std::function<void()>& control) {
  const designPalette& p = frame().pal;
  const float w = settingsRowWidth();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  constexpr float padY = 8, gap = 12, box = 16;
  const float textX = at.x + box + gap;
  // The text gets what the icon box and control leave over: at a width of 600 with a 220 control
  // it is 600 - 16 - 12 - 232 = 340. Without a control the 232 isn't taken off. Label and
  // description are measured with this same width as they are drawn with, or the height would be
  // wrong.
  const float textW = std::max(40.f, w - box - gap - (controlWidth > 0 ? controlWidth + gap : 0));
  const ImVec2 ls = textSize(label, 13, Stack::UI, Weight::Regular, textW);
  const ImVec2 ds = description.empty() ? ImVec2(0, 0) : textSize(description, 10.5f, Stack::UI, Weight::Regular, textW);
  const float textH = ls.y + (description.empty() ? 0 : 4 + ds.y);
  constexpr float controlH = 28;
  // A row is at least as tall as a control of 28, plus padding. The control's real height isn't
  // measured, so one taller than 28 can run into the next row.
  const float h = std::max({textH, controlH, box});
  // A row without a description centres text, icon and control on one line. With one, all three
  // start at the top, so the control sits beside the label however far the description wraps.
  const bool centred = description.empty();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float textTop = at.y + padY + (centred ? (h - textH) / 2 : 0);
  iconAt(icon, ImVec2(at.x + 1, (centred ? at.y + padY + (h - 14) / 2 : textTop + 1)), 14, p.TextMuted);
  drawTextAt(dl, ImVec2(textX, textTop), label, 13, p.Text, Stack::UI, Weight::Regular, textW);
  if (!description.empty())
    drawTextAt(dl, ImVec2(textX, textTop + ls.y + 4), description, 10.5f, p.TextMuted, Stack::UI, Weight::Regular,
               textW);
  if (control && controlWidth > 0) {
    const float cy = centred ? at.y + padY + (h - controlH) / 2 : at.y + padY;
    ImGui::SetCursorScreenPos(ImVec2(at.x + w - controlWidth, cy));
    // The label scopes the control's IDs, so a fixed ID such as "switch" can be used in many rows.
    // Two rows with the same label in one section would clash.
    ImGui::PushID(label.c_str());
    ImGui::BeginGroup();
    control();
    ImGui::EndGroup();
    ImGui::PopID();
  }
  // Goes back to the row's start and covers it with one item, so the layout advances by the
  // computed height whatever the control did to the cursor.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(w, h + 2 * padY));
}

void settingsValueRow(const std::string& label, const std::string& value) {
  const designPalette& p = frame().pal;
  const float w = settingsRowWidth();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  constexpr float padY = 8, gap = 12, box = 16;
  const ImVec2 vs = textSize(value, 10.5f, Stack::Mono);
  const ImVec2 ls = textSize(label, 13);
  const float h = std::max({ls.y, vs.y, box});
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The value has priority and the label is cut to the rest: at a width of 300 with a value of
  // 120, the label keeps 300 - 16 - 12 - 120 - 12 = 140. The icon box stays empty but reserved, so
  // labels line up with those of settingsIconRow.
  const float labelW = std::max(0.f, w - box - gap - vs.x - gap);
  ImGui::PushClipRect(ImVec2(at.x, at.y), ImVec2(at.x + box + gap + labelW, at.y + h + 2 * padY), true);
  drawTextAt(dl, ImVec2(at.x + box + gap, at.y + padY + (h - ls.y) / 2), label, 13, p.TextSoft);
  ImGui::PopClipRect();
  // A value wider than the row starts at the label's column and is clipped on the right, so its
  // beginning stays readable.
  const float vx = std::max(at.x + box + gap, at.x + w - vs.x);
  ImGui::PushClipRect(ImVec2(vx, at.y), ImVec2(at.x + w, at.y + h + 2 * padY), true);
  drawTextAt(dl, ImVec2(vx, at.y + padY + (h - vs.y) / 2), value, 10.5f, p.TextMuted, Stack::Mono);
  ImGui::PopClipRect();
  probeItem(label, ImVec2(at.x, at.y), ImVec2(at.x + w, at.y + h + 2 * padY), true, value);
  ImGui::Dummy(ImVec2(w, h + 2 * padY));
}

// Sets 8 between items on a line. The buttons inside place themselves side by side because
// settingsButton ends with SameLine.
void settingsActionRow(const std::function<void()>& children) {
  gapY(8);
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ImGui::GetStyle().ItemSpacing.y));
  children();
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  gapY(8);
}

// Padding, icon, gap, text and padding, in the font settingsButton draws with. Change the two
// together, or a control placed by this width will miss the right edge.
float settingsButtonWidth(const std::string& label) {
  return 12 + 14 + 8 + textSize(label, 12.5f, Stack::UI, Weight::Medium).x + 12;
}

bool settingsButton(const char* icon, const std::string& label, bool emphasised, bool busy, bool enabled) {
  const designPalette& p = frame().pal;
  ButtonStyle st;
  st.fill = p.Surface;
  st.hoverFill = true;
  st.hover = p.Hover;
  st.pressed = p.Hover;
  st.border = p.BorderStrong;
  st.height = 28;
  st.padX = 12;
  st.radius = frame().theme.Radius;
  const Color tint = emphasised ? frame().theme.Accent : p.TextSoft;
  // Returns the content's size and paints only when draw is set, so measuring and drawing share
  // one layout. The width doesn't depend on busy, so the button keeps its size when the spinner
  // replaces the icon.
  auto content = [&](ImVec2 o, bool draw) {
    const ImVec2 ls = textSize(label, 12.5f, Stack::UI, Weight::Medium);
    const float w = 14 + 8 + ls.x;
    if (draw) {
      if (busy)
        spinner(ImVec2(o.x + 7, o.y + 7), 6, tint);
      else
        iconAt(icon, o, 14, p.TextMuted);
      drawTextAt(ImGui::GetWindowDrawList(), ImVec2(o.x + 22, o.y + (14 - ls.y) / 2), label, 12.5f, tint, Stack::UI,
                 Weight::Medium);
    }
    return ImVec2(w, 14);
  };
  // A busy button is disabled as well, so its action can't be started a second time while the
  // spinner shows.
  const bool pressed = buttonBox(label.c_str(), label, st, enabled && !busy, content);
  // Leaves the cursor on the same line for the next button. A caller that wants the next item
  // below has to start a new line or close the group.
  ImGui::SameLine();
  return pressed;
}

void settingsIconSelect(const char* icon, const std::string& label, const std::string& description,
                        const std::string& current, const std::function<void(const std::string&)>& change,
                        const std::vector<std::string>& labels) {
  // The choice is copied and reported after the row is finished, so change runs with ImGui's
  // group, style and ID stacks already closed by this widget.
  std::string picked;
  bool chose = false;
  settingsIconRow(icon, label, description, 220, [&] {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetNextItemWidth(220);
    FontScope font(Stack::UI, 12.5f);
    // The padding makes the combo 28 high for the font in use, so it has to be computed after
    // FontScope has set that font.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, (28 - ImGui::GetFontSize()) / 2));
    const std::string id = "##" + label;
    if (beginComboInWindow(id.c_str(), current.c_str())) {
      for (const std::string& l : labels) {
        if (ImGui::Selectable(l.c_str(), l == current)) {
          picked = l;
          chose = true;
        }
        probeItem(label + " · " + l, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      }
      ImGui::EndCombo();
    }
    ImGui::PopStyleVar();
    probeItem(label, at, ImVec2(at.x + 220, at.y + 28), true, current);
  });
  if (chose && change) change(picked);
}

// The switch holds no state: it draws the value it is given and reports the opposite. It turns on
// screen once the caller passes the changed value, so a refused change leaves it as it was.
void settingsIconSwitch(const char* icon, const std::string& label, const std::string& description, bool value,
                        const std::function<void(bool)>& change) {
  bool pressed = false;
  constexpr float trackW = 34, trackH = 18;
  settingsIconRow(icon, label, description, trackW, [&] {
    const designPalette& p = frame().pal;
    ImVec2 at = ImGui::GetCursorScreenPos();
    // Centres the 18 high track in the 28 high control area, 5 from its top.
    at.y += (28 - trackH) / 2;
    ImGui::SetCursorScreenPos(at);
    pressed = ImGui::InvisibleButton("switch", ImVec2(trackW, trackH));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(at, ImVec2(at.x + trackW, at.y + trackH), col(value ? frame().theme.Accent : p.BorderStrong),
                      trackH / 2);
    // The knob's centre is half a track height from the end it rests at: 25 along the 34 wide
    // track when on, 9 when off. Its radius is 6, which leaves a rim of 3.
    const float knobX = value ? at.x + trackW - trackH / 2 : at.x + trackH / 2;
    dl->AddCircleFilled(ImVec2(knobX, at.y + trackH / 2), trackH / 2 - 3, col(p.Surface));
    probeItem(label, at, ImVec2(at.x + trackW, at.y + trackH), true, value ? "on" : "off");
  });
  if (pressed && change) change(!value);
}

// One unit high and as wide as a row, submitted as an item so the following row starts below it.
void divider() {
  const float w = settingsRowWidth();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + w, at.y + 1), col(frame().theme.Border));
  ImGui::Dummy(ImVec2(w, 1));
}

}  // namespace fq::views
