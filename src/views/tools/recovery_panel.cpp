// The recovery panel: its text rules, the list and detail loads, the store
// actions behind its confirmations, and the dialog.
//
// Index:
//   [SECTION] Text rules
//   [SECTION] Loading
//   [SECTION] Actions
//   [SECTION] Dialog
#include "views/tools/recovery_panel.h"
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <charconv>
#include <memory>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/format.h"
#include "views/history/history_pane_face.h"
#include "views/frame/palette_command.h"
#include "views/stashes/stashes_pane_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

namespace {

// The store's retention limits, which the retention line states.
constexpr int kRecoveryMaxSnapshots = 200;
// These limits are only put into the note by recoveryNote. Changing them here changes the text,
// not what the store keeps. This one is 536,870,912 bytes, held in 64 bits like the sum it is
// shown beside.
constexpr int64_t kRecoveryMaxBytes = int64_t{512} * 1024 * 1024;

// Each prefix ends in a space that is part of the match. recoverySnapshotLabel trims the path
// first, so a bare "fernquill: discard" with no subject matches none of them and is shown as it
// stands.
constexpr std::string_view kDiscardPrefix = "fernquill: discard ";
constexpr std::string_view kHardResetPrefix = "fernquill: hard reset ";
constexpr std::string_view kAbortPrefix = "fernquill: abort ";
// The subjects of the snapshots taken before a removal name what went.
constexpr std::string_view kWorktreePrefix = "fernquill: remove worktree ";
constexpr std::string_view kSubmodulePrefix = "fernquill: remove submodule ";
constexpr std::string_view kDeletePrefix = "fernquill: delete ";

// The caller must have checked the prefix: substr throws when `text` is shorter than it. The
// result is a view into `text`, so it must not outlive that string.
std::string_view after(std::string_view text, std::string_view prefix) {
  return base::TrimSpace(text.substr(prefix.size()));
}

// The count of a subject that is a number and `suffix` ("3 items" as the Files
// tab's delete writes it, "3" as the merged-branch cleanup does); -1 for any
// other subject, a path among them.
int64_t countIn(std::string_view subject, std::string_view suffix) {
  // An empty suffix matches every subject, which then has to be a number from end to end.
  if (!subject.ends_with(suffix)) return -1;
  const std::string_view digits = subject.substr(0, subject.size() - suffix.size());
  int64_t n = -1;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // from_chars stops at the first character that is no digit, so the end is compared too: "3 old
  // items" leaves "3 old", parses 3, stops at the space and gives -1. A number too large for 64
  // bits fails through `ec`.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return -1;
  return n;
}

// The footer's button and exportSnapshot both ask this, so the button is never lit for a kind that
// the action then refuses.
bool exportable(const std::string& kind) { return kind == "patch" || kind == "file"; }

// "1 file" in the plural form; the catalogue's own text for more than one.
std::string filesText(int n) {
  return n == 1 ? locales::WorkbenchHistoryFiles(1) : locales::WorkbenchRecoveryFiles(std::to_string(n));
}

}  // namespace

// [SECTION] Text rules

std::string recoveryKindLabel(const std::string& kind) {
  if (kind == "patch") return locales::WorkbenchRecoveryKindPatch();
  if (kind == "file") return locales::WorkbenchRecoveryKindFile();
  if (kind == "abort") return locales::WorkbenchRecoveryKindAbort();
  if (kind == "stash") return locales::WorkbenchRecoveryKindStash();
  if (kind == "ref") return locales::WorkbenchRecoveryKindRef();
  if (kind == "refs") return locales::WorkbenchRecoveryKindRefs();
  return kind;
}

// The names are matched exactly, "clean untracked" with its space included. An action not listed
// here falls through to the general discard label, so a new one needs its own line to be told
// apart.
std::string recoveryActionLabel(const std::string& action) {
  if (action == "abort") return locales::WorkbenchRecoveryActionAbort();
  if (action == "force-push") return locales::WorkbenchRecoveryActionForcePush();
  if (action == "reset-hard") return locales::WorkbenchRecoveryActionResetHard();
  if (action == "stash-drop") return locales::WorkbenchRecoveryActionStash();
  if (action == "delete-tag") return locales::WorkbenchRecoveryActionDeleteTag();
  if (action == "discard-file") return locales::WorkbenchRecoveryActionFile();
  if (action == "discard-hunk") return locales::WorkbenchRecoveryActionHunk();
  if (action == "discard-batch") return locales::WorkbenchRecoveryActionBatch();
  if (action == "discard-lines") return locales::WorkbenchRecoveryActionLines();
  if (action == "prune-remote") return locales::WorkbenchRecoveryActionPruneRemote();
  if (action == "remove-worktree") return locales::WorkbenchRecoveryActionRemoveWorktree();
  if (action == "remove-submodule") return locales::WorkbenchRecoveryActionRemoveSubmodule();
  if (action == "files-delete") return locales::WorkbenchRecoveryActionFilesDelete();
  if (action == "sparse-checkout") return locales::WorkbenchRecoveryActionSparse();
  if (action == "clean untracked") return locales::WorkbenchRecoveryActionCleanUntracked();
  if (action == "delete-branch") return locales::WorkbenchRecoveryActionDeleteBranch();
  if (action == "delete-branches") return locales::WorkbenchRecoveryActionDeleteBranches();
  if (action == "remove-remote") return locales::WorkbenchRecoveryActionRemoveRemote();
  return locales::WorkbenchRecoveryActionDiscard();
}

// The rows, the preview and the filter all call this overload, so a search matches the words the
// row really shows.
std::string recoveryActionLabel(const model::Snapshot& s) {
  // One file through the batch path is a discard to the user, not a batch.
  if (s.Action == "discard-batch" && s.Files == 1) return locales::WorkbenchRecoveryActionDiscard();
  return recoveryActionLabel(s.Action);
}

// The prefixes are tried before the actions, so a subject with a known prefix is read by that
// prefix whatever its action says. A path that fits no rule is returned trimmed.
std::string recoverySnapshotLabel(const model::Snapshot& s) {
  const std::string path = base::TrimSpaceCopy(s.Path);
  if (base::HasPrefix(path, kDiscardPrefix)) return filesText(s.Files);
  if (base::HasPrefix(path, kWorktreePrefix)) return std::string(after(path, kWorktreePrefix));
  if (base::HasPrefix(path, kSubmodulePrefix)) return std::string(after(path, kSubmodulePrefix));
  if (base::HasPrefix(path, kDeletePrefix)) {
    // A view into the local `path`, copied into a string before it is returned. "fernquill: delete
    // 3 items" leaves "3 items" and shows a count of 3; "fernquill: delete src/a.txt" has no count
    // and shows "src/a.txt".
    const std::string_view subject = after(path, kDeletePrefix);
    const int64_t items = countIn(subject, " items");
    return items < 0 ? std::string(subject) : locales::WorkbenchRecoveryItems(items);
  }
  // These subjects are words for the records; what was saved is the files.
  if (s.Action == "sparse-checkout" || s.Action == "clean untracked") return filesText(s.Files);
  // The merged-branch cleanup names how many branches went.
  if (s.Action == "delete-branches") {
    // The whole path must be the number here: "12" is shown as twelve branches, while "feature/x"
    // gives -1 and is shown unchanged.
    const int64_t n = countIn(path, "");
    return n < 0 ? path : locales::WorkbenchRecoveryBranches(n);
  }
  if (base::HasPrefix(path, kHardResetPrefix))
    return locales::WorkbenchRecoveryActionResetHard() + " " +
           base::TrimSpaceCopy(std::string_view(path).substr(kHardResetPrefix.size()));
  if (base::HasPrefix(path, kAbortPrefix)) {
    const std::string op = base::TrimSpaceCopy(std::string_view(path).substr(kAbortPrefix.size()));
    // An operation without a label comes back empty; its stored word is then shown, so the line
    // never ends at the separator.
    const std::string shown = workspaceOperationLabel(op);
    return locales::WorkbenchRecoveryActionAbort() + " · " + (shown.empty() ? op : shown);
  }
  return path;
}

std::string recoveryMetaLine(const model::Snapshot& s) {
  if (s.Kind == "ref") return recoveryKindLabel(s.Kind);
  // Removed refs hold no bytes of their own; how many went is what counts.
  if (s.Kind == "refs") return recoveryKindLabel(s.Kind) + " · " + locales::WorkbenchRecoveryRefs(s.Files);
  std::string out = recoveryKindLabel(s.Kind) + " · " + formatBytes(s.Bytes);
  // A count of one is left out, as it would tell the reader nothing: a patch over 3 files reads
  // kind, size, files, and one over a single file just kind and size.
  if (s.Files > 1) out += " · " + filesText(s.Files);
  return out;
}

// The dialog passes the whole list, not the filtered rows, so the totals stay put while the user
// types. An empty list gives a count of 0 and 0 bytes.
std::string recoveryNote(const std::vector<model::Snapshot>& list) {
  int64_t bytes = 0;
  for (const model::Snapshot& s : list) bytes += s.Bytes;
  return locales::WorkbenchRecoveryNote(std::to_string(list.size()), std::to_string(kRecoveryMaxSnapshots),
                                        formatBytes(bytes), formatBytes(kRecoveryMaxBytes));
}

// The indexes come out in ascending order, so filtering never reorders the rows. The search is
// trimmed and lower-cased once; a blank one lets everything through.
std::vector<int> filterRecovery(const std::vector<model::Snapshot>& list, const std::string& search) {
  const std::string q = base::ToLowerASCII(base::TrimSpace(search));
  std::vector<int> out;
  out.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    const model::Snapshot& s = list[i];
    // The kind's label is left out: "remote" would find every force push by a word the row never leads with.
    auto has = [&q](const std::string& field) { return base::ToLowerASCII(field).find(q) != std::string::npos; };
    // The stored action and kind are searched beside the translated label, so "reset-hard" finds
    // its rows in any language. Testing for an empty search first spares building the labels for
    // every row.
    if (q.empty() || has(s.Path) || has(recoverySnapshotLabel(s)) || has(recoveryActionLabel(s)) ||
        has(s.Action) || has(s.Kind) || has(s.ID))
      out.push_back(static_cast<int>(i));
  }
  return out;
}

std::string recoveryExportName(const model::Snapshot& s) {
  // Both separators count, whatever the platform: "src/a.txt" and "src\a.txt" each give "a.txt". A
  // path that ends in a separator leaves an empty name, which becomes "snapshot".
  const size_t cut = s.Path.find_last_of("/\\");
  std::string name = cut == std::string::npos ? s.Path : s.Path.substr(cut + 1);
  if (name.empty() || name == "." || name == "\\") name = "snapshot";
  // The suffix is added to the full name, not put in place of its extension: a patch of
  // "src/a.cpp" is offered as "a.cpp.patch".
  if (s.Kind == "patch") name += ".patch";
  return name;
}

// [SECTION] Loading

const std::vector<int>& RecoveryPanel::filteredRecoveryIndexes() const {
  // The cached rows are indexes into `recovery`, keyed by generation, size and search text. Code
  // that changes the list must raise listGen_, or a new list of the same length would be read
  // through the old indexes.
  return filtered_.get(listGen_, recovery.size(), recoverySearch,
                      [this] { return filterRecovery(recovery, recoverySearch); });
}

// The pointer goes into `recovery` and dies when a reload replaces the list. Copy what is needed
// before handing work to the background.
const model::Snapshot* RecoveryPanel::selectedSnapshot() const {
  return FilteredRows::pick(recovery, filteredRecoveryIndexes(), recoverySelected);
}

// The choice is a position among the filtered rows, so after an edit the same number may mean
// another snapshot. The remembered failure goes with it, so that the row now chosen gets its own
// try.
void RecoveryPanel::recoverySearchChanged() {
  recoverySelected = lowerToFiltered(recoverySelected, filteredRecoveryIndexes().size());
  failedDetail_.clear();
}

// The choice, search and detail of the last opening are dropped before the load starts, so its
// preview does not come back. The choice of -1 is turned into the first row when the list lands.
void RecoveryPanel::openRecovery() {
  if (win->shownRepo().Root.empty()) return;
  recoveryOpen = true;
  recoverySelected = -1;
  recoverySearch.clear();
  setDetailEmpty();
  failedDetail_.clear();
  reloadRecovery();
  win->redraw();
}

// Safe to call at any time with a repository shown: the old rows stay up until the new list lands.
// The repository's id is copied, as the window may show another one by the time the work runs.
void RecoveryPanel::reloadRecovery() {
  if (win->shownRepo().Root.empty() || !win->svc().Changes) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Changes;
  win->background<std::vector<model::Snapshot>>(
      "git.snapshots", {}, [git, repoID](const ctx::Context&) { return git->Snapshots(repoID); },
      [this](Result<std::vector<model::Snapshot>> list) {
        // The last load to land wins: the store is read whole every time.
        if (!list.ok()) {
          // A failed load leaves the list, the choice and the detail as they were.
          win->reportError(list.error());
          win->redraw();
          return;
        }
        recovery = std::move(*list);
        // Raised after the new list is in place and before anything asks for the chosen row, which
        // would otherwise be looked up through the old indexes.
        ++listGen_;
        const int n = static_cast<int>(recovery.size());
        // The choice keeps its position, not its snapshot. With 3 rows and row 2 chosen, a new
        // list of 2 sends it back to row 0. The bound is the whole list; a position past the
        // filtered rows makes selectedSnapshot return null.
        if (n == 0)
          recoverySelected = -1;
        else if (recoverySelected < 0 || recoverySelected >= n)
          recoverySelected = 0;
        // Without this a snapshot with the same ID would count as already loaded, and
        // ensureRecoveryDetail would not read it again.
        setDetailEmpty();
        failedDetail_.clear();
        ensureRecoveryDetail();
        win->redraw();
      });
}

// The dialog calls this on each frame that shows rows, so it must cost nothing when there is
// nothing to do. One detail loads at a time; if the choice moves meanwhile, a later frame asks for
// the new one.
void RecoveryPanel::ensureRecoveryDetail() {
  const model::Snapshot* sel = selectedSnapshot();
  if (!sel || recoveryDetailLoading || recoveryDetail.ID == sel->ID || !win->svc().Changes) return;
  // Without this test a failing detail would be asked for again, and its error reported again,
  // frame after frame.
  if (failedDetail_ == sel->ID) return;
  failedDetail_.clear();
  // Set before the work is handed over, so the frames drawn until it lands do not start a second
  // load.
  recoveryDetailLoading = true;
  const std::string repoID = win->shownRepo().ID, id = sel->ID;
  auto git = win->svc().Changes;
  win->background<model::SnapshotDetail>(
      "git.snapshot.detail", {}, [git, repoID, id](const ctx::Context&) { return git->SnapshotDetail(repoID, id); },
      [this, id](Result<model::SnapshotDetail> d) {
        // Cleared on success and failure alike; left set, it would block every later detail.
        recoveryDetailLoading = false;
        if (!d.ok()) {
          // The failure is noted against the snapshot that was asked for, not the one chosen now,
          // so a user who has moved on still gets the new row loaded.
          failedDetail_ = id;
          win->reportError(d.error());
        } else {
          // Kept even when the choice moved on: the id test asks for the new one next frame.
          recoveryDetail = std::move(*d);
        }
        win->redraw();
      });
}

// [SECTION] Actions

void RecoveryPanel::requestRestoreSnapshot() {
  if (!selectedSnapshot()) return;
  // The request carries no snapshot. confirmEntry looks the choice up for its wording, and
  // restoreSnapshot looks it up again when the user agrees.
  win->requestConfirm(RestoreSnapshotConfirm{});
  win->redraw();
}

void RecoveryPanel::requestDeleteSnapshot() {
  if (!selectedSnapshot()) return;
  win->requestConfirm(DeleteSnapshotConfirm{});
  win->redraw();
}

// Needs no chosen row, so it also works when the list is empty or the search matches nothing.
void RecoveryPanel::requestPurgeSnapshots() {
  win->requestConfirm(PurgeSnapshotsConfirm{});
  win->redraw();
}

void RecoveryPanel::restoreSnapshot() {
  const model::Snapshot* sel = selectedSnapshot();
  if (!sel || !win->svc().Changes) return;
  // A copy, because the list may be replaced while the restore runs and the completion still needs
  // the kind and the label.
  const model::Snapshot snap = *sel;
  // While this is set the footer turns off restore, export, delete and purge, so no second store
  // action starts from there.
  recoveryBusy = true;
  // Recorded first, so that a refusal's banner can show where the saved copy is.
  win->shown().recordLastSnapshot(snap);
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Changes;
  win->background(
      "git.snapshot.restore", {},
      [git, repoID, id = snap.ID](const ctx::Context& c) -> Err { return git->Restore(c, repoID, id); },
      [this, repoID, snap](Err err) {
        // Restoring a stash changes the stash list as well, so only that kind adds Scope::Stashes
        // to the refresh.
        const bool done =
            win->shown().finish(err, {.repo = repoID,
                                      .busy = &recoveryBusy,
                                      .toast = locales::WorkbenchRecoveryRestored(recoverySnapshotLabel(snap)),
                                      .refresh = snap.Kind == "stash" ? Scope::Status | Scope::History | Scope::Stashes
                                                                      : Scope::Status | Scope::History});
        // The detail is dropped only after a restore that went through, while the snapshot list is
        // read again either way.
        if (done) setDetailEmpty();
        reloadRecovery();
      });
}

// The choice is not moved here; the reload settles it. With no filter and the order unchanged,
// deleting row 2 of 5 leaves position 2 on the former row 3, while deleting the last row sends the
// choice to row 0.
void RecoveryPanel::deleteSnapshot() {
  const model::Snapshot* sel = selectedSnapshot();
  if (!sel || !win->svc().Changes) return;
  recoveryBusy = true;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Changes;
  win->background(
      "git.snapshot.delete", {},
      [git, repoID, id = sel->ID](const ctx::Context&) -> Err { return git->DeleteSnapshot(repoID, id); },
      [this](Err err) {
        // Cleared before the outcome is looked at, so a refused delete does not leave the footer
        // turned off.
        recoveryBusy = false;
        if (err) {
          win->reportError(err);
        } else {
          win->ShowToast(locales::WorkbenchRecoveryDeleted());
          setDetailEmpty();
          reloadRecovery();
        }
        win->redraw();
      });
}

// The store decides which snapshots have expired and returns how many it removed. That number goes
// into the toast, also when it is 0.
void RecoveryPanel::purgeSnapshots() {
  if (win->shownRepo().Root.empty() || !win->svc().Changes) return;
  recoveryBusy = true;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Changes;
  win->background<int>(
      "git.snapshots.purge", {}, [git, repoID](const ctx::Context&) { return git->PurgeExpiredSnapshots(repoID); },
      [this](Result<int> n) {
        recoveryBusy = false;
        if (!n.ok()) {
          win->reportError(n.error());
        } else {
          win->ShowToast(locales::WorkbenchRecoveryPurged(std::to_string(*n)));
          setDetailEmpty();
          reloadRecovery();
        }
        win->redraw();
      });
}

// Runs in two steps: the host's save dialog gives a path, then a background task writes the
// snapshot there. What the second step needs is captured up front, as the choice may change while
// the dialog is open.
void RecoveryPanel::exportSnapshot() {
  const model::Snapshot* sel = selectedSnapshot();
  ports::Host* host = win->windowHost();
  // The kind is taken from the loaded detail, so nothing can be exported before a preview has
  // arrived.
  if (!sel || recoveryBusy || !exportable(recoveryDetail.Kind) || !host || !win->svc().Changes) return;
  const model::Snapshot snap = *sel;
  // Only a patch has a fixed extension. For a saved file the list stays empty and the offered name
  // keeps whatever extension the path had.
  const std::vector<std::string> extensions =
      snap.Kind == "patch" ? std::vector<std::string>{"patch"} : std::vector<std::string>{};
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Changes;
  // The answer can come after the window is gone, and the callback holds a bare `this`. The token
  // must be checked before any member is touched.
  std::weak_ptr<int> alive = win->lifeToken();
  host->SaveFile(
      locales::WorkbenchRecoveryExportTitle(), recoveryExportName(snap), extensions,
      [this, alive, git, repoID, id = snap.ID](Result<std::string> picked) {
        if (alive.expired()) return;
        if (!picked.ok()) {
          win->reportError(picked.error());
          win->redraw();
          return;
        }
        const std::string dest = *picked;
        // An empty path without an error means there is nowhere to write, so the export ends
        // quietly. The busy flag is set only after this point and needs no clearing here.
        if (dest.empty()) return;
        recoveryBusy = true;
        win->background(
            "git.snapshot.export", {},
            [git, repoID, id, dest](const ctx::Context&) -> Err { return git->ExportSnapshot(repoID, id, dest); },
            [this, repoID](Err err) {
              win->shown().finish(
                  err, {.repo = repoID, .busy = &recoveryBusy, .toast = locales::WorkbenchRecoveryExported()});
            });
      });
}

void RecoveryPanel::revealSnapshotSource() {
  // The same tests light the footer's button. The path comes from the detail, so there is nothing
  // to reveal until one has loaded.
  if (recoveryDetail.Kind == "ref" || recoveryDetail.SourcePath.empty()) return;
  win->revealPath(recoveryDetail.SourcePath);
}

// [SECTION] Dialog

void RecoveryPanel::recoveryRow(const SelectListRow& lr) {
  const std::vector<int>& rows = filteredRecoveryIndexes();
  // The row number goes through the filtered indexes to reach `recovery`; a number past their end
  // draws nothing.
  if (lr.index >= rows.size()) return;
  const model::Snapshot& s = recovery[static_cast<size_t>(rows[lr.index])];
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  rowBackground(dl, lr.min, lr.max, lr.selected || lr.chosen, lr.hovered, 6);
  const float x = lr.min.x + 10, right = lr.max.x - 10;
  dl->PushClipRect(lr.min, lr.max, true);
  // The time is measured first because the action label gets what is left of the top line, ending
  // 8 pixels before it. The inner clip is popped at once so that the lines below can use the full
  // width.
  const std::string when = formatRelativeTime(s.CreatedAt, win->clocks().Wall());
  const float whenW = textSize(when, 9).x;
  drawTextAt(dl, ImVec2(right - whenW, lr.min.y + 9), when, 9, p.TextFaint);
  dl->PushClipRect(lr.min, ImVec2(right - whenW - 8, lr.max.y), true);
  drawTextAt(dl, ImVec2(x, lr.min.y + 8), recoveryActionLabel(s), 10, p.Accent);
  dl->PopClipRect();
  const std::string label = recoverySnapshotLabel(s);
  drawTextAt(dl, ImVec2(x, lr.min.y + 23), label, 11.5f, p.Text);
  drawTextAt(dl, ImVec2(x, lr.min.y + 41), recoveryMetaLine(s), 9, p.TextFaint, Stack::Mono);
  dl->PopClipRect();
  if (lr.hovered) listRowTooltip(label);
}

void RecoveryPanel::recoveryPreview() {
  const designPalette& p = frame().pal;
  const model::SnapshotDetail& d = recoveryDetail;
  // The spinner shows only when no detail is held at all. When the choice moves, the earlier
  // detail stays on screen until the new one lands, which avoids a flicker between rows.
  if (d.ID.empty()) {
    if (recoveryDetailLoading) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      spinner(ImVec2(at.x + 8, at.y + 8), 6, p.TextMuted);
      ImGui::SetCursorScreenPos(ImVec2(at.x + 22, at.y));
      drawText(locales::WorkbenchAIWorking(), 11, p.TextMuted);
    } else if (!selectedSnapshot()) {
      drawText(locales::WorkbenchRecoverySelect(), 11, p.TextMuted);
    }
    return;
  }
  drawText(recoveryActionLabel(d), 11, p.Text, Stack::UI, Weight::SemiBold);
  drawText(recoverySnapshotLabel(d), 10, p.TextSoft, Stack::Mono);
  drawText(recoveryMetaLine(d) + "   " + formatRelativeTime(d.CreatedAt, win->clocks().Wall()), 9, p.TextFaint);
  gapY(6);
  if (d.Kind == "abort") {
    // The paths are drawn one by one on every frame, so the number is capped: of 350 paths the
    // first 200 are shown.
    const size_t n = std::min<size_t>(d.Paths.size(), 200);
    for (size_t i = 0; i < n; ++i) drawText(d.Paths[i], 10, p.Text, Stack::Mono);
  } else if (d.Kind == "file" && d.Binary) {
    drawWrapped(locales::WorkbenchRecoveryBinary(), 11, p.TextMuted);
  } else if (d.Kind == "stash") {
    drawText(d.Preview, 10, p.Text, Stack::Mono);
    drawWrapped(locales::WorkbenchRecoveryStashNote(), 11, p.TextMuted);
  } else if (d.Kind == "ref") {
    drawText(locales::WorkbenchRecoveryRefSummary(d.Remote, d.Branch, revPrefix(d.OldOID, 12), revPrefix(d.NewOID, 12)),
             10, p.Text, Stack::Mono);
    drawWrapped(locales::WorkbenchRecoveryRefNote(), 11, p.TextMuted);
  } else {
    FontScope mono(Stack::Mono, 10);
    // The palette holds channels from 0 to 255 and ImGui wants 0 to 1, so 51 becomes 0.2.
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(p.Text.R / 255.f, p.Text.G / 255.f, p.Text.B / 255.f, 1));
    // The preview is passed as an argument, not as the format, because a percent sign in the saved
    // text would otherwise be read as a conversion.
    ImGui::TextWrapped("%s", d.Preview.c_str());
    ImGui::PopStyleColor();
  }
  if (d.Truncated) drawWrapped(locales::WorkbenchRecoveryTruncated(), 10, p.Warning);
}

void RecoveryPanel::recoveryFooter() {
  const model::Snapshot* sel = selectedSnapshot();
  const bool chosen = sel != nullptr;
  // The detail may still belong to the row chosen before. Export and reveal read its fields, so
  // they wait until its ID matches; restore and delete need only the chosen row.
  const bool detailFits = chosen && recoveryDetail.ID == sel->ID;
  ImGui::PushID("recovery-footer");
  if (primaryActionButton(locales::WorkbenchRecoveryRestore(), false, chosen && !recoveryBusy))
    requestRestoreSnapshot();
  ImGui::SameLine(0, 8);
  if (iconAction("iconDownload", locales::WorkbenchRecoveryExport(), false,
                 detailFits && !recoveryBusy && exportable(recoveryDetail.Kind)))
    exportSnapshot();
  ImGui::SameLine(0, 8);
  if (iconAction("iconFolder", locales::WorkbenchRecoveryReveal(), false,
                 detailFits && recoveryDetail.Kind != "ref" && !recoveryDetail.SourcePath.empty()))
    revealSnapshotSource();
  ImGui::SameLine(0, 8);
  if (iconAction("iconTrash", locales::WorkbenchRecoveryDelete(), true, chosen && !recoveryBusy))
    requestDeleteSnapshot();
  ImGui::SameLine(0, 8);
  const std::string purge = locales::WorkbenchRecoveryPurge();
  const float purgeW = 24;
  // Moves the last button to the right edge: with 300 pixels left it shifts by 276. The floor of 0
  // keeps it from sliding back over its neighbours when there is no room.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, ImGui::GetContentRegionAvail().x - purgeW));
  if (iconAction("iconClock", purge, false, !recoveryBusy)) requestPurgeSnapshots();
  ImGui::PopID();
}

void RecoveryPanel::recoveryModal() {
  if (!recoveryOpen) return;
  win->designModal(
      recoveryOpen, locales::WorkbenchRecovery(),
      [&] {
        const designPalette& p = frame().pal;
        drawWrapped(recoveryNote(recovery), 11, p.TextMuted);
        gapY(12);
        const model::BatchJournal& batch = win->shown().pendingBatch();
        if (!batch.ID.empty()) {
          drawWrapped(locales::WorkbenchRecoveryInterrupted(std::to_string(batch.Done()),
                                                            std::to_string(batch.Paths.size())),
                      11, p.Warning);
          gapY(12);
        }
        // Tests the whole list, not the filtered rows: the field has to stay when a search finds
        // nothing, or the user could not clear it.
        if (!recovery.empty()) {
          ImGui::PushID("recovery-search");
          queueSearchField(recoverySearch, locales::WorkbenchRecoverySearchPlaceholder(),
                           [this] { recoverySearchChanged(); }, {});
          ImGui::PopID();
          gapY(12);
        }
        const std::vector<int>& rows = filteredRecoveryIndexes();
        if (recovery.empty()) {
          drawWrapped(locales::WorkbenchRecoveryEmpty(), 11.5f, p.TextMuted);
        } else if (rows.empty()) {
          drawWrapped(locales::WorkbenchRecoverySearchEmpty(), 11.5f, p.TextMuted);
        } else {
          ensureRecoveryDetail();
          SelectListRows list;
          list.count = rows.size();
          // Rows are known by snapshot ID, so the list can recognise one after it has moved. The
          // indexes are fetched anew on each call because the cache behind them may have been
          // refilled.
          list.key = [this](size_t i) {
            const std::vector<int>& r = filteredRecoveryIndexes();
            return i < r.size() ? recovery[static_cast<size_t>(r[i])].ID : std::to_string(i);
          };
          if (win->probing())
            list.label = [this](size_t i) {
              const std::vector<int>& r = filteredRecoveryIndexes();
              return i < r.size() ? recovery[static_cast<size_t>(r[i])].Path : std::string();
            };
          SelectListOptions opts;
          opts.rowHeight = 56;
          opts.size = ImVec2(300, 340);
          const int before = recoverySelected;
          const auto restore = softSelection();
          selectList("##recovery-list", {&recoverySelected, &chosen_, &anchor_}, list, opts,
                     [this](const SelectListRow& r) { recoveryRow(r); });
          restore();
          // Moving to another row forgets the failure, so coming back to a snapshot that failed
          // tries it once more.
          if (recoverySelected != before) failedDetail_.clear();
          ImGui::SameLine(0, 16);
          ImGui::BeginChild("##recovery-preview", ImVec2(0, 340), false);
          recoveryPreview();
          ImGui::EndChild();
        }
        gapY(12);
        recoveryFooter();
      },
      760, 0, "recovery");
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry RecoveryPanel::confirmEntry(const RestoreSnapshotConfirm&) {
  // The row chosen in the filtered list: the dialog names what its action will act on.
  const model::Snapshot* sel = selectedSnapshot();
  // The kind changes only the wording; both cases run restoreSnapshot. With no row chosen the
  // general text is used with an empty name.
  bool ref = sel && sel->Kind == "ref";
  return confirmEntryOf("iconUndo", false, ConfirmUndo::NothingLost,
                        ref ? locales::WorkbenchRecoveryRefRestoreTitle() : locales::WorkbenchRecoveryRestoreTitle(),
                        locales::WorkbenchRecoveryRestoreMessage(sel ? recoverySnapshotLabel(*sel) : ""),
                        ref ? locales::WorkbenchRecoveryRefRestoreNote() : locales::WorkbenchRecoveryRestoreNote(),
                        locales::WorkbenchRecoveryRestore(), [this] { restoreSnapshot(); });
}

ConfirmEntry RecoveryPanel::confirmEntry(const DeleteSnapshotConfirm&) {
  // Looked up for the message alone; deleteSnapshot finds the row again when it runs.
  const model::Snapshot* sel = selectedSnapshot();
  return confirmEntryOf("iconTrash", true, ConfirmUndo::None, locales::WorkbenchRecoveryDeleteTitle(),
                        locales::WorkbenchRecoveryDeleteMessage(sel ? recoverySnapshotLabel(*sel) : ""), "",
                        locales::WorkbenchRecoveryDelete(), [this] { deleteSnapshot(); });
}

ConfirmEntry RecoveryPanel::confirmEntry(const PurgeSnapshotsConfirm&) {
  return confirmEntryOf("iconTrash", true, ConfirmUndo::None, locales::WorkbenchRecoveryPurgeTitle(),
                        locales::WorkbenchRecoveryPurgeMessage(), "", locales::WorkbenchRecoveryPurge(),
                        [this] { purgeSnapshots(); });
}

void RecoveryPanel::paletteCommands(PaletteSink& sink) {
  if (sink.facts().inRepo)
    sink.add(paletteSlot::Recovery, locales::WorkbenchRecovery(), "", "iconUndo", [this] { openRecovery(); });
}

}  // namespace fq::views
