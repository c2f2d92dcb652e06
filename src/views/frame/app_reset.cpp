// Per-repository state reset: what a repository switch empties and which
// dialogs it closes, one screen at a time.
#include "views/frame/app.h"

namespace fq::views {

void App::resetRepoContents() {
  // Changes.
  workbench.ResetContents();
  diffView.Reset();
  workbench.ResetCommitBar();
  diffView.media.ResetRepo();
  gitBatchBanner = false;
  batchDialog.Reset();
  // History and branches.
  history.Reset();
  commitDetail.Reset();
  branches.Reset();
  branchDetail.Reset();
  // Stashes.
  stashes.Reset();
  stashDetail.Reset();
  // The queue's searches are the repository's, as its filters are.
  stashes.gitStashSearch.clear();
  history.gitHistorySearch.clear();
  branches.gitBranchSearch.clear();
  // Worktrees and remotes.
  worktrees.setWorktrees({});
  remotes.gitRemotes.clear();
  // Files.
  files.resetFilesState();
  files.filesRepoID.clear();
}

void App::closeRepoOverlays() {
  // The tool panels close; the recovery, reflog and output lists stay until
  // their next opening, the health panel forgets its scan. A busy flag is the
  // left repository's action's, whose late answer leaves it alone.
  healthPanel.Reset();
  recoveryPanel.recoveryOpen = false;
  recoveryPanel.recoveryBusy = false;
  reflogPanel.reflogOpen = false;
  outputPanel.outputOpen = false;
  lfsPanel.Reset();
  aiPane.CloseForRepo();
  changeReview.CloseForRepo();
  batchDialog.Close();
  branchDetail.Close();
  stashDetail.Close();
  bundles.Close();
  closeConfirm();
  settingsWindow.ResetRepo();
  patchActions.Reset();
  hooksPanel.Reset();
  sparsePanel.Reset();
  configPanel.Reset();
  reword.Reset();
  rewriteJournal.Close();
  mergeDialog.Close();
  shownState.gitLastSnapshot = {};
  shownState.gitSnapshotAt = {};
  workbench.ResetChecks();
  quick.CloseForRepo();
  files.ResetOps();
  conflicts.Close();
  conflictPane.Reset();
  compare.Close();
  remotes.CloseForRepo();
  tags.CloseForRepo();
  blame.CloseForRepo();
  history.gitCommitFocus.clear();
  commitDetail.CloseOverlays();
  threeWay.Close();
  sync.CloseDialogs();
  // A plan names another repository's commits and findings; a confirmation
  // already under way still pushes the plan it was given.
  pushPreflight.Reset();
  rebasePlan.Reset();
  rerere.Close();
  bisectRun.Close();
  worktrees.CloseForRepo();
  submodules.CloseForRepo();
}

}  // namespace fq::views
