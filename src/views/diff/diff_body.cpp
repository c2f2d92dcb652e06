// The viewer pane of the Changes tab: the card and header bar, the body choice,
// the diff list in both layouts with its keys and menus, the footer of a cut
// diff and the three view controls.
//
// Index:
//   [SECTION] Card, header bar and pane choice
//   [SECTION] Body choice and the states without rows
//   [SECTION] The diff list
//   [SECTION] Row menus
//   [SECTION] View controls
#include "views/diff/diff_view.h"
#include "views/frame/shown_repo.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/conflicts/conflicts_face.h"
#include "views/ui/diff_text.h"
#include "views/ui/format.h"
#include "views/ui/glyphs.h"
#include "views/ui/icons.h"
#include "views/stashes/stashes_pane_face.h"
#include "views/sync/sync_face.h"
#include "views/ui/widgets.h"
#include "views/ui/popup.h"

namespace fq::views {
namespace {

constexpr float kHeaderRowHeight = 34;
constexpr float kChromeHeight = 40;

ImVec4 vec4(Color c) { return ImGui::ColorConvertU32ToFloat4(col(c)); }

// A selection over more rows than this is copied by a worker: the text of a
// whole large diff is megabytes whose pages are first touched as it is built,
// which takes several frames.
constexpr int kCopyOnWorkerRows = 20000;

// The code texts of the rows of `diff` as its selection copies them: the
// unified rows, or the side-by-side ones when `split` is given. The diff and
// the rows must outlive the answer.
TextRows codeTextRows(const model::Diff& diff, const diffRows& unified, const splitRows* split) {
  TextRows rows;
  rows.count = static_cast<int>(split ? split->size() : unified.size());
  // A file with CRLF endings copies with them: its lines are held without the CR.
  rows.eol = diff.CRLF ? "\r\n" : "\n";
  rows.text = [&diff, &unified, split](int row, int column, std::string_view& text) {
    const size_t i = static_cast<size_t>(row);
    auto header = [&](int hunk) {
      const model::Hunk* h = diffHunkAt(diff, hunk);
      if (h) text = h->Header;
      return h != nullptr;
    };
    std::optional<model::DiffLine> l;
    if (split) {
      if (i >= split->size()) return false;
      const splitRow& r = (*split)[i];
      if (r.header()) return header(r.Index);
      l = rowSide(diff, r, column == 0);
    } else {
      if (i >= unified.size()) return false;
      const diffRow& r = unified[i];
      if (r.header()) return header(r.Index);
      l = rowLine(diff, r);
    }
    if (l) text = l->Text;
    return l.has_value();
  };
  return rows;
}

}  // namespace

// [SECTION] Card, header bar and pane choice

namespace {

// The viewer card being drawn and the band its content said shows the page's
// colour (none while top >= bottom).
struct viewerCardPaint {
  ImGuiWindow* card = nullptr;
  float pageTop = 0, pageBottom = 0;
};
viewerCardPaint gViewerCard;

}  // namespace

bool viewerCardShowsPage(float top, float bottom) {
  if (gViewerCard.card == nullptr || ImGui::GetCurrentWindow() != gViewerCard.card) return false;
  // One band a card: a second list would need the colour between them.
  if (gViewerCard.pageTop < gViewerCard.pageBottom) return false;
  gViewerCard.pageTop = top;
  gViewerCard.pageBottom = bottom;
  return true;
}

void viewerCard(const std::function<void()>& content) {
  const designPalette& p = frame().pal;
  ImGui::PushStyleColor(ImGuiCol_Border, vec4(p.Border));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // Its colour and border are painted under the content, once that has said
  // where the colour goes.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_Border, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("##viewer", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar);
  ImGui::PopStyleColor(2);
  const ImVec2 a = ImGui::GetWindowPos(), b(a.x + ImGui::GetWindowWidth(), a.y + ImGui::GetWindowHeight());
  probeItem(locales::WorkbenchViewer(), a, b);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImDrawListSplitter layers;
  layers.Split(dl, 2);
  layers.SetCurrentChannel(dl, 1);
  const viewerCardPaint outer = std::exchange(gViewerCard, {ImGui::GetCurrentWindow(), 0, 0});
  content();
  const viewerCardPaint said = std::exchange(gViewerCard, outer);
  layers.SetCurrentChannel(dl, 0);
  // The border lies outside the content's clip, as when ImGui draws it.
  const ImRect box = ImGui::GetCurrentWindow()->OuterRectClipped;
  dl->PushClipRect(box.Min, box.Max, false);
  const float rounding = ImGui::GetStyle().ChildRounding;
  const ImU32 surface = col(p.Surface);
  if (said.pageTop < said.pageBottom) {
    const float top = std::clamp(said.pageTop, a.y, b.y), bottom = std::clamp(said.pageBottom, top, b.y);
    if (top > a.y) dl->AddRectFilled(a, ImVec2(b.x, top), surface, rounding, ImDrawFlags_RoundCornersTop);
    if (bottom < b.y) dl->AddRectFilled(ImVec2(a.x, bottom), b, surface, rounding, ImDrawFlags_RoundCornersBottom);
  } else {
    dl->AddRectFilled(a, b, surface, rounding);
  }
  dl->AddRect(a, b, col(p.Border), rounding, 0, ImGui::GetStyle().ChildBorderSize);
  dl->PopClipRect();
  layers.Merge(dl);
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
}

void viewerChrome(const std::function<void()>& content) {
  const designPalette& p = frame().pal;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddLine(ImVec2(o.x, o.y + kChromeHeight - 1), ImVec2(o.x + w, o.y + kChromeHeight - 1), col(p.BorderSoft));
  ImGui::SetCursorScreenPos(ImVec2(o.x + 14, o.y + 7));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
  content();
  ImGui::PopStyleVar();
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + kChromeHeight));
}

void DiffView::diffPane() {
  // The Files, History, Branches and Stashes tabs bring their own detail panes.
  if (workbenchFace->shownWorkbenchTab() != WorkbenchTab::Changes) return;
  // The tab can be shown without its load (a repository's remembered tab).
  loadDeferredGitDiff();
  diffHeader();
  diffBody();
}

// [SECTION] Body choice and the states without rows

void DiffView::diffBody() {
  const DiffView& d = *this;
  if (win->shown().selectedPath().empty()) {
    diffNoSelection();
    return;
  }
  if (d.media.markdownOn(win->shown().selectedPath(), win->shown().diffStaged())) {
    gitMarkdownPreviewPane(win->shown().selectedPath(), win->shown().diffStaged());
    return;
  }
  if (d.gitDiffLoading) {
    paneSpinner();
    return;
  }
  const model::Change* c = win->shown().selectedChange();
  if (c && c->Conflict) {
    conflictPaneFace->diffConflictBody(*c);
    return;
  }
  if (d.gitDiff->Binary) {
    diffBinaryBody(win->shown().selectedPath());
    return;
  }
  if (d.gitDiff->Submodule && d.gitDiff->Hunks.empty()) {
    diffSubmoduleBody(*d.gitDiff, win->shown().selectedPath());
    return;
  }
  if (!d.gitDiff->Hunks.empty()) {
    diffList();
    diffTruncatedFooter();
    return;
  }
  emptyState(locales::WorkbenchNoDiff(), win->shown().selectedPath());
}

std::string cleanTreeCommitLabel(const model::Commit& made, const std::string& head) {
  // HEAD wins over the commit made here: a pull or a checkout since then moved
  // it. Both are cut to the length the branch chip gives a detached HEAD, not
  // to git's own abbreviation, so one commit reads the same in both places.
  const std::string& hash = !head.empty() ? head : !made.Hash.empty() ? made.Hash : made.Short;
  if (hash.empty()) return "—";
  return hash.substr(0, std::min<size_t>(kHeadLabelLength, hash.size()));
}

void DiffView::diffNoSelection() {
  const bool changes = !win->shown().status().Changes.empty();
  if (win->shown().statusWaiting() || (win->shown().statusStale() && !changes)) {
    paneSpinner();
    return;
  }
  if (changes) {
    emptyState(locales::WorkbenchSelectFile(), "");
    return;
  }
  emptyStateActions(locales::WorkbenchEmptyTree(),
                    locales::WorkbenchEmptyTreeHint(cleanTreeCommitLabel(workbenchFace->lastCommit(), win->shown().status().Head)), [this] {
    if (secondaryButton(locales::WorkbenchHistory(), false)) win->showWorkbenchTab(WorkbenchTab::History);
    ImGui::SameLine();
    if (secondaryButton(locales::WorkbenchFetch(), false)) syncFace->syncFetchRemote("");
  });
}

void DiffView::diffTruncatedFooter() {
  if (!gitDiff->Truncated) return;
  const designPalette& p = frame().pal;
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const std::string label = locales::WorkbenchDiffLoadAll();
  const float bw = textSize(label, 12).x + 20;
  ImGui::SetCursorScreenPos(ImVec2(o.x + 8, o.y + 9));
  drawText(locales::WorkbenchDiffTruncated(), 10, p.TextMuted);
  ImGui::SetCursorScreenPos(ImVec2(o.x + w - 8 - bw, o.y + 4));
  if (ghostButton(label)) loadFullDiff();
}

// [SECTION] The diff list

float DiffView::diffRowWidth() {
  DiffView& d = *this;
  if (win->settingsView().gitDiffWrap || d.gitDiff->Hunks.empty()) return 0;
  if (d.gitDiffWidthSeq != d.gitDiffRev || (d.gitDiffLineWidth == 0 && d.gitDiffHunkWidth == 0)) {
    const auto [line, hunk] = diffTextWidth(*d.gitDiffExtras);
    d.gitDiffLineWidth = line;
    d.gitDiffHunkWidth = hunk;
    d.gitDiffWidthSeq = d.gitDiffRev;
  }
  return 124 + std::max(d.gitDiffLineWidth, d.gitDiffHunkWidth);
}

float DiffView::diffWrappedRowHeight(size_t row, float width) {
  const DiffView& d = *this;
  const float cell = monoCellWidth(kDiffCodeSize);
  // Counted from the text each time: the heights are summed once per layout
  // and width, and cells kept for every line would weigh more than the text.
  auto cellsOf = [&](int hunk, int line) {
    const std::optional<model::DiffLine> l = diffLineAt(*d.gitDiff, hunk, line);
    return l ? displayCells(l->Text) : 0;
  };
  auto height = [&](int lines) { return std::max(kDiffRowHeight, 6 + lines * kDiffCodeSize * 1.5f); };
  if (win->settingsView().gitDiffSplit) {
    const splitRow& r = d.splitCache[row];
    if (r.header()) return kHeaderRowHeight;
    const int cols = static_cast<int>(splitTextWidth(width) / cell);
    // A context row's line is the same on both sides.
    const int context = r.contextIndex();
    const int left = cellsOf(r.Index, context >= 0 ? context : r.LeftIndex);
    const int right = context >= 0 ? left : cellsOf(r.Index, r.RightIndex);
    return height(std::max(wrappedLines(left, cols), wrappedLines(right, cols)));
  }
  const diffRow& r = (*d.gitDiffRows)[row];
  if (r.header()) return kHeaderRowHeight;
  return height(wrappedLines(cellsOf(r.Index, r.LineIndex), static_cast<int>(unifiedTextWidth(width) / cell)));
}

void DiffView::diffList() {
  DiffView& d = *this;
  const bool split = win->settingsView().gitDiffSplit;
  if (!split) releaseSplitRows();
  const size_t count = shownDiffRowCount();  // builds the side-by-side rows when they are stale
  const float rowWidth = split ? 0 : diffRowWidth();
  const float footer = d.gitDiff->Truncated ? 32 : 0;
  const float listWidth = ImGui::GetContentRegionAvail().x;
  const float textWidth = std::max(rowWidth, listWidth);

  // Heights: headers are taller than lines, and wrapped lines take as many
  // lines as their cells need at this width. Kept until rows, layout or width change.
  const bool widthMatters = win->settingsView().gitDiffWrap;
  if (d.wrapRev != d.gitDiffRev || d.wrapFolds != d.gitCollapsedHunksSeq || d.wrapSplit != split ||
      (widthMatters && d.wrapWidth != textWidth) || (!widthMatters && d.wrapWidth != 0) ||
      d.wrapTops.size() != count + 1) {
    if (win->settingsView().gitDiffWrap) {
      d.wrapTops = rowTops(count, [&](size_t i) { return diffWrappedRowHeight(i, textWidth); });
    } else if (split) {
      const splitRows& rows = d.splitCache;
      d.wrapTops = rowTops(count, [&](size_t i) { return rows[i].header() ? kHeaderRowHeight : kDiffRowHeight; });
    } else {
      const diffRows& rows = *d.gitDiffRows;
      d.wrapTops = rowTops(count, [&](size_t i) { return rows[i].header() ? kHeaderRowHeight : kDiffRowHeight; });
    }
    d.wrapRev = d.gitDiffRev;
    d.wrapFolds = d.gitCollapsedHunksSeq;
    d.wrapSplit = split;
    d.wrapWidth = widthMatters ? textWidth : 0;
  }

  SelectListBinding b{&d.gitDiffSelected, &d.gitDiffChosen, &d.gitDiffAnchor};
  SelectListRows rows;
  rows.count = count;
  rows.key = [](size_t i) { return std::to_string(i); };
  rows.label = [this, split](size_t i) -> std::string {
    const model::Diff& diff = *gitDiff;
    auto header = [&](int hunk) {
      const model::Hunk* h = diffHunkAt(diff, hunk);
      return h ? h->Header : std::string();
    };
    auto side = [](const std::optional<model::DiffLine>& l) { return l ? std::string(1, l->Kind ? l->Kind : ' ') + std::string(l->Text) : " "; };
    if (split) {
      const splitRow& r = splitCache[i];
      if (r.header()) return header(r.Index);
      return side(rowSide(diff, r, true)) + " | " + side(rowSide(diff, r, false));
    }
    const diffRow& r = (*gitDiffRows)[i];
    if (r.header()) return header(r.Index);
    std::optional<model::DiffLine> l = rowLine(diff, r);
    return l ? std::string(1, l->Kind) + std::string(l->Text) : std::string();
  };
  SelectListOptions opts;
  opts.rowHeight = kDiffRowHeight;
  opts.size = ImVec2(0, -footer);
  opts.tops = &d.wrapTops;
  opts.contentWidth = rowWidth;
  // Once the rows of this frame are known, the find bar's current match.
  opts.reveal = takeDiffFindReveal();
  const bool changesTab = workbenchFace->shownWorkbenchTab() == WorkbenchTab::Changes;
  WorkbenchFocus& focus = workbenchFace->workbenchFocus();
  opts.takeFocus = changesTab && focus.want == FocusRegion::Diff;
  if (opts.takeFocus) focus.want = FocusRegion::None;

  // A selection is made on rows that a reload, a fold or a layout switch renumbers.
  const DiffView::codeSelectionKey shownOn{d.gitDiffRev, d.gitCollapsedHunksSeq, split};
  if (!(d.codeSelectionMadeOn == shownOn)) {
    d.codeSelection.clear();
    d.codeSelectionMadeOn = shownOn;
  }
  opts.textKeys = d.codeSelection.holdsCaret();

  const std::function<void()> restore = softSelection();
  const designPalette& p = frame().pal;
  const float listTop = ImGui::GetCursorScreenPos().y;
  const bool onPage = viewerCardShowsPage(listTop, listTop + ImGui::GetContentRegionAvail().y - footer);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, onPage ? ImVec4(0, 0, 0, 0) : vec4(p.Background));
  int menuHunk = -1, menuLine = -1;
  const SelectListResult res = selectList("##diff-list", b, rows, opts, [&](const SelectListRow& r) {
    const float w = r.max.x - r.min.x;
    d.drawRowHeight = r.max.y - r.min.y;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const model::Diff& diff = *d.gitDiff;
    d.drawRow = static_cast<int>(r.index);
    d.drawColumn = 0;
    if (split) {
      const splitRow& s = d.splitCache[r.index];
      if (s.header()) {
        if (const model::Hunk* h = diffHunkAt(diff, s.Index)) hunkHeader(h->Header, s.Index, w);
        if (r.hovered) menuHunk = s.Index, menuLine = -1;
      } else {
        splitDiffLine(s, w);
        if (r.hovered) {
          // Only a removed line sits on the left and an added one on the right.
          const bool leftSide = mouse.x < r.min.x + w / 2;
          if (leftSide && s.LeftIndex >= 0) menuHunk = s.Index, menuLine = s.LeftIndex;
          if (!leftSide && s.RightIndex >= 0) menuHunk = s.Index, menuLine = s.RightIndex;
        }
      }
    } else {
      const diffRow& u = (*d.gitDiffRows)[r.index];
      if (u.header()) {
        if (const model::Hunk* h = diffHunkAt(diff, u.Index)) hunkHeader(h->Header, u.Index, w);
        if (r.hovered) menuHunk = u.Index, menuLine = -1;
      } else if (std::optional<model::DiffLine> l = rowLine(diff, u)) {
        diffLineWords(l->Kind, l->Text, l->OldNo, l->NewNo, u.Index, shownLineWords(u.Index, u.LineIndex),
                      u.LineIndex, w);
        if (r.hovered && (l->Kind == '+' || l->Kind == '-')) menuHunk = u.Index, menuLine = u.LineIndex;
      }
    }
    if (r.selected || r.chosen) {
      const Color mark = r.chosen ? p.Accent : p.Focus;
      dl->AddRectFilled(r.min, ImVec2(r.min.x + 2, r.max.y), col(mark));
      if (r.chosen) dl->AddRectFilled(r.min, r.max, col(p.Selection.WithAlpha(0.35f)));
    }
  });
  d.drawRow = -1;
  ImGui::PopStyleColor();
  restore();
  // Ctrl+C is the view's own (below): a large selection is copied by a worker.
  d.codeSelection.finish(res.focused, diffTextRows(), nullptr);
  if (changesTab) {
    focus.drawn |= focusBit(FocusRegion::Diff);
    if (res.focused) focus.held = FocusRegion::Diff;
  }

  if (res.context >= 0 && menuHunk >= 0) {
    d.gitDiffMenuHunk = menuHunk;
    d.gitDiffMenuLine = menuLine;
    d.gitDiffMenuOnText = d.codeSelection.menuOnText();
    ImGui::OpenPopup("##diff-row-menu");
  }
  if (beginPopupInWindow("##diff-row-menu")) {
    if (d.gitDiffMenuLine < 0) hunkHeaderMenu(d.gitDiffMenuHunk);
    else {
      if (d.gitDiffMenuOnText) diffTextMenu();
      else if (ImGui::MenuItem(locales::ActionCopy().c_str())) copyDiffLine(d.gitDiffMenuHunk, d.gitDiffMenuLine);
      ImGui::Separator();
      diffLineStageMenu(d.gitDiffMenuHunk, d.gitDiffMenuLine);
    }
    ImGui::EndPopup();
  }

  if (res.focused) {
    const ImGuiIO& io = ImGui::GetIO();
    auto pressed = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false); };
    if (!io.KeyCtrl && !io.KeyAlt && pressed(ImGuiKey_Space)) stageDiffSelection();
    if (!io.KeyCtrl && !io.KeyAlt && (pressed(ImGuiKey_Delete) || pressed(ImGuiKey_Backspace))) discardDiffSelection();
    if (io.KeyCtrl && !io.KeyShift && !io.KeyAlt && ImGui::IsKeyPressed('F', false)) openDiffFind();
    if (io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.WantTextInput && (pressed(ImGuiKey_C) || pressed(ImGuiKey_Insert)))
      copyDiffSelection();
    if (pressed(ImGuiKey_Escape)) closeDiffFind();
  }
}

void DiffView::copyDiffLine(int hunk, int line) {
  const model::Diff& diff = *gitDiff;
  if (hunk < 0 || static_cast<size_t>(hunk) >= diff.Hunks.size()) return;
  const auto& lines = diff.Hunks[static_cast<size_t>(hunk)].Lines;
  if (line < 0 || static_cast<size_t>(line) >= lines.size()) return;
  win->copyToClipboard(std::string(lines[static_cast<size_t>(line)].Text));
}

TextRows DiffView::diffTextRows() {
  const bool split = win->settingsView().gitDiffSplit;
  return codeTextRows(*gitDiff, *gitDiffRows, split ? &shownSplitRows() : nullptr);
}

void DiffView::copyDiffSelection() {
  if (!codeSelection.hasSelection()) return;
  const auto [from, to] = codeSelection.sel.ordered();
  if (to.row - from.row < kCopyOnWorkerRows) {
    win->copyToClipboard(codeSelection.text(diffTextRows()));
    return;
  }
  // The worker copies from the diff and rows shown now, held for it, so a
  // diff loaded meanwhile changes nothing of what goes on the clipboard. The
  // side-by-side rows are built again there rather than copied here.
  struct held {
    Shared<model::Diff> diff;
    Shared<diffRows> rows;
    std::optional<hunkFolds> splitFolds;
    RowTextSelection sel;
  };
  auto h = std::make_shared<held>();
  h->diff = gitDiff;
  h->rows = gitDiffRows;
  if (win->settingsView().gitDiffSplit) h->splitFolds = gitCollapsedHunks;
  h->sel = codeSelection.sel;
  win->background<std::string>(
      "diff.copy", {.quiet = true, .awaited = false},
      [h](const ctx::Context&) -> Result<std::string> {
        std::optional<splitRows> split;
        if (h->splitFolds) split = buildSplitRows(*h->splitFolds, *h->diff);
        std::string text = selectedText(h->sel, codeTextRows(*h->diff, *h->rows, split ? &*split : nullptr));
        // A diff replaced meanwhile is freed here, off the interface thread.
        *h = held{};
        return text;
      },
      [this](Result<std::string> text) {
        if (text.ok()) win->copyToClipboard(*text);
      });
}

void DiffView::diffTextMenu() {
  // Without a selection, Copy takes the line the menu was opened on.
  if (ImGui::MenuItem(locales::ActionCopy().c_str(), "Ctrl+C")) {
    if (codeSelection.hasSelection()) copyDiffSelection();
    else copyDiffLine(gitDiffMenuHunk, gitDiffMenuLine);
  }
  if (ImGui::MenuItem(locales::ActionSelectAll().c_str(), "Ctrl+A")) {
    codeSelection.selectAll(diffTextRows());
    win->redraw();
  }
}

// [SECTION] Row menus

void DiffView::hunkHeaderMenu(int hunk) {
  const DiffView& d = *this;
  const bool staged = win->shown().diffStaged();
  const std::string block = diffPartialStageBlock();
  const std::string stage = staged ? locales::WorkbenchUnstageHunk() : locales::WorkbenchStageHunk();
  auto blockedTip = [&] {
    if (!block.empty()) listRowTooltip(block, true);
  };
  if (ImGui::MenuItem(stage.c_str(), nullptr, false, block.empty())) stageDiff(hunk, {});
  blockedTip();
  if (!staged) {
    if (ImGui::MenuItem(locales::WorkbenchDiscardHunk().c_str(), nullptr, false, block.empty())) discardHunk(hunk);
    blockedTip();
    if (d.gitDiffChosen.size() < 2) {
      if (ImGui::MenuItem(locales::WorkbenchStashHunk().c_str(), nullptr, false, block.empty()))
        stashesFace->stashHunk(hunk);
    } else if (ImGui::MenuItem(locales::WorkbenchStashSelection().c_str(), nullptr, false, block.empty())) {
      stashesFace->stashSelectedHunks();
    }
    blockedTip();
  }
  const bool folded = hunkFolded(d.gitCollapsedHunks, hunk);
  if (ImGui::MenuItem((folded ? locales::WorkbenchExpandHunk() : locales::WorkbenchCollapseHunk()).c_str()))
    toggleHunkCollapsed(hunk);
}

// [SECTION] View controls

void DiffView::diffLayoutSegmented() {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float segW = 26, segH = 22, pad = 2, gap = 2;
  const ImVec2 end(o.x + pad * 2 + segW * 2 + gap, o.y + pad * 2 + segH);
  dl->AddRectFilled(o, end, col(p.ChromeAlt), 5);
  probeItem(locales::WorkbenchDiff(), o, end);
  const char* icons[2] = {"iconUnified", "iconSplit"};
  const std::string labels[2] = {locales::WorkbenchDiffUnified(), locales::WorkbenchDiffSplit()};
  for (int i = 0; i < 2; ++i) {
    const bool on = win->settingsView().gitDiffSplit == (i == 1);
    const ImVec2 a(o.x + pad + static_cast<float>(i) * (segW + gap), o.y + pad), b(a.x + segW, a.y + segH);
    ImGui::SetCursorScreenPos(a);
    ImGui::PushID(i);
    const bool clicked = ImGui::InvisibleButton("##diff-layout", ImVec2(segW, segH));
    if (ImGui::IsItemHovered()) listRowTooltip(labels[i]);
    ImGui::PopID();
    if (on) dl->AddRectFilled(a, b, col(p.Surface), 4);
    drawIcon(dl, icons[i], ImVec2(a.x + 6, a.y + 4), 14, col(on ? p.Text : p.TextMuted));
    probeItem(labels[i], a, b, true, on ? "Text" : "TextMuted");
    if (clicked) setDiffSplit(i == 1);
  }
  ImGui::SetCursorScreenPos(o);
  ImGui::Dummy(ImVec2(end.x - o.x, end.y - o.y));
}

void DiffView::wrapChip() {
  WindowSettings& prefs = win->settingsView();
  if (!iconChromeChip("iconWrap", locales::WorkbenchDiffWrap(), prefs.gitDiffWrap)) return;
  prefs.gitDiffWrap = !prefs.gitDiffWrap;
  win->updateSettings(persistGitRuntimeSettings());
  win->redraw();
}

void DiffView::diffIgnoreWSChip() {
  WindowSettings& prefs = win->settingsView();
  if (!iconChromeChip("iconWhitespace", locales::WorkbenchDiffIgnoreWS(), prefs.gitDiffIgnoreWS)) return;
  prefs.gitDiffIgnoreWS = !prefs.gitDiffIgnoreWS;
  win->updateSettings(persistGitRuntimeSettings());
  loadGitDiff();
  win->redraw();
}

}  // namespace fq::views
