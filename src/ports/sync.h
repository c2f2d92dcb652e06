// Remotes and sync: fetch, pull and push behind the push preflight, remotes
// and upstreams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/batch.h"
#include "model/change.h"
#include "model/commit.h"
#include "model/conflict.h"
#include "model/diff.h"
#include "model/records.h"
#include "model/repo.h"
#include "model/repoadmin.h"
#include "model/repotools.h"
#include "model/rewrite.h"
#include "model/split.h"
#include "model/stashselection.h"
#include "model/sync.h"
#include "ports/host.h"

namespace fq::ports {

// The repository's remotes and what travels to and from them; every push
// passes the approval of a preflight.
class SyncAPI {
 public:
  // Virtual so that an implementation can be destroyed through a SyncAPI pointer.
  virtual ~SyncAPI() = default;
  // The default body refuses with the operation's name, so an implementation overrides just the
  // operations it serves and a call to one it left out comes back as an error, not as a silent
  // success.
  virtual Err Fetch(const ctx::Context&, const model::SyncRequest&) { return NotConfigured("git.fetch"); }
  virtual Err Pull(const ctx::Context&, const model::SyncRequest&) { return NotConfigured("git.pull"); }
  // Bodies that name their parameters cast them to void, which keeps the names readable in the
  // signature without unused-parameter warnings.
  virtual Err FetchTags(const ctx::Context&, const std::string& repoID, const std::string& remote) {
    (void)repoID, (void)remote;
    return NotConfigured("git.fetch-tags");
  }
  virtual Err PruneRemote(const ctx::Context&, const std::string& repoID, const std::string& remote) {
    (void)repoID, (void)remote;
    // PruneRemoteRefs answers with this same operation name, so the name alone does not tell which
    // of the two was called.
    return NotConfigured("git.remote.prune");
  }
  // The prune of `remote` confined to `refs` (full names), the ones a dry
  // run showed the user: what it would remove besides them stays.
  virtual Err PruneRemoteRefs(const ctx::Context&, const std::string& repoID, const std::string& remote,
                              const std::vector<std::string>& refs) {
    (void)repoID, (void)remote, (void)refs;
    return NotConfigured("git.remote.prune");
  }
  virtual Err Push(const ctx::Context&, const model::SyncRequest&) { return NotConfigured("git.push"); }
  // First step of an approved push: the plan returned here goes to ConfirmPush, and the approval
  // from there goes to PushBranch, PushTag or PushAllTags.
  virtual Result<model::PushPlan> PreparePush(const ctx::Context&, const std::string& repoID,
                                              const model::PushTarget& target) {
    (void)repoID, (void)target;
    return NotConfigured("git.push.preflight");
  }
  // Needs the plan of an earlier PreparePush along with the confirmation; its result is the one
  // type the approval parameters below accept.
  virtual Result<model::PushApproval> ConfirmPush(const ctx::Context&, const model::PushPlan& plan,
                                                  const model::PushConfirm& confirm) {
    (void)plan, (void)confirm;
    return NotConfigured("git.push.confirm");
  }
  // The remote comes before the branch here, while PushTag takes the tag before the remote. All
  // are plain strings, so the compiler does not catch a swap.
  virtual Err PushBranch(const ctx::Context&, const std::string& repoID, const std::string& remote,
                         const std::string& branch, const model::PushApproval& approval) {
    (void)repoID, (void)remote, (void)branch, (void)approval;
    return NotConfigured("git.push.branch");
  }
  virtual Result<std::vector<model::Remote>> Remotes(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.remotes");
  }
  // The request comes by value, so an implementation may change or move from its own copy without
  // touching the caller's.
  virtual Err Remote(const ctx::Context&, model::RemoteRequest req) {
    (void)req;
    return NotConfigured("git.remote");
  }
  virtual Err RenameRemote(const ctx::Context&, const std::string& repoID, const std::string& oldName,
                           const std::string& newName) {
    (void)repoID, (void)oldName, (void)newName;
    return NotConfigured("git.remote.rename");
  }
  // SetUpstream and UnsetUpstream report under one operation name, as two directions of the same
  // setting.
  virtual Err SetUpstream(const ctx::Context&, const std::string& repoID, const std::string& branch,
                          const std::string& upstream) {
    (void)repoID, (void)branch, (void)upstream;
    return NotConfigured("git.branch.upstream");
  }
  virtual Err UnsetUpstream(const ctx::Context&, const std::string& repoID, const std::string& branch) {
    (void)repoID, (void)branch;
    return NotConfigured("git.branch.upstream");
  }
  virtual Err PushTag(const ctx::Context&, const std::string& repoID, const std::string& tag, const std::string& remote,
                      const model::PushApproval& approval) {
    (void)repoID, (void)tag, (void)remote, (void)approval;
    return NotConfigured("git.tag.push");
  }
  virtual Err PushAllTags(const ctx::Context&, const std::string& repoID, const std::string& remote,
                          const model::PushApproval& approval) {
    (void)repoID, (void)remote, (void)approval;
    return NotConfigured("git.tag.push-all");
  }
  // Takes the tag first and then the remote, the reverse of DeleteRemoteBranch, which takes the
  // remote first. Neither has an approval parameter.
  virtual Err DeleteRemoteTag(const ctx::Context&, const std::string& repoID, const std::string& tag,
                              const std::string& remote) {
    (void)repoID, (void)tag, (void)remote;
    return NotConfigured("git.tag.push-delete");
  }
  virtual Err DeleteRemoteBranch(const ctx::Context&, const std::string& repoID, const std::string& remote,
                                 const std::string& branch) {
    (void)repoID, (void)remote, (void)branch;
    return NotConfigured("git.push.delete-branch");
  }
};

}  // namespace fq::ports
