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
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "apperr/error.h"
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
  // The banner with a message of its own, no error behind it.
  virtual void ShowError(const std::string& message) = 0;
  // The shell's folder picker; nothing without a shell.
  virtual void pickFolder(const std::string& title, PickedFunc done) = 0;
  virtual void openRepo(const std::string& path) = 0;
  // The banner for a failed command, and the status read again: the command
  // may have changed the work tree before it failed.
  virtual void gitOpFailed(const Err& err) = 0;
  // The banner's two states that come with their own buttons: no upstream to
  // pull from (set one), and a branch diverged from its upstream (pull or force).
  virtual void showNoUpstreamBlock(const std::string& text) = 0;
  virtual void clearNoUpstreamBlock() = 0;
  virtual void showDivergedBlock(const std::string& text) = 0;
  // The settings as last read, beside the settings view's drafts.
  virtual const config::Settings& settingsSnapshot() const = 0;
  // The remotes of the shown repository as last listed.
  virtual const std::vector<model::Remote>& shownRemotes() const = 0;
  // A shell runs the window's tasks and frames; without one a wait would never end.
  virtual bool hasShell() const = 0;
  // Steps that may outlive the window hold this and do nothing once it is gone.
  virtual std::weak_ptr<int> lifeToken() const = 0;

  // ---- declared for others: the workbench (status, changes, staging, commit) ----
  // The shown repository's status as last read.
  virtual const model::Worktree& shownStatus() const = 0;
  // The status and the lists that follow it, read again.
  virtual void refreshGit() = 0;
  // The commit bar's offer to push a fresh commit ends: it was pushed.
  virtual void forgetLastCommitTime() = 0;
  // When the shown repository was opened; zero until it is known.
  virtual std::chrono::system_clock::time_point repoOpenedAt() const = 0;
  virtual void setRepoOpenedAt(std::chrono::system_clock::time_point at) = 0;

  // ---- declared for others: the diff view ----

  // ---- declared for others: history, branches and compare ----
  virtual void reloadHistory() = 0;
  virtual void reloadBranches() = 0;

  // ---- declared for others: stashes, operation controls and the rebase plan ----

  // ---- declared for others: conflicts and the split composer ----

  // ---- declared for others: sync, push, clone, new repository and welcome ----
  // A cancelled exchange: no banner, a toast says so.
  virtual void syncCanceled() = 0;
  // The push-as dialog's scan or push ended; `closeDialog` when HEAD was pushed.
  virtual void pushAsEnded(bool closeDialog) = 0;
  virtual void startPushPreflightTarget(const std::string& repoID, const model::SyncRequest& req,
                                        const model::PushTarget& target) = 0;
  // A scan or a confirmed push of the preflight runs.
  virtual bool pushPreflightBusy() const = 0;
};

}  // namespace fq::views
