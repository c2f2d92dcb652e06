// The workbench page: the three layout classes, the queue column with its
// splitter, the narrow drawer and the AI overlay, the queue card with its
// tabs and chips, and the branch and operation labels.
#include "views/workbench/workbench.h"

#include <algorithm>
#include <utility>

#include <imgui_internal.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/agent/ai_rail_face.h"
#include "views/history/branch_detail_face.h"
#include "views/agent/branch_review_face.h"
#include "views/history/commit_detail_face.h"
#include "views/diff/diff_view_face.h"
#include "views/files/files_browser_face.h"
#include "views/ui/format.h"
#include "views/history/history_pane_face.h"
#include "views/ui/icons.h"
#include "views/ui/modal.h"
#include "views/repos/repo_rail_face.h"
#include "views/rewriting/rewrite_journal_face.h"
#include "views/stashes/stash_detail_face.h"
#include "views/stashes/stashes_pane_face.h"
#include "views/repos/welcome_face.h"
#include "views/ui/widgets.h"

namespace fq::views {

namespace {

constexpr float kTopOfOverlays = 86;
constexpr float kDrawerWidth = 300;
constexpr float kAIOverlayWidth = 320;
constexpr float kSplitter = 8;

ImVec4 vec(Color c) { return ImGui::ColorConvertU32ToFloat4(col(c)); }

// A scrim over the page below the bars; true when it was clicked.
bool scrim(const char* id) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x, vp->Pos.y + kTopOfOverlays));
  ImGui::SetNextWindowSize(ImVec2(vp->Size.x, vp->Size.y - kTopOfOverlays));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(20 / 255.f, 20 / 255.f, 19 / 255.f, 0.22f));
  ImGui::Begin(id, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing);
  const bool clicked = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(0);
  ImGui::End();
  ImGui::PopStyleColor();
  return clicked;
}

// A column above the scrim, anchored left or right, reaching the bottom.
bool beginOverlayColumn(const char* id, float width, bool right) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const float x = right ? vp->Pos.x + vp->Size.x - width : vp->Pos.x;
  ImGui::SetNextWindowPos(ImVec2(x, vp->Pos.y + kTopOfOverlays));
  ImGui::SetNextWindowSize(ImVec2(width, vp->Size.y - kTopOfOverlays));
  // The column takes the focus every frame to stay in front of the page, but
  // never from a dialog over it: that would drop the dialog's pressed button
  // (and its active text box) before the release.
  if (!anyOverlayShown()) ImGui::SetNextWindowFocus();
  ImGui::PushStyleColor(ImGuiCol_WindowBg, vec(frame().pal.Background));
  ImGui::PushStyleColor(ImGuiCol_Border, vec(frame().pal.Border));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
  return ImGui::Begin(id, nullptr,
                      ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
}

void endOverlayColumn() {
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(2);
}

}  // namespace

// [SECTION] Labels

std::string Workbench::branchLabel() const { return branchLabelOf(shown().gitRepo, *shown().gitStatus); }

std::string branchLabelOf(const model::Repo& r, const model::Worktree& st) {
  if (!st.Detached && (!r.Branch.empty() || r.Head.empty())) {
    if (!st.Branch.empty()) return st.Upstream.empty() ? st.Branch : st.Branch + " → " + st.Upstream;
    if (r.Unborn) return "main · " + locales::WorkbenchUnborn();
    return r.Branch;
  }
  return "HEAD " + r.Head.substr(0, kHeadLabelLength);
}

std::string Workbench::branchPillLabel() const {
  const model::Repo& r = shown().gitRepo;
  const model::Worktree& st = *shown().gitStatus;
  if (!st.Detached && (!r.Branch.empty() || r.Head.empty())) {
    if (!st.Branch.empty()) return st.Branch;
    if (r.Unborn) return "main · " + locales::WorkbenchUnborn();
    return r.Branch;
  }
  return "HEAD " + r.Head.substr(0, kHeadLabelLength);
}

// [SECTION] Page

void Workbench::workbenchMain(const std::function<void()>& frameBanners) {
  const designPalette& p = frame().pal;
  if (shown().gitRepo.Root.empty()) {
    if (gitRecentLoaded) {
      welcomeFace->workbenchWelcome();
      return;
    }
    const ImVec2 pos = ImGui::GetCursorScreenPos(), avail = ImGui::GetContentRegionAvail();
    spinner(ImVec2(pos.x + avail.x / 2, pos.y + avail.y / 2), 8, p.TextMuted);
    return;
  }
  // A click places the focus itself; a request still waiting for its region goes.
  if (ImGui::IsMouseClicked(0)) {
    focus.want = FocusRegion::None;
    focus.onUndo = false;
  }
  if (shown().gitRepo.ID != focus.repo) {
    focus.repo = shown().gitRepo.ID;
    if (shownWorkbenchTab() == WorkbenchTab::Changes) focus.want = FocusRegion::List;
  }
  focus.drawn = 0;
  focus.held = focus.onUndo ? FocusRegion::Undo : FocusRegion::None;
  const float W = win->windowSize().first, R = repoRailFace->width();
  const bool narrow = W - R < 900, wide = W - R >= 1280;
  const float queueW = displayedQueueWidth(W);

  // The page's colour is the window's background, which the frame's clear
  // has painted under the page, its main area and its columns already:
  // painted again, each frame would fill most of the window once more for
  // each of them, which a software renderer pays for by the pixel. What they
  // hold still finds the page's colour for its own children.
  auto beginUnpainted = [](const char* id, ImVec2 size, ImGuiWindowFlags flags) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild(id, size, false, flags);
    ImGui::PopStyleColor();
  };
  ImGui::PushStyleColor(ImGuiCol_ChildBg, vec(p.Background));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(10, 10));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10, 10));
  beginUnpainted("##workbench-page", ImVec2(0, 0),
                 ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                     ImGuiWindowFlags_NoScrollWithMouse);
  frameBanners();
  const float barH = shown().gitRepo.Bare ? 44 : (compactLayout ? 148 : 116);
  const float mainH = std::max(ImGui::GetContentRegionAvail().y - barH - 10, 80.f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  beginUnpainted("##workbench-main", ImVec2(0, mainH), ImGuiWindowFlags_NoScrollbar);
  if (narrow) {
    viewerPane();
  } else {
    beginUnpainted("##queue-column", ImVec2(queueW, 0), ImGuiWindowFlags_NoScrollbar);
    changesPane();
    ImGui::EndChild();
    ImGui::SameLine(0, 0);
    queueSplitter(W, queueW);
    ImGui::SameLine(0, 0);
    const float aiW = wide && aiRailFace->aiRailShown() ? 330 : 0;
    beginUnpainted("##viewer-column", ImVec2(-aiW, 0), ImGuiWindowFlags_NoScrollbar);
    viewerPane();
    ImGui::EndChild();
    if (aiW > 0) {
      ImGui::SameLine(0, 10);
      ImGui::BeginChild("##ai-rail", ImVec2(0, 0), false);
      aiRailFace->aiRail();
      ImGui::EndChild();
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  commitBar();
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();

  if (narrow && queueOpen) queueDrawer();
  if (aiRailFace->aiRailShown() && !wide) {
    if (scrim("##ai-scrim")) {
      aiRailFace->closeAIRail();
      win->redraw();
    }
    if (beginOverlayColumn("##ai-overlay", kAIOverlayWidth, true)) aiRailFace->aiRail();
    endOverlayColumn();
  }

  // Ctrl+Enter commits only while this page shows a repository.
  const ImGuiIO& io = ImGui::GetIO();
  if (io.KeyCtrl && !io.KeyShift && !io.KeyAlt && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false))
    commit();
  workbenchFocusKeys();
}

void Workbench::workbenchFocusKeys() {
  const ImGuiIO& io = ImGui::GetIO();
  // The notice went (its time ran out, or another tab shows): so did its stop.
  if (focus.onUndo && (shownWorkbenchTab() != WorkbenchTab::Changes || !(focus.drawn & focusBit(FocusRegion::Undo)))) {
    focus.onUndo = false;
    focus.held = FocusRegion::None;
  }
  if (shownWorkbenchTab() != WorkbenchTab::Changes || io.KeyCtrl || io.KeyAlt || io.KeySuper) return;
  // A dialog or a menu keeps Tab for its own fields.
  if (anyOverlayShown() || ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) return;
  // A held Tab steps once: the stop it lands on is where the next keys go.
  const bool tab = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Tab), false);
  if (focus.held == FocusRegion::Undo && !tab) {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Space), false) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false)) {
      focus.onUndo = false;
      focus.want = FocusRegion::List;
      restoreLastSnapshot();
      win->redraw();
    }
    return;
  }
  if (!tab) return;
  // Focus held by no region of the tab (a toolbar button, say) only moves
  // when nothing else reads the keys.
  if (focus.held == FocusRegion::None && ImGui::GetActiveID() != 0) return;
  const FocusRegion to = nextFocusRegion(focus.held, io.KeyShift, focus.drawn);
  if (to == FocusRegion::None) return;
  // The framework's own tabbing would move inside the pane the focus leaves.
  ImGui::NavMoveRequestCancel();
  if (ImGui::GetActiveID() != 0) ImGui::ClearActiveID();
  focus.onUndo = to == FocusRegion::Undo;
  if (focus.onUndo) {
    // No widget of the framework holds the focus, so Space and Enter reach the stop alone.
    ImGui::SetWindowFocus(nullptr);
    focus.want = FocusRegion::None;
  } else {
    focus.want = to;
  }
  win->redraw();
}

void Workbench::queueDrawer() {
  if (scrim("##queue-scrim")) {
    closeQueueDrawer();
    win->redraw();
    return;
  }
  if (beginOverlayColumn("##queue-drawer", kDrawerWidth, false)) changesPane();
  endOverlayColumn();
}

void Workbench::queueSplitter(float W, float columnWidth) {
  const designPalette& p = frame().pal;
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetContentRegionAvail().y;
  ImGui::InvisibleButton("workbench-queue-split", ImVec2(kSplitter, h));
  probeItem(locales::WorkbenchQueueSplitter(), pos, ImVec2(pos.x + kSplitter, pos.y + h));
  const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive(), focused = ImGui::IsItemFocused();
  if (hovered || active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  if (hovered && !active) listRowTooltip(locales::WorkbenchQueueSplitterHint());
  if (active) {
    queueSplitDragging = true;
    const float dx = ImGui::GetIO().MouseDelta.x;
    if (dx != 0) setQueueWidth(false, columnWidth + dx, W);
  } else if (queueSplitDragging) {
    // The drag writes the setting once, at its end.
    queueSplitDragging = false;
    if (workbenchWidth != win->storedSettings().Git.QueueWidth) setQueueWidth(true, workbenchWidth, W);
  }
  if (hovered && ImGui::IsMouseDoubleClicked(0)) setQueueWidth(true, kQueueDefaultWidth, W);
  const ImGuiIO& io = ImGui::GetIO();
  if (focused && !io.KeyCtrl && !io.KeyShift && !io.KeyAlt) {
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_LeftArrow))) setQueueWidth(true, columnWidth - 16, W);
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_RightArrow))) setQueueWidth(true, columnWidth + 16, W);
  }
  if (hovered || active || focused) {
    const float cx = pos.x + kSplitter / 2, cy = pos.y + h / 2;
    ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(cx - 2, cy - 16), ImVec2(cx + 2, cy + 16),
                                              col(active ? p.TextMuted : p.TextFaint), 2);
  }
}

void Workbench::viewerPane() {
  viewerCard([this] {
    if (shownWorkbenchTab() == WorkbenchTab::History)
      commitDetailFace->commitDetailPane();
    else if (shownWorkbenchTab() == WorkbenchTab::Branches)
      branchDetailFace->branchDetailPane();
    else if (shownWorkbenchTab() == WorkbenchTab::Stashes)
      stashDetailFace->stashDetailPane();
    else if (shownWorkbenchTab() == WorkbenchTab::Files)
      filesFace->filesPreviewPane();
    else
      diffFace->diffPane();
  });
}

// [SECTION] Queue card

void Workbench::setWorkbenchTab(WorkbenchTab tab) {
  focus.want = tabListRegion(tab);
  if (tab != shownWorkbenchTab()) {
    setShownWorkbenchTab(tab);
    loadWorkbenchTab(tab);
  }
  win->redraw();
}

void Workbench::loadWorkbenchTab(WorkbenchTab tab) {
  // The Changes tab's rows need no load, the status refresh keeps them
  // current; only the diff a refresh on another tab left unread.
  switch (tab) {
    case WorkbenchTab::Changes: diffFace->loadDeferredGitDiff(); break;
    case WorkbenchTab::Files: filesFace->reloadFilesRoot(); break;
    // A first page already on its way answers the tab as well.
    case WorkbenchTab::History:
      if (!historyFace->historyReloading()) historyFace->reloadHistory();
      break;
    case WorkbenchTab::Branches: branchesFace->reloadBranches(); break;
    case WorkbenchTab::Stashes: stashesFace->reloadStashes(); break;
    default: break;
  }
}

tabCount countOfTab(size_t n) {
  const std::string text = std::to_string(n);
  return {text, n > 0 ? text : ""};
}

tabCount historyTabCount(size_t loaded, bool hasMore, int64_t total) {
  if (!hasMore) return countOfTab(loaded);
  const std::string text = std::to_string(loaded) + "+";
  if (total <= static_cast<int64_t>(loaded)) return {text, text};
  return {text, locales::WorkbenchHistoryLoadedOf(std::to_string(loaded), std::to_string(total))};
}

void Workbench::queueTab(WorkbenchTab tab, const char* icon, const std::string& label, const tabCount& count) {
  const designPalette& p = frame().pal;
  const bool active = shownWorkbenchTab() == tab;
  ButtonStyle st;
  st.height = 30;
  st.radius = 5;
  st.hover = p.Hover;
  st.pressed = p.Hover;
  if (active) {
    st.fill = p.Surface;
    st.border = p.BorderStrong;
  }
  const float avail = ImGui::GetContentRegionAvail().x;
  st.minWidth = avail;
  const bool showCount = !count.text.empty();
  const std::string& n = count.text;
  const std::string tip = count.detail.empty() ? label : label + " · " + count.detail;
  ImGui::PushID(static_cast<int>(tab));
  const bool clicked = buttonBox(
      "tab", label, st, true,
      [&](ImVec2 o, bool draw) {
        const float iw = 14, gap = 4;
        const ImVec2 ns = showCount ? textSize(n, 9.5f, Stack::Mono) : ImVec2(0, 0);
        const float w = iw + (showCount ? gap + ns.x : 0);
        if (draw) {
          ImDrawList* dl = ImGui::GetWindowDrawList();
          drawIcon(dl, icon, o, iw, col(active ? p.Text : p.TextMuted));
          if (showCount)
            drawTextAt(dl, ImVec2(o.x + iw + gap, o.y + (iw - ns.y) / 2), n, 9.5f, active ? p.TextMuted : p.TextFaint,
                       Stack::Mono);
        }
        return ImVec2(w, iw);
      },
      tip.c_str());
  if (showCount) probeItem("tab " + label + " " + n, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImGui::PopID();
  if (clicked) setWorkbenchTab(tab);
}

ButtonStyle chromeChipStyle(bool active) {
  const designPalette& p = frame().pal;
  ButtonStyle st;
  st.height = 26;
  st.minWidth = 28;
  st.radius = 5;
  st.hover = p.ChromeAlt;
  st.pressed = p.ChromeAlt;
  if (active) st.fill = p.ChromeAlt;
  return st;
}

void Workbench::sortModeChip(int mode, const char* icon, const std::string& label) {
  if (iconChromeChip(icon, label, win->settingsView().gitSortMode == mode)) setGitSortMode(mode);
}

void Workbench::treeModeChip() {
  const bool tree = win->settingsView().gitTreeMode;
  if (iconChromeChip(tree ? "iconTree" : "iconList", tree ? locales::WorkbenchTree() : locales::WorkbenchFlat(), true))
    setGitTreeMode(!tree);
}

void Workbench::showUntrackedChip() {
  WindowSettings& prefs = win->settingsView();
  if (!iconChromeChip("iconPlusCircle", locales::WorkbenchShowUntracked(), prefs.gitShowUntracked)) return;
  prefs.gitShowUntracked = !prefs.gitShowUntracked;
  win->updateSettings([on = prefs.gitShowUntracked](config::Settings& s) -> Err {
    s.Git.ShowUntracked = on;
    return nullptr;
  });
  // The index stays: the rebuilt rows are not searched for the selected path.
  syncGitRows();
  win->redraw();
}

void Workbench::takeSearchFocus() {
  if (std::exchange(focus.searchWant, false)) ImGui::SetKeyboardFocusHere();
}

void Workbench::changesPane() {
  const designPalette& p = frame().pal;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, vec(p.Surface));
  ImGui::PushStyleColor(ImGuiCol_Border, vec(p.Border));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 10));
  ImGui::BeginChild("##changes-pane", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar);
  // The lists in the card show its colour through: ImGui paints a child's
  // colour over its parent's, and on the same colour that is only another
  // fill of their area each frame.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorScreenPos(ImVec2(origin.x + 12, origin.y + 12));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(w - 24);
  // Tab strip.
  {
    const ImVec2 s = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(s, ImVec2(s.x + w - 24, s.y + 38), col(p.ChromeAlt), 7);
    ImGui::SetCursorScreenPos(ImVec2(s.x + 4, s.y + 4));
    const float tabW = (w - 24 - 8 - 4 * 3) / 5;
    struct tabDef {
      const char* icon;
      std::string label;
      tabCount count;
    };
    const tabDef tabs[] = {
        {"iconFolder", locales::WorkbenchFilesTab(), {}},
        {"iconDocuments", locales::WorkbenchChanges(), countOfTab(shown().gitStatus->Changes.size())},
        {"iconClock", locales::WorkbenchHistory(),
         historyTabCount(historyFace->shownHistory().size(), historyFace->historyHasMore(), historyFace->historyTotal())},
        {"iconBranch", locales::WorkbenchBranches(), countOfTab(branchesFace->shownBranches().size())},
        {"iconArchive", locales::WorkbenchStashTab(), countOfTab(stashesFace->shownStashes().size())},
    };
    for (int i = 0; i < 5; ++i) {
      if (i > 0) ImGui::SameLine(0, 3);
      ImGui::BeginChild(("##tab" + std::to_string(i)).c_str(), ImVec2(tabW, 30), false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
      queueTab(static_cast<WorkbenchTab>(i), tabs[i].icon, tabs[i].label, tabs[i].count);
      ImGui::EndChild();
    }
    ImGui::SetCursorScreenPos(ImVec2(s.x, s.y + 38 + 10));
  }
  // Per-tab controls.
  switch (shownWorkbenchTab()) {
    case WorkbenchTab::Files: break;
    case WorkbenchTab::History:
      // The search grows; the journal's chip keeps its width at the end of the row.
    {
      // The review chip only with an agent service and a repository to review.
      const bool review = win->svc().AI && win->repoReady();
      const float fieldW = w - 24 - 28 - 4 - (review ? 28 + 4 : 0);
      const ImVec2 row = ImGui::GetCursorScreenPos();
      takeSearchFocus();
      queueSearchField(historyFace->historySearchText(), locales::WorkbenchHistorySearchPlaceholder(),
                       [this] { historyFace->historySearchChanged(); }, nullptr, {}, fieldW);
      const ImVec2 below = ImGui::GetCursorScreenPos();
      // The field leaves the cursor under itself: the chips go back up beside it.
      ImGui::SetCursorScreenPos(ImVec2(row.x + fieldW + 4, row.y + 1));
      if (iconChromeChip("iconPencil", locales::WorkbenchRewrites(), false)) rewriteJournalFace->openRewrites();
      if (review) {
        ImGui::SameLine(0, 4);
        if (iconChromeChip("iconEye", locales::WorkbenchBranchReview(), false)) branchReviewFace->openBranchReview();
      }
      ImGui::SetCursorScreenPos(below);
    }
      break;
    case WorkbenchTab::Branches:
      takeSearchFocus();
      queueSearchField(branchesFace->branchSearchText(), locales::WorkbenchBranchSearchPlaceholder(), nullptr, nullptr,
                       {}, w - 24);
      break;
    case WorkbenchTab::Stashes:
      takeSearchFocus();
      queueSearchField(stashesFace->stashSearchText(), locales::WorkbenchStashSearchPlaceholder(),
                       [this] { stashesFace->stashSearchChanged(); }, nullptr, {}, w - 24);
      break;
    default: {
      takeSearchFocus();
      queueSearchField(gitSearch, locales::WorkbenchSearchPlaceholder(), [this] {
        syncGitRows();
        selectFirstGitRow();
      }, nullptr, {}, w - 24);
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, 3));
      sortModeChip(0, "iconSortPath", locales::WorkbenchSortPath());
      ImGui::SameLine();
      sortModeChip(1, "iconSortStatus", locales::WorkbenchSortStatus());
      ImGui::SameLine();
      sortModeChip(2, "iconSortTime", locales::WorkbenchSortTime());
      // The two view chips end at the card's inner edge; a line offset would
      // add the group's indent once more.
      ImGui::SameLine();
      const float chipsX = origin.x + w - 12 - 28 * 2 - 3;
      if (ImGui::GetCursorScreenPos().x < chipsX) ImGui::SetCursorScreenPos(ImVec2(chipsX, ImGui::GetCursorScreenPos().y));
      showUntrackedChip();
      ImGui::SameLine();
      treeModeChip();
      ImGui::PopStyleVar();
      if (shown().gitStatusStale) {
        const ImVec2 s = ImGui::GetCursorScreenPos();
        drawIcon(ImGui::GetWindowDrawList(), "iconWarning", ImVec2(s.x, s.y + 6), 13, col(p.Danger));
        ImGui::SetCursorScreenPos(ImVec2(s.x + 19, s.y));
        ImGui::AlignTextToFramePadding();
        drawText(locales::WorkbenchStatusStaleShort(), 10.5f, p.Danger, Stack::UI, Weight::Regular, w - 24 - 19 - 80);
        ImGui::SameLine(0, 6);
        if (ghostButton(locales::WorkbenchRefresh())) refreshGit();
      }
      break;
    }
  }
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  ImGui::SetCursorScreenPos(ImVec2(origin.x, ImGui::GetItemRectMax().y + 10));
  // Tab body, then the footer.
  const float bodyH = std::max(ImGui::GetContentRegionAvail().y - 38, 40.f);
  ImGui::BeginChild("##queue-body", ImVec2(0, bodyH), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
  switch (shownWorkbenchTab()) {
    case WorkbenchTab::Files: filesFace->filesQueue(); break;
    case WorkbenchTab::History: historyFace->historyPane(); break;
    case WorkbenchTab::Branches: branchesFace->branchesPane(); break;
    case WorkbenchTab::Stashes: stashesFace->stashesPane(); break;
    default: changesList(); break;
  }
  ImGui::EndChild();
  queueFooter();
  ImGui::PopStyleColor();
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(2);
}

void Workbench::forgetRecent(const std::string& path) {
  const std::string p = base::TrimSpaceCopy(path);
  if (p.empty()) return;
  std::shared_ptr<ports::RepositoriesAPI> git = win->svc().Repositories;
  win->background(
      "git.recent.forget", {},
      [git, p](const ctx::Context& c) -> Err {
        return git ? git->ForgetRecent(c, p) : ports::NotConfigured("git.recent.forget");
      },
      [this, p](Err err) {
        if (err) {
          win->reportError(err);
          return;
        }
        std::erase_if(gitRecent, [&](const model::RecentRepo& r) { return r.Path == p; });
        win->postToast(locales::WorkbenchForgotRecent());
        win->redraw();
      });
}

}  // namespace fq::views
