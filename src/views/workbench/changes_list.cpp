// The changes list of the queue: rows drawn through the shared list widget,
// its keys, its empty states, the status chip and count badge, and the
// context menu of a file row.
#include "views/workbench/workbench.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/history/blame_face.h"
#include "views/conflicts/conflicts_face.h"
#include "views/history/history_pane_face.h"
#include "views/ui/icons.h"
#include "views/ui/row_menu.h"
#include "views/stashes/stashes_pane_face.h"
#include "views/ui/widgets.h"
#include "views/tools/worktrees_panel_face.h"

namespace fq::views {

namespace {

// A flat row holds two lines, the name and its folder; a tree row holds the name alone.
constexpr float kFlatRowHeight = 46;
constexpr float kTreeRowHeight = 24;

// Rows are a snapshot and refer to the status by position, so the position is checked against the
// status of this moment. The pointer lasts no longer than that status.
const model::Change* changeAt(const Workbench& wb, const workbenchRow& r) {
  const auto& changes = wb.shown().gitStatus->Changes;
  if (r.Change < 0 || static_cast<size_t>(r.Change) >= changes.size()) return nullptr;
  return &changes[static_cast<size_t>(r.Change)];
}

}  // namespace

// [SECTION] Chip and badge

std::string_view changeSideLetter(const model::Change& c, bool staged) {
  // A file added and then edited has "A" in the index and "M" in the worktree, and each group
  // shows its own letter. A side without a change, empty or ".", falls back to StatusLetter. The
  // view points into c.
  if (c.Conflict || c.Untracked) return c.StatusLetter;
  const std::string& side = staged ? c.Index : c.Worktree;
  return side.empty() || side == "." ? std::string_view(c.StatusLetter) : std::string_view(side);
}

// Without a given side the staged one wins, so a partly staged file shows its index letter.
statusChipLook statusChipStyle(const model::Change& c) { return statusChipStyle(c, c.Staged); }

statusChipLook statusChipStyle(const model::Change& c, bool staged) {
  const designPalette& p = frame().pal;
  statusChipLook out;
  const std::string_view letter = changeSideLetter(c, staged);
  out.letter = letter.empty() ? "M" : std::string(letter);
  // The conflict flag is tested before the other letters, so a conflicted file gets the warning
  // colours whatever its letter says. Letters without a branch of their own, "M" among them, take
  // the muted look.
  if (c.Conflict || out.letter == "U") {
    out.fill = p.WarnWash, out.text = p.Warning, out.token = "Warning";
  } else if (out.letter == "A" || out.letter == "?") {
    out.fill = p.AddWash, out.text = p.Success, out.token = "Success";
  } else if (out.letter == "D") {
    out.fill = p.DelWash, out.text = p.Danger, out.token = "Danger";
  } else if (out.letter == "R") {
    out.fill = p.AccentSoft, out.text = p.Accent, out.token = "Accent";
  } else {
    out.fill = p.ChromeAlt, out.text = p.TextMuted, out.token = "TextMuted";
  }
  return out;
}

void statusChip(const model::Change& c) { statusChip(c, c.Staged); }

void statusChip(const model::Change& c, bool staged) {
  const statusChipLook look = statusChipStyle(c, staged);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, ImVec2(pos.x + 16, pos.y + 16), col(look.fill), 3);
  const ImVec2 ts = textSize(look.letter, 9.5f, Stack::Mono);
  drawTextAt(dl, ImVec2(pos.x + (16 - ts.x) / 2, pos.y + (16 - ts.y) / 2), look.letter, 9.5f, look.text, Stack::Mono);
  // Drawing through the draw list does not move ImGui's cursor; the dummy item reserves the 16 by
  // 16 square so that what follows is laid out after the chip.
  ImGui::Dummy(ImVec2(16, 16));
}

void changesCountBadge(int n) {
  if (n < 1) return;
  const designPalette& p = frame().pal;
  const std::string text = std::to_string(n);
  const ImVec2 ts = textSize(text, 10, Stack::Mono);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  // The text gets 6 pixels on each side but the badge is at least 18 wide: text 5 wide gives 18,
  // text 14 wide gives 26.
  const float w = std::max(ts.x + 12, 18.f), h = ts.y + 2;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(pos, ImVec2(pos.x + w, pos.y + h), col(p.ChromeAlt), 4);
  drawTextAt(dl, ImVec2(pos.x + (w - ts.x) / 2, pos.y + 1), text, 10, p.TextMuted, Stack::Mono);
  ImGui::Dummy(ImVec2(w, h));
}

std::string changeRowTooltip(const model::Change& c) {
  if (c.Additions <= 0 && c.Deletions <= 0) return c.Path;
  return c.Path + "\n+" + std::to_string(c.Additions) + " \u2212" + std::to_string(c.Deletions);
}

// Twelve pixels a level up to depth 10; from there on the indent stays at 120, so deep folders do
// not push names out of the row.
float changeRowIndent(int depth) { return std::min(12.f * static_cast<float>(depth), 120.f); }

// [SECTION] The list

void Workbench::changesList() {
  if (gitRows->empty()) {
    // Waiting or stale status is tested first, so no empty state is claimed before the answer is
    // in. If none of the cases applies, nothing is drawn.
    if (shown().gitStatusWait || shown().gitStatusStale) {
      paneSpinner();
    } else if (shown().gitRepo.Bare) {
      emptyStateActions(locales::WorkbenchBareNoChanges(), locales::WorkbenchBareHint(), [this] {
        if (secondaryButton(locales::WorkbenchHistory(), false)) win->showWorkbenchTab(WorkbenchTab::History);
        ImGui::SameLine(0, 8);
        if (secondaryButton(locales::WorkbenchWorktrees(), false)) worktreesFace->openWorktrees();
      });
    } else if (!base::TrimSpace(gitSearch).empty()) {
      emptyState(locales::WorkbenchSearchEmpty(), "");
    }
    return;
  }
  // The style change is taken back by restore() right after the list is drawn, so the menus below
  // do not inherit it.
  const auto restore = softSelection();
  SelectListOptions opts;
  opts.rowHeight = win->settingsView().gitTreeMode ? kTreeRowHeight : kFlatRowHeight;
  const float side = win->settingsView().gitTreeMode ? 12 : 8;
  opts.padding = ImVec4(0, side, 4, side);
  // A focus request is used up by the one frame that grants it; left standing, it would pull the
  // focus back to the list each frame.
  opts.takeFocus = focus.want == FocusRegion::List;
  if (opts.takeFocus) focus.want = FocusRegion::None;
  const SelectListResult res =
      selectList("##changes-list", gitListBinding(), gitListRows(), opts, [this](const SelectListRow& r) { changeRow(r); });
  restore();
  gitRowsShown = {res.firstShown, res.endShown};
  focus.drawn |= focusBit(FocusRegion::List);
  if (res.focused) focus.held = FocusRegion::List;

  const workbenchRows& rows = *gitRows;
  if (res.clicked >= 0 && static_cast<size_t>(res.clicked) < rows.size() &&
      !rows[static_cast<size_t>(res.clicked)].isFile())
    toggleCollapsedDir(rows[static_cast<size_t>(res.clicked)].Path);
  if (res.context >= 0 && static_cast<size_t>(res.context) < rows.size() &&
      rows[static_cast<size_t>(res.context)].isFile()) {
    // The row is remembered because the menu stays open over later frames, when res.context no
    // longer names it.
    gitMenuRow = res.context;
    openRowMenu("##change-row-menu", res);
  }
  // Runs whether or not a row was clicked in this frame, since an open menu has to be drawn again
  // each time.
  changeRowMenu();
  if (res.focused) {
    const ImGuiIO& io = ImGui::GetIO();
    if (!io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper) {
      // The false turns key repeat off, so holding Space acts once instead of staging and
      // unstaging in turn.
      auto pressed = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false); };
      if (pressed(ImGuiKey_Space))
        stageSelected();
      else if (pressed(ImGuiKey_Backspace) || pressed(ImGuiKey_Delete))
        discardSelectedChanges();
    } else if (findKeyPressed()) {
      // The list's find is its filter field above it.
      focus.askSearch();
      win->redraw();
    }
  }
  if (res.selectionChanged) {
    // The widget has already written gitSelected through the binding; selectGitRow brings the
    // path, the side and the diff in line with it, and ignores rows that are not files.
    selectGitRow(gitSelected);
    if (compactLayout) closeQueueDrawer();
  }
}

// Draws one row for the list widget, either as a group or folder line or as a file line. The clip
// rectangle pushed near the top must be popped on each way out, including the early returns.
void Workbench::changeRow(const SelectListRow& lr) {
  const designPalette& p = frame().pal;
  const workbenchRows& rows = *gitRows;
  if (lr.index >= rows.size()) return;
  const workbenchRow& r = rows[lr.index];
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float h = lr.max.y - lr.min.y;
  const bool groupHeader = !r.Header.empty() && !r.Dir;
  if (groupHeader)
    dl->AddRectFilled(lr.min, lr.max, col(p.Surface));
  else
    rowBackground(dl, lr.min, lr.max, lr.selected || lr.chosen, lr.hovered, 5);
  dl->PushClipRect(lr.min, lr.max, true);
  const float mid = lr.min.y + h / 2;
  if (!r.isFile()) {
    // The lookup goes through count and at, because operator[] would insert an entry for each row
    // drawn.
    const bool folded = gitCollapsedDirs.count(r.Path) && gitCollapsedDirs.at(r.Path);
    float x = lr.min.x + (r.Dir ? changeRowIndent(r.Depth) : 0) + 6;
    drawIcon(dl, folded ? "iconChevronRight" : "iconChevronDown", ImVec2(x, mid - 6), 12, col(p.TextFaint));
    x += 16;
    if (r.Dir) {
      drawIcon(dl, "iconFolder", ImVec2(x, mid - 6.5f), 13, col(p.TextFaint));
      x += 17;
    }
    const float size = r.Dir || win->settingsView().gitTreeMode ? 11.5f : 11;
    // A group's name is read when drawn: the rows are built again only when the
    // status changes, not when the language does.
    const std::string& label = groupHeader ? changeGroupLabel(r.Group) : r.Header;
    const ImVec2 ts = textSize(label, size, Stack::UI, r.Dir ? Weight::Medium : Weight::SemiBold);
    drawTextAt(dl, ImVec2(x, mid - ts.y / 2), label, size, p.TextMuted, Stack::UI,
               r.Dir ? Weight::Medium : Weight::SemiBold);
    probeItem(label, ImVec2(x, mid - ts.y / 2), ImVec2(x + ts.x, mid + ts.y / 2));
    float right = lr.max.x - 6;
    const std::string count = std::to_string(r.Count);
    // The same width formula as in changesCountBadge. The two must agree, since the badge is
    // placed by its right edge and the buttons start to its left.
    const float badgeW = std::max(textSize(count, 10, Stack::Mono).x + 12, 18.f);
    ImGui::SetCursorScreenPos(ImVec2(right - badgeW, mid - 8));
    changesCountBadge(r.Count);
    right -= badgeW + 4;
    if (groupHeader) {
      struct btn {
        const char* icon;
        std::string label, op;
        bool danger;
        void (Workbench::*action)();
      };
      std::vector<btn> buttons;
      // Staged files can be unstaged, unstaged ones staged or discarded, and the conflicts group
      // gets no button at all.
      if (r.Group == 0) buttons.push_back({"iconMinusSquare", locales::WorkbenchUnstageAll(), "unstage-all", false, &Workbench::unstageAllChanges});
      if (r.Group == 1) {
        buttons.push_back({"iconPlusSquare", locales::WorkbenchStageAll(), "stage-all", false, &Workbench::stageAllChanges});
        buttons.push_back({"iconTrash", locales::WorkbenchDiscardUnstaged(), "discard-unstaged", true, &Workbench::requestDiscardUnstaged});
      }
      // Buttons are placed from the right edge inwards, 26 pixels each, so walking the list
      // backwards shows them in the order it was filled.
      for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        right -= 26;
        ImGui::SetCursorScreenPos(ImVec2(right, mid - 12));
        if (changesBatchIconButton(it->icon, it->label, it->op, it->danger)) (this->*(it->action))();
      }
    }
    // The row shows just the folder's own name, so the tooltip gives the full path.
    if (r.Dir && lr.hovered) listRowTooltip(changeTreeDirTip(r.Path));
    dl->PopClipRect();
    return;
  }
  const model::Change* c = changeAt(*this, r);
  // A row whose position is outside the current status shows its background and nothing else.
  if (!c) {
    dl->PopClipRect();
    return;
  }
  const auto [dir, name] = changePathParts(c->Path);
  // Each badge starts 6 pixels after the right edge of the one before, read from the item just
  // drawn; a badge that is off takes no room.
  auto badges = [&](float x, float y) {
    for (auto [on, text] : {std::pair{c->Submodule, locales::WorkbenchSubmodule()}, std::pair{c->LFS, locales::WorkbenchLFS()}}) {
      if (!on) continue;
      ImGui::SetCursorScreenPos(ImVec2(x, y));
      badge(text);
      x = ImGui::GetItemRectMax().x + 6;
    }
  };
  if (win->settingsView().gitTreeMode) {
    // The 16 skips the width a folder's chevron takes, so a file's chip lines up with the folder
    // icons of the same depth.
    float x = lr.min.x + changeRowIndent(r.Depth) + 6 + 16;
    ImGui::SetCursorScreenPos(ImVec2(x, mid - 8));
    statusChip(*c, r.Staged);
    x += 22;
    const ImVec2 ts = textSize(name, 11.5f, Stack::Mono, Weight::Medium);
    drawTextAt(dl, ImVec2(x, mid - ts.y / 2), name, 11.5f, p.Text, Stack::Mono, Weight::Medium);
    badges(x + ts.x + 6, mid - 8);
  } else {
    float x = lr.min.x + 12;
    const float top = lr.min.y + 8;
    ImGui::SetCursorScreenPos(ImVec2(x, top));
    statusChip(*c, r.Staged);
    x += 24;
    const ImVec2 ts = textSize(name, 12.5f, Stack::Mono, Weight::Medium);
    drawTextAt(dl, ImVec2(x, top), name, 12.5f, p.Text, Stack::Mono, Weight::Medium);
    badges(x + ts.x + 6, top);
    // Files in the repository's top folder have an empty dir and leave the second line blank.
    if (!dir.empty()) drawTextAt(dl, ImVec2(x, top + ts.y + 4), dir, 10, p.TextFaint, Stack::Mono);
  }
  dl->PopClipRect();
  if (lr.hovered) {
    // The tooltip reads the row's rectangle, which the row's own button holds.
    ImGui::SetCursorScreenPos(lr.min);
    ImGui::Dummy(ImVec2(lr.max.x - lr.min.x, h));
    listRowTooltip(changeRowTooltip(*c));
  }
}

// Entries run after the menu has closed, so they hold their own copy of the path rather than a
// reference to the row. The stage entry keeps the row index instead, because a path alone does not
// tell the staged row of a file from its unstaged one.
std::vector<MenuEntry> Workbench::changeRowMenuEntries(int i) {
  const workbenchRows& rows = *gitRows;
  if (i < 0 || static_cast<size_t>(i) >= rows.size() || !rows[static_cast<size_t>(i)].isFile()) return {};
  const workbenchRow& row = rows[static_cast<size_t>(i)];
  const model::Change* c = changeAt(*this, row);
  // If the change is gone, the row's own path is used, and the menu treats the file as not
  // conflicted.
  const std::string path = c ? c->Path : row.Path;
  std::vector<MenuEntry> out;
  out.push_back({row.Staged ? locales::WorkbenchUnstage() : locales::WorkbenchStage(), [this, i] { stageRow(i); }});
  // A conflicted file offers its resolutions and never a discard or a stash.
  const bool conflict = c && c->Conflict;
  if (!conflict) {
    out.push_back({locales::WorkbenchDiscard(), [this, path] { requestDiscard(path); }});
    out.push_back({locales::WorkbenchStashPath(), [this, path] { stashesFace->createStashPath(path); }});
  } else {
    out.push_back({locales::WorkbenchConflictBlocks(), [this, path] { conflictsFace->openConflictBlocks(path); }});
    out.push_back({locales::WorkbenchThreeWay(), [this, path] { threeWayFace->openThreeWay(path); }});
    for (const auto& [label, choice] : {std::pair{locales::WorkbenchUseOurs(), "ours"},
                                        std::pair{locales::WorkbenchUseTheirs(), "theirs"},
                                        std::pair{locales::WorkbenchUseBoth(), "both"}})
      out.push_back({label, [this, path, choice = std::string(choice)] { resolveConflictPath(path, choice); }});
    out.push_back({locales::WorkbenchOpenExternal(), [this, path] { win->shown().openOutside(path); }});
  }
  out.push_back({});
  out.push_back({locales::WorkbenchAIHistory(), [this, path] { historyFace->showFileHistory(path); }});
  out.push_back({locales::WorkbenchBlame(), [this, path] { blameFace->openBlameRev(path, ""); }});
  out.push_back({});
  out.push_back({locales::WorkbenchCopyPath(), [this, path] {
                   if (ports::Host* host = win->windowHost()) host->Copy(path);
                   win->postToast(locales::WorkbenchCopied());
                 }});
  out.push_back({locales::WorkbenchReveal(), [this, path] { win->shown().reveal(path); }});
  // A conflicted file already got this entry among its resolutions above, so it is not added
  // twice.
  if (!conflict) out.push_back({locales::WorkbenchOpenExternal(), [this, path] { win->shown().openOutside(path); }});
  return out;
}

// The menu id must match the one changesList passes to openRowMenu. The entries are built for
// gitMenuRow, and the picked action comes back as run.
void Workbench::changeRowMenu() {
  // The entry runs after the menu closes: it may open a dialog of its own.
  if (auto run = rowMenu("##change-row-menu", [this] { return changeRowMenuEntries(gitMenuRow); }, "menu:")) run();
}

}  // namespace fq::views
