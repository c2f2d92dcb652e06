// The pushes of the current branch and of HEAD to a chosen remote branch:
// each one asks the push gate first through the preflight.
#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/app.h"
#include "views/sync.h"
#include "views/widgets.h"

namespace fq::views {

// Chooses where a push goes and hands it to the preflight. Opening the dialog fills shared fields
// in sync: the remote comes from the upstream if that splits into one, else from the first listed
// remote, and the branch from the status, else from the repository. Confirming the dialog sends
// HEAD there directly. Pushes of the current branch go through runPush instead, which may stop for
// a confirmation or a divergence error.
void App::openPushAs() {
  const Workbench& wb = workbench;
  if (wb.gitRepo.Root.empty() || wb.gitOpening || gitRemotes.empty()) return;
  const upstreamParts split = splitUpstream(wb.gitStatus->Upstream);
  sync.pushAsRemote = split.ok && !split.remote.empty() ? split.remote : gitRemotes.front().Name;
  sync.pushAsBranch = base::TrimSpaceCopy(wb.gitStatus->Branch);
  if (sync.pushAsBranch.empty()) sync.pushAsBranch = base::TrimSpaceCopy(wb.gitRepo.Branch);
  sync.pushAsOpen = true;
  sync.pushAsBusy = false;
  if (host) host->Refresh();
}

void App::runPushAs() {
  const Workbench& wb = workbench;
  if (sync.pushAsBusy || wb.gitRepo.Root.empty() || wb.gitOpening) return;
  const std::string remote = base::TrimSpaceCopy(sync.pushAsRemote);
  const std::string branch = base::TrimSpaceCopy(sync.pushAsBranch);
  if (remote.empty() || branch.empty()) {
    reportError(apperr::New("validation", "git.push.branch", "missing remote or branch"));
    if (host) host->Refresh();
    return;
  }
  // The flag goes up before the preflight starts, so a second call returns at the first guard.
  sync.pushAsOpen = false;
  sync.pushAsBusy = true;
  model::SyncRequest req;
  req.RepoID = wb.gitRepo.ID;
  // The destination travels in the target alone; the request carries just the repository's ID.
  // Kind "head" sets this apart from the "branch" that runPush sends.
  model::PushTarget target;
  target.Kind = "head";
  target.Remote = remote;
  target.Branch = branch;
  startPushPreflightTarget(req.RepoID, req, target);
  // Without a service nothing started, and nothing would clear the flag.
  if (!pushPreflight.pushPreflightBusy) sync.pushAsBusy = false;
}

// The form gets pointers into sync, the same fields openPushAs fills and runPushAs trims and
// checks.
void App::pushAsModal() {
  if (!sync.pushAsOpen) return;
  remoteBranchForm({"pushAs", &sync.pushAsOpen, &sync.pushAsBusy, &sync.pushAsRemote, &sync.pushAsBranch,
                    locales::WorkbenchPushAsTitle(), locales::WorkbenchPushAsHint(),
                    locales::WorkbenchPullFromRemote(), locales::WorkbenchPushAsBranch(),
                    locales::WorkbenchPushAsBranchHint(), locales::WorkbenchPushAsAction(), [this] { runPushAs(); }});
}

// Naming a remote makes runPush skip its missing-upstream question, but divergence still stops the
// push.
void App::pushToRemote(const std::string& remote) {
  const Workbench& wb = workbench;
  const std::string name = base::TrimSpaceCopy(remote);
  if (name.empty() || wb.gitRepo.Root.empty() || wb.gitOpening) return;
  std::string branch = base::TrimSpaceCopy(wb.gitStatus->Branch);
  if (branch.empty()) branch = base::TrimSpaceCopy(wb.gitRepo.Branch);
  if (branch.empty()) return;
  model::SyncRequest req;
  req.Remote = name;
  req.Branch = branch;
  runPush(req);
}

void App::runPush(const model::SyncRequest& request) {
  const Workbench& wb = workbench;
  if (wb.gitRepo.Root.empty() || wb.gitOpening) return;
  const model::Worktree& st = *wb.gitStatus;
  // Asked just when nothing in the request settles the matter: a named remote, SetUpstream or
  // ForceWithLease each skip the question.
  if (st.Upstream.empty() && request.Remote.empty() && !request.SetUpstream && !request.ForceWithLease) {
    requestConfirm(PushUpstreamConfirm{});
    if (host) host->Refresh();
    return;
  }
  // Ahead 2 and behind 1 stops here; ahead 2 and behind 0 goes on.
  if (!request.ForceWithLease && st.Ahead > 0 && st.Behind > 0) {
    errorMsg = locales::WorkbenchDiverged();
    errorCode.clear();
    divergedBlock = true;
    if (host) host->Refresh();
    return;
  }
  model::SyncRequest req = request;
  req.RepoID = wb.gitRepo.ID;
  model::PushTarget target;
  target.Kind = "branch";
  target.Remote = req.Remote;
  target.Branch = req.Branch;
  target.SetUpstream = req.SetUpstream;
  target.ForceWithLease = req.ForceWithLease;
  startPushPreflightTarget(req.RepoID, req, target);
}

// ForceWithLease passes both early stops in runPush, so this reaches the preflight without a
// question. The question is asked by requestForcePush.
void App::syncForcePush() {
  model::SyncRequest req;
  req.ForceWithLease = true;
  runPush(req);
}

void App::requestForcePush() {
  if (workbench.gitRepo.Root.empty()) return;
  requestConfirm(ForcePushConfirm{});
  if (host) host->Refresh();
}

}  // namespace fq::views
