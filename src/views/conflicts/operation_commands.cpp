// The controls of the operation git has in progress (continue, skip, abort,
// bisect marks), the bisect and interactive rebase starts, clean untracked
// and delete merged branches.
//
// Continue, abort and the banner's marks complete against whatever
// repository is shown: their effect is in git, and the refresh they ask for
// reads the shown repository again. The others drop their completion once
// the user has moved to another repository.
#include "views/conflicts/operation_commands.h"
#include "views/frame/shown_repo.h"

#include <functional>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "logging/logging.h"
#include "views/conflicts/bisect_run.h"
#include "views/diff/diff_view_face.h"
#include "views/ui/format.h"
#include "views/tools/health_panel_face.h"
#include "views/history/history_pane_face.h"
#include "views/frame/palette_command.h"
#include "views/tools/recovery_panel_face.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// Gives the command line the banner offers when an abort fails, so the user can run it in a
// terminal. Bisect is the odd one, since git ends it with reset and has no --abort for it. None
// and Other have no command to offer and fall through to the empty string, as does a value outside
// the listed kinds.
std::string abortCommandFor(model::OperationKind kind) {
  switch (kind) {
    case model::OperationKind::Am:
      return "git am --abort";
    case model::OperationKind::Merge:
      return "git merge --abort";
    case model::OperationKind::Bisect:
      return "git bisect reset";
    case model::OperationKind::Rebase:
      return "git rebase --abort";
    case model::OperationKind::Revert:
      return "git revert --abort";
    case model::OperationKind::CherryPick:
      return "git cherry-pick --abort";
    case model::OperationKind::None:
    case model::OperationKind::Other:
      break;
  }
  return "";
}

// Tells the abort completion whether the banner reportError leaves should stand. For these four
// codes it stays; any other code, the empty one included, has it replaced by the general
// abort-failed words. The match is exact, so a code such as "git_locked_ref" would count as other.
bool abortKeepsOwnMessage(std::string_view code) {
  return code == "git_auth" || code == "git_locked" || code == "git_missing" || code == "git_snapshot";
}

namespace {

// The banner shows the catalogue's words for the failure; the log keeps git's own.
void logOperationFailure(std::string_view task, const Err& err) {
  logging::Default().Warn("git operation failed", {{"task", task}, {"code", apperr::CodeOf(err)}, {"err", err}});
}

// The completion most of these commands share once past their own checks:
// the failure reported, or the error line cleared, the success toasted (when
// it has a toast) and followed by `then`. The status is read again either
// way: a command that failed can still have changed it.
void finishOperationCommand(WindowContext& win, const std::string& repoID, std::string_view task, const Err& err,
                            const std::string& toast, const std::function<void()>& then = {}) {
  // Logged ahead of finish, so the failure reaches the log whatever finish then decides to show.
  if (err) logOperationFailure(task, err);
  const bool done = win.shown().finish(
      err, {.repo = repoID, .toast = toast, .refresh = Scope::Status, .refreshFailed = Scope::Status});
  // The follow-up depends on the result of finish and not on err alone. Callers can therefore put
  // reloads of the shown repository in it without testing for failure themselves.
  if (done && then) then();
}

// The local branches as the list shows them, the current one left out.
std::vector<model::Branch> localBranchTips(const std::vector<model::Branch>& list) {
  std::vector<model::Branch> out;
  for (const auto& b : list) {
    // Remote branches are left out too, so the result holds only local branches that are not
    // checked out.
    if (b.Remote || b.Current) continue;
    // Only the name and the tip hash are carried over; the other fields keep their defaults. The
    // hash records where the branch stood when the list was taken, and code given this list must
    // not rely on anything else in it.
    model::Branch tip;
    tip.Name = b.Name;
    tip.Hash = b.Hash;
    out.push_back(std::move(tip));
  }
  return out;
}

}  // namespace

// [SECTION] Continue, skip and abort

void OperationControls::continueOperation() {
  // An empty Root means no repository is shown, and the service pointer may be unset. Both are
  // tested here, on the calling side, because the lambda below calls through the pointer without a
  // test.
  if (win->shownRepo().Root.empty() || !win->svc().Operations) return;
  // The ID is copied before the work starts, so the command stays bound to the repository the user
  // acted on even if another is shown by the time it runs or completes.
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Operations;
  win->background(
      "git.operation.continue", {}, [git, repoID](const ctx::Context& c) { return git->ContinueOperation(c, repoID); },
      [this, repoID](Err err) { finishOperationCommand(*win, repoID, "git.operation.continue", err, ""); });
}

void OperationControls::skipOperation() {
  if (win->shownRepo().Root.empty() || !win->svc().Operations) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Operations;
  // The repo option ties the completion to this repository, which the empty options of continue
  // and abort do not. It matters here because the completion reloads the history of whatever is
  // shown.
  win->background(
      "git.operation.skip", {.repo = repoID},
      [git, repoID](const ctx::Context& c) { return git->SkipOperation(c, repoID); },
      [this, repoID](Err err) {
        finishOperationCommand(*win, repoID, "git.operation.skip", err, locales::WorkbenchOperationSkipped(),
                               [this] { historyFace->reloadHistory(); });
      });
}

void OperationControls::abortOperation() {
  if (win->shownRepo().Root.empty() || !win->svc().Operations) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Operations;
  win->background<model::Snapshot>(
      "git.operation.abort", {}, [git, repoID](const ctx::Context& c) { return git->AbortOperation(c, repoID); },
      [this, repoID](Result<model::Snapshot> snap) {
        // Logging comes before the test for a switched repository, so a failed abort leaves a
        // trace even when nothing is shown for it.
        if (!snap.ok()) logOperationFailure("git.operation.abort", snap.error());
        // The banner, the toast and the undo notice would all speak of the left repository.
        if (repoID != win->shownRepo().ID) return;
        if (!snap.ok()) {
          const Err& err = snap.error();
          // The kind is read now: the banner shows the command for what is
          // still in progress, whichever repository that is.
          win->setBannerBlock(BannerBlock::AbortCommand, true, abortCommandFor(win->shown().status().Operation.Type()));
          // The order matters: reportError goes first, and setBanner then puts the general wording
          // in its place unless the code keeps its own. The other way round, the general wording
          // would not have the last word.
          win->reportError(err);
          if (!abortKeepsOwnMessage(apperr::CodeOf(err))) win->setBanner(locales::WorkbenchAbortFailed(), "git");
          win->redraw();
          return;
        }
        win->setBannerBlock(BannerBlock::AbortCommand, false);
        // A snapshot with an ID means the state before the abort was saved, so it is kept for undo
        // and the toast says so. An empty ID still means the abort worked, but there is nothing to
        // restore and the plain toast is used.
        if (!snap->ID.empty()) {
          win->shown().keepSnapshot(*snap);
          win->ShowToast(locales::WorkbenchAbortSaved());
        } else {
          win->ShowToast(locales::WorkbenchAborted());
        }
        // Called without a scope, unlike the Status refresh of the shared completion, since an
        // abort can move HEAD and change files as well as end the operation.
        win->shown().refresh();
        win->redraw();
      });
}

// [SECTION] Bisect

void OperationControls::bisectMark(const std::string& mark) {
  // Marks by hand are refused while a bisect run is going here, since both would be moving the
  // same bisect along.
  if (win->shownRepo().Root.empty() || !win->svc().Operations || bisectRunFace->runningHere()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Operations;
  // The mark becomes part of the task name, so "good" runs and logs as "git.bisect.good". The
  // completion builds the same name again, which keeps the log entry matched to the task.
  win->background(
      "git.bisect." + mark, {}, [git, repoID, mark](const ctx::Context& c) { return git->BisectMark(c, repoID, mark); },
      [this, repoID, mark](Err err) {
        finishOperationCommand(*win, repoID, "git.bisect." + mark, err, locales::WorkbenchBisectMarked(mark));
      });
}

// Marks a named revision instead of the one checked out. The revision is trimmed first, so "
// a1b2c3 " is sent as "a1b2c3" and a blank one ends the call before anything runs.
void OperationControls::bisectMarkRev(const std::string& rev, const std::string& mark) {
  const std::string r = base::TrimSpaceCopy(rev);
  if (r.empty() || win->shownRepo().Root.empty() || !win->svc().Operations) return;
  // Requires a bisect in the status last read, because this can be asked for a revision picked
  // elsewhere, where the banner's own marks would not be on offer.
  if (win->shown().status().Operation.Type() != model::OperationKind::Bisect || bisectRunFace->runningHere()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Operations;
  win->background(
      "git.bisect." + mark, {.repo = repoID},
      [git, repoID, r, mark](const ctx::Context& c) { return git->BisectMarkRev(c, repoID, r, mark); },
      [this, repoID, mark](Err err) {
        finishOperationCommand(*win, repoID, "git.bisect." + mark, err, locales::WorkbenchBisectMarked(mark));
      });
}

// Only raises the question; the confirmed entry calls runStartBisect with the hash stored here. A
// blank revision, or any operation already in progress, means no question is asked.
void OperationControls::requestStartBisect(const std::string& rev) {
  const std::string r = base::TrimSpaceCopy(rev);
  if (r.empty() || !win->shown().status().Operation.Kind.empty()) return;
  win->requestConfirm(StartBisectConfirm{r});
  win->redraw();
}

// Trims and checks again, so it also holds for a caller that did not come through the
// confirmation.
void OperationControls::runStartBisect(const std::string& rev) {
  const std::string r = base::TrimSpaceCopy(rev);
  if (win->shownRepo().Root.empty() || !win->svc().Operations || r.empty()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Operations;
  win->background(
      "git.bisect.start", {.repo = repoID},
      [git, repoID, r](const ctx::Context& c) { return git->StartBisect(c, repoID, r); },
      [this, repoID](Err err) {
        finishOperationCommand(*win, repoID, "git.bisect.start", err, locales::WorkbenchBisectStarted());
      });
}

// [SECTION] Clean untracked and delete merged branches

void OperationControls::requestCleanUntracked() {
  if (win->shownRepo().Root.empty() || win->repoOpening()) return;
  bool any = false;
  // Looks at the status already loaded and does not ask git. With no untracked file in it there is
  // nothing to confirm, and the request ends silently.
  for (const model::Change& ch : win->shown().status().Changes) any = any || ch.Untracked;
  if (!any) return;
  win->requestConfirm(CleanUntrackedConfirm{});
  win->redraw();
}

void OperationControls::runCleanUntracked() {
  if (win->shownRepo().Root.empty() || win->repoOpening() || !win->svc().RepoTools) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  // Shared between the worker, which has the snapshot filled in, and the completion, which reads
  // it afterwards. This form of background hands back only an Err, so the snapshot needs its own
  // way across.
  auto snap = std::make_shared<model::Snapshot>();
  win->background(
      "git.clean", {},
      [git, repoID, snap](const ctx::Context& c) {
        // The call requires somewhere to put the count, but the toast names no number, so it is
        // dropped.
        int count = 0;
        return git->CleanUntracked(c, repoID, *snap, count);
      },
      [this, repoID, snap](Err err) {
        // After a switch the way back is the left repository's recovery
        // list: the undo notice goes with the switch, as every other does.
        if (repoID != win->shownRepo().ID) return;
        if (!err && !snap->ID.empty()) win->shown().keepSnapshot(*snap);
        // On success the diff is reloaded because the file it shows may be one just removed, and
        // the recovery list because the clean may have added a snapshot to it.
        finishOperationCommand(*win, repoID, "git.clean", err, locales::WorkbenchCleanUntrackedDone(), [this] {
          diffFace->loadGitDiff();
          recoveryFace->reloadRecovery();
        });
      });
}

void OperationControls::requestDeleteMergedBranches() {
  if (win->shownRepo().Root.empty() || win->repoOpening() || branchesFace->shownBranches().empty()) return;
  // The list is taken when the question is raised and travels with it. A branch that appears while
  // the question is open is therefore not part of what the user confirms.
  win->requestConfirm(DeleteMergedBranchesConfirm{localBranchTips(branchesFace->shownBranches())});
  win->redraw();
}

// Uses the list as it stands at the call, with no question in between; the confirmation goes to
// the overload that takes the branches it stored.
void OperationControls::deleteMergedBranches() { deleteMergedBranches(localBranchTips(branchesFace->shownBranches())); }

void OperationControls::deleteMergedBranches(std::vector<model::Branch> confirmed) {
  if (win->shownRepo().Root.empty() || win->repoOpening() || !win->svc().RepoTools) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  auto changes = win->svc().Changes;
  // Carries both results of the worker through the single value background can return: how many
  // branches went, and the snapshot to undo it.
  struct cleaned {
    size_t count = 0;
    model::Snapshot snap;
  };
  win->background<cleaned>(
      "git.branch.cleanup", {},
      [git, changes, repoID, confirmed = std::move(confirmed)](const ctx::Context& c) -> Result<cleaned> {
        auto r = git->DeleteMergedBranches(c, repoID, confirmed);
        if (!r.ok()) return r.error();
        // With nothing deleted the snapshot lookup must be skipped. It asks for the newest
        // "delete-branches" snapshot, which would then belong to an earlier deletion, and undo
        // would be offered for the wrong one.
        if (r->empty()) return cleaned{};
        // Read after the deletion, so that the newest snapshot with this reason is the one the
        // deletion made. Its ID may be empty, and the completion then keeps none.
        return cleaned{r->size(), ports::NewestSnapshotOf(changes.get(), repoID, "delete-branches")};
      },
      [this, repoID](Result<cleaned> deleted) {
        const Err& err = deleted.error();
        if (!err) win->ShowToast(locales::WorkbenchMergedBranchesDeleted(std::to_string(deleted->count)));
        if (!err && !deleted->snap.ID.empty() && repoID == win->shownRepo().ID)
          win->shown().keepSnapshot(deleted->snap);
        if (repoID != win->shownRepo().ID) return;
        if (err) logOperationFailure("git.branch.cleanup", err);
        // Branches are read again along with the status, since the deleted ones have to leave the
        // list. When finish reports no success, the health panel is left as it is.
        if (!win->shown().finish(err, {.repo = repoID, .refresh = Scope::Status | Scope::Branches})) return;
        if (healthFace->maintenanceShown()) healthFace->loadRepoDoctor();
      });
}

// [SECTION] Interactive rebase

void OperationControls::requestInteractiveRebase(const std::vector<std::string>& parents) {
  if (win->shownRepo().Root.empty() || !win->shown().status().Operation.Kind.empty()) return;
  // The choice is kept in members because InteractiveRebaseConfirm carries no data, so both must
  // be set before the question is raised: its wording and its action read them. A commit with
  // parents p1 and p2 gives base p1 and root false; a commit without parents gives an empty base
  // and root true.
  rebaseStartRoot = parents.empty();
  rebaseStartBase = parents.empty() ? "" : parents.front();
  win->requestConfirm(InteractiveRebaseConfirm{});
  win->redraw();
}

void OperationControls::runInteractiveRebase() {
  if (win->shownRepo().Root.empty() || !win->svc().Rewriting) return;
  const std::string base = rebaseStartBase;
  const bool root = rebaseStartRoot;
  // An empty base is valid only for a rebase from the root. Otherwise there is nothing to rebase
  // onto, and the call ends before git is started.
  if (!root && base::TrimSpace(base).empty()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Rewriting;
  win->background(
      "git.rebase.start", {.repo = repoID},
      [git, repoID, base, root](const ctx::Context& c) { return git->StartInteractiveRebase(c, repoID, base, root); },
      [this, repoID](Err err) {
        // A rebase replaces commits with new ones under other hashes, so the selection is cleared
        // before the history is read again; it could otherwise point at commits no longer listed.
        finishOperationCommand(*win, repoID, "git.rebase.start", err, locales::WorkbenchInteractiveRebaseStarted(),
                               [this] {
                                 historyFace->clearCommitSelection();
                                 historyFace->reloadHistory();
                               });
      });
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry OperationControls::confirmEntry(const AbortOperationConfirm&) {
  // A bisect only moves HEAD about, so what an abort undoes differs from the
  // operations that make commits.
  const model::Operation& op = win->shown().status().Operation;
  return confirmEntryOf("iconWarning", true, ConfirmUndo::Snapshot, locales::WorkbenchAbortTitle(),
                        op.Type() == model::OperationKind::Bisect
                            ? locales::WorkbenchAbortBisectMessage()
                            : locales::WorkbenchAbortMessage(workspaceOperationLabel(op.Kind)),
                        locales::ModalSnapshotNote(), locales::WorkbenchAbort(), [this] { abortOperation(); });
}

ConfirmEntry OperationControls::confirmEntry(const StartBisectConfirm& p) {
  // The hash is copied into the action, because p is only a reference and the action runs later,
  // when the user confirms.
  return confirmEntryOf("iconBranch", false, ConfirmUndo::NothingLost, locales::WorkbenchStartBisectTitle(),
                        locales::WorkbenchStartBisectMessage(p.Hash), locales::WorkbenchStartBisectNote(),
                        locales::WorkbenchStartBisect(), [this, h = p.Hash] { runStartBisect(h); });
}

ConfirmEntry OperationControls::confirmEntry(const InteractiveRebaseConfirm&) {
  // Shortened for the message only: a 40-character hash shows its first 12, while a shorter or
  // empty one passes unchanged. The rebase itself uses the full base.
  std::string rev = base::TrimSpaceCopy(rebaseStartBase).substr(0, 12);
  return confirmEntryOf("iconWarning", true, ConfirmUndo::Reflog, locales::WorkbenchInteractiveRebaseTitle(),
                        rebaseStartRoot ? locales::WorkbenchInteractiveRebaseRootMessage()
                                        : locales::WorkbenchInteractiveRebaseMessage(rev),
                        locales::WorkbenchInteractiveRebaseNote(), locales::WorkbenchInteractiveRebaseAction(),
                        [this] { runInteractiveRebase(); });
}

ConfirmEntry OperationControls::confirmEntry(const DeleteMergedBranchesConfirm& p) {
  // The action holds its own copy of the stored branches, so exactly the confirmed list is passed
  // on, whatever the branch list shows by then.
  return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchDeleteMergedTitle(),
                        locales::WorkbenchDeleteMergedMessage(), locales::WorkbenchDeleteMergedNote(),
                        locales::WorkbenchDeleteMerged(), [this, list = p.Branches] { deleteMergedBranches(list); });
}

ConfirmEntry OperationControls::confirmEntry(const CleanUntrackedConfirm&) {
  return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchCleanUntrackedTitle(),
                        locales::WorkbenchCleanUntrackedMessage(), locales::ModalSnapshotNote(),
                        locales::WorkbenchCleanUntracked(), [this] { runCleanUntracked(); });
}

void OperationControls::paletteCommands(PaletteSink& sink) {
  const paletteFacts& f = sink.facts();
  // Outside a repository none of these commands is added at all, while inside one those that do
  // not apply stay listed but disabled.
  if (!f.inRepo) return;
  // Without an operation in progress these three are off, with no reason to show.
  const auto operationStep = [&](std::string label, const char* icon, std::function<void()> run) {
    paletteCommand& c = sink.addChanging(paletteSlot::Operation, std::move(label), "", icon, std::move(run));
    if (!f.operating) disablePaletteCommand(c, "");
  };
  operationStep(locales::WorkbenchContinue(), "iconCheck", [this] { continueOperation(); });
  operationStep(locales::WorkbenchOperationSkip(), "iconBranch", [this] { skipOperation(); });
  // Abort goes through its confirmation, whereas continue and skip above run at once when picked.
  operationStep(locales::WorkbenchAbort(), "iconTrash", [this] { win->requestConfirm(AbortOperationConfirm{}); });
  {
    paletteCommand& c = sink.addChanging(paletteSlot::Clean, locales::WorkbenchCleanUntracked(), "", "iconTrash",
                                         [this] { requestCleanUntracked(); });
    // The same condition under which requestCleanUntracked gives up, shown here with a reason so
    // that the entry does not appear to do nothing.
    if (f.counts.untracked == 0) disablePaletteCommand(c, locales::WorkbenchNoUntracked());
  }
  // Not disabled here on any condition; requestDeleteMergedBranches itself returns without a
  // question when the branch list is empty.
  sink.addChanging(paletteSlot::DeleteMerged, locales::WorkbenchDeleteMerged(), "", "iconTrash",
                   [this] { requestDeleteMergedBranches(); });
}

}  // namespace fq::views
