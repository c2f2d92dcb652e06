// The sync area of the repository service: fetch, pull and push, the push
// preflight and its confirmation, remotes and upstreams, and the pushes and
// deletions of tags and remote branches. Every push passes the repository
// service's push gate, which keeps the approval key.
//
//   sync.cpp            fetch, pull, push and remote branch deletion
//   push_preflight.cpp  the preflight of a push (beside the gate's scan)
//   push_gate.cpp       the confirmation that mints an approval (beside the gate)
//   remotes.cpp         remotes and upstreams
//   tags.cpp            tag pushes and remote tag deletion (beside the tags)
#pragma once

#include <memory>
#include <set>

#include "service/core/git.h"
#include "ports/sync.h"

namespace fq::service {

class Sync : public ports::SyncAPI, private gitArea {
 public:
  explicit Sync(std::shared_ptr<Git> git);

  // [SECTION] fetch, pull and push
  Err Fetch(const ctx::Context& c, const model::SyncRequest& req) override;
  Err FetchTags(const ctx::Context& c, const std::string& id, const std::string& remote) override;
  Err PruneRemote(const ctx::Context& c, const std::string& id, const std::string& remote) override;
  Err PruneRemoteRefs(const ctx::Context& c, const std::string& id, const std::string& remote,
                      const std::vector<std::string>& refs) override;
  Err Pull(const ctx::Context& c, const model::SyncRequest& req) override;
  Err Push(const ctx::Context& c, const model::SyncRequest& req) override;
  Err PushBranch(const ctx::Context& c, const std::string& id, const std::string& remote, const std::string& branch,
                 const model::PushApproval& approval) override;
  Err DeleteRemoteBranch(const ctx::Context& c, const std::string& id, const std::string& remote,
                         const std::string& branch) override;
  // Both pass the push gate before they take the lock.
  Err PushTag(const ctx::Context& c, const std::string& id, const std::string& tag, const std::string& remote,
              const model::PushApproval& approval) override;
  Err PushAllTags(const ctx::Context& c, const std::string& id, const std::string& remote,
                  const model::PushApproval& approval) override;
  Err DeleteRemoteTag(const ctx::Context& c, const std::string& id, const std::string& tag,
                      const std::string& remote) override;

  // [SECTION] push preflight and confirmation (take no lock)
  Result<model::PushPlan> PreparePush(const ctx::Context& c, const std::string& id,
                                      const model::PushTarget& target) override;
  Result<model::PushPreflight> PushPreflight(const ctx::Context& c, const std::string& id, const std::string& remote,
                                             const std::string& branch);
  Result<model::PushApproval> ConfirmPush(const ctx::Context& c, const model::PushPlan& plan,
                                          const model::PushConfirm& confirm) override;

  // [SECTION] remotes and upstreams
  // In git's order, user credentials removed from both addresses.
  Result<std::vector<model::Remote>> Remotes(const ctx::Context& c, const std::string& id) override;
  // Adds, re-addresses (an existing name) or removes one remote; the stored
  // address never holds user information.
  Err Remote(const ctx::Context& c, model::RemoteRequest req) override;
  Err RenameRemote(const ctx::Context& c, const std::string& id, const std::string& oldName,
                   const std::string& newName) override;
  Err SetUpstream(const ctx::Context& c, const std::string& id, const std::string& branch,
                  const std::string& upstream) override;
  Err UnsetUpstream(const ctx::Context& c, const std::string& id, const std::string& branch) override;

  // Under the write lock: the target still resolves to what the gate approved.
  Err pushTipStillApproved(const ctx::Context& c, repoState& st, const PushVerdict& v);

 private:
  // `only`, when given, confines the prune to those full ref names.
  Err pruneRemote(const ctx::Context& c, const std::string& id, const std::string& remote,
                  const std::set<std::string>* only);
  Err removeRemote(const ctx::Context& c, repoState& st, const std::string& id, const std::string& name);
  // The prune under a hold the caller has: the refs recorded first.
  Err pruneRemoteHeld(const ctx::Context& c, repoState& st, const std::string& id, const std::string& remote,
                      const std::set<std::string>* only);
  // The installed gate, else the repository service's own.
  Result<PushVerdict> gate(const ctx::Context& c, repoState& st, const std::string& id, const std::string& token,
                           const model::PushTarget& target);

};

}  // namespace fq::service
