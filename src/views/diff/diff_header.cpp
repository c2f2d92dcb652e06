// The diff header above the diff body: the file bar with the file's actions,
// the summary bar or the conflict controls, the find bar and the reload bar
// after a failed load. Pure drawing over the window's state.
//
// Index:
//   [SECTION] Pieces
//   [SECTION] The column
//   [SECTION] File bar
//   [SECTION] Summary bar and its menu
//   [SECTION] Conflict variant
//   [SECTION] Reload bar
#include "views/diff/diff_view.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "locales/catalog_gen.h"
#include "views/agent/ai_rail_face.h"
#include "views/history/blame_face.h"
#include "views/conflicts/conflicts_face.h"
#include "views/diff/diff_media.h"
#include "views/history/history_pane_face.h"
#include "views/ui/icons.h"
#include "views/tools/output_panel_face.h"
#include "views/diff/patch_actions.h"
#include "views/conflicts/rerere_face.h"
#include "views/stashes/stashes_pane_face.h"
#include "views/ui/widgets.h"
#include "views/ui/popup.h"

namespace fq::views {
namespace {

// The bars add up these widths by hand to place right-aligned controls before drawing them, so a
// change in the size of a drawn button must be matched here or the controls shift.
constexpr float kToolSize = 26;
constexpr float kChipWidth = 28;
// Two 26-pixel halves, 2 pixels of padding at each side and 2 between them: 4 + 52 + 2 = 58.
constexpr float kSegmentedWidth = 2 * 2 + 26 * 2 + 2;

// diffConflictBar compares the result with 2, since stepping between conflicts needs a second one
// to go to.
int conflictCount(const model::Worktree& status) {
  int n = 0;
  for (const model::Change& c : status.Changes) n += c.Conflict ? 1 : 0;
  return n;
}

// An icon-only tool button whose name is its tooltip (and its probe label).
bool iconTool(const char* icon, const std::string& name) {
  // The name goes on the ID stack because the label handed to toolButton is empty; tools drawn
  // side by side therefore need different names.
  ImGui::PushID(name.c_str());
  const bool clicked = toolButton(icon, "", "", false, name.c_str());
  // The scope has to close before returning: callers open popups right after a click, and ImGui
  // popup ids depend on the ID stack, so the open and the begin must run at the same depth.
  ImGui::PopID();
  return clicked;
}

// A small filled label: the CRLF and Staged pills.
void pill(const std::string& text, Color fg, Color bg) {
  // The box is the text plus 5 pixels left and right and 1 above and below: text of 30 by 10 gives
  // a pill of 40 by 12. placePill in diffSummaryBar repeats the same padding to advance its x.
  const ImVec2 ts = textSize(text, 9.5f);
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const ImVec2 max(o.x + ts.x + 10, o.y + ts.y + 2);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(o, max, col(bg), 2);
  drawTextAt(dl, ImVec2(o.x + 5, o.y + 1), text, 9.5f, fg);
  // Draw list calls leave the layout cursor alone, so the Dummy claims the painted box as an item.
  ImGui::Dummy(ImVec2(max.x - o.x, max.y - o.y));
  probeItem(text, o, max);
}

// Draws a text item vertically centred on `cy` at x; returns its width.
float textItem(float x, float cy, const std::string& s, float size, Color c, Stack stack = Stack::UI,
               Weight w = Weight::Regular) {
  // Positions are absolute screen coordinates. Only the text's own width is returned, so callers
  // add their gap and keep their own running x instead of relying on SameLine.
  const ImVec2 ts = textSize(s, size, stack, w);
  ImGui::SetCursorScreenPos(ImVec2(x, cy - ts.y / 2));
  drawText(s, size, c, stack, w);
  return ts.x;
}

// The folder shown before the name: forward slashes, shortened, ending in "/"; empty at the top.
std::pair<std::string, std::string> headerPathParts(const std::string& path) {
  // Either separator ends the folder part. For "src\views/a.cpp" the cut falls on the "/", giving
  // the folder "src\views/", turned into "src/views/" below, and the name "a.cpp".
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return {"", path};
  std::string dir = path.substr(0, cut + 1), name = path.substr(cut + 1);
  std::replace(dir.begin(), dir.end(), '\\', '/');
  // The trailing slash comes off before shortening and is put back on the result, so
  // shortenChangeDir gets a bare folder.
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  const std::string shown = shortenChangeDir(dir);
  if (shown.empty()) return {"", name};
  return {shown + "/", name};
}

}  // namespace

// [SECTION] The column

void DiffView::diffHeader() {
  // With nothing selected only a muted title is drawn and the rest is skipped, so the bars below
  // can count on a non-empty path.
  if (win->shown().selectedPath().empty()) {
    viewerChrome([&] {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      textItem(at.x, at.y + 13, locales::WorkbenchDiff(), 12, frame().pal.TextMuted);
    });
    return;
  }
  // The order of calls is the order on screen: the summary, conflict and reload bars each start at
  // the cursor the previous piece left and move it to their own bottom edge.
  diffFileBar();
  // The change may be null even though a path is selected; that case falls through to the summary
  // bar, which leaves out the status chip.
  const model::Change* change = win->shown().selectedChange();
  if (change && change->Conflict) diffConflictBar(*change);
  else diffSummaryBar();
  diffFindBar();
  // Drawn in addition to the other bars, so after a failed load the file's actions stay reachable
  // above it.
  if (gitDiffFailed) diffReloadBar();
}

// [SECTION] File bar

void DiffView::diffFileBar() {
  const designPalette& p = frame().pal;
  const std::string path = win->shown().selectedPath();
  const model::Change* change = win->shown().selectedChange();
  const bool conflicted = change && change->Conflict;
  const bool markdown = isMarkdownPath(path);
  // Stashing a selection is offered only for the unstaged side, with something chosen in
  // gitDiffChosen and no conflict on the file.
  const bool stash = !win->shown().diffStaged() && !gitDiffChosen.empty() && !conflicted;
  viewerChrome([&] {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float right = at.x + ImGui::GetContentRegionAvail().x - 14;
    const float gap = 8;
    // The base sum is 58 + 84 + 52 + 32 = 226. The Markdown and stash tools each add 34, under the
    // same conditions that draw them further down; keep both places in step.
    float controls = kSegmentedWidth + 3 * kChipWidth + 2 * kToolSize + 4 * gap;
    if (markdown) controls += kToolSize + gap;
    if (stash) controls += kToolSize + gap;
    const float cy = at.y + 13;

    // The path group takes what the controls leave.
    const float groupEnd = std::max(at.x, right - controls - gap);
    const auto [folder, name] = headerPathParts(path);
    // A long path is cut off at the edge of the controls rather than wrapped. With at.x at 0 and
    // right at 800, a plain file's path may use 800 - 226 - 8 = 566 pixels.
    ImGui::PushClipRect(ImVec2(at.x, at.y), ImVec2(groupEnd, at.y + 26), true);
    float x = at.x;
    if (!folder.empty()) x += textItem(x, cy, folder, 11, p.TextFaint, Stack::Mono) + 2;
    textItem(x, cy, name, 12.5f, p.Text, Stack::Mono, Weight::Medium);
    ImGui::PopClipRect();
    probeItem(path, at, ImVec2(groupEnd, at.y + 26));
    // The tooltip gives the full path, since the folder may be shortened and the name clipped. The
    // window check keeps it from showing when another window covers the bar.
    if (ImGui::IsMouseHoveringRect(at, ImVec2(groupEnd, at.y + 26)) && ImGui::IsWindowHovered())
      tooltipAt(path, at, ImVec2(groupEnd, at.y + 26));

    ImGui::SetCursorScreenPos(ImVec2(right - controls, at.y));
    if (markdown) {
      // The label names what a click switches to, not the current state: while the rendered view
      // is on, it offers the source.
      const bool shown = media.markdownOn(path, win->shown().diffStaged());
      const std::string label =
          shown ? locales::WorkbenchFilesMarkdownSource() : locales::WorkbenchFilesMarkdownRendered();
      if (iconTool("iconEye", label)) toggleGitMarkdownPreview(path, win->shown().diffStaged());
      ImGui::SameLine(0, gap);
    }
    diffLayoutSegmented();
    ImGui::SameLine(0, gap);
    wrapChip();
    ImGui::SameLine(0, gap);
    diffIgnoreWSChip();
    ImGui::SameLine(0, gap);
    diffStageButton();
    if (stash) {
      ImGui::SameLine(0, gap);
      if (iconTool("iconArchive", locales::WorkbenchStashSelection())) stashesFace->stashSelectedHunks();
    }
    ImGui::SameLine(0, gap);
    if (iconTool("iconDownload", locales::WorkbenchSaveDiff())) patchActionsFace->saveWorktreeDiff();
    ImGui::SameLine(0, gap);
    if (iconTool("iconTrash", locales::WorkbenchDiscard())) workbenchFace->requestDiscard(path);
  });
}

// [SECTION] Summary bar and its menu

std::pair<int, int> diffSummaryCounts(const model::Diff& diff) {
  // Every hunk counts, folded or not.
  int added = 0, deleted = 0;
  // Each comparison adds 0 or 1, so context lines count for neither side. For a cut diff with 400
  // added lines loaded and Additions at 1200 the result is 1200; the larger value wins, so a
  // missing total cannot lower the count.
  for (const model::Hunk& hk : diff.Hunks)
    for (const model::DiffLine& l : hk.Lines) {
      added += l.Kind == '+';
      deleted += l.Kind == '-';
    }
  // A cut diff holds only its first lines; the whole file's counts came with it.
  if (diff.Truncated) return {std::max(added, diff.Additions), std::max(deleted, diff.Deletions)};
  return {added, deleted};
}

void DiffView::diffSummaryBar() {
  // gitDiff must hold a diff whenever this bar draws, even after a failed load, because diffHeader
  // calls it without looking at gitDiffFailed first.
  const model::Diff& diff = *gitDiff;
  const designPalette& p = frame().pal;
  const model::Change* change = win->shown().selectedChange();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  // The bar is 8 + 26 + 8 = 42 pixels high, and every item is centred on cy, 21 below the top.
  const float h = 8 + kToolSize + 8, cy = o.y + h / 2, gap = 10;
  dl->AddLine(ImVec2(o.x, o.y + h - 1), ImVec2(o.x + w, o.y + h - 1), col(p.BorderSoft));

  const auto [added, deleted] = diffSummaryCounts(diff);

  const float right = o.x + w - 14;
  const float tools = 2 * kToolSize + 8;
  float x = o.x + 14;
  // The items run left to right without measuring the room left; the clip keeps them from painting
  // under the two tools, which take 60 pixels at the right.
  ImGui::PushClipRect(o, ImVec2(std::max(o.x, right - tools - gap), o.y + h), true);
  if (change) {
    ImGui::SetCursorScreenPos(ImVec2(x, cy - 8));
    statusChip(*change, win->shown().diffStaged());
    probeItem("status:" + std::string(changeSideLetter(*change, win->shown().diffStaged())), ImVec2(x, cy - 8),
              ImVec2(x + 16, cy + 8));
    // The chip is given a fixed 16-pixel slot, the same size reported to probeItem, whatever its
    // letter.
    x += 16 + gap;
  }
  if (diff.Binary) {
    // Git counts no lines of a binary file: "+0 −0 0 hunks" would read as no change.
    x += textItem(x, cy, locales::WorkbenchDiffBinary(), 11, p.TextMuted) + gap;
  } else {
    x += textItem(x, cy, "+" + std::to_string(added), 11, p.Success, Stack::Mono) + gap;
    x += textItem(x, cy, "\u2212" + std::to_string(deleted), 11, p.Danger, Stack::Mono) + gap;
    x += textItem(x, cy, locales::WorkbenchHunks(static_cast<int64_t>(diff.Hunks.size())), 11, p.TextMuted) + gap;
  }
  // Sets the cursor for pill and then advances x by the pill's width, text plus 10, and the gap.
  // If pill's padding changes, both the centring and the advance must follow.
  auto placePill = [&](const std::string& text, Color fg, Color bg) {
    const ImVec2 ts = textSize(text, 9.5f);
    ImGui::SetCursorScreenPos(ImVec2(x, cy - (ts.y + 2) / 2));
    pill(text, fg, bg);
    x += ts.x + 10 + gap;
  };
  if (diff.CRLF) placePill(locales::WorkbenchDiffCRLF(), p.Warning, p.WarnWash);
  if (const std::string rename = diffRenameLabel(diff); !rename.empty())
    x += textItem(x, cy, rename, 10, p.TextMuted, Stack::Mono) + gap;
  if (diff.Submodule) {
    const std::string label = locales::WorkbenchSubmodule();
    const ImVec2 ts = textSize(label, 10, Stack::Mono);
    ImGui::SetCursorScreenPos(ImVec2(x, cy - (ts.y + 4) / 2));
    badge(label);
    // The 12 stands for the badge's horizontal padding here, unlike the 10 used for a pill.
    x += ts.x + 12 + gap;
    if (const std::string oid = submoduleOIDLabel(diff); !oid.empty())
      x += textItem(x, cy, oid, 10, p.TextMuted, Stack::Mono) + gap;
  }
  if (win->shown().diffStaged()) placePill(locales::WorkbenchDiffStaged(), p.Accent, p.AccentSoft);
  // The clip has to end before the tools are drawn, as they lie outside it.
  ImGui::PopClipRect();

  ImGui::SetCursorScreenPos(ImVec2(right - tools, o.y + 8));
  if (iconTool("iconSearch", locales::WorkbenchDiffFind())) openDiffFind();
  ImGui::SameLine(0, 8);
  if (iconTool("iconMore", locales::WorkbenchMoreActions())) openPopupFromItem("##diff-more");
  // Runs every frame, not just on the click: openPopupFromItem only marks the popup open, and the
  // menu exists as long as it is submitted here.
  if (beginPopupInWindow("##diff-more")) {
    diffMoreActionsMenu();
    ImGui::EndPopup();
  }
  // Items were placed at absolute positions, so the cursor is put at the bar's lower left corner
  // for whatever diffHeader draws next.
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + h));
}

void DiffView::diffMoreActionsMenu() {
  const model::Diff& diff = *gitDiff;
  const std::string path = win->shown().selectedPath();
  const bool selected = !path.empty();
  // Returns true only in the frame the item is chosen; a disabled item is still drawn and probed
  // but cannot be chosen.
  auto entry = [&](const std::string& label, bool enabled) {
    const bool chosen = ImGui::MenuItem(label.c_str(), nullptr, false, enabled);
    probeItem(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
    return chosen;
  };
  if (selected) {
    if (entry(locales::WorkbenchCopyPath(), true)) win->copyToClipboard(path);
    if (entry(locales::WorkbenchAIHistory(), true)) historyFace->showFileHistory(path);
    if (entry(locales::WorkbenchBlame(), true)) blameFace->openBlameRev(path, "");
  }
  // A submodule change can be copied even without hunks, while a binary file is excluded whatever
  // else it holds.
  const bool copyable = !diff.Binary && (!diff.Hunks.empty() || diff.Submodule);
  if (entry(locales::WorkbenchCopyDiff(), copyable)) copySelectedDiff(diff);
  // Both AI entries are disabled while a turn is running. Explaining also needs a selected file;
  // drafting a commit does not.
  if (entry(locales::WorkbenchAIExplain(), !aiRailFace->aiTurnRunning() && selected)) aiRailFace->aiExplain();
  if (entry(locales::WorkbenchAIDraft(), !aiRailFace->aiTurnRunning())) aiRailFace->requestAICommit();
}

// [SECTION] Conflict variant

void DiffView::diffConflictBar(const model::Change& change) {
  const designPalette& p = frame().pal;
  // The path is copied so that it stays valid for the later buttons of this frame even if a
  // handler replaces the list that change refers to.
  const std::string path = change.Path;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const float left = o.x + 14, right = o.x + w - 14;

  // First row: the hint, and the conflict steppers when there is more than one.
  const bool steppers = conflictCount(win->shown().status()) >= 2;
  const float stepW = steppers ? 2 * kToolSize + 8 + 8 : 0;
  const std::string hint = locales::WorkbenchConflictHint();
  // The hint wraps in what the icon and steppers leave. In a bar 600 wide with steppers: 586 - 68
  // - 34 = 484. The floor of 40 keeps the wrap width positive in a very narrow pane.
  const float wrap = std::max(40.f, right - stepW - (left + 12 + 8));
  // The row is at least one tool high, so the steppers fit beside a one-line hint, and it grows
  // when the hint wraps.
  const float hintH = std::max(textSize(hint, 11, Stack::UI, Weight::Regular, wrap).y, kToolSize);
  const float y1 = o.y + 8, cy1 = y1 + hintH / 2;
  drawIcon(dl, "iconWarning", ImVec2(left, cy1 - 6), 12, col(p.Warning));
  const ImVec2 hs = textSize(hint, 11, Stack::UI, Weight::Regular, wrap);
  ImGui::SetCursorScreenPos(ImVec2(left + 12 + 8, cy1 - hs.y / 2));
  drawText(hint, 11, p.Warning, Stack::UI, Weight::Regular, wrap);
  if (steppers) {
    ImGui::SetCursorScreenPos(ImVec2(right - 2 * kToolSize - 8, cy1 - kToolSize / 2));
    if (iconTool("iconArrowUp", locales::WorkbenchPrevConflict())) workbenchFace->selectAdjacentConflict(-1);
    ImGui::SameLine(0, 8);
    if (iconTool("iconArrowDown", locales::WorkbenchNextConflict())) workbenchFace->selectAdjacentConflict(1);
  }

  // Second row: the editors, copying the path, the three resolutions and a menu.
  const float y2 = y1 + hintH + 6;
  ImGui::SetCursorScreenPos(ImVec2(left, y2));
  // Uses a fixed ID instead of iconTool's translated name, because the tooltip and the probe label
  // are two different strings for this button.
  ImGui::PushID("conflict-blocks");
  if (toolButton("iconLayers", "", "", false, locales::WorkbenchConflictBlocks().c_str()))
    conflictsFace->openConflictBlocks(path);
  ImGui::PopID();
  probeItem(locales::WorkbenchConflictBlocksOpen(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImGui::SameLine(0, 6);
  if (iconTool("iconSplit", locales::WorkbenchThreeWay())) threeWayFace->openThreeWay(path);
  ImGui::SameLine(0, 6);
  if (iconTool("iconCopy", locales::WorkbenchCopyPath())) win->copyToClipboard(path);

  const std::string ours = locales::WorkbenchUseOurs(), theirs = locales::WorkbenchUseTheirs(),
                    both = locales::WorkbenchUseBoth();
  // An unset or non-positive theme spacing falls back to 4, so each ghost button is estimated as
  // its text width plus 7 * 4 = 28. The estimate has to agree with what ghostButton draws for the
  // row to end at the right edge.
  const float s = frame().theme.Spacing > 0 ? frame().theme.Spacing : 4;
  auto ghostW = [&](const std::string& l) { return textSize(l, 12.5f).x + 7 * s; };
  const float resolveW = ghostW(ours) + ghostW(theirs) + ghostW(both) + kToolSize + 3 * 6;
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - resolveW), y2));
  // The resolution is passed as a fixed keyword, not as the label, which changes with the
  // language.
  if (ghostButton(ours)) workbenchFace->resolveConflictPath(path, "ours");
  ImGui::SameLine(0, 6);
  if (ghostButton(theirs)) workbenchFace->resolveConflictPath(path, "theirs");
  ImGui::SameLine(0, 6);
  if (ghostButton(both)) workbenchFace->resolveConflictPath(path, "both");
  ImGui::SameLine(0, 6);
  if (iconTool("iconMore", locales::WorkbenchMoreActions())) openPopupFromItem("##conflict-more");
  if (beginPopupInWindow("##conflict-more")) {
    if (ImGui::MenuItem(locales::WorkbenchOpenExternal().c_str())) win->shown().openOutside(path);
    if (ImGui::MenuItem(locales::WorkbenchRerereOpen().c_str())) rerereFace->openRerere();
    ImGui::EndPopup();
  }
  // The height follows from the rows instead of a constant: with a one-line hint, y2 is 8 + 26 + 6
  // = 40 below the top and the bar is 40 + 26 + 8 = 74 high.
  const float h = y2 + kToolSize + 8 - o.y;
  dl->AddLine(ImVec2(o.x, o.y + h - 1), ImVec2(o.x + w, o.y + h - 1), col(p.BorderSoft));
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + h));
}

// [SECTION] Reload bar

void DiffView::diffReloadBar() {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 o = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const float left = o.x + 14, right = o.x + w - 14;
  const std::string refresh = locales::WorkbenchRefresh(), output = locales::WorkbenchGitOutput();
  // Without a repository root the output button is dropped, and its width leaves the sum below, so
  // the message gets that room.
  const bool repo = !win->shownRepo().Root.empty();
  const float s = frame().theme.Spacing > 0 ? frame().theme.Spacing : 4;
  auto ghostW = [&](const std::string& l) { return textSize(l, 12.5f).x + 7 * s; };
  const float buttons = ghostW(refresh) + (repo ? ghostW(output) + 8 : 0);
  const std::string text = locales::WorkbenchDiffReload();
  const float wrap = std::max(40.f, right - buttons - 8 - (left + 12 + 8));
  const ImVec2 ts = textSize(text, 10.5f, Stack::UI, Weight::Regular, wrap);
  // The message sets the height once it is taller than a tool: 40 pixels of wrapped text give 56,
  // a single line gives 42.
  const float inner = std::max(ts.y, kToolSize), h = 8 + inner + 8, cy = o.y + h / 2;
  // The text has to be measured first because this background needs the final height, and it must
  // be painted before the icon and text, since a draw list paints in call order.
  dl->AddRectFilled(o, ImVec2(o.x + w, o.y + h), col(p.DangerWash));
  drawIcon(dl, "iconWarning", ImVec2(left, cy - 6), 12, col(p.Danger));
  ImGui::SetCursorScreenPos(ImVec2(left + 20, cy - ts.y / 2));
  drawText(text, 10.5f, p.Danger, Stack::UI, Weight::Regular, wrap);
  ImGui::SetCursorScreenPos(ImVec2(right - buttons, cy - 12));
  // Refresh runs the load again; the bar goes away once diffHeader finds gitDiffFailed cleared.
  if (ghostButton(refresh)) loadGitDiff();
  if (repo) {
    ImGui::SameLine(0, 8);
    if (ghostButton(output)) outputFace->openOutput();
  }
  ImGui::SetCursorScreenPos(ImVec2(o.x, o.y + h));
}

}  // namespace fq::views
