// State of the branch detail pane beside the branch list (the selected
// branch's newest commits and its commit count) and of the rename dialog.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "model/commit.h"
#include "views/frame/window_context.h"
#include "views/history/branch_detail_face.h"

namespace fq::views {

struct WorkbenchFace;

// The newest commits of a branch the pane lists.
inline constexpr int kBranchLogCommits = 3;
// How many characters of the current branch's commit the action row shows.
inline constexpr size_t kBranchHeadHashLength = 8;

struct WorktreesFace;

struct BranchesFace;
struct MergeFace;

struct BranchDetailPaneLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<BranchesFace> branchesFace;
  Link<MergeFace> mergeFace;
  Link<WorktreesFace> worktreesFace;
};

struct BranchDetailPane : BranchDetailFace, BranchDetailPaneLinks {
  explicit BranchDetailPane(const BranchDetailPaneLinks& links) : BranchDetailPaneLinks(links) {}

  std::vector<model::CommitInfo> gitBranchCommits;
  int64_t gitBranchTotal = 0;
  // Raised by every load; only the newest load's completion touches the pane.
  std::atomic<uint64_t> gitBranchSeq{0};
  bool gitBranchLoading = false;
  // The rename dialog; `branchRenameError` is git's refusal of the name it was sent.
  std::string branchRenameFrom, branchRenameTo, branchRenameError;
  bool branchRenameOpen = false, branchRenameBusy = false;

  // What a repository switch empties: a load still in flight is ignored.
  void Reset() {
    gitBranchCommits.clear();
    gitBranchTotal = 0;
    gitBranchSeq.fetch_add(1);
    gitBranchLoading = false;
  }
  // The overlays of a repository close: a rename typed for its branch goes with it.
  void Close() {
    branchRenameOpen = branchRenameBusy = false;
    branchRenameFrom.clear();
    branchRenameTo.clear();
    branchRenameError.clear();
  }

  // For the branch list: the selected branch's commits and count, read again.
  void loadBranchCommits() override;
  // The main pane of the branches tab.
  void branchDetailPane() override;
  // For the branch menu.
  void openRenameBranch(const std::string& name) override;
  // Why the typed name cannot replace the branch's (git's ref rules, another
  // branch of that name, the same name); empty when it can or nothing is typed.
  std::string renameBranchProblem() const;
  void renameBranch();
  // The window's dialog pass.
  void branchRenameModal();
};

// The rename dialog's button: a trimmed name that differs from the old one.
bool renameBranchReady(const std::string& from, const std::string& to);

}  // namespace fq::views
