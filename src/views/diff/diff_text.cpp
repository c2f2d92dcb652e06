// The diff view's line rows: the unified line, the side-by-side cells and the
// hunk header row, over the line pieces of ui/diff_text.h.
#include "views/diff/diff_view.h"
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <cfloat>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/diff_text.h"
#include "views/ui/format.h"
#include "views/ui/icons.h"
#include "views/ui/widgets.h"

namespace fq::views {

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

void DiffView::diffLineOfRow(char kind, std::string_view text, int oldNo, int newNo, int hunk,
                             const model::WordRanges& words, int line, float width) {
  const float kept = drawRowHeight;
  drawRowHeight = kDiffRowHeight;
  diffLineWords(kind, text, oldNo, newNo, hunk, words, line, width);
  drawRowHeight = kept;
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
  // The gutter is on the list's own colour, the page's.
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
  // A context line and an empty side are on the list's own colour, the page's.
  if (bg != p.Background) dl->AddRectFilled(min, max, col(bg));
  if (kind == 0) return;
  dl->PushClipRect(min, max, true);
  const float top = min.y + diffNumberTop(win->settingsView().gitDiffWrap);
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
