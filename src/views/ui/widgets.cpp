// Shared widget drawing on the ImGui draw list.
#include "views/ui/widgets.h"

#include <imgui_internal.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/text.h"
#include "views/ui/dialog_keys.h"
#include "views/ui/glyphs.h"
#include "views/ui/icons.h"
#include "views/ui/wrap.h"

namespace fq::views {

namespace {
// Shared by every widget below. beginWidgetFrame refills all of it but the theme and palette can
// be edited in between, as softSelection does with the theme.
Frame gFrame;
// The stop kind of the next button: the confirming ones are their dialog's default.
KeyStopKind gNextButtonKind = KeyStopKind::Button;

// Falls back to ImGui's current font when PickFont finds none, so text is still measured and
// drawn, and by the same font in both cases.
ImFont* fontFor(Stack stack, float size, Weight w) {
  FontPick f = PickFont(stack, size, w);
  return f.font ? f.font : ImGui::GetFont();
}
}  // namespace

Frame& frame() { return gFrame; }

// Call before the frame's widgets, since they take colours, spacing and time from here. The
// animated flag is cleared so that it ends up true only if a spinner was drawn since. The probe
// list is not owned and may be null, which turns recording off.
void beginWidgetFrame(const Theme& th, std::vector<ProbeItem>* probe, double time) {
  gFrame.theme = th;
  gFrame.pal = palette(th);
  gFrame.probe = probe;
  gFrame.time = time;
  gFrame.animated = false;
}

// Corners come in, position and size go out: min (10, 20) and max (110, 48) are stored as 10, 20,
// 100, 28. Without a probe list nothing is recorded.
void probeItem(std::string label, ImVec2 min, ImVec2 max, bool enabled, std::string color) {
  if (!gFrame.probe) return;
  gFrame.probe->push_back({std::move(label), min.x, min.y, max.x - min.x, max.y - min.y, enabled, std::move(color)});
}

ImU32 col(Color c) { return c.U32(); }

// Empty text has no width but still one line of height, so a caller that wants it to take no room
// must test for that itself. Text that is not UTF-8 is measured in its display form, the form
// drawTextAt draws; the recursion ends because that form is expected to be valid. A wrap of zero
// or less means no wrapping.
ImVec2 textSize(std::string_view s, float size, Stack stack, Weight w, float wrap) {
  if (s.empty()) return ImVec2(0, size);
  if (!base::ValidUTF8(s)) return textSize(base::DisplayUTF8(s), size, stack, w, wrap);
  ImFont* f = fontFor(stack, size, w);
  if (wrap <= 0) return f->CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + s.size());
  // The width is that of the widest row and each row adds one font size: three rows at 12.5 give a
  // height of 37.5. The rows come from the same splitter drawFontText uses, so box and drawing
  // agree.
  ImVec2 out(0, 0);
  eachWrappedRow(f, size, s, wrap, [&](std::string_view row) {
    out.x = std::max(out.x, f->CalcTextSizeA(size, FLT_MAX, 0, row.data(), row.data() + row.size()).x);
    out.y += size;
  });
  return out;
}

// Calls row once per wrapped row, in order, without the characters skipped at the break. Empty
// text gives no call. The views point into s, so they are good only as long as its storage is.
void eachWrappedRow(const ImFont* f, float size, std::string_view s, float wrap,
                    const std::function<void(std::string_view)>& row) {
  // The wrap search works in the font's native size, so the wanted size is passed as a ratio: 12
  // on a font of native size 16 is 0.75.
  const float scale = size / f->FontSize;
  size_t at = 0;
  while (at < s.size()) {
    const std::string_view rest = s.substr(at);
    // An offset into rest, not into s; both the row and the step below count from the same place.
    size_t end = static_cast<size_t>(fontWrapPosition(f, scale, rest.data(), rest.data() + rest.size(), wrap) -
                                     rest.data());
    row(rest.substr(0, end));
    // At least one byte forward, or a row that takes nothing would keep the loop at the same place
    // for good.
    at += std::max<size_t>(wrapNextLine(rest, end), 1);
  }
}

namespace {

// ImGui reserves four vertices per byte of one AddText before it clips, and a
// draw list indexes at most 64K vertices, so a long text in one call
// overflows the list even when hardly any of it is in view. Long text goes
// row by row instead, wrapped as ImGui wraps it, and only the rows inside the
// clip rectangle are drawn.
constexpr size_t kLongText = 4096;

// Two nested walks: the outer one takes the text line by line at newlines, the inner one cuts each
// line into wrapped rows. Rows above the clip rectangle are still wrapped, because their number
// decides where the visible ones fall, but they are not drawn. The walk stops at the first row
// that starts below the rectangle.
void drawLongText(ImDrawList* dl, ImFont* f, float size, ImVec2 pos, ImU32 color, std::string_view s, float wrap) {
  const float top = dl->GetClipRectMin().y, bottom = dl->GetClipRectMax().y;
  const float scale = size / f->FontSize;
  const char* p = s.data();
  const char* const end = p + s.size();
  float y = pos.y;
  while (p < end && y <= bottom) {
    // Bounded by the bytes left, since a string_view need not end in a null.
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* const lineEnd = nl ? nl : end;
    const char* row = p;
    // The body runs once even for an empty line, so blank lines keep their height: in "a\n\nb" the
    // b lands two font sizes below the a.
    do {
      // Without wrapping, or on an empty line, the row is the whole line.
      const char* rowEnd = lineEnd;
      if (wrap > 0 && row < lineEnd) {
        rowEnd = fontWrapPosition(f, scale, row, lineEnd, wrap);
        if (rowEnd == row) ++rowEnd;  // too narrow for anything: one byte, as ImGui does
      }
      // A row partly inside at the top or bottom edge still counts as visible. Empty rows only
      // move y on.
      if (y + size >= top && y <= bottom && rowEnd > row) {
        NoteGlyphs(f, std::string_view(row, static_cast<size_t>(rowEnd - row)));
        dl->AddText(f, size, ImVec2(pos.x, y), color, row, rowEnd);
      }
      y += size;
      row = rowEnd;
      if (row < lineEnd) {
        while (row < lineEnd && (*row == ' ' || *row == '\t')) ++row;
        if (row == lineEnd) break;  // blanks at a wrap are not drawn, nor do they start a row
      }
    } while (row < lineEnd && y <= bottom);
    // Steps over the newline; after the last line it ends the outer loop.
    p = nl ? nl + 1 : end;
  }
}

}  // namespace

void drawTextAt(ImDrawList* dl, ImVec2 pos, std::string_view s, float size, Color c, Stack stack, Weight w,
                float wrap) {
  if (s.empty()) return;
  // ImGui's decoder takes a bad lead byte with the bytes after it, so a name
  // that is not UTF-8 (a file name is bytes) would lose its next characters.
  if (!base::ValidUTF8(s)) {
    // The display copy is a temporary that lives until this call returns, which is long enough
    // because the draw list keeps vertices, not the text.
    drawTextAt(dl, pos, base::DisplayUTF8(s), size, c, stack, w, wrap);
    return;
  }
  drawFontText(dl, fontFor(stack, size, w), size, pos, col(c), s, wrap);
}

// For callers that already hold a font. The text is passed on as it is, without the UTF-8 check
// drawTextAt makes. Up to and including 4096 bytes goes the short way; anything longer goes to
// drawLongText, wrapped or not.
void drawFontText(ImDrawList* dl, ImFont* f, float size, ImVec2 pos, ImU32 color, std::string_view s, float wrap) {
  if (s.empty()) return;
  if (s.size() > kLongText) {
    drawLongText(dl, f, size, pos, color, s, wrap);
    return;
  }
  // Noted once for the whole text, so the rows drawn below need no call of their own. The long
  // path notes its rows one at a time instead, and only the visible ones.
  NoteGlyphs(f, s);
  if (wrap <= 0) {
    dl->AddText(f, size, pos, color, s.data(), s.data() + s.size());
    return;
  }
  float y = pos.y;
  eachWrappedRow(f, size, s, wrap, [&](std::string_view row) {
    dl->AddText(f, size, ImVec2(pos.x, y), color, row.data(), row.data() + row.size());
    y += size;
  });
}

ImFont* fontOf(Stack stack, float size, Weight w) { return fontFor(stack, size, w); }

// Draw list text does not move ImGui's cursor, so the Dummy of the measured size is what makes
// room for it. The position is read first, because the Dummy changes it.
ImVec2 drawText(std::string_view s, float size, Color c, Stack stack, Weight w, float wrap) {
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImVec2 sz = textSize(s, size, stack, w, wrap);
  drawTextAt(ImGui::GetWindowDrawList(), pos, s, size, c, stack, w, wrap);
  ImGui::Dummy(sz);
  probeItem(std::string(s), pos, ImVec2(pos.x + sz.x, pos.y + sz.y));
  return sz;
}

// Wraps at the width left at the cursor. If none is left the width is zero or less, which textSize
// and drawTextAt both take as no wrapping.
void drawWrapped(const std::string& text, float size, Color c, Stack stack) {
  drawText(text, size, c, stack, Weight::Regular, ImGui::GetContentRegionAvail().x);
}

// Does what drawWrapped does, but records the text under a "fieldError:" prefix and with its
// colour name, so that the probe can tell an error from plain text.
void fieldError(const std::string& text) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float wrap = ImGui::GetContentRegionAvail().x;
  const ImVec2 sz = textSize(text, 10.5f, Stack::UI, Weight::Regular, wrap);
  drawTextAt(ImGui::GetWindowDrawList(), pos, text, 10.5f, gFrame.pal.Danger, Stack::UI, Weight::Regular, wrap);
  ImGui::Dummy(sz);
  probeItem("fieldError:" + text, pos, ImVec2(pos.x + sz.x, pos.y + sz.y), true, "Danger");
}

// ImGui adds its item spacing after the Dummy, so that much is taken off first: for 10 px with a
// spacing of 4 the box is 6 high and the cursor moves 10. A gap smaller than the spacing still
// moves the cursor by the spacing.
void gapY(float px) { ImGui::Dummy(ImVec2(0, std::max(0.f, px - ImGui::GetStyle().ItemSpacing.y))); }

// Draws only; callers reserve the room. It raises the animated flag, the frame's sign that
// something on screen depends on time.
void spinner(ImVec2 center, float radius, Color c) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  gFrame.animated = true;
  // Six radians a second, about one turn every 1.05 seconds. The remainder is taken in double
  // before the cast, so the angle stays precise however large the time grows: at time 2 it is 12 -
  // 6.283 = 5.717.
  float start = static_cast<float>(std::fmod(gFrame.time * 6.0, 2 * IM_PI));
  dl->PathArcTo(center, radius, start, start + IM_PI * 1.4f, 16);
  dl->PathStroke(col(c), ImDrawFlags_None, 1.5f);
}

// Fakes a blur with six stacked rectangles, largest first. They overlap most near the box, so the
// shadow is densest there and thins outwards. With blur 8 and spread 0 the outermost grows by 4 px
// and the innermost by about 0.67. Draw the box itself afterwards, on top.
void dropShadow(ImDrawList* dl, ImVec2 min, ImVec2 max, float dy, float blur, float spread, Color c, float radius) {
  const int layers = 6;
  for (int i = layers; i >= 1; --i) {
    float grow = spread + blur * static_cast<float>(i) / layers / 2;
    Color layer = c.WithAlpha(1.f / layers);
    dl->AddRectFilled(ImVec2(min.x - grow, min.y - grow + dy), ImVec2(max.x + grow, max.y + grow + dy), col(layer),
                      radius + grow);
  }
}

// The common path of the buttons here. The content callback runs twice: first with false to report
// its size, then with true to draw at the centred origin. It must draw nothing on the first call,
// which only sizes the box. Returns true in the frame of a click or a key press, and not while
// disabled.
bool buttonBox(const char* id, const std::string& label, const ButtonStyle& st, bool enabled,
               const std::function<ImVec2(ImVec2, bool)>& content, const char* tooltip) {
  ImVec2 inner = content(ImVec2(0, 0), false);
  // A height of zero means content height plus padding; a fixed height leaves padY without effect.
  // A label 60 wide with padX 12 and height 28 gives a box of 84 by 28, unless minWidth is larger.
  ImVec2 size(std::max(st.minWidth, inner.x + 2 * st.padX), st.height > 0 ? st.height : inner.y + 2 * st.padY);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::PushID(id);
  // The pending kind is used up here and reset at once, so it marks exactly one button as the
  // default. A wrapper has to set it right before its buttonBox call.
  const KeyStopTurn stop = keyStopBegin(gNextButtonKind, enabled);
  gNextButtonKind = KeyStopKind::Button;
  if (!enabled) ImGui::BeginDisabled();
  // The item comes first in the condition on purpose: with the operands swapped, a key press would
  // short-circuit past it and the button would be missing from the layout for that frame.
  bool clicked = ImGui::InvisibleButton("##btn", size) || stop.press;
  // Both queries refer to the last item, so they have to come before anything else is submitted.
  bool hovered = ImGui::IsItemHovered();
  bool held = ImGui::IsItemActive();
  // Closed before the style's alpha is read below; otherwise ImGui's own fade for disabled items
  // would be multiplied in on top of kDisabledAlpha.
  if (!enabled) ImGui::EndDisabled();
  ImGui::PopID();
  keyStopEnd(stop, held, label, st.radius);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 max(pos.x + size.x, pos.y + size.y);
  std::optional<Color> fill = st.fill;
  if (fill && st.hoverFill && enabled) {
    // Held is tested first, since a held button is normally hovered too and would otherwise show
    // the hover colour.
    if (held)
      fill = st.pressed;
    else if (hovered)
      fill = st.hover;
  }
  // A disabled button fades as a whole, fill and outline with its content, so
  // a filled one (a primary action) does not pass for enabled. The style's
  // alpha carries the fade of an enclosing disabled block as well.
  const float alpha = ImGui::GetStyle().Alpha * (enabled ? 1.f : kDisabledAlpha);
  if (fill) dl->AddRectFilled(pos, max, col(fill->WithAlpha(alpha)), st.radius);
  if (st.border) dl->AddRect(pos, max, col(st.border->WithAlpha(alpha)), st.radius);
  ImVec2 origin(pos.x + (size.x - inner.x) / 2, pos.y + (size.y - inner.y) / 2);
  // The value already includes the enclosing alpha, so it replaces it rather than being multiplied
  // again. Content that draws straight to the draw list has to read it from the style and apply it
  // itself, as RowContent does.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, alpha);
  content(origin, true);
  ImGui::PopStyleVar();
  // ImGui reports a disabled item as not hovered, so a disabled button shows no tooltip.
  if (tooltip && hovered) tooltipAt(tooltip, pos, max);
  probeItem(label, pos, max, enabled);
  return clicked && enabled;
}

namespace {

// A row of optional icon, label and hint, centred vertically in the content box.
struct RowContent {
  // Null means no icon.
  const char* icon = nullptr;
  float iconSize = 14;
  Color iconColor;
  // A spinner takes the icon's place and its width, and appears even when no icon is set.
  bool busy = false;
  std::string label;
  float labelSize = 12.5f;
  Color labelColor;
  Weight weight = Weight::Regular;
  Stack labelStack = Stack::UI;
  std::string hint;
  Color hintColor;
  // Goes between parts that are present, so a missing icon or hint leaves no hole.
  float gap = 5;

  // One object serves both calls from buttonBox, so the size reported and the size drawn come from
  // the same rules. Icon 14, gap 5 and label 40 make 59; the label alone makes 40.
  ImVec2 operator()(ImVec2 o, bool draw) const {
    float x = 0, h = 0;
    auto item = [&](float w) {
      if (x > 0) x += gap;
      x += w;
    };
    ImVec2 ls = textSize(label, labelSize, labelStack, weight);
    ImVec2 hs = textSize(hint, 9.5f, Stack::Mono);
    // Missing parts count as zero explicitly, because textSize gives even an empty string one line
    // of height.
    h = std::max({busy || icon ? iconSize : 0.f, label.empty() ? 0.f : ls.y, hint.empty() ? 0.f : hs.y});
    if (!draw) {
      if (busy || icon) item(iconSize);
      if (!label.empty()) item(ls.x);
      if (!hint.empty()) item(hs.x);
      return ImVec2(x, h);
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    float alpha = ImGui::GetStyle().Alpha;
    // ImGui's style alpha is not applied to colours handed to a draw list, so the fade set by
    // buttonBox has to be worked into each colour here.
    auto fade = [alpha](Color c) { return c.WithAlpha(alpha); };
    if (busy) {
      spinner(ImVec2(o.x + iconSize / 2, o.y + h / 2), iconSize * 0.4f, fade(iconColor));
      item(iconSize);
    } else if (icon) {
      drawIcon(dl, icon, ImVec2(o.x, o.y + (h - iconSize) / 2), iconSize, col(fade(iconColor)));
      item(iconSize);
    }
    if (!label.empty()) {
      // The gap is added by hand rather than through item, since x must stand at the label's left
      // edge while it is drawn and only then move past it.
      if (x > 0) x += gap;
      drawTextAt(dl, ImVec2(o.x + x, o.y + (h - ls.y) / 2), label, labelSize, fade(labelColor), labelStack, weight);
      x += ls.x;
    }
    if (!hint.empty()) {
      if (x > 0) x += gap;
      drawTextAt(dl, ImVec2(o.x + x, o.y + (h - hs.y) / 2), hint, 9.5f, fade(hintColor), Stack::Mono);
      x += hs.x;
    }
    return ImVec2(x, h);
  }
};

// The filled, bordered base that callers adjust. With a theme spacing of 4 the padding is 14
// across and 6 down. The height is not set here, so the padding decides it unless the caller sets
// one.
ButtonStyle standard() {
  const designPalette& p = gFrame.pal;
  ButtonStyle s;
  s.fill = p.Surface;
  s.hoverFill = true;
  s.hover = p.Hover;
  s.pressed = p.SurfaceWarm;
  s.border = p.Border;
  s.radius = gFrame.theme.Radius;
  s.padX = 3.5f * gFrame.theme.Spacing;
  s.padY = 1.5f * gFrame.theme.Spacing;
  return s;
}

// Sets neither fill nor border. buttonBox applies the hover colours only to a style that has a
// fill.
ButtonStyle transparent(float h, float padX, float padY = 0) {
  ButtonStyle s;
  s.height = h;
  s.padX = padX;
  s.padY = padY;
  s.radius = gFrame.theme.Radius;
  return s;
}

}  // namespace

void wordmark(float size, Color c) { drawText("fernquill", size, c, Stack::Display, Weight::Medium); }
void displayTitle(std::string_view text, float size, Color c, float wrap) {
  drawText(text, size, c, Stack::Display, Weight::Medium, wrap);
}
void fieldLabel(std::string_view text) { drawText(text, 10, gFrame.pal.TextMuted, Stack::UI, Weight::Medium); }

// Reuses the button row outside a button: measured, drawn at the cursor, then claimed with a
// Dummy. The spinner is as wide as the font size, so going busy at size 12 shifts the text right
// by 12 + 6 = 18 px.
void busyLabel(std::string_view text, bool busy, Weight w, float size, Color c) {
  RowContent r;
  r.busy = busy;
  r.iconSize = size;
  r.iconColor = c;
  r.label = std::string(text);
  r.labelSize = size;
  r.labelColor = c;
  r.weight = w;
  r.gap = 6;
  ImVec2 sz = r(ImVec2(), false);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  r(pos, true);
  ImGui::Dummy(sz);
}

void pageHeader(std::string_view title, std::string_view subtitle) {
  drawText(title, 24, gFrame.pal.Text, Stack::UI, Weight::Bold);
  if (!subtitle.empty()) drawText(subtitle, 12.5f, gFrame.theme.TextMuted);
}

// The value starts 156 px from the key, a column of 140 plus a gap of 16, so rows below one
// another line up. The 156 in the Dummy is the same sum and has to change with it.
void keyValueRow(std::string_view key, std::string_view value) {
  ImVec2 pos = ImGui::GetCursorScreenPos();
  drawTextAt(ImGui::GetWindowDrawList(), pos, key, 12.5f, gFrame.theme.TextMuted);
  drawTextAt(ImGui::GetWindowDrawList(), ImVec2(pos.x + 140 + 16, pos.y), value, 12.5f, gFrame.pal.Text);
  ImGui::Dummy(ImVec2(156 + textSize(value, 12.5f).x, textSize(key, 12.5f).y));
}

// Busy also disables the button, so an action in progress cannot be started twice from it.
bool primaryActionButton(const std::string& label, bool busy, bool enabled) {
  const designPalette& p = gFrame.pal;
  ButtonStyle s = standard();
  s.fill = p.Accent;
  s.hover = p.AccentHover;
  s.pressed = p.AccentPressed;
  // The base style brings a border; the accent fill goes without one.
  s.border.reset();
  RowContent r;
  r.busy = busy;
  r.iconSize = 12.5f;
  r.iconColor = p.AccentText;
  r.label = label;
  r.labelColor = p.AccentText;
  r.weight = Weight::Medium;
  r.gap = 6;
  // Directly before buttonBox, which gives the kind to whichever button comes next.
  gNextButtonKind = KeyStopKind::Default;
  // The label is the ImGui id as well as the text, so two buttons with the same label need
  // different id scopes. The other labelled buttons below work the same way.
  return buttonBox(label.c_str(), label, s, enabled && !busy, r);
}

// The compact variant at a fixed height of 28. Only the primary form takes the accent fill and
// becomes the dialog's default; the plain one gets a stronger border instead.
bool actionButton(const std::string& label, bool primary, bool busy) {
  const designPalette& p = gFrame.pal;
  ButtonStyle s = standard();
  s.height = 28;
  s.padX = 12;
  s.padY = 0;
  if (primary) {
    s.fill = p.Accent;
    s.hover = p.AccentHover;
    s.pressed = p.AccentPressed;
    s.border.reset();
  } else {
    s.border = p.BorderStrong;
  }
  RowContent r;
  r.busy = busy;
  r.iconSize = 12.5f;
  r.iconColor = primary ? p.AccentText : p.TextSoft;
  r.label = label;
  r.labelColor = r.iconColor;
  r.weight = Weight::Medium;
  r.gap = 6;
  if (primary) gNextButtonKind = KeyStopKind::Default;
  return buttonBox(label.c_str(), label, s, !busy, r);
}

// Emphasis changes only the colour of the content. It does not make this the default button, whose
// kind is left as it was.
bool secondaryButton(const std::string& label, bool emphasised, bool busy, bool enabled) {
  const designPalette& p = gFrame.pal;
  ButtonStyle s = standard();
  s.height = 26;
  s.padX = 9;
  s.padY = 0;
  s.radius = 4;
  s.border = p.BorderStrong;
  RowContent r;
  r.busy = busy;
  r.iconSize = 11.5f;
  r.iconColor = emphasised ? p.Accent : p.TextSoft;
  r.label = label;
  r.labelSize = 11.5f;
  r.labelColor = r.iconColor;
  r.weight = Weight::Medium;
  r.gap = 6;
  return buttonBox(label.c_str(), label, s, enabled && !busy, r);
}

// Busy only swaps the icon for a spinner here; whether the button can be pressed depends on
// enabled alone, unlike the action buttons above.
bool toolButton(const char* icon, const std::string& label, const std::string& hint, bool busy, const char* tooltip,
                bool enabled) {
  const designPalette& p = gFrame.pal;
  RowContent r;
  r.icon = icon;
  r.busy = busy;
  r.iconColor = p.TextMuted;
  r.label = label;
  r.labelSize = 11;
  r.labelColor = p.TextMuted;
  r.hint = hint;
  r.hintColor = p.TextFaint;
  // The icon name is part of the id so that tools without a label still differ from one another. A
  // null icon is replaced first, because a std::string cannot be built from null.
  std::string id = std::string(icon ? icon : "") + label;
  // A tool without a label is recorded under its tooltip, or under an empty name if it has
  // neither.
  return buttonBox(id.c_str(), label.empty() ? (tooltip ? tooltip : "") : label, transparent(26, 6), enabled, r,
                   tooltip);
}

// The label is not drawn: it serves as tooltip, probe name and part of the id. The icon must not
// be null, since a string is built from it.
bool iconAction(const char* icon, const std::string& label, bool danger, bool enabled) {
  RowContent r;
  r.icon = icon;
  r.iconColor = danger ? gFrame.pal.Danger : gFrame.pal.TextMuted;
  return buttonBox((std::string(icon) + label).c_str(), label, transparent(24, 6), enabled, r, label.c_str());
}

// The vertical padding is zero, so a height of zero makes the box exactly as tall as the text row.
bool linkButton(const std::string& label, bool busy, float height) {
  RowContent r;
  r.busy = busy;
  r.iconSize = 11.5f;
  r.iconColor = gFrame.pal.Accent;
  r.label = label;
  r.labelSize = 11.5f;
  r.labelColor = gFrame.pal.Accent;
  return buttonBox(label.c_str(), label, transparent(height, 4), !busy, r);
}

// ghostButtonWidth predicts this button's width from the same font size and padding. Change them
// together, or flowButtons will break its rows in the wrong places.
bool ghostButton(const std::string& label, bool enabled, float height) {
  RowContent r;
  r.label = label;
  r.labelColor = gFrame.pal.Text;
  ButtonStyle s = transparent(height, 3.5f * gFrame.theme.Spacing, 1.5f * gFrame.theme.Spacing);
  return buttonBox(label.c_str(), label, s, enabled, r);
}

bool queueAction(const std::string& label) {
  RowContent r;
  r.label = label;
  r.labelSize = 11.5f;
  r.labelColor = gFrame.pal.TextMuted;
  return buttonBox(label.c_str(), label, transparent(26, 6), true, r);
}

bool dangerButton(const std::string& label) {
  ButtonStyle s;
  s.fill = gFrame.pal.Danger;
  s.height = 28;
  s.padX = 12;
  s.radius = 4;
  RowContent r;
  r.label = label;
  r.labelSize = 11;
  r.labelColor = gFrame.pal.AccentText;
  r.weight = Weight::Medium;
  // The confirming button of its dialog even though it destroys something, so it is the default
  // like the primary ones.
  gNextButtonKind = KeyStopKind::Default;
  return buttonBox(label.c_str(), label, s, true, r);
}

// The background depends on the size of the body, which is known only after the body has run. So
// the body is drawn first on the upper channel, the box afterwards on the lower one, and the merge
// puts the box underneath. Channel splits do not nest: the body must not open another card in the
// same window.
void card(std::string_view title, const std::function<void()>& body) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(start.x + 16, start.y + 16));
  // The group turns everything the body submits into one item, whose rectangle then gives the
  // card's far corner.
  ImGui::BeginGroup();
  if (!title.empty()) drawText(title, 12.5f, gFrame.pal.Text, Stack::UI, Weight::Bold);
  if (body) body();
  ImGui::EndGroup();
  ImVec2 end = ImGui::GetItemRectMax();
  dl->ChannelsSetCurrent(0);
  // At least as wide as the region; wider content pushes the edge out, with 16 px of padding
  // beyond it.
  ImVec2 max(std::max(end.x + 16, start.x + ImGui::GetContentRegionAvail().x), end.y + 16);
  dl->AddRectFilled(start, max, col(gFrame.theme.Surface), gFrame.theme.Radius);
  dl->AddRect(start, max, col(gFrame.theme.Border), gFrame.theme.Radius);
  dl->ChannelsMerge();
  // Leaves the cursor at the card's left edge and bottom. The empty Dummy makes ImGui count the
  // moved cursor towards the window's content size.
  ImGui::SetCursorScreenPos(ImVec2(start.x, max.y));
  ImGui::Dummy(ImVec2(0, 0));
}

// Both counts are shown even at zero, then in the faint colour, so the width changes only with the
// digits.
void aheadBehind(int ahead, int behind) {
  const designPalette& p = gFrame.pal;
  Color ac = ahead > 0 ? p.TextMuted : p.TextFaint;
  Color bc = behind > 0 ? p.TextMuted : p.TextFaint;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  float x = pos.x;
  const float h = 14;
  // Draws one arrow and number at the shared x and leaves x after the number, so the calls have to
  // run from left to right.
  auto group = [&](const char* icon, int n, Color c, const char* name) {
    ImVec2 start(x, pos.y);
    drawIcon(dl, icon, ImVec2(x, pos.y + (h - 11) / 2), 11, col(c));
    x += 11 + 2;
    std::string s = std::to_string(n);
    ImVec2 ts = textSize(s, 10.5f, Stack::Mono);
    drawTextAt(dl, ImVec2(x, pos.y + (h - ts.y) / 2), s, 10.5f, c, Stack::Mono);
    x += ts.x;
    // The colour name is found by comparison: in a palette where both greys are equal it reads
    // "TextMuted".
    probeItem(std::string(name) + " " + s, start, ImVec2(x, pos.y + h), true, c == p.TextMuted ? "TextMuted" : "TextFaint");
  };
  group("iconArrowUp", ahead, ac, "ahead");
  x += 8;
  group("iconArrowDown", behind, bc, "behind");
  ImGui::Dummy(ImVec2(x - pos.x, h));
}

// Claims all the room left in the region, so it is meant to stand in for the pane's content, not
// beside it.
void paneSpinner() {
  ImVec2 avail = ImGui::GetContentRegionAvail();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  spinner(ImVec2(pos.x + avail.x / 2, pos.y + avail.y / 2), 8, gFrame.pal.TextMuted);
  ImGui::Dummy(avail);
}

namespace {
// Adds up the height of the parts, centres that block, then draws downwards with y as the pen.
// Each part's height appears twice, in the total and where y moves on, and the two must match or
// the column sits off centre.
void emptyColumn(std::string_view title, std::string_view message, bool withBadge, const std::function<void()>& actions,
                 float gap) {
  const designPalette& p = gFrame.pal;
  ImVec2 avail = ImGui::GetContentRegionAvail();
  ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, ImVec2(pos.x + avail.x, pos.y + avail.y), col(p.Surface));
  // 24 px of margin on each side and at most 360 wide: a pane of 300 wraps at 252. The floor of 1
  // matters in a narrow pane, since zero or less would switch wrapping off in textSize.
  const float wrap = std::min(360.f, std::max(1.f, avail.x - 48));
  ImVec2 ts = textSize(title, 22, Stack::Display, Weight::Medium);
  ImVec2 ms = message.empty() ? ImVec2() : textSize(message, 11.5f, Stack::UI, Weight::Regular, wrap);
  // With a badge, a one-row message, actions and a gap of 6 this is 22 + 17.5 + 50 + 40 = 129.5.
  // In a pane 400 high the column then starts 135.25 below the top.
  float total = ts.y + (message.empty() ? 0 : gap + ms.y) + (withBadge ? 44 + gap : 0) + (actions ? 6 + 28 + gap : 0);
  // Keeps at least 40 px above the column when the pane is too short to centre it.
  float y = pos.y + std::max(40.f, (avail.y - total) / 2);
  const float cx = pos.x + avail.x / 2;
  if (withBadge) {
    dl->AddCircleFilled(ImVec2(cx, y + 22), 22, col(p.AddWash));
    dl->AddCircle(ImVec2(cx, y + 22), 22, col(p.Border));
    drawIcon(dl, "iconCheck", ImVec2(cx - 10, y + 12), 20, col(gFrame.theme.Success));
    y += 44 + gap;
  }
  drawTextAt(dl, ImVec2(cx - ts.x / 2, y), title, 22, p.Text, Stack::Display, Weight::Medium);
  probeItem(std::string(title), ImVec2(cx - ts.x / 2, y), ImVec2(cx + ts.x / 2, y + ts.y), true, "Text");
  y += ts.y;
  if (!message.empty()) {
    y += gap;
    // Centre each wrapped line on its own.
    ImFont* f = fontFor(Stack::UI, 11.5f, Weight::Regular);
    eachWrappedRow(f, 11.5f, message, wrap, [&](std::string_view row) {
      const ImVec2 ls = f->CalcTextSizeA(11.5f, FLT_MAX, 0, row.data(), row.data() + row.size());
      NoteGlyphs(f, row);
      dl->AddText(f, 11.5f, ImVec2(cx - ls.x / 2, y), col(p.TextMuted), row.data(), row.data() + row.size());
      y += 11.5f;
    });
    // The loop has moved y past the last row, so the top of the block is found by going back its
    // measured height.
    probeItem(std::string(message), ImVec2(cx - wrap / 2, y - ms.y), ImVec2(cx + wrap / 2, y), true, "TextMuted");
  }
  if (actions) {
    y += 6 + gap;
    // Starts 120 px left of the middle, so a row of buttons 240 wide is centred. The total sets
    // aside 28 px of height for it.
    ImGui::SetCursorScreenPos(ImVec2(cx - 120, y));
    actions();
  }
  // Back to the corner, so the column claims exactly the region wherever the actions left the
  // cursor.
  ImGui::SetCursorScreenPos(pos);
  ImGui::Dummy(avail);
}
}  // namespace

void emptyState(std::string_view title, std::string_view message) { emptyColumn(title, message, false, nullptr, 4); }

void emptyStateActions(std::string_view title, std::string_view message, const std::function<void()>& actions) {
  emptyColumn(title, message, true, actions, 6);
}

// Returns whether the text was edited this frame; Enter is reported only through onSubmit. The box
// and icon are drawn by hand and the input sits inside with a transparent frame. The callbacks run
// after the font and styles are restored, so they do not inherit the field's look.
bool queueSearchField(std::string& text, const std::string& placeholder, const std::function<void()>& onChange,
                      const std::function<void()>& onSubmit, const std::vector<std::function<void()>>& extra,
                      float width) {
  const designPalette& p = gFrame.pal;
  ImVec2 pos = ImGui::GetCursorScreenPos();
  float w = width > 0 ? width : ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + 28), col(p.Surface), 6);
  dl->AddRect(pos, ImVec2(pos.x + w, pos.y + 28), col(p.BorderStrong), 6);
  drawIcon(dl, "iconSearch", ImVec2(pos.x + 8, pos.y + 7), 14, col(p.TextMuted));
  ImGui::SetCursorScreenPos(ImVec2(pos.x + 8 + 14 + 6, pos.y + 4));
  FontPick f = PickFont(Stack::UI, 11.5f);
  ImFont* font = f.font ? f.font : ImGui::GetFont();
  float oldScale = font->Scale;
  // PushFont reads the scale, so it has to be set before the push. Without a picked font the ratio
  // brings the current one to 11.5.
  font->Scale = f.font ? f.scale : 11.5f / font->FontSize;
  FlushLabelCapture();
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
  // What is left after 28 px for the icon and 8 px on the right: a field of 300 gets an input of
  // 264.
  ImGui::SetNextItemWidth(w - 8 - 14 - 6 - 8);
  bool submitted = ImGui::InputTextWithHint("##search", placeholder.c_str(), &text, ImGuiInputTextFlags_EnterReturnsTrue);
  // With EnterReturnsTrue the input's result says only that Enter was pressed, so edits are asked
  // for separately, while the input is still the last item.
  bool changed = ImGui::IsItemEdited();
  // Enter runs the search and leaves the field as it was, ready for the next query.
  if (submitted && onSubmit) ImGui::SetKeyboardFocusHere(-1);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();
  // The scale goes back before the pop: popping to the same font reads its
  // scale then, and windows begun later would keep this field's size.
  FlushLabelCapture();
  font->Scale = oldScale;
  ImGui::PopFont();
  // Submit runs before change when both fall in one frame, and the extra steps run every frame.
  if (submitted && onSubmit) onSubmit();
  if (changed && onChange) onChange();
  for (const auto& step : extra)
    if (step) step();
  // The callbacks may have moved the cursor, so it is set again from the saved position.
  ImGui::SetCursorScreenPos(ImVec2(pos.x, pos.y + 28));
  ImGui::Dummy(ImVec2(w, 0));
  probeItem(placeholder, pos, ImVec2(pos.x + w, pos.y + 28));
  return changed;
}

// Sets a font at a given size until the object goes out of scope. The scale belongs to the shared
// font object, so scopes have to close in reverse order: one nested on the same font saves the
// outer scale and gives it back.
FontScope::FontScope(Stack stack, float size) {
  FontPick f = PickFont(stack, size);
  font_ = f.font ? f.font : ImGui::GetFont();
  oldScale_ = font_->Scale;
  font_->Scale = f.font ? f.scale : size / font_->FontSize;
  FlushLabelCapture();
  ImGui::PushFont(font_);
}

FontScope::~FontScope() {
  // Before the pop, as in the search field: the font popped to may be this one.
  FlushLabelCapture();
  font_->Scale = oldScale_;
  ImGui::PopFont();
}

namespace {
// The field whose caret goes to the end of its text once it is active.
ImGuiID caretToEndOf = 0;
// Runs inside the input while it is active. It drops the selection, puts the caret at the end, and
// clears the pending id through UserData, so it acts once and the user can move the caret
// afterwards.
int caretToEnd(ImGuiInputTextCallbackData* d) {
  d->CursorPos = d->SelectionStart = d->SelectionEnd = d->BufTextLen;
  *static_cast<ImGuiID*>(d->UserData) = 0;
  return 0;
}
}  // namespace

// Returns true only for Enter in an enabled field, and only if keyStopEnter agrees; edits show in
// text alone. The font scope closes before the key stop and the probe, while the input is still
// the last item for their queries.
bool textField(const char* id, std::string& text, const std::string& placeholder, float width, Stack stack,
               float size, bool enabled, bool focus, bool caretAtEnd) {
  ImGui::BeginDisabled(!enabled);
  bool enter = false;
  KeyStopTurn stop;
  {
    FontScope font(stack, size);
    ImGui::SetNextItemWidth(width);
    // Taken in the same id scope as the input below, so it equals the id the input will have.
    const ImGuiID self = ImGui::GetID(id);
    stop = keyStopBegin(KeyStopKind::Input, enabled, false, !text.empty());
    if (focus) keyStopAsked(stop);
    // The toolkit holds its own copy of an active field's text and writes it
    // back every frame: a value the dialog set meanwhile (a folder chosen, a
    // form filled) would be undone. The field lets go and takes the keyboard
    // again with the new text, the caret after it.
    bool reload = false;
    if (stop.index >= 0)
      if (const ImGuiInputTextState* st = ImGui::GetInputTextState(self); st && ImGui::GetActiveID() == self) {
        // TextA can be out of date unless its flag says otherwise; the text kept from activation
        // is compared then.
        const char* held = st->TextAIsValid ? st->TextA.Data : st->InitialTextA.Data;
        if (held && text != held) {
          ImGui::ClearActiveID();
          reload = true;
          caretAtEnd = true;
        }
      }
    if (focus || stop.takeFocus || reload) {
      // Applies to the next item, so it has to come before the input. The field may become active
      // only in a later frame, which is why the caret request is kept outside this function.
      ImGui::SetKeyboardFocusHere();
      if (caretAtEnd) caretToEndOf = self;
    }
    // Zero means that no field is waiting. The callback is attached only to the waiting field, and
    // only until it has run.
    const bool toEnd = caretToEndOf == self && self != 0;
    enter = ImGui::InputTextWithHint(
        id, placeholder.c_str(), &text,
        ImGuiInputTextFlags_EnterReturnsTrue | (toEnd ? ImGuiInputTextFlags_CallbackAlways : 0),
        toEnd ? caretToEnd : nullptr, toEnd ? &caretToEndOf : nullptr);
  }
  ImGui::EndDisabled();
  keyStopEnd(stop, ImGui::IsItemActive(), placeholder, gFrame.theme.Radius);
  probeItem(placeholder, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
  return enter && enabled && keyStopEnter(stop);
}

namespace {
// Reads the disabled state from ImGui's current flags, so an enclosing disabled block counts
// without the caller passing it. The draw callback must leave the toggle as the last item, because
// the active state is read from it afterwards.
bool toggleStop(const std::string& label, const std::function<bool(bool press)>& draw) {
  const bool enabled = !(ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled);
  const KeyStopTurn stop = keyStopBegin(KeyStopKind::Toggle, enabled);
  const bool changed = draw(stop.press);
  keyStopEnd(stop, ImGui::IsItemActive(), label, gFrame.theme.Radius);
  return changed;
}
}  // namespace

// A key press flips the value after the box is drawn, so the new mark shows from the next frame,
// while the result is already true in this one.
bool checkBox(const std::string& label, const char* id, bool* value) {
  return toggleStop(label, [&](bool press) {
    bool changed = ImGui::Checkbox(id, value);
    if (press) {
      *value = !*value;
      changed = true;
    }
    return changed;
  });
}

// Also true when the choice was already active. The value is the caller's to store.
bool radioButton(const std::string& label, const char* id, bool active) {
  return toggleStop(label, [&](bool press) { return ImGui::RadioButton(id, active) || press; });
}

// Selection wins over hover; a row with neither is left undrawn.
void rowBackground(ImDrawList* dl, ImVec2 min, ImVec2 max, bool selected, bool hovered, float rounding) {
  if (selected)
    dl->AddRectFilled(min, max, col(gFrame.pal.Selection), rounding);
  else if (hovered)
    dl->AddRectFilled(min, max, col(gFrame.pal.Hover), rounding);
}

// Worked out from its arguments alone. An item from y 100 to 120 with a gap of 6 and a tooltip 30
// high gives 126. If the view ends at 150 that does not fit, so it goes above, at 100 - 6 - 30 =
// 64.
ImVec2 tooltipPlacement(ImVec2 itemMin, ImVec2 itemMax, ImVec2 pointer, ImVec2 size, ImVec2 viewMin,
                        ImVec2 viewMax, float gap) {
  // Below the item rather than beside it: beside a row it lands on the
  // buttons the row or the pane next to it shows once the row is chosen.
  float y = itemMax.y + gap;
  if (y + size.y > viewMax.y) {
    const float above = itemMin.y - gap - size.y;
    // A tall item (a block of text) leaves room neither side: under the pointer then.
    y = above >= viewMin.y ? above : pointer.y + 2 * gap;
  }
  // std::clamp needs its upper bound no smaller than the lower one. The max provides that when the
  // tooltip is larger than the view, which then pins it to the top.
  y = std::clamp(y, viewMin.y, std::max(viewMin.y, viewMax.y - size.y));
  // Follows the pointer but stays within the item, then moves left as far as needed to keep the
  // right edge in view.
  float x = std::clamp(pointer.x, itemMin.x, std::max(itemMin.x, itemMax.x));
  x = std::clamp(x, viewMin.x, std::max(viewMin.x, viewMax.x - size.x));
  return ImVec2(x, y);
}

namespace {

// A press hides the tooltip until the pointer moves on: what the click
// brought up (a row's buttons, a menu) is not to be covered by it.
bool tooltipHeldBack() {
  // One press position for all tooltips; -FLT_MAX stands for none. It is updated only when a
  // tooltip asks, so a press made while none does is not noticed.
  static ImVec2 pressedAt(-FLT_MAX, -FLT_MAX);
  const ImGuiIO& io = ImGui::GetIO();
  for (int b = 0; b < 3; ++b)
    if (ImGui::IsMouseClicked(b) || ImGui::IsMouseDown(b)) pressedAt = io.MousePos;
  const float dx = io.MousePos.x - pressedAt.x, dy = io.MousePos.y - pressedAt.y;
  // More than 4 px away, compared squared: a move of (3, 3) gives 18 and releases the tooltip, (3,
  // 2) gives 13 and keeps it hidden. With no press stored the distance is enormous and the same
  // marker is simply written again.
  if (dx * dx + dy * dy > 16) pressedAt = ImVec2(-FLT_MAX, -FLT_MAX);
  return pressedAt.x != -FLT_MAX;
}

}  // namespace

// Painted on the foreground list, above all windows and without being an ImGui item, so it takes
// no room in the layout and no hover from what lies under it.
void tooltipAt(const std::string& text, ImVec2 rmin, ImVec2 rmax) {
  if (text.empty() || tooltipHeldBack()) return;
  const float s = gFrame.theme.Spacing > 0 ? gFrame.theme.Spacing : 4;
  const float size = gFrame.theme.FontSize - 1;
  // The box is at most 80 spacings wide with 2 on each side as padding: at a spacing of 4 the text
  // wraps at 304 and the box reaches 320.
  const float wrap = 80 * s - 4 * s;
  const ImVec2 ts = textSize(text, size, Stack::UI, Weight::Regular, wrap);
  // The line box is the font's size; descenders reach below it, so the box
  // keeps room under the last line.
  const ImVec2 box(ts.x + 4 * s, ts.y + 3 * s);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 viewMin(vp->Pos.x + s, vp->Pos.y + s);
  const ImVec2 viewMax(vp->Pos.x + vp->Size.x - s, vp->Pos.y + vp->Size.y - s);
  const ImVec2 at = tooltipPlacement(rmin, rmax, ImGui::GetIO().MousePos, box, viewMin, viewMax, 1.5f * s);
  const ImVec2 end(at.x + box.x, at.y + box.y);
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  // An inverse colour with zero alpha counts as not set; the palette's text and background then
  // swap roles.
  Color fill = gFrame.theme.Inverse.A ? gFrame.theme.Inverse : gFrame.pal.Text;
  Color tc = gFrame.theme.InverseText.A ? gFrame.theme.InverseText : gFrame.pal.Background;
  dropShadow(dl, at, end, 2, 8, 0, Color{0, 0, 0, 51}, 1.25f * s);
  dl->AddRectFilled(at, end, col(fill), 1.25f * s);
  // Must use the wrap width measured above, or the rows would not fit the box.
  drawTextAt(dl, ImVec2(at.x + 2 * s, at.y + 1.25f * s), text, size, tc, Stack::UI, Weight::Regular, wrap);
  probeItem("tooltip:" + text, at, end);
}

// Refers to the last item, so call it straight after the row.
void listRowTooltip(const std::string& text, bool whenDisabled) {
  if (text.empty() || !ImGui::IsItemHovered(whenDisabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0)) return;
  tooltipAt(text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
}

bool ListClipper::Step() {
  // The log is off only while the rows to show are worked out: the text the
  // rows draw is still captured.
  ImGuiContext& g = *GImGui;
  // The earlier state is saved rather than assumed, so a log that was already off stays off.
  const bool logging = std::exchange(g.LogEnabled, false);
  const bool more = ImGuiListClipper::Step();
  g.LogEnabled = logging;
  return more;
}

// Takes effect at once and lasts until the caller runs the returned function. Only the theme
// changes, so widgets that read their accent from the palette keep it. The whole theme is saved
// and put back, which also undoes other theme changes made in between; nested uses have to be
// undone in reverse order.
std::function<void()> softSelection() {
  Theme saved = gFrame.theme;
  gFrame.theme.Accent = gFrame.pal.Selection;
  gFrame.theme.AccentHover = gFrame.pal.Hover;
  gFrame.theme.AccentPressed = gFrame.pal.Selection;
  gFrame.theme.AccentText = gFrame.pal.Text;
  return [saved] { gFrame.theme = saved; };
}

void badge(std::string_view text) {
  const designPalette& p = gFrame.pal;
  ImVec2 ts = textSize(text, 10, Stack::Mono);
  ImVec2 pos = ImGui::GetCursorScreenPos();
  // Padding of 6 px at the sides and 2 px above and below: text of 20 by 10 gets a box of 32 by
  // 14.
  ImVec2 max(pos.x + ts.x + 12, pos.y + ts.y + 4);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, max, col(p.ChromeAlt), 4);
  dl->AddRect(pos, max, col(p.Border), 4);
  drawTextAt(dl, ImVec2(pos.x + 6, pos.y + 2), text, 10, p.TextMuted, Stack::Mono);
  ImGui::Dummy(ImVec2(max.x - pos.x, max.y - pos.y));
  probeItem(std::string(text), pos, max);
}

// A frame drawn before the theme is set has no spacing; the buttons still get their padding.
float ghostButtonWidth(const std::string& label) {
  const float s = gFrame.theme.Spacing > 0 ? gFrame.theme.Spacing : 4;
  // Seven spacings are the two side paddings of 3.5 each in ghostButton.
  return textSize(label, 12.5f).x + 7 * s;
}

float primaryButtonWidth(const std::string& label) {
  const float s = gFrame.theme.Spacing > 0 ? gFrame.theme.Spacing : 4;
  // Measured in the medium weight that primaryActionButton uses. The spinner of a busy button is
  // not included; it adds 12.5 + 6 px.
  return textSize(label, 12.5f, Stack::UI, Weight::Medium).x + 7 * s;
}

// Fills rows greedily and aligns them to the right. With 200 available and widths 80, 70 and 60,
// the first two make 156; the third would reach 222, so it starts a new row.
void flowButtons(const std::vector<FlowButton>& buttons) {
  const float avail = ImGui::GetContentRegionAvail().x;
  constexpr float kGap = 6;
  // Rows are cut first, so each can be pushed to the right edge as a whole.
  std::vector<std::pair<size_t, size_t>> rows;
  float used = 0;
  size_t start = 0;
  for (size_t i = 0; i < buttons.size(); ++i) {
    const float w = ghostButtonWidth(buttons[i].label);
    // The first button of a row is taken without a test, so one wider than the region gets a row
    // to itself and no row is empty.
    if (i > start && used + kGap + w > avail) {
      rows.emplace_back(start, i);
      start = i;
      used = 0;
    }
    used += (i > start ? kGap : 0) + w;
  }
  // Closes the last row; with no buttons there is none.
  if (start < buttons.size()) rows.emplace_back(start, buttons.size());
  std::function<void()> pressed;
  for (const auto& [from, to] : rows) {
    float width = 0;
    for (size_t i = from; i < to; ++i) width += (i > from ? kGap : 0) + ghostButtonWidth(buttons[i].label);
    // An invisible spacer pushes the row to the right edge: 44 px for a row of 156 in 200. A row
    // that is too wide gets none and starts at the left.
    ImGui::Dummy(ImVec2(std::max(0.f, avail - width), 1));
    for (size_t i = from; i < to; ++i) {
      ImGui::SameLine(0, i > from ? kGap : 0);
      // The action is copied, so it outlives the list even if running it rebuilds the buttons.
      if (ghostButton(buttons[i].label, buttons[i].enabled) && buttons[i].action) pressed = buttons[i].action;
    }
  }
  // After the row is drawn: an action may change what the row was built from.
  if (pressed) pressed();
}

// The label is not drawn: it serves as id, tooltip and probe name. The content reports 14 by 14 in
// both calls, so switching between active and inactive does not change the icon's size.
bool iconChromeChip(const char* icon, const std::string& label, bool active) {
  const designPalette& p = frame().pal;
  return buttonBox(
      label.c_str(), label, chromeChipStyle(active), true,
      [&](ImVec2 o, bool draw) {
        if (draw) drawIcon(ImGui::GetWindowDrawList(), icon, o, 14, col(active ? p.Text : p.TextMuted));
        return ImVec2(14, 14);
      },
      label.c_str());
}

}  // namespace fq::views
