// Linked worktree listing.
#include "git/worktree.h"
#include "service/classify.h"
#include "service/git.h"

namespace fq::service {

// Turns git's worktree list for one repository into model records, field by field and in the same
// order. It begins with opLock::none; a repository without git yields an empty list, not an error,
// and listing failures go through classify.
Result<std::vector<model::WorktreeInfo>> Git::Worktrees(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::vector<model::WorktreeInfo>{};
  auto list = git::Worktrees(c, st.runner);
  if (!list.ok()) return classify(c, "git.worktrees", list.error());
  std::vector<model::WorktreeInfo> out;
  out.reserve(list->size());
  for (const git::WorktreeInfo& w : *list)
    out.push_back({w.Path, w.Head, w.Branch, w.Bare, w.Detached, w.Locked, w.LockReason, w.Current, w.Stale});
  return out;
}

}  // namespace fq::service
