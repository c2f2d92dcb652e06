// Stash listing, file lists, creation, apply, pop, drop and stash branches.
#include "base/text.h"
#include "git/sync.h"
#include "service/classify.h"
#include "service/git.h"

namespace fq::service {

namespace {

// Serves the stash operations of Git: looks up the repository's state by id, checks the caller's
// names, runs a git:: function on that state's runner and labels failures with an operation name.
// Listing and file queries take no lock here. StashBranch and Stash hold st.write across the git
// work, so two such calls on one repository run one after the other. Stash chooses between drop,
// apply and create from the fields of its request.
std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

Err checkRef(const std::string& ref, std::string_view op) {
  // The trimmed text is tested, so " -p" is refused like "-p", which git could read as a switch.
  if (looksLikeOption(trimmed(ref))) return apperr::New("validation", op, "invalid stash ref");
  return nullptr;
}

}  // namespace

Result<std::vector<model::Stash>> Git::Stashes(const ctx::Context& c, const std::string& id) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  // No git here means an empty list, not an error, and the runner is not used.
  if (!st.hasGit()) return std::vector<model::Stash>{};
  auto list = git::Stashes(c, st.runner);
  if (!list.ok()) return classify(c, "git.stash.list", list.error());
  std::vector<model::Stash> out;
  for (const auto& s : *list) {
    // s.Time is taken as whole seconds since the clock's epoch: 60 is one minute after it.
    out.push_back({s.Ref, s.Message, std::chrono::system_clock::time_point(std::chrono::seconds(s.Time))});
  }
  return out;
}

Result<std::vector<model::CommitFile>> Git::StashFiles(const ctx::Context& c, const std::string& id,
                                                       const std::string& ref) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  if (Err e = checkRef(ref, "git.stash.files")) return e;
  auto files = git::StashFiles(c, (*found)->runner, ref);
  if (!files.ok()) return classify(c, "git.stash.files", files.error());
  std::vector<model::CommitFile> out;
  for (const auto& f : *files) out.push_back({f.Path, f.Status, f.Additions, f.Deletions, f.Binary});
  return out;
}

Result<int> Git::StashFileCount(const ctx::Context& c, const std::string& id, const std::string& ref) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  if (Err e = checkRef(ref, "git.stash.files")) return e;
  auto n = git::StashFileCount(c, (*found)->runner, ref);
  if (!n.ok()) return classify(c, "git.stash.files", n.error());
  return *n;
}

Err Git::StashBranch(const ctx::Context& c, const std::string& id, const std::string& rawRef,
                     const std::string& rawBranch) {
  auto found = state(id);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  const std::string ref = trimmed(rawRef), branch = trimmed(rawBranch);
  // Both names are already trimmed, so a name of blanks counts as missing.
  if (ref.empty() || branch.empty()) return apperr::New("validation", "git.stash.branch", "missing stash or branch");
  if (looksLikeOption(ref) || looksLikeOption(branch)) {
    return apperr::New("validation", "git.stash.branch", "invalid stash or branch");
  }
  std::lock_guard lock(st.write);
  return classify(c, "git.stash.branch", git::StashBranch(c, st.runner, branch, ref));
}

Err Git::Stash(const ctx::Context& c, const model::StashRequest& req) {
  auto found = state(req.RepoID);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  if (!req.Ref.empty()) {
    // The operation name follows Drop, and a refused ref returns before waiting for the lock.
    if (Err e = checkRef(req.Ref, req.Drop ? "git.stash.drop" : "git.stash.apply")) return e;
  }
  std::lock_guard lock(st.write);
  // Drop is tested first, so a request with both Drop and Pop set drops the entry.
  if (!req.Ref.empty() && req.Drop) {
    auto snap = deps_.recovery->DropStashWithSnapshot(c, st, req.RepoID, req.Ref);
    return snap.ok() ? nullptr : snap.error();
  }
  if (!req.Ref.empty()) {
    return classify(c, "git.stash.apply", git::ApplyStash(c, st.runner, req.Ref, req.Pop, req.RestoreIndex));
  }
  std::vector<std::string> paths;
  for (const auto& p : req.Paths) {
    std::string t = trimmed(p);
    // Blank paths fall away: {" a ", ""} becomes {"a"}, and the list may end up empty.
    if (!t.empty()) paths.push_back(std::move(t));
  }
  return classify(c, "git.stash.create",
                  git::CreateStash(c, st.runner, req.Message, req.IncludeUntracked, req.StagedOnly, paths));
}

}  // namespace fq::service
