// Stash listing, file lists, creation, apply, pop, drop and stash branches.
#include "base/text.h"
#include "git/stash.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/stashes/stashes.h"

namespace fq::service {

namespace {

// An entry is named by the caller: a blank name would reach git as no entry,
// which git reads as the newest one.
Err checkRef(const std::string& ref, std::string_view op) {
  const std::string r = base::TrimSpaceCopy(ref);
  if (r.empty()) return apperr::New(apperr::Kind::Validation, op, "missing stash ref");
  if (looksLikeOption(r)) return apperr::New(apperr::Kind::Validation, op, "invalid stash ref");
  return nullptr;
}

}  // namespace

StashesArea::StashesArea(std::shared_ptr<Git> git) : gitArea(std::move(git)) {}

Result<std::vector<model::Stash>> StashesArea::Stashes(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // An empty list, not an error, is the answer without git, and the runner is left unused.
  if (!st.hasGit()) return std::vector<model::Stash>{};
  auto list = git::Stashes(c, st.runner);
  if (!list.ok()) return classify(c, "git.stash.list", list.error());
  return list;
}

Result<std::vector<model::CommitFile>> StashesArea::StashFiles(const ctx::Context& c, const std::string& id,
                                                       const std::string& ref) {
  std::string r = ref;
  // The ref goes to begin together with its refusal message, and git runs on r only after begin
  // has succeeded.
  auto held = begin(id, "git.stash.files", {{r, "invalid stash ref"}}, opLock::none);
  if (!held.ok()) return held.error();
  auto files = git::StashFiles(c, held->st().runner, r);
  if (!files.ok()) return classify(c, "git.stash.files", files.error());
  return files;
}

Result<int> StashesArea::StashFileCount(const ctx::Context& c, const std::string& id, const std::string& ref) {
  std::string r = ref;
  // Errors carry the same operation name as StashFiles, so a failed count is reported like a
  // failed listing.
  auto held = begin(id, "git.stash.files", {{r, "invalid stash ref"}}, opLock::none);
  if (!held.ok()) return held.error();
  auto n = git::StashFileCount(c, held->st().runner, r);
  if (!n.ok()) return classify(c, "git.stash.files", n.error());
  return *n;
}

Err StashesArea::StashBranch(const ctx::Context& c, const std::string& id, const std::string& rawRef,
                             const std::string& rawBranch) {
  std::string ref = rawRef, branch = rawBranch;
  // Each name has one message for an invalid value and one for a missing one. No opLock is passed,
  // unlike the other calls to begin here, so begin's default applies.
  auto held = begin(id, "git.stash.branch",
                    {{ref, "invalid stash or branch", "missing stash or branch"},
                     {branch, "invalid stash or branch", "missing stash or branch"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // git::StashBranch takes the branch before the ref, the reverse of this method's own parameters;
  // both are strings, so a swap would still compile.
  return classify(c, "git.stash.branch", git::StashBranch(c, st.runner, branch, ref));
}

Err StashesArea::CreateStash(const ctx::Context& c, const model::StashRequest& req) {
  auto held = begin(req.RepoID, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // Taken before the paths are gathered and kept while git creates the entry.
  held->lockWrite();
  std::vector<std::string> paths;
  for (const auto& p : req.Paths) {
    std::string t = base::TrimSpaceCopy(p);
    // Paths that are blank after trimming are left out: {" a ", " "} becomes {"a"}.
    if (!t.empty()) paths.push_back(std::move(t));
  }
  return classify(c, "git.stash.create",
                  git::CreateStash(c, st.runner, req.Message, req.IncludeUntracked, req.StagedOnly, paths));
}

// Shared body of ApplyStash and PopStash, which differ only in the pop flag. Failures of either
// are reported as git.stash.apply.
Err StashesArea::applyStash(const ctx::Context& c, const std::string& id, const std::string& ref, bool pop,
                            bool restoreIndex) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  // Checked after the repository is found and before the lock: an unknown id is reported ahead of
  // a bad ref, and a bad ref does not wait for a running write.
  if (Err e = checkRef(ref, "git.stash.apply")) return e;
  held->lockWrite();
  repoState& st = held->st();
  return classify(
      c, "git.stash.apply",
      pop ? git::PopStash(c, st.runner, ref, restoreIndex) : git::ApplyStash(c, st.runner, ref, restoreIndex));
}

Err StashesArea::ApplyStash(const ctx::Context& c, const std::string& id, const std::string& ref, bool restoreIndex) {
  return applyStash(c, id, ref, false, restoreIndex);
}

Err StashesArea::PopStash(const ctx::Context& c, const std::string& id, const std::string& ref, bool restoreIndex) {
  return applyStash(c, id, ref, true, restoreIndex);
}

// Returns what DropStashWithSnapshot gives, error included, without passing it through classify.
// The write lock is taken first, so saving the entry and dropping it count as one step for other
// holders of that lock.
Result<model::Snapshot> StashesArea::DropStash(const ctx::Context& c, const std::string& id, const std::string& ref) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  if (Err e = checkRef(ref, "git.stash.drop")) return e;
  held->lockWrite();
  return deps_.recovery->DropStashWithSnapshot(c, held->st(), id, ref);
}

}  // namespace fq::service
