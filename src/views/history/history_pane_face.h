// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/change.h"
#include "model/commit.h"
#include "model/diff.h"
#include "model/graph.h"
#include "model/repo.h"
#include "model/sync.h"
#include "views/ui/design.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"
#include "views/ui/row_menu.h"

namespace fq::views {

// What other screens may ask of the history tab.
struct HistoryFace {
  virtual void reloadHistory() = 0;
  // The history and branch lists again, after the refs moved outside the app.
  virtual void reloadRefViews() = 0;
  // The search text of the queue card's History tab, which the workbench draws.
  virtual std::string& historySearchText() = 0;
  virtual void historySearchChanged() = 0;
  virtual void historyPane() = 0;
  virtual void showFileHistory(const std::string& path) = 0;
  virtual void showFileHistoryAt(const std::string& path, const std::string& rev) = 0;
  virtual void undoLastCommit() = 0;
  // The History tab with `hash` selected and its detail loading.
  virtual void showCommit(const std::string& hash) = 0;
  virtual const std::vector<model::CommitInfo>& shownHistory() const = 0;
  // A first page is on its way.
  virtual bool historyReloading() const = 0;
  // Whether more rows than those loaded remain, and how many the history holds
  // in all (-1 until counted).
  virtual bool historyHasMore() const = 0;
  virtual int64_t historyTotal() const = 0;
  virtual void clearCommitSelection() = 0;
  // A history filtered on a branch that is gone goes back to the current branch.
  virtual void reconcileHistoryBranchFilter() = 0;
  // The commit operations the commit detail's menu hands its commit to.
  virtual void markCompareBase(const std::string& rev, const std::string& label) = 0;
  virtual void openCompareWith(const std::string& rev, const std::string& label) = 0;
  virtual void compareBranchWithCurrent(const std::string& branch) = 0;
  virtual void clearCompareMark() = 0;
  virtual void requestSoftReset(const std::string& target) = 0;
  virtual void cherryPickCommit(const std::string& hash) = 0;
  virtual std::vector<MenuEntry> revertMenu(const std::string& hash, const std::vector<std::string>& parents) = 0;

 protected:
  ~HistoryFace() = default;
};

// What other screens may ask of the branches tab.
struct BranchesFace {
  virtual void reloadBranches() = 0;
  // The search text of the queue card's Branches tab, which the workbench draws.
  virtual std::string& branchSearchText() = 0;
  virtual void branchesPane() = 0;
  virtual const std::vector<model::Branch>& shownBranches() const = 0;
  // The branch the branch list has selected; null for none.
  virtual const model::Branch* selectedBranch() const = 0;
  virtual void switchBranch(const std::string& name) = 0;
  // Asks to delete a local branch once git's merged check has answered.
  virtual void requestDeleteBranch(const std::string& name) = 0;
  // The branch a merge preview merges into: the status's branch, else the
  // open repository's; empty when neither is known.
  virtual std::string mergePreviewTarget() const = 0;
  virtual void openCreateBranchFrom(const std::string& start) = 0;
  virtual void requestCheckoutDetach(const std::string& rev) = 0;

 protected:
  ~BranchesFace() = default;
};

// Whether a status of the same repository shows its refs moved (a commit,
// amend, reset, checkout or fetch made elsewhere), so the lists built from
// them are out of date.
bool refsMovedBetween(const model::Worktree& before, const model::Worktree& after);
struct upstreamParts {
  std::string remote, branch;
  bool ok = false;
};
upstreamParts splitUpstreamWith(const std::vector<model::Remote>& remotes, std::string_view name);

}  // namespace fq::views
