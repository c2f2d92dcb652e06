// State of the stash detail pane beside the stash list (the selected entry's
// files and what they allow), the branch-from-stash dialog, the hunk picker
// and the notice a hunk restore leaves, with the plain rules they are built from.
#pragma once

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "model/commit.h"
#include "model/diff.h"
#include "model/stashselection.h"
#include "model/sync.h"
#include "views/frame/window_context.h"
#include "views/stashes/stash_detail_face.h"

namespace fq::views {

struct WorkbenchFace;

struct CommitDetailFace;

// [SECTION] Rules

// A file whose hunks can be picked: a text change that is neither a deletion
// nor a rename, with lines added or removed.
bool stashFileAllowsHunks(const model::CommitFile& f);
// A file row's tooltip: the path, and "+a −d" below it for a text change with lines.
std::string stashFileTooltip(const model::CommitFile& f);
// The '+' and '-' lines of a hunk.
std::pair<int, int> stashHunkCounts(const model::Hunk& h);
// The first `limit` added or removed lines of a hunk, as the picker's card shows them.
// Their texts point into `h`.
std::vector<model::DiffLine> stashHunkPreview(const model::Hunk& h, size_t limit);
// One whole-hunk operation per checked hunk that the diff still has, in hunk order.
std::vector<model::DiffOp> chosenStashHunkOps(const std::vector<bool>& chosen, size_t hunks);
// The paths of the checked files, in list order.
std::vector<std::string> chosenStashPaths(const std::vector<model::CommitFile>& files,
                                          const std::vector<bool>& chosen);

// [SECTION] Screen state

// How many added or removed lines a hunk card shows.
inline constexpr size_t kStashHunkPreviewLines = 6;

struct StashesFace;

struct StashDetailLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<CommitDetailFace> commitDetailFace;
  Link<StashesFace> stashesFace;
};

struct StashDetail : StashDetailFace, StashDetailLinks {
  explicit StashDetail(const StashDetailLinks& links) : StashDetailLinks(links) {}

  // The selected stash's files as the last completed load returned them, one check each.
  std::vector<model::CommitFile> gitStashFiles;
  std::vector<bool> gitStashFileChosen;
  // Raised by every load; a result applies only while it still holds that load's value.
  std::atomic<uint64_t> gitStashSeq{0};
  bool gitStashLoading = false;
  // Read by apply and pop.
  bool gitStashRestoreIndex = false;

  // The branch-from-stash dialog.
  bool stashBranchOpen = false, stashBranchBusy = false;
  std::string stashBranchName;

  // The hunk picker: one file of one stash, its diff and one check per hunk.
  bool stashHunksOpen = false, stashHunksLoading = false;
  std::string stashHunksRef, stashHunksPath;
  model::Diff stashHunksDiff;
  std::vector<bool> stashHunksChosen;

  // The last successful hunk restore, and the entry it came from; shown while
  // the selected stash is that entry. Refs renumber when a stash is popped or
  // dropped, so the ref alone would put the notice on the next stash.
  model::RestoreStashSelectionResult stashRestoreResult;
  model::Stash stashRestoreStash;

  // The row whose menu is open.
  std::string fileMenuPath;

  // What a repository switch empties: a file list still loading is ignored.
  void Reset();
  // The dialogs and the notice of a repository that is no longer shown.
  void Close();
  // The picker goes with its ref, path, diff and checks.
  void closeStashHunks();

  // For the stash list (stash_detail.cpp).
  void loadStashFiles() override;
  bool stashRestoreIndex() const override { return gitStashRestoreIndex; }
  void clearStashFileChoices() override { gitStashFileChosen.assign(gitStashFileChosen.size(), false); }
  // The detail area of the Stash tab.
  void stashDetailPane() override;

  // The branch from a stash and the hunk picker (stash_dialogs.cpp).
  void openStashBranch();
  void requestStashBranch();
  void createStashBranch();
  void openStashHunks(const std::string& ref, const std::string& path);
  void loadStashHunkDiff();
  void requestRestoreStashHunks();
  void runRestoreStashHunks(const RestoreStashHunksConfirm& confirmed);
  // The window's dialog pass.
  void stashBranchModal();
  void stashHunksModal();

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const StashBranchConfirm& p);
  ConfirmEntry confirmEntry(const RestoreStashHunksConfirm& p);
 private:
  // The file list's own row selection; the checks are gitStashFileChosen.
  int fileSelected_ = -1;
  std::set<std::string> fileKeys_;
  // The picker's cards, as the list lays them out: where each starts, and the total.
  std::vector<float> hunkTops_;
  int hunkSelected_ = -1;
  std::set<std::string> hunkKeys_;
  void stashFileRows(const std::string& ref);
  void stashRestoreNotice(const model::Stash& st);
};

}  // namespace fq::views
