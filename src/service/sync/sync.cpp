// Fetch, pull and push: remote state in, the upstream integrated, branches out
// through the push gate.
#include <algorithm>
#include <set>

#include "base/text.h"
#include "git/refvalues.h"
#include "git/remotes.h"
#include "git/sync.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/sync/pushscan.h"
#include "service/core/revs.h"
#include "service/recovery/snapshots.h"
#include "service/sync/sync.h"

namespace fq::service {

namespace {


}  // namespace

Sync::Sync(std::shared_ptr<Git> git) : gitArea(std::move(git)) {}

Err Sync::Fetch(const ctx::Context& c, const model::SyncRequest& req) {
  std::string remote = req.Remote;
  auto held = begin(req.RepoID, "git.fetch", {{remote, "invalid remote"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return nullptr;
  if (Err e = git::Fetch(c, st.runner, remote, nullptr)) return classify(c, "git.fetch", e);
  logger_.Info("fetch completed", {{"remote", remote}});
  // Where the user's configuration asks a fetch to prune, the prune is the
  // prune action's: each ref it deletes is recorded first.
  std::vector<std::string> remotes = {remote};
  if (remote.empty()) {
    auto names = git::RemoteNames(c, st.runner);
    if (!names.ok()) return classify(c, "git.fetch", names.error());
    remotes = std::move(*names);
  }
  for (const auto& name : remotes) {
    auto prunes = git::FetchPrunes(c, st.runner, name);
    if (!prunes.ok()) return classify(c, "git.fetch", prunes.error());
    if (!*prunes) continue;
    if (Err e = pruneRemoteHeld(c, st, req.RepoID, name, nullptr)) return e;
  }
  return nullptr;
}

Err Sync::FetchTags(const ctx::Context& c, const std::string& id, const std::string& rawRemote) {
  std::string remote = rawRemote;
  auto held = begin(id, "git.fetch-tags", {{remote, "invalid remote"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return nullptr;
  if (Err e = git::FetchTags(c, st.runner, remote, nullptr)) return classify(c, "git.fetch-tags", e);
  logger_.Info("tags fetched", {{"remote", remote}});
  return nullptr;
}

Err Sync::PruneRemote(const ctx::Context& c, const std::string& id, const std::string& rawRemote) {
  return pruneRemote(c, id, rawRemote, nullptr);
}

Err Sync::PruneRemoteRefs(const ctx::Context& c, const std::string& id, const std::string& rawRemote,
                          const std::vector<std::string>& refs) {
  const std::set<std::string> only(refs.begin(), refs.end());
  return pruneRemote(c, id, rawRemote, &only);
}

Err Sync::pruneRemote(const ctx::Context& c, const std::string& id, const std::string& rawRemote,
                      const std::set<std::string>* only) {
  std::string remote = rawRemote;
  auto held = begin(id, "git.remote.prune", {{remote, "invalid remote"}});
  if (!held.ok()) return held.error();
  return pruneRemoteHeld(c, held->st(), id, remote, only);
}

Err Sync::pruneRemoteHeld(const ctx::Context& c, repoState& st, const std::string& id, const std::string& remote,
                          const std::set<std::string>* only) {
  // Exactly the refs the prune would delete, each recorded first: a pruned
  // remote-tracking ref can be the only ref holding its commits.
  auto doomed = git::PrunableRefs(c, st.runner, remote);
  if (!doomed.ok()) return classify(c, "git.remote.prune", doomed.error());
  if (only) std::erase_if(*doomed, [&](const git::RefValue& v) { return !only->count(v.Ref); });
  if (doomed->empty()) return nullptr;
  auto* store = git_->recoveryStore();
  if (!store) return apperr::New(apperr::Kind::NotConfigured, "git.remote.prune", "no snapshot store");
  auto snap = store->snapshotRemovedRefs(c, st, id, "prune-remote", base::TrimSpaceCopy(remote), *doomed);
  if (!snap.ok()) return snap.error();
  if (Err e = git::DeleteRefsAt(c, st.runner, *doomed)) {
    // A ref transaction that failed or died part-way (packed-refs rewritten,
    // some loose refs not yet) may have taken refs all the same: the
    // snapshot goes only once every ref is read back at its value.
    return store->endFailedRefRemoval(c, st.runner, id, snap->ID, *doomed, "git.remote.prune", "some refs are gone",
                                      "them", classify(c, "git.remote.prune", e));
  }
  logger_.Info("remote pruned", {{"remote", remote}, {"refs", static_cast<int64_t>(doomed->size())}});
  return nullptr;
}

Err Sync::Pull(const ctx::Context& c, const model::SyncRequest& req) {
  auto held = begin(req.RepoID, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return nullptr;
  const git::UpstreamInfo up = git::Upstream(c, st.runner);
  const std::string remote = !req.Remote.empty() ? req.Remote : up.Remote;
  const std::string branch = !req.Branch.empty() ? req.Branch : up.Branch;
  if (!up.Exists && (remote.empty() || branch.empty())) {
    return apperr::New(apperr::Kind::Validation, "git.pull", "no upstream branch");
  }
  if (looksLikeOption(base::TrimSpaceCopy(remote)) || looksLikeOption(base::TrimSpaceCopy(branch)) ||
      (!branch.empty() && git::CheckBranchName("branch", branch))) {
    return apperr::New(apperr::Kind::Validation, "git.pull", "invalid remote or branch");
  }
  held->lockWrite();
  if (Err e = git::Pull(c, st.runner, remote, branch, settings().Git.PullMode, nullptr)) {
    return classifyWithStatus(c, st, "git.pull", e);
  }
  logger_.Info("pull completed", {{"remote", remote}, {"branch", branch}});
  return nullptr;
}

Result<PushVerdict> Sync::gate(const ctx::Context& c, repoState& st, const std::string& id, const std::string& token,
                              const model::PushTarget& target) {
  if (deps_.gate) return deps_.gate->Approve(c, st, id, token, target);
  return git_->pushGate(c, st, id, token, target);
}

// The gate ran before the lock; a tip that moved since (a branch or HEAD, a
// tag's commit, or for all tags their fingerprint) is not the one it approved.
Err Sync::pushTipStillApproved(const ctx::Context& c, repoState& st, const PushVerdict& v) {
  auto now = preflightResolveTarget(c, st.runner, v.Target);
  if (v.Commit.empty() || !now.ok() || now->Commit != v.Commit) {
    return apperr::New(apperr::Kind::PushPreflightRequired, "git.push.gate", "the push approval is invalid or stale");
  }
  return nullptr;
}

Err Sync::Push(const ctx::Context& c, const model::SyncRequest& req) {
  auto held = begin(req.RepoID, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const git::UpstreamInfo up = git::Upstream(c, st.runner);
  // Not the upstream's name: a branch may track one of another name, and
  // that other local branch is not what was asked to go.
  std::string branch = req.Branch;
  if (branch.empty()) branch = currentBranch(c, st);
  if (branch.empty()) branch = st.repo.Branch;
  if (branch.empty()) return apperr::New(apperr::Kind::Validation, "git.push", "no branch to push");
  if (!up.Exists && !req.SetUpstream && req.Remote.empty()) {
    return apperr::New(apperr::Kind::Validation, "git.push", "branch has no upstream");
  }
  model::PushTarget target;
  target.Kind = "branch";
  // Unnamed, the remote is resolved with the target as git would choose it.
  target.Remote = req.Remote;
  target.Branch = branch;
  target.SetUpstream = req.SetUpstream;
  target.ForceWithLease = req.ForceWithLease;
  auto verdict = gate(c, st, req.RepoID, req.Approval.Token, target);
  if (!verdict.ok()) return verdict.error();
  const model::PushTarget& t = verdict->Target;

  held->lockWrite();
  if (Err e = pushTipStillApproved(c, st, *verdict)) return e;
  if (req.ForceWithLease) {
    auto snap = deps_.recovery->SnapshotForcePush(c, st, req.RepoID, t.Remote, t.Branch);
    if (!snap.ok()) return snap.error();
  }
  if (Err e = git::Push(c, st.runner, t.Remote, t.Branch, req.SetUpstream, req.ForceWithLease, nullptr)) {
    return classify(c, "git.push", e);
  }
  logger_.Info("push completed", {{"remote", t.Remote}, {"branch", t.Branch}, {"setUpstream", req.SetUpstream}});
  return nullptr;
}

Err Sync::PushBranch(const ctx::Context& c, const std::string& id, const std::string& rawRemote,
                    const std::string& rawBranch, const model::PushApproval& approval) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string remote = base::TrimSpaceCopy(rawRemote), branch = base::TrimSpaceCopy(rawBranch);
  if (remote.empty() || branch.empty()) {
    return apperr::New(apperr::Kind::Validation, "git.push.branch", "remote and branch are required");
  }
  if (looksLikeOption(remote) || git::CheckBranchName("branch", branch)) {
    return apperr::New(apperr::Kind::Validation, "git.push.branch", "invalid remote or branch");
  }
  model::PushTarget target;
  target.Kind = "head";
  target.Remote = remote;
  target.Branch = branch;
  auto verdict = gate(c, st, id, approval.Token, target);
  if (!verdict.ok()) return verdict.error();
  held->lockWrite();
  if (Err e = pushTipStillApproved(c, st, *verdict)) return e;
  if (Err e = git::PushRef(c, st.runner, verdict->Target.Remote, "HEAD", verdict->Target.Branch, false)) {
    return classify(c, "git.push.branch", e);
  }
  logger_.Info("pushed HEAD to remote branch", {{"remote", remote}, {"branch", branch}});
  return nullptr;
}

Err Sync::DeleteRemoteBranch(const ctx::Context& c, const std::string& id, const std::string& rawRemote,
                            const std::string& rawBranch) {
  std::string remote = rawRemote, branch = rawBranch;
  auto held = begin(id, "git.push.delete-branch",
                    {{remote, "invalid remote or branch", "missing remote or branch"},
                     {branch, "invalid remote or branch", "missing remote or branch"}});
  if (!held.ok()) return held.error();
  if (git::CheckBranchName("branch", branch)) {
    return apperr::New(apperr::Kind::Validation, "git.push.delete-branch", "invalid remote or branch");
  }
  repoState& st = held->st();
  if (Err e = git::DeleteRemoteBranch(c, st.runner, remote, branch)) return classify(c, "git.push.delete-branch", e);
  logger_.Info("remote branch deleted", {{"remote", remote}, {"branch", branch}});
  return nullptr;
}

}  // namespace fq::service
