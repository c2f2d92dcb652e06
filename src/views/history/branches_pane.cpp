// The branches tab: loading the branch list (parked for another repository),
// its rows under "Local" and "Remote", the list with selection and
// activation, and the two context menus.
#include "views/history/history_pane.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/history/branch_detail.h"
#include "views/ui/icons.h"
#include "views/history/merge_preview.h"
#include "views/history/remotes_panel.h"
#include "views/ui/row_menu.h"
#include "views/sync/sync_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

namespace {

// Every row gets this height, headers included. branchRow centres its drawing in the rectangle it
// is handed, so the value can change without moving text off the middle.
constexpr float kBranchRowHeight = 30;

// Returns an index into list, not into the displayed rows. The current branch wins, then the first
// local one, then entry 0; an empty list gives -1. For a remote branch followed by two local ones
// of which the second is current, the result is 2; with no current branch it is 1.
int initialBranchSelection(const std::vector<model::Branch>& list) {
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].Current) return static_cast<int>(i);
  for (size_t i = 0; i < list.size(); ++i)
    if (!list[i].Remote) return static_cast<int>(i);
  return list.empty() ? -1 : 0;
}

}  // namespace

// The query runs in the background and the reply is handled in the second lambda, by which time
// another repository may be shown. The repository ID is therefore copied at the start and compared
// again when the list arrives.
void BranchesPane::reloadBranches() {
  if (!win->repoReady() || !win->svc().History) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().History;
  win->background<std::vector<model::Branch>>(
      "git.branches", {.quiet = true}, [git, repoID](const ctx::Context& c) { return git->Branches(c, repoID); },
      [this, repoID, read = win->shown().reading(Scope::Branches)](Result<std::vector<model::Branch>> list) {
        // Called ahead of every return below, so a failed reply or one for another repository is
        // recorded as landed as well.
        const auto landed = win->shown().landed(read);
        // The window has moved on to another repository. The list goes into the session memory of
        // the one it was asked for, and the visible pane stays untouched. An error is dropped
        // here, as it concerns a repository no longer on screen.
        if (repoID != win->shownRepo().ID) {
          if (!list.ok()) return;
          win->patchSession(repoID, [&list](repoSessionMemory& m) {
            m.Branches = *list;
            // Unlike initialBranchSelection there is no fallback to a local branch: without a
            // current branch the parked selection stays at -1.
            m.BranchSelected = -1;
            for (size_t i = 0; i < list->size(); ++i)
              if ((*list)[i].Current) {
                m.BranchSelected = static_cast<int>(i);
                break;
              }
          });
          return;
        }
        if (!list.ok()) {
          win->reportError(list.error());
          win->redraw();
          return;
        }
        // The order matters from here on. The selection is an index into the new list, the rows
        // are built from both, and the history filter and the commit list are refreshed once the
        // pane's own state agrees again.
        gitBranches = std::move(*list);
        gitBranchSelection.clear();
        gitBranchSelected = initialBranchSelection(gitBranches);
        rebuildBranchRows();
        historyFace->reconcileHistoryBranchFilter();
        branchDetailFace->loadBranchCommits();
        win->redraw();
      });
}

// Two index spaces meet here: gitBranchSelected counts in gitBranches, gitBranchRowSelected in the
// rows, which also hold headers and depend on the search. Src links a row back to its branch. If a
// header takes row 0 and row 1 has Src 0, selecting branch 0 selects row 1. Call this after
// changing the branches, the search text or the selected branch.
void BranchesPane::rebuildBranchRows() {
  gitBranchRows = buildBranchRows(gitBranches, gitBranchSearch, locales::WorkbenchLocalBranches(),
                                  locales::WorkbenchRemoteBranches());
  // Stays -1 when the search hides the selected branch. gitBranchSelected is kept, so the
  // highlight comes back with the next rebuild that includes the branch.
  gitBranchRowSelected = -1;
  if (gitBranchSelected < 0 || static_cast<size_t>(gitBranchSelected) >= gitBranches.size()) return;
  for (size_t i = 0; i < gitBranchRows.size(); ++i)
    if (gitBranchRows[i].Src == gitBranchSelected) {
      gitBranchRowSelected = static_cast<int>(i);
      return;
    }
}

// Hands out pointers to the pane's own members, so the list changes the selection in place and
// branchesPane reads the result from gitBranchRowSelected afterwards.
SelectListBinding BranchesPane::branchListBinding() {
  return {&gitBranchRowSelected, &gitBranchSelection, &gitBranchAnchor};
}

// The callbacks refer to gitBranchRows itself while count is a copy, so build this afresh for each
// use and do not keep it across a rebuild of the rows.
SelectListRows BranchesPane::branchListRows() const {
  SelectListRows rows;
  const auto& list = gitBranchRows;
  rows.count = list.size();
  // An index past the end yields its number as the key, so the callback has an answer without
  // reading outside the vector.
  rows.key = [&list](size_t i) { return i < list.size() ? list[i].key() : std::to_string(i); };
  rows.label = [&list](size_t i) {
    if (i >= list.size()) return std::string();
    return list[i].isHeader() ? list[i].Header : list[i].Branch.Name;
  };
  rows.header = [&list](size_t i) { return i < list.size() && list[i].isHeader(); };
  return rows;
}

void BranchesPane::branchRow(const SelectListRow& lr) {
  const auto& rows = gitBranchRows;
  if (lr.index >= rows.size()) return;
  const branchListRow& r = rows[lr.index];
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float mid = (lr.min.y + lr.max.y) / 2;
  if (r.isHeader()) {
    const std::string& label = r.Header;
    drawTextAt(dl, ImVec2(lr.min.x + 6, mid - 7), label, 10, p.TextFaint, Stack::UI, Weight::SemiBold);
    drawTextAt(dl, ImVec2(lr.min.x + 12 + textSize(label, 10, Stack::UI, Weight::SemiBold).x, mid - 6),
               std::to_string(r.Count), 9.5f, p.TextFaint, Stack::Mono);
    return;
  }
  rowBackground(dl, lr.min, lr.max, lr.selected || lr.chosen, lr.hovered, 5);
  // Keeps long names and badges inside the row. The header path has returned by now, so this push
  // is paired with the single pop below.
  dl->PushClipRect(lr.min, lr.max, true);
  drawIcon(dl, "iconBranch", ImVec2(lr.min.x + 6, mid - 7), 14, col(p.TextFaint));
  float x = lr.min.x + 26;
  drawTextAt(dl, ImVec2(x, mid - 8), r.Branch.Name, 12.5f, p.Text, Stack::UI, Weight::Medium);
  // x is the right end of what has been drawn so far; the badge moves it on, and the tracking text
  // must not start before it.
  x += textSize(r.Branch.Name, 12.5f, Stack::UI, Weight::Medium).x + 8;
  if (r.Branch.Current) {
    const ImVec2 ts = textSize("HEAD", 9.5f, Stack::Mono);
    dl->AddRectFilled(ImVec2(x, mid - ts.y / 2 - 1), ImVec2(x + ts.x + 8, mid + ts.y / 2 + 1), col(p.ChromeAlt), 3);
    drawTextAt(dl, ImVec2(x + 4, mid - ts.y / 2), "HEAD", 9.5f, p.TextMuted, Stack::Mono);
    x += ts.x + 14;
  }
  if (!r.Branch.Remote && base::TrimSpace(r.Branch.Upstream).empty()) {
    // Nothing to count against: no arrows that read as "in step".
    const std::string none = locales::WorkbenchNoUpstreamShort();
    const ImVec2 ts = textSize(none, 10, Stack::UI);
    // Right-aligned with a margin of 10, unless the name already reaches further. With the row
    // ending at 300 and a text 60 wide it starts at 230; if x is 250 it starts there and the clip
    // cuts it at 300.
    const ImVec2 pos(std::max(x, lr.max.x - ts.x - 10), mid - ts.y / 2);
    drawTextAt(dl, pos, none, 10, p.TextFaint);
    if (win->probing())
      probeItem("branch-track:" + r.Branch.Name + ":" + none, pos, ImVec2(pos.x + ts.x, pos.y + ts.y));
  } else if (!r.Branch.Remote) {
    // Reserves the last 64 pixels for the counters, again giving way to a long name. Remote
    // branches get neither counters nor the missing-upstream text.
    ImGui::SetCursorScreenPos(ImVec2(std::max(x, lr.max.x - 64), mid - 8));
    aheadBehind(r.Branch.Ahead, r.Branch.Behind);
  }
  dl->PopClipRect();
  if (lr.hovered)
    listRowTooltip(r.Branch.LastSubject.empty() ? r.Branch.Name : r.Branch.Name + "\n" + r.Branch.LastSubject);
  if (win->probing()) probeItem("branch:" + r.Branch.Name, lr.min, lr.max);
}

// Draws the tab for one frame. The list runs first and updates the row selection, then keys and
// the context menu are handled, and only then are a changed selection and an activation acted on.
void BranchesPane::branchesPane() {
  // Missing rows mean either that they were not built yet or that the search matches nothing. In
  // the second case the rebuild is repeated each frame and the check for empty rows below shows
  // the message.
  if (!gitBranches.empty() && gitBranchRows.empty()) rebuildBranchRows();
  if (gitBranches.empty()) {
    if (win->repoOpening())
      paneSpinner();
    else
      emptyState(locales::WorkbenchNoBranches(), "");
    return;
  }
  if (gitBranchRows.empty()) {
    const std::string search = base::TrimSpaceCopy(gitBranchSearch);
    if (!search.empty()) emptyState(locales::WorkbenchBranchSearchEmpty(), gitBranchSearch);
    return;
  }
  const auto restore = softSelection();
  SelectListOptions opts;
  opts.rowHeight = kBranchRowHeight;
  opts.padding = ImVec4(0, 8, 4, 8);
  WorkbenchFocus& focus = workbenchFace->workbenchFocus();
  // Asked only on frames that get as far as the list; the empty states return earlier and leave a
  // focus request pending.
  opts.takeFocus = focus.take(FocusRegion::Branches);
  const SelectListResult res = selectList("##branch-list", branchListBinding(), branchListRows(), opts,
                                          [this](const SelectListRow& r) { branchRow(r); });
  // softSelection returned this function to end its effect; it runs right after the list so the
  // menu is drawn without it.
  restore();
  if (res.focused) {
    const ImGuiIO& io = ImGui::GetIO();
    // The false turns key repeat off, so holding Delete down asks once.
    auto pressed = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false); };
    if (!io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper && pressed(ImGuiKey_Delete))
      requestDeleteFromKey(gitBranchRowSelected);
    if (findKeyPressed()) {
      focus.askSearch();
      win->redraw();
    }
  }
  // Headers have no menu. The row is remembered in menuRow because the menu stays open over later
  // frames, when res no longer reports it.
  if (res.context >= 0 && static_cast<size_t>(res.context) < gitBranchRows.size() &&
      !gitBranchRows[static_cast<size_t>(res.context)].isHeader()) {
    menuRow = res.context;
    openRowMenu("##branch-row-menu", res);
  }
  // Called on every frame that draws the list, not just the one that opens the menu, since an
  // ImGui popup has to be submitted anew each frame.
  branchRowMenu();
  // Read after the menu, whose chosen action runs inside branchRowMenu and may alter the rows; a
  // pointer taken before that could dangle.
  const int at = gitBranchRowSelected;
  const branchListRow* row =
      at >= 0 && static_cast<size_t>(at) < gitBranchRows.size() ? &gitBranchRows[static_cast<size_t>(at)] : nullptr;
  // Carries the row selection back to the branch index. Without it the next rebuild would return
  // the highlight to the old branch.
  if (res.selectionChanged && row && row->Src >= 0) {
    gitBranchSelected = row->Src;
    branchDetailFace->loadBranchCommits();
    workbenchFace->closeCompactQueue();
  }
  if (res.submitted && row && !row->isHeader()) switchBranch(row->Branch.Name);
}

// Prefers the branch in the loaded status and falls back to the one stored with the repository.
// The result can be empty, and the menu then leaves out the preview entry.
std::string BranchesPane::mergePreviewTarget() const {
  const std::string s = base::TrimSpaceCopy(win->shown().status().Branch);
  return s.empty() ? base::TrimSpaceCopy(win->shownRepo().Branch) : s;
}

std::vector<MenuEntry> BranchesPane::branchRowMenuEntries(int row) {
  std::vector<MenuEntry> out;
  const auto& rows = gitBranchRows;
  if (row < 0 || static_cast<size_t>(row) >= rows.size() || rows[static_cast<size_t>(row)].isHeader()) return out;
  // Copied, as are the names in the lambdas below: the rows may be rebuilt before an entry is
  // chosen.
  const model::Branch br = rows[static_cast<size_t>(row)].Branch;
  const std::string name = br.Name;
  auto add = [&out](std::string label, std::function<void()> action) {
    out.push_back({std::move(label), std::move(action)});
  };
  const std::string target = mergePreviewTarget();
  auto mergeEntries = [&] {
    if (!target.empty())
      add(locales::WorkbenchPreviewMergeInto(target), [this, name] { mergeFace->previewMerge(name); });
    add(locales::WorkbenchMergeIntoCurrent(), [this, name] { mergeFace->mergeBranch(name); });
    // The two flags are no fast-forward and squash, in that order, as this entry and the next
    // show. Both are plain booleans, so swapping them would still compile.
    add(locales::WorkbenchSquashMerge(), [this, name] { mergeFace->mergeBranchOptions(name, false, true); });
    add(locales::WorkbenchMergeNoFF(), [this, name] { mergeFace->mergeBranchOptions(name, true, false); });
    add(locales::WorkbenchRebaseOnto(), [this, name] { mergeFace->requestRebaseOnto(name); });
    add(locales::WorkbenchCompareWithCurrent(), [this, name] { historyFace->compareBranchWithCurrent(name); });
  };
  auto copyName = [&] {
    add(locales::WorkbenchCopyBranchName(), [this, name] {
      win->copyToClipboard(name);
      win->ShowToast(locales::WorkbenchCopied());
    });
  };
  if (br.Remote) {
    const upstreamParts parts = splitUpstream(name);
    // Links want the branch without its remote: a name split into origin and dev is linked as dev.
    // A name that does not split is used whole, and its delete entry is left out because that
    // needs both parts.
    const std::string linkName = parts.ok ? parts.branch : name;
    add(locales::WorkbenchCheckoutTracking(), [this, name] { switchBranch(name); });
    mergeEntries();
    copyName();
    add(locales::WorkbenchSetAsUpstream(), [this, name] { setUpstreamTo(name); });
    add(locales::WorkbenchOpenBranchOnRemote(), [this, linkName] { remotesFace->openBranchOnRemote(linkName); });
    add(locales::WorkbenchCopyBranchLink(), [this, linkName] { remotesFace->copyBranchLink(linkName); });
    if (parts.ok)
      add(locales::WorkbenchDeleteRemoteBranch(), [this, parts] { requestDeleteRemoteBranch(parts.remote, parts.branch); });
    const std::vector<std::string> many = selectedRemoteBranchesForDelete();
    // The bulk entry appears from two selected branches on and carries a copy of the list, so its
    // count matches what it passes along.
    if (many.size() >= 2)
      add(locales::WorkbenchDeleteRemoteBranches(std::to_string(many.size())),
          [this, many] { requestDeleteRemoteBranches(many); });
    return out;
  }
  add(locales::WorkbenchSwitchBranch(), [this, name] { switchBranch(name); });
  add(locales::WorkbenchCreatePullRequest(), [this, name] { remotesFace->openPullRequestForBranch(name); });
  add(locales::WorkbenchOpenBranchOnRemote(), [this, name] { remotesFace->openBranchOnRemote(name); });
  add(locales::WorkbenchCopyBranchLink(), [this, name] { remotesFace->copyBranchLink(name); });
  // Merging the current branch into itself, or rebasing it onto itself, makes no sense, so the
  // group is left out for it.
  if (!br.Current) mergeEntries();
  add(locales::WorkbenchRenameBranch(), [this, name] { branchDetailFace->openRenameBranch(name); });
  copyName();
  const bool hasUpstream = !base::TrimSpace(br.Upstream).empty();
  if (br.Current) {
    if (hasUpstream) {
      add(locales::WorkbenchPush(), [this] {
        model::SyncRequest req;
        req.RepoID = win->shownRepo().ID;
        syncFace->runPush(req);
      });
      add(locales::WorkbenchUnsetUpstream(), [this] { unsetUpstream(); });
    } else {
      add(locales::WorkbenchSetUpstreamAction(), [this] {
        win->requestConfirm(PushUpstreamConfirm{});
        win->redraw();
      });
    }
    // The name is copied into the capture because r refers to a loop element that is gone by the
    // time the entry runs.
    for (const model::Remote& r : remotesFace->shownRemotes())
      add(locales::WorkbenchPushToRemote(r.Name), [this, remote = r.Name] { syncFace->pushToRemote(remote); });
  }
  const upstreamParts up = splitUpstream(br.Upstream);
  if (up.ok) add(locales::WorkbenchDeleteRemoteBranch(), [this, up] { requestDeleteRemoteBranch(up.remote, up.branch); });
  // Git refuses to delete the checked-out branch, so the current one gets no local delete entries;
  // deleting its upstream's remote branch was offered above.
  if (br.Current) return out;
  if (up.ok)
    add(locales::WorkbenchDeleteBranchAndRemote(),
        [this, name, up] { requestDeleteBranchAndRemote(name, up.remote, up.branch); });
  const std::vector<std::string> many = selectedLocalBranchesForDelete();
  if (many.size() > 1)
    add(locales::WorkbenchDeleteBranches(std::to_string(many.size())), [this, many] { requestDeleteBranches(many); });
  // Git also refuses to delete a branch checked out in another worktree, so the entry names the
  // holder instead of acting.
  const std::string holder = worktreeHoldingBranch(name);
  if (!holder.empty()) {
    // Shown disabled: the branch menu draws entries without an action greyed out.
    add(locales::WorkbenchDeleteBranchBusy(holder), nullptr);
  } else {
    add(locales::WorkbenchDeleteBranch(), [this, name] { requestDeleteBranch(name); });
  }
  return out;
}

// The entries come from a callback that looks up menuRow, and branchRowMenuEntries checks its
// range, so rows that shrank under an open menu give an empty menu. The chosen action runs after
// rowMenu has returned.
void BranchesPane::branchRowMenu() {
  if (auto run = rowMenu("##branch-row-menu", [this] { return branchRowMenuEntries(menuRow); }, "menu:")) run();
}

}  // namespace fq::views
