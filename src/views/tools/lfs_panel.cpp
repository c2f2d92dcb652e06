// The LFS panel: its loads, the pattern and lock actions, the file picker
// and the dialog.
#include "views/tools/lfs_panel.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/format.h"
#include "views/frame/palette_command.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

namespace {

// The gap is used twice in a row: right of the button and between the button and the clipped text,
// which is why the rows subtract it twice.
constexpr float kLFSRowButtonGap = 8;

// Draws a ghost button at the right end of a list row; true when pressed.
bool rowEndButton(const SelectListRow& r, const std::string& label, bool enabled) {
  // The button counts as 26 high and is centred in the row: a 30 high row puts it 2 below the top,
  // a 42 high one 8 below. It is placed by screen position, so it must be drawn from inside the
  // row's own callback.
  const float w = ghostButtonWidth(label);
  ImGui::SetCursorScreenPos(ImVec2(r.max.x - w - kLFSRowButtonGap, r.min.y + (r.max.y - r.min.y - 26) / 2));
  return ghostButton(label, enabled);
}

// The draw list paints in call order, so this has to run before the row's text, or the fill would
// cover it.
void rowBackground(const SelectListRow& r) {
  if (!r.hovered) return;
  ImGui::GetWindowDrawList()->AddRectFilled(r.min, r.max, col(frame().pal.Hover), 6);
}

// The 16 by 24 space is reserved whether or not the spinner shows, so what follows on the same
// line doesn't jump when a load starts or ends.
void busySpinner(bool busy) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  if (busy) spinner(ImVec2(at.x + 8, at.y + 12), 6, frame().pal.TextMuted);
  ImGui::Dummy(ImVec2(16, 24));
}

}  // namespace

// Does nothing without a shown repository, while one is being opened, or without the service. Both
// open methods show the same dialog and start both loads; they differ only in which old error they
// clear up front, here the one of the patterns.
void LFSPanel::openLFSPatterns() {
  if (win->shownRepo().Root.empty() || win->repoOpening() || !win->svc().RepoTools) return;
  lfsPanelOpen = true;
  lfsPanelError.clear();
  loadLFSPatterns();
  loadLFSLocks();
  win->redraw();
}

void LFSPanel::openLFSLocks() {
  if (win->shownRepo().Root.empty() || win->repoOpening() || !win->svc().RepoTools) return;
  lfsPanelOpen = true;
  lfsLocksError.clear();
  loadLFSPatterns();
  loadLFSLocks();
  win->redraw();
}

// Reads the patterns in the background and sets lfsPanelBusy, which also holds back track and
// untrack until the result arrives. A failure only sets the error text: the patterns read earlier
// stay listed under it.
void LFSPanel::loadLFSPatterns() {
  auto git = win->svc().RepoTools;
  if (!git) return;
  const std::string repoID = win->shownRepo().ID;
  lfsPanelBusy = true;
  win->background<std::vector<std::string>>(
      "git.lfs.patterns", {.repo = repoID},
      [git, repoID](const ctx::Context& c) { return git->LFSPatterns(c, repoID); },
      [this](Result<std::vector<std::string>> list) {
        lfsPanelBusy = false;
        if (list.ok()) {
          lfsPanelError.clear();
          lfsPatterns = std::move(*list);
          // The selection and its anchor belong to the old rows, so a new list starts without
          // them.
          patternList_ = {};
        } else {
          lfsPanelError = errorText(list.error());
        }
        win->redraw();
      });
}

// At most one lock load counts at a time: a new one cancels the older and takes a new sequence
// number, so the answer of an overtaken load can't replace newer locks. lfsLocksBusy is shared
// with locking and unlocking, which wait while a load runs.
void LFSPanel::loadLFSLocks() {
  auto git = win->svc().RepoTools;
  const std::string repoID = win->shownRepo().ID;
  if (!git || repoID.empty()) return;
  if (lfsLockCancel) {
    // The field is emptied before the old cancel is called, so whatever that call sets off finds
    // no cancel left to call again. The explicit nullptr is needed because a moved-from function
    // object isn't sure to be empty.
    CancelFunc older = std::move(lfsLockCancel);
    lfsLockCancel = nullptr;
    older();
  }
  lfsLocksBusy = true;
  // With the counter at 4 this load gets 5; if a refresh then starts load 6, the result of 5 no
  // longer matches and is dropped.
  const uint64_t seq = ++lfsLocksSeq;
  lfsLockCancel = win->background<std::vector<model::LFSLock>>(
      "git.lfs.locks", {.repo = repoID}, [git, repoID](const ctx::Context& c) { return git->LFSLocks(c, repoID); },
      [this, seq](Result<std::vector<model::LFSLock>> list) {
        // An overtaken result must return before touching anything: the busy flag and the cancel
        // function now belong to the newer load, or were already cleared by Reset.
        if (seq != lfsLocksSeq) return;
        lfsLockCancel = nullptr;
        lfsLocksBusy = false;
        if (list.ok()) {
          lfsLocksUnsupported = false;
          lfsLocksError.clear();
          lfsLocks = std::move(*list);
          lockList_ = {};
        } else if (!apperr::Is(list.error(), apperr::Kind::Cancelled)) {
          // A stalled server ends as "git_timeout", which shows here too.
          lfsLocksUnsupported = apperr::Is(list.error(), apperr::Kind::GitLFSUnsupported);
          lfsLocksError = errorText(list.error());
          // Unlike the patterns, locks are dropped on failure: none stay on show that the last
          // request couldn't confirm.
          lfsLocks.clear();
          lockList_ = {};
        }
        win->redraw();
      });
}

void LFSPanel::trackLFSPattern() { changeLFSPattern(true, lfsPatternInput); }

void LFSPanel::untrackLFSPattern(const std::string& raw) { changeLFSPattern(false, raw); }

// Shared by track and untrack. The pattern is trimmed into a copy first, so " *.bin " is sent as
// "*.bin", and clearing the input field later can't change what the toast names. A blank pattern
// or a running pattern task makes the call do nothing.
void LFSPanel::changeLFSPattern(bool track, const std::string& raw) {
  auto git = win->svc().RepoTools;
  const std::string pattern = base::TrimSpaceCopy(raw);
  if (pattern.empty() || lfsPanelBusy || !git) return;
  const std::string repoID = win->shownRepo().ID;
  lfsPanelBusy = true;
  win->background(
      track ? "git.lfs.track" : "git.lfs.untrack", {.repo = repoID},
      [git, repoID, pattern, track](const ctx::Context& c) {
        return track ? git->TrackLFS(c, repoID, pattern) : git->UntrackLFS(c, repoID, pattern);
      },
      [this, repoID, pattern, track](Err err) {
        // The busy flag is handed to finish by address instead of being cleared here. When finish
        // returns false, nothing below runs, so the typed pattern stays in the field.
        if (!win->shown().finish(err, {.repo = repoID, .busy = &lfsPanelBusy})) return;
        // Only track takes its pattern from the field; untrack comes from a row and must leave
        // what the user is typing there.
        if (track) lfsPatternInput.clear();
        win->ShowToast(track ? locales::WorkbenchLFSTracked(pattern) : locales::WorkbenchLFSUntracked(pattern));
        // The list is read again rather than edited in place. The shown repository is refreshed as
        // well, since Git LFS records tracked patterns in .gitattributes, a file of the working
        // tree.
        loadLFSPatterns();
        win->shown().refresh();
      });
}

// Sorts the failures of lock and unlock: a missing lock support is shown in the dialog and hides
// the lock controls, anything else goes to the window's error report. The callers have cleared
// lfsLocksBusy before they get here.
void LFSPanel::lockActionFailed(const Err& err) {
  if (apperr::Is(err, apperr::Kind::GitLFSUnsupported)) {
    lfsLocksUnsupported = true;
    lfsLocksError = errorText(err);
  } else {
    win->reportError(err);
  }
  win->redraw();
}

// Locks the trimmed path from the input field. On failure the field and the file picker stay as
// they are, so the user can correct the path and try again; on success both are put away and the
// locks are read again.
void LFSPanel::lockLFSPath() {
  auto git = win->svc().RepoTools;
  const std::string path = base::TrimSpaceCopy(lfsLockInput);
  if (path.empty() || lfsLocksBusy || !git) return;
  const std::string repoID = win->shownRepo().ID;
  lfsLocksBusy = true;
  win->background<model::LFSLock>(
      "git.lfs.lock", {.repo = repoID}, [git, repoID, path](const ctx::Context& c) { return git->LockLFS(c, repoID, path); },
      [this](Result<model::LFSLock> lock) {
        // Cleared before the outcome is looked at, so a failure frees the controls too. On success
        // loadLFSLocks sets it again for the reload.
        lfsLocksBusy = false;
        if (!lock.ok()) {
          lockActionFailed(lock.error());
          return;
        }
        win->clearError();
        lfsLocksError.clear();
        lfsLockInput.clear();
        lfsLockFilesOpen = false;
        // The toast names the path the service returned with the lock, not the text typed.
        win->ShowToast(locales::WorkbenchLFSLockCreated(lock->Path));
        loadLFSLocks();
      });
}

// Only asks; the unlock itself runs from the confirmation. Works on a copy because the path is
// trimmed and the confirmation keeps the lock while the list may be reloaded.
void LFSPanel::requestUnlockLFSLock(const model::LFSLock& raw) {
  model::LFSLock lock = raw;
  lock.Path = base::TrimSpaceCopy(lock.Path);
  if (lock.Path.empty() || lfsLocksBusy || !win->svc().RepoTools) return;
  // Whose lock it is decides the confirmation, and with it the force flag: the user's own is
  // released with force off, somebody else's with force on.
  if (lock.Mine)
    win->requestConfirm(LFSUnlockConfirm{lock});
  else
    win->requestConfirm(LFSUnlockForceConfirm{lock});
  win->redraw();
}

// Reached from a confirmation that may have been open for a while, so the path, the busy flag and
// the service are checked again here.
void LFSPanel::unlockLFSLock(const model::LFSLock& lock, bool force) {
  auto git = win->svc().RepoTools;
  const std::string path = base::TrimSpaceCopy(lock.Path);
  if (path.empty() || lfsLocksBusy || !git) return;
  const std::string repoID = win->shownRepo().ID;
  lfsLocksBusy = true;
  win->background(
      "git.lfs.unlock", {.repo = repoID},
      [git, repoID, path, force](const ctx::Context& c) { return git->UnlockLFS(c, repoID, path, force); },
      [this, path](Err err) {
        lfsLocksBusy = false;
        if (err) {
          lockActionFailed(err);
          return;
        }
        win->clearError();
        lfsLocksError.clear();
        win->ShowToast(locales::WorkbenchLFSLockReleased(path));
        loadLFSLocks();
      });
}

// Opening reads the file list afresh each time; closing only hides it and leaves a running read to
// finish.
void LFSPanel::toggleLFSLockFiles() {
  if (lfsLockFilesOpen) {
    lfsLockFilesOpen = false;
    win->redraw();
    return;
  }
  // Set before the checks, so without a file service or repository the picker still opens and
  // shows the list it holds, or the "no files" text if that is empty.
  lfsLockFilesOpen = true;
  auto files = win->svc().Files;
  const std::string repoID = win->shownRepo().ID;
  if (!files || repoID.empty()) {
    win->redraw();
    return;
  }
  lfsLockFilesBusy = true;
  win->background<std::vector<std::string>>(
      "files.lfs-lock-picker", {.repo = repoID},
      [files, repoID](const ctx::Context& c) { return files->QuickFiles(c, repoID); },
      [this](Result<std::vector<std::string>> list) {
        lfsLockFilesBusy = false;
        if (list.ok()) {
          lfsLockFiles = std::move(*list);
          fileList_ = {};
        } else if (!apperr::Is(list.error(), apperr::Kind::Cancelled)) {
          win->reportError(list.error());
        }
        win->redraw();
      });
}

// Gives up a lock load still waiting for the server, but keeps the lists, errors and typed text
// for the next opening. Reset is the one that forgets them.
void LFSPanel::closeLFSPanel() {
  if (lfsLockCancel) lfsLockCancel();
  lfsPanelOpen = false;
  win->redraw();
}

// Returns the panel to its empty state, whatever is still running.
void LFSPanel::Reset() {
  if (lfsLockCancel) lfsLockCancel();
  lfsLockCancel = nullptr;
  // Makes the result of the load just cancelled stale, should it still arrive. That result then
  // returns before clearing lfsLocksBusy, so Reset has to clear the flag itself.
  ++lfsLocksSeq;
  lfsPanelOpen = lfsPanelBusy = false;
  lfsPatterns.clear();
  lfsPatternInput.clear();
  lfsPanelError.clear();
  lfsLocks.clear();
  lfsLocksBusy = false;
  lfsLocksError.clear();
  lfsLocksUnsupported = false;
  lfsLockInput.clear();
  lfsLockFiles.clear();
  lfsLockFilesOpen = lfsLockFilesBusy = false;
  patternList_ = lockList_ = fileList_ = {};
}

// [SECTION] drawing

void LFSPanel::patternsSection(std::function<void()>& run) {
  // Draws from the panel's state and changes only the input field and the selection directly. A
  // pressed button stores its action in run, which the dialog calls once everything is drawn.
  const designPalette& p = frame().pal;
  drawText(locales::WorkbenchLFSPatterns(), 12, p.Text, Stack::UI, Weight::Medium);
  drawWrapped(locales::WorkbenchLFSHint(), 10, p.TextFaint);
  if (!lfsPanelError.empty()) drawWrapped(lfsPanelError, 10.5f, frame().theme.Warning);
  gapY(6);
  if (lfsPatterns.empty()) {
    drawWrapped(locales::WorkbenchLFSNoPatterns(), 11.5f, frame().theme.TextMuted);
  } else {
    SelectListRows rows;
    rows.count = lfsPatterns.size();
    // Rows are keyed by the pattern itself, not by position. The index check only keeps a row
    // beyond the list from reading past its end.
    rows.key = [this](size_t i) { return i < lfsPatterns.size() ? lfsPatterns[i] : std::to_string(i); };
    if (win->probing()) rows.label = rows.key;
    SelectListOptions opts;
    opts.rowHeight = 30;
    opts.size = ImVec2(0, 140);
    const std::string untrack = locales::WorkbenchLFSUntrack();
    selectList("##lfs-patterns", {&patternList_.selected, &patternList_.chosen, &patternList_.anchor}, rows, opts,
               [&](const SelectListRow& r) {
                 if (r.index >= lfsPatterns.size()) return;
                 rowBackground(r);
                 const std::string& pattern = lfsPatterns[r.index];
                 ImDrawList* dl = ImGui::GetWindowDrawList();
                 // Long patterns are clipped before the button: with the row ending at 600 and a
                 // button 50 wide, text stops at 534 and the button spans 542 to 592.
                 const float right = r.max.x - ghostButtonWidth(untrack) - 2 * kLFSRowButtonGap;
                 dl->PushClipRect(r.min, ImVec2(right, r.max.y), true);
                 drawTextAt(dl, ImVec2(r.min.x + 10, r.min.y + 8), pattern, 11, p.Text, Stack::Mono);
                 dl->PopClipRect();
                 // The lambda holds its own copy of the pattern, though the local is a reference
                 // into lfsPatterns, so the action doesn't depend on that list staying unchanged.
                 if (rowEndButton(r, untrack, !lfsPanelBusy)) run = [this, pattern] { untrackLFSPattern(pattern); };
               });
  }
  gapY(6);
  const std::string track = locales::WorkbenchLFSTrack();
  const float trackW = primaryButtonWidth(track);
  // One condition covers both the button and submitting the field, so a blank pattern can't be
  // sent either way.
  const bool canTrack = !lfsPanelBusy && !base::IsBlank(lfsPatternInput);
  const bool entered = textField("##lfs-pattern", lfsPatternInput, locales::WorkbenchLFSTrackPlaceholder(),
                                 std::max(120.f, ImGui::GetContentRegionAvail().x - trackW - 8), Stack::Mono, 11.5f,
                                 !lfsPanelBusy);
  ImGui::SameLine(0, 8);
  if (secondaryButton(track, true, false, canTrack) || (entered && canTrack)) run = [this] { trackLFSPattern(); };
  gapY(4);
  drawWrapped(locales::WorkbenchLFSCommitHint(), 9.5f, p.TextFaint);
}

void LFSPanel::locksSection(std::function<void()>& run) {
  const designPalette& p = frame().pal;
  // The same refresh icon appears at the top of the dialog; the ID scope keeps ImGui from taking
  // the two for one control.
  ImGui::PushID("lfs-locks-header");
  drawText(locales::WorkbenchLFSLocks(), 12, p.Text, Stack::UI, Weight::Medium);
  ImGui::SameLine(0, 8);
  busySpinner(lfsLocksBusy);
  ImGui::SameLine(0, 0);
  // Moves the icon to the right edge by leaving 24 of the width free. The lower bound of 0 keeps
  // it from sliding back over the spinner in a narrow dialog.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, ImGui::GetContentRegionAvail().x - 24));
  if (iconAction("iconRefresh", locales::WorkbenchRefresh(), false)) run = [this] { loadLFSLocks(); };
  ImGui::PopID();
  drawWrapped(locales::WorkbenchLFSLocksHint(), 10, p.TextFaint);
  if (!lfsLocksError.empty()) drawWrapped(lfsLocksError, 10.5f, frame().theme.Warning);
  // Without lock support there is nothing to list or lock. The refresh icon is already drawn by
  // then, so the user can still retry, and a load that succeeds clears the flag.
  if (lfsLocksUnsupported) return;
  gapY(6);
  if (lfsLocks.empty()) {
    drawWrapped(locales::WorkbenchLFSLocksEmpty(), 11.5f, frame().theme.TextMuted);
  } else {
    SelectListRows rows;
    rows.count = lfsLocks.size();
    // ID and path together make the key: ID "7" on "a.bin" gives "7:a.bin".
    rows.key = [this](size_t i) { return i < lfsLocks.size() ? lfsLocks[i].ID + ":" + lfsLocks[i].Path : std::to_string(i); };
    if (win->probing())
      rows.label = [this](size_t i) { return i < lfsLocks.size() ? lfsLocks[i].Path : std::string(); };
    SelectListOptions opts;
    opts.rowHeight = 42;
    opts.size = ImVec2(0, 160);
    // Read once per draw, so the ages in all rows are measured from the same moment.
    const auto now = win->clocks().Wall();
    selectList("##lfs-locks", {&lockList_.selected, &lockList_.chosen, &lockList_.anchor}, rows, opts,
               [&](const SelectListRow& r) {
                 if (r.index >= lfsLocks.size()) return;
                 rowBackground(r);
                 const model::LFSLock& lock = lfsLocks[r.index];
                 // The two labels differ in width, so the clip edge is worked out per row rather
                 // than once for the list.
                 const std::string action =
                     lock.Mine ? locales::WorkbenchLFSUnlock() : locales::WorkbenchLFSForceUnlock();
                 const std::string owner = base::TrimSpaceCopy(lock.Owner);
                 // An owner made only of spaces is trimmed to nothing and shown as unknown.
                 const std::string line = locales::WorkbenchLFSLockOwnerLine(
                     owner.empty() ? locales::WorkbenchLFSLockUnknownOwner() : owner,
                     formatRelativeTime(lock.LockedAt, now));
                 ImDrawList* dl = ImGui::GetWindowDrawList();
                 const float right = r.max.x - ghostButtonWidth(action) - 2 * kLFSRowButtonGap;
                 dl->PushClipRect(r.min, ImVec2(right, r.max.y), true);
                 drawTextAt(dl, ImVec2(r.min.x + 10, r.min.y + 6), lock.Path, 11, p.Text, Stack::Mono);
                 drawTextAt(dl, ImVec2(r.min.x + 10, r.min.y + 24), line, 9.5f, p.TextFaint);
                 dl->PopClipRect();
                 if (win->probing()) probeItem(line, ImVec2(r.min.x, r.min.y + 22), ImVec2(right, r.max.y));
                 if (rowEndButton(r, action, !lfsLocksBusy)) run = [this, lock] { requestUnlockLFSLock(lock); };
               });
  }
  gapY(6);
  const std::string choose = locales::WorkbenchLFSLockChoose(), lockLabel = locales::WorkbenchLFSLock();
  const bool canLock = !lfsLocksBusy && !base::IsBlank(lfsLockInput);
  const bool entered =
      textField("##lfs-lock-path", lfsLockInput, locales::WorkbenchLFSLockPathPlaceholder(),
                std::max(120.f, ImGui::GetContentRegionAvail().x - ghostButtonWidth(choose) - primaryButtonWidth(lockLabel) - 16),
                Stack::Mono, 11.5f, !lfsLocksBusy);
  ImGui::SameLine(0, 8);
  if (ghostButton(choose, !lfsLocksBusy)) run = [this] { toggleLFSLockFiles(); };
  ImGui::SameLine(0, 8);
  if (secondaryButton(lockLabel, true, false, canLock) || (entered && canLock)) run = [this] { lockLFSPath(); };
  if (lfsLockFilesOpen) pickerSection(run);
}

void LFSPanel::pickerSection(std::function<void()>& run) {
  // Shows one of three things: a spinner while the files are read, a note when there are none, or
  // the list.
  const designPalette& p = frame().pal;
  gapY(6);
  if (lfsLockFilesBusy) {
    busySpinner(true);
    return;
  }
  if (lfsLockFiles.empty()) {
    drawWrapped(locales::WorkbenchLFSLockNoFiles(), 10, frame().theme.TextMuted);
    return;
  }
  // Only the first kLFSPickerShown files become rows; the note under the list says so when there
  // are more. The cap affects the picker alone, as any path can still be typed in the field.
  const size_t shown = std::min(lfsLockFiles.size(), kLFSPickerShown);
  SelectListRows rows;
  rows.count = shown;
  rows.key = [this](size_t i) { return i < lfsLockFiles.size() ? lfsLockFiles[i] : std::to_string(i); };
  if (win->probing()) rows.label = rows.key;
  SelectListOptions opts;
  opts.rowHeight = 28;
  opts.size = ImVec2(0, 130);
  const std::string use = locales::WorkbenchLFSLockUse();
  selectList(
      "##lfs-lock-files", {&fileList_.selected, &fileList_.chosen, &fileList_.anchor}, rows, opts,
      [&](const SelectListRow& r) {
        if (r.index >= shown) return;
        rowBackground(r);
        const std::string& path = lfsLockFiles[r.index];
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const float right = r.max.x - ghostButtonWidth(use) - 2 * kLFSRowButtonGap;
        dl->PushClipRect(r.min, ImVec2(right, r.max.y), true);
        drawTextAt(dl, ImVec2(r.min.x + 10, r.min.y + 7), path, 10.5f, p.TextMuted, Stack::Mono);
        dl->PopClipRect();
        // Choosing a file only fills in the path and closes the picker; the lock is taken when the
        // user presses the lock button or submits the field. That is why it stays enabled while a
        // lock task runs.
        if (rowEndButton(r, use, true)) run = [this, path] {
          lfsLockInput = path;
          lfsLockFilesOpen = false;
          win->redraw();
        };
      });
  if (lfsLockFiles.size() > kLFSPickerShown)
    drawWrapped(locales::WorkbenchLFSLockFilesCapped(std::to_string(kLFSPickerShown)), 9.5f, p.TextFaint);
}

void LFSPanel::lfsPanelModal() {
  if (!lfsPanelOpen) return;
  // Actions run after the dialog is drawn: a confirmation raised from them lies above it.
  std::function<void()> run;
  win->designModal(
      lfsPanelOpen, locales::WorkbenchLFS(),
      [&] {
        const designPalette& p = frame().pal;
        ImGui::PushID("lfs-top");
        // One spinner for both halves of the dialog, while the lock header below has its own for
        // the locks alone.
        busySpinner(lfsPanelBusy || lfsLocksBusy);
        ImGui::SameLine(0, 0);
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, ImGui::GetContentRegionAvail().x - 24));
        if (iconAction("iconRefresh", locales::WorkbenchRefresh(), false)) run = [this] {
          loadLFSPatterns();
          loadLFSLocks();
        };
        ImGui::PopID();
        patternsSection(run);
        gapY(10);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // The line is painted without moving the layout cursor, so the gap of 11 after it covers
        // its 1 of height plus 10, matching the gap above.
        ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + ImGui::GetContentRegionAvail().x, at.y + 1),
                                                  col(p.Border));
        gapY(11);
        locksSection(run);
        gapY(8);
        const std::string close = locales::WorkbenchClose();
        const float closeW = ghostButtonWidth(close);
        const float hintW = std::max(40.f, ImGui::GetContentRegionAvail().x - closeW - 8);
        const ImVec2 hintAt = ImGui::GetCursorScreenPos();
        // The hint is kept to one line and cut off where the Close button begins. Text put on the
        // draw list takes no layout space, so the Dummy below reserves it and SameLine can place
        // the button.
        ImGui::GetWindowDrawList()->PushClipRect(hintAt, ImVec2(hintAt.x + hintW, hintAt.y + 26), true);
        drawTextAt(ImGui::GetWindowDrawList(), ImVec2(hintAt.x, hintAt.y + 7), locales::WorkbenchLFSCommitHint(), 9.5f,
                   p.TextFaint);
        ImGui::GetWindowDrawList()->PopClipRect();
        ImGui::Dummy(ImVec2(hintW, 26));
        ImGui::SameLine(0, 8);
        ImGui::PushID("lfs-footer");
        if (ghostButton(close)) run = [this] { closeLFSPanel(); };
        ImGui::PopID();
      },
      660, 0, "lfs");
  // Holds at most one action per frame, the last one stored. Running it here also means the lists
  // are not changed while their rows are being drawn.
  if (run) run();
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry LFSPanel::confirmEntry(const LFSUnlockConfirm& p) {
  // The lock is copied into the confirmed action, which therefore needs neither the request nor
  // the row it came from. This one unlocks without force.
  return confirmEntryOf("iconWarning", false, ConfirmUndo::None, locales::WorkbenchLFSUnlockTitle(),
                        locales::WorkbenchLFSUnlockMessage(p.Lock.Path), "", locales::WorkbenchLFSUnlock(),
                        [this, lock = p.Lock] { unlockLFSLock(lock, false); });
}

ConfirmEntry LFSPanel::confirmEntry(const LFSUnlockForceConfirm& p) {
  std::string owner = base::TrimSpaceCopy(p.Lock.Owner);
  // The message names the owner whose lock would be broken, or says that the owner is unknown when
  // the name is blank.
  std::string message = owner.empty() ? locales::WorkbenchLFSForceUnlockUnknownOwner(p.Lock.Path)
                                      : locales::WorkbenchLFSForceUnlockMessage(p.Lock.Path, owner);
  return confirmEntryOf("iconWarning", true, ConfirmUndo::None, locales::WorkbenchLFSForceUnlockTitle(), message,
                        p.Lock.Path, locales::WorkbenchLFSForceUnlock(),
                        [this, lock = p.Lock] { unlockLFSLock(lock, true); });
}

void LFSPanel::paletteCommands(PaletteSink& sink) {
  // Both entries open the same dialog. This check only decides whether they are listed; the open
  // methods make their own checks when one is chosen, as a repository may be opening by then.
  if (!sink.facts().inRepo) return;
  sink.add(paletteSlot::LFS, locales::WorkbenchLFSPatterns(), "", "iconCloud", [this] { openLFSPatterns(); });
  sink.add(paletteSlot::LFS, locales::WorkbenchLFSLocks(), "", "iconCloud", [this] { openLFSLocks(); });
}

}  // namespace fq::views
