// The worktree list of the shown repository, loaded quietly; a list of a
// repository that is no longer shown goes into its memory.
#include "views/app.h"

namespace fq::views {
namespace {

// Loads one list of the shown repository; `apply` stores it on screen and
// `stash` into the memory of a repository that is no longer shown.
template <class T, class API>
void reloadRepoList(App& a, const char* task, std::shared_ptr<API> git,
                    std::function<Result<std::vector<T>>(API&, const ctx::Context&, const std::string&)> load,
                    std::function<void(std::vector<T>)> apply,
                    std::function<void(repoSessionMemory&, std::vector<T>)> stash) {
  if (!a.repoReady() || !git) return;
  const std::string id = a.workbench.gitRepo.ID;
  a.background<std::vector<T>>(
      task, {.quiet = true}, [git, id, load](const ctx::Context& c) { return load(*git, c, id); },
      [&a, id, apply, stash](Result<std::vector<T>> list) {
        if (id == a.workbench.gitRepo.ID && !a.workbench.gitOpening) {
          if (list.ok()) apply(std::move(*list));
          return;
        }
        if (!list.ok()) return;
        a.patchSession(id, [&](repoSessionMemory& m) { stash(m, std::move(*list)); });
      });
}

}  // namespace

void App::reloadWorktrees() {
  reloadRepoList<model::WorktreeInfo, window::RepoToolsAPI>(
      *this, "git.worktrees", services.RepoTools,
      [](window::RepoToolsAPI& g, const ctx::Context& c, const std::string& id) { return g.Worktrees(c, id); },
      [this](std::vector<model::WorktreeInfo> l) { gitWorktrees = std::move(l); },
      // stashRepoWorktrees
      [](repoSessionMemory& m, std::vector<model::WorktreeInfo> l) { m.Worktrees = std::move(l); });
}

}  // namespace fq::views
