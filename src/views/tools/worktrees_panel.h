// The worktrees panel: the shown repository's worktree list (which the queue
// footer, the branch commands and the Stash tab read), its filter, single and
// multiple selection, the add and move forms, locking, pruning, removal of
// one or several worktrees, and the repair dialog of a moved one.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/repo.h"
#include "model/repoadmin.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"
#include "views/tools/worktrees_panel_face.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;

// Positions in `list` whose path, branch or head holds the trimmed,
// lower-cased filter, in list order.
std::vector<int> filterWorktreeIndexes(const std::vector<model::WorktreeInfo>& list, std::string_view search);
// The chosen paths that a removal may act on, in list order: neither the
// current worktree nor a missing one counts.
std::vector<std::string> removableWorktreePaths(const std::vector<model::WorktreeInfo>& list,
                                                const std::set<std::string>& chosen);
// The filtered position of the first current worktree; -1 when the filter hides it or there is none.
int currentWorktreeRow(const std::vector<model::WorktreeInfo>& list, const std::vector<int>& filtered);
// The folder above a missing worktree that the file manager shows; empty when
// there is nothing sensible to show.
std::string worktreeParentFolder(std::string_view path);
// The line under a row's path: the branch, else the head's first 8 characters.
std::string worktreeRefLine(const model::WorktreeInfo& w);

struct WorktreesPanelLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
};

struct WorktreesPanel : WorktreesFace, WorktreesPanelLinks {
  explicit WorktreesPanel(const WorktreesPanelLinks& links) : WorktreesPanelLinks(links) {}

  bool worktreesOpen = false;
  std::vector<model::WorktreeInfo> gitWorktrees;
  // A position among the filtered rows; -1 or beyond them means none.
  int gitWorktreeSelected = -1;
  // The multiple selection: the paths of the chosen rows, and where Shift extends from.
  std::set<std::string> gitWorktreeSelection;
  int gitWorktreeAnchor = -1;
  std::string gitWorktreeSearch;
  // The add form; the start point is set only by the commit menu.
  std::string gitWorktreePath, gitWorktreeTarget, gitWorktreeBranch;
  bool gitWorktreeNewBranch = false;
  std::string gitWorktreeMovePath;
  bool worktreeRepairOpen = false, worktreeRepairBusy = false;
  std::string worktreeRepairTarget, worktreeRepairPath;

  // The list of another repository shown; the panel's own state stays.
  void setWorktrees(std::vector<model::WorktreeInfo> list);
  // A repository switch closes both dialogs and empties the list and forms.
  void CloseForRepo();

  const std::vector<model::WorktreeInfo>& shownWorktrees() const override { return gitWorktrees; }
  void openWorktrees() override;
  void openWorktreeAt(const std::string& hash) override;
  void reloadWorktrees() override;
  // Kept until the list or the filter changes.
  const std::vector<int>& filteredWorktreeIndexes();
  const model::WorktreeInfo* selectedWorktree();
  std::vector<std::string> selectedWorktreePaths() const {
    return removableWorktreePaths(gitWorktrees, gitWorktreeSelection);
  }
  void worktreeSearchChanged();

  void createWorktree();
  void moveWorktree();
  void toggleWorktreeLock();
  void unlockWorktree(const std::string& path);
  void pruneWorktrees();
  void requestRemoveWorktree();
  // Unforced: a worktree holding files of its own is kept, and the forced
  // removal, which saves them first, is offered with what they are.
  void removeWorktree(const std::string& path);
  void forceRemoveWorktree(const std::string& path);
  void requestRemoveWorktrees(const std::vector<std::string>& paths);
  // Unforced: git keeps a worktree with changes and says so.
  void removeWorktrees(const std::vector<std::string>& paths);
  void openSelectedWorktree();
  void revealSelectedWorktreeParent();
  void openWorktreeRepair();
  void chooseWorktreeRepairPath();
  void repairWorktree();

  void worktreesModal();
  void worktreeRepairModal();

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const RemoveWorktreeConfirm& p);
  ConfirmEntry confirmEntry(const ForceRemoveWorktreeConfirm& p);
  ConfirmEntry confirmEntry(const UnlockWorktreeConfirm& p);
  ConfirmEntry confirmEntry(const RemoveWorktreesConfirm& p);
  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  uint64_t listRev_ = 0;
  FilteredRows shown_;
  // Where each filtered row starts: a missing worktree's row is taller.
  std::vector<float> tops_;
  void worktreesLoaded(std::vector<model::WorktreeInfo> list);
  void worktreeList();
  void worktreeForms();
  void worktreeActions();
  // The shared ending of the single-request actions.
  void runWorktreeRequest(const char* task, model::WorktreeRequest req, std::function<void()> done);
};

}  // namespace fq::views
