// What a screen may ask of the window it lives in. A screen keeps its state
// and its operations in its own struct; it reaches the window only through
// this context (handed to it when the window is made) and the other screens
// only through what they declare for others. The App implements it.
//
// Index:
//   [SECTION] Clock and menu entries
//   [SECTION] WindowContext: services and tasks, banner and toasts,
//             confirmation and dialogs, the shown repository, navigation
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "model/batch.h"
#include "model/change.h"
#include "model/repo.h"
#include "model/sync.h"
#include "views/confirm.h"
#include "views/interfaces.h"
#include "views/tasks.h"
#include "views/window_settings.h"

namespace fq::views {

// [SECTION] Clock and menu entries

// The clocks every timer of the window reads; tests replace them.
struct Clock {
  std::function<std::chrono::steady_clock::time_point()> Steady = [] { return std::chrono::steady_clock::now(); };
  std::function<std::chrono::system_clock::time_point()> Wall = [] { return std::chrono::system_clock::now(); };
};

// One entry of a context menu; an empty label is a separator.
struct MenuEntry {
  std::string Label;
  std::function<void()> Action;
};

// [SECTION] WindowContext

struct repoSessionMemory;

class WindowContext {
 public:
  virtual ~WindowContext() = default;

  // ---- services and tasks ----
  // The window's service interfaces; an absent one is null.
  virtual const window::Services& svc() const = 0;
  // Asks the shell for a frame; nothing without a shell.
  virtual void redraw() = 0;
  virtual const Clock& clocks() const = 0;
  // The settings as the window last applied them.
  virtual const WindowSettings& settingsView() const = 0;
  // Runs `work` on a task of its own; `done` runs on the interface thread.
  virtual CancelFunc background(const std::string& name, const TaskOptions& opts, WorkFunc work,
                                DoneFunc done) = 0;
  template <class T>
  CancelFunc background(const std::string& name, const TaskOptions& opts, TaskWork<T> work, TaskDone<T> done) {
    auto [w, d] = typedTask<T>(name, std::move(work), std::move(done));
    return background(name, opts, std::move(w), std::move(d));
  }

  // ---- banner and toasts ----
  virtual void reportError(const Err& err) = 0;
  virtual void clearError() = 0;
  virtual void ShowToast(const std::string& message) = 0;
  // Puts `text` on the clipboard and says so.
  virtual void copyToClipboard(const std::string& text) = 0;

  // ---- confirmation and dialogs ----
  virtual void requestConfirm(ConfirmPayload payload) = 0;
  // The frame of every modal dialog: title bar, close button, body.
  virtual void designModal(bool& open, const std::string& title, const std::function<void()>& body, float width,
                           float height, const char* id) = 0;
  // Tests and screenshot checks read what the frame drew; rows build probe
  // labels only while this is on.
  virtual bool probing() const = 0;

  // ---- the shown repository ----
  // A repository is shown and its open has landed.
  virtual bool repoReady() const = 0;
  virtual const model::Repo& shownRepo() const = 0;

  // ---- navigation ----
  virtual void showWorkbenchTab(int tab) = 0;
  // The History tab with `hash` selected and its detail loading.
  virtual void showCommit(const std::string& hash) = 0;

  // ---- the frame, for the screens ----
  // The banner's error code; empty when none is shown.
  virtual const std::string& bannerCode() const = 0;
  // A banner text of the screen's own, under `code`.
  virtual void showBanner(const std::string& message, const std::string& code) = 0;
  // A switch refused over local changes: the banner offers the changes and the stash.
  virtual void setBranchDirtyBlock(bool on) = 0;
  // In the compact layout the queue is a drawer over the viewer: a chosen row closes it.
  virtual void closeCompactQueue() = 0;
  // The workbench tab field alone: the route stays and nothing loads.
  virtual void setShownTab(int tab) = 0;
  // The settings view itself, for a switch a screen flips before it is stored.
  virtual WindowSettings& settingsMirror() = 0;
  virtual void updateSettings(std::function<Err(config::Settings&)> edit,
                              std::function<void(const config::Settings&)> after = {}) = 0;
  // The remote and worktree lists of the tool panels as last read.
  virtual const std::vector<model::Remote>& shownRemotes() const = 0;
  virtual const std::vector<model::WorktreeInfo>& shownWorktrees() const = 0;

  // ---- declared for others: the workbench (status, changes, staging, commit) ----
  // The shown repository's status as last read.
  virtual const model::Worktree& shownStatus() const = 0;
  // The status and the lists that follow it, read again.
  virtual void refreshGit() = 0;
  // The queue card's search texts of the history and branch tabs.
  virtual const std::string& historySearch() const = 0;
  virtual const std::string& branchSearch() const = 0;
  // A repository open is under way.
  virtual bool repoOpening() const = 0;
  // The last commit made in this window; empty once pushed or undone.
  virtual const model::Commit& lastCommit() const = 0;
  // The last commit was undone: it is forgotten, and its message comes back into an empty box.
  virtual void commitUndone(const std::string& subject) = 0;
  // Offers the undo of a destructive action that left the snapshot `s`.
  virtual void keepSnapshot(const model::Snapshot& s) = 0;
  // Changes the memory of a repository shown before; nothing when none is kept.
  virtual void patchSession(const std::string& key, const std::function<void(repoSessionMemory&)>& change) = 0;

  // ---- declared for others: the diff view ----

  // ---- declared for others: history, branches and compare ----
  virtual void reloadHistory() = 0;
  virtual void reloadBranches() = 0;
  // The branch list as last read.
  virtual const std::vector<model::Branch>& listedBranches() const = 0;
  // A history filtered on a branch that is gone goes back to the current branch.
  virtual void reconcileHistoryBranchFilter() = 0;
  virtual void compareBranchWithCurrent(const std::string& branch) = 0;
  virtual void clearCompareMark() = 0;
  virtual void openCompareRange(const std::string& oldRev, const std::string& oldLabel, const std::string& newRev,
                                const std::string& newLabel, const std::string& focusPath) = 0;
  virtual void openCreateBranchFrom(const std::string& start) = 0;
  virtual void requestCheckoutDetach(const std::string& rev) = 0;
  // Stand-ins of history and branch operations still being built (unbuilt.cpp).
  virtual void openCommitOnRemote(const std::string& hash) = 0;
  virtual void copyCommitLink(const std::string& hash) = 0;
  virtual void copyCommitRangePatch(const std::vector<std::string>& hashes) = 0;
  virtual void openBranchOnRemote(const std::string& branch) = 0;
  virtual void copyBranchLink(const std::string& branch) = 0;
  virtual void openCreatePullRequest(const std::string& branch) = 0;
  virtual void previewMergeBranch(const std::string& branch) = 0;
  virtual void mergeBranch(const std::string& branch, const std::string& mode) = 0;
  virtual void rebaseCurrentOnto(const std::string& branch) = 0;
  virtual void openRenameBranch(const std::string& branch) = 0;
  virtual void loadBranchCommits() = 0;

  // ---- declared for others: stashes, operation controls and the rebase plan ----
  virtual void requestRestoreCommitFile(const std::string& commit, const std::string& path) = 0;

  // ---- declared for others: conflicts and the split composer ----
  virtual bool canSplitCommit(const std::string& hash) const = 0;
  virtual void requestSplitCommit(const std::string& hash) = 0;

  // ---- declared for others: sync, push, clone, new repository and welcome ----
  virtual void runPush(const model::SyncRequest& req) = 0;
  virtual void pushToRemote(const std::string& remote) = 0;
};

}  // namespace fq::views
