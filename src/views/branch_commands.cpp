// Branch commands: create (with its dialog), switch, detached checkout, the
// upstream of the current branch, and every local and remote delete.
#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/app.h"
#include "views/widgets.h"

#include <imgui_stdlib.h>

namespace fq::views {

// Turns branch actions from the interface into git work on the current repository. The request
// methods check their input and raise a confirmation, while the commands check that the repository
// and a service are ready, copy what the task needs and hand it to background(). Its completion
// callback reports the error, or shows the result and reloads the branch list and status. History
// carries local branch work and checkouts, Sync the upstream settings and remote deletes. The bulk
// deletes take their names from the selection in the branches pane and clear it when they finish.
upstreamParts App::splitUpstream(const std::string& name) const { return splitUpstreamWith(gitRemotes, name); }

// Gives an empty string when no worktree holds the branch; the delete paths test for that before
// they touch the branch.
std::string App::worktreeHoldingBranch(const std::string& name) const {
  return worktreeHoldingBranchIn(gitWorktrees, name);
}

// [SECTION] Create and switch

void App::openCreateBranchFrom(const std::string& start) {
  // A non-empty start makes the dialog show its "from commit" form; an empty one gives the plain
  // form, and createBranch() then starts at HEAD.
  branches.gitNewBranchStart = base::TrimSpaceCopy(start);
  branches.gitNewBranch.clear();
  branches.branchCreateOpen = true;
  if (host) host->Refresh();
}

void App::createBranch() {
  BranchesPane& b = branches;
  // The busy flag drops a second submit, such as Enter followed by a click, while the first create
  // is still running.
  if (!repoReady() || !services.History || b.branchCreateBusy) return;
  const std::string name = base::TrimSpaceCopy(b.gitNewBranch);
  if (name.empty()) {
    reportError(apperr::New("validation", "git.branch", "missing name"));
    if (host) host->Refresh();
    return;
  }
  std::string start = base::TrimSpaceCopy(b.gitNewBranchStart);
  if (start.empty()) start = "HEAD";
  b.branchCreateBusy = true;
  if (host) host->Refresh();
  // The request takes its own copy of the repository ID, so the task keeps its target even if the
  // window moves to another repository meanwhile.
  model::BranchRequest req;
  req.RepoID = workbench.gitRepo.ID;
  req.Name = name;
  req.Start = start;
  auto git = services.History;
  background(
      "git.branch.create", {}, [git, req](const ctx::Context& c) { return git->Branch(c, req); },
      [this, name](Err err) {
        BranchesPane& b = branches;
        // Cleared before the error check, so a failed create leaves the dialog open and usable,
        // with the typed name still there for another try.
        b.branchCreateBusy = false;
        if (err) {
          reportError(err);
          if (host) host->Refresh();
          return;
        }
        b.gitNewBranch.clear();
        b.gitNewBranchStart.clear();
        b.branchCreateOpen = false;
        ShowToast(locales::WorkbenchBranchCreated(name));
        // A new branch changes the branch list, the history view and the status alike, so all
        // three are loaded again.
        reloadBranches();
        reloadHistory();
        refreshGit();
        if (host) host->Refresh();
      });
}

// Called while drawing a frame; it returns at once unless the dialog is open. The title and hint
// follow from whether a start revision is set, so the dialog keeps no separate mode flag.
void App::newBranchModal() {
  BranchesPane& b = branches;
  if (!b.branchCreateOpen) return;
  const bool fromCommit = !b.gitNewBranchStart.empty();
  designModal(
      b.branchCreateOpen, fromCommit ? locales::WorkbenchBranchFromCommit() : locales::WorkbenchNewBranch(),
      [this, fromCommit] {
        BranchesPane& b = branches;
        const designPalette& p = frame().pal;
        if (fromCommit) drawText(locales::WorkbenchBranchFromCommitHint(revPrefix(b.gitNewBranchStart, 12)), 11, p.TextMuted);
        // Locks the input and both buttons while a create runs, so the name can't change and
        // Cancel can't close the dialog under it. EndDisabled() must be reached on each pass to
        // balance this.
        ImGui::BeginDisabled(b.branchCreateBusy);
        ImGui::SetNextItemWidth(-1);
        // ImGui gives focus to the next widget submitted, so this has to come right before the
        // input; testing for the appearing frame keeps it from stealing focus again later.
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        const bool submitted = ImGui::InputTextWithHint("##new-branch-name", locales::WorkbenchNewBranch().c_str(),
                                                        &b.gitNewBranch, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::Dummy(ImVec2(0, 8));
        // Computed after the input has been drawn, so it already sees this frame's typing.
        const bool blank = base::TrimSpace(b.gitNewBranch).empty();
        if (secondaryButton(locales::ActionCancel(), false)) {
          b.branchCreateOpen = false;
          // Drops the start revision with the dialog; the typed name may stay, since
          // openCreateBranchFrom() clears it on the next opening.
          b.gitNewBranchStart.clear();
        }
        ImGui::SameLine(0, 8);
        // The button stands left of the || so that it is drawn even when Enter was pressed. Enter
        // on a blank name does nothing here, so the missing-name error in createBranch() isn't
        // raised from this dialog.
        if (primaryActionButton(locales::WorkbenchCreateBranch(), b.branchCreateBusy, !blank) || (submitted && !blank))
          createBranch();
        ImGui::EndDisabled();
      },
      420, 0, "newBranch");
}

void App::switchBranch(const std::string& name) {
  if (!repoReady() || !services.History) return;
  model::BranchRequest req;
  req.RepoID = workbench.gitRepo.ID;
  req.Name = name;
  auto git = services.History;
  background(
      "git.branch.switch", {}, [git, req](const ctx::Context& c) { return git->Branch(c, req); },
      [this](Err err) {
        if (err) {
          reportError(err);
          // Set only when the failure carries the git_dirty code; a switch that fails for another
          // reason resets it.
          branchDirtyBlock = apperr::Is(err, "git_dirty");
        } else {
          clearError();
          reloadBranches();
          refreshGit();
        }
        if (host) host->Refresh();
      });
}

// Puts the shortened revision into the confirmation, and an empty one asks nothing.
void App::requestCheckoutDetach(const std::string& rev) {
  const std::string r = revPrefix(rev, 12);
  if (r.empty()) return;
  requestConfirm(CheckoutDetachConfirm{r});
  if (host) host->Refresh();
}

void App::checkoutDetached(const std::string& rev) {
  if (!repoReady() || !services.History || base::TrimSpace(rev).empty()) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.History;
  background(
      "git.checkout.detach", {},
      [git, repoID, rev](const ctx::Context& c) { return git->CheckoutDetached(c, repoID, rev); },
      [this, rev](Err err) {
        if (err) {
          reportError(err);
          branchDirtyBlock = apperr::Is(err, "git_dirty");
        } else {
          clearError();
          // A detached checkout moves HEAD without a branch, so the history is reloaded along with
          // the status and the branches.
          ShowToast(locales::WorkbenchCheckoutDetachDone(rev));
          refreshGit();
          reloadHistory();
          reloadBranches();
        }
        if (host) host->Refresh();
      });
}

// [SECTION] Upstream

void App::setUpstreamTo(const std::string& upstream) {
  // Takes the current branch from the loaded status. With a detached HEAD or no status branch the
  // name is empty and the guard below stops the command.
  const std::string local = base::TrimSpaceCopy(workbench.gitStatus->Branch);
  const std::string up = base::TrimSpaceCopy(upstream);
  if (local.empty() || up.empty() || !services.Sync || !repoReady()) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Sync;
  background(
      "git.branch.upstream", {.repo = repoID},
      [git, repoID, local, up](const ctx::Context& c) { return git->SetUpstream(c, repoID, local, up); },
      [this, local, up](Err err) {
        if (err) {
          reportError(err);
        } else {
          clearError();
          ShowToast(locales::WorkbenchUpstreamSet(local, up));
          reloadBranches();
          refreshGit();
        }
        if (host) host->Refresh();
      });
}

// Counterpart of setUpstreamTo(): the same source for the local name and the same reloads, but no
// upstream is needed.
void App::unsetUpstream() {
  const std::string local = base::TrimSpaceCopy(workbench.gitStatus->Branch);
  if (local.empty() || !services.Sync || !repoReady()) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Sync;
  background(
      "git.branch.upstream", {.repo = repoID},
      [git, repoID, local](const ctx::Context& c) { return git->UnsetUpstream(c, repoID, local); },
      [this, local](Err err) {
        if (err) {
          reportError(err);
        } else {
          clearError();
          ShowToast(locales::WorkbenchUpstreamUnset(local));
          reloadBranches();
          refreshGit();
        }
        if (host) host->Refresh();
      });
}

// [SECTION] Deletes

std::vector<std::string> App::selectedRemoteBranchesForDelete() const {
  // Walks the loaded branches rather than the selection, so names that are no longer in the list
  // drop out and the result keeps the list's order.
  std::vector<std::string> out;
  const auto& chosen = branches.gitBranchSelection;
  if (chosen.empty()) return out;
  for (const model::Branch& b : branches.gitBranches)
    if (b.Remote && chosen.count(b.Name)) out.push_back(b.Name);
  return out;
}

std::vector<std::string> App::selectedLocalBranchesForDelete() const {
  // As for remote branches, but the current branch is left out even when selected, since git
  // refuses to delete the branch that is checked out.
  std::vector<std::string> out;
  const auto& chosen = branches.gitBranchSelection;
  if (chosen.empty()) return out;
  for (const model::Branch& b : branches.gitBranches)
    if (!b.Remote && !b.Current && chosen.count(b.Name)) out.push_back(b.Name);
  return out;
}

// Both parts are needed to address a remote branch, so the confirmation isn't raised when either
// is blank after trimming.
void App::requestDeleteRemoteBranch(const std::string& remote, const std::string& branch) {
  const std::string r = base::TrimSpaceCopy(remote), b = base::TrimSpaceCopy(branch);
  if (r.empty() || b.empty()) return;
  requestConfirm(DeleteRemoteBranchConfirm{r, b});
  if (host) host->Refresh();
}

void App::deleteRemoteBranch(const std::string& remote, const std::string& branch) {
  if (!repoReady() || !services.Sync) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Sync;
  background(
      "git.push.delete-branch", {},
      [git, repoID, remote, branch](const ctx::Context& c) { return git->DeleteRemoteBranch(c, repoID, remote, branch); },
      [this, remote, branch](Err err) {
        if (err) {
          reportError(err);
        } else {
          clearError();
          // Joins the parts back into the listed form: remote "origin" and branch "feature/x" show
          // as "origin/feature/x".
          ShowToast(locales::WorkbenchDeleteRemoteBranchDone(remote + "/" + branch));
          reloadBranches();
          refreshGit();
        }
        if (host) host->Refresh();
      });
}

void App::requestDeleteRemoteBranches(const std::vector<std::string>& names) {
  // The bulk confirmation is meant for two names or more; fewer are ignored here.
  if (names.size() < 2) return;
  requestConfirm(DeleteRemoteBranchesConfirm{names});
  if (host) host->Refresh();
}

void App::deleteRemoteBranches(const std::vector<std::string>& names) {
  if (!repoReady() || !services.Sync || names.empty()) return;
  // Names are split into remote and branch against the known remotes before the task starts. One
  // that can't be split is dropped without an error, and if none remains no task runs.
  std::vector<upstreamParts> targets;
  for (const std::string& n : names)
    if (upstreamParts t = splitUpstream(n); t.ok) targets.push_back(std::move(t));
  if (targets.empty()) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.Sync;
  // Shared between the task, which counts successes, and the callback, which reads the total once
  // the task has returned.
  auto done = std::make_shared<int>(0);
  background(
      "git.push.delete-branches", {.repo = repoID},
      [git, repoID, targets, done](const ctx::Context& c) -> Err {
        // A failure doesn't stop the loop; only the first error is kept. With three targets of
        // which the second fails, two are deleted and that one error is returned.
        Err first;
        for (const upstreamParts& t : targets) {
          Err e = git->DeleteRemoteBranch(c, repoID, t.remote, t.branch);
          if (!e)
            ++*done;
          else if (!first)
            first = e;
        }
        return first;
      },
      [this, done](Err err) {
        branches.gitBranchSelection.clear();
        // A partial success shows both the toast with the count and the error. An earlier error is
        // cleared only when nothing failed and something was deleted.
        if (*done > 0) ShowToast(locales::WorkbenchDeleteRemoteBranchesDone(std::to_string(*done)));
        if (err)
          reportError(err);
        else if (*done > 0)
          clearError();
        reloadBranches();
        refreshGit();
        if (host) host->Refresh();
      });
}

void App::deleteBranch(const std::string& name) {
  if (!repoReady() || !services.History || base::TrimSpace(name).empty()) return;
  // A branch held by a worktree is turned down before git runs, and the message names the holder.
  // The code is emptied so that none from an earlier error stays beside this text.
  if (const std::string holder = worktreeHoldingBranch(name); !holder.empty()) {
    errorMsg = locales::WorkbenchDeleteBranchBusy(holder);
    errorCode.clear();
    if (host) host->Refresh();
    return;
  }
  model::BranchRequest req;
  req.RepoID = workbench.gitRepo.ID;
  req.Name = name;
  req.Delete = true;
  auto git = services.History;
  background(
      "git.branch.delete", {}, [git, req](const ctx::Context& c) { return git->Branch(c, req); },
      [this](Err err) {
        if (err) {
          reportError(err);
        } else {
          reloadBranches();
          refreshGit();
        }
        if (host) host->Refresh();
      });
}

void App::requestDeleteBranches(const std::vector<std::string>& names) {
  if (names.size() < 2) return;
  requestConfirm(DeleteBranchesConfirm{names});
  if (host) host->Refresh();
}

void App::deleteBranches(const std::vector<std::string>& names) {
  if (!repoReady() || !services.History || names.empty()) return;
  std::vector<std::string> run;
  int skipped = 0;
  for (const std::string& n : names) {
    // Held branches are counted instead of failing the batch, so the rest still go ahead.
    if (!worktreeHoldingBranch(n).empty())
      ++skipped;
    else
      run.push_back(n);
  }
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.History;
  // Collects the names git really deleted; the callback reads its size for the toast, so failed
  // ones aren't counted.
  auto deleted = std::make_shared<std::vector<std::string>>();
  background(
      "git.branch.delete-many", {.repo = repoID},
      [git, repoID, run, deleted](const ctx::Context& c) -> Err {
        Err first;
        for (const std::string& n : run) {
          model::BranchRequest req;
          req.RepoID = repoID;
          req.Name = n;
          req.Delete = true;
          Err e = git->Branch(c, req);
          if (!e)
            deleted->push_back(n);
          else if (!first)
            first = e;
        }
        return first;
      },
      [this, deleted, skipped](Err err) {
        branches.gitBranchSelection.clear();
        // The skipped count shows only when nothing was deleted. Three names with one held and two
        // deleted give a toast of 2; if all three are held, run is empty, the task succeeds
        // without work and the toast says 3 were skipped.
        if (!deleted->empty())
          ShowToast(locales::WorkbenchDeleteBranchesDone(std::to_string(deleted->size())));
        else if (skipped > 0)
          ShowToast(locales::WorkbenchDeleteBranchesSkipped(std::to_string(skipped)));
        if (err)
          reportError(err);
        else if (!deleted->empty())
          clearError();
        reloadBranches();
        refreshGit();
        if (host) host->Refresh();
      });
}

void App::requestDeleteBranchAndRemote(const std::string& branch, const std::string& remote,
                                       const std::string& remoteBranch) {
  const std::string b = base::TrimSpaceCopy(branch), r = base::TrimSpaceCopy(remote),
                    rb = base::TrimSpaceCopy(remoteBranch);
  if (!repoReady() || b.empty() || r.empty() || rb.empty()) return;
  // Checked before asking, so the user isn't shown a confirmation for a branch that a worktree
  // keeps in use.
  if (const std::string holder = worktreeHoldingBranch(b); !holder.empty()) {
    errorMsg = locales::WorkbenchDeleteBranchBusy(holder);
    errorCode.clear();
  } else {
    requestConfirm(DeleteBranchAndRemoteConfirm{b, r, rb});
  }
  if (host) host->Refresh();
}

void App::deleteBranchAndRemote(const std::string& branch, const std::string& remote, const std::string& remoteBranch) {
  if (!repoReady() || !services.History || base::TrimSpace(branch).empty()) return;
  const std::string repoID = workbench.gitRepo.ID;
  auto git = services.History;
  auto sync = services.Sync;
  background(
      "git.branch.delete-with-remote", {.repo = repoID},
      [git, sync, repoID, branch, remote, remoteBranch](const ctx::Context& c) -> Err {
        model::BranchRequest req;
        req.RepoID = repoID;
        req.Name = branch;
        req.Delete = true;
        // The local delete goes first and its failure ends the task, so the remote branch is left
        // alone when the local one couldn't be removed.
        if (Err e = git->Branch(c, req)) return e;
        return sync->DeleteRemoteBranch(c, repoID, remote, remoteBranch);
      },
      [this, branch, remote, remoteBranch](Err err) {
        if (err) {
          reportError(err);
        } else {
          clearError();
          ShowToast(locales::WorkbenchDeleteBranchAndRemoteDone(branch, remote + "/" + remoteBranch));
        }
        // Reloaded on failure too: if the remote step fails, the local branch is already gone and
        // the list must show that.
        reloadBranches();
        refreshGit();
        if (host) host->Refresh();
      });
}

}  // namespace fq::views
