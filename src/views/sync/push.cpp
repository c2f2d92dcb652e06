// The pushes of the current branch and of HEAD to a chosen remote branch:
// each one asks the push gate first through the preflight.
#include "views/sync/sync.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/history/history_pane_face.h"
#include "views/sync/push_preflight.h"
#include "views/history/remotes_panel_face.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// Prefills the push-as form. The remote comes from the upstream if it splits cleanly, else from
// the first remote; the branch is the local one, not the upstream's, because HEAD is what gets
// pushed.
void SyncState::openPushAs() {
  const std::vector<model::Remote>& remotes = remotesFace->shownRemotes();
  if (!win->repoReady() || remotes.empty()) return;
  const model::Worktree& st = win->shown().status();
  const upstreamParts split = splitUpstreamWith(remotes, st.Upstream);
  pushAsRemote = split.ok && !split.remote.empty() ? split.remote : remotes.front().Name;
  pushAsBranch = base::TrimSpaceCopy(st.Branch);
  // The status may carry no branch name, and the repository's own record is then the second
  // source.
  if (pushAsBranch.empty()) pushAsBranch = base::TrimSpaceCopy(win->shownRepo().Branch);
  pushAsOpen = true;
  pushAsBusy = false;
  win->redraw();
}

// Turns the form into a preflight request. Nothing is pushed from here: the push follows from
// executePush once the scan or the user has approved it.
void SyncState::runPushAs() {
  if (pushAsBusy || !win->repoReady()) return;
  const std::string remote = base::TrimSpaceCopy(pushAsRemote);
  const std::string branch = base::TrimSpaceCopy(pushAsBranch);
  if (remote.empty() || branch.empty()) {
    win->reportError(apperr::New(apperr::Kind::Validation, "git.push.branch", "missing remote or branch"));
    win->redraw();
    return;
  }
  // The form is gone before the scan starts, so the findings dialog does not share the screen with
  // it. The typed values stay in the state.
  pushAsOpen = false;
  pushAsBusy = true;
  model::SyncRequest req;
  req.RepoID = win->shownRepo().ID;
  model::PushTarget target;
  // The kind decides which push executePush runs. Remote and branch travel in the target, so the
  // request needs only the repository id.
  target.Kind = "head";
  target.Remote = remote;
  target.Branch = branch;
  pushPreflightFace->startPushPreflightTarget(req.RepoID, req, target);
  // Without a service nothing started, and nothing would clear the flag.
  if (!pushPreflightFace->preflightBusy()) pushAsBusy = false;
}

void SyncState::pushAsModal() {
  if (!pushAsOpen) return;
  remoteBranchForm({"pushAs", &pushAsOpen, &pushAsBusy, &pushAsRemote, &pushAsBranch,
                    locales::WorkbenchPushAsTitle(), locales::WorkbenchPushAsHint(),
                    locales::WorkbenchPullFromRemote(), locales::WorkbenchPushAsBranch(),
                    locales::WorkbenchPushAsBranchHint(), locales::WorkbenchPushAsAction(), [this] { runPushAs(); }});
}

void SyncState::pushToRemote(const std::string& remote) {
  const std::string name = base::TrimSpaceCopy(remote);
  if (name.empty() || !win->repoReady()) return;
  std::string branch = base::TrimSpaceCopy(win->shown().status().Branch);
  if (branch.empty()) branch = base::TrimSpaceCopy(win->shownRepo().Branch);
  // With no branch name from either source there is nothing to push, and the call ends without a
  // message.
  if (branch.empty()) return;
  model::SyncRequest req;
  req.Remote = name;
  req.Branch = branch;
  runPush(req);
}

// The common way in for branch pushes. Two checks may stop it before the preflight: a missing
// upstream raises a confirmation, and diverged histories raise a banner.
void SyncState::runPush(const model::SyncRequest& request) {
  if (!win->repoReady()) return;
  const model::Worktree& st = win->shown().status();
  // Only a plain push is asked about. One that names a remote, sets the upstream or forces goes
  // on, which is also how the confirmed request gets past this point the second time.
  if (st.Upstream.empty() && request.Remote.empty() && !request.SetUpstream && !request.ForceWithLease) {
    win->requestConfirm(PushUpstreamConfirm{});
    win->redraw();
    return;
  }
  // Ahead 2 and behind 1 stops here, as an ordinary push would be rejected; ahead 2 and behind 0
  // goes on. A force push is meant for the diverged case and skips the check.
  if (!request.ForceWithLease && st.Ahead > 0 && st.Behind > 0) {
    win->setBannerBlock(BannerBlock::Diverged, true, locales::WorkbenchDiverged());
    win->redraw();
    return;
  }
  model::SyncRequest req = request;
  // The id is filled in now, so callers and confirmations can pass a request without one.
  req.RepoID = win->shownRepo().ID;
  model::PushTarget target;
  target.Kind = "branch";
  target.Remote = req.Remote;
  target.Branch = req.Branch;
  target.SetUpstream = req.SetUpstream;
  target.ForceWithLease = req.ForceWithLease;
  pushPreflightFace->startPushPreflightTarget(req.RepoID, req, target);
}

void SyncState::syncForcePush() {
  model::SyncRequest req;
  req.ForceWithLease = true;
  runPush(req);
}

// Only raises the question. The push itself starts from the action in the confirmation entry
// below.
void SyncState::requestForcePush() {
  if (win->shownRepo().Root.empty()) return;
  win->requestConfirm(ForcePushConfirm{});
  win->redraw();
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry SyncState::confirmEntry(const ForcePushConfirm&) {
  return confirmEntryOf("iconWarning", true, ConfirmUndo::None, locales::WorkbenchForcePushTitle(),
                        locales::WorkbenchForcePushMessage(branchLabelOf(win->shownRepo(), win->shown().status())), "",
                        locales::WorkbenchForcePushAction(), [this] {
                          // The request is built when the user confirms, and runPush then takes
                          // the repository shown at that moment.
                          model::SyncRequest req;
                          req.ForceWithLease = true;
                          runPush(req);
                        });
}

ConfirmEntry SyncState::confirmEntry(const PushUpstreamConfirm&) {
  return confirmEntryOf("iconCloud", false, ConfirmUndo::NothingLost, locales::WorkbenchSetUpstreamTitle(),
                        locales::WorkbenchSetUpstreamMessage(branchLabelOf(win->shownRepo(), win->shown().status())), "",
                        locales::WorkbenchSetUpstreamAction(), [this] {
                          model::SyncRequest req;
                          // This flag is what keeps runPush from raising the same confirmation
                          // again.
                          req.SetUpstream = true;
                          runPush(req);
                        });
}

}  // namespace fq::views
