// The stashes tab: the stash rules, loading the list (parked for another
// repository) with its file counts, the create form, the filtered list and the
// linked worktrees below it.
//
// Index:
//   [SECTION] Rules
//   [SECTION] Loading
//   [SECTION] Drawing
//   [SECTION] Worktrees
#include "views/stashes/stashes_pane.h"
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/format.h"
#include "views/ui/icons.h"
#include "views/ui/row_menu.h"
#include "views/stashes/stash_detail.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"
#include "views/tools/worktrees_panel_face.h"
#include "views/ui/popup.h"

namespace fq::views {

namespace {

// The drawn rows and stashListHeight both take their height from here, so the list frame and its
// contents change together.
constexpr float kStashRowHeight = 44;

}  // namespace

// [SECTION] Rules

std::vector<int> filterStashes(const std::vector<model::Stash>& list, std::string_view search) {
  // The needle is lowered once, before the loop. Only ASCII letters are folded, so accented
  // letters must match exactly.
  const std::string needle = base::ToLowerASCII(base::TrimSpace(search));
  std::vector<int> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    // An entry is skipped only when both its message and its ref miss the needle. A blank search
    // leaves the needle empty and skips nothing.
    if (!needle.empty() && base::ToLowerASCII(list[i].Message).find(needle) == std::string::npos &&
        base::ToLowerASCII(list[i].Ref).find(needle) == std::string::npos)
      continue;
    // Positions refer to the full list and stay in ascending order, so a caller can index the same
    // list with them directly.
    out.push_back(static_cast<int>(i));
  }
  return out;
}

std::map<std::string, int> reusableStashCounts(const std::vector<model::Stash>& oldList,
                                               const std::map<std::string, int>& oldCounts,
                                               const std::vector<model::Stash>& newList) {
  // Dropping one of three stashes ends here with no counts: the old stash@{1} is now stash@{0},
  // and a count kept by ref would describe the wrong entry.
  if (oldList.size() != newList.size()) return {};
  for (size_t i = 0; i < oldList.size(); ++i) {
    const model::Stash &a = oldList[i], &b = newList[i];
    // The ref alone proves little, since it names a position. Message and time catch a drop
    // followed by a new stash, which leaves the size and all refs as they were.
    if (a.Ref != b.Ref || a.Message != b.Message || a.Time != b.Time) return {};
  }
  return oldCounts;
}

// Takes the text between the braces and demands that all of it is one integer: "stash@{12}" gives
// 12, while "stash@{}" and "stash@{3x}" give -1.
int stashRefIndex(std::string_view ref) {
  const std::string_view r = base::TrimSpace(ref);
  constexpr std::string_view kHead = "stash@{";
  if (r.size() < kHead.size() || !base::HasPrefix(r, kHead) || !base::HasSuffix(r, "}")) return -1;
  // The bare head ends in "{" and has already failed the suffix test, so at least eight characters
  // are left here and the length cannot wrap below zero.
  std::string_view digits = r.substr(kHead.size(), r.size() - kHead.size() - 1);
  // A sign may lead, as in any decimal integer.
  if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
  int value = 0;
  // from_chars reads a minus but not a plus, hence the step above. A number too large for int sets
  // ec, and trailing text leaves end short of the last digit; both are refused below.
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (digits.empty() || ec != std::errc{} || end != digits.data() + digits.size()) return -1;
  return value;
}

int stashableChangeCount(const std::vector<model::Change>& changes, bool stagedOnly, bool includeUntracked) {
  int n = 0;
  for (const model::Change& c : changes) {
    // Conflicted entries are left out first, whatever the options say.
    if (c.Conflict) continue;
    // With one staged file, one unstaged edit and one untracked file, staged only counts 1, the
    // default counts 2 and including untracked counts 3. Under staged only the untracked option
    // has no effect.
    if (stagedOnly ? c.Staged : (includeUntracked || !c.Untracked)) ++n;
  }
  return n;
}

std::string stashRowTooltip(const std::string& ref, const std::map<std::string, int>& counts) {
  auto it = counts.find(ref);
  // A count of zero or less is treated like an unknown one, so the tooltip shows the bare ref.
  if (it == counts.end() || it->second <= 0) return ref;
  return ref + " \u00B7 " + locales::WorkbenchHistoryFiles(it->second);
}

float stashListHeight(size_t rows) {
  // Five rows need 8 + 220 + 4 = 232 and fit; six would need 276 and are held at 240.
  return std::min(8 + kStashRowHeight * static_cast<float>(rows) + 4, 240.f);
}

void StashesPane::Reset() {
  // Going through setList raises listRev, which makes the next stashesPane call rebuild shownIdx
  // instead of indexing an emptied list with old positions.
  setList({});
  gitStashSelected = -1;
  gitStashSelection.clear();
  gitStashAnchor = -1;
  gitStashMenuRef.clear();
  gitStashSelectRef.clear();
  gitStashCounts.clear();
  // Counts still being read belong to the repository that went.
  gitStashCountsSeq.fetch_add(1);
}

// Filters afresh from the current list and search. Loading code relies on this, because shownIdx
// is only brought up to date when the pane is drawn.
std::vector<int> StashesPane::filteredStashIndexes() const { return filterStashes(gitStashes, gitStashSearch); }

std::optional<model::Stash> StashesPane::selectedStash() const {
  // The selection is a position among the filtered rows, so it takes two lookups: if the search
  // leaves entries 0 and 3, a selection of 1 means gitStashes[3].
  if (gitStashSelected < 0) return std::nullopt;
  const std::vector<int> idx = filteredStashIndexes();
  // The search or the list may have shrunk since the selection was set, so a position past the end
  // counts as no selection.
  if (static_cast<size_t>(gitStashSelected) >= idx.size()) return std::nullopt;
  return gitStashes[static_cast<size_t>(idx[static_cast<size_t>(gitStashSelected)])];
}

int StashesPane::stashableChanges() const {
  return stashableChangeCount(win->shown().status().Changes, gitStashStagedOnly, gitStashIncludeUntracked);
}

// [SECTION] Loading

void StashesPane::reloadStashes() {
  if (!win->repoReady() || !win->svc().Stashes) return;
  // Raised before the new list is read, so counts still under way for the old list are dropped
  // when they arrive.
  gitStashCountsSeq.fetch_add(1);
  const std::string repoID = win->shownRepo().ID;
  // The list and counts are copied now because the shown repository may change before the result
  // lands. By then the members could hold another repository's stashes, and comparing against
  // those would be meaningless.
  auto oldList = std::make_shared<const std::vector<model::Stash>>(gitStashes);
  auto oldCounts = std::make_shared<const std::map<std::string, int>>(gitStashCounts);
  auto git = win->svc().Stashes;
  win->background<std::vector<model::Stash>>(
      "git.stashes", {.quiet = true}, [git, repoID](const ctx::Context& c) { return git->Stashes(c, repoID); },
      [this, repoID, oldList, oldCounts,
       read = win->shown().reading(Scope::Stashes)](Result<std::vector<model::Stash>> list) {
        const auto landed = win->shown().landed(read);
        // The user has moved to another repository: a good list is parked in the session it
        // belongs to, a failure is dropped without a message, and the fields on screen stay
        // untouched.
        if (repoID != win->shownRepo().ID) {
          if (list.ok()) stashRepoStashes(repoID, *list, reusableStashCounts(*oldList, *oldCounts, *list));
          return;
        }
        // A failed read keeps the list, counts and selection already shown.
        if (!list.ok()) {
          win->reportError(list.error());
          win->redraw();
          return;
        }
        // Must run before the move below, which empties the new list it compares against.
        std::map<std::string, int> kept = reusableStashCounts(*oldList, *oldCounts, *list);
        setList(std::move(*list));
        gitStashCounts = std::move(kept);
        // The multi-selection is held by ref, and after a reload the same ref can name a different
        // stash, so it is not carried over.
        gitStashSelection.clear();
        if (!gitStashSelectRef.empty()) {
          // The request is cleared as it is taken, so it serves one reload even when the ref is
          // not found.
          const std::string want = std::exchange(gitStashSelectRef, {});
          // Returns a position in the filtered list, which is what gitStashSelected holds, not an
          // index into gitStashes.
          auto find = [&](const std::vector<int>& idx) {
            for (size_t i = 0; i < idx.size(); ++i)
              if (gitStashes[static_cast<size_t>(idx[i])].Ref == want) return static_cast<int>(i);
            return -1;
          };
          int at = find(filteredStashIndexes());
          // The new entry is what the user asked for, so a search hiding it goes.
          if (at < 0 && !base::IsBlank(gitStashSearch)) {
            gitStashSearch.clear();
            at = find(filteredStashIndexes());
          }
          if (at >= 0) gitStashSelected = at;
        }
        // With three entries a selection of 4 becomes 2 and a selection of -1 becomes 0. With no
        // entries last is -1, and so is the selection.
        const int last = static_cast<int>(gitStashes.size()) - 1;
        gitStashSelected = std::min(gitStashSelected, last);
        if (gitStashSelected < 0 && last >= 0) gitStashSelected = 0;
        // Comes after the selection is settled, because the files to read are those of the
        // selected entry.
        loadStashFiles();
        // Needs gitStashCounts already replaced: refs with a kept count are skipped, so reloading
        // an unchanged, fully counted list starts no counting.
        loadStashCounts(repoID, gitStashes);
        win->redraw();
      });
}

void StashesPane::stashRepoStashes(const std::string& repoID, const std::vector<model::Stash>& list,
                                   const std::map<std::string, int>& counts) {
  // Writes only to the session memory of the given repository. The remembered selection is capped
  // at the last entry, which gives -1 for an empty list.
  win->patchSession(repoID, [&](repoSessionMemory& m) {
    m.Stashes = list;
    m.StashCounts = counts;
    m.StashSelected = std::min(m.StashSelected, static_cast<int>(list.size()) - 1);
  });
}

void StashesPane::loadStashCounts(const std::string& repoID, const std::vector<model::Stash>& list) {
  std::vector<std::string> refs;
  for (const model::Stash& st : list)
    if (!gitStashCounts.count(st.Ref)) refs.push_back(st.Ref);
  if (refs.empty() || !win->svc().Stashes) return;
  // Taken, not raised, here: the counts belong to the reload that asked for them, and a later
  // reload or Reset makes this value stale.
  const uint64_t seq = gitStashCountsSeq.load();
  auto git = win->svc().Stashes;
  win->background<std::map<std::string, int>>(
      "git.stash-counts", {.repo = repoID},
      // One after another: a parallel burst of git processes would compete
      // with the user's own commands for no gain on a list this size.
      [git, repoID, refs](const ctx::Context& c) -> Result<std::map<std::string, int>> {
        std::map<std::string, int> counted;
        for (const std::string& ref : refs) {
          // On cancellation the loop stops and hands back what it has counted so far.
          if (c.IsDone()) break;
          auto n = git->StashFileCount(c, repoID, ref);
          // A ref whose count fails is left out of the map rather than stored as 0, so a later
          // load sees it as missing and tries again.
          if (n.ok()) counted[ref] = *n;
        }
        return counted;
      },
      [this, repoID, seq](Result<std::map<std::string, int>> counted) {
        // Counts from before the latest reload or Reset are discarded. Their refs may now name
        // other stashes.
        if (seq != gitStashCountsSeq.load() || !counted.ok()) return;
        // Merged into the map instead of replacing it, since counts kept from the previous list
        // were not read again. The session then receives the full merged map.
        for (const auto& [ref, n] : *counted) gitStashCounts[ref] = n;
        win->patchSession(repoID, [this](repoSessionMemory& m) { m.StashCounts = gitStashCounts; });
        win->redraw();
      });
}

void StashesPane::loadStashFiles() { stashDetailFace->loadStashFiles(); }

void StashesPane::stashSearchChanged() {
  const int n = static_cast<int>(filteredStashIndexes().size());
  // The position is kept, not the entry, so the same row may now be a different stash; that is why
  // the files are read again in any case. With no matches the selection becomes -1.
  if (gitStashSelected >= n) gitStashSelected = n - 1;
  loadStashFiles();
}

// [SECTION] Drawing

SelectListBinding StashesPane::stashListBinding() { return {&gitStashSelected, &gitStashSelection, &gitStashAnchor}; }

// Rows are keyed by ref, which is how gitStashSelection holds them, while gitStashSelected is a
// position. The callbacks read shownIdx when called, so they check the bound each time.
SelectListRows StashesPane::stashListRows() const {
  SelectListRows rows;
  rows.count = shownIdx.size();
  rows.key = [this](size_t i) {
    return i < shownIdx.size() ? gitStashes[static_cast<size_t>(shownIdx[i])].Ref : std::to_string(i);
  };
  rows.label = [this](size_t i) {
    return i < shownIdx.size() ? gitStashes[static_cast<size_t>(shownIdx[i])].Message : std::string();
  };
  return rows;
}

void StashesPane::stashRow(const SelectListRow& lr) {
  if (lr.index >= shownIdx.size()) return;
  const model::Stash& st = gitStashes[static_cast<size_t>(shownIdx[lr.index])];
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  rowBackground(dl, lr.min, lr.max, lr.selected || lr.chosen, lr.hovered, 6);
  dl->PushClipRect(lr.min, lr.max, true);
  const float mid = (lr.min.y + lr.max.y) / 2;
  drawIcon(dl, "iconArchive", ImVec2(lr.min.x + 12, mid - 6.5f), 13, col(p.TextFaint));
  const std::string when = formatRelativeTime(st.Time, win->clocks().Wall());
  const float whenW = textSize(when, 10).x;
  // The message gets the space between the icon and the right-aligned time. In a row from 0 to 300
  // with a time 40 wide, the time starts at 248 and the message is clipped to 31 through 242.
  const float textX = lr.min.x + 12 + 13 + 6, whenX = lr.max.x - 12 - whenW;
  // The max keeps the clip rectangle from turning inside out when the row is too narrow for both
  // texts.
  dl->PushClipRect(ImVec2(textX, lr.min.y), ImVec2(std::max(textX, whenX - 6), lr.max.y), true);
  drawTextAt(dl, ImVec2(textX, mid - 8), st.Message, 12.5f, p.Text, Stack::UI, Weight::Medium);
  dl->PopClipRect();
  drawTextAt(dl, ImVec2(whenX, mid - 6.5f), when, 10, p.TextFaint);
  dl->PopClipRect();
  if (lr.hovered) listRowTooltip(stashRowTooltip(st.Ref, gitStashCounts));
  if (win->probing()) probeItem("stash:" + st.Ref, lr.min, lr.max);
}

void StashesPane::stashRowMenu() {
  if (!beginRowMenu("##stash-row-menu")) return;
  // A row of a multi-selection drops the whole selection, as Delete does.
  const std::vector<std::string> chosen = selectedStashRefs();
  // The selection is used only when the menu's own row is part of it. With stash@{0} and stash@{2}
  // chosen, a menu on stash@{1} drops stash@{1} alone.
  const bool many = chosen.size() >= 2 && gitStashSelection.count(gitStashMenuRef) > 0;
  const std::string label =
      many ? locales::WorkbenchDropStashes(std::to_string(chosen.size())) : locales::WorkbenchDrop();
  // The entry runs after the menu closes: it opens the confirmation.
  const bool drop = rowMenuEntry(label + "###stash-drop");
  if (win->probing()) probeItem(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  ImGui::EndPopup();
  if (!drop) return;
  if (many)
    requestDropStashes(chosen);
  else
    requestDropStash(gitStashMenuRef);
}

void StashesPane::stashCreateForm() {
  const designPalette& p = frame().pal;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 8));
  ImGui::SetCursorScreenPos(ImVec2(origin.x + 12, origin.y + 8));
  // Grouped so that the rectangle of the whole form can be read after EndGroup, to place the
  // dividing line under it.
  ImGui::BeginGroup();
  // Enter stashes as the button does, and only when the button could.
  const bool submitted =
      textField("##stash-message", gitStashMessage, locales::WorkbenchStashMessage(), w - 24, Stack::UI, 12);
  // Staged only stashes what the index holds, which never includes untracked files.
  ImGui::BeginDisabled(gitStashStagedOnly);
  // Greying the box out does not reset the option, so the earlier choice is back when staged only
  // is switched off.
  bool include = gitStashIncludeUntracked;
  if (ImGui::Checkbox((locales::WorkbenchStashIncludeUntracked() + "###stash-untracked").c_str(), &include))
    gitStashIncludeUntracked = include;
  ImGui::EndDisabled();
  if (win->probing())
    probeItem(locales::WorkbenchStashIncludeUntracked(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
              !gitStashStagedOnly);
  const float checkW = ImGui::GetItemRectSize().x;
  // The second box is given a flat 140 plus a gap of 8. In a pane 320 wide the limit is 296, so
  // both share a row while the first is narrower than 148.
  if (checkW + 8 + 140 < w - 24) ImGui::SameLine();
  ImGui::Checkbox((locales::WorkbenchStashStagedOnly() + "###stash-staged").c_str(), &gitStashStagedOnly);
  if (win->probing()) probeItem(locales::WorkbenchStashStagedOnly(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  const std::string label = locales::WorkbenchStashCreate();
  const float bw = textSize(label, 12).x + 28;
  ImGui::SetCursorScreenPos(ImVec2(origin.x + std::max(12.f, w - 12 - bw), ImGui::GetCursorScreenPos().y));
  const model::Worktree& st = win->shown().status();
  // The key holds everything the cached count is taken to depend on. A new option that affects
  // stashableChanges must be added here too, or the button will go by an old number.
  const StashesPane::stashableKey key{&st, st.Changes.size(), st.ScannedAt.time_since_epoch().count(),
                                      gitStashStagedOnly, gitStashIncludeUntracked};
  if (!(key == stashableFor)) {
    stashableFor = key;
    stashableN = stashableChanges();
  }
  // The button stands first in the condition because calling it also draws it; with the Enter test
  // first, it would vanish for the frame in which Enter is pressed.
  if (secondaryButton(label, true, false, stashableN > 0) || (submitted && stashableN > 0)) createStash();
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  const float bottom = ImGui::GetItemRectMax().y + 8;
  ImGui::GetWindowDrawList()->AddLine(ImVec2(origin.x, bottom), ImVec2(origin.x + w, bottom), col(p.BorderSoft));
  ImGui::SetCursorScreenPos(ImVec2(origin.x, bottom + 1));
  // ImGui does not extend the content area for a cursor move alone; an empty item has to be
  // submitted at the new place.
  ImGui::Dummy(ImVec2(0, 0));
}

void StashesPane::stashesPane() {
  const designPalette& p = frame().pal;
  stashCreateForm();
  // Has to come before anything that reaches gitStashes through shownIdx. The two revision
  // counters start out different, so the first draw always filters.
  if (shownRev != listRev || shownSearch != gitStashSearch) {
    shownIdx = filteredStashIndexes();
    shownSearch = gitStashSearch;
    shownRev = listRev;
  }
  if (!gitStashes.empty() && !shownIdx.empty()) {
    const auto restore = softSelection();
    SelectListOptions opts;
    opts.rowHeight = kStashRowHeight;
    opts.padding = ImVec4(0, 8, 4, 8);
    opts.size = ImVec2(0, stashListHeight(shownIdx.size()));
    WorkbenchFocus& focus = workbenchFace->workbenchFocus();
    opts.takeFocus = focus.take(FocusRegion::Stashes);
    const SelectListResult res = selectList("##stash-list", stashListBinding(), stashListRows(), opts,
                                            [this](const SelectListRow& r) { stashRow(r); });
    restore();
    if (res.context >= 0 && static_cast<size_t>(res.context) < shownIdx.size()) {
      // The ref is stored because stashRowMenu reads it in later frames, while the menu stays
      // open.
      gitStashMenuRef = gitStashes[static_cast<size_t>(shownIdx[static_cast<size_t>(res.context)])].Ref;
      openRowMenu("##stash-row-menu", res);
    }
    // Called in each frame that draws the list, not just when a row asks for its menu, since an
    // ImGui popup has to be submitted again every frame to stay open.
    stashRowMenu();
    if (res.focused) {
      const ImGuiIO& io = ImGui::GetIO();
      auto pressed = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false); };
      // Only the bare key counts, and key repeat is off, so holding it asks once. The focus test
      // around this keeps Backspace in the text fields from asking to drop stashes.
      if (!io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper &&
          (pressed(ImGuiKey_Delete) || pressed(ImGuiKey_Backspace)))
        requestDropChosenStashes();
      if (findKeyPressed()) {
        focus.askSearch();
        win->redraw();
      }
    }
    if (res.selectionChanged) {
      loadStashFiles();
      workbenchFace->closeCompactQueue();
    }
  } else if (!gitStashes.empty()) {
    // Stashes exist but the search hides them all, so the message is about the search.
    emptyState(locales::WorkbenchStashSearchEmpty(), gitStashSearch);
  } else if (win->repoOpening()) {
    // While the repository is still opening, an empty list does not yet mean there are no stashes.
    paneSpinner();
  } else {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(at.x + 12, at.y + 10));
    drawText(locales::WorkbenchNoStashes(), 11, p.TextMuted);
    if (win->probing()) probeItem(locales::WorkbenchNoStashes(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    ImGui::SetCursorScreenPos(ImVec2(at.x, ImGui::GetItemRectMax().y + 4));
    ImGui::Dummy(ImVec2(0, 0));
  }
  if (worktreesFace->shownWorktrees().empty()) return;
  // The rest of the pane; many worktrees scroll inside it.
  ImGui::BeginChild("##stash-worktrees", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
  stashWorktreeSection();
  ImGui::EndChild();
}

// [SECTION] Worktrees

void StashesPane::stashWorktreeSection() {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const std::vector<model::WorktreeInfo>& gitWorktrees = worktreesFace->shownWorktrees();
  float y = origin.y + 6;
  const std::string header = locales::WorkbenchWorktrees();
  drawTextAt(dl, ImVec2(origin.x + 8, y), header, 10, p.TextFaint, Stack::UI, Weight::SemiBold);
  drawTextAt(dl, ImVec2(origin.x + 8 + textSize(header, 10, Stack::UI, Weight::SemiBold).x + 6, y + 1),
             std::to_string(gitWorktrees.size()), 9.5f, p.TextFaint, Stack::Mono);
  y += 16;
  for (const model::WorktreeInfo& wt : gitWorktrees) {
    // A worktree without a branch shows the first eight characters of its head instead. If both
    // are empty the row has no second line.
    const std::string second = !wt.Branch.empty() ? wt.Branch : wt.Head.substr(0, std::min<size_t>(8, wt.Head.size()));
    // This comes to 48 with a second line and 31 without.
    const float h = 8 + 15 + (second.empty() ? 0 : 4 + 13) + 8;
    const ImVec2 min(origin.x + 8, y + 2), max(origin.x + w - 8, y + 2 + h);
    // The current and the stale worktree show a tooltip but have no hover fill, click or menu.
    const bool live = !wt.Current && !wt.Stale;
    // Every row uses the same button and menu names, so the path keeps their ids apart.
    ImGui::PushID(wt.Path.c_str());
    ImGui::SetCursorScreenPos(min);
    // The hover, click and menu checks below refer to the last submitted item, so this button has
    // to come before them. The visible row is painted separately on the draw list.
    ImGui::InvisibleButton("##worktree", ImVec2(max.x - min.x, h));
    const bool hovered = ImGui::IsItemHovered();
    if (live && hovered) dl->AddRectFilled(min, max, col(p.Hover), 6);
    if (live && ImGui::IsItemClicked(0)) openWorktreeTab(wt.Path);
    if (hovered) listRowTooltip(wt.Path);
    if (live && beginContextItemInWindow("##worktree-menu")) {
      if (ImGui::MenuItem(locales::WorkbenchWorktreeOpen().c_str())) openWorktreeTab(wt.Path);
      if (ImGui::MenuItem(locales::WorkbenchReveal().c_str())) win->revealPath(wt.Path);
      if (ImGui::MenuItem(locales::WorkbenchWorktreeRemove().c_str())) {
        // Only raises the confirmation; nothing is removed here.
        win->requestConfirm(RemoveWorktreeConfirm{wt.Path});
        win->redraw();
      }
      ImGui::EndPopup();
    }
    ImGui::PopID();
    dl->PushClipRect(min, max, true);
    const float lineY = min.y + 8;
    drawIcon(dl, "iconFolder", ImVec2(min.x + 12, lineY + 1), 13, col(p.TextFaint));
    // The right limit for the path. The HEAD badge moves it left by the badge's width plus 6, so a
    // long path is cut before the badge.
    float right = max.x - 12;
    if (wt.Current) {
      const ImVec2 ts = textSize("HEAD", 9.5f, Stack::Mono);
      const ImVec2 bmin(right - ts.x - 8, lineY + 1), bmax(right, lineY + 1 + ts.y + 2);
      dl->AddRectFilled(bmin, bmax, col(p.ChromeAlt), 3);
      drawTextAt(dl, ImVec2(bmin.x + 4, bmin.y + 1), "HEAD", 9.5f, p.TextMuted, Stack::Mono);
      right = bmin.x - 6;
    }
    const float pathX = min.x + 12 + 13 + 6;
    dl->PushClipRect(ImVec2(pathX, min.y), ImVec2(std::max(pathX, right), max.y), true);
    drawTextAt(dl, ImVec2(pathX, lineY), wt.Path, 11.5f, p.TextSoft);
    dl->PopClipRect();
    if (!second.empty())
      drawTextAt(dl, ImVec2(min.x + 12 + 18, lineY + 15 + 4), second, 9.5f, p.TextFaint, Stack::Mono);
    dl->PopClipRect();
    if (win->probing()) probeItem("worktree:" + wt.Path + (wt.Current ? " HEAD" : ""), min, max, live);
    y += h + 2;
  }
  // Rows were placed by hand through y, so the final cursor position and an empty item tell the
  // enclosing child how far it can scroll.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, y + 6));
  ImGui::Dummy(ImVec2(0, 0));
}

void StashesPane::openWorktreeTab(const std::string& path) {
  const std::string p = base::TrimSpaceCopy(path);
  // A blank path or the repository already shown does nothing, for both the row click and the menu
  // entry.
  if (p.empty() || win->isShownRepo(p)) return;
  win->openRepo(p);
}

}  // namespace fq::views
