// Line rendering of the diff: colours, the code text runs laid out by display
// cells, the unified line row, the side-by-side cells and the hunk header row.
#include "views/diff/diff_text.h"
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <cfloat>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/diff/diff_view.h"
#include "views/ui/format.h"
#include "views/ui/icons.h"
#include "views/ui/widgets.h"

namespace fq::views {

Color addBackground(const Theme& th) { return ParseHex(th.Dark ? "#12261A" : "#E6FFEC"); }
Color delBackground(const Theme& th) { return ParseHex(th.Dark ? "#2D1214" : "#FFEBE9"); }
Color wordHighlight(const Theme& th, char kind) {
  if (kind == '-') return ParseHex(th.Dark ? "#6E2F2F" : "#FFADA8");
  return ParseHex(th.Dark ? "#1F6A3A" : "#ABF2BC");
}
Color hunkBackground(const Theme& th) { return ParseHex(th.Dark ? "#1B2433" : "#EFF4FF"); }

namespace {

ImFont* monoFont(float size, float& scale) {
  FontPick f = PickFont(Stack::Mono, size);
  scale = f.scale;
  return f.font ? f.font : ImGui::GetFont();
}

// Unified row: two number columns of 48, the marker of 18 and 4 of padding.
constexpr float kUnifiedGutter = 48 + 48 + 18 + 4;
// Side-by-side: the gutter between the cells, then per cell the number of 44,
// the marker of 14 and 2 of padding.
constexpr float kSplitGutter = 17;
constexpr float kSplitCellGutter = 44 + 14 + 2;

// Numbers and markers sit on the first text line: a row's middle, or the first
// wrapped line below the 3 pixels of padding.
float numberTop(bool wrap) {
  const float line = wrap ? kDiffCodeSize * 1.5f : kDiffRowHeight;
  return (wrap ? 3 : 0) + (line - kDiffNumberSize) / 2 - 1;
}

}  // namespace

float monoCellWidth(float size) {
  if (!ImGui::GetCurrentContext()) return size * 0.6f;
  float scale = 1;
  ImFont* f = monoFont(size, scale);
  return f->CalcTextSizeA(size, FLT_MAX, 0, "0").x;
}

std::pair<float, float> diffTextWidth(const diffExtras& extras) {
  return {widestMonoWidth({extras.WidestLine}, kDiffCodeSize), widestMonoWidth({extras.WidestHeader}, kDiffNumberSize)};
}

float unifiedTextWidth(float rowWidth) { return std::max(rowWidth - kUnifiedGutter - 8, 1.f); }
float splitTextWidth(float rowWidth) { return std::max((rowWidth - kSplitGutter) / 2 - kSplitCellGutter - 4, 1.f); }

namespace {

// Lays out the spans that `each` hands to its callback (text and background,
// none for a plain span) from `pos`; returns the number of lines drawn.
template <class Each>
int drawSpans(ImDrawList* dl, ImVec2 pos, const codeRunStyle& st, Each each) {
  float scale = 1;
  ImFont* font = monoFont(st.size, scale);
  const float cell = monoCellWidth(st.size);
  const float lineH = st.lineHeight > 0 ? st.lineHeight : st.size + 4;
  const ImVec4 clip = dl->_ClipRectStack.Size ? dl->_ClipRectStack.back() : ImVec4(-FLT_MAX, -FLT_MAX, FLT_MAX, FLT_MAX);
  const float rounding = st.wrapCols > 0 ? 0 : 2;
  const float textDy = (lineH - st.size) / 2;
  int at = 0, line = 0;
  bool past = false;  // without wrapping nothing right of the clip can show
  auto x = [&](int c) { return pos.x + static_cast<float>(c) * cell; };
  auto y = [&] { return pos.y + static_cast<float>(line) * lineH; };
  // One piece: bytes [b, e) starting at cell `from`, `cells` wide.
  auto piece = [&](std::string_view s, size_t b, size_t e, int from, int cells, const Color* bg) {
    if (cells <= 0) return;
    const float x0 = x(from), x1 = x(from + cells), y0 = y();
    if (x1 < clip.x || x0 > clip.z || y0 > clip.w || y0 + lineH < clip.y) return;
    if (bg) dl->AddRectFilled(ImVec2(x0, y0 + 1), ImVec2(x1, y0 + lineH - 1), col(*bg), rounding);
    if (e <= b) return;
    NoteGlyphs(font, s.substr(b, e - b));
    dl->AddText(font, st.size, ImVec2(x0, y0 + textDy), col(st.text), s.data() + b, s.data() + e);
  };
  auto span = [&](std::string_view s, const Color* bg) {
    if (past) return;
    size_t runStart = 0;
    int runCol = at;
    for (size_t i = 0; i < s.size();) {
      base::Rune r = base::DecodeRune(s, i);
      const size_t n = r.size > 0 ? static_cast<size_t>(r.size) : 1;
      const int w = r.cp == '\t' ? 8 : wideRune(r.cp) ? 2 : 1;
      if (st.wrapCols > 0 && at + w > st.wrapCols && at > 0) {
        piece(s, runStart, i, runCol, at - runCol, bg);
        ++line;
        at = 0;
        runStart = i;
        runCol = 0;
      }
      if (r.cp == '\t') {
        piece(s, runStart, i, runCol, at - runCol, bg);
        piece(s, i, i, at, w, bg);  // the tab's background only
        at += w;
        i += n;
        runStart = i;
        runCol = at;
        continue;
      }
      at += w;
      i += n;
      if (st.wrapCols == 0 && x(runCol) > clip.z) {
        past = true;
        return;
      }
    }
    piece(s, runStart, s.size(), runCol, at - runCol, bg);
  };
  each(span);
  return line + 1;
}

}  // namespace

int drawCodeRuns(ImDrawList* dl, ImVec2 pos, std::string_view text, const model::WordRanges& words,
                 const codeRunStyle& st) {
  return drawSpans(dl, pos, st, [&](auto& span) {
    if (words.empty()) span(text, nullptr);
    else
      for (const model::WordRange& w : words) {
        const size_t from = std::min<size_t>(w.From, text.size()), to = std::min<size_t>(w.To, text.size());
        if (to > from) span(text.substr(from, to - from), w.Changed ? &st.highlight : nullptr);
      }
  });
}

int drawCodeRuns(ImDrawList* dl, ImVec2 pos, std::string_view text, const std::vector<codeRun>& runs,
                 const codeRunStyle& st) {
  return drawSpans(dl, pos, st, [&](auto& span) {
    for (const codeRun& r : runs)
      span(text.substr(static_cast<size_t>(r.from), static_cast<size_t>(r.to - r.from)),
           r.background ? &*r.background : nullptr);
  });
}

// [SECTION] Rows

const model::WordRanges& DiffView::shownLineWords(int hunk, int line) {
  static const model::WordRanges none;
  DiffView& d = *this;
  if (hunk < 0 || line < 0) return none;
  const uint64_t key = static_cast<uint64_t>(hunk) << 32 | static_cast<uint32_t>(line);
  if (auto it = d.wordCache.find(key); it != d.wordCache.end()) return it->second;
  // Only lines drawn land here; a long scroll through a large diff must not
  // keep them all.
  if (d.wordCache.size() >= kWordCacheLines) d.wordCache.clear();
  return d.wordCache.emplace(key, lineWordRanges(*d.gitDiff, *d.gitDiffExtras, hunk, line)).first->second;
}

ImVec2 unifiedLineGutter(const Theme& theme, char kind, int oldNo, int newNo, float width, float height, bool wrap) {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const Color bg = kind == '+' ? addBackground(theme) : kind == '-' ? delBackground(theme) : p.Background;
  const Color marker = kind == '+' ? p.Success : kind == '-' ? p.Danger : p.TextFaint;
  const float bottom = o.y + height;
  dl->AddRectFilled(o, ImVec2(o.x + width, bottom), col(bg));
  const float top = o.y + numberTop(wrap);
  auto number = [&](float x, int n) {
    dl->AddLine(ImVec2(x + 47, o.y), ImVec2(x + 47, bottom), col(p.BorderSoft));
    if (n <= 0) return;
    const std::string s = std::to_string(n);
    const float tw = textSize(s, kDiffNumberSize, Stack::Mono).x;
    drawTextAt(dl, ImVec2(x + 48 - 10 - tw, top), s, kDiffNumberSize, p.TextMuted, Stack::Mono);
  };
  number(o.x, oldNo);
  number(o.x + 48, newNo);
  const char mk[2] = {kind ? kind : ' ', 0};
  const float mw = textSize(mk, kDiffNumberSize, Stack::Mono).x;
  drawTextAt(dl, ImVec2(o.x + 96 + (18 - mw) / 2, top), mk, kDiffNumberSize, marker, Stack::Mono);
  return ImVec2(o.x + 96 + 18 + 4, o.y);
}

void DiffView::diffLineOfRow(char kind, std::string_view text, int oldNo, int newNo, int hunk,
                             const model::WordRanges& words, int line, float width) {
  const float kept = drawRowHeight;
  drawRowHeight = kDiffRowHeight;
  diffLineWords(kind, text, oldNo, newNo, hunk, words, line, width);
  drawRowHeight = kept;
}

codeRunStyle codeTextStyle(const Theme& theme, char kind, float size, float width, bool wrap, ImVec2& min) {
  codeRunStyle st;
  st.size = size;
  st.text = frame().pal.Text;
  st.highlight = wordHighlight(theme, kind);
  if (wrap) {
    st.lineHeight = size * 1.5f;
    st.wrapCols = std::max(static_cast<int>(width / monoCellWidth(size)), 1);
    min.y += 3;
  } else {
    st.lineHeight = kDiffRowHeight;
  }
  return st;
}

void DiffView::diffLineWords(char kind, std::string_view text, int oldNo, int newNo, int hunk,
                        const model::WordRanges& words, int line, float width) {
  const ImVec2 at =
      unifiedLineGutter(win->windowTheme(), kind, oldNo, newNo, width, drawRowHeight, win->settingsView().gitDiffWrap);
  diffCodeText(kind, text, words, kDiffCodeSize, hunk, line, at, unifiedTextWidth(width));
}

void DiffView::diffCodeText(char kind, std::string_view text, const model::WordRanges& words, float size, int hunk,
                       int line, ImVec2 min, float width) {
  (void)hunk, (void)line;
  const Theme& theme = win->windowTheme();
  const bool wrap = win->settingsView().gitDiffWrap;
  const float rowTop = min.y;
  const codeRunStyle st = codeTextStyle(theme, kind, size, width, wrap, min);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The selection goes under the word and find highlights' text but over the
  // row's background: the text is drawn on a channel above it.
  const bool selectable = drawRow >= 0;
  const bool under = selectable && codeSelection.paints(drawRow, drawColumn);
  if (under) {
    dl->ChannelsSplit(2);
    dl->ChannelsSetCurrent(1);
  }
  auto draw = [&] {
    // Occurrences are looked for only in drawn lines, with the query as typed.
    if (gitDiffFindOpen && !gitDiffFindQuery.empty()) {
      const std::vector<std::pair<int, int>> ranges = diffFindRanges(text, gitDiffFindQuery);
      if (!ranges.empty()) {
        drawCodeRuns(dl, min, text, diffFindSpans(text, words, ranges, kind, theme), st);
        return;
      }
    }
    drawCodeRuns(dl, min, text, words, st);
  };
  draw();
  if (under) dl->ChannelsSetCurrent(0);
  if (selectable) {
    RunLayout lay;
    lay.size = size;
    lay.cell = monoCellWidth(size);
    lay.wrapCols = st.wrapCols;
    lay.lineHeight = st.lineHeight;
    // The run is picked from just left of the text to the row's end; the numbers and the marker are not.
    codeSelection.run(drawRow, drawColumn, min, ImVec2(min.x - 2, rowTop), ImVec2(min.x + width + 8, rowTop + drawRowHeight),
                      text, lay);
  }
  if (under) dl->ChannelsMerge();
}

void DiffView::splitDiffLine(const splitRow& row, float width) {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float h = drawRowHeight;
  const float half = (width - kSplitGutter) / 2;
  const model::Diff& diff = *gitDiff;
  splitCell(rowSide(diff, row, true), true, row.Index, row.LeftIndex, o, half, h);
  const float g = o.x + half;
  dl->AddRectFilled(ImVec2(g, o.y), ImVec2(g + kSplitGutter, o.y + h), col(p.Background));
  dl->AddRectFilled(ImVec2(g + 8, o.y), ImVec2(g + 9, o.y + h), col(p.BorderStrong));
  splitCell(rowSide(diff, row, false), false, row.Index, row.RightIndex, ImVec2(g + kSplitGutter, o.y), half, h);
}

void DiffView::splitCell(const std::optional<model::DiffLine>& l, bool left, int hunk, int line, ImVec2 min, float width, float height) {
  const Theme& theme = win->windowTheme();
  const model::DiffLine shown = l.value_or(model::DiffLine{.Kind = 0, .Text = {}});
  const char kind = shown.Kind;
  const std::string_view text = shown.Text;
  const int oldNo = shown.OldNo, newNo = shown.NewNo;
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  Color bg = p.Background;
  if (left && kind == '-') bg = delBackground(theme);
  if (!left && kind == '+') bg = addBackground(theme);
  const ImVec2 max(min.x + width, min.y + height);
  dl->AddRectFilled(min, max, col(bg));
  if (kind == 0) return;
  dl->PushClipRect(min, max, true);
  const float top = min.y + numberTop(win->settingsView().gitDiffWrap);
  const int n = left ? oldNo : newNo;
  drawColumn = left ? 0 : 1;
  if (n > 0) {
    const std::string s = std::to_string(n);
    const float tw = textSize(s, kDiffNumberSize, Stack::Mono).x;
    drawTextAt(dl, ImVec2(min.x + 44 - 8 - tw, top), s, kDiffNumberSize, p.TextMuted, Stack::Mono);
  }
  const char mk[2] = {kind, 0};
  drawTextAt(dl, ImVec2(min.x + 44, top), mk, kDiffNumberSize, p.TextMuted, Stack::Mono);
  diffCodeText(kind, text, shownLineWords(hunk, line), kDiffCodeSize, hunk, line, ImVec2(min.x + 44 + 14 + 2, min.y),
               std::max(width - kSplitCellGutter - 4, 1.f));
  dl->PopClipRect();
}

void DiffView::hunkHeader(const std::string& header, int hunk, float width) {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float h = drawRowHeight;
  dl->AddRectFilled(o, ImVec2(o.x + width, o.y + h), col(p.ChromeAlt));
  dl->AddLine(o, ImVec2(o.x + width, o.y), col(p.BorderSoft));
  dl->AddLine(ImVec2(o.x, o.y + h - 1), ImVec2(o.x + width, o.y + h - 1), col(p.BorderSoft));
  const bool staged = win->shown().diffStaged();
  const bool folded = hunkFolded(gitCollapsedHunks, hunk);
  const size_t lines =
      hunk >= 0 && static_cast<size_t>(hunk) < gitDiff->Hunks.size() ? gitDiff->Hunks[static_cast<size_t>(hunk)].Lines.size() : 0;
  const std::string stage = staged ? locales::WorkbenchUnstageHunk() : locales::WorkbenchStageHunk();
  const std::string block = diffPartialStageBlock();
  ImGui::PushID(hunk);
  // The chevron.
  const ImVec2 cv(o.x + 14, o.y + (h - 20) / 2);
  ImGui::SetCursorScreenPos(cv);
  if (ImGui::InvisibleButton("##fold", ImVec2(20, 20))) toggleHunkCollapsed(hunk);
  if (ImGui::IsItemHovered()) dl->AddRectFilled(cv, ImVec2(cv.x + 20, cv.y + 20), col(p.Hover), 4);
  drawIcon(dl, folded ? "iconChevronRight" : "iconChevronDown", ImVec2(cv.x + 4, cv.y + 4), 12, col(p.TextMuted));
  probeItem(folded ? locales::WorkbenchExpandHunk() : locales::WorkbenchCollapseHunk(), cv, ImVec2(cv.x + 20, cv.y + 20));

  // The links, right-aligned; the header text takes what is left.
  const std::string discard = locales::WorkbenchDiscardHunk();
  // On the visible edge of a row that scrolls sideways.
  float right = std::min(o.x + width, dl->GetClipRectMax().x) - 14;
  auto link = [&](const std::string& label, const std::function<void()>& action) {
    const float lw = textSize(label, 12).x;
    right -= lw;
    ImGui::SetCursorScreenPos(ImVec2(right, o.y + (h - 16) / 2));
    if (!block.empty()) {
      drawText(label, 12, p.TextFaint);
      if (ImGui::IsItemHovered()) listRowTooltip(block);
    } else if (linkButton(label)) {
      action();
    }
    right -= 8;
  };
  if (!staged) link(discard, [this, hunk] { discardHunk(hunk); });
  link(stage, [this, hunk] { stageDiff(hunk, {}); });
  float textX = cv.x + 20 + 8;
  if (folded && lines > 0) {
    const std::string hidden = locales::WorkbenchHunkCollapsed(std::to_string(lines));
    const float hw = textSize(hidden, 10).x;
    right -= hw;
    drawTextAt(dl, ImVec2(right, o.y + (h - 10) / 2 - 1), hidden, 10, p.TextFaint);
    right -= 8;
  }
  dl->PushClipRect(ImVec2(textX, o.y), ImVec2(std::max(right, textX), o.y + h), true);
  const ImVec2 textAt(textX, o.y + (h - kDiffHeaderSize) / 2 - 1);
  // Painted before the text, so the selection lies under it; a header spans both sides of a split row.
  if (drawRow >= 0)
    codeSelection.run(drawRow, -1, textAt, ImVec2(textX, o.y), ImVec2(std::max(right, textX), o.y + h), header,
                      textLayout(Stack::Mono, kDiffHeaderSize, 0, Weight::Medium));
  drawTextAt(dl, textAt, header, kDiffHeaderSize, p.TextSoft, Stack::Mono, Weight::Medium);
  dl->PopClipRect();
  ImGui::PopID();
}

}  // namespace fq::views
