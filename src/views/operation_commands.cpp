// The controls of the operation git has in progress (continue, skip, abort,
// bisect marks), the bisect and interactive rebase starts, clean untracked
// and delete merged branches.
//
// Continue, abort and the banner's marks complete against whatever
// repository is shown: their effect is in git, and the refresh they ask for
// reads the shown repository again. The others drop their completion once
// the user has moved to another repository.
#include "views/operation_commands.h"

#include <functional>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "logging/logging.h"
#include "views/app.h"

namespace fq::views {

std::string abortCommandFor(std::string_view kind) {
  if (kind == "am") return "git am --abort";
  if (kind == "merge") return "git merge --abort";
  if (kind == "bisect") return "git bisect reset";
  if (kind == "rebase") return "git rebase --abort";
  if (kind == "revert") return "git revert --abort";
  if (kind == "cherry-pick") return "git cherry-pick --abort";
  return "";
}

bool abortKeepsOwnMessage(std::string_view code) {
  return code == "git_auth" || code == "git_locked" || code == "git_missing" || code == "git_snapshot";
}

namespace {

// The banner shows the catalogue's words for the failure; the log keeps git's own.
void logOperationFailure(std::string_view task, const Err& err) {
  logging::Default().Warn("git operation failed", {{"task", task}, {"code", errorCodeOf(err)}, {"err", err}});
}

// The completion most of these commands share once past their own checks:
// the failure reported, or the error line cleared, the success toasted (when
// it has a toast) and followed by `then`. The status is read again either
// way: a command that failed can still have changed it.
void finishOperationCommand(App& app, std::string_view task, const Err& err, const std::string& toast,
                            const std::function<void()>& then = {}) {
  if (err) {
    logOperationFailure(task, err);
    app.reportError(err);
  } else {
    app.clearError();
    if (!toast.empty()) app.ShowToast(toast);
  }
  app.refreshGit();
  if (!err && then) then();
  if (app.host) app.host->Refresh();
}

// The local branches as the list shows them, the current one left out.
std::vector<model::Branch> localBranchTips(const std::vector<model::Branch>& list) {
  std::vector<model::Branch> out;
  for (const auto& b : list) {
    if (b.Remote || b.Current) continue;
    model::Branch tip;
    tip.Name = b.Name;
    tip.Hash = b.Hash;
    out.push_back(std::move(tip));
  }
  return out;
}

}  // namespace

// [SECTION] Continue, skip and abort

void App::continueOperation() {
  if (workbench.gitRepo.Root.empty() || !services.Operations) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Operations;
  background(
      "git.operation.continue", {}, [git, repoID](const ctx::Context& c) { return git->ContinueOperation(c, repoID); },
      [this](Err err) { finishOperationCommand(*this, "git.operation.continue", err, ""); });
}

void App::skipOperation() {
  if (workbench.gitRepo.Root.empty() || !services.Operations) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Operations;
  background(
      "git.operation.skip", {.repo = repoID},
      [git, repoID](const ctx::Context& c) { return git->SkipOperation(c, repoID); },
      [this](Err err) {
        finishOperationCommand(*this, "git.operation.skip", err, locales::WorkbenchOperationSkipped(),
                               [this] { reloadHistory(); });
      });
}

void App::abortOperation() {
  if (workbench.gitRepo.Root.empty() || !services.Operations) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Operations;
  background<model::Snapshot>(
      "git.operation.abort", {}, [git, repoID](const ctx::Context& c) { return git->AbortOperation(c, repoID); },
      [this](Result<model::Snapshot> snap) {
        if (!snap.ok()) {
          const Err& err = snap.error();
          logOperationFailure("git.operation.abort", err);
          // The kind is read now: the banner shows the command for what is
          // still in progress, whichever repository that is.
          abortCopyCmd = abortCommandFor(workbench.gitStatus->Operation.Kind);
          reportError(err);
          if (!abortKeepsOwnMessage(errorCode)) {
            errorMsg = locales::WorkbenchAbortFailed();
            errorCode = "git";
          }
          if (host) host->Refresh();
          return;
        }
        abortCopyCmd.clear();
        if (!snap->ID.empty()) {
          keepSnapshot(*snap);
          ShowToast(locales::WorkbenchAbortSaved());
        } else {
          ShowToast(locales::WorkbenchAborted());
        }
        refreshGit();
        if (host) host->Refresh();
      });
}

// [SECTION] Bisect

void App::bisectMark(const std::string& mark) {
  if (workbench.gitRepo.Root.empty() || !services.Operations || operation.bisectRunRunning) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Operations;
  background(
      "git.bisect." + mark, {}, [git, repoID, mark](const ctx::Context& c) { return git->BisectMark(c, repoID, mark); },
      [this, mark](Err err) { finishOperationCommand(*this, "git.bisect." + mark, err, locales::WorkbenchBisectMarked(mark)); });
}

void App::bisectMarkRev(const std::string& rev, const std::string& mark) {
  const std::string r = base::TrimSpaceCopy(rev);
  if (r.empty() || workbench.gitRepo.Root.empty() || !services.Operations) return;
  if (workbench.gitStatus->Operation.Kind != "bisect" || operation.bisectRunRunning) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Operations;
  background(
      "git.bisect." + mark, {.repo = repoID},
      [git, repoID, r, mark](const ctx::Context& c) { return git->BisectMarkRev(c, repoID, r, mark); },
      [this, mark](Err err) {
        finishOperationCommand(*this, "git.bisect." + mark, err, locales::WorkbenchBisectMarked(mark));
      });
}

void App::requestStartBisect(const std::string& rev) {
  const std::string r = base::TrimSpaceCopy(rev);
  if (r.empty() || !workbench.gitStatus->Operation.Kind.empty()) return;
  requestConfirm(StartBisectConfirm{r});
  if (host) host->Refresh();
}

void App::runStartBisect(const std::string& rev) {
  const std::string r = base::TrimSpaceCopy(rev);
  if (workbench.gitRepo.Root.empty() || !services.Operations || r.empty()) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Operations;
  background(
      "git.bisect.start", {.repo = repoID},
      [git, repoID, r](const ctx::Context& c) { return git->StartBisect(c, repoID, r); },
      [this](Err err) {
        finishOperationCommand(*this, "git.bisect.start", err, locales::WorkbenchBisectStarted());
      });
}

// [SECTION] Clean untracked and delete merged branches

void App::requestCleanUntracked() {
  if (workbench.gitRepo.Root.empty() || workbench.gitOpening) return;
  bool any = false;
  for (const model::Change& ch : workbench.gitStatus->Changes) any = any || ch.Untracked;
  if (!any) return;
  requestConfirm(CleanUntrackedConfirm{});
  if (host) host->Refresh();
}

void App::runCleanUntracked() {
  if (workbench.gitRepo.Root.empty() || workbench.gitOpening || !services.RepoTools) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.RepoTools;
  auto snap = std::make_shared<model::Snapshot>();
  background(
      "git.clean", {},
      [git, repoID, snap](const ctx::Context& c) {
        int count = 0;
        return git->CleanUntracked(c, repoID, *snap, count);
      },
      [this, repoID, snap](Err err) {
        // The files are gone whichever repository is shown now: the way back
        // to them stays offered.
        if (!err && !snap->ID.empty()) keepSnapshot(*snap);
        if (repoID != workbench.gitRepo.ID) return;
        finishOperationCommand(*this, "git.clean", err, locales::WorkbenchCleanUntrackedDone(), [this] {
          loadGitDiff();
          reloadRecovery();
        });
      });
}

void App::requestDeleteMergedBranches() {
  if (workbench.gitRepo.Root.empty() || workbench.gitOpening || branches.gitBranches.empty()) return;
  requestConfirm(DeleteMergedBranchesConfirm{localBranchTips(branches.gitBranches)});
  if (host) host->Refresh();
}

void App::deleteMergedBranches() { deleteMergedBranches(localBranchTips(branches.gitBranches)); }

void App::deleteMergedBranches(std::vector<model::Branch> confirmed) {
  if (workbench.gitRepo.Root.empty() || workbench.gitOpening || !services.RepoTools) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.RepoTools;
  background<size_t>(
      "git.branch.cleanup", {},
      [git, repoID, confirmed = std::move(confirmed)](const ctx::Context& c) -> Result<size_t> {
        auto r = git->DeleteMergedBranches(c, repoID, confirmed);
        if (!r.ok()) return r.error();
        return r->size();
      },
      [this, repoID](Result<size_t> deleted) {
        const Err& err = deleted.error();
        if (!err) ShowToast(locales::WorkbenchMergedBranchesDeleted(std::to_string(*deleted)));
        if (repoID != workbench.gitRepo.ID) return;
        if (err) {
          logOperationFailure("git.branch.cleanup", err);
          reportError(err);
        } else {
          clearError();
          reloadBranches();
          refreshGit();
          if (maintenanceOpen) loadRepoDoctor();
        }
        if (host) host->Refresh();
      });
}

// [SECTION] Interactive rebase

void App::requestInteractiveRebase(const std::vector<std::string>& parents) {
  if (workbench.gitRepo.Root.empty() || !workbench.gitStatus->Operation.Kind.empty()) return;
  operation.rebaseStartRoot = parents.empty();
  operation.rebaseStartBase = parents.empty() ? "" : parents.front();
  requestConfirm(InteractiveRebaseConfirm{});
  if (host) host->Refresh();
}

void App::runInteractiveRebase() {
  if (workbench.gitRepo.Root.empty() || !services.Rewriting) return;
  const std::string base = operation.rebaseStartBase;
  const bool root = operation.rebaseStartRoot;
  if (!root && base::TrimSpace(base).empty()) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Rewriting;
  background(
      "git.rebase.start", {.repo = repoID},
      [git, repoID, base, root](const ctx::Context& c) { return git->StartInteractiveRebase(c, repoID, base, root); },
      [this](Err err) {
        finishOperationCommand(*this, "git.rebase.start", err, locales::WorkbenchInteractiveRebaseStarted(), [this] {
          history.gitCommitSelection.clear();
          reloadHistory();
        });
      });
}

}  // namespace fq::views
