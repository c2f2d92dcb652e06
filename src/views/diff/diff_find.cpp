// The diff find bar: opening and closing, the search cached per key, stepping
// through the matches, the reveal and the bar itself.
#include "views/diff/diff_view.h"
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/diff_find.h"
#include "views/ui/diff_text.h"
#include "views/ui/icons.h"
#include "views/ui/widgets.h"

namespace fq::views {
namespace {

// A borderless button showing one glyph, probed and tooltipped under its name.
bool glyphButton(const char* id, const std::string& glyph, const std::string& name, bool enabled) {
  const designPalette& p = frame().pal;
  // A theme without spacing falls back to 4, which gives 10 of side padding (2.5 * 4).
  // glyphButtonWidth repeats this fallback and must change along with it.
  const float s = frame().theme.Spacing > 0 ? frame().theme.Spacing : 4;
  ButtonStyle st;
  st.padX = 2.5f * s;
  st.padY = 1.5f * s;
  st.radius = frame().theme.Radius;
  return buttonBox(
      id, name, st, enabled,
      [&](ImVec2 o, bool draw) {
        const ImVec2 ts = textSize(glyph, 12.5f);
        if (draw) drawTextAt(ImGui::GetWindowDrawList(), o, glyph, 12.5f, p.Text);
        return ts;
      },
      name.c_str());
}

// Lets the bar lay its row out before the buttons are drawn. The 5 * s is twice the side padding
// of 2.5 * s in glyphButton, and the text size is the same 12.5; if the two drift apart, the
// buttons overlap or leave holes.
float glyphButtonWidth(const std::string& glyph) {
  const float s = frame().theme.Spacing > 0 ? frame().theme.Spacing : 4;
  return textSize(glyph, 12.5f).x + 5 * s;
}

}  // namespace

// [SECTION] Opening, closing and stepping

void DiffView::openDiffFind() {
  if (win->shown().selectedPath().empty()) return;
  gitDiffFindOpen = true;
  // The query is left alone, so opening an already open bar keeps the text and goes back to its
  // first match.
  gitDiffFindAt = 0;
  gitDiffFindReveal = true;
  gitDiffFindFocus = true;
  win->redraw();
}

void DiffView::closeDiffFind() {
  if (!gitDiffFindOpen) return;
  gitDiffFindOpen = false;
  gitDiffFindQuery.clear();
  gitDiffFindAt = 0;
  gitDiffFindRows.reset();
  gitDiffFindReveal = gitDiffFindFocus = false;
  win->redraw();
}

void DiffView::findAdjacentDiffMatch(int step) {
  // Counting may run the search, so a step works on the current query even before the bar is drawn
  // again. With no matches the position is stored but nothing is revealed or redrawn.
  const int n = static_cast<int>(diffFindMatches().size());
  gitDiffFindAt = adjacentDiffMatch(n, gitDiffFindAt, step);
  if (n == 0) return;
  gitDiffFindReveal = true;
  win->redraw();
}

// [SECTION] The search

const std::vector<int>& DiffView::diffFindMatches() {
  const std::string_view query = base::TrimSpace(gitDiffFindQuery);
  if (query.empty()) {
    if (!gitDiffFindRows || !gitDiffFindRows->empty()) gitDiffFindRows.emplace();
    return *gitDiffFindRows;
  }
  // The shown diff's own revision, not the load counter: that one rises when a
  // load starts, while the rows on screen are still the old ones.
  const diffFindCacheKey& k = gitDiffFindCache;
  // The stored matches are row indices, so the key names what can renumber the rows or change
  // their text: repository, diff revision, folded hunks and layout. Leaving one out would let the
  // counter and the reveal point at the wrong rows.
  if (gitDiffFindRows && k.query == query && k.repoID == win->shownRepo().ID && k.diffSeq == gitDiffRev &&
      k.collapseSeq == gitCollapsedHunksSeq && k.split == win->settingsView().gitDiffSplit)
    return *gitDiffFindRows;
  gitDiffFindRows = computeDiffFindMatches(std::string(query));
  gitDiffFindCache = {std::string(query), win->shownRepo().ID, gitDiffRev, gitCollapsedHunksSeq,
                        win->settingsView().gitDiffSplit};
  // The reference is to the stored vector, and a later call under another key replaces its
  // contents. Callers take a count or one row from it and do not hold on to it.
  return *gitDiffFindRows;
}

// Returns ascending indices into the rows of the current layout, so the same text can give
// different numbers unified and split. A row is listed once however often the query occurs in it.
std::vector<int> DiffView::computeDiffFindMatches(const std::string& query) {
  std::vector<int> out;
  const std::string lower = lowerText(query);
  if (lower.empty()) return out;
  const model::Diff& diff = *gitDiff;
  // A row side without a line yields an empty optional, which counts as no match. The query is
  // lowered once above, not again for each line.
  auto holds = [&](const std::optional<model::DiffLine>& l) { return l && lineContainsLower(l->Text, lower); };
  if (win->settingsView().gitDiffSplit) {
    const splitRows& rows = shownSplitRows();
    for (size_t i = 0; i < rows.size(); ++i) {
      const splitRow& r = rows[i];
      if (r.header()) continue;
      // A context row holds the same line on both sides.
      if (holds(rowSide(diff, r, true)) || (r.contextIndex() < 0 && holds(rowSide(diff, r, false))))
        out.push_back(static_cast<int>(i));
    }
    return out;
  }
  const diffRows& rows = *gitDiffRows;
  for (size_t i = 0; i < rows.size(); ++i)
    if (holds(rowLine(diff, rows[i]))) out.push_back(static_cast<int>(i));
  return out;
}

int DiffView::takeDiffFindReveal() {
  if (!gitDiffFindReveal) return -1;
  // The request is spent before the other checks, so one made with no matches does not linger and
  // scroll the list when a later search finds something.
  gitDiffFindReveal = false;
  if (!gitDiffFindOpen) return -1;
  const std::vector<int>& rows = diffFindMatches();
  if (rows.empty()) return -1;
  // A position left over from a longer result falls back to the first match: with 3 rows and
  // position 5 this returns rows[0]. The value returned is the row index, not the position among
  // the matches.
  const int at = gitDiffFindAt >= 0 && static_cast<size_t>(gitDiffFindAt) < rows.size() ? gitDiffFindAt : 0;
  return rows[static_cast<size_t>(at)];
}

// [SECTION] The bar

void DiffView::diffFindBar() {
  if (!gitDiffFindOpen) return;
  const model::Change* change = win->shown().selectedChange();
  if (change && change->Conflict) return;
  const model::Diff& diff = *gitDiff;
  if (diff.Binary || (diff.Hunks.empty() && !diff.Submodule)) return;

  const int n = static_cast<int>(diffFindMatches().size());
  // The result can shrink between frames. With the third of 3 matches current, folding its hunk
  // may leave 2, and the position drops from 2 to 1, shown as "2 / 2".
  if (n == 0) gitDiffFindAt = 0;
  else if (gitDiffFindAt >= n) gitDiffFindAt = n - 1;
  else if (gitDiffFindAt < 0) gitDiffFindAt = 0;

  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const float fieldH = ImGui::GetFrameHeight();
  const float h = 6 + std::max(fieldH, 24.f) + 6;
  const float cy = o.y + h / 2;
  dl->AddRectFilled(o, ImVec2(o.x + w, o.y + h), col(p.Chrome));
  dl->AddLine(ImVec2(o.x, o.y + h - 1), ImVec2(o.x + w, o.y + h - 1), col(p.BorderSoft));

  const std::string counter = n == 0 ? locales::WorkbenchDiffFindNoResults()
                                     : std::to_string(gitDiffFindAt + 1) + " / " + std::to_string(n);
  const std::string up = "\u2191", down = "\u2193", close = locales::WorkbenchClose();
  const float gap = 8;
  const float counterW = textSize(counter, 10.5f, Stack::Mono).x;
  // Four gaps: field to counter, counter to up, up to down, down to close. The field below takes
  // what is left, but at least 40, so a narrow pane cannot give it a negative width.
  const float rightW = counterW + glyphButtonWidth(up) + glyphButtonWidth(down) + ghostButtonWidth(close) + 4 * gap;
  float x = o.x + 14;
  drawIcon(dl, "iconSearch", ImVec2(x, cy - 6.5f), 13, col(p.TextMuted));
  x += 13 + gap;
  const float fieldW = std::max(40.f, o.x + w - 14 - rightW - x);

  ImGui::SetCursorScreenPos(ImVec2(x, cy - fieldH / 2));
  // The focus request is used once; left set, it would pull the keyboard back to the field in each
  // frame.
  const bool focus = std::exchange(gitDiffFindFocus, false);
  const bool enter = textField("##diff-find", gitDiffFindQuery, locales::WorkbenchDiffFindPlaceholder(), fieldW,
                               Stack::Mono, 11, true, focus);
  // Escape in the field would only revert what was typed (the toolkit's
  // default) and leave the bar open; it closes the bar, as it does on the list.
  const bool escaped =
      ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
  // The matches were counted before the field took this input, so the counter drawn below still
  // belongs to the old query and catches up in the next frame.
  if (ImGui::IsItemEdited()) {
    gitDiffFindAt = 0;
    gitDiffFindReveal = true;
  }
  if (enter) {
    findAdjacentDiffMatch(1);
    // Enter gives the field's focus up; the next Enter steps again.
    gitDiffFindFocus = true;
  }
  x += fieldW + gap;
  drawTextAt(dl, ImVec2(x, cy - 10.5f / 2 - 2), counter, 10.5f, p.TextMuted, Stack::Mono);
  probeItem(counter, ImVec2(x, cy - 7), ImVec2(x + counterW, cy + 7));
  x += counterW + gap;
  // Puts the cursor where the next button goes and moves x past it, so each call must come right
  // before its button and be given that button's width.
  auto place = [&](float bw) {
    ImGui::SetCursorScreenPos(ImVec2(x, cy - 12));
    x += bw + gap;
  };
  const bool any = n > 0;
  place(glyphButtonWidth(up));
  if (glyphButton("##find-prev", up, locales::WorkbenchDiffFindPrev(), any)) findAdjacentDiffMatch(-1);
  place(glyphButtonWidth(down));
  if (glyphButton("##find-next", down, locales::WorkbenchDiffFindNext(), any)) findAdjacentDiffMatch(1);
  place(ghostButtonWidth(close));
  // The button stands first in the condition so that it is still drawn in the frame where Escape
  // was pressed.
  if (ghostButton(close) || escaped) closeDiffFind();
  // Leaves the cursor at the bar's lower edge, so whatever is drawn next starts below it and not
  // beside the last button.
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + h));
}

}  // namespace fq::views
