// Stash listing, file lists, creation, apply, pop, drop and stash branches.
#include "base/text.h"
#include "git/sync.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/stashes/stashes.h"

namespace fq::service {

namespace {


Err checkRef(const std::string& ref, std::string_view op) {
  if (looksLikeOption(base::TrimSpaceCopy(ref))) return apperr::New(apperr::Kind::Validation, op, "invalid stash ref");
  return nullptr;
}

}  // namespace

StashesArea::StashesArea(std::shared_ptr<Git> git) : gitArea(std::move(git)) {}

Result<std::vector<model::Stash>> StashesArea::Stashes(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::vector<model::Stash>{};
  auto list = git::Stashes(c, st.runner);
  if (!list.ok()) return classify(c, "git.stash.list", list.error());
  return list;
}

Result<std::vector<model::CommitFile>> StashesArea::StashFiles(const ctx::Context& c, const std::string& id,
                                                       const std::string& ref) {
  std::string r = ref;
  auto held = begin(id, "git.stash.files", {{r, "invalid stash ref"}}, opLock::none);
  if (!held.ok()) return held.error();
  auto files = git::StashFiles(c, held->st().runner, r);
  if (!files.ok()) return classify(c, "git.stash.files", files.error());
  return files;
}

Result<int> StashesArea::StashFileCount(const ctx::Context& c, const std::string& id, const std::string& ref) {
  std::string r = ref;
  auto held = begin(id, "git.stash.files", {{r, "invalid stash ref"}}, opLock::none);
  if (!held.ok()) return held.error();
  auto n = git::StashFileCount(c, held->st().runner, r);
  if (!n.ok()) return classify(c, "git.stash.files", n.error());
  return *n;
}

Err StashesArea::StashBranch(const ctx::Context& c, const std::string& id, const std::string& rawRef,
                             const std::string& rawBranch) {
  std::string ref = rawRef, branch = rawBranch;
  auto held = begin(id, "git.stash.branch",
                    {{ref, "invalid stash or branch", "missing stash or branch"},
                     {branch, "invalid stash or branch", "missing stash or branch"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classify(c, "git.stash.branch", git::StashBranch(c, st.runner, branch, ref));
}

Err StashesArea::Stash(const ctx::Context& c, const model::StashRequest& req) {
  auto held = begin(req.RepoID, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!req.Ref.empty()) {
    if (Err e = checkRef(req.Ref, req.Drop ? "git.stash.drop" : "git.stash.apply")) return e;
  }
  held->lockWrite();
  if (!req.Ref.empty() && req.Drop) {
    auto snap = deps_.recovery->DropStashWithSnapshot(c, st, req.RepoID, req.Ref);
    return snap.ok() ? nullptr : snap.error();
  }
  if (!req.Ref.empty()) {
    return classify(c, "git.stash.apply", git::ApplyStash(c, st.runner, req.Ref, req.Pop, req.RestoreIndex));
  }
  std::vector<std::string> paths;
  for (const auto& p : req.Paths) {
    std::string t = base::TrimSpaceCopy(p);
    if (!t.empty()) paths.push_back(std::move(t));
  }
  return classify(c, "git.stash.create",
                  git::CreateStash(c, st.runner, req.Message, req.IncludeUntracked, req.StagedOnly, paths));
}

}  // namespace fq::service
