// The stash commands: create a stash from the changes or one file, stash
// chosen hunks and lines of the shown diff, apply or pop, restore files from a
// stash or a commit, and drop one or several stashes.
//
// Index:
//   [SECTION] Create
//   [SECTION] Partial stash
//   [SECTION] Apply
//   [SECTION] Restores
//   [SECTION] Drops
#include "views/stashes/stashes_pane.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/diff/diff_view_face.h"
#include "views/frame/each.h"
#include "views/ui/format.h"
#include "views/history/history_pane_face.h"
#include "views/frame/palette_command.h"
#include "views/stashes/stash_detail.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] Create

void StashesPane::createStash() {
  if (win->shownRepo().Root.empty() || !win->svc().Stashes) return;
  // Handled without a task: the banner gets the text with an empty code, and the redraw makes it
  // appear at once.
  if (stashableChanges() == 0) {
    win->setBanner(locales::WorkbenchStashNothing(), "");
    win->redraw();
    return;
  }
  // The request is a copy of the pane's fields at this moment. The work lambda holds only that
  // copy and the service, so it never reads the pane.
  model::StashRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Message = base::TrimSpaceCopy(gitStashMessage);
  // With both boxes ticked, "staged only" wins and untracked files are not asked for.
  req.IncludeUntracked = gitStashIncludeUntracked && !gitStashStagedOnly;
  req.StagedOnly = gitStashStagedOnly;
  auto git = win->svc().Stashes;
  win->background(
      "git.stash.create", {}, [git, req](const ctx::Context& c) -> Err { return git->CreateStash(c, req); },
      [this, repoID = req.RepoID](Err err) {
        // The message box is the window's, not the repository's: once another
        // is shown, what it holds was typed there.
        if (!win->shown().finish(err, {.repo = repoID,
                                       .toast = locales::WorkbenchStashCreated(),
                                       .refresh = Scope::Status | Scope::Stashes}))
          return;
        // Reached only when finish returned true, so a message whose stash failed stays in the box
        // for another try.
        gitStashMessage.clear();
      });
}

void StashesPane::createStashPath(const std::string& rawPath) {
  // Trimmed before the comparison with the status, which needs an exact match of the paths.
  const std::string path = base::TrimSpaceCopy(rawPath);
  if (win->shownRepo().Root.empty() || path.empty() || !win->svc().Stashes) return;
  // Git stashes an untracked file only when told to include such files, so the flag comes from
  // this file's status and the pane's checkbox is not consulted. A path without a status entry is
  // sent as tracked.
  bool untracked = false;
  for (const model::Change& c : win->shown().status().Changes)
    if (c.Path == path && c.Untracked) untracked = true;
  model::StashRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Message = locales::WorkbenchStashPathMessage(path);
  req.IncludeUntracked = untracked;
  req.Paths = {path};
  auto git = win->svc().Stashes;
  win->background(
      "git.stash.path", {}, [git, req](const ctx::Context& c) -> Err { return git->CreateStash(c, req); },
      [this, id = req.RepoID, path](Err err) {
        // The result of finish is not needed: the message came from the path, so no draft in the
        // pane has to be cleared.
        win->shown().finish(
            err,
            {.repo = id, .toast = locales::WorkbenchStashPathDone(path), .refresh = Scope::Status | Scope::Stashes});
      });
}

// [SECTION] Partial stash

bool StashesPane::refuseStashIgnoringWS() {
  // The hunks of a diff read without white space are not the ones the stash
  // would cut, so other changes than the chosen ones would leave the tree.
  const std::string block = diffFace->diffPartialStageBlock();
  // The diff view decides: an empty text allows a partial stash, any other text is the reason
  // shown. Callers must return when this gives true.
  if (block.empty()) return false;
  win->setBanner(block, "validation");
  win->redraw();
  return true;
}

void StashesPane::stashSelectedHunks() {
  // Held by reference only until requestStashSelection copies the path into the confirmation.
  const std::string& selectedPath = win->shown().selectedPath();
  if (win->shownRepo().Root.empty() || selectedPath.empty() || win->shown().diffStaged() || !win->svc().Stashes)
    return;
  // Comes before the ops are collected, so the user sees the real reason and not the "empty
  // selection" toast. The second check in requestStashSelection covers stashHunk, which does not
  // pass through here.
  if (refuseStashIgnoringWS()) return;
  // A count of 0 yields an empty list without asking the diff view for ops, and the toast below
  // ends the command.
  const std::vector<stageHunkOp> ops = diffFace->diffChosenCount() == 0 ? std::vector<stageHunkOp>{}
                                                                   : diffFace->collectStageOpsFromChosen();
  if (ops.empty()) {
    win->ShowToast(locales::WorkbenchStashSelectionEmpty());
    return;
  }
  std::vector<model::DiffOp> plan;
  plan.reserve(ops.size());
  // Each op keeps its hunk number together with the lines collected for that hunk, so part of a
  // hunk can be stashed.
  for (const stageHunkOp& op : ops) plan.push_back({op.hunk, op.lines});
  requestStashSelection(selectedPath, plan);
}

void StashesPane::stashHunk(int hunk) {
  // From two chosen entries on, the command means the whole choice and `hunk` is not looked at.
  // Example: with three chosen, stashHunk(5) stashes those three; with one chosen, it stashes hunk
  // 5 alone.
  if (diffFace->diffChosenCount() >= 2) {
    stashSelectedHunks();
    return;
  }
  if (hunk < 0 || win->shown().selectedPath().empty() || win->shown().diffStaged()) return;
  // No lines are listed, which stands for the entire hunk.
  requestStashSelection(win->shown().selectedPath(), {model::DiffOp{hunk, {}}});
}

void StashesPane::requestStashSelection(const std::string& path, const std::vector<model::DiffOp>& ops) {
  // Nothing is stashed here: after the checks, the confirmation is raised, and confirmEntry for
  // StashSelectionConfirm calls runStashSelection when the user agrees.
  if (path.empty() || ops.empty() || win->shownRepo().Root.empty()) return;
  if (win->shown().rejectIfBare()) return;
  if (refuseStashIgnoringWS()) return;
  // Looks for the selected file's status entry and stops at the first match. A file missing from
  // the status passes on to the confirmation.
  for (const model::Change& c : win->shown().status().Changes) {
    if (c.Path != win->shown().selectedPath()) continue;
    if (c.Untracked) {
      win->ShowToast(locales::WorkbenchStashSelectionUntracked());
      return;
    }
    break;
  }
  const std::string message = base::TrimSpaceCopy(gitStashMessage);
  // Expected carries the fingerprint of the diff now shown, because the hunk numbers in Ops are
  // valid only for that diff. Two ops with a blank message give a default message built from "2",
  // with Hunks 2 and Files 1.
  win->requestConfirm(StashSelectionConfirm{
      .Path = path,
      .Ops = ops,
      .Expected = diffFace->shownDiff().Fingerprint,
      .Message = message.empty() ? locales::WorkbenchStashSelectionDefaultMessage(std::to_string(ops.size())) : message,
      .Hunks = static_cast<int64_t>(ops.size()),
      .Files = 1});
  win->redraw();
}

void StashesPane::runStashSelection(const StashSelectionConfirm& selection) {
  // Tested again because the confirmation may be answered after the window has changed.
  if (win->shownRepo().Root.empty() || selection.Path.empty() || selection.Ops.empty() || !win->svc().Stashes) return;
  model::StashSelectionRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Message = selection.Message;
  // The fingerprint goes along with the ops, so a diff that changed in the meantime can be told
  // apart; handleStaleDiff takes up that outcome in the completion.
  req.Paths.push_back({selection.Path, false, selection.Ops, selection.Expected});
  auto git = win->svc().Stashes;
  win->background<model::StashSelectionResult>(
      "git.stash.selection", {}, [git, req](const ctx::Context& c) { return git->StashSelection(c, req.RepoID, req); },
      [this, repoID = req.RepoID](Result<model::StashSelectionResult> result) {
        // Must come before the general error path, which would otherwise report a stale diff as a
        // plain failure. It is called for successful results as well.
        if (diffFace->handleStaleDiff(result.error())) return;
        if (!result.ok()) {
          win->gitOpFailed(result.error());
          return;
        }
        win->clearError();
        // The chosen hunks were numbered in the old diff and no longer match once the stash has
        // taken them out.
        diffFace->clearDiffChosen();
        win->ShowToast(locales::WorkbenchStashSelectionDone(std::to_string(result->Files), result->Ref));
        // The snapshot and the ref name entries of the repository the stash ran in.
        if (repoID == win->shownRepo().ID) {
          if (!result->Snapshot.ID.empty()) win->shown().keepSnapshot(result->Snapshot);
          // Set before reloadStashes is called, so the new entry's ref is in place when the reload
          // begins.
          gitStashSelectRef = result->Ref;
        }
        // These run whichever repository is shown, unlike the two steps above, which need the one
        // the stash ran in.
        reloadStashes();
        win->shown().refresh();
      });
}

// [SECTION] Apply

void StashesPane::applyStash(bool pop) {
  // Works on a copy of the selected entry, whose ref is then captured by the task; a new selection
  // does not affect a running apply.
  const std::optional<model::Stash> sel = selectedStash();
  if (win->shownRepo().Root.empty() || !sel || !win->svc().Stashes) return;
  const std::string repoID = win->shownRepo().ID, ref = sel->Ref;
  // The option belongs to the detail view and is read when the command starts, not when the task
  // gets to run.
  const bool restoreIndex = stashDetailFace->stashRestoreIndex();
  auto git = win->svc().Stashes;
  win->background(
      "git.stash.apply", {},
      [git, repoID, ref, pop, restoreIndex](const ctx::Context& c) -> Err {
        return pop ? git->PopStash(c, repoID, ref, restoreIndex) : git->ApplyStash(c, repoID, ref, restoreIndex);
      },
      [this, repoID](Err err) {
        // A failed apply or pop still asks for a status refresh, since conflicts can leave the
        // working tree changed. The stash list is refreshed only on success.
        win->shown().finish(
            err, {.repo = repoID, .refresh = Scope::Status | Scope::Stashes, .refreshFailed = Scope::Status});
      });
}

// [SECTION] Restores

void StashesPane::requestRestoreStashFile(const std::string& ref, const std::string& path) {
  // Refuses white space as well as empty text. The file is not touched until the confirmation runs
  // restoreStashFile.
  if (base::IsBlank(ref) || base::IsBlank(path)) return;
  win->requestConfirm(RestoreStashFileConfirm{ref, path});
  win->redraw();
}

void StashesPane::requestRestoreCommitFile(const std::string& commit, const std::string& path) {
  if (base::IsBlank(commit) || base::IsBlank(path)) return;
  win->requestConfirm(RestoreCommitFileConfirm{commit, path});
  win->redraw();
}

namespace {

// One file restore, from a stash or a commit; `fromStash` picks the call, the
// task and the toast.
void restoreOnePath(StashesPane& pane, const std::string& ref, const std::string& path, bool fromStash) {
  // The window link is copied out so the completion can hold it directly. The pane itself is
  // captured by reference and must still exist when the task completes.
  Link<WindowContext> win = pane.win;
  if (ref.empty() || path.empty() || !win->svc().Stashes) return;
  // One reading serves the call, the task's repo option and finish, so the three agree even if
  // another repository is opened meanwhile.
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Stashes;
  win->background<model::Snapshot>(
      fromStash ? "git.stash.restore-path" : "git.commit.restore-path", {.repo = repoID},
      [git, repoID, ref, path, fromStash](const ctx::Context& c) {
        return fromStash ? git->RestoreStashPath(c, repoID, ref, path) : git->RestoreRevisionPath(c, repoID, ref, path);
      },
      [&pane, win, repoID, ref, path, fromStash](Result<model::Snapshot> snap) {
        // The text is prepared before the outcome is known and handed to finish. A commit is
        // shortened through revPrefix with 7; for a stash only the path is named.
        const std::string toast = fromStash ? locales::WorkbenchStashFileRestored(path)
                                            : locales::WorkbenchCommitFileRestored(path, revPrefix(ref, 7));
        if (!win->shown().finish(snap.error(), {.repo = repoID,
                                                .toast = toast,
                                                .refresh = fromStash ? Scope::Status | Scope::Stashes : Scope::Status}))
          return;
        // Reading the result is valid only here, after finish returned true. An empty ID means
        // there is no snapshot to keep.
        if (!snap->ID.empty()) win->shown().keepSnapshot(*snap);
        // The diff on show may be that of the restored file. It is not part of the scopes given to
        // finish, so it is loaded separately.
        pane.diffFace->loadGitDiff();
      });
}

}  // namespace

void StashesPane::restoreStashFile(const std::string& ref, const std::string& path) {
  restoreOnePath(*this, ref, path, true);
}

void StashesPane::restoreCommitFile(const std::string& commit, const std::string& path) {
  restoreOnePath(*this, commit, path, false);
}

void StashesPane::requestRestoreStashFiles(const std::string& ref, const std::vector<std::string>& paths) {
  if (base::IsBlank(ref) || paths.empty()) return;
  win->requestConfirm(RestoreStashFilesConfirm{ref, paths});
  win->redraw();
}

void StashesPane::restoreStashFiles(const std::string& ref, const std::vector<std::string>& paths) {
  if (base::IsBlank(ref) || paths.empty() || !win->svc().Stashes) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Stashes;
  win->background<std::vector<model::Snapshot>>(
      "git.stash.restore-paths", {.repo = repoID},
      [git, repoID, ref, paths](const ctx::Context& c) { return git->RestoreStashPaths(c, repoID, ref, paths); },
      [this, repoID, count = paths.size()](Result<std::vector<model::Snapshot>> snaps) {
        // The toast counts the requested paths, taken when the task was started, and not the
        // snapshots returned.
        if (!win->shown().finish(snaps.error(), {.repo = repoID,
                                                 .toast = locales::WorkbenchStashFilesRestored(std::to_string(count)),
                                                 .refresh = Scope::Status | Scope::Stashes}))
          return;
        // The test guards back(), which needs at least one element. When several snapshots return,
        // the last is the one kept.
        if (!snaps->empty()) win->shown().keepSnapshot(snaps->back());
        // The ticks have served their purpose once the restore succeeded; after a failure they
        // stay, so the same files can be tried again.
        stashDetailFace->clearStashFileChoices();
        diffFace->loadGitDiff();
      });
}

// [SECTION] Drops

void StashesPane::dropStash(const std::string& ref) {
  if (win->shownRepo().Root.empty() || base::IsBlank(ref) || !win->svc().Stashes) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Stashes;
  // DropStash hands back the snapshot with its result, so no second lookup is needed. The
  // completion leaves the status alone, as dropping an entry does not change the working tree.
  win->background<model::Snapshot>(
      "git.stash.drop", {}, [git, repoID, ref](const ctx::Context& c) { return git->DropStash(c, repoID, ref); },
      [this, repoID](Result<model::Snapshot> snap) {
        // The undo notice is the shown repository's: a drop that lands after a
        // switch offers nothing there.
        if (!win->shown().finish(snap.error(), {.repo = repoID, .refresh = Scope::Stashes})) return;
        if (!snap->ID.empty()) win->shown().keepSnapshot(*snap);
      });
}

std::vector<std::string> StashesPane::selectedStashRefs() const {
  std::vector<std::string> out;
  // The result follows the order of the stash list, not that of the selection, and refs that have
  // left the list drop out.
  if (gitStashSelection.empty()) return out;
  for (const model::Stash& st : gitStashes)
    if (gitStashSelection.count(st.Ref)) out.push_back(st.Ref);
  return out;
}

void StashesPane::requestDropStashes(const std::vector<std::string>& refs) {
  // A list of one is ignored; the single question with its own wording is raised by
  // requestDropStash.
  if (refs.size() < 2) return;
  win->requestConfirm(DropStashesConfirm{refs});
  win->redraw();
}

void StashesPane::requestDropStash(const std::string& ref) {
  if (base::IsBlank(ref)) return;
  win->requestConfirm(DropStashConfirm{ref});
  win->redraw();
}

void StashesPane::requestDropChosenStashes() {
  const std::vector<std::string> chosen = selectedStashRefs();
  // Two or more chosen entries lead to the joint question. Otherwise the entry from selectedStash
  // is used, and without one nothing happens.
  if (chosen.size() >= 2) return requestDropStashes(chosen);
  if (const std::optional<model::Stash> sel = selectedStash()) requestDropStash(sel->Ref);
}

void StashesPane::dropStashes(const std::vector<std::string>& refs) {
  if (win->shownRepo().Root.empty() || !win->svc().Stashes || refs.empty()) return;
  // Pairs each ref with its index and leaves out those whose index comes back negative. Indexes 0,
  // 3 and 1 run as 3, 1, 0, so each ref still names the intended entry when its turn comes.
  std::vector<std::pair<int, std::string>> todo;
  for (const std::string& r : refs)
    if (const int n = stashRefIndex(r); n >= 0) todo.emplace_back(n, r);
  // Highest first: dropping an entry renumbers every entry above it, never one below.
  std::stable_sort(todo.begin(), todo.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // Possible even for a non-empty request, when no ref had a usable index.
  if (todo.empty()) return;
  // The completion gets only an Err; this shared object brings it the count and the snapshot as
  // well.
  struct outcome {
    int dropped = 0;
    model::Snapshot snap;
  };
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Stashes;
  auto out = std::make_shared<outcome>();
  win->background(
      "git.stash.drop-many", {.repo = repoID},
      [git, repoID, todo, out](const ctx::Context& c) -> Err {
        // The undo notice offers the last entry dropped.
        const EachOutcome r = forEachItem(todo, [&](const auto& entry) -> Err {
          auto snap = git->DropStash(c, repoID, entry.second);
          // Returned to forEachItem before the assignment below, so a failed drop never replaces
          // the snapshot of an earlier successful one.
          if (!snap.ok()) return snap.error();
          out->snap = std::move(*snap);
          return nullptr;
        });
        // Written once the loop has ended. The completion needs it even when an error is returned,
        // since some entries may be gone already.
        out->dropped = r.done;
        return r.first;
      },
      [this, out](Err err) {
        // Emptied whatever the outcome: after some drops, the remaining entries have new numbers
        // and the old refs could mark the wrong ones.
        gitStashSelection.clear();
        // Success and failure are not exclusive. With four refs and one failure, the toast says 3
        // and reportEachOutcome still receives the error.
        if (out->dropped > 0) {
          win->ShowToast(locales::WorkbenchDropStashesDone(std::to_string(out->dropped)));
          if (!out->snap.ID.empty()) win->shown().keepSnapshot(out->snap);
        }
        reportEachOutcome(*win, err, out->dropped);
        reloadStashes();
        win->shown().refresh();
        win->redraw();
      });
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry StashesPane::confirmEntry(const DropStashConfirm& p) {
  // The action captures a copy of the ref, not `p`, so it can run after the confirmation data is
  // gone. The same holds for the entries below, which copy what they need.
  return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchDropStashTitle(),
                        locales::WorkbenchDropStashMessage(p.Ref), locales::ModalSnapshotNote(),
                        locales::WorkbenchDrop(), [this, ref = p.Ref] { dropStash(ref); });
}

ConfirmEntry StashesPane::confirmEntry(const DropStashesConfirm& p) {
  // The question shows the number of refs, while the action keeps the full list and passes it to
  // dropStashes.
  return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchDropStashesTitle(),
                        locales::WorkbenchDropStashesMessage(confirmCount(p.Refs)), locales::ModalSnapshotNote(),
                        locales::WorkbenchDropStashesAction(), [this, refs = p.Refs] { dropStashes(refs); });
}

ConfirmEntry StashesPane::confirmEntry(const StashSelectionConfirm& p) {
  // The text has two parts joined by a line break: the counts of hunks and files, then the message
  // the stash will get. The action passes on all of `p`, including the fingerprint.
  return confirmEntryOf("iconBranch", false, ConfirmUndo::Snapshot, locales::WorkbenchStashSelectionTitle(),
                        locales::WorkbenchStashSelectionMessage(std::to_string(p.Hunks), std::to_string(p.Files)) +
                            "\n" + locales::WorkbenchStashSelectionMessageLine(p.Message),
                        locales::WorkbenchStashSelectionNote(), locales::WorkbenchStashSelectionAction(),
                        [this, p] { runStashSelection(p); });
}

ConfirmEntry StashesPane::confirmEntry(const RestoreStashFileConfirm& p) {
  return confirmEntryOf("iconUndo", false, ConfirmUndo::Snapshot, locales::WorkbenchRestoreStashFileTitle(),
                        locales::WorkbenchRestoreStashFileMessage(p.Path, p.Ref), locales::ModalSnapshotNote(),
                        locales::WorkbenchRestoreStashFile(), [this, p] { restoreStashFile(p.Ref, p.Path); });
}

ConfirmEntry StashesPane::confirmEntry(const RestoreStashFilesConfirm& p) {
  // Uses the plural title and a count of paths, but the same button label as the single-file
  // restore.
  return confirmEntryOf("iconUndo", false, ConfirmUndo::Snapshot, locales::WorkbenchRestoreStashFilesTitle(),
                        locales::WorkbenchRestoreStashFilesMessage(confirmCount(p.Paths), p.Ref),
                        locales::ModalSnapshotNote(), locales::WorkbenchRestoreStashFile(),
                        [this, p] { restoreStashFiles(p.Ref, p.Paths); });
}

ConfirmEntry StashesPane::confirmEntry(const RestoreCommitFileConfirm& p) {
  // The commit is shown in full in this question; only the toast after the restore shortens it.
  return confirmEntryOf("iconUndo", false, ConfirmUndo::Snapshot, locales::WorkbenchRestoreCommitFileTitle(),
                        locales::WorkbenchRestoreCommitFileMessage(p.Path, p.Commit), locales::ModalSnapshotNote(),
                        locales::WorkbenchRestoreCommitFile(), [this, p] { restoreCommitFile(p.Commit, p.Path); });
}

void StashesPane::paletteCommands(PaletteSink& sink) {
  // Outside a repository the command is not offered at all, whereas with nothing to stash it is
  // listed but disabled.
  if (!sink.facts().inRepo) return;
  paletteCommand& c = sink.addChanging(paletteSlot::Stash, locales::WorkbenchStashCreate(), "", "iconFolder",
                                       [this] { createStash(); });
  // Gives the same reason as the banner in createStash, which keeps its own check for calls that
  // do not come from the palette.
  if (sink.facts().counts.stashable == 0) disablePaletteCommand(c, locales::WorkbenchStashNothing());
}

}  // namespace fq::views
