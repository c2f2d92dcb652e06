// Repository session memory: what a window keeps of every repository it has
// shown, put back on screen when the user returns, and patched by results that
// arrive while another repository is shown.
#include <algorithm>

#include "model/graph.h"
#include "views/frame/app.h"

namespace fq::views {

repoSessionMemory App::captureRepoWorkspace() const {
  const Workbench& wb = workbench;
  repoSessionMemory m;
  m.DraftKey = wb.commitDraftKey;
  m.HasTab = true;
  m.Tab = workbench.workbenchTab;
  m.SelectedPath = wb.shown().gitSelectedPath;
  m.Ready = repoReady();
  m.Opening = wb.shown().gitOpening;
  m.Repo = wb.shown().gitRepo;
  m.StatusWait = wb.shown().gitStatusWait;
  m.StatusStale = wb.shown().gitStatusStale;
  m.Status = wb.shown().gitStatus;
  m.Rows = wb.gitRows;
  m.Selected = wb.gitSelected;
  m.Search = wb.gitSearch;
  m.Collapsed = wb.gitCollapsedDirs;
  m.DiffStaged = wb.shown().gitDiffStaged;
  m.Diff = diffView.gitDiff;
  m.DiffRows = diffView.gitDiffRows;
  m.DiffExtras = diffView.gitDiffExtras;
  m.DiffFolds = diffView.gitCollapsedHunks;
  m.DiffDeferred = diffView.gitDiffDeferred;
  const HistoryPane& h = history;
  m.HistoryStale = h.gitHistoryStale;
  m.HistoryAll = prefs.gitHistoryAll;
  m.History = h.gitHistory;
  m.HistoryPath = h.gitHistoryPath;
  m.HistoryRef = h.gitHistoryRef;
  m.HistoryBranch = h.gitHistoryBranch;
  m.HistoryBranchLabel = h.gitHistoryBranchLabel;
  m.HistorySearch = history.gitHistorySearch;
  m.HistoryHasMore = h.gitHistoryHasMore;
  m.HistoryReloading = h.gitHistoryReloading;
  m.HistorySeq = h.gitHistorySeq.load();
  m.CommitSelected = h.gitCommitSelected;
  m.CommitDetail = commitDetail.gitCommitDetail;
  m.CommitRows = commitDetail.gitCommitRows;
  m.CommitIgnoreWS = commitDetail.gitCommitIgnoreWS;
  m.Branches = branches.gitBranches;
  m.BranchSelected = branches.gitBranchSelected;
  m.Stashes = stashes.gitStashes;
  m.StashFiles = stashDetail.gitStashFiles;
  m.StashCounts = stashes.gitStashCounts;
  m.StashSelected = stashes.gitStashSelected;
  m.StashSearch = stashes.gitStashSearch;
  m.BranchSearch = branches.gitBranchSearch;
  m.Worktrees = worktrees.gitWorktrees;
  m.Remotes = remotes.gitRemotes;
  files.saveFilesSession(m);
  return m;
}

void App::applyRepoWorkspace(const repoSessionMemory& m) {
  Workbench& wb = workbench;
  wb.shown().gitOpening = m.Opening;
  wb.shown().gitRepo = m.Repo;
  if (m.HasTab) workbench.workbenchTab = m.Tab;
  wb.shown().gitStatusWait = m.StatusWait;
  wb.shown().gitStatusStale = m.StatusStale;
  wb.shown().gitStatus = m.Status;
  wb.gitRows = m.Rows;
  wb.gitSelected = m.Selected;
  wb.shown().gitSelectedPath = m.SelectedPath;
  wb.gitSearch = m.Search;
  wb.gitCollapsedDirs = m.Collapsed;
  wb.shown().gitDiffStaged = m.DiffStaged;
  wb.gitChosen.clear();
  diffView.Reset();
  diffView.gitDiff = m.Diff;
  diffView.gitDiffRows = m.DiffRows;
  diffView.gitDiffExtras = m.DiffExtras;
  diffView.gitCollapsedHunks = m.DiffFolds;
  diffView.gitDiffLoading = diffView.gitDiffDeferred = m.DiffDeferred;
  HistoryPane& h = history;
  h.gitHistoryStale = m.HistoryStale;
  prefs.gitHistoryAll = m.HistoryAll;
  h.gitHistory = m.History;
  // The lanes go on from the restored rows when the next page comes.
  h.gitHistoryLanes.Reset();
  model::AnnotateCommitGraph(h.gitHistory, h.gitHistoryLanes, 0);
  h.gitHistoryPath = m.HistoryPath;
  h.gitHistoryRef = m.HistoryRef;
  h.gitHistoryBranch = m.HistoryBranch;
  h.gitHistoryBranchLabel = m.HistoryBranchLabel;
  history.gitHistorySearch = m.HistorySearch;
  h.gitHistoryHasMore = m.HistoryHasMore;
  h.gitHistoryReloading = m.HistoryReloading;
  h.gitHistoryLoadingMore = h.gitHistoryLoadMoreFailed = false;
  // Completions started for the tab before it was left compare against this value.
  h.gitHistorySeq.exchange(m.HistorySeq);
  h.gitCommitSelected = m.CommitSelected;
  h.gitCommitSelection.clear();
  CommitDetailPane& cd = commitDetail;
  // A load started for the tab before it was left shows nothing now.
  cd.gitCommitDetailSeq.fetch_add(1);
  cd.gitCommitLoading = false;
  cd.gitCommitDetail = m.CommitDetail;
  cd.gitCommitRows = m.CommitRows;
  cd.gitCommitIgnoreWS = m.CommitIgnoreWS;
  cd.gitCommitWanted.clear();
  // A page that landed while another repository was shown selected a row
  // whose detail nobody has read yet.
  if (m.CommitDetail->Hash.empty() && m.CommitSelected >= 0 &&
      static_cast<size_t>(m.CommitSelected) < m.History.size())
    cd.gitCommitWanted = m.History[static_cast<size_t>(m.CommitSelected)].Hash;
  branches.gitBranches = m.Branches;
  branches.gitBranchSelected = m.BranchSelected;
  branches.gitBranchSelection.clear();
  branches.gitBranchRows.clear();
  stashes.setList(m.Stashes);
  // A list still loading for another repository never lands here (its task
  // answers only while that repository shows), so it leaves no spinner.
  stashDetail.gitStashLoading = false;
  stashDetail.gitStashFiles = m.StashFiles;
  stashDetail.gitStashFileChosen.assign(m.StashFiles.size(), false);
  stashes.gitStashCounts = m.StashCounts;
  stashes.gitStashSelected = m.StashSelected;
  stashes.gitStashSelection.clear();
  stashes.gitStashSearch = m.StashSearch;
  branches.gitBranchSearch = m.BranchSearch;
  worktrees.setWorktrees(m.Worktrees);
  remotes.gitRemotes = m.Remotes;
  if (m.Tab == WorkbenchTab::Changes && !m.SelectedPath.empty()) wb.restoreSelectedPath = m.SelectedPath;
  files.restoreFilesSession(m);
  files.ensureFilesState();
  files.rebuildFilesRows();
  workbench.syncGitRows();
}

bool App::showCachedRepo(const std::string& path) {
  Workbench& wb = workbench;
  auto it = wb.repoMemory.find(path);
  if (it == wb.repoMemory.end() || (!it->second.Ready && !it->second.Opening)) return false;
  const bool ready = it->second.Ready;
  applyRepoWorkspace(it->second);
  activateGitRepo(wb.shown().gitRepo.ID.empty() ? path : wb.shown().gitRepo.ID);
  // Its own open is still running and applies the result when it completes.
  if (!ready) return true;
  wb.shown().gitOpening = false;
  if (wb.shown().gitRepo.Root.empty()) return true;
  workbench.refreshGit();
  if (!wb.shown().gitRepo.Bare && files.filesChildren.empty()) files.reloadFilesRoot();
  // The preview of the repository left behind goes; the restored selection is read again.
  files.previewRestoredSelection();
  if (history.gitHistory.empty() && !history.gitHistoryReloading) history.reloadHistory();
  if (branches.gitBranches.empty()) branches.reloadBranches();
  if (stashes.gitStashes.empty()) stashes.reloadStashes();
  // Worktrees are added and removed from other tabs and outside the app: always read again.
  worktrees.reloadWorktrees();
  if (remotes.gitRemotes.empty()) remotes.reloadRemotes();
  workspace.applyPendingActivityCommit(path);
  workspace.applyPendingCodeMatch(path);
  return true;
}

void App::patchSession(const std::string& key, const std::function<void(repoSessionMemory&)>& change) {
  if (key.empty()) return;
  auto& memory = workbench.repoMemory;
  auto it = memory.find(key);
  // The map is ordered by key, so the fallback search always finds the same entry.
  if (it == memory.end())
    it = std::find_if(memory.begin(), memory.end(),
                      [&](const auto& e) { return e.second.Repo.ID == key || e.second.Repo.Root == key; });
  if (it == memory.end()) return;
  change(it->second);
}

void App::forgetRepoSessionsNotIn(const std::vector<std::string>& keep) {
  std::vector<std::string> drop;
  for (const auto& [key, _] : workbench.repoMemory)
    if (std::find(keep.begin(), keep.end(), key) == keep.end()) drop.push_back(key);
  for (const std::string& key : drop) forgetRepoSession(key);
}

void App::forgetRepoSessionsExcept(const std::string& key) { forgetRepoSessionsNotIn({key}); }

}  // namespace fq::views
