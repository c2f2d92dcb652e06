// The batch outcome dialog (counts, paths grouped by reason, the retry of the
// failed paths) and the recovery from git lock files behind the banner.
//
// Index:
//   [SECTION] rules (pure)
//   [SECTION] lock recovery
//   [SECTION] retry
//   [SECTION] drawing
#include "views/workbench/batch_outcome.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>

#include <algorithm>
#include <unordered_map>

#include "locales/catalog_gen.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench.h"

namespace fq::views {

// [SECTION] rules (pure)

std::vector<reasonGroup> groupByReason(const std::vector<std::string>& paths,
                                       const std::function<std::string(const std::string&)>& reason) {
  // Groups stand in the order their reason first appears, and paths keep their input order within
  // a group. If a and c fail with "x" and b with "y", the result is "x" with a and c, then "y"
  // with b. A null function puts every path under the empty reason.
  std::vector<reasonGroup> out;
  std::unordered_map<std::string, size_t> at;
  for (const std::string& p : paths) {
    std::string r = reason ? reason(p) : std::string();
    auto [it, fresh] = at.try_emplace(r, out.size());
    // try_emplace copied r as its key, so r can be moved from here. The index it stored is the
    // size of out before this push, which is where the new group lands.
    if (fresh) out.push_back({std::move(r), {}});
    out[it->second].paths.push_back(p);
  }
  return out;
}

// An unknown code gives an empty text, and batchDetailSection then leaves out the reason row for
// that group.
std::string batchSkipText(std::string_view code) {
  if (code == "markers") return locales::WorkbenchBatchSkipMarkers();
  if (code == "missing") return locales::WorkbenchBatchSkipMissing();
  if (code == "nothing") return locales::WorkbenchBatchSkipNothing();
  if (code == "conflict") return locales::WorkbenchBatchSkipConflict();
  if (code == "untracked") return locales::WorkbenchBatchSkipUntracked();
  if (code == "unstage-state") return locales::WorkbenchBatchSkipUnstageState();
  return {};
}

// Lists at most six locks, one per line with its age relative to now, and marks a longer list with
// an ellipsis line. Eight locks give seven lines; an empty list gives an empty note.
std::string lockNote(const std::vector<model::GitLock>& locks, SysTime now) {
  constexpr size_t kLines = 6;
  std::string note;
  for (size_t i = 0; i < locks.size() && i < kLines; ++i) {
    if (!note.empty()) note += "\n";
    note += locks[i].Rel + " \u00B7 " + formatRelativeTime(locks[i].ModTime, now);
  }
  if (locks.size() > kLines) note += "\n\u2026";
  return note;
}

namespace {

// One section's rows: its title, then each group's reason (when it has one) and paths.
void batchDetailSection(std::vector<batchRow>& out, const std::string& title, const std::vector<std::string>& paths,
                        const std::function<std::string(const std::string&)>& reason, int section) {
  // A section without paths leaves no trace, not even its title.
  if (paths.empty()) return;
  out.push_back({batchRow::Kind::Title, title, section});
  for (reasonGroup& g : groupByReason(paths, reason)) {
    // An index rather than a reference, because the pushes below may reallocate out. It names the
    // reason row, or the first path when there is no reason. Groups hold at least one path, so the
    // row exists, and a lone path without a reason gets both the start and the end flag.
    const size_t first = out.size();
    if (!g.reason.empty()) out.push_back({batchRow::Kind::Reason, std::move(g.reason), section});
    for (std::string& p : g.paths) out.push_back({batchRow::Kind::Path, std::move(p), section});
    out[first].groupStart = true;
    out.back().groupEnd = true;
  }
}

}  // namespace

// The order is failed, skipped, succeeded, and the number passed last is what sectionColour later
// turns into a colour. Succeeded paths have no reason function, so they form a single group
// without a reason row.
std::vector<batchRow> batchRows(const model::BatchOutcome& o) {
  std::vector<batchRow> out;
  batchDetailSection(out, locales::WorkbenchBatchFailedSection(std::to_string(o.Failed.size())), o.Failed,
                     [&o](const std::string& p) { return o.FailureReason(p); }, 0);
  batchDetailSection(out, locales::WorkbenchBatchSkippedSection(std::to_string(o.Skipped.size())), o.Skipped,
                     [&o](const std::string& p) { return batchSkipText(o.SkipReason(p)); }, 1);
  batchDetailSection(out, locales::WorkbenchBatchSucceededSection(std::to_string(o.Succeeded.size())), o.Succeeded,
                     nullptr, 2);
  return out;
}

// [SECTION] lock recovery

void BatchOutcomeDialog::openLockRecovery() {
  // Reads the locks in the background, then asks before anything is removed: the confirmation
  // shows the stored list, and clearGitLocks runs once it is accepted.
  if (!win->repoReady() || !win->svc().Changes) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Changes;
  // A list read for a repository no longer shown would be asked about over another one.
  win->background<std::vector<model::GitLock>>(
      "git.locks", {.repo = repoID}, [git, repoID](const ctx::Context& c) { return git->Locks(c, repoID); },
      [this, repoID](Result<std::vector<model::GitLock>> locks) {
        if (!locks.ok()) {
          win->gitOpFailed(locks.error());
          return;
        }
        if (locks->empty()) {
          win->ShowToast(locales::WorkbenchLockNone());
        } else {
          // Stored before the confirmation is requested, because its entry takes the count and the
          // note from gitLocks. The repository is kept beside the list so that clearing goes where
          // the locks were read, even if the window shows another one by then.
          gitLocks = std::move(*locks);
          gitLocksRepo = repoID;
          win->requestConfirm(ClearGitLocksConfirm{});
        }
        win->redraw();
      });
}

void BatchOutcomeDialog::clearGitLocks() {
  if (!win->repoReady() || !win->svc().Changes) return;
  const std::string repoID = gitLocksRepo.empty() ? win->shownRepo().ID : gitLocksRepo;
  // Only what the confirmation showed: a lock taken since belongs to a command the user never saw.
  const std::vector<model::GitLock> confirmed = gitLocks;
  auto git = win->svc().Changes;
  win->background<std::vector<model::GitLock>>(
      "git.locks.clear", {},
      [git, repoID, confirmed](const ctx::Context& c) -> Result<std::vector<model::GitLock>> {
        // Collects what was really removed, which can differ from what was confirmed; the toast
        // counts this list.
        std::vector<model::GitLock> removed;
        if (Err err = git->ClearLocks(c, repoID, confirmed, &removed)) return err;
        return removed;
      },
      [this, repoID](Result<std::vector<model::GitLock>> removed) {
        // When finish returns false, the stored locks and their repository stay as they are, and
        // neither the toast nor the refresh follows.
        if (!win->shown().finish(removed.error(), {.repo = repoID, .refreshFailed = Scope::Status})) return;
        gitLocks.clear();
        gitLocksRepo.clear();
        win->ShowToast(removed->empty() ? locales::WorkbenchLockNone()
                                        : locales::WorkbenchLockCleared(static_cast<int64_t>(removed->size())));
        win->shown().refresh();
        win->redraw();
      });
}

// [SECTION] retry

std::string BatchOutcomeDialog::retryRepo(const model::BatchOutcome& o) const {
  // An outcome without a repository ID is taken to belong to the shown repository. Both halves of
  // the retry resolve it here and stop if the result is still empty.
  return o.RepoID.empty() ? win->shownRepo().ID : o.RepoID;
}

// First half of a retry: reads the locks of the outcome's repository and replaces the details
// dialog with a confirmation, whose acceptance runs retryBatchFailed. Unlike in openLockRecovery,
// an empty list still leads to the confirmation, which then uses the wording without locks.
void BatchOutcomeDialog::prepareBatchRetry() {
  const std::shared_ptr<const model::BatchOutcome> o = batchOutcome();
  if (!o || o->Failed.empty() || !win->svc().Changes || !workbenchFace->runningBatchOp().empty()) return;
  const std::string repoID = retryRepo(*o);
  if (repoID.empty()) return;
  auto git = win->svc().Changes;
  win->background<std::vector<model::GitLock>>(
      "git.locks", {}, [git, repoID](const ctx::Context& c) { return git->Locks(c, repoID); },
      [this, repoID](Result<std::vector<model::GitLock>> locks) {
        if (!locks.ok()) {
          win->gitOpFailed(locks.error());
          return;
        }
        gitLocks = std::move(*locks);
        gitLocksRepo = repoID;
        // The details close only once the locks have been read; after a failed read they stay
        // open.
        gitBatchOpen = false;
        win->requestConfirm(RetryBatchLocksConfirm{});
        win->redraw();
      });
}

// Second half of the retry. The conditions are checked again because the outcome or the running
// operation may have changed while the confirmation was open.
void BatchOutcomeDialog::retryBatchFailed() {
  const std::shared_ptr<const model::BatchOutcome> o = batchOutcome();
  if (!o || o->Failed.empty() || !win->svc().Changes || !workbenchFace->runningBatchOp().empty()) return;
  const std::string repoID = retryRepo(*o);
  if (repoID.empty()) return;
  // The paths and the action are copied out, so the background task works on its own values and
  // not on the dialog's outcome.
  const std::vector<std::string> paths = o->Failed;
  const std::string action = o->Action;
  gitBatchOpen = false;
  // The confirmed locks leave the dialog with this retry, so a later one cannot clear them on the
  // strength of an old confirmation.
  const std::vector<model::GitLock> confirmed = std::move(gitLocks);
  gitLocks.clear();
  gitLocksRepo.clear();
  // Blocks a second retry until the completion runs. The completion clears it before any of its
  // early returns, as a name left behind would make the guards here and in prepareBatchRetry
  // refuse every further attempt.
  workbenchFace->runningBatchOp() = "retry";
  auto git = win->svc().Changes;
  win->background<ports::DiscardBatch>(
      "git.batch.retry", {},
      [git, repoID, paths, action, confirmed](const ctx::Context& c) -> Result<ports::DiscardBatch> {
        // With nothing confirmed nothing is cleared: the retry only runs the batch again.
        if (!confirmed.empty())
          if (Err err = git->ClearLocks(c, repoID, confirmed, nullptr)) return err;
        if (action == "discard") return git->BatchDiscard(c, repoID, paths);
        // Any action other than "discard" goes through BatchStage, with the last argument true
        // only for "unstage". Its plain outcome is wrapped in a DiscardBatch without snapshots, so
        // one completion serves all actions.
        auto staged = git->BatchStage(c, repoID, paths, action == "unstage");
        if (!staged.ok()) return staged.error();
        ports::DiscardBatch out;
        out.Outcome = std::move(*staged);
        return out;
      },
      [this, shownAtStart = win->shownRepo().ID](Result<ports::DiscardBatch> out) {
        workbenchFace->runningBatchOp().clear();
        // The outcome may be another repository's, told where it was retried;
        // once the window shows another, its banner, undo notice and batch
        // report would land there.
        if (shownAtStart != win->shownRepo().ID) return;
        if (!out.ok()) {
          win->gitOpFailed(out.error());
          return;
        }
        win->clearError();
        // Only the last snapshot is handed on. Stage and unstage retries bring none and skip this.
        if (!out->Snapshots.empty()) win->shown().keepSnapshot(out->Snapshots.back());
        win->shown().refresh();
        workbenchFace->reportBatch(out->Outcome);
        win->redraw();
      });
}

// [SECTION] drawing

namespace {

constexpr float kBatchScrollHeight = 380;
constexpr float kBatchBoxPad = 8;

void batchCountChip(int64_t count, const std::string& label, Color colour) {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const std::string n = std::to_string(count);
  const ImVec2 ls = textSize(label, 11, Stack::UI, Weight::Medium);
  const ImVec2 ns = textSize(n, 11, Stack::Mono);
  // The sum runs from left to right: padding, dot, gap, label, gap, number, padding. A label 40
  // wide and a number 14 wide give 92; the number then starts at 28 + 40 = 68 and ends at 82, ten
  // short of the edge.
  const float h = 24, w = 10 + 6 + 6 + ls.x + 6 + ns.x + 10;
  const ImVec2 max(at.x + w, at.y + h);
  dl->AddRectFilled(at, max, col(p.ChromeAlt), 12);
  dl->AddRect(at, max, col(p.BorderSoft), 12);
  dl->AddCircleFilled(ImVec2(at.x + 13, at.y + h / 2), 3, col(colour));
  drawTextAt(dl, ImVec2(at.x + 22, at.y + (h - ls.y) / 2), label, 11, p.TextSoft, Stack::UI, Weight::Medium);
  drawTextAt(dl, ImVec2(at.x + 28 + ls.x, at.y + (h - ns.y) / 2), n, 11, colour, Stack::Mono);
  // Draw list calls do not move the layout cursor, so this item reserves the chip's area for
  // whatever is placed next.
  ImGui::Dummy(ImVec2(w, h));
  probeItem("batch-chip:" + label + ":" + n, at, max);
}

// Takes the section numbers assigned in batchRows; any number other than 0 and 1 gets the success
// colour.
Color sectionColour(int section) {
  const designPalette& p = frame().pal;
  return section == 0 ? p.Danger : section == 1 ? p.Warning : p.Success;
}

}  // namespace

// Draws the prepared rows as a virtual list: heights are measured once, rowTops_ keeps their
// running sum, and a binary search finds where drawing starts. The rows must not change without
// rowsWidth_ being reset, as gitBatchDetailsModal does, or the old heights would be used for new
// rows.
void BatchOutcomeDialog::batchScrollArea(float width) {
  const designPalette& p = frame().pal;
  // The lower bound keeps the wrap width positive in a very narrow window. A width of 720 leaves
  // 720 - 16 - 16 = 688 for text.
  const float textW = std::max(width - 2 * kBatchBoxPad - 16, 40.f);
  if (rowsWidth_ != width) {
    // Heights depend on the wrap width alone: measured once per width, not per frame.
    rowsWidth_ = width;
    // One entry more than there are rows: the last holds the total height. Rows 20, 30 and 25 high
    // give 0, 20, 50 and 75.
    rowTops_.assign(rows_.size() + 1, 0);
    float y = 0;
    for (size_t i = 0; i < rows_.size(); ++i) {
      batchRow& r = rows_[i];
      if (r.kind == batchRow::Kind::Title) {
        r.height = textSize(r.text, 12, Stack::UI, Weight::SemiBold).y + (i ? 14 : 2);
      } else {
        // Font sizes, stack and wrap width have to match the drawing below, or wrapped text would
        // run out of its measured row.
        const float size = r.kind == batchRow::Kind::Reason ? 11 : 11.5f;
        r.height = textSize(r.text, size, Stack::Mono, Weight::Regular, textW).y + 3;
        if (r.groupStart) r.height += kBatchBoxPad;
        // Eight units of padding inside the box and six of space beneath it; the drawing takes the
        // six off again to find the box's bottom.
        if (r.groupEnd) r.height += kBatchBoxPad + 6;
      }
      rowTops_[i] = y;
      y += r.height;
    }
    rowTops_[rows_.size()] = y;
  }
  ImGui::BeginChild("##batch-scroll", ImVec2(width, kBatchScrollHeight), false);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float scroll = ImGui::GetScrollY();
  const float total = rowTops_.empty() ? 0 : rowTops_.back();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Only the rows in view are drawn: an outcome can hold every path of the tree.
  size_t i = static_cast<size_t>(std::upper_bound(rowTops_.begin(), rowTops_.end() - 1, scroll) - rowTops_.begin());
  // The search gives the first row that starts beyond the scroll offset, so the one before it
  // crosses the top edge. With tops 0, 20 and 50 and a scroll of 30 it gives row 2, and drawing
  // starts at row 1.
  if (i > 0) --i;
  for (; i < rows_.size() && rowTops_[i] < scroll + kBatchScrollHeight; ++i) {
    const batchRow& r = rows_[i];
    const float top = origin.y + rowTops_[i];
    const ImVec2 min(origin.x, top), max(origin.x + width - 8, top + r.height);
    if (r.kind == batchRow::Kind::Title) {
      // Titles are placed from the bottom of their row, so the extra height measured for them
      // becomes space above the text.
      drawTextAt(dl, ImVec2(min.x, max.y - textSize(r.text, 12).y - 4), r.text, 12, sectionColour(r.section),
                 Stack::UI, Weight::SemiBold);
      if (win->probing()) probeItem("batch-section:" + r.text, min, max);
      continue;
    }
    // Rows inside a group start one unit higher and overlap the row before, which keeps the box
    // free of seams.
    const float boxTop = r.groupStart ? top : top - 1;
    const float boxBottom = r.groupEnd ? max.y - 6 : max.y;
    ImDrawFlags corners = 0;
    if (r.groupStart) corners |= ImDrawFlags_RoundCornersTop;
    if (r.groupEnd) corners |= ImDrawFlags_RoundCornersBottom;
    // ImGui reads a rectangle without corner flags as rounded on all corners, so middle rows have
    // to ask for none explicitly.
    if (corners == 0) corners = ImDrawFlags_RoundCornersNone;
    dl->AddRectFilled(ImVec2(min.x, boxTop), ImVec2(max.x, boxBottom), col(p.Chrome), 4, corners);
    const float textTop = top + (r.groupStart ? kBatchBoxPad : 0) + 1;
    const bool reason = r.kind == batchRow::Kind::Reason;
    drawTextAt(dl, ImVec2(min.x + kBatchBoxPad, textTop), r.text, reason ? 11 : 11.5f, reason ? p.TextMuted : p.Text,
               Stack::Mono, Weight::Regular, textW);
    if (win->probing()) probeItem((reason ? "batch-reason:" : "batch-path:") + r.text, min, max);
  }
  // One item as tall as the whole list gives the child its scroll range, although only the visible
  // rows were drawn.
  ImGui::SetCursorScreenPos(origin);
  ImGui::Dummy(ImVec2(width - 8, std::max(total, 1.f)));
  ImGui::EndChild();
}

void BatchOutcomeDialog::gitBatchDetailsModal() {
  if (!gitBatchOpen) return;
  const std::shared_ptr<const model::BatchOutcome> stored = batchOutcome();
  if (!stored) return;
  // Compares pointers, not contents: another outcome object rebuilds the rows, while the same one
  // keeps its rows and measured heights from frame to frame. The zero width forces batchScrollArea
  // to measure the new rows.
  if (stored != shown_) {
    shown_ = stored;
    rows_ = batchRows(*stored);
    rowsWidth_ = 0;
  }
  // The outcome drawn is the one held here, whatever a completion stores meanwhile.
  const std::shared_ptr<const model::BatchOutcome> o = shown_;
  win->designModal(
      gitBatchOpen, locales::WorkbenchBatchDetailsTitle(),
      [this, o] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        drawText(locales::WorkbenchBatchDetailsHint(), 11, p.TextMuted, Stack::UI, Weight::Regular, w);
        gapY(8);
        batchCountChip(static_cast<int64_t>(o->Succeeded.size()), locales::WorkbenchBatchDoneLabel(), p.Success);
        ImGui::SameLine(0, 8);
        batchCountChip(static_cast<int64_t>(o->Failed.size()), locales::WorkbenchBatchFailedLabel(), p.Danger);
        ImGui::SameLine(0, 8);
        batchCountChip(static_cast<int64_t>(o->Skipped.size()), locales::WorkbenchBatchSkippedLabel(), p.Warning);
        gapY(10);
        batchScrollArea(w);
        gapY(12);
        const std::string close = locales::ActionClose();
        const float closeW = textSize(close, 11.5f, Stack::UI, Weight::Medium).x + 18;
        if (!o->Failed.empty()) {
          const std::string retry =
              o->Locked ? locales::WorkbenchBatchFixLocks() : locales::WorkbenchBatchRetryFailed();
          // Both labels lead to the same step, since prepareBatchRetry looks for locks either way.
          // The last argument is true only while no batch operation runs, the condition that
          // method checks too.
          if (primaryActionButton(retry, false, workbenchFace->runningBatchOp().empty())) prepareBatchRetry();
          ImGui::SameLine(0, 8);
        }
        // Aligns Close to the right edge, but never left of the current position, so it cannot
        // cover the retry button in a narrow dialog.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - closeW));
        if (secondaryButton(close, false)) {
          gitBatchOpen = false;
          win->redraw();
        }
      },
      760, 0, "batchDetails");
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry BatchOutcomeDialog::confirmEntry(const ClearGitLocksConfirm&) {
  // The count and the note come from the stored list that clearGitLocks passes on, so the question
  // names what will be cleared.
  const std::vector<model::GitLock>& locks = gitLocks;
  return confirmEntryOf("iconWarning", true, ConfirmUndo::None, locales::WorkbenchLockTitle(),
                        locales::WorkbenchLockMessage(static_cast<int64_t>(locks.size())),
                        lockNote(locks, win->clocks().Wall()),
                        locales::WorkbenchLockClear(), [this] { clearGitLocks(); });
}

ConfirmEntry BatchOutcomeDialog::confirmEntry(const RetryBatchLocksConfirm&) {
  // A missing outcome counts as zero failed paths. With no locks found the message changes and the
  // note is empty; accepting then runs the batch again without clearing anything.
  int64_t failed = gitBatchOutcome ? static_cast<int64_t>(gitBatchOutcome->Failed.size()) : 0;
  const std::vector<model::GitLock>& locks = gitLocks;
  std::string message = locks.empty()
                            ? locales::WorkbenchBatchRetryNoLocks(failed)
                            : locales::WorkbenchBatchRetryMessage(static_cast<int64_t>(locks.size()), failed);
  return confirmEntryOf("iconWarning", true, ConfirmUndo::Snapshot, locales::WorkbenchBatchRetryTitle(), message,
                        lockNote(locks, win->clocks().Wall()), locales::WorkbenchBatchRetryAction(),
                        [this] { retryBatchFailed(); });
}

}  // namespace fq::views
