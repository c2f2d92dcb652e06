// Branch commands: create (with its dialog), switch, detached checkout, the
// upstream of the current branch, and every local and remote delete.
#include "views/history/history_pane.h"
#include "views/frame/shown_repo.h"

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/frame/each.h"
#include "views/ui/format.h"
#include "views/frame/palette_command.h"
#include "views/history/remotes_panel.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"
#include "views/tools/worktrees_panel_face.h"

#include <imgui.h>
#include <algorithm>
#include <imgui_stdlib.h>

namespace fq::views {

// Carries out the branch operations of the pane, from creating a branch to deleting many at once.
// Deletes and the detached checkout take two steps: a request method checks its input and raises a
// confirmation value, and confirmEntry turns that value into wording and a callback that runs the
// real command. Commands hand their work to win->background with copies of the service, the
// repository ID and the names, so the work does not touch the pane; the completion then updates
// the pane and reloads what changed. A delete that git refuses as unmerged goes back to the
// request step, this time offering force.
upstreamParts BranchesPane::splitUpstream(const std::string& name) const {
  return splitUpstreamWith(remotesFace->shownRemotes(), name);
}

// Returns an empty string when no worktree holds the branch. The answer comes from the list the
// worktrees panel shows, so it is as current as that list.
std::string BranchesPane::worktreeHoldingBranch(const std::string& name) const {
  return worktreeHoldingBranchIn(worktreesFace->shownWorktrees(), name);
}

// [SECTION] Create and switch

void BranchesPane::openCreateBranchFrom(const std::string& start) {
  // An empty start is allowed and means HEAD, which createBranch fills in. The name and the error
  // are cleared as well, so nothing from an earlier attempt shows in the new dialog.
  gitNewBranchStart = base::TrimSpaceCopy(start);
  gitNewBranch.clear();
  branchCreateError.clear();
  branchCreateOpen = true;
  win->redraw();
}

// Gives the text of the broken rule, or an empty string when the name may be used. Only local
// branches count as taken, so a remote branch of the same name does not stand in the way.
std::string BranchesPane::newBranchProblem(const std::string& name) const {
  return newRefNameProblem("refs/heads/", name, "", locales::WorkbenchRefKindBranch(), [this](const std::string& n) {
    return std::any_of(gitBranches.begin(), gitBranches.end(),
                       [&](const model::Branch& b) { return !b.Remote && b.Name == n; });
  });
}

// Creates the branch from the fields of the pane and not from arguments. The busy flag turns away
// a second call while the first is still running.
void BranchesPane::createBranch() {
  if (!win->repoReady() || !win->svc().History || branchCreateBusy) return;
  const std::string name = base::TrimSpaceCopy(gitNewBranch);
  // The dialog stays open with the name, and says why, for the user to correct it.
  branchCreateError = newBranchProblem(name);
  // An empty name is tested on its own, next to the naming rules. In either case nothing is sent
  // and the typed text stays in the field.
  if (name.empty() || !branchCreateError.empty()) {
    win->redraw();
    return;
  }
  std::string start = base::TrimSpaceCopy(gitNewBranchStart);
  // The default goes into the request only. gitNewBranchStart stays empty, which is how the dialog
  // tells a plain new branch from one made from a commit.
  if (start.empty()) start = "HEAD";
  // Set before the work starts and released first thing in the completion, on success and on
  // failure alike. Without that release the dialog would stay disabled.
  branchCreateBusy = true;
  win->redraw();
  model::BranchRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Name = name;
  req.Start = start;
  auto git = win->svc().History;
  win->background(
      "git.branch.create", {}, [git, req](const ctx::Context& c) { return git->Branch(c, req); },
      [this, name](Err err) {
        branchCreateBusy = false;
        if (err) {
          // The dialog says it under the name; the branch popover has closed, so the banner does.
          if (branchCreateOpen)
            branchCreateError = errorText(err);
          else
            win->reportError(err);
          win->redraw();
          return;
        }
        // The fields are emptied on success only. After a failure the name and start remain, so
        // the user can correct and send them again.
        gitNewBranch.clear();
        gitNewBranchStart.clear();
        branchCreateOpen = false;
        win->ShowToast(locales::WorkbenchBranchCreated(name));
        // The branch list, the commit history and the repository status are refreshed separately,
        // since the new branch can show in each of them.
        reloadBranches();
        historyFace->reloadHistory();
        win->shown().refresh();
        win->redraw();
      });
}

// Called while drawing; it does nothing unless the dialog is open. The naming rules are worked out
// again in each drawn frame, while a refusal from git is kept in branchCreateError.
void BranchesPane::newBranchModal() {
  if (!branchCreateOpen) return;
  const bool fromCommit = !gitNewBranchStart.empty();
  win->designModal(
      branchCreateOpen, fromCommit ? locales::WorkbenchBranchFromCommit() : locales::WorkbenchNewBranch(),
      [this, fromCommit] {
        const designPalette& p = frame().pal;
        if (fromCommit)
          drawText(locales::WorkbenchBranchFromCommitHint(gitNewBranchStart), 10.5f, p.TextMuted, Stack::Mono,
                   Weight::Regular, ImGui::GetContentRegionAvail().x);
        // Covers everything down to EndDisabled, Cancel included, so the dialog cannot be
        // dismissed with its buttons while the branch is being created.
        ImGui::BeginDisabled(branchCreateBusy);
        ImGui::SetNextItemWidth(-1);
        // Focus is given in the frame the dialog appears and not again. Asking for it in every
        // frame would keep pulling the focus back from the buttons.
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        const bool submitted = ImGui::InputTextWithHint("##new-branch-name", locales::WorkbenchNewBranch().c_str(),
                                                        &gitNewBranch, ImGuiInputTextFlags_EnterReturnsTrue);
        // git's refusal holds until the name is edited; the rules are checked as it is typed.
        if (ImGui::IsItemEdited()) branchCreateError.clear();
        const std::string name = base::TrimSpaceCopy(gitNewBranch);
        const std::string rule = newBranchProblem(name);
        // A refusal from git takes precedence over the rule check. Once an edit clears it, the
        // rule for the current text shows again.
        const std::string& problem = branchCreateError.empty() ? rule : branchCreateError;
        if (!problem.empty()) {
          ImGui::Dummy(ImVec2(0, 4));
          fieldError(problem);
        }
        ImGui::Dummy(ImVec2(0, 8));
        // True for an empty name and also for one that breaks a rule. A refusal from git is left
        // out, so the same name can be sent again without being edited.
        const bool blank = name.empty() || !rule.empty();
        if (secondaryButton(locales::ActionCancel(), false)) {
          branchCreateOpen = false;
          gitNewBranchStart.clear();
        }
        ImGui::SameLine(0, 8);
        // Enter and the button share the same condition, so the key cannot send a name for which
        // the button is disabled.
        if (primaryActionButton(locales::WorkbenchCreateBranch(), branchCreateBusy, !blank) || (submitted && !blank))
          createBranch();
        ImGui::EndDisabled();
      },
      420, 0, "newBranch");
}

// Create, switch and delete share the service's Branch call and differ in the fields they set. A
// switch sets the name alone.
void BranchesPane::switchBranch(const std::string& name) {
  if (!win->repoReady() || !win->svc().History) return;
  model::BranchRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Name = name;
  auto git = win->svc().History;
  win->background(
      "git.branch.switch", {}, [git, req](const ctx::Context& c) { return git->Branch(c, req); },
      [this, id = req.RepoID](Err err) {
        // Past this line the switch did not go through. The repository is compared again because
        // another one may have been opened meanwhile, and its banner must not change. The block is
        // set for a GitDirty error and taken off for other kinds.
        if (win->shown().finish(err, {.repo = id, .refresh = Scope::Status | Scope::Branches})) return;
        if (id == win->shownRepo().ID)
          win->setBannerBlock(BannerBlock::BranchDirty, apperr::Is(err, apperr::Kind::GitDirty));
      });
}

void BranchesPane::requestCheckoutDetach(const std::string& rev) {
  // The shortened revision is not for display alone: the confirmation carries it, and
  // checkoutDetached is later called with that same value. A revision that comes out empty raises
  // no question.
  const std::string r = revPrefix(rev, 12);
  if (r.empty()) return;
  win->requestConfirm(CheckoutDetachConfirm{r});
  win->redraw();
}

// The trimmed text only decides whether the revision is blank. The revision itself is passed on as
// it came.
void BranchesPane::checkoutDetached(const std::string& rev) {
  if (!win->repoReady() || !win->svc().History || base::TrimSpace(rev).empty()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().History;
  win->background(
      "git.checkout.detach", {},
      [git, repoID, rev](const ctx::Context& c) { return git->CheckoutDetached(c, repoID, rev); },
      [this, repoID, rev](Err err) {
        if (win->shown().finish(err, {.repo = repoID,
                                      .toast = locales::WorkbenchCheckoutDetachDone(rev),
                                      .refresh = Scope::Status | Scope::History | Scope::Branches}))
          return;
        // The same handling as in switchBranch: only a GitDirty error turns the block on, and only
        // while the repository that was asked is still the one shown.
        if (repoID == win->shownRepo().ID)
          win->setBannerBlock(BannerBlock::BranchDirty, apperr::Is(err, apperr::Kind::GitDirty));
      });
}

// [SECTION] Upstream

void BranchesPane::setUpstreamTo(const std::string& upstream) {
  // The upstream is set for the branch that the shown status names. With no branch name there is
  // nothing to set it on, and the call ends without a message.
  const std::string local = base::TrimSpaceCopy(win->shown().status().Branch);
  const std::string up = base::TrimSpaceCopy(upstream);
  if (local.empty() || up.empty() || !win->svc().Sync || !win->repoReady()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Sync;
  win->background(
      "git.branch.upstream", {.repo = repoID},
      [git, repoID, local, up](const ctx::Context& c) { return git->SetUpstream(c, repoID, local, up); },
      [this, repoID, local, up](Err err) {
        // The local name was copied when the command started, so the notice names the branch that
        // was changed even if another one has been switched to since.
        win->shown().finish(err, {.repo = repoID,
                                  .toast = locales::WorkbenchUpstreamSet(local, up),
                                  .refresh = Scope::Status | Scope::Branches});
      });
}

// Works on the current branch too, taken from the status, so it needs no argument. It goes through
// the Sync service, as setting the upstream does.
void BranchesPane::unsetUpstream() {
  const std::string local = base::TrimSpaceCopy(win->shown().status().Branch);
  if (local.empty() || !win->svc().Sync || !win->repoReady()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Sync;
  win->background(
      "git.branch.upstream", {.repo = repoID},
      [git, repoID, local](const ctx::Context& c) { return git->UnsetUpstream(c, repoID, local); },
      [this, repoID, local](Err err) {
        win->shown().finish(err, {.repo = repoID,
                                  .toast = locales::WorkbenchUpstreamUnset(local),
                                  .refresh = Scope::Status | Scope::Branches});
      });
}

// [SECTION] Deletes

void BranchesPane::requestDeleteFromKey(int row) {
  // The sign is tested before the cast, because a negative row would turn into a huge index.
  // Header rows carry no branch and are ignored.
  if (row < 0 || static_cast<size_t>(row) >= gitBranchRows.size() || gitBranchRows[static_cast<size_t>(row)].isHeader())
    return;
  const model::Branch br = gitBranchRows[static_cast<size_t>(row)].Branch;
  const std::vector<std::string> locals = selectedLocalBranchesForDelete();
  const std::vector<std::string> remotes = selectedRemoteBranchesForDelete();
  // The choice depends on the row's branch, on how many local and remote branches are selected,
  // and on whether a worktree holds the branch.
  switch (branchDeleteKey(br, locals.size(), remotes.size(), !worktreeHoldingBranch(br.Name).empty())) {
    case BranchDeleteKey::None: break;
    case BranchDeleteKey::Local: requestDeleteBranch(br.Name); break;
    case BranchDeleteKey::Locals: requestDeleteBranches(locals); break;
    case BranchDeleteKey::Remote: {
      // With a remote called origin, the row origin/topic is asked about as remote origin and
      // branch topic. A name that cannot be split this way is left alone.
      const upstreamParts parts = splitUpstream(br.Name);
      if (parts.ok) requestDeleteRemoteBranch(parts.remote, parts.branch);
      break;
    }
    case BranchDeleteKey::Remotes: requestDeleteRemoteBranches(remotes); break;
  }
}

// Walks the branch list and not the selection. The result therefore follows the list's order, and
// a selected name that is no longer listed drops out.
std::vector<std::string> BranchesPane::selectedRemoteBranchesForDelete() const {
  std::vector<std::string> out;
  const auto& chosen = gitBranchSelection;
  if (chosen.empty()) return out;
  for (const model::Branch& b : gitBranches)
    if (b.Remote && chosen.count(b.Name)) out.push_back(b.Name);
  return out;
}

// Works like the remote variant but also leaves out the current branch, which git does not delete.
// With main checked out and main and topic selected, the result is topic.
std::vector<std::string> BranchesPane::selectedLocalBranchesForDelete() const {
  std::vector<std::string> out;
  const auto& chosen = gitBranchSelection;
  if (chosen.empty()) return out;
  for (const model::Branch& b : gitBranches)
    if (!b.Remote && !b.Current && chosen.count(b.Name)) out.push_back(b.Name);
  return out;
}

// Both parts are trimmed here, and the confirmation hands them on to deleteRemoteBranch, which
// uses them as given.
void BranchesPane::requestDeleteRemoteBranch(const std::string& remote, const std::string& branch) {
  const std::string r = base::TrimSpaceCopy(remote), b = base::TrimSpaceCopy(branch);
  if (r.empty() || b.empty()) return;
  win->requestConfirm(DeleteRemoteBranchConfirm{r, b});
  win->redraw();
}

void BranchesPane::deleteRemoteBranch(const std::string& remote, const std::string& branch) {
  if (!win->repoReady() || !win->svc().Sync) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Sync;
  win->background(
      "git.push.delete-branch", {},
      [git, repoID, remote, branch](const ctx::Context& c) {
        return git->DeleteRemoteBranch(c, repoID, remote, branch);
      },
      [this, repoID, remote, branch](Err err) {
        win->shown().finish(err, {.repo = repoID,
                                  .toast = locales::WorkbenchDeleteRemoteBranchDone(remote + "/" + branch),
                                  .refresh = Scope::Status | Scope::Branches});
      });
}

void BranchesPane::requestDeleteRemoteBranches(const std::vector<std::string>& names) {
  // Asks only about two or more. A single branch has a question of its own,
  // requestDeleteRemoteBranch, which names the remote and the branch.
  if (names.size() < 2) return;
  win->requestConfirm(DeleteRemoteBranchesConfirm{names});
  win->redraw();
}

void BranchesPane::deleteRemoteBranches(const std::vector<std::string>& names) {
  if (!win->repoReady() || !win->svc().Sync || names.empty()) return;
  std::vector<upstreamParts> targets;
  for (const std::string& n : names)
    if (upstreamParts t = splitUpstream(n); t.ok) targets.push_back(std::move(t));
  if (targets.empty()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().Sync;
  // The work can return only an error, so the number of deleted branches travels in this shared
  // counter. The work writes it and the completion reads it afterwards.
  auto done = std::make_shared<int>(0);
  win->background(
      "git.push.delete-branches", {.repo = repoID},
      [git, repoID, targets, done](const ctx::Context& c) -> Err {
        const EachOutcome r = forEachItem(targets, [&](const upstreamParts& t) {
          return git->DeleteRemoteBranch(c, repoID, t.remote, t.branch);
        });
        *done = r.done;
        return r.first;
      },
      [this, done](Err err) {
        // Cleared after a failure too, since some of the selected names may be gone by then.
        gitBranchSelection.clear();
        // A partly failed run gives both messages. If two deletes succeed and a third fails, the
        // notice says 2 and the error is reported after it.
        if (*done > 0) win->ShowToast(locales::WorkbenchDeleteRemoteBranchesDone(std::to_string(*done)));
        reportEachOutcome(*win, err, *done);
        reloadBranches();
        win->shown().refresh();
        win->redraw();
      });
}

// Collects what the question should say before raising it: the tip, the branch it was compared
// with and whether it is merged. refused means git has already turned down the plain delete of
// this branch.
void BranchesPane::requestDeleteBranch(const std::string& name, bool refused) {
  if (!win->repoReady() || base::TrimSpace(name).empty()) return;
  DeleteBranchConfirm ask;
  ask.Branch = name;
  // The tip from the branch list is a fallback, used when the service is absent or gives no
  // answer.
  for (const model::Branch& b : gitBranches)
    if (!b.Remote && b.Name == name) ask.Hash = b.Hash;
  ask.Unmerged = refused;
  auto git = win->svc().History;
  if (!git) {
    win->requestConfirm(ask);
    win->redraw();
    return;
  }
  const std::string repoID = win->shownRepo().ID;
  // Runs quietly, and the question appears once the answer is in, so nothing has been asked yet
  // when this method returns.
  win->background<model::BranchMergeState>(
      "git.branch.merged", {.quiet = true, .repo = repoID},
      [git, repoID, name](const ctx::Context& c) { return git->BranchMerged(c, repoID, name); },
      [this, ask, repoID](Result<model::BranchMergeState> state) mutable {
        // Without an answer the plain delete is asked: git's refusal of an
        // unmerged branch comes back here with the force.
        if (state.ok()) {
          ask.Hash = state->Hash;
          ask.Target = state->Target;
          // The flag can be raised here but not lowered. If git refused the delete and the state
          // still says merged, the question keeps offering force; otherwise the plain delete could
          // be refused and asked about over and over.
          ask.Unmerged = ask.Unmerged || !state->Merged;
        }
        win->requestConfirm(ask);
        win->redraw();
      });
}

void BranchesPane::deleteBranch(const std::string& name, bool force) {
  if (!win->repoReady() || !win->svc().History || base::TrimSpace(name).empty()) return;
  // git does not delete a branch that is checked out in a worktree. Looking first lets the banner
  // name the worktree that holds it, and no work is started.
  if (const std::string holder = worktreeHoldingBranch(name); !holder.empty()) {
    win->setBanner(locales::WorkbenchDeleteBranchBusy(holder), "");
    win->redraw();
    return;
  }
  model::BranchRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Name = name;
  req.Delete = true;
  req.Force = force;
  auto git = win->svc().History;
  auto changes = win->svc().Changes;
  win->background<model::Snapshot>(
      "git.branch.delete", {},
      [git, changes, req](const ctx::Context& c) -> Result<model::Snapshot> {
        // The delete comes first and the lookup second, because the snapshot wanted is the one
        // recorded by this very delete. A failed delete returns before the lookup.
        if (Err e = git->Branch(c, req)) return e;
        return ports::NewestSnapshotOf(changes.get(), req.RepoID, "delete-branch", req.Name);
      },
      [this, name, repoID = req.RepoID](Result<model::Snapshot> snap) {
        const Err& err = snap.error();
        // Tested before the general error case, so an unmerged branch leads to the force question
        // and not to an error message.
        if (apperr::Is(err, apperr::Kind::GitUnmergedBranch)) {
          requestDeleteBranch(name, true);
          return;
        }
        if (err) {
          win->reportError(err);
        } else {
          // The tip is kept under a recovery record: the notice offers the undo.
          if (!snap->ID.empty() && repoID == win->shownRepo().ID) win->shown().keepSnapshot(*snap);
          reloadBranches();
          win->shown().refresh();
        }
        win->redraw();
      });
}

void BranchesPane::requestDeleteBranches(const std::vector<std::string>& names) {
  if (names.size() < 2) return;
  win->requestConfirm(DeleteBranchesConfirm{names});
  win->redraw();
}

// Deletes the branches one by one in a single background run, after setting aside those that a
// worktree holds.
void BranchesPane::deleteBranches(const std::vector<std::string>& names) {
  if (!win->repoReady() || !win->svc().History || names.empty()) return;
  std::vector<std::string> run;
  int skipped = 0;
  for (const std::string& n : names) {
    // Sorted out before the work starts, so a held branch is counted as skipped and does not turn
    // up as an error.
    if (!worktreeHoldingBranch(n).empty())
      ++skipped;
    else
      run.push_back(n);
  }
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().History;
  auto deleted = std::make_shared<int>(0);
  win->background(
      "git.branch.delete-many", {.repo = repoID},
      [git, repoID, run, deleted](const ctx::Context& c) -> Err {
        // Force is left unset, so an unmerged branch in the selection is refused and kept. Forcing
        // it takes the single delete and its own confirmation.
        const EachOutcome r = forEachItem(run, [&](const std::string& n) {
          model::BranchRequest req;
          req.RepoID = repoID;
          req.Name = n;
          req.Delete = true;
          return git->Branch(c, req);
        });
        *deleted = r.done;
        return r.first;
      },
      [this, deleted, skipped](Err err) {
        gitBranchSelection.clear();
        // Skipped branches are mentioned only when nothing was deleted. Of five chosen with two
        // held, three deletes give a notice that says 3; if all five were held, the notice says 5
        // skipped.
        if (*deleted > 0)
          win->ShowToast(locales::WorkbenchDeleteBranchesDone(std::to_string(*deleted)));
        else if (skipped > 0)
          win->ShowToast(locales::WorkbenchDeleteBranchesSkipped(std::to_string(skipped)));
        reportEachOutcome(*win, err, *deleted);
        reloadBranches();
        win->shown().refresh();
        win->redraw();
      });
}

// Asks about both deletes in one question. A branch held by a worktree gets the banner instead, so
// its remote copy is not offered for deletion either.
void BranchesPane::requestDeleteBranchAndRemote(const std::string& branch, const std::string& remote,
                                       const std::string& remoteBranch) {
  const std::string b = base::TrimSpaceCopy(branch), r = base::TrimSpaceCopy(remote),
                    rb = base::TrimSpaceCopy(remoteBranch);
  if (!win->repoReady() || b.empty() || r.empty() || rb.empty()) return;
  if (const std::string holder = worktreeHoldingBranch(b); !holder.empty()) {
    win->setBanner(locales::WorkbenchDeleteBranchBusy(holder), "");
  } else {
    win->requestConfirm(DeleteBranchAndRemoteConfirm{b, r, rb});
  }
  win->redraw();
}

// Deletes the local branch first and its remote counterpart second, under one confirmation and in
// one background run.
void BranchesPane::deleteBranchAndRemote(const std::string& branch, const std::string& remote,
                                         const std::string& remoteBranch) {
  if (!win->repoReady() || !win->svc().History || base::TrimSpace(branch).empty()) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().History;
  auto sync = win->svc().Sync;
  win->background(
      "git.branch.delete-with-remote", {.repo = repoID},
      [git, sync, repoID, branch, remote, remoteBranch](const ctx::Context& c) -> Err {
        model::BranchRequest req;
        req.RepoID = repoID;
        req.Name = branch;
        req.Delete = true;
        // The order protects the remote branch: if git refuses the local delete, for instance
        // because the branch is unmerged, this returns before the remote is contacted.
        if (Err e = git->Branch(c, req)) return e;
        return sync->DeleteRemoteBranch(c, repoID, remote, remoteBranch);
      },
      [this, repoID, branch, remote, remoteBranch](Err err) {
        // The local delete may have gone through before the remote one failed.
        win->shown().finish(err,
                            {.repo = repoID,
                             .toast = locales::WorkbenchDeleteBranchAndRemoteDone(branch, remote + "/" + remoteBranch),
                             .refresh = Scope::Status | Scope::Branches,
                             .refreshFailed = Scope::Status | Scope::Branches});
      });
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry BranchesPane::confirmEntry(const CheckoutDetachConfirm& p) {
  return confirmEntryOf("iconBranch", true, ConfirmUndo::Reflog, locales::WorkbenchCheckoutDetachTitle(),
                        locales::WorkbenchCheckoutDetachMessage(p.Hash), locales::WorkbenchCheckoutDetachNote(),
                        locales::WorkbenchCheckoutDetachConfirm(), [this, h = p.Hash] { checkoutDetached(h); });
}

// The service keeps the tip under a recovery record, which the undo notice restores.
ConfirmEntry BranchesPane::confirmEntry(const DeleteBranchConfirm& p) {
  // Without a known tip the hash is empty, and the note leaves out the sentence about it instead
  // of showing a blank.
  const std::string hash = revPrefix(p.Hash, 12);
  const std::string note = hash.empty() ? locales::ModalBranchNote()
                                         : locales::WorkbenchDeleteBranchTip(hash) + " " + locales::ModalBranchNote();
  if (p.Unmerged) {
    // The target is empty when the merge check gave no answer, as can happen after a refusal by
    // git. HEAD then stands in for it in the message.
    const std::string target = p.Target.empty() ? std::string("HEAD") : p.Target;
    // This is the one place in these confirmations that passes force. The ordinary question below
    // leaves it out, so a refusal can still lead back here.
    return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchDeleteUnmergedBranchTitle(),
                          locales::WorkbenchDeleteUnmergedBranchMessage(p.Branch, target), note,
                          locales::WorkbenchForceDeleteBranch(), [this, b = p.Branch] { deleteBranch(b, true); });
  }
  return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchDeleteBranchTitle(),
                        locales::WorkbenchDeleteBranchMessage(p.Branch), note, locales::ActionDelete(),
                        [this, b = p.Branch] { deleteBranch(b); });
}

// Each branch goes through the single delete, which keeps its tip under a
// recovery record of its own.
ConfirmEntry BranchesPane::confirmEntry(const DeleteBranchesConfirm& p) {
  return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchDeleteBranchesTitle(),
                        locales::WorkbenchDeleteBranchesMessage(confirmCount(p.Branches)),
                        locales::WorkbenchDeleteBranchesNote(), locales::WorkbenchDeleteBranchesAction(),
                        [this, names = p.Branches] { deleteBranches(names); });
}

// Marked as having no undo. Remote and branch are joined with a slash for the message but kept
// apart for the call.
ConfirmEntry BranchesPane::confirmEntry(const DeleteRemoteBranchConfirm& p) {
  return confirmEntryOf("iconTrash", true, ConfirmUndo::None, locales::WorkbenchDeleteRemoteBranchTitle(),
                        locales::WorkbenchDeleteRemoteBranchMessage(p.Remote + "/" + p.Branch),
                        locales::WorkbenchDeleteRemoteBranchNote(), locales::WorkbenchDeleteRemoteBranchConfirm(),
                        [this, r = p.Remote, b = p.Branch] { deleteRemoteBranch(r, b); });
}

// The message is built from the list through confirmCount, while the callback keeps the full
// names, since deleteRemoteBranches splits them itself.
ConfirmEntry BranchesPane::confirmEntry(const DeleteRemoteBranchesConfirm& p) {
  return confirmEntryOf("iconTrash", true, ConfirmUndo::None, locales::WorkbenchDeleteRemoteBranchesTitle(),
                        locales::WorkbenchDeleteRemoteBranchesMessage(confirmCount(p.Branches)),
                        locales::WorkbenchDeleteRemoteBranchesNote(), locales::WorkbenchDeleteBranchesAction(),
                        [this, names = p.Branches] { deleteRemoteBranches(names); });
}

// Marked as having no undo for the pair as a whole. The remote branch may have another name than
// the local one, so the three parts are carried separately.
ConfirmEntry BranchesPane::confirmEntry(const DeleteBranchAndRemoteConfirm& p) {
  return confirmEntryOf("iconTrash", true, ConfirmUndo::None, locales::WorkbenchDeleteBranchAndRemoteTitle(),
                        locales::WorkbenchDeleteBranchAndRemoteMessage(p.Branch, p.Remote + "/" + p.RemoteBranch),
                        locales::WorkbenchDeleteBranchAndRemoteNote(), locales::WorkbenchDeleteBranchAndRemoteAction(),
                        [this, b = p.Branch, r = p.Remote, rb = p.RemoteBranch] { deleteBranchAndRemote(b, r, rb); });
}

void BranchesPane::paletteCommands(PaletteSink& sink) {
  // The command is offered only inside a repository. It passes an empty start, so the dialog opens
  // in its plain form and the branch begins at HEAD.
  if (sink.facts().inRepo)
    sink.add(paletteSlot::CreateBranch, locales::WorkbenchCreateBranch(), "", "iconBranch",
             [this] { openCreateBranchFrom(""); });
}

}  // namespace fq::views
