// What a repository switch empties of the workbench.
#include "views/workbench/workbench.h"

namespace fq::views {

void Workbench::ResetContents() {
  // A count still running belongs to the repository being left, so it is stopped before its handle
  // is dropped.
  if (gitStatsCancel) gitStatsCancel();
  gitStatsCancel = nullptr;
  gitStatsCounting = false;
  shown().gitStatus = {};
  gitRows = {};
  gitSelected = -1;
  gitSearch.clear();
  gitCollapsedDirs = {};
  shown().gitSelectedPath.clear();
  restoreSelectedPath.clear();
  gitChosen.clear();
  gitListAnchor = -1;
  gitMenuRow = -1;
}

void Workbench::ResetChecks() {
  shown().gitPendingBatch = {};
  pendingRepoID.clear();
  lfsUsed = false;
  // Reset to true, unlike lfsUsed: before a check has answered, LFS is not reported missing.
  lfsInstalled = true;
  lfsPending = 0;
  lfsRepoID.clear();
}

}  // namespace fq::views
