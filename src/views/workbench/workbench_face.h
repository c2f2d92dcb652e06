// What other rooms may use of the workbench: its face, the rules and drawing
// pieces it lends them, and the window's memory of a repository it has shown.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/batch.h"
#include "model/change.h"
#include "model/commit.h"
#include "model/repo.h"
#include "model/sync.h"
#include "views/ui/design.h"
#include "views/frame/focus.h"
#include "views/ui/select_list.h"
#include "views/frame/shared.h"
#include "views/frame/interfaces.h"
#include "views/frame/window_context.h"
#include "model/diff.h"
#include "model/files.h"
#include "views/ui/diff_rows.h"
#include "views/history/commit_detail_face.h"
#include "views/files/files_browser_face.h"

namespace fq::views {

// What other screens may ask of the workbench: showing a change, staging and
// the commit bar, and the queue card. What they read of the shown repository
// (its status, the selected change, the snapshot notice, the refresh) is the
// frame's ShownRepo (frame/shown_repo.h).
struct WorkbenchFace {
  virtual void pullLFS() = 0;
  // The Changes tab with `path` of the status selected on its side and its diff shown.
  virtual void showGitChange(const std::string& path, bool staged) = 0;
  // The Changes tab on `path` of that side, its diff loaded from the start.
  virtual void showReviewedChange(const std::string& path, bool staged) = 0;
  // The change rows built again, for a setting they follow.
  virtual void syncGitRows() = 0;

  virtual void stageSelected() = 0;
  virtual void requestDiscard(const std::string& path) = 0;
  virtual void resolveConflictPath(const std::string& path, const std::string& choice) = 0;
  virtual void selectAdjacentConflict(int step) = 0;
  // The marker of the batch the changes queue runs; every batch action waits while it is set.
  virtual std::string& runningBatchOp() = 0;
  // A batch's outcome kept for its dialog and told in a toast.
  virtual void reportBatch(const model::BatchOutcome& outcome) = 0;

  // The commit made last in this window.
  virtual const model::Commit& lastCommit() const = 0;
  // The commit box takes `text` whole; nothing commits.
  virtual void fillCommitMessage(const std::string& text) = 0;
  virtual const std::string& commitMessage() const = 0;
  // The last commit was undone: it is forgotten, and its message comes back into an empty box.
  virtual void commitUndone(const std::string& subject) = 0;
  // The commit bar's offer to push a fresh commit ends: it was pushed.
  virtual void forgetLastCommitTime() = 0;

  // The keyboard focus of the workbench page.
  virtual WorkbenchFocus& workbenchFocus() = 0;
  // The queue card's tab, and the tab alone set: what it shows is loaded by
  // the caller (the window's showWorkbenchTab loads it and shows the page).
  virtual WorkbenchTab shownWorkbenchTab() const = 0;
  virtual void setShownWorkbenchTab(WorkbenchTab tab) = 0;
  // The queue's drawer of the narrow layout closes; the compact one closes
  // only in the compact layout, where the queue is a drawer over the viewer.
  virtual void closeQueueDrawer() = 0;
  virtual void closeCompactQueue() = 0;

 protected:
  ~WorkbenchFace() = default;
};

struct workbenchRow {
  std::string Header;  // group label, or folder name with "/"; empty for a file row
  int Count = 0;
  std::string Path;  // file: the change's path; header: "group:N"; folder: "N:dir"
  bool Staged = false;
  int Change = -1;  // index into the status's changes
  int Group = 0;    // 0 staged, 1 unstaged, 2 conflicts
  bool Dir = false;
  int Depth = 0;

  bool isFile() const { return Header.empty(); }
  std::string key() const;
  std::string label() const;
};

using workbenchRows = std::vector<workbenchRow>;


// What a window remembers of one repository it has shown.
struct repoSessionMemory {
  // The key its commit draft is kept under: the path it was opened by.
  std::string DraftKey;
  bool HasTab = false;
  WorkbenchTab Tab = WorkbenchTab::Files;
  std::string SelectedPath;
  bool Ready = false;
  bool Opening = false;
  model::Repo Repo;
  bool StatusWait = false;
  bool StatusStale = false;
  Shared<model::Worktree> Status;
  Shared<workbenchRows> Rows;
  int Selected = -1;
  std::string Search;
  std::map<std::string, bool> Collapsed;
  bool DiffStaged = false;
  Shared<model::Diff> Diff;
  Shared<diffRows> DiffRows;
  Shared<diffExtras> DiffExtras;
  hunkFolds DiffFolds;
  bool DiffDeferred = false;  // the diff was never read for the selection: the Changes tab reads it
  bool HistoryStale = false;
  bool HistoryAll = false;
  std::vector<model::CommitInfo> History;
  std::string HistoryPath, HistoryRef, HistoryBranch, HistoryBranchLabel, HistorySearch;
  bool HistoryHasMore = false, HistoryReloading = false;
  uint64_t HistorySeq = 0;
  int CommitSelected = -1;
  Shared<model::CommitDetail> CommitDetail;
  Shared<commitDetailRows> CommitRows;
  bool CommitIgnoreWS = false;
  std::vector<model::Branch> Branches;
  int BranchSelected = -1;
  std::vector<model::Stash> Stashes;
  std::vector<model::CommitFile> StashFiles;
  std::map<std::string, int> StashCounts;
  int StashSelected = -1;
  std::string StashSearch;
  std::string BranchSearch;
  std::vector<model::WorktreeInfo> Worktrees;
  std::vector<model::Remote> Remotes;
  // The file tree, so a tab switch shows it at once.
  std::string FilesRepoID;
  std::vector<fileTreeRow> FilesRows;
  int FilesSelected = -1;
  std::string FilesSelectedPath;
  bool FilesSelectedDir = false;
  std::map<std::string, bool> FilesExpanded;
  filesChildrenMap FilesChildren;
  std::map<std::string, bool> FilesDirLoading;
  std::map<std::string, std::string> FilesBadges;
  bool FilesLoading = false;
  bool FilesTreeTruncated = false;
  uint64_t FilesTreeGen = 0;
  // The Files tab's search: its text and hits; `FilesSearchDue` when they
  // were still being read and the search runs again on return.
  std::string FilesQuery;
  std::vector<model::FileMatch> FilesMatches;
  int FilesSearchFiles = 0;
  bool FilesSearchTruncated = false;
  int FilesMatchSelected = -1;
  bool FilesSearchDue = false;
};

// The shown branch as the title bar and the confirmations name it.
std::string branchLabelOf(const model::Repo& r, const model::Worktree& st);
// The last element of a path, "/" or "\" separated; used in log records.
std::string repoName(const std::string& path);
// Folder part (without a trailing "/"; "." is empty) and file name.
std::pair<std::string, std::string> changePathParts(const std::string& path);
// The status letter chip: its letter and colours (the palette token names the text colour).
struct statusChipLook {
  std::string letter;
  Color fill, text;
  std::string token;
};
statusChipLook statusChipStyle(const model::Change& c);
statusChipLook statusChipStyle(const model::Change& c, bool staged);
void statusChip(const model::Change& c);
void statusChip(const model::Change& c, bool staged);

std::string shortenChangeDir(const std::string& dir);
// The letter of the side a row shows: a file added to the index and edited
// since is "A" in the staged group and "M" in the unstaged one.
std::string_view changeSideLetter(const model::Change& c, bool staged);

}  // namespace fq::views
