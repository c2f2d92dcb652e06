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
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "model/repo.h"
#include "views/frame/confirm.h"
#include "views/ui/design.h"
#include "views/frame/interfaces.h"
#include "views/frame/link.h"
#include "views/frame/tasks.h"
#include "views/frame/window_settings.h"

namespace fq::views {

struct repoSessionMemory;
class ShownRepo;

// [SECTION] Clock and menu entries

// The clocks every timer of the window reads; tests replace them.
struct Clock {
  std::function<std::chrono::steady_clock::time_point()> Steady = [] { return std::chrono::steady_clock::now(); };
  std::function<std::chrono::system_clock::time_point()> Wall = [] { return std::chrono::system_clock::now(); };
};

// The banner's states that come with their own buttons: a switch refused over
// local changes (the changes and the stash), no upstream to pull from (set
// one), a branch diverged from its upstream (pull or force), a failed abort
// (its command to copy) and a batch with failures (its details).
enum class BannerBlock { BranchDirty, NoUpstream, Diverged, AbortCommand, Batch };

// The error banner as it stands: its text, its code, and whether it stays
// through a successful refresh (a state with buttons of its own, or a code
// that outlives one).
struct BannerView {
  const std::string& message;
  const std::string& code;
  bool kept = false;
};

// A toast's button: its label, what a click does, and the colour it gives the
// toast ("success", "error").
struct ToastButton {
  std::string Label;
  std::function<void()> Action;
  std::string Type;
};

// [SECTION] WindowContext

// The queue card's tabs, in their order on the card and on Ctrl+1 to Ctrl+5.
enum class WorkbenchTab { Files, Changes, History, Branches, Stashes };

// The user's text for the error's code (errors.cpp).
std::string errorText(const Err& err);

class WindowContext {
 public:
  virtual ~WindowContext() = default;

  // ---- services and tasks ----
  // The window's service interfaces; an absent one is null.
  virtual const ports::Services& svc() const = 0;
  // Asks the shell for a frame; nothing without a shell.
  virtual void redraw() = 0;
  virtual const Clock& clocks() const = 0;
  // The settings as the window last applied them. A screen that changes one
  // of its own settings writes it here, so the view takes the value at once,
  // and the store through updateSettings.
  virtual WindowSettings& settingsView() = 0;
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
  // Both toasts are the interface thread's. ShowToast drops a blank message
  // and asks for a frame, for a completion that lands between frames.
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
  // Ready, and git stands behind it: a git folder, a bare repository, or a branch or head.
  virtual bool gitAvailable() const = 0;
  virtual const model::Repo& shownRepo() const = 0;
  // What every screen reads of the shown repository and the one step that shows another (shown_repo.h).
  virtual ShownRepo& shown() = 0;

  // ---- navigation ----
  virtual void showWorkbenchTab(WorkbenchTab tab) = 0;

  // ---- the frame, for the screens ----
  // Closes the confirmation when it is still of that kind.
  virtual void closeConfirmKind(std::string_view kind) = 0;
  // The settings as last stored, and a change written behind the interface.
  virtual const config::Settings& storedSettings() const = 0;
  virtual void updateSettings(std::function<Err(config::Settings&)> edit,
                              std::function<void(const config::Settings&)> after = {}) = 0;
  // The banner as it stands; a screen that words a failure its own way replaces it.
  virtual BannerView banner() const = 0;
  // The banner's text and code alone; the flags of its buttons stay.
  virtual void setBanner(const std::string& text, const std::string& code) = 0;
  // Turns one of the banner's states with buttons of its own on or off. A
  // state turned on takes `text` as the banner's text, its code cleared; a
  // failed abort takes it as the command it offers to copy instead, and a
  // refused switch keeps the failure's text.
  virtual void setBannerBlock(BannerBlock block, bool on, const std::string& text = {}) = 0;
  virtual void ShowError(const std::string& message) = 0;
  // The banner of a failed git command, then the status read again.
  virtual void gitOpFailed(const Err& err) = 0;
  // The toast the next frame shows, from within a frame; it asks for no frame
  // itself. Without a button it keeps a button already waiting.
  virtual void postToast(const std::string& message, ToastButton button = {}) = 0;
  // The memory of a repository no longer shown, changed in place.
  virtual void patchSession(const std::string& key, const std::function<void(repoSessionMemory&)>& change) = 0;
  // The shell's side of the window (textures, links); null without a shell,
  // and then nothing runs the window's tasks and frames: a wait would never end.
  // A task that asks it from its own thread holds a share.
  virtual const std::shared_ptr<ports::Host>& sharedHost() const = 0;
  ports::Host* windowHost() const { return sharedHost().get(); }
  // Posts a step to the interface thread from any task; the step does not
  // run once the window is gone.
  virtual std::function<void(Step)> mainPoster() const = 0;
  // Expires with the window: work handed to other owners checks it before it calls back.
  virtual std::weak_ptr<int> lifeToken() const = 0;
  virtual const Theme& windowTheme() const = 0;
  virtual void copyImageToClipboard(const std::vector<uint8_t>& bytes) = 0;
  virtual void openRepo(const std::string& path) = 0;
  // Shows the page of a route ("/workbench", "/workspace").
  virtual void navigate(const std::string& path) = 0;
  // The shown repository is still being opened: its lists are yet to come.
  virtual bool repoOpening() const = 0;
  // `path` names the shown repository, by its folder or its id.
  virtual bool isShownRepo(const std::string& path) const = 0;
  // Shows `path` in the desktop's file manager.
  virtual void revealPath(const std::string& path) = 0;
  // The window's size in pixels as the last frame found it; 0 before the first.
  virtual std::pair<float, float> windowSize() const = 0;
  // The shell's folder picker; nothing without a shell.
  virtual void pickFolder(const std::string& title, PickedFunc done) = 0;
  // The program's name, version and links, for the settings window and the about page.
  virtual const ports::Meta& windowMeta() const = 0;
};

}  // namespace fq::views
