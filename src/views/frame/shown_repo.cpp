// The one step that shows another repository: the leaving one's state kept,
// the arriving one's put back from memory or read by an open, and the recent
// list following what is shown.
#include "views/frame/shown_repo.h"

#include <algorithm>
#include <bit>
#include <utility>

#include "base/text.h"
#include "logging/logging.h"
#include "views/frame/app.h"

namespace fq::views {

void ShownRepo::switchTo(const std::string& path) {
  Workbench& wb = app_.workbench;
  const std::string p = base::TrimSpaceCopy(path);
  if (p.empty() || p == gitRepo.Root) return;
  const std::string previous = gitRepo.Root;
  // What was asked of the left repository's reads is nobody's now.
  ++epoch_;
  reads_ = {};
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
                                            {"opening", gitOpening},
                                            {"changes", gitStatus->Changes.size()}});
    followRecent();
    app_.redraw();
    return;
  }
  logging::Default().Info("repo.switch", {{"via", "open"}, {"name", repoName(p)}});
  openAfresh(p, previous);
  app_.redraw();
}

const model::Repo& ShownRepo::repo() const { return gitRepo; }
bool ShownRepo::opening() const { return gitOpening; }
bool ShownRepo::ready() const { return !gitRepo.Root.empty() && !gitOpening; }
const model::Worktree& ShownRepo::status() const { return *gitStatus; }
bool ShownRepo::statusWaiting() const { return gitStatusWait; }
bool ShownRepo::statusStale() const { return gitStatusStale; }
const std::string& ShownRepo::selectedPath() const { return gitSelectedPath; }
bool ShownRepo::diffStaged() const { return gitDiffStaged; }
const model::Change* ShownRepo::selectedChange() const {
  for (const model::Change& c : gitStatus->Changes)
    if (c.Path == gitSelectedPath) return &c;
  return nullptr;
}
const model::BatchJournal& ShownRepo::pendingBatch() const { return gitPendingBatch; }
std::chrono::system_clock::time_point ShownRepo::openedAt() const { return gitRepoOpenedAt; }
void ShownRepo::setOpenedAt(std::chrono::system_clock::time_point at) { gitRepoOpenedAt = at; }

void ShownRepo::keepSnapshot(const model::Snapshot& s) {
  gitLastSnapshot = s;
  gitSnapshotAt = app_.clocks().Steady();
}

void ShownRepo::recordLastSnapshot(const model::Snapshot& s) {
  gitLastSnapshot = s;
  // A live notice would now offer this snapshot for undo.
  gitSnapshotAt = {};
}

const std::vector<model::RecentRepo>& ShownRepo::recent() const { return app_.workbench.gitRecent; }
void ShownRepo::forgetRecent(const std::string& path) { app_.workbench.forgetRecent(path); }

bool ShownRepo::rejectIfBare() {
  if (!repo().Bare) return false;
  app_.reportError(apperr::New(apperr::Kind::GitBare, "git.bare", "bare repository"));
  app_.redraw();
  return true;
}

std::string ShownRepo::absPath(const std::string& path) const {
  const std::string p(base::TrimSpace(path));
  if (p.empty()) return "";
  if (p.front() == '/') return base::CleanPath(p);
  std::string root(base::TrimSpace(repo().GitRoot));
  if (root.empty()) root = repo().Root;
  // Status paths are relative to the top folder; on this platform they join with "/".
  return base::CleanPath(root + "/" + p);
}

void ShownRepo::reveal(const std::string& path) {
  if (ports::Host* host = app_.windowHost()) host->Reveal(absPath(path));
}

void ShownRepo::openOutside(const std::string& path) { app_.files.editorChoice.openPathExternal(absPath(path)); }

namespace {

size_t scopeIndex(Scope one) { return static_cast<size_t>(std::countr_zero(static_cast<unsigned>(one))); }

// The status first: the lists below it read the same repository after it.
constexpr std::array<Scope, 8> kReadOrder = {Scope::Status,    Scope::History, Scope::Branches, Scope::Stashes,
                                             Scope::Remotes,   Scope::Worktrees, Scope::Files, Scope::Tags};

}  // namespace

void ShownRepo::refresh(Scope what, std::function<void()> then) {
  auto waiter = then ? std::make_shared<Waiter>(Waiter{0, std::move(then)}) : nullptr;
  for (Scope one : kReadOrder) {
    if (!hasScope(what, one)) continue;
    ScopeReads& r = reads_[scopeIndex(one)];
    if (waiter) {
      ++waiter->left;
      r.waiting.emplace_back(r.started, waiter);
    }
    // The status reader keeps its own one-more-read, with what a notice
    // arriving meanwhile asks of it besides.
    if (!runs(r) || one == Scope::Status)
      startRead(one);
    else
      r.again = true;
  }
}

void ShownRepo::startRead(Scope one) {
  switch (one) {
    case Scope::Status: app_.workbench.refreshGit(); break;
    case Scope::History: app_.history.reloadHistory(); break;
    case Scope::Branches: app_.branches.reloadBranches(); break;
    case Scope::Stashes: app_.stashes.reloadStashes(); break;
    case Scope::Remotes: app_.remotes.reloadRemotes(); break;
    case Scope::Worktrees: app_.worktrees.reloadWorktrees(); break;
    case Scope::Files: app_.files.reloadFilesRoot(); break;
    case Scope::Tags: app_.tags.reloadTags(); break;
    case Scope::None: break;
  }
}

ShownRepo::Read ShownRepo::reading(Scope one) {
  ScopeReads& r = reads_[scopeIndex(one)];
  auto live = std::make_shared<const int>(0);
  r.running.push_back(live);
  return Read{one, epoch_, ++r.started, std::move(live)};
}

bool ShownRepo::runs(ScopeReads& r) {
  std::erase_if(r.running, [](const std::weak_ptr<const int>& w) { return w.expired(); });
  return !r.running.empty();
}

void ShownRepo::readLanded(const Read& read) {
  if (read.epoch != epoch_ || read.scope == Scope::None || !read.live) return;
  ScopeReads& r = reads_[scopeIndex(read.scope)];
  std::erase_if(r.running, [&](const std::weak_ptr<const int>& w) { return w.lock() == read.live; });
  std::vector<std::shared_ptr<Waiter>> told;
  std::erase_if(r.waiting, [&](auto& w) {
    if (w.first >= read.serial) return false;
    told.push_back(std::move(w.second));
    return true;
  });
  if (!runs(r) && std::exchange(r.again, false)) startRead(read.scope);
  // Last: what a waiter does may ask for more reads.
  for (const auto& w : told)
    if (--w->left == 0) w->then();
}

bool ShownRepo::finish(const Err& outcome, const ActionEnd& end) {
  // Another repository's outcome would be read, and acted on, as this one's.
  if (!end.repo.covers(repo().ID)) return false;
  if (end.busy) *end.busy = false;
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
  const model::Repo& repo = gitRepo;
  // A repository still opening is put first by its open.
  if (repo.ID.empty() || gitOpening) return;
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
