// Commands on commits of the history: the selection lists, cherry-pick,
// revert, squash, the compare mark, the three resets and the undo
// of the last commit.
//
// Index:
//   [SECTION] Selection
//   [SECTION] Cherry-pick, revert and squash
//   [SECTION] Compare
//   [SECTION] Resets
//   [SECTION] Undo
#include "views/history/history_pane.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/history/compare_panel.h"
#include "views/ui/format.h"
#include "views/frame/palette_command.h"
#include "views/tools/reflog_panel_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] Selection

std::vector<std::string> HistoryPane::selectedCommitHashes() const {
  // The selection is a set of hashes and knows nothing of row order, so the loaded history is
  // passed along with it.
  const std::set<std::string> chosen = gitCommitSelection;
  return selectedHashesIn(gitHistory, chosen);
}

// Walks the history instead of the selection, so the result is in row order whatever order the
// commits were chosen in. A chosen hash that is not among the loaded rows is left out, which can
// make the result shorter than the selection.
std::vector<model::CommitInfo> HistoryPane::selectedCommitInfos() const {
  const std::set<std::string> chosen = gitCommitSelection;
  std::vector<model::CommitInfo> out;
  if (chosen.empty()) return out;
  for (const model::CommitInfo& c : gitHistory)
    if (chosen.count(c.Hash)) out.push_back(c);
  return out;
}

std::optional<std::vector<std::string>> HistoryPane::selectedContiguousHashes() const {
  return contiguousHashesIn(gitHistory, gitCommitSelection);
}

void HistoryPane::compareSelectedCommits() {
  const std::vector<model::CommitInfo> two = selectedCommitInfos();
  // Counts the commits found in the loaded rows, so two chosen hashes of which one is not loaded
  // end here as well.
  if (two.size() != 2) return;
  // The lower row is the old side. With rows 2 and 5 chosen, two[1] is row 5 and becomes the base,
  // and two[0] is row 2 and becomes the new side. The mark has to be set first because
  // openCompareWith reads it, and it replaces an earlier mark.
  markCompareBase(two[1].Hash, two[1].Short);
  openCompareWith(two[0].Hash, two[0].Short);
  gitCommitSelection.clear();
}

// [SECTION] Cherry-pick, revert and squash

void HistoryPane::requestSquashCommits(const std::vector<std::string>& hashes) {
  // Squashing needs at least two commits; squashCommits repeats the check, as it is the one that
  // starts the work.
  if (hashes.size() < 2) return;
  // The confirmation stores the list reversed: rows A, B, C from top to bottom become C, B, A.
  // squashCommits passes on what it gets, so a caller that skips the confirmation must bring the
  // hashes in that reversed order.
  win->requestConfirm(SquashCommitsConfirm{std::vector<std::string>(hashes.rbegin(), hashes.rend())});
  win->redraw();
}

// Runs once the confirmation is accepted. The checks are made here again because the window may
// have moved on while the dialog was open. The work lambda holds copies of the service handle, the
// repository ID and the hashes, so it reads nothing from the pane while it runs in the background.
void HistoryPane::squashCommits(const std::vector<std::string>& hashes) {
  if (hashes.size() < 2 || !win->svc().Rewriting || !win->repoReady()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Rewriting;
  win->background(
      "git.commit.squash", {.repo = repoID},
      [git, repoID, hashes](const ctx::Context& c) -> Err {
        auto r = git->SquashCommits(c, repoID, hashes);
        return r.ok() ? nullptr : r.error();
      },
      [this, repoID, n = hashes.size()](Err err) {
        if (!win->shown().finish(err, {.repo = repoID,
                                       .toast = locales::WorkbenchSquashCommitsDone(std::to_string(n)),
                                       .refresh = Scope::Status | Scope::History | Scope::Branches,
                                       .refreshFailed = Scope::Status | Scope::Branches}))
          return;
        // Reached when finish reports success; after a failure the selection stays, so the same
        // commits can be tried again. The old hashes are dropped because squashing replaces those
        // commits with a new one.
        gitCommitSelection.clear();
      });
}

namespace {

// What every cherry-pick and revert completion does after its own checks.
void finishPickOrRevert(HistoryPane& h, const std::string& repoID, const Err& err, const std::string& toast,
                        bool clearSelection) {
  // Status is refreshed after a failure too, because git stops a conflicting pick or revert with
  // changed files left in the working tree.
  const bool done = h.win->shown().finish(
      err, {.repo = repoID, .toast = toast, .refresh = Scope::Status | Scope::History, .refreshFailed = Scope::Status});
  // A failed batch keeps its selection, and the commands on a single commit pass false, so they
  // leave the user's selection alone either way.
  if (done && clearSelection) h.gitCommitSelection.clear();
}

}  // namespace

void HistoryPane::cherryPickSelected() {
  std::vector<std::string> hashes = selectedCommitHashes();
  // One chosen commit is not enough here; a single commit goes through cherryPickCommit.
  if (hashes.size() < 2 || !win->repoReady() || !win->svc().Operations) return;
  // The picks must be applied from the bottom row up, so that a commit comes after those it builds
  // on. Rows A, B, C chosen from top to bottom are picked as C, B, A.
  std::reverse(hashes.begin(), hashes.end());
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Operations;
  win->background(
      "git.cherry-pick", {.repo = repoID},
      [git, repoID, hashes](const ctx::Context& c) { return git->CherryPickMany(c, repoID, hashes); },
      [this, repoID](Err err) { finishPickOrRevert(*this, repoID, err, locales::WorkbenchCherryPickDone(), true); });
}

void HistoryPane::revertSelected() {
  // Unlike cherryPickSelected, the list is not reversed: the upper row is undone first, before the
  // commits that it may build on.
  const std::vector<std::string> hashes = selectedCommitHashes();
  if (hashes.size() < 2 || !win->repoReady() || !win->svc().Operations) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Operations;
  win->background(
      "git.revert", {.repo = repoID},
      [git, repoID, hashes](const ctx::Context& c) { return git->RevertMany(c, repoID, hashes); },
      [this, repoID](Err err) { finishPickOrRevert(*this, repoID, err, locales::WorkbenchRevertDone(), true); });
}

// The repository ID is captured now and handed to the completion, so the outcome is judged against
// the repository the pick was started in, even if another is shown by then.
void HistoryPane::cherryPickCommit(const std::string& hash) {
  if (!win->repoReady() || !win->svc().Operations || base::TrimSpace(hash).empty()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Operations;
  win->background(
      "git.cherry-pick", {}, [git, repoID, hash](const ctx::Context& c) { return git->CherryPick(c, repoID, hash); },
      [this, repoID](Err err) { finishPickOrRevert(*this, repoID, err, locales::WorkbenchCherryPickDone(), false); });
}

void HistoryPane::revertCommit(const std::string& hash) {
  if (!win->repoReady() || !win->svc().Operations || base::TrimSpace(hash).empty()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Operations;
  win->background(
      "git.revert", {}, [git, repoID, hash](const ctx::Context& c) { return git->Revert(c, repoID, hash); },
      [this, repoID](Err err) { finishPickOrRevert(*this, repoID, err, locales::WorkbenchRevertDone(), false); });
}

// The parent number counts from 1, as git's own mainline number does, and is passed on without a
// range check; revertMenu supplies valid ones.
void HistoryPane::revertMergeCommit(const std::string& hash, int parent) {
  if (!win->repoReady() || !win->svc().Operations || base::TrimSpace(hash).empty()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Operations;
  win->background(
      "git.revert", {.repo = repoID},
      [git, repoID, hash, parent](const ctx::Context& c) { return git->RevertMerge(c, repoID, hash, parent); },
      [this, repoID](Err err) { finishPickOrRevert(*this, repoID, err, locales::WorkbenchRevertDone(), false); });
}

std::vector<MenuEntry> HistoryPane::revertMenu(const std::string& hash, const std::vector<std::string>& parents) {
  std::vector<MenuEntry> out;
  // Git cannot revert a merge without being told which parent to keep as the mainline, so a merge
  // gets one entry for each parent. Root and ordinary commits, with no or one parent, get the
  // plain revert.
  if (parents.size() < 2) {
    out.push_back({locales::WorkbenchRevertCommit(), [this, hash] { revertCommit(hash); }});
    return out;
  }
  for (size_t i = 0; i < parents.size(); ++i) {
    // Turns the index into git's numbering: a merge with two parents offers 1 and 2. The entry
    // captures the hash and number by value because it runs after this call has returned.
    const int n = static_cast<int>(i) + 1;
    out.push_back({locales::WorkbenchRevertMergeParent(std::to_string(n), revPrefix(parents[i], 12)),
                   [this, hash, n] { revertMergeCommit(hash, n); }});
  }
  return out;
}

// [SECTION] Compare

void HistoryPane::markCompareBase(const std::string& rev, const std::string& label) {
  // A blank revision leaves the earlier mark as it was. The label is for display and falls back to
  // the first 7 characters of the revision, while comparisons use the full trimmed revision.
  const std::string r = base::TrimSpaceCopy(rev);
  if (r.empty()) return;
  gitCompareBase = r;
  const std::string l = base::TrimSpaceCopy(label);
  gitCompareBaseShort = l.empty() ? revPrefix(r, 7) : l;
  win->ShowToast(locales::WorkbenchCompareMarkedToast(gitCompareBaseShort));
  win->redraw();
}

void HistoryPane::openCompareWith(const std::string& rev, const std::string& label) {
  if (base::TrimSpace(rev).empty()) return;
  // Three outcomes: without a mark, or with a mark on the same revision, a toast explains why
  // nothing opens; otherwise the panel opens.
  if (gitCompareBase.empty()) {
    win->ShowToast(locales::WorkbenchCompareNeedMark());
  } else if (sameGitRev(gitCompareBase, rev)) {
    win->ShowToast(locales::WorkbenchCompareSame());
  } else {
    // The empty focus path names no preferred file, so the panel chooses the first one listed. The
    // mark is not cleared, so further revisions can be compared with the same base.
    compareFace->openCompareRange(gitCompareBase, gitCompareBaseShort, rev, label, "");
    return;
  }
  win->redraw();
}

void HistoryPane::compareBranchWithCurrent(const std::string& branch) {
  if (base::TrimSpace(branch).empty() || !win->repoReady()) return;
  // Sets the fields directly instead of calling markCompareBase, which would show the toast for a
  // mark the user did not make. An earlier mark is lost, and HEAD remains the base after the panel
  // has opened.
  gitCompareBase = "HEAD";
  gitCompareBaseShort = "HEAD";
  openCompareWith(branch, branch);
}

// [SECTION] Resets

namespace {

// The Confirm type is what tells the three resets apart: it selects the confirmEntry overload that
// gives the wording and the command to run.
template <class Confirm>
void openResetConfirm(WindowContext& win, const std::string& target) {
  // The shortened target is stored in the confirmation, so it is what the dialog shows and also
  // what the reset later receives. A blank target opens no dialog.
  const std::string t = revPrefix(target, 12);
  if (t.empty()) return;
  win.requestConfirm(Confirm{t});
  win.redraw();
}

}  // namespace

// This and the two requests below just ask; the reset itself starts from the action in the
// matching confirmEntry.
void HistoryPane::requestSoftReset(const std::string& target) {
  openResetConfirm<ReflogSoftResetConfirm>(*win, target);
}
void HistoryPane::requestMixedReset(const std::string& target) {
  openResetConfirm<HistoryMixedResetConfirm>(*win, target);
}
void HistoryPane::requestHardReset(const std::string& target) {
  openResetConfirm<HistoryHardResetConfirm>(*win, target);
}

// The soft and mixed resets differ in their command and what they leave open.
void HistoryPane::resetSoftOrMixed(const std::string& target, bool soft) {
  if (!win->repoReady() || !win->svc().Rewriting || base::TrimSpace(target).empty()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Rewriting;
  win->background(
      soft ? "git.reset.soft" : "git.reset.mixed", {},
      [git, repoID, target, soft](const ctx::Context& c) {
        return soft ? git->ResetSoft(c, repoID, target) : git->ResetMixed(c, repoID, target);
      },
      [this, repoID, target, soft](Err err) {
        if (!win->shown().finish(
                err, {.repo = repoID,
                      .toast = soft ? locales::WorkbenchReflogDone(target) : locales::WorkbenchMixedResetDone(target),
                      .refresh = Scope::Status | Scope::History}))
          return;
        // The soft reset closes the reflog panel once it has succeeded. After a failure the early
        // return above leaves the panel open, so another entry can be chosen.
        if (soft) reflogFace->closeReflog();
      });
}

void HistoryPane::resetSoftTo(const std::string& target) { resetSoftOrMixed(target, true); }
void HistoryPane::resetMixedTo(const std::string& target) { resetSoftOrMixed(target, false); }

// The hard reset hands back a snapshot, so its completion does by hand what finish does for the
// other commands: check the repository, report or clear the error, show the toast and reload.
void HistoryPane::resetHardTo(const std::string& target) {
  if (!win->repoReady() || !win->svc().Rewriting || base::TrimSpace(target).empty()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Rewriting;
  win->background<model::Snapshot>(
      "git.reset.hard", {},
      [git, repoID, target](const ctx::Context& c) { return git->ResetHard(c, repoID, target); },
      [this, repoID, target](Result<model::Snapshot> snap) {
        // A result for a repository that is no longer shown is ignored before it can touch the
        // error, the toast or the lists of the one on screen.
        if (repoID != win->shownRepo().ID) return;
        if (!snap.ok()) {
          win->reportError(snap.error());
        } else {
          win->clearError();
          // An empty ID means that no snapshot came with the reset, so there is nothing to keep.
          if (!snap->ID.empty()) win->shown().keepSnapshot(*snap);
          win->ShowToast(locales::WorkbenchHardResetDone(target));
          win->shown().refresh();
          // The history and the branches are reloaded explicitly next to the general refresh,
          // since the reset has moved the branch to another commit.
          reloadHistory();
          branchesFace->reloadBranches();
        }
        win->redraw();
      });
}

// [SECTION] Undo

bool HistoryPane::canUndoHead(const std::string& commit) const {
  // Everything the decision depends on is read from the current status and repository at the time
  // of the call, so an answer may be out of date after the next refresh.
  const model::Worktree& st = win->shown().status();
  return undoableHead(commit, st.Head, !win->shownRepo().Root.empty(), win->shownRepo().Bare, st.Operation.Kind);
}

std::string HistoryPane::headCommitSubject(const std::string& commit) const {
  const std::string c = base::ToLowerASCII(base::TrimSpace(commit));
  if (c.empty()) return "";
  const model::Commit& last = workbenchFace->lastCommit();
  // The last commit is asked first because it can answer even when the row is not loaded. Hashes
  // are compared without regard to case, and a blank subject there falls through to the loaded
  // rows. An empty result means that the subject is unknown.
  if (base::ToLowerASCII(last.Hash) == c && !base::TrimSpace(last.Subject).empty())
    return base::TrimSpaceCopy(last.Subject);
  for (const model::CommitInfo& row : gitHistory)
    if (base::ToLowerASCII(row.Hash) == c) return row.Subject;
  return "";
}

void HistoryPane::requestUndoCommit(const std::string& commit, const std::string& shortHash,
                                    const std::string& subject) {
  std::string c = base::TrimSpaceCopy(commit);
  // An empty commit stands for the current head; this is also how a call before any commit exists
  // ends up with an empty hash for canUndoHead to judge.
  if (c.empty()) c = base::TrimSpaceCopy(win->shown().status().Head);
  if (!canUndoHead(c)) return;
  // The hash and subject serve the dialog's wording. They do not decide what is undone:
  // undoLastCommit takes no argument and works on the head it finds when confirmed.
  win->requestConfirm(UndoCommitConfirm{shortHash.empty() ? revPrefix(c, 7) : shortHash,
                                   subject.empty() ? headCommitSubject(c) : subject});
  win->redraw();
}

void HistoryPane::requestUndoCommitHead() { requestUndoCommit(win->shown().status().Head, "", ""); }

void HistoryPane::undoLastCommit() {
  if (!win->repoReady() || win->shownRepo().Bare || !win->svc().Rewriting) return;
  // The subject is read before the task starts, because once the undo has landed the head is a
  // different commit.
  std::string subject = base::TrimSpaceCopy(workbenchFace->lastCommit().Subject);
  if (subject.empty()) subject = headCommitSubject(win->shown().status().Head);
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Rewriting;
  // Right after an amend the commit to undo is the amend itself: the branch
  // goes back to the commit it replaced, not to that commit's parent.
  const model::Commit& last = workbenchFace->lastCommit();
  std::string amended, previous;
  // Example: commit A was amended into B, so Hash is B and Amended is A. While the head is still
  // B, amended becomes B and previous A, and the branch returns to A. If the head has moved on,
  // both stay empty and the plain undo runs.
  if (!last.Amended.empty() && base::ToLowerASCII(last.Hash) == base::ToLowerASCII(win->shown().status().Head)) {
    amended = last.Hash;
    previous = last.Amended;
  }
  // The subject goes back into this repository's message box, not into that
  // of whichever is shown when the undo lands.
  win->background(
      "git.undo-commit", {.repo = repoID},
      [git, repoID, amended, previous](const ctx::Context& c) {
        return previous.empty() ? git->UndoCommit(c, repoID) : git->UndoAmend(c, repoID, amended, previous);
      },
      [this, repoID, subject](Err err) {
        // Whatever git said, the banner offers the undo's own way on.
        const Err failure =
            !err || apperr::Is(err, apperr::Kind::GitUndo) ? err : apperr::New(apperr::Kind::GitUndo, "git.undo-commit", "", err);
        // A null error passes through unwrapped, so success stays success; another kind of error
        // is wrapped with the original kept as its cause.
        if (!win->shown().finish(failure, {.repo = repoID,
                                           .toast = locales::WorkbenchCommitUndone(),
                                           .refresh = Scope::Status | Scope::History | Scope::Branches}))
          return;
        workbenchFace->commitUndone(subject);
      });
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry HistoryPane::confirmEntry(const UndoCommitConfirm& p) {
  std::string message = p.Subject.empty() ? locales::WorkbenchUndoCommitMessage(
                                                p.Hash, branchLabelOf(win->shownRepo(), win->shown().status()))
                                          : locales::WorkbenchUndoCommitMessageSubject(
                                                p.Hash, p.Subject, branchLabelOf(win->shownRepo(), win->shown().status()));
  std::string upstream = base::TrimSpaceCopy(win->shown().status().Upstream);
  // With an upstream set and nothing ahead of it, the head commit is already on the upstream, so
  // the note warns of that. With Ahead at 2 the head is still local and gets the ordinary note, as
  // does a branch without an upstream, where a zero says nothing.
  std::string note = !upstream.empty() && win->shown().status().Ahead == 0
                         ? locales::WorkbenchUndoCommitPushedNote(upstream)
                         : locales::WorkbenchUndoCommitNote();
  return confirmEntryOf("iconUndo", true, ConfirmUndo::Reflog, locales::WorkbenchUndoCommitTitle(), message, note,
                        locales::WorkbenchUndoCommitConfirm(), [this] { undoLastCommit(); });
}

ConfirmEntry HistoryPane::confirmEntry(const HistoryHardResetConfirm& p) {
  // The one confirmation here that offers a snapshot as the way back: a hard reset also discards
  // uncommitted changes, which the reflog does not record.
  return confirmEntryOf("iconWarning", true, ConfirmUndo::Snapshot, locales::WorkbenchHardResetTitle(),
                        locales::WorkbenchHardResetMessage(p.Hash), locales::WorkbenchHardResetNote(),
                        locales::WorkbenchHardResetConfirm(), [this, h = p.Hash] { resetHardTo(h); });
}

ConfirmEntry HistoryPane::confirmEntry(const HistoryMixedResetConfirm& p) {
  // The hash is copied into the action because p need not outlive this call, while the action runs
  // after the user confirms.
  return confirmEntryOf("iconUndo", true, ConfirmUndo::Reflog, locales::WorkbenchMixedResetTitle(),
                        locales::WorkbenchMixedResetMessage(p.Hash), locales::WorkbenchMixedResetNote(),
                        locales::WorkbenchMixedResetConfirm(), [this, h = p.Hash] { resetMixedTo(h); });
}

ConfirmEntry HistoryPane::confirmEntry(const ReflogSoftResetConfirm& p) {
  return confirmEntryOf("iconUndo", true, ConfirmUndo::Reflog, locales::WorkbenchReflogResetTitle(),
                        locales::WorkbenchReflogResetMessage(p.Hash), locales::WorkbenchReflogResetNote(),
                        locales::WorkbenchReflogResetConfirm(), [this, h = p.Hash] { resetSoftTo(h); });
}

ConfirmEntry HistoryPane::confirmEntry(const SquashCommitsConfirm& p) {
  return confirmEntryOf("iconWarning", true, ConfirmUndo::Reflog, locales::WorkbenchSquashCommitsTitle(),
                        locales::WorkbenchSquashCommitsMessage(confirmCount(p.Hashes)),
                        locales::WorkbenchSquashCommitsNote(), locales::WorkbenchSquashCommitsAction(),
                        [this, hashes = p.Hashes] { squashCommits(hashes); });
}

void HistoryPane::paletteCommands(PaletteSink& sink) {
  const paletteFacts& f = sink.facts();
  // Outside a repository the command is not listed at all; inside one it is listed and, when it
  // cannot run, disabled with a reason.
  if (!f.inRepo) return;
  paletteCommand& c = sink.addChanging(paletteSlot::UndoCommit, locales::WorkbenchUndoCommit(), "", "iconUndo",
                                       [this] { requestUndoCommitHead(); });
  // The first matching reason wins, so the lasting ones come before the passing one: a bare
  // repository without commits is reported as bare, and a running operation is named when nothing
  // else stands in the way.
  if (f.bare)
    disablePaletteCommand(c, locales::ErrorsGitBare());
  else if (f.unborn || base::TrimSpace(f.head).empty())
    disablePaletteCommand(c, locales::WorkbenchUndoCommitUnavailable());
  else if (f.operating)
    disablePaletteCommand(c, locales::WorkbenchOperationBusy());
}

}  // namespace fq::views
