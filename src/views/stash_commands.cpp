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
#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/app.h"

namespace fq::views {

namespace {

// The newest snapshot a drop left behind; the store lists newest first.
model::Snapshot newestStashSnapshot(window::ChangesAPI& git, const std::string& repoID) {
  // A failed listing counts as "no snapshot", so a drop that went through is still reported as
  // done. The drop callbacks read the empty ID of the default value as nothing to offer.
  auto list = git.Snapshots(repoID);
  if (!list.ok()) return {};
  for (const model::Snapshot& s : *list)
    if (s.Kind == "stash") return s;
  // Snapshots of another Kind were skipped above even when they are newer, so this is reached only
  // when none of the list is a stash snapshot.
  return {};
}

}  // namespace

// [SECTION] Create

void App::createStash() {
  Workbench& wb = workbench;
  if (wb.gitRepo.Root.empty() || !services.Stashes) return;
  // This refusal never starts a task. It writes the banner itself and empties errorCode, so the
  // code of an earlier error does not stay paired with the new text.
  if (stashableChanges() == 0) {
    errorMsg = locales::WorkbenchStashNothing();
    errorCode.clear();
    if (host) host->Refresh();
    return;
  }
  const StashesPane& s = stashes;
  // The request is filled from the pane before the task starts and is captured by value. What the
  // user types or ticks while the stash runs does not change it.
  model::StashRequest req;
  req.RepoID = wb.gitRepo.ID;
  req.Message = base::TrimSpaceCopy(s.gitStashMessage);
  // "Staged only" wins over "include untracked": with both ticked, the request carries
  // IncludeUntracked false and StagedOnly true.
  req.IncludeUntracked = s.gitStashIncludeUntracked && !s.gitStashStagedOnly;
  req.StagedOnly = s.gitStashStagedOnly;
  auto git = services.Stashes;
  background(
      "git.stash.create", {}, [git, req](const ctx::Context& c) -> Err { return git->Stash(c, req); },
      [this](Err err) {
        // The typed message is left in place on failure, so a second attempt needs no retyping;
        // only success empties it.
        if (err) {
          reportError(err);
          if (host) host->Refresh();
          return;
        }
        clearError();
        stashes.gitStashMessage.clear();
        ShowToast(locales::WorkbenchStashCreated());
        // Both reloads are needed: the stash list has gained an entry, and the working tree has
        // lost the changes that went into it.
        reloadStashes();
        refreshGit();
      });
}

void App::createStashPath(const std::string& rawPath) {
  const Workbench& wb = workbench;
  const std::string path = base::TrimSpaceCopy(rawPath);
  if (wb.gitRepo.Root.empty() || path.empty() || !services.Stashes) return;
  // Git leaves untracked files out of a stash unless told otherwise, so the flag follows this
  // file's own status and not the pane's checkbox. A path that is not in the status counts as
  // tracked.
  bool untracked = false;
  for (const model::Change& c : wb.gitStatus->Changes)
    if (c.Path == path && c.Untracked) untracked = true;
  model::StashRequest req;
  req.RepoID = wb.gitRepo.ID;
  // The message is built from the path. The pane's message draft is not used here, which is why
  // the completion does not clear it either.
  req.Message = locales::WorkbenchStashPathMessage(path);
  req.IncludeUntracked = untracked;
  req.Paths = {path};
  auto git = services.Stashes;
  background(
      "git.stash.path", {}, [git, req](const ctx::Context& c) -> Err { return git->Stash(c, req); },
      [this, path](Err err) {
        if (err) {
          reportError(err);
          if (host) host->Refresh();
          return;
        }
        clearError();
        ShowToast(locales::WorkbenchStashPathDone(path));
        reloadStashes();
        refreshGit();
      });
}

// [SECTION] Partial stash

bool App::refuseStashIgnoringWS() {
  // The hunks of a diff read without white space are not the ones the stash
  // would cut, so other changes than the chosen ones would leave the tree.
  const std::string block = diffPartialStageBlock();
  // An empty text means the shown diff may be cut into parts. Otherwise the text becomes the
  // banner and true tells the caller to stop.
  if (block.empty()) return false;
  errorMsg = block;
  errorCode = "validation";
  if (host) host->Refresh();
  return true;
}

void App::stashSelectedHunks() {
  const Workbench& wb = workbench;
  // Only the unstaged diff of a selected file qualifies; a staged diff returns here without any
  // notice.
  if (wb.gitRepo.Root.empty() || wb.gitSelectedPath.empty() || wb.gitDiffStaged || !services.Stashes) return;
  // Checked before the ops are collected, so a refusal shows its banner and not the "empty
  // selection" toast. requestStashSelection checks again because stashHunk reaches it directly.
  if (refuseStashIgnoringWS()) return;
  // With nothing chosen, collectStageOpsFromChosen is not called at all and the empty list leads
  // to the toast below.
  const std::vector<stageHunkOp> ops = diffView.gitDiffChosen.empty() ? std::vector<stageHunkOp>{}
                                                                      : collectStageOpsFromChosen();
  if (ops.empty()) {
    ShowToast(locales::WorkbenchStashSelectionEmpty());
    return;
  }
  std::vector<model::DiffOp> plan;
  plan.reserve(ops.size());
  for (const stageHunkOp& op : ops) plan.push_back({op.hunk, op.lines});
  requestStashSelection(wb.gitSelectedPath, plan);
}

void App::stashHunk(int hunk) {
  const Workbench& wb = workbench;
  // With two or more chosen entries the command acts on the whole choice and `hunk` is ignored.
  // With none or one, only the given hunk is stashed, whatever is chosen.
  if (diffView.gitDiffChosen.size() >= 2) {
    stashSelectedHunks();
    return;
  }
  if (hunk < 0 || wb.gitSelectedPath.empty() || wb.gitDiffStaged) return;
  // The op's line list is left empty: it names the hunk as a whole, while ops from a selection
  // carry the lines collected for them.
  requestStashSelection(wb.gitSelectedPath, {model::DiffOp{hunk, {}}});
}

void App::requestStashSelection(const std::string& path, const std::vector<model::DiffOp>& ops) {
  const Workbench& wb = workbench;
  // This only checks and asks. The stash itself is made by runStashSelection, which takes the same
  // StashSelectionConfirm.
  if (path.empty() || ops.empty() || wb.gitRepo.Root.empty()) return;
  if (rejectIfBare()) return;
  if (refuseStashIgnoringWS()) return;
  // The first status entry of the selected path decides. Both callers in this file pass that same
  // path as `path`.
  for (const model::Change& c : wb.gitStatus->Changes) {
    if (c.Path != wb.gitSelectedPath) continue;
    if (c.Untracked) {
      ShowToast(locales::WorkbenchStashSelectionUntracked());
      return;
    }
    break;
  }
  const std::string message = base::TrimSpaceCopy(stashes.gitStashMessage);
  // Hunk numbers mean something only against the diff they were read from, so its fingerprint
  // travels with them as Expected. With three ops and a blank message, the default message is
  // built from "3", Hunks is 3 and Files is 1.
  requestConfirm(StashSelectionConfirm{
      .Path = path,
      .Ops = ops,
      .Expected = diffView.gitDiff->Fingerprint,
      .Message = message.empty() ? locales::WorkbenchStashSelectionDefaultMessage(std::to_string(ops.size())) : message,
      .Hunks = static_cast<int64_t>(ops.size()),
      .Files = 1});
  if (host) host->Refresh();
}

void App::runStashSelection(const StashSelectionConfirm& selection) {
  const Workbench& wb = workbench;
  // The checks are repeated because the window can change between the question and its answer.
  if (wb.gitRepo.Root.empty() || selection.Path.empty() || selection.Ops.empty() || !services.Stashes) return;
  model::StashSelectionRequest req;
  req.RepoID = wb.gitRepo.ID;
  req.Message = selection.Message;
  req.Paths.push_back({selection.Path, false, selection.Ops, selection.Expected});
  auto git = services.Stashes;
  background<model::StashSelectionResult>(
      "git.stash.selection", {}, [git, req](const ctx::Context& c) { return git->StashSelection(c, req.RepoID, req); },
      [this, repoID = req.RepoID](Result<model::StashSelectionResult> result) {
        // Asked before the ok test, so it also sees the error slot of a successful result. When it
        // returns true it has dealt with the outcome and nothing below may run.
        if (handleStaleDiff(result.error())) return;
        if (!result.ok()) {
          gitOpFailed(result.error());
          return;
        }
        clearError();
        // The choices refer to hunks of the diff as it was before the stash, so they must not
        // outlive it.
        diffView.gitDiffChosen.clear();
        ShowToast(locales::WorkbenchStashSelectionDone(std::to_string(result->Files), result->Ref));
        // The snapshot and the ref name entries of the repository the stash ran in.
        if (repoID == workbench.gitRepo.ID) {
          if (!result->Snapshot.ID.empty()) keepSnapshot(result->Snapshot);
          // Noted before the list is reloaded below; keep that order so the ref is already in
          // place when the reload begins.
          stashes.gitStashSelectRef = result->Ref;
        }
        reloadStashes();
        refreshGit();
      });
}

// [SECTION] Apply

void App::applyStash(bool pop) {
  // A copy of the selected entry is taken, and its ref goes into the request, so selecting another
  // entry while the task runs does not redirect it.
  const std::optional<model::Stash> sel = selectedStash();
  if (workbench.gitRepo.Root.empty() || !sel || !services.Stashes) return;
  model::StashRequest req;
  req.RepoID = workbench.gitRepo.ID;
  req.Ref = sel->Ref;
  // Create, apply, pop and drop share one Stash call, told apart by the request's fields: here Ref
  // is set and Pop chooses between apply and pop; dropStash sets Drop instead.
  req.Pop = pop;
  req.RestoreIndex = stashes.gitStashRestoreIndex;
  auto git = services.Stashes;
  background(
      "git.stash.apply", {}, [git, req](const ctx::Context& c) -> Err { return git->Stash(c, req); },
      [this](Err err) {
        if (err) {
          reportError(err);
        } else {
          clearError();
          reloadStashes();
        }
        // Runs after a failure too: applying a stash can stop on conflicts and still leave the
        // working tree changed.
        refreshGit();
        if (host) host->Refresh();
      });
}

// [SECTION] Restores

void App::requestRestoreStashFile(const std::string& ref, const std::string& path) {
  // A ref or path of white space alone is refused as if it were empty, before any question is
  // raised.
  if (base::IsBlank(ref) || base::IsBlank(path)) return;
  requestConfirm(RestoreStashFileConfirm{ref, path});
  if (host) host->Refresh();
}

void App::requestRestoreCommitFile(const std::string& commit, const std::string& path) {
  if (base::IsBlank(commit) || base::IsBlank(path)) return;
  requestConfirm(RestoreCommitFileConfirm{commit, path});
  if (host) host->Refresh();
}

namespace {

// One file restore, from a stash or a commit; `fromStash` picks the call, the
// task and the toast.
void restoreOnePath(App& a, const std::string& ref, const std::string& path, bool fromStash) {
  // `a` is captured by reference in the completion below, so the App must outlive the task.
  if (ref.empty() || path.empty() || !a.services.Stashes) return;
  // Read once at the start, then used for both the call and the task's repo option. A later
  // repository switch does not send the restore elsewhere.
  const std::string repoID = a.workbench.gitRepo.ID;
  auto git = a.services.Stashes;
  a.background<model::Snapshot>(
      fromStash ? "git.stash.restore-path" : "git.commit.restore-path", {.repo = repoID},
      [git, repoID, ref, path, fromStash](const ctx::Context& c) {
        return fromStash ? git->RestoreStashPath(c, repoID, ref, path) : git->RestoreRevisionPath(c, repoID, ref, path);
      },
      [&a, ref, path, fromStash](Result<model::Snapshot> snap) {
        if (!snap.ok()) {
          a.reportError(snap.error());
          if (a.host) a.host->Refresh();
          return;
        }
        if (!snap->ID.empty()) a.keepSnapshot(*snap);
        a.clearError();
        // revPrefix shortens the commit with a length of 7 for the toast only; the restore call
        // was given the full value.
        a.ShowToast(fromStash ? locales::WorkbenchStashFileRestored(path)
                              : locales::WorkbenchCommitFileRestored(path, revPrefix(ref, 7)));
        a.refreshGit();
        // The restored file may be the one on show, so its diff is read again. The stash list is
        // reloaded only when the source was a stash.
        a.loadGitDiff();
        if (fromStash) a.reloadStashes();
      });
}

}  // namespace

void App::restoreStashFile(const std::string& ref, const std::string& path) { restoreOnePath(*this, ref, path, true); }

void App::restoreCommitFile(const std::string& commit, const std::string& path) {
  restoreOnePath(*this, commit, path, false);
}

void App::requestRestoreStashFiles(const std::string& ref, const std::vector<std::string>& paths) {
  if (base::IsBlank(ref) || paths.empty()) return;
  requestConfirm(RestoreStashFilesConfirm{ref, paths});
  if (host) host->Refresh();
}

void App::restoreStashFiles(const std::string& ref, const std::vector<std::string>& paths) {
  if (base::IsBlank(ref) || paths.empty() || !services.Stashes) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Stashes;
  background<std::vector<model::Snapshot>>(
      "git.stash.restore-paths", {.repo = repoID},
      [git, repoID, ref, paths](const ctx::Context& c) { return git->RestoreStashPaths(c, repoID, ref, paths); },
      [this, count = paths.size()](Result<std::vector<model::Snapshot>> snaps) {
        if (!snaps.ok()) {
          reportError(snaps.error());
          if (host) host->Refresh();
          return;
        }
        // back() requires a non-empty list. Of several snapshots only the last one is kept.
        if (!snaps->empty()) keepSnapshot(snaps->back());
        clearError();
        // The number is how many paths were asked for, not how many snapshots came back.
        ShowToast(locales::WorkbenchStashFilesRestored(std::to_string(count)));
        // Unticks the files but keeps the length of the list: {true, false, true} becomes three
        // times false.
        stashes.gitStashFileChosen.assign(stashes.gitStashFileChosen.size(), false);
        refreshGit();
        loadGitDiff();
        reloadStashes();
      });
}

// [SECTION] Drops

void App::dropStash(const std::string& ref) {
  if (workbench.gitRepo.Root.empty() || base::IsBlank(ref) || !services.Stashes) return;
  model::StashRequest req;
  req.RepoID = workbench.gitRepo.ID;
  req.Ref = ref;
  req.Drop = true;
  auto git = services.Stashes;
  auto changes = services.Changes;
  background<model::Snapshot>(
      "git.stash.drop", {},
      [git, changes, req](const ctx::Context& c) -> Result<model::Snapshot> {
        // Stash returns only an error, so the snapshot is looked up afterwards, within the same
        // task. A failed drop skips the lookup and passes its error on.
        if (Err e = git->Stash(c, req)) return e;
        return newestStashSnapshot(*changes, req.RepoID);
      },
      [this, repoID = req.RepoID](Result<model::Snapshot> snap) {
        if (!snap.ok()) {
          reportError(snap.error());
          if (host) host->Refresh();
          return;
        }
        // A snapshot belongs to the repository of the drop, so it is not kept once another one is
        // open.
        if (!snap->ID.empty() && repoID == workbench.gitRepo.ID) keepSnapshot(*snap);
        reloadStashes();
        if (host) host->Refresh();
      });
}

std::vector<std::string> App::selectedStashRefs() const {
  const StashesPane& s = stashes;
  std::vector<std::string> out;
  // The loop below walks the list and not the selection, so refs come out in list order and a
  // chosen ref that is no longer listed is left out.
  if (s.gitStashSelection.empty()) return out;
  for (const model::Stash& st : s.gitStashes)
    if (s.gitStashSelection.count(st.Ref)) out.push_back(st.Ref);
  return out;
}

void App::requestDropStashes(const std::vector<std::string>& refs) {
  // One ref is not accepted here; a single drop has its own question in requestDropStash.
  if (refs.size() < 2) return;
  requestConfirm(DropStashesConfirm{refs});
  if (host) host->Refresh();
}

void App::requestDropStash(const std::string& ref) {
  if (base::IsBlank(ref)) return;
  requestConfirm(DropStashConfirm{ref});
  if (host) host->Refresh();
}

void App::requestDropChosenStashes() {
  const std::vector<std::string> chosen = selectedStashRefs();
  if (chosen.size() >= 2) return requestDropStashes(chosen);
  // With fewer than two chosen, the entry from selectedStash is used and the chosen set plays no
  // part.
  if (const std::optional<model::Stash> sel = selectedStash()) requestDropStash(sel->Ref);
}

void App::dropStashes(const std::vector<std::string>& refs) {
  if (workbench.gitRepo.Root.empty() || !services.Stashes || refs.empty()) return;
  // Refs without a readable index are skipped. Entries 1, 4 and 2 are dropped as 4, 2, 1; if 1
  // went first, the old 4 would have become 3 and its ref would name another entry.
  std::vector<std::pair<int, std::string>> todo;
  for (const std::string& r : refs)
    if (const int n = stashRefIndex(r); n >= 0) todo.emplace_back(n, r);
  // Highest first: dropping an entry renumbers every entry above it, never one below.
  std::stable_sort(todo.begin(), todo.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (todo.empty()) return;
  // The completion receives only an Err, so the count and the snapshot travel in this shared
  // object, which the work fills before the completion reads it.
  struct outcome {
    int dropped = 0;
    model::Snapshot snap;
  };
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Stashes;
  auto changes = services.Changes;
  auto out = std::make_shared<outcome>();
  background(
      "git.stash.drop-many", {.repo = repoID},
      [git, changes, repoID, todo, out](const ctx::Context& c) -> Err {
        Err first;
        for (const auto& [_, ref] : todo) {
          model::StashRequest req;
          req.RepoID = repoID;
          req.Ref = ref;
          req.Drop = true;
          if (Err e = git->Stash(c, req)) {
            // The first error is remembered and the loop goes on. A failed drop renumbers nothing,
            // so the remaining lower refs still hold.
            if (!first) first = e;
            continue;
          }
          ++out->dropped;
        }
        if (out->dropped > 0) out->snap = newestStashSnapshot(*changes, repoID);
        return first;
      },
      [this, out](Err err) {
        // Cleared even after an error: drops that succeeded have renumbered entries, and an old
        // ref could now select a different one.
        stashes.gitStashSelection.clear();
        if (out->dropped > 0) {
          ShowToast(locales::WorkbenchDropStashesDone(std::to_string(out->dropped)));
          if (!out->snap.ID.empty()) keepSnapshot(out->snap);
        }
        // A partly failed run shows both results: of three drops with one failure, the toast says
        // 2 and the error is reported as well.
        if (err)
          reportError(err);
        else if (out->dropped > 0)
          clearError();
        reloadStashes();
        refreshGit();
        if (host) host->Refresh();
      });
}

}  // namespace fq::views
