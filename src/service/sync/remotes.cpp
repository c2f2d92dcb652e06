// The repository's remotes, the branches that contain a commit, and branch
// upstreams.
#include "base/text.h"
#include "git/refs.h"
#include "git/refvalues.h"
#include "git/sync.h"
#include "service/recovery/snapshots.h"
#include "git/branches.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/history/historyarea.h"
#include "service/sync/sync.h"

namespace fq::service {

namespace {


bool holdsSpace(std::string_view s) { return s.find_first_of(" \t\r\n") != std::string_view::npos; }

}  // namespace

Result<std::vector<model::Remote>> Sync::Remotes(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::vector<model::Remote>{};
  auto list = git::Remotes(c, st.runner);
  if (!list.ok()) return classify(c, "git.remotes", list.error());
  // A window never sees a user name or password written into a URL.
  for (model::Remote& r : *list) {
    r.FetchURL = git::StripURLCredentials(r.FetchURL);
    r.PushURL = git::StripURLCredentials(r.PushURL);
  }
  return list;
}

Err Sync::Remote(const ctx::Context& c, model::RemoteRequest req) {
  std::string name = req.Name;
  // A removal names no address: it is neither checked nor used.
  const std::string typed = base::TrimSpaceCopy(req.URL);
  // Stored only when what is user information and what is host is certain.
  if (!req.Delete) {
    if (Err e = checkRemoteAddress("git.remote", typed)) return e;
  }
  if (!req.Delete && !git::URLAuthorityReadable(typed)) {
    return apperr::New(apperr::Kind::Validation, "git.remote", "invalid remote URL");
  }
  std::string url = req.Delete ? std::string() : git::StripURLCredentials(typed);
  const std::string_view badURL = req.Delete ? "" : "invalid remote URL";
  const std::string_view noURL = req.Delete ? "" : "remote URL is required";
  // The listing that picks set-url over add is read under the same lock as
  // the change, so the choice cannot go stale.
  auto held = begin(req.RepoID, "git.remote",
                    {{name, "invalid remote name", "remote name is required"}, {url, badURL, noURL}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (req.Delete) return removeRemote(c, st, req.RepoID, name);
  auto list = git::Remotes(c, st.runner);
  if (!list.ok()) return classify(c, "git.remote.list", list.error());
  for (const auto& r : *list) {
    if (r.Name == name) return classify(c, "git.remote.update", git::SetRemoteURL(c, st.runner, name, url));
  }
  return classify(c, "git.remote.add", git::AddRemote(c, st.runner, name, url));
}

// The remote-tracking refs go with the remote and may be the only refs that
// hold their commits: they are recorded first, as a prune records them.
Err Sync::removeRemote(const ctx::Context& c, repoState& st, const std::string& id, const std::string& name) {
  constexpr std::string_view op = "git.remote.remove";
  auto doomed = git::RefsUnder(c, st.runner, {"refs/remotes/" + name + "/"});
  if (!doomed.ok()) return classify(c, op, doomed.error());
  // A symbolic ref (origin/HEAD) holds no commit of its own.
  std::erase_if(*doomed, [&](const git::RefValue& v) { return v.Ref == "refs/remotes/" + name + "/HEAD"; });
  if (doomed->empty()) return classify(c, op, git::RemoveRemote(c, st.runner, name));
  auto* store = recoveryStore();
  if (!store) return apperr::New(apperr::Kind::NotConfigured, op, "no snapshot store");
  auto snap = store->snapshotRemovedRefs(c, st, id, "remove-remote", name, *doomed);
  if (!snap.ok()) return snap.error();
  if (Err e = git::RemoveRemote(c, st.runner, name)) {
    // Git deletes the tracking refs before the remote's configuration, so a
    // removal that failed may have taken them: the record and its keep refs go
    // only once every ref is read back where it was.
    return store->endFailedRefRemoval(c, st.runner, id, snap->ID, *doomed, op, "the remote's refs are gone", "them",
                                      classify(c, op, e));
  }
  logger_.Info("remote removed", {{"remote", name}, {"refs", static_cast<int64_t>(doomed->size())}});
  return nullptr;
}

Err Sync::RenameRemote(const ctx::Context& c, const std::string& id, const std::string& rawOld,
                      const std::string& rawNew) {
  std::string from = rawOld, to = rawNew;
  auto held = begin(id, "git.remote.rename",
                    {{from, "invalid remote name", "remote names are required"},
                     {to, "invalid remote name", "remote names are required"}},
                    opLock::none);
  if (!held.ok()) return held.error();
  if (holdsSpace(to)) return apperr::New(apperr::Kind::Validation, "git.remote.rename", "invalid remote name");
  if (from == to) return nullptr;
  held->lockWrite();
  repoState& st = held->st();
  if (Err e = git::RenameRemote(c, st.runner, from, to)) return classify(c, "git.remote.rename", e);
  logger_.Info("remote renamed", {{"from", from}, {"to", to}});
  return nullptr;
}

Result<std::vector<std::string>> HistoryArea::ContainingBranches(const ctx::Context& c, const std::string& id,
                                                         const std::string& rawCommit) {
  std::string commit = rawCommit;
  auto held = begin(id, "git.branch.containing", {{commit, "invalid commit", "invalid commit"}}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::vector<std::string>{};
  auto list = git::BranchesContaining(c, st.runner, commit);
  if (!list.ok()) return classify(c, "git.branch.containing", list.error());
  return std::move(*list);
}

Err Sync::SetUpstream(const ctx::Context& c, const std::string& id, const std::string& rawBranch,
                     const std::string& rawUpstream) {
  constexpr std::string_view kRefused = "invalid branch or upstream";
  std::string branch = rawBranch, upstream = rawUpstream;
  auto held = begin(id, "git.branch.upstream", {{branch, kRefused, kRefused}, {upstream, kRefused, kRefused}});
  if (!held.ok()) return held.error();
  // git reads "@{-1}" in either place as the previously checked-out branch.
  if (git::CheckBranchName("branch", branch) || git::CheckBranchName("upstream", upstream)) {
    return apperr::New(apperr::Kind::Validation, "git.branch.upstream", kRefused);
  }
  return classify(c, "git.branch.upstream",
                  git::SetUpstream(c, held->st().runner, branch, upstream));
}

Err Sync::UnsetUpstream(const ctx::Context& c, const std::string& id, const std::string& rawBranch) {
  std::string branch = rawBranch;
  auto held = begin(id, "git.branch.upstream", {{branch, "invalid branch", "invalid branch"}});
  if (!held.ok()) return held.error();
  return classify(c, "git.branch.upstream", git::UnsetUpstream(c, held->st().runner, branch));
}

}  // namespace fq::service
