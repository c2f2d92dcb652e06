// The one step that shows another repository: the leaving one's state kept,
// the arriving one's put back from memory or read by an open, and the recent
// list following what is shown.
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "base/text.h"
#include "logging/logging.h"
#include "views/frame/app.h"

namespace fq::views {

void ShownRepo::switchTo(const std::string& path) {
  Workbench& wb = app_.workbench;
  const std::string p = base::TrimSpaceCopy(path);
  if (p.empty() || p == wb.gitRepo.Root) return;
  const std::string previous = wb.gitRepo.Root;
  // Kept before anything of the arriving repository is put in place; the
  // draft is kept even when the identity was emptied (a closed tab's).
  if (!previous.empty()) wb.repoMemory[previous] = app_.captureRepoWorkspace();
  app_.closeRepoOverlays();
  auto kept = wb.repoMemory.find(p);
  const bool showable = kept != wb.repoMemory.end() && (kept->second.Ready || kept->second.Opening);
  // The message box is the arriving repository's before any frame shows it,
  // whichever of the two ways below it comes back.
  if (showable)
    wb.switchCommitDraft(kept->second.DraftKey.empty() ? p : kept->second.DraftKey, false);
  else
    wb.switchCommitDraft(p);
  if (showable && showKept(p)) {
    logging::Default().Info("repo.switch", {{"via", "cache"},
                                            {"name", repoName(p)},
                                            {"ready", app_.repoReady()},
                                            {"opening", wb.gitOpening},
                                            {"changes", wb.gitStatus->Changes.size()}});
    followRecent();
    app_.redraw();
    return;
  }
  logging::Default().Info("repo.switch", {{"via", "open"}, {"name", repoName(p)}});
  openAfresh(p, previous);
  app_.redraw();
}

const model::Repo& ShownRepo::repo() const { return app_.workbench.gitRepo; }
bool ShownRepo::opening() const { return app_.workbench.gitOpening; }
bool ShownRepo::ready() const { return !repo().Root.empty() && !opening(); }
const model::Worktree& ShownRepo::status() const { return *app_.workbench.gitStatus; }
bool ShownRepo::statusWaiting() const { return app_.workbench.gitStatusWait; }
bool ShownRepo::statusStale() const { return app_.workbench.gitStatusStale; }
const std::string& ShownRepo::selectedPath() const { return app_.workbench.gitSelectedPath; }
bool ShownRepo::diffStaged() const { return app_.workbench.gitDiffStaged; }
const model::Change* ShownRepo::selectedChange() const { return views::selectedChange(app_.workbench); }
const model::BatchJournal& ShownRepo::pendingBatch() const { return app_.workbench.pendingBatch; }
std::chrono::system_clock::time_point ShownRepo::openedAt() const { return app_.workbench.gitRepoOpenedAt; }
void ShownRepo::setOpenedAt(std::chrono::system_clock::time_point at) { app_.workbench.gitRepoOpenedAt = at; }
void ShownRepo::keepSnapshot(const model::Snapshot& s) { app_.workbench.keepSnapshot(s); }
void ShownRepo::recordLastSnapshot(const model::Snapshot& s) { app_.workbench.recordLastSnapshot(s); }
const std::vector<model::RecentRepo>& ShownRepo::recent() const { return app_.workbench.gitRecent; }
void ShownRepo::forgetRecent(const std::string& path) { app_.workbench.forgetRecent(path); }

void ShownRepo::refresh(Scope what) {
  // The status first: the lists below it read the same repository after it.
  if (hasScope(what, Scope::Status)) app_.workbench.refreshGit();
  if (hasScope(what, Scope::History)) app_.history.reloadHistory();
  if (hasScope(what, Scope::Branches)) app_.branches.reloadBranches();
  if (hasScope(what, Scope::Stashes)) app_.stashes.reloadStashes();
  if (hasScope(what, Scope::Remotes)) app_.remotes.reloadRemotes();
  if (hasScope(what, Scope::Worktrees)) app_.worktrees.reloadWorktrees();
  if (hasScope(what, Scope::Files)) app_.files.reloadFilesRoot();
  if (hasScope(what, Scope::Tags)) app_.tags.reloadTags();
}

bool ShownRepo::finish(const Err& outcome, const ActionEnd& end) {
  if (end.busy) *end.busy = false;
  // Another repository's outcome would be read, and acted on, as this one's.
  if (!end.repo.empty() && end.repo != repo().ID) return false;
  if (outcome) {
    if (end.panel) *end.panel = errorText(outcome);
    if (end.banner) app_.reportError(outcome);
    refresh(end.refreshFailed);
    app_.redraw();
    return false;
  }
  if (end.panel) end.panel->clear();
  app_.clearError();
  app_.ShowToast(end.toast);
  refresh(end.refresh);
  app_.redraw();
  return true;
}

bool ShownRepo::showKept(const std::string& path) { return app_.showCachedRepo(path); }

void ShownRepo::openAfresh(const std::string& path, const std::string& previousRoot) {
  app_.adoptRepoIdentity(path);
  app_.markSessionOpening(path);
  app_.activateGitRepo(path);
  app_.startGitOpen(path, previousRoot);
}

void ShownRepo::followRecent() {
  const model::Repo& repo = app_.workbench.gitRepo;
  // A repository still opening is put first by its open.
  if (repo.ID.empty() || app_.workbench.gitOpening) return;
  std::vector<model::RecentRepo>& list = app_.workbench.gitRecent;
  auto at = std::find_if(list.begin(), list.end(), [&](const model::RecentRepo& r) { return r.Path == repo.ID; });
  if (at != list.end()) std::rotate(list.begin(), at, at + 1);
  auto repos = app_.services.Repositories;
  if (!repos) return;
  app_.background(
      "git.recent.remember", {.quiet = true},
      [repos, id = repo.ID, branch = repo.Branch](const ctx::Context& c) -> Err {
        return repos->RememberRecent(c, id, branch);
      },
      [](Err err) {
        // The list in the window already follows; only the next start reads the store.
        if (err && !apperr::Is(err, apperr::Kind::NotConfigured))
          logging::Default().Warn("recent repositories write failed", {{"err", err}});
      });
}

}  // namespace fq::views
