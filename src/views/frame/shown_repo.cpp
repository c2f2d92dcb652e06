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
        if (err && !apperr::Is(err, "not_configured"))
          logging::Default().Warn("recent repositories write failed", {{"err", err}});
      });
}

}  // namespace fq::views
