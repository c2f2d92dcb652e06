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
#include <map>
#include <string>
#include <utility>

#include "apperr/error.h"
#include "model/change.h"
#include "model/repo.h"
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
  // The banner for a failed git operation, and the status read again.
  virtual void gitOpFailed(const Err& err) = 0;
  // The window's size in pixels as the last frame found it; 0 before the first.
  virtual std::pair<float, float> windowSize() const = 0;

  // ---- declared for others: the workbench (status, changes, staging, commit) ----
  // The shown repository's status as last read.
  virtual const model::Worktree& shownStatus() const = 0;
  // The status and the lists that follow it, read again.
  virtual void refreshGit() = 0;

  // ---- declared for others: the diff view ----
  // The shown diff read again for the selected change.
  virtual void loadGitDiff() = 0;

  // ---- declared for others: history, branches and compare ----
  virtual void reloadHistory() = 0;

  // ---- declared for others: stashes, operation controls and the rebase plan ----
  // The reword dialog's messages waiting for the paused rebase to stop at their commits.
  virtual const std::map<std::string, std::string>& rebaseRewordPending() const = 0;

  // ---- declared for others: conflicts and the split composer ----
  // Whether the split composer opens for a commit of the history or the
  // rebase's edit stop, and its opening.
  virtual bool canSplitCommit(const std::string& hash) const = 0;
  virtual bool canSplitRebaseHead(const std::string& hash) const = 0;
  virtual void requestSplitCommit(const std::string& hash) = 0;
  // The blocks dialog or the three-way editor on a conflicted path.
  virtual void openConflictBlocks(const std::string& path) = 0;
  virtual void openThreeWay(const std::string& path) = 0;
  // The conflict suggestions: their state for the path a dialog opens, read
  // again once the dialog has loaded, made stale by a write, and asked for.
  virtual void prepareConflictAI(const std::string& path) = 0;
  virtual void recheckConflictAI(const std::string& path) = 0;
  virtual void markConflictAIStale(const std::string& path) = 0;
  virtual bool conflictAISuggestEnabled(bool busy, bool hasBlocks) const = 0;
  virtual void suggestConflictWithAI() = 0;

  // ---- declared for others: sync, push, clone, new repository and welcome ----
};

}  // namespace fq::views
