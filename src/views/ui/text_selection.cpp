// The text selection's rules, the layout of a run for hit tests and
// highlights, and the per-frame gestures of the selector.
#include "views/ui/text_selection.h"
#include "views/ui/wrap.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <imgui_internal.h>

#include "base/text.h"
#include "views/ui/format.h"
#include "views/ui/widgets.h"

namespace fq::views {
namespace {

bool selWordByte(unsigned char c) { return c >= 0x80 || c == '_' || std::isalnum(c); }
bool selBlankByte(unsigned char c) { return c == ' ' || c == '\t'; }

}  // namespace

size_t prevChar(std::string_view text, size_t byte) {
  byte = std::min(byte, text.size());
  if (byte == 0) return 0;
  size_t i = byte - 1;
  // Back over continuation bytes, at most the three a character can have.
  for (int k = 0; k < 3 && i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; ++k) --i;
  return i;
}

size_t nextChar(std::string_view text, size_t byte) {
  if (byte >= text.size()) return text.size();
  const base::Rune r = base::DecodeRune(text, byte);
  return std::min(text.size(), byte + static_cast<size_t>(r.size > 0 ? r.size : 1));
}

std::pair<size_t, size_t> wordAt(std::string_view text, size_t byte) {
  if (text.empty()) return {0, 0};
  // Past the end picks the last character, as a double click right of a line does.
  if (byte >= text.size()) byte = prevChar(text, text.size());
  const unsigned char c = static_cast<unsigned char>(text[byte]);
  auto same = [&](unsigned char d) { return selWordByte(c) ? selWordByte(d) : selBlankByte(c) ? selBlankByte(d) : false; };
  if (!selWordByte(c) && !selBlankByte(c)) return {byte, nextChar(text, byte)};
  size_t from = byte, to = byte;
  while (from > 0 && same(static_cast<unsigned char>(text[from - 1]))) --from;
  while (to < text.size() && same(static_cast<unsigned char>(text[to]))) ++to;
  return {from, to};
}

// [SECTION] The model

void RowTextSelection::place(TextPos p, int col) {
  anchor = caret = p;
  column = col;
  active = true;
}

void RowTextSelection::selectWord(int row, int col, std::string_view text, size_t byte) {
  const auto [from, to] = wordAt(text, byte);
  place({row, from}, col);
  caret.byte = to;
}

void RowTextSelection::selectLine(int row, int col, std::string_view text) {
  place({row, 0}, col);
  caret.byte = text.size();
}

void RowTextSelection::selectAll(const TextRows& rows) {
  if (rows.count <= 0) return;
  std::string_view last;
  const int lastRow = rows.count - 1;
  if (!rows.text(lastRow, column, last)) last = {};
  const int col = column;
  place({0, 0}, col);
  caret = {lastRow, last.size()};
}

std::pair<size_t, size_t> RowTextSelection::rowRange(int row, size_t len) const {
  if (empty()) return {0, 0};
  const auto [s, e] = ordered();
  if (row < s.row || row > e.row) return {0, 0};
  const size_t from = row == s.row ? std::min(s.byte, len) : 0;
  const size_t to = row == e.row ? std::min(e.byte, len) : len;
  return {from, std::max(from, to)};
}

bool RowTextSelection::continuesAfter(int row) const {
  if (empty()) return false;
  const auto [s, e] = ordered();
  return row >= s.row && row < e.row;
}

std::string selectedText(const RowTextSelection& sel, const TextRows& rows) {
  if (sel.empty() || rows.count <= 0) return {};
  const auto [s, e] = sel.ordered();
  const int first = std::max(s.row, 0), last = std::min(e.row, rows.count - 1);
  // Measured first, so that a copy of every row of a large diff grows the
  // string once.
  size_t total = 0;
  std::string_view t;
  for (int r = first; r <= last; ++r) {
    if (!rows.text(r, sel.column, t)) continue;
    const auto [from, to] = sel.rowRange(r, t.size());
    total += to - from + rows.eol.size();
  }
  std::string out;
  out.reserve(total);
  bool any = false;
  for (int r = first; r <= last; ++r) {
    if (!rows.text(r, sel.column, t)) continue;
    if (any) out += rows.eol;
    const auto [from, to] = sel.rowRange(r, t.size());
    out.append(t.data() + from, to - from);
    any = true;
  }
  return out;
}

// [SECTION] Layout

RunLayout textLayout(Stack stack, float size, float wrap, Weight weight) {
  RunLayout l;
  l.font = fontOf(stack, size, weight);
  l.size = size;
  l.wrap = wrap;
  return l;
}

namespace {

float selLineHeight(const RunLayout& l) { return l.lineHeight > 0 ? l.lineHeight : l.size; }

// Calls `each(from, to, x0, x1, line)` for every character of the text in
// order, with its place relative to the run's origin; `each` returns false to
// stop. Mirrors the two ways text is painted: by display cells for code, by
// the font's advances with words wrapped for prose (blanks at a wrap take no
// room and start no line), a line break sitting at the end of its line.
template <class Each>
void selLayoutChars(std::string_view text, const RunLayout& l, Each each) {
  if (l.cell > 0) {
    int at = 0, line = 0;
    for (size_t i = 0; i < text.size();) {
      const base::Rune r = base::DecodeRune(text, i);
      const size_t n = r.size > 0 ? static_cast<size_t>(r.size) : 1;
      const int w = r.cp == '\t' ? 8 : wideRune(r.cp) ? 2 : 1;
      if (l.wrapCols > 0 && at + w > l.wrapCols && at > 0) {
        ++line;
        at = 0;
      }
      if (!each(i, i + n, static_cast<float>(at) * l.cell, static_cast<float>(at + w) * l.cell, line)) return;
      at += w;
      i += n;
    }
    return;
  }
  ImFont* font = l.font ? l.font : ImGui::GetFont();
  const float scale = l.size / font->FontSize;
  const char* const data = text.data();
  size_t p = 0;
  int line = 0;
  for (;;) {
    const size_t nl = text.find('\n', p);
    const size_t lineEnd = nl == std::string_view::npos ? text.size() : nl;
    size_t row = p;
    float x = 0;
    do {
      size_t rowEnd = lineEnd;
      if (l.wrap > 0 && row < lineEnd) {
        rowEnd = static_cast<size_t>(fontWrapPosition(font, scale, data + row, data + lineEnd, l.wrap) - data);
        if (rowEnd == row) ++rowEnd;
      }
      x = 0;
      for (size_t i = row; i < rowEnd;) {
        const base::Rune r = base::DecodeRune(text, i);
        const size_t n = std::min(r.size > 0 ? static_cast<size_t>(r.size) : 1, rowEnd - i);
        const float adv = r.cp == '\r' ? 0 : font->GetCharAdvance(static_cast<ImWchar>(r.cp <= 0xFFFF ? r.cp : 0xFFFD)) * scale;
        if (!each(i, i + n, x, x + adv, line)) return;
        x += adv;
        i += n;
      }
      row = rowEnd;
      if (row < lineEnd) {
        while (row < lineEnd && selBlankByte(static_cast<unsigned char>(text[row]))) ++row;
        if (row == lineEnd) break;
        ++line;
      }
    } while (row < lineEnd);
    if (nl == std::string_view::npos) return;
    if (!each(nl, nl + 1, x, x, line)) return;
    ++line;
    p = nl + 1;
  }
}

}  // namespace

size_t runByteAt(std::string_view text, const RunLayout& layout, ImVec2 origin, ImVec2 point) {
  if (point.y < origin.y) return 0;
  const float lh = selLineHeight(layout);
  const int want = static_cast<int>(std::floor((point.y - origin.y) / lh));
  const float px = point.x - origin.x;
  size_t found = text.size();
  bool onLine = false;
  selLayoutChars(text, layout, [&](size_t from, size_t to, float x0, float x1, int line) {
    if (line < want) return true;
    if (line > want) {
      // The line ended before the pointer's x: the caret goes after its last character.
      return false;
    }
    onLine = true;
    // Right of a line's end is before its line break, not on the next line.
    if (px < (x0 + x1) / 2 || text[from] == '\n') {
      found = from;
      return false;
    }
    found = to;
    return true;
  });
  // Below the last line: the end of the text.
  return onLine ? found : text.size();
}

void runRects(std::string_view text, const RunLayout& layout, ImVec2 origin, size_t from, size_t to,
              const std::function<void(ImVec2, ImVec2)>& rect) {
  if (from >= to) return;
  const float lh = selLineHeight(layout);
  int openLine = -1;
  float left = 0, right = 0;
  auto flush = [&] {
    if (openLine < 0) return;
    const float y = origin.y + static_cast<float>(openLine) * lh;
    // A selected line break shows as a sliver, so that an empty line reads as selected.
    rect(ImVec2(origin.x + left, y), ImVec2(origin.x + std::max(right, left + layout.size * 0.3f), y + lh));
  };
  selLayoutChars(text, layout, [&](size_t b, size_t, float x0, float x1, int line) {
    if (b >= to) return false;
    if (b < from) return true;
    if (line != openLine) {
      flush();
      openLine = line;
      left = x0;
    }
    right = x1;
    return true;
  });
  flush();
}

namespace {

// Where the text's last character ends: its x and line.
std::pair<float, int> selRunEnd(std::string_view text, const RunLayout& layout) {
  float x = 0;
  int line = 0;
  selLayoutChars(text, layout, [&](size_t, size_t, float, float x1, int l) {
    x = x1;
    line = l;
    return true;
  });
  return {x, line};
}

// The pointer as a place on the run: a press or a drag in the row's gap
// above or below its text picks the first or last line at that x, not the
// text's start or end.
ImVec2 pointOnRun(std::string_view text, const RunLayout& layout, ImVec2 origin, ImVec2 mouse) {
  const float lh = selLineHeight(layout);
  const float lines = static_cast<float>(selRunEnd(text, layout).second + 1);
  return ImVec2(mouse.x, std::clamp(mouse.y, origin.y, origin.y + lines * lh - lh / 2));
}

}  // namespace

// [SECTION] The selector

bool TextSelector::framePress() {
  const int f = ImGui::GetFrameCount();
  if (f == frame_) return press_;
  frame_ = f;
  press_ = ImGui::IsMouseClicked(0);
  menuPress_ = ImGui::IsMouseClicked(1);
  menuHit_ = false;
  window_ = nullptr;
  pressHit_ = dragHit_ = firstRow_ = lastRow_ = hit{};
  dragTop_ = 1e30f;
  dragBottom_ = -1e30f;
  return press_;
}

void TextSelector::clear() {
  sel.clear();
  dragging_ = false;
}

void TextSelector::run(int row, int column, ImVec2 origin, ImVec2 boxMin, ImVec2 boxMax, std::string_view text,
                       const RunLayout& layout) {
  const bool press = framePress();
  window_ = ImGui::GetCurrentWindow();
  const int runCol = column < 0 ? sel.column : column;  // a run of every column (a header across a split row)
  const bool painted = paints(row, column);
  if (!press && !menuPress_ && !dragging_ && !painted) return;

  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const bool inBox = mouse.x >= boxMin.x && mouse.x < boxMax.x && mouse.y >= boxMin.y && mouse.y < boxMax.y &&
                     ImGui::IsWindowHovered();
  if (press && inBox)
    pressHit_ = {row, column < 0 ? 0 : column, runByteAt(text, layout, origin, pointOnRun(text, layout, origin, mouse)),
                 text};
  if (menuPress_ && inBox) menuHit_ = true;
  if (dragging_ && runCol == sel.column) {
    if (mouse.y >= boxMin.y && mouse.y < boxMax.y) {
      // Left of the run is its start, right of it its end.
      const ImVec2 at = pointOnRun(text, layout, origin, ImVec2(std::max(mouse.x, origin.x - 1), mouse.y));
      dragHit_ = {row, runCol, runByteAt(text, layout, origin, at), text};
    }
    if (boxMin.y < dragTop_ || firstRow_.row < 0 || row < firstRow_.row) {
      dragTop_ = std::min(dragTop_, boxMin.y);
      if (firstRow_.row < 0 || row < firstRow_.row) firstRow_ = {row, runCol, 0, text};
    }
    dragBottom_ = std::max(dragBottom_, boxMax.y);
    if (row >= lastRow_.row) lastRow_ = {row, runCol, text.size(), text};
  }
  if (!painted) return;
  const auto [from, to] = sel.rowRange(row, text.size());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 bg = col(frame().pal.Accent.WithAlpha(0.3f));
  runRects(text, layout, origin, from, to, [&](ImVec2 a, ImVec2 b) { dl->AddRectFilled(a, b, bg); });
  if (sel.continuesAfter(row)) {
    // The row's end is selected too: a sliver past its last character.
    const auto [x, line] = selRunEnd(text, layout);
    const float lh = selLineHeight(layout);
    const ImVec2 a(origin.x + x, origin.y + static_cast<float>(line) * lh);
    dl->AddRectFilled(a, ImVec2(a.x + layout.size * 0.3f, a.y + lh), bg);
  }
}

void TextSelector::dragTo(const hit& h) {
  if (h.row < 0) return;
  sel.extend({h.row, h.byte});
}

void TextSelector::finish(bool focused, const TextRows& rows, const std::function<void(std::string)>& copy) {
  const bool press = framePress();
  const ImGuiIO& io = ImGui::GetIO();
  if (press) {
    if (pressHit_.row >= 0) {
      const int clicks = ImGui::GetMouseClickedCount(0);
      const TextPos at{pressHit_.row, pressHit_.byte};
      if (io.KeyShift && sel.active && sel.column == pressHit_.column) sel.extend(at);
      else if (clicks >= 3) sel.selectLine(at.row, pressHit_.column, pressHit_.text);
      else if (clicks == 2) sel.selectWord(at.row, pressHit_.column, pressHit_.text, at.byte);
      else sel.place(at, pressHit_.column);
      // Only a single press drags: a word or a line stays as it was picked.
      dragging_ = clicks < 2;
    } else if (window_ && GImGui->HoveredWindow == window_) {
      clear();
    }
  } else if (dragging_) {
    if (!ImGui::IsMouseDown(0)) {
      dragging_ = false;
    } else if (dragHit_.row >= 0) {
      dragTo(dragHit_);
    } else if (firstRow_.row >= 0 && io.MousePos.y < dragTop_) {
      dragTo(firstRow_);
    } else if (lastRow_.row >= 0 && io.MousePos.y >= dragBottom_) {
      dragTo(lastRow_);
    }
    // Past the view's edge the rows scroll towards the pointer.
    if (dragging_ && window_) {
      auto* w = static_cast<ImGuiWindow*>(window_);
      const float top = w->InnerRect.Min.y, bottom = w->InnerRect.Max.y;
      if (io.MousePos.y < top) ImGui::SetScrollY(w, std::max(0.f, w->Scroll.y - (top - io.MousePos.y)));
      else if (io.MousePos.y > bottom) ImGui::SetScrollY(w, std::min(w->ScrollMax.y, w->Scroll.y + (io.MousePos.y - bottom)));
    }
  }
  if (!focused || !sel.active || io.WantTextInput || io.KeyAlt) return;
  auto pressed = [](ImGuiKey k, bool repeat) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), repeat); };
  if (io.KeyCtrl && !io.KeyShift) {
    if (pressed(ImGuiKey_A, false)) sel.selectAll(rows);
    if ((pressed(ImGuiKey_C, false) || pressed(ImGuiKey_Insert, false)) && !sel.empty() && copy)
      copy(selectedText(sel, rows));
    return;
  }
  if (!io.KeyShift || io.KeyCtrl) return;
  auto rowText = [&](int r) {
    std::string_view t;
    if (r < 0 || r >= rows.count || !rows.text(r, sel.column, t)) return std::string_view();
    return t;
  };
  TextPos c = sel.caret;
  const std::string_view t = rowText(c.row);
  c.byte = std::min(c.byte, t.size());
  if (pressed(ImGuiKey_LeftArrow, true)) {
    if (c.byte > 0) c.byte = prevChar(t, c.byte);
    else if (c.row > 0) c = {c.row - 1, rowText(c.row - 1).size()};
  } else if (pressed(ImGuiKey_RightArrow, true)) {
    if (c.byte < t.size()) c.byte = nextChar(t, c.byte);
    else if (c.row + 1 < rows.count) c = {c.row + 1, 0};
  } else if (pressed(ImGuiKey_UpArrow, true) || pressed(ImGuiKey_DownArrow, true)) {
    const int to = pressed(ImGuiKey_UpArrow, true) ? c.row - 1 : c.row + 1;
    if (to < 0 || to >= rows.count) return;
    const std::string_view u = rowText(to);
    size_t b = std::min(c.byte, u.size());
    // Onto a character's start, never inside one.
    while (b > 0 && b < u.size() && (static_cast<unsigned char>(u[b]) & 0xC0) == 0x80) --b;
    c = {to, b};
  } else {
    return;
  }
  sel.extend(c);
}

void selectableBlock(TextSelector& sel, const char* id, std::string_view text, const RunLayout& layout, ImU32 color,
                     float height, const std::function<void(std::string)>& copy) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = std::max(layout.wrap > 0 ? layout.wrap : ImGui::GetContentRegionAvail().x, 1.f);
  const ImVec2 end(at.x + w, at.y + std::max(height, 1.f));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  sel.run(0, 0, at, at, end, text, layout);
  ImFont* font = layout.font ? layout.font : ImGui::GetFont();
  drawFontText(dl, font, layout.size, at, color, text, layout.wrap);
  // An item under the text, so that a press selects rather than moves the window.
  ImGui::InvisibleButton(id, ImVec2(end.x - at.x, end.y - at.y));
  const TextRows rows{1, [text](int, int, std::string_view& t) {
                        t = text;
                        return true;
                      }};
  sel.finish(ImGui::IsWindowFocused(ImGuiFocusedFlags_ChildWindows), rows, copy);
}

void selectableWrapped(TextSelector& sel, const char* id, std::string_view text, float size, Color c, Stack stack,
                       const std::function<void(std::string)>& copy) {
  const float wrap = ImGui::GetContentRegionAvail().x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 sz = textSize(text, size, stack, Weight::Regular, wrap);
  selectableBlock(sel, id, text, textLayout(stack, size, wrap), col(c), sz.y, copy);
  probeItem(std::string(text), at, ImVec2(at.x + sz.x, at.y + sz.y));
}

}  // namespace fq::views
