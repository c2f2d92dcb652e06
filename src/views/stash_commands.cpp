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
  auto list = git.Snapshots(repoID);
  if (!list.ok()) return {};
  for (const model::Snapshot& s : *list)
    if (s.Kind == "stash") return s;
  return {};
}

}  // namespace

// [SECTION] Create

void App::createStash() {
  Workbench& wb = workbench;
  if (wb.gitRepo.Root.empty() || !services.Stashes) return;
  if (stashableChanges() == 0) {
    errorMsg = locales::WorkbenchStashNothing();
    errorCode.clear();
    if (host) host->Refresh();
    return;
  }
  const StashesPane& s = stashes;
  model::StashRequest req;
  req.RepoID = wb.gitRepo.ID;
  req.Message = base::TrimSpaceCopy(s.gitStashMessage);
  req.IncludeUntracked = s.gitStashIncludeUntracked && !s.gitStashStagedOnly;
  req.StagedOnly = s.gitStashStagedOnly;
  auto git = services.Stashes;
  background(
      "git.stash.create", [git, req](const ctx::Context& c) -> Err { return git->Stash(c, req); },
      [this](Err err) {
        if (err) {
          reportError(err);
          if (host) host->Refresh();
          return;
        }
        clearError();
        stashes.gitStashMessage.clear();
        ShowToast(locales::WorkbenchStashCreated());
        reloadStashes();
        refreshGit();
      });
}

void App::createStashPath(const std::string& rawPath) {
  const Workbench& wb = workbench;
  const std::string path = base::TrimSpaceCopy(rawPath);
  if (wb.gitRepo.Root.empty() || path.empty() || !services.Stashes) return;
  bool untracked = false;
  for (const model::Change& c : wb.gitStatus->Changes)
    if (c.Path == path && c.Untracked) untracked = true;
  model::StashRequest req;
  req.RepoID = wb.gitRepo.ID;
  req.Message = locales::WorkbenchStashPathMessage(path);
  req.IncludeUntracked = untracked;
  req.Paths = {path};
  auto git = services.Stashes;
  background(
      "git.stash.path", [git, req](const ctx::Context& c) -> Err { return git->Stash(c, req); },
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
  if (block.empty()) return false;
  errorMsg = block;
  errorCode = "validation";
  if (host) host->Refresh();
  return true;
}

void App::stashSelectedHunks() {
  const Workbench& wb = workbench;
  if (wb.gitRepo.Root.empty() || wb.gitSelectedPath.empty() || wb.gitDiffStaged || !services.Stashes) return;
  if (refuseStashIgnoringWS()) return;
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
  if (diffView.gitDiffChosen.size() >= 2) {
    stashSelectedHunks();
    return;
  }
  if (hunk < 0 || wb.gitSelectedPath.empty() || wb.gitDiffStaged) return;
  requestStashSelection(wb.gitSelectedPath, {model::DiffOp{hunk, {}}});
}

void App::requestStashSelection(const std::string& path, const std::vector<model::DiffOp>& ops) {
  const Workbench& wb = workbench;
  if (path.empty() || ops.empty() || wb.gitRepo.Root.empty()) return;
  if (rejectIfBare()) return;
  if (refuseStashIgnoringWS()) return;
  for (const model::Change& c : wb.gitStatus->Changes) {
    if (c.Path != wb.gitSelectedPath) continue;
    if (c.Untracked) {
      ShowToast(locales::WorkbenchStashSelectionUntracked());
      return;
    }
    break;
  }
  const std::string message = base::TrimSpaceCopy(stashes.gitStashMessage);
  confirmStashPath = path;
  confirmStashOps = ops;
  confirmStashExpected = diffView.gitDiff->Fingerprint;
  confirmStashMessage =
      message.empty() ? locales::WorkbenchStashSelectionDefaultMessage(std::to_string(ops.size())) : message;
  confirmStashHunks = static_cast<int64_t>(ops.size());
  confirmStashFiles = 1;
  confirmKind = "stash-selection";
  confirmOpen = true;
  if (host) host->Refresh();
}

void App::runStashSelection() {
  const Workbench& wb = workbench;
  if (wb.gitRepo.Root.empty() || confirmStashPath.empty() || confirmStashOps.empty() || !services.Stashes) return;
  model::StashSelectionRequest req;
  req.RepoID = wb.gitRepo.ID;
  req.Message = confirmStashMessage;
  req.Paths.push_back({confirmStashPath, false, confirmStashOps, confirmStashExpected});
  auto git = services.Stashes;
  auto result = std::make_shared<model::StashSelectionResult>();
  background(
      "git.stash.selection",
      [git, req, result](const ctx::Context& c) -> Err {
        auto r = git->StashSelection(c, req.RepoID, req);
        if (!r.ok()) return r.error();
        *result = std::move(*r);
        return nullptr;
      },
      [this, repoID = req.RepoID, result](Err err) {
        if (handleStaleDiff(err)) return;
        if (err) {
          gitOpFailed(err);
          return;
        }
        clearError();
        diffView.gitDiffChosen.clear();
        ShowToast(locales::WorkbenchStashSelectionDone(std::to_string(result->Files), result->Ref));
        // The snapshot and the ref name entries of the repository the stash ran in.
        if (repoID == workbench.gitRepo.ID) {
          if (!result->Snapshot.ID.empty()) keepSnapshot(result->Snapshot);
          stashes.gitStashSelectRef = result->Ref;
        }
        reloadStashes();
        refreshGit();
      });
}

// [SECTION] Apply

void App::applyStash(bool pop) {
  const std::optional<model::Stash> sel = selectedStash();
  if (workbench.gitRepo.Root.empty() || !sel || !services.Stashes) return;
  model::StashRequest req;
  req.RepoID = workbench.gitRepo.ID;
  req.Ref = sel->Ref;
  req.Pop = pop;
  req.RestoreIndex = stashes.gitStashRestoreIndex;
  auto git = services.Stashes;
  background(
      "git.stash.apply", [git, req](const ctx::Context& c) -> Err { return git->Stash(c, req); },
      [this](Err err) {
        if (err) {
          reportError(err);
        } else {
          clearError();
          reloadStashes();
        }
        refreshGit();
        if (host) host->Refresh();
      });
}

// [SECTION] Restores

void App::requestRestoreStashFile(const std::string& ref, const std::string& path) {
  if (base::IsBlank(ref) || base::IsBlank(path)) return;
  confirmStash = ref;
  confirmDiscard = path;
  confirmKind = "restore-stash-file";
  confirmOpen = true;
  if (host) host->Refresh();
}

void App::requestRestoreCommitFile(const std::string& commit, const std::string& path) {
  if (base::IsBlank(commit) || base::IsBlank(path)) return;
  confirmStash = commit;
  confirmDiscard = path;
  confirmKind = "restore-commit-file";
  confirmOpen = true;
  if (host) host->Refresh();
}

namespace {

// One file restore, from a stash or a commit; `fromStash` picks the call, the
// task and the toast.
void restoreOnePath(App& a, bool fromStash) {
  if (a.confirmStash.empty() || a.confirmDiscard.empty() || !a.services.Stashes) return;
  const std::string repoID = a.workbench.gitRepo.ID, ref = a.confirmStash, path = a.confirmDiscard;
  auto git = a.services.Stashes;
  auto snap = std::make_shared<model::Snapshot>();
  a.background(
      fromStash ? "git.stash.restore-path" : "git.commit.restore-path",
      [git, repoID, ref, path, snap, fromStash](const ctx::Context& c) -> Err {
        auto r = fromStash ? git->RestoreStashPath(c, repoID, ref, path)
                           : git->RestoreRevisionPath(c, repoID, ref, path);
        if (!r.ok()) return r.error();
        *snap = std::move(*r);
        return nullptr;
      },
      [&a, repoID, ref, path, snap, fromStash](Err err) {
        if (repoID != a.workbench.gitRepo.ID) return;
        if (err) {
          a.reportError(err);
          if (a.host) a.host->Refresh();
          return;
        }
        if (!snap->ID.empty()) a.keepSnapshot(*snap);
        a.clearError();
        a.ShowToast(fromStash ? locales::WorkbenchStashFileRestored(path)
                              : locales::WorkbenchCommitFileRestored(path, revPrefix(ref, 7)));
        a.refreshGit();
        a.loadGitDiff();
        if (fromStash) a.reloadStashes();
      });
}

}  // namespace

void App::restoreStashFile() { restoreOnePath(*this, true); }

void App::restoreCommitFile() { restoreOnePath(*this, false); }

void App::requestRestoreStashFiles(const std::string& ref, const std::vector<std::string>& paths) {
  if (base::IsBlank(ref) || paths.empty()) return;
  confirmStash = ref;
  confirmDiscardPaths = paths;
  confirmKind = "restore-stash-files";
  confirmOpen = true;
  if (host) host->Refresh();
}

void App::restoreStashFiles(const std::string& ref, const std::vector<std::string>& paths) {
  if (base::IsBlank(ref) || paths.empty() || !services.Stashes) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Stashes;
  auto snaps = std::make_shared<std::vector<model::Snapshot>>();
  background(
      "git.stash.restore-paths",
      [git, repoID, ref, paths, snaps](const ctx::Context& c) -> Err {
        auto r = git->RestoreStashPaths(c, repoID, ref, paths);
        if (!r.ok()) return r.error();
        *snaps = std::move(*r);
        return nullptr;
      },
      [this, repoID, count = paths.size(), snaps](Err err) {
        if (repoID != workbench.gitRepo.ID) return;
        if (err) {
          reportError(err);
          if (host) host->Refresh();
          return;
        }
        if (!snaps->empty()) keepSnapshot(snaps->back());
        clearError();
        ShowToast(locales::WorkbenchStashFilesRestored(std::to_string(count)));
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
  auto snap = std::make_shared<model::Snapshot>();
  background(
      "git.stash.drop",
      [git, changes, req, snap](const ctx::Context& c) -> Err {
        if (Err e = git->Stash(c, req)) return e;
        *snap = newestStashSnapshot(*changes, req.RepoID);
        return nullptr;
      },
      [this, repoID = req.RepoID, snap](Err err) {
        if (err) {
          reportError(err);
          if (host) host->Refresh();
          return;
        }
        if (!snap->ID.empty() && repoID == workbench.gitRepo.ID) keepSnapshot(*snap);
        reloadStashes();
        if (host) host->Refresh();
      });
}

std::vector<std::string> App::selectedStashRefs() const {
  const StashesPane& s = stashes;
  std::vector<std::string> out;
  if (s.gitStashSelection.empty()) return out;
  for (const model::Stash& st : s.gitStashes)
    if (s.gitStashSelection.count(st.Ref)) out.push_back(st.Ref);
  return out;
}

void App::requestDropStashes(const std::vector<std::string>& refs) {
  if (refs.size() < 2) return;
  confirmDiscardPaths = refs;
  confirmKind = "drop-stashes";
  confirmOpen = true;
  if (host) host->Refresh();
}

void App::requestDropStash(const std::string& ref) {
  if (base::IsBlank(ref)) return;
  confirmStash = ref;
  confirmKind = "drop-stash";
  confirmOpen = true;
  if (host) host->Refresh();
}

void App::requestDropChosenStashes() {
  const std::vector<std::string> chosen = selectedStashRefs();
  if (chosen.size() >= 2) return requestDropStashes(chosen);
  if (const std::optional<model::Stash> sel = selectedStash()) requestDropStash(sel->Ref);
}

void App::dropStashes(const std::vector<std::string>& refs) {
  if (workbench.gitRepo.Root.empty() || !services.Stashes || refs.empty()) return;
  std::vector<std::pair<int, std::string>> todo;
  for (const std::string& r : refs)
    if (const int n = stashRefIndex(r); n >= 0) todo.emplace_back(n, r);
  // Highest first: dropping an entry renumbers every entry above it, never one below.
  std::stable_sort(todo.begin(), todo.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (todo.empty()) return;
  struct outcome {
    int dropped = 0;
    model::Snapshot snap;
  };
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Stashes;
  auto changes = services.Changes;
  auto out = std::make_shared<outcome>();
  background(
      "git.stash.drop-many",
      [git, changes, repoID, todo, out](const ctx::Context& c) -> Err {
        Err first;
        for (const auto& [_, ref] : todo) {
          model::StashRequest req;
          req.RepoID = repoID;
          req.Ref = ref;
          req.Drop = true;
          if (Err e = git->Stash(c, req)) {
            if (!first) first = e;
            continue;
          }
          ++out->dropped;
        }
        if (out->dropped > 0) out->snap = newestStashSnapshot(*changes, repoID);
        return first;
      },
      [this, repoID, out](Err err) {
        if (repoID != workbench.gitRepo.ID) return;
        stashes.gitStashSelection.clear();
        if (out->dropped > 0) {
          ShowToast(locales::WorkbenchDropStashesDone(std::to_string(out->dropped)));
          if (!out->snap.ID.empty()) keepSnapshot(out->snap);
        }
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
