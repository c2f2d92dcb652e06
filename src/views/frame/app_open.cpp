// Repository opening and recent repositories: the switch to a path, its
// provisional identity, the background open and its completion, leaving a
// repository, commit drafts and the window's copy of the recent list.
#include <filesystem>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "logging/logging.h"
#include "views/frame/shown_repo.h"
#include "views/frame/app.h"

namespace fq::views {
namespace {

// Matches the path exactly, character for character. The result points into the list, so it is
// valid only until the list is changed or replaced; null means no entry.
const model::RecentRepo* recentEntry(const std::vector<model::RecentRepo>& list, const std::string& path) {
  for (const model::RecentRepo& r : list)
    if (r.Path == path) return &r;
  return nullptr;
}

// What the open did about an index operation a kill cut short.
std::string interruptedIndexText(const model::IndexRecovery& r) {
  // Every action other than the two named here, an empty one included, gets the stage wording.
  const std::string action = r.Action == "stash-selection" ? locales::WorkbenchIndexActionStash()
                             : r.Action == "unstage"        ? locales::WorkbenchIndexActionUnstage()
                                                            : locales::WorkbenchIndexActionStage();
  return r.Restored ? locales::WorkbenchIndexRestored(action) : locales::WorkbenchIndexNotRestored(action);
}

}  // namespace

// Both separators count on every platform: "/work/app" gives "app", a path without a separator is
// returned whole, and one ending in a separator gives an empty name.
std::string repoName(const std::string& path) {
  size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

// The empty test matters because with no repository shown the ID and root are empty too, and an
// empty path would match them.
bool App::visibleRepo(const std::string& path) const {
  return !path.empty() && (path == shownState.gitRepo.ID || path == shownState.gitRepo.Root);
}

void App::activateGitRepo(const std::string& id) {
  if (services.Repositories) services.Repositories->Activate(id);
}

void App::openRepo(const std::string& path) { shownState.switchTo(path); }

// Shows a repository before its open has answered. The path serves as both ID and root, so
// visibleRepo(path) holds until applyOpenedRepo puts the real identity in place.
void App::adoptRepoIdentity(const std::string& path) {
  Workbench& wb = workbench;
  model::Repo provisional;
  provisional.ID = provisional.Root = path;
  provisional.Name = repoName(path);
  if (const model::RecentRepo* r = recentEntry(wb.gitRecent, path)) {
    // A recent entry without a name keeps the one taken from the path.
    if (!r->Name.empty()) provisional.Name = r->Name;
    provisional.Branch = r->Branch;
  }

  wb.shown().gitOpening = true;
  wb.shown().gitStatusWait = true;
  wb.shown().gitStatusStale = false;
  wb.gitStatusRetryN = 0;
  wb.gitStatusRetryAt = {};
  invalidateGitStatus();
  wb.shown().gitRepo = std::move(provisional);
  resetRepoContents();
}

// Creates the session entry if there is none. With Opening set and Ready clear, showCachedRepo
// puts the session back on screen but starts no reloads, leaving those to the open still running.
void App::markSessionOpening(const std::string& path) {
  repoSessionMemory& e = workbench.repoMemory[path];
  e.Ready = false;
  e.Opening = true;
  e.Repo = shownState.gitRepo;
}

// Opens run per path, so one can go on while another repository is shown. previousRoot is carried
// along only so that a failed open can return there.
void App::startGitOpen(const std::string& path, const std::string& previousRoot) {
  auto git = services.Repositories;
  CancelFunc cancel = background<model::Repo>(
      "git.open", {.quiet = true},
      [git, path](const ctx::Context& c) -> Result<model::Repo> {
        if (!git) return ports::NotConfigured("git.open");
        return git->Open(c, path);
      },
      [this, path, previousRoot](Result<model::Repo> opened) {
        // On failure the repository passed on is an empty one; finishGitOpen looks at the error
        // first and never reads it then.
        finishGitOpen(path, previousRoot, opened.error(), opened.value_or({}));
      });
  workbench.gitOpenCancels[path] = cancel;
  if (path == shownState.gitRepo.Root) workbench.gitOpenCancel = cancel;
}

void App::finishGitOpen(const std::string& path, const std::string& previousRoot, const Err& err,
                        const model::Repo& repo) {
  Workbench& wb = workbench;
  // The open has ended, so its cancel handle is dropped without being called.
  wb.gitOpenCancels.erase(path);
  if (path == wb.shown().gitRepo.Root) wb.gitOpenCancel = nullptr;

  if (err) {
    repoSessionMemory& e = wb.repoMemory[path];
    // With both flags clear showCachedRepo turns the entry down, so a failed open is not shown as
    // a cached repository.
    e.Ready = e.Opening = false;
    if (visibleRepo(path)) {
      wb.shown().gitOpening = false;
      removeRepoTab(path);
      reportError(err);
      // After reportError, which clears it. A folder that is gone is named,
      // and forgetting it is offered whether or not the recent list has been
      // read yet (at start it is read while the last repository opens).
      if (apperr::Is(err, apperr::Kind::NotFound)) {
        errorMsg = locales::WorkbenchRepoFolderGone(path);
        forgetRecentPath = path;
      } else if (recentEntry(wb.gitRecent, path)) {
        forgetRecentPath = path;
      }
      // Only a failure of the shown root empties the window. The previous repository is then
      // opened again, unless it is the very path that failed, which would repeat the failure.
      if (path == wb.shown().gitRepo.Root) {
        resetRepoSession();
        if (!previousRoot.empty() && previousRoot != path) {
          openRepo(previousRoot);
          return;
        }
      }
      if (host) host->Refresh();
      return;
    }
    // A cancelled open that is off screen leaves no session behind; other off-screen failures keep
    // their entry and are only logged.
    if (apperr::Is(err, apperr::Kind::Cancelled)) {
      forgetRepoSession(path);
      return;
    }
    logging::Default().Warn("repo.open failed", {{"name", repoName(path)}, {"offscreen", true}});
    return;
  }

  repoSessionMemory& e = wb.repoMemory[path];
  e.Ready = true;
  e.Opening = false;
  e.Repo = repo;
  rememberRepoTab(repo.Root);
  // The opened root can differ from the requested path: asking for "/work/app/src" may yield
  // "/work/app". The result therefore also counts as shown when its root or ID matches; otherwise
  // it stays in memory until the user switches to it.
  if (!visibleRepo(path) && wb.shown().gitRepo.Root != repo.Root && wb.shown().gitRepo.ID != repo.ID) {
    logging::Default().Info("repo.open cached", {{"name", repo.Name}});
    return;
  }
  applyOpenedRepo(repo);
}

void App::applyOpenedRepo(const model::Repo& repo) {
  Workbench& wb = workbench;
  clearError();
  closeRepoOverlays();
  wb.shown().gitOpening = false;
  wb.shown().gitRepo = repo;
  activateGitRepo(repo.ID);
  rememberRepoTab(repo.Root);
  // Uses find, so a root without a session does not gain an empty one here.
  if (auto it = wb.repoMemory.find(repo.Root); it != wb.repoMemory.end()) {
    const repoSessionMemory& m = it->second;
    if (m.HasTab) workbench.workbenchTab = m.Tab;
    if (m.Tab == WorkbenchTab::Changes) wb.restoreSelectedPath = m.SelectedPath;
  }
  wb.shown().gitRepoOpenedAt = clock.Wall();
  sync.lastFetchAt = {};
  workbench.gitStageAll = prefs.gitStageAllByDefault;
  // Comes after the remembered tab is restored and overrides it, since a bare repository has no
  // working tree to show.
  if (repo.Bare) {
    workbench.workbenchTab = WorkbenchTab::History;
    toastMsg = locales::WorkbenchBareTitle();
  } else if (!repoLoaded()) {
    workbench.workbenchTab = WorkbenchTab::Files;
  }
  // There is one pending message, so this notice replaces the bare repository one when both apply.
  if (!repo.Interrupted.Action.empty()) toastMsg = interruptedIndexText(repo.Interrupted);
  history.reloadHistory();
  branches.reloadBranches();
  stashes.reloadStashes();
  if (workbench.workbenchTab == WorkbenchTab::Files) files.reloadFilesRoot();
  worktrees.reloadWorktrees();
  remotes.reloadRemotes();
  // Passes false because a repository has just been opened: only the list is to be refreshed.
  reloadRecent(false);
  // The open started this status already; the service hands its run over.
  workbench.gitStatusAfterOpen = true;
  workbench.refreshGit();
  settingsWindow.loadGitIdentity();
  if (settingsWindow.settingsOpen) settingsWindow.loadGitSigning();
  if (host) host->Refresh();
  workspace.applyPendingActivityCommit(repo.Root);
  workspace.applyPendingCodeMatch(repo.Root);
}

void App::cancelGitOpen(const std::string& path) {
  auto it = workbench.gitOpenCancels.find(path);
  if (it != workbench.gitOpenCancels.end()) {
    // The handle is moved out and its entry erased before the call, so nothing that runs during
    // the cancel can find it again or invalidate an iterator still in use.
    CancelFunc cancel = std::move(it->second);
    workbench.gitOpenCancels.erase(it);
    if (cancel) cancel();
  }
  if (path == shownState.gitRepo.Root) workbench.gitOpenCancel = nullptr;
}

// The path is used again after the erase, so it must not be a reference to the map's own key;
// forgetRepoSessionsNotIn passes copies for this reason.
void App::forgetRepoSession(const std::string& path) {
  workbench.repoMemory.erase(path);
  cancelGitOpen(path);
}

// Leaves the window with no repository. The empty root it sets is what RestoreRecent and
// reloadRecent test before opening the first recent entry.
void App::resetRepoSession() {
  Workbench& wb = workbench;
  wb.switchCommitDraft("");
  wb.shown().gitOpening = false;
  wb.shown().gitStatusWait = false;
  invalidateGitStatus();
  wb.shown().gitRepo = {};
  resetRepoContents();
  workbench.workbenchTab = WorkbenchTab::Files;
  activateGitRepo("");
}

// Opens the folder holding the file: "/work/a.txt" opens "/work", a bare "a.txt" opens ".", and
// blank input does nothing.
void App::OpenFile(const std::string& path) {
  const std::string p = base::TrimSpaceCopy(path);
  if (p.empty()) return;
  std::string folder = std::filesystem::path(p).parent_path().string();
  openRepo(folder.empty() ? "." : folder);
}

// [SECTION] Recent repositories

void App::RestoreRecent(const std::vector<model::RecentRepo>& list) {
  // Stored before the open below, so lookups by recentEntry already find the name and branch.
  workbench.gitRecent = list;
  workbench.gitRecentLoaded = true;
  if (shownState.gitRepo.Root.empty() && !list.empty()) openRepo(list.front().Path);
}

void App::reloadRecent(bool autoOpen) {
  auto git = services.Repositories;
  background<std::vector<model::RecentRepo>>(
      "git.recent", {.quiet = true},
      [git](const ctx::Context& c) -> Result<std::vector<model::RecentRepo>> {
        if (!git) return ports::NotConfigured("git.recent");
        return git->Recent(c);
      },
      [this, autoOpen](Result<std::vector<model::RecentRepo>> list) {
        // Set on failure too: the read has ended, and the list held so far stays.
        workbench.gitRecentLoaded = true;
        if (!list.ok()) return;
        workbench.gitRecent = *list;
        // The root is tested when the list arrives, not when it was requested, so a repository
        // opened in the meantime is not replaced.
        if (autoOpen && shownState.gitRepo.Root.empty() && !list->empty()) openRepo(list->front().Path);
      });
}

void App::ClearRecentRepos() {
  std::shared_ptr<ports::RepositoriesAPI> git = services.Repositories;
  if (!git) return;
  background(
      "git.recent.clear", {}, [git](const ctx::Context& c) -> Err { return git->ClearRecent(c); },
      [this](Err err) {
        if (err) {
          reportError(err);
          return;
        }
        // The window's copy is emptied only once the service has cleared its own; after an error
        // it stays as it was.
        workbench.gitRecent.clear();
        workbench.gitRecentLoaded = true;
        toastMsg = locales::MenuRecentCleared();
        if (host) host->Refresh();
      });
}

}  // namespace fq::views
