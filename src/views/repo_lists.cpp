// The remote and worktree lists of the shown repository, loaded quietly;
// a list of a repository that is no longer shown goes into its memory.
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
  auto list = std::make_shared<std::vector<T>>();
  a.background(
      task,
      [git, id, list, load](const ctx::Context& c) -> Err {
        auto r = load(*git, c, id);
        if (!r.ok()) return r.error();
        *list = std::move(*r);
        return nullptr;
      },
      [&a, id, list, apply, stash](Err err) {
        if (id == a.workbench.gitRepo.ID && !a.workbench.gitOpening) {
          if (!err) apply(std::move(*list));
          return;
        }
        if (err) return;
        a.patchSession(id, [&](repoSessionMemory& m) { stash(m, std::move(*list)); });
      });
}

}  // namespace

void App::reloadRemotes() {
  reloadRepoList<model::Remote, window::SyncAPI>(
      *this, "git.remotes", services.Sync,
      [](window::SyncAPI& g, const ctx::Context& c, const std::string& id) { return g.Remotes(c, id); },
      [this](std::vector<model::Remote> l) { gitRemotes = std::move(l); },
      // stashRepoRemotes
      [](repoSessionMemory& m, std::vector<model::Remote> l) { m.Remotes = std::move(l); });
}

void App::reloadWorktrees() {
  reloadRepoList<model::WorktreeInfo, window::RepoToolsAPI>(
      *this, "git.worktrees", services.RepoTools,
      [](window::RepoToolsAPI& g, const ctx::Context& c, const std::string& id) { return g.Worktrees(c, id); },
      [this](std::vector<model::WorktreeInfo> l) { gitWorktrees = std::move(l); },
      // stashRepoWorktrees
      [](repoSessionMemory& m, std::vector<model::WorktreeInfo> l) { m.Worktrees = std::move(l); });
}

}  // namespace fq::views
