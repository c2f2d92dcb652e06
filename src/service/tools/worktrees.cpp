// Linked worktrees: the listing, one change per request, and repair.
#include <filesystem>

#include "base/text.h"
#include "git/objects.h"
#include "git/revisions.h"
#include "git/worktree.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/recovery/snapfs.h"
#include "service/tools/repotools.h"

namespace fq::service {

namespace {

// Relative paths are read against the root, as git (running there) reads them.
std::string absoluteAt(const std::string& root, const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_relative()) p = std::filesystem::path(root) / p;
  return base::CleanPath(p.lexically_normal().string());
}

Err worktreeAdd(const ctx::Context& c, repoState& st, const model::WorktreeRequest& req) {
  const std::string path = base::TrimSpaceCopy(req.Path), branch = base::TrimSpaceCopy(req.Branch);
  const std::string start = base::TrimSpaceCopy(req.Target);
  auto refuse = [](std::string_view msg) { return apperr::New(apperr::Kind::Validation, "git.worktree.add", msg); };
  if (path.empty()) return refuse("missing path");
  if (looksLikeOption(path)) return refuse("invalid worktree path");
  if (req.NewBranch && branch.empty()) return refuse("missing branch");
  if (looksLikeOption(branch)) return refuse("invalid branch name");
  if (looksLikeOption(start)) return refuse("invalid start point");
  if (!start.empty() && !branch.empty() && !req.NewBranch) {
    return refuse("start point needs a detached checkout or new branch");
  }
  return classify(c, "git.worktree.add", git::AddWorktree(c, st.runner, path, branch, req.NewBranch, start));
}

// Whether a worktree whose removal git failed is still as its snapshot saw
// it: listed at the same HEAD (its index and admin folder are there), its
// link to them in place and every saved file still holding the saved bytes. git deletes the files
// before the admin folder, so a failure part-way leaves neither whole.
bool worktreeStillHolds(const ctx::Context& c, const git::Runner& runner, const git::WorktreeInfo& tree,
                        const std::string& folder) {
  auto list = git::Worktrees(c, runner);
  if (!list.ok()) return false;
  bool listed = false;
  for (const git::WorktreeInfo& w : *list) {
    listed = listed || (w.Path == tree.Path && !w.Stale && w.Head == tree.Head);
  }
  std::error_code ec;
  if (!listed || !std::filesystem::exists(std::filesystem::symlink_status(tree.Path + "/.git", ec))) return false;
  std::vector<std::string> saved;
  if (snapfs::walkFiles(folder, saved)) return false;
  for (const std::string& rel : saved) {
    if (snapfs::abortOwnFile(rel)) continue;
    auto want = snapfs::pathState(folder + "/" + rel);
    auto got = snapfs::pathState(tree.Path + "/" + rel);
    if (!want.ok() || !got.ok() || *want != *got) return false;
  }
  return true;
}

}  // namespace

Err RepoTools::removeWorktree(const ctx::Context& c, repoState& st, const std::string& id, const std::string& path,
                              bool force) {
  constexpr std::string_view op = "git.worktree.remove";
  auto list = git::Worktrees(c, st.runner);
  if (!list.ok()) return classify(c, op, list.error());
  const std::string want = absoluteAt(st.repo.Root, path);
  const git::WorktreeInfo* tree = nullptr;
  for (const git::WorktreeInfo& w : *list) {
    if (!w.Bare && absoluteAt(st.repo.Root, w.Path) == want) tree = &w;
  }
  // git refuses a locked worktree, forced or not, in words that do not say
  // how to go on; nothing is looked at or saved for it.
  if (tree && tree->Locked) {
    return apperr::New(apperr::Kind::GitWorktreeLocked, op, "the worktree at " + tree->Path + " is locked; unlock it first");
  }
  // git's forced removal takes ignored files too, and its plain one keeps
  // only a tree with changed or untracked files: the work is looked at here
  // for both. Whatever git does not know as a worktree it refuses itself.
  std::string snapFolder, snapID;
  if (tree && !tree->Stale) {
    git::Runner in = st.runner;
    in.Dir = tree->Path;
    in.GitDir.clear();
    in.WorkTree.clear();
    auto work = readTreeWork(c, in);
    if (!work.ok()) return classify(c, op, work.error());
    // A detached head's own commits go with its worktree's HEAD: git keeps no ref to them.
    int64_t onNoRef = 0;
    if (tree->Detached && git::IsObjectID(tree->Head)) {
      auto n = git::CommitsOnNoRef(c, st.runner, tree->Head);
      if (!n.ok()) return classify(c, op, n.error());
      onNoRef = *n;
    }
    std::vector<std::string> commits;
    if (onNoRef > 0) commits.push_back(std::to_string(onNoRef) + (onNoRef == 1 ? " commit" : " commits") + " on no branch");
    if ((!work->none() || onNoRef > 0) && !force)
      return apperr::New(apperr::Kind::GitDirty, op, treeLossText("worktree " + tree->Path, *work, std::move(commits)));
    if (!work->none() || onNoRef > 0) {
      auto snap = deps_.recovery->SnapshotLinkedWorktree(c, st, id,
                                                         {tree->Path, tree->Head, tree->Branch, onNoRef > 0},
                                                         work->all());
      if (!snap.ok()) return snap.error();
      if (!deps_.recovery->Available()) {
        logger_.Warn("no recovery snapshot taken", {{"action", "remove-worktree"}, {"reason", "no snapshot store"}});
      }
      snapFolder = snap->Folder;
      snapID = snap->Snap.ID;
    }
  }
  if (Err e = git::RemoveWorktree(c, st.runner, path, force)) {
    Err failure = classify(c, op, e);
    if (snapID.empty()) return failure;
    // A worktree git left whole needs no snapshot; one it took part of keeps it.
    if (worktreeStillHolds(c, st.runner, *tree, snapFolder)) {
      (void)deps_.recovery->DeleteSnapshot(id, snapID);
      return failure;
    }
    return apperr::New(apperr::Kind::GitSnapshotKept, op,
                       "git stopped part-way and the worktree at " + tree->Path + " is not whole; snapshot " + snapID +
                           " brings its work back",
                       std::move(failure));
  }
  if (tree) deps_.recovery->RecordSnapshotState(tree->Path, snapFolder);
  logger_.Info("worktree removed", {{"path", path}, {"forced", force}, {"saved", !snapFolder.empty()}});
  return nullptr;
}

Result<std::vector<model::WorktreeInfo>> RepoTools::Worktrees(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return std::vector<model::WorktreeInfo>{};
  auto list = git::Worktrees(c, st.runner);
  if (!list.ok()) return classify(c, "git.worktrees", list.error());
  return list;
}

Err RepoTools::Worktree(const ctx::Context& c, model::WorktreeRequest req) {
  // The lock is held from here on, for the refusals too, so a request never
  // interleaves with another change of the same repository.
  auto held = begin(req.RepoID);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const std::string path = base::TrimSpaceCopy(req.Path);
  if (req.Prune) return classify(c, "git.worktree.prune", git::PruneWorktrees(c, st.runner));
  if (req.Lock || req.Unlock) {
    if (path.empty()) return apperr::New(apperr::Kind::Validation, "git.worktree.lock", "missing path");
    if (req.Unlock) return classify(c, "git.worktree.unlock", git::UnlockWorktree(c, st.runner, path));
    return classify(c, "git.worktree.lock", git::LockWorktree(c, st.runner, path, req.Reason));
  }
  if (req.Move) {
    const std::string to = base::TrimSpaceCopy(req.NewPath);
    if (path.empty() || to.empty()) {
      return apperr::New(apperr::Kind::Validation, "git.worktree.move", "missing source or destination");
    }
    return classify(c, "git.worktree.move", git::MoveWorktree(c, st.runner, path, to));
  }
  if (req.Delete) {
    if (path.empty()) return apperr::New(apperr::Kind::Validation, "git.worktree.remove", "missing path");
    if (absoluteAt(st.repo.Root, path) == absoluteAt(st.repo.Root, st.repo.Root)) {
      return apperr::New(apperr::Kind::Validation, "git.worktree.remove", "cannot remove the current worktree");
    }
    return removeWorktree(c, st, req.RepoID, path, req.Force);
  }
  return worktreeAdd(c, st, req);
}

Err RepoTools::RepairWorktree(const ctx::Context& c, const std::string& id, const std::string& rawPath) {
  std::string path = rawPath;
  auto held = begin(id, "git.worktree.repair", {{path, "invalid worktree path", "invalid worktree path"}});
  if (!held.ok()) return held.error();
  return classify(c, "git.worktree.repair", git::RepairWorktree(c, held->st().runner, path));
}

}  // namespace fq::service
