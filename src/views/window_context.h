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
#include "model/diff.h"
#include "model/repo.h"
#include "model/sync.h"
#include "views/confirm.h"
#include "views/diff_rows.h"
#include "views/focus.h"
#include "views/interfaces.h"
#include "views/tasks.h"
#include "views/window_settings.h"

namespace fq::views {

struct repoSessionMemory;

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
  // The shown repository is still being opened: its lists are yet to come.
  virtual bool repoOpening() const = 0;
  // A list asked for takes the keyboard focus when it is next drawn.
  virtual WorkbenchFocus& focusState() = 0;
  // In the compact layout the side column is a drawer; a selection in it closes it.
  virtual void closeCompactDrawer() = 0;
  // The linked worktrees of the shown repository, as last listed.
  virtual const std::vector<model::WorktreeInfo>& worktrees() const = 0;
  // `path` names the shown repository, by its folder or its id.
  virtual bool isShownRepo(const std::string& path) const = 0;
  virtual void openRepo(const std::string& path) = 0;
  // Shows `path` in the desktop's file manager.
  virtual void revealPath(const std::string& path) = 0;
  // Edits what the window remembers of repository `key`, which need not be the shown one.
  virtual void patchSession(const std::string& key, const std::function<void(repoSessionMemory&)>& change) = 0;
  // Reports `err` and reads the status again: a failed command can still have changed it.
  virtual void gitOpFailed(const Err& err) = 0;
  // The banner shows `message` under `code`: a refusal that is no error value,
  // or a text of its own for an error just reported.
  virtual void showBannerText(const std::string& message, const std::string& code) = 0;
  // The command the banner offers to copy after a failed abort; empty for none.
  virtual void setAbortCommand(const std::string& command) = 0;
  // The maintenance panel and the recovery list (screens still being built).
  virtual bool maintenanceShown() const = 0;
  virtual void loadRepoDoctor() = 0;
  virtual void reloadRecovery() = 0;

  // ---- declared for others: the workbench (status, changes, staging, commit) ----
  // The shown repository's status as last read.
  virtual const model::Worktree& shownStatus() const = 0;
  // The status and the lists that follow it, read again.
  virtual void refreshGit() = 0;
  // The Stash tab's search; the workbench's search field edits it.
  virtual const std::string& stashSearch() const = 0;
  virtual void clearStashSearch() = 0;
  // The change the diff shows (an empty path for none) and whether it is its staged side.
  virtual const std::string& selectedChangePath() const = 0;
  virtual bool selectedChangeStaged() const = 0;
  // Offers the way back to what a command just saved.
  virtual void keepSnapshot(const model::Snapshot& s) = 0;
  // True, and reported, when the shown repository is bare.
  virtual bool rejectIfBare() = 0;

  // ---- declared for others: the diff view ----
  virtual const model::Diff& shownDiff() const = 0;
  // The rows chosen in the shown diff.
  virtual size_t diffChosenCount() const = 0;
  virtual void clearDiffChosen() = 0;
  virtual std::vector<stageHunkOp> collectStageOpsFromChosen() = 0;
  // Why hunk and line staging is off for the shown diff; empty when it is on.
  virtual std::string diffPartialStageBlock() const = 0;
  // True when `err` says the diff changed under the command: it is reported
  // and the diff read again.
  virtual bool handleStaleDiff(const Err& err) = 0;
  virtual void loadGitDiff() = 0;

  // ---- declared for others: history, branches and compare ----
  virtual void reloadHistory() = 0;
  virtual void reloadBranches() = 0;
  // The branches as last listed, local and remote.
  virtual const std::vector<model::Branch>& branchList() const = 0;
  virtual void clearCommitSelection() = 0;

  // ---- declared for others: stashes, operation controls and the rebase plan ----

  // ---- declared for others: conflicts and the split composer ----

  // ---- declared for others: sync, push, clone, new repository and welcome ----
};

}  // namespace fq::views
