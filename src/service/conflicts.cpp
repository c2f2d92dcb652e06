// Conflicted-file operations of the repository service.
#include "base/text.h"
#include "git/conflicts.h"
#include "service/classify.h"
#include "service/git.h"

namespace fq::service {

Err Git::ResolveConflict(const ctx::Context& c, const model::ResolveRequest& req) {
  auto found = state(req.RepoID);
  if (!found.ok()) return found.error();
  repoState& st = **found;
  const std::string path(base::TrimSpace(req.Path));
  if (path.empty()) return apperr::New("validation", "git.conflict", "missing path");
  // "base" is a choice per block only: a whole file has no single base to keep.
  if (req.Choice != "ours" && req.Choice != "theirs" && req.Choice != "both")
    return apperr::New("validation", "git.conflict", "unknown conflict choice");
  if (auto abs = worktreePath(st, path); !abs.ok()) return abs.error();
  std::lock_guard lock(st.write);
  if (Err e = git::ResolveConflict(c, st.runner, req.Path, req.Choice)) return classify(c, "git.conflict", e);
  return nullptr;
}

}  // namespace fq::service
