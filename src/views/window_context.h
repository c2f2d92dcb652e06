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
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "avatar/avatar.h"
#include "model/batch.h"
#include "model/change.h"
#include "model/commit.h"
#include "model/repo.h"
#include "model/sync.h"
#include "views/confirm.h"
#include "views/design.h"
#include "model/diff.h"
#include "model/worddiff.h"
#include "views/diff_rows.h"
#include "views/focus.h"
#include "views/interfaces.h"
#include "views/palette_command.h"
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

// The banner's states that come with their own buttons: a switch refused over
// local changes (the changes and the stash), no upstream to pull from (set
// one), a branch diverged from its upstream (pull or force), a failed abort
// (its command to copy) and a batch with failures (its details).
enum class BannerBlock { BranchDirty, NoUpstream, Diverged, AbortCommand, Batch };

// One entry of a context menu; an empty label is a separator.
struct MenuEntry {
  std::string Label;
  std::function<void()> Action;
};

// [SECTION] WindowContext

struct repoSessionMemory;

// The error's code; "internal" for an error without one (errors.cpp).
std::string errorCodeOf(const Err& err);
// The user's text for the error's code (errors.cpp).
std::string errorText(const Err& err);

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
  // Ready, and git stands behind it: a git folder, a bare repository, or a branch or head.
  virtual bool gitAvailable() const = 0;
  virtual const model::Repo& shownRepo() const = 0;

  // ---- navigation ----
  virtual void showWorkbenchTab(int tab) = 0;
  // The History tab with `hash` selected and its detail loading.
  virtual void showCommit(const std::string& hash) = 0;

  // ---- the frame, for the screens ----
  // The keyboard focus of the workbench page.
  virtual WorkbenchFocus& workbenchFocus() = 0;
  // The queue card's tab: 0 files, 1 changes, 2 history, 3 branches, 4 stashes.
  virtual int shownWorkbenchTab() const = 0;
  // The tab alone: what it shows is loaded by the caller.
  virtual void setShownWorkbenchTab(int tab) = 0;
  // The layout as the last frame measured it.
  virtual float windowWidthShown() const = 0;
  virtual bool compactLayoutShown() const = 0;
  // The Changes tab on `path` of that side, its diff loaded from the start.
  virtual void showReviewedChange(const std::string& path, bool staged) = 0;
  // Closes the confirmation when it is still of that kind.
  virtual void closeConfirmKind(std::string_view kind) = 0;
  // The queue's drawer of the narrow layout.
  virtual bool queueDrawerShown() const = 0;
  virtual void closeQueueDrawer() = 0;
  // The settings as last stored, and a change written behind the interface.
  virtual const config::Settings& storedSettings() const = 0;
  virtual void updateSettings(std::function<Err(config::Settings&)> edit,
                              std::function<void(const config::Settings&)> after = {}) = 0;
  // Values the window took once when it was made.
  virtual bool stageAllOn() const = 0;
  // The banner's code, and whether it stays through a successful refresh.
  virtual const std::string& bannerCode() const = 0;
  virtual bool keepsErrorBanner() const = 0;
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
  // The toast the next frame shows; it asks for no frame itself.
  virtual void postToast(const std::string& message) = 0;
  // The same with a button; `type` colours it ("success", "error").
  virtual void postActionToast(const std::string& message, const std::string& actionLabel,
                               std::function<void()> action, const std::string& type) = 0;
  // The memory of a repository no longer shown, changed in place.
  virtual void patchSession(const std::string& key, const std::function<void(repoSessionMemory&)>& change) = 0;
  virtual void openBlameRev(const std::string& path, const std::string& rev) = 0;
  // The diff viewer's Wrap chip, which the file preview shares.
  virtual void wrapChip() = 0;
  // The shell's side of the window (textures, links); null without a shell,
  // and then nothing runs the window's tasks and frames: a wait would never end.
  virtual window::Host* windowHost() const = 0;
  // The same shell as a share: a task that asks it from its own thread holds it.
  virtual std::shared_ptr<window::Host> sharedHost() const = 0;
  // Posts a step to the interface thread from any task; the step does not
  // run once the window is gone.
  virtual std::function<void(Step)> mainPoster() const = 0;
  // Expires with the window: work handed to other owners checks it before it calls back.
  virtual std::weak_ptr<int> lifeToken() const = 0;
  virtual const Theme& windowTheme() const = 0;
  // The settings view for a screen that changes one of its own settings: the
  // view takes the value at once, the store through updateSettings.
  virtual WindowSettings& settingsMirror() = 0;
  // The banner as it stands; a screen that words a failure its own way replaces it.
  virtual const std::string& bannerMessage() const = 0;
  virtual void copyImageToClipboard(const std::vector<uint8_t>& bytes) = 0;
  virtual void openRepo(const std::string& path) = 0;
  // Shows the page of a route ("/workbench", "/workspace").
  virtual void navigate(const std::string& path) = 0;
  // In the compact layout the queue is a drawer over the viewer: a chosen row closes it.
  virtual void closeCompactQueue() = 0;
  // The remote and worktree lists of the tool panels as last read.
  virtual const std::vector<model::Remote>& shownRemotes() const = 0;
  // The shown repository is still being opened: its lists are yet to come.
  virtual bool repoOpening() const = 0;
  // `path` names the shown repository, by its folder or its id.
  virtual bool isShownRepo(const std::string& path) const = 0;
  // Shows `path` in the desktop's file manager.
  virtual void revealPath(const std::string& path) = 0;
  // The pending batch-discard journal of the shown repository; an empty ID for none.
  virtual const model::BatchJournal& shownPendingBatch() const = 0;
  // The snapshot the banner offers to reveal; it ends the undo notice.
  virtual void recordLastSnapshot(const model::Snapshot& s) = 0;
  virtual void pullLFS() = 0;
  virtual void requestDeleteMergedBranches() = 0;
  // The window's size in pixels as the last frame found it; 0 before the first.
  virtual std::pair<float, float> windowSize() const = 0;
  // The shell's folder picker; nothing without a shell.
  virtual void pickFolder(const std::string& title, PickedFunc done) = 0;
  virtual void openRepoDialog() = 0;
  virtual void forgetRecent(const std::string& path) = 0;

  // ---- declared for others: the workbench (status, changes, staging, commit) ----
  // The shown repository's status as last read.
  virtual const model::Worktree& shownStatus() const = 0;
  // The status and the lists that follow it, read again.
  virtual void refreshGit() = 0;
  // The change the Changes tab shows: its path (empty for none), its side and
  // its entry in the shown status (none when the status no longer lists it).
  virtual const std::string& selectedPath() const = 0;
  virtual bool diffStaged() const = 0;
  virtual const model::Change* selectedStatusChange() const = 0;
  // The status read is pending or out of date.
  virtual bool statusWaiting() const = 0;
  virtual bool statusStale() const = 0;
  // The commit made last in this window.
  virtual const model::Commit& lastCommit() const = 0;
  // The commit box takes `text` whole; nothing commits.
  virtual void fillCommitMessage(const std::string& text) = 0;
  virtual const std::string& commitMessage() const = 0;
  // Refuses, with the banner, what a bare repository cannot do; true when it refused.
  virtual bool rejectIfBare() = 0;
  // The recovery snapshot the undo notice offers to put back for a minute.
  virtual void keepSnapshot(const model::Snapshot& s) = 0;
  virtual void stageSelected() = 0;
  virtual void requestDiscard(const std::string& path) = 0;
  virtual void resolveConflictPath(const std::string& path, const std::string& choice) = 0;
  virtual void selectAdjacentConflict(int step) = 0;
  // The marker of the batch the changes queue runs; every batch action waits while it is set.
  virtual std::string& runningBatchOp() = 0;
  // A batch's outcome kept for its dialog and told in a toast.
  virtual void reportBatch(const model::BatchOutcome& outcome) = 0;
  // The Changes tab with `path` of the status selected on its side and its diff shown.
  virtual void showGitChange(const std::string& path, bool staged) = 0;
  virtual void revealGitPath(const std::string& p) = 0;
  virtual void openGitPathExternal(const std::string& p) = 0;
  virtual bool iconChromeChip(const char* icon, const std::string& label, bool active) = 0;
  // The queue card's search texts of the history and branch tabs.
  virtual const std::string& historySearch() const = 0;
  virtual const std::string& branchSearch() const = 0;
  // The last commit was undone: it is forgotten, and its message comes back into an empty box.
  virtual void commitUndone(const std::string& subject) = 0;
  // The commit bar's offer to push a fresh commit ends: it was pushed.
  virtual void forgetLastCommitTime() = 0;
  // When the shown repository was opened; zero until it is known.
  virtual std::chrono::system_clock::time_point repoOpenedAt() const = 0;
  virtual void setRepoOpenedAt(std::chrono::system_clock::time_point at) = 0;
  // The recent repositories as last listed.
  virtual const std::vector<model::RecentRepo>& recentRepoList() const = 0;

  // ---- declared for others: the diff view ----
  virtual void loadGitDiff() = 0;
  virtual void clearShownDiff() = 0;
  // Another file is selected: the load-all and the folded hunks of the last one go.
  virtual void forgetFileDiffState() = 0;
  // A new selection tries the diff again after a failed load.
  virtual void clearDiffFailed() = 0;
  virtual void diffPane() = 0;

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

  // ---- declared for others: history, branches and compare ----
  virtual void reloadHistory() = 0;
  // The history and branch lists again, after the refs moved outside the app.
  virtual void reloadRefViews() = 0;
  virtual void historySearchChanged() = 0;
  virtual void historyPane() = 0;
  virtual void commitDetailPane() = 0;
  virtual void showFileHistory(const std::string& path) = 0;
  virtual void undoLastCommit() = 0;
  virtual const std::vector<model::CommitInfo>& shownHistory() const = 0;
  // A first page is on its way.
  virtual bool historyReloading() const = 0;
  // Whether more rows than those loaded remain, and how many the history holds
  // in all (-1 until counted).
  virtual bool historyHasMore() const = 0;
  virtual int64_t historyTotal() const = 0;
  virtual void reloadBranches() = 0;
  virtual void branchesPane() = 0;
  virtual void branchDetailPane() = 0;
  virtual const std::vector<model::Branch>& shownBranches() const = 0;
  // The branch the branch list has selected; null for none.
  virtual const model::Branch* selectedBranch() const = 0;
  virtual void switchBranch(const std::string& name) = 0;
  // Asks to delete a local branch once git's merged check has answered.
  virtual void requestDeleteBranch(const std::string& name) = 0;
  // The Stash tab's search; the workbench's search field edits it.
  virtual const std::string& stashSearch() const = 0;
  virtual void clearStashSearch() = 0;

  virtual void clearCommitSelection() = 0;
  // The commit operations the commit detail's menu hands its commit to.
  virtual void markCompareBase(const std::string& rev, const std::string& label) = 0;
  virtual void openCompareWith(const std::string& rev, const std::string& label) = 0;
  virtual void requestSoftReset(const std::string& target) = 0;
  virtual void cherryPickCommit(const std::string& hash) = 0;
  virtual std::vector<MenuEntry> revertMenu(const std::string& hash, const std::vector<std::string>& parents) = 0;
  virtual void showFileHistoryAt(const std::string& path, const std::string& rev) = 0;

  // ---- declared for others: the commit detail pane and its dialogs ----
  virtual void loadCommitDetail(const std::string& hash) = 0;
  // The commit a first page selected, read once the pane is drawn.
  virtual void wantCommitDetail(const std::string& hash) = 0;
  // An empty first page: no commit is shown.
  virtual void clearCommitDetail() = 0;
  virtual void openCommitFile(const std::string& revision, const std::string& path) = 0;
  // The branch a merge preview merges into: the status's branch, else the
  // open repository's; empty when neither is known.
  virtual std::string mergePreviewTarget() const = 0;

  // ---- declared for others: merges, the rebase onto a branch and the rewrite journal ----
  virtual void previewMerge(const std::string& branch) = 0;
  virtual void mergeBranch(const std::string& branch) = 0;
  virtual void mergeBranchOptions(const std::string& branch, bool noFF, bool squash) = 0;
  virtual void rebaseOnto(const std::string& branch) = 0;
  // Counts what the rebase would rewrite and asks first.
  virtual void requestRebaseOnto(const std::string& branch) = 0;
  virtual void openRewrites() = 0;

  // ---- declared for others: stashes, operation controls and the rebase plan ----
  virtual void reloadStashes() = 0;
  virtual void stashSearchChanged() = 0;
  virtual void stashesPane() = 0;
  virtual void createStashPath(const std::string& path) = 0;
  virtual const std::vector<model::Stash>& shownStashes() const = 0;
  // The entry selected in the filtered list (none without one) and the
  // multi-selection's refs in list order.
  virtual std::optional<model::Stash> selectedStash() const = 0;
  virtual std::vector<std::string> selectedStashRefs() const = 0;
  virtual void applyStash(bool pop) = 0;
  virtual void requestDropStash(const std::string& ref) = 0;
  virtual void requestDropStashes(const std::vector<std::string>& refs) = 0;
  virtual void requestRestoreStashFile(const std::string& ref, const std::string& path) = 0;
  virtual void requestRestoreStashFiles(const std::string& ref, const std::vector<std::string>& paths) = 0;

  // ---- declared for others: the stash detail ----
  // The selected entry's files, read again; the list calls it on every change of its selection.
  virtual void loadStashFiles() = 0;
  // Apply and pop restore the index too.
  virtual bool stashRestoreIndex() const = 0;
  // The detail's file checks, all cleared.
  virtual void clearStashFileChoices() = 0;
  virtual void stashDetailPane() = 0;
  // The body for a conflicted change: its text with the markers, or which side deleted it.
  virtual void diffConflictBody(const model::Change& c) = 0;

  // The chosen rows of the shown diff stashed, or one hunk, or the given
  // operations of `path` after a confirmation.
  virtual void stashSelectedHunks() = 0;
  virtual void stashHunk(int hunk) = 0;
  virtual void requestStashSelection(const std::string& path, const std::vector<model::DiffOp>& ops) = 0;

  virtual void requestRestoreCommitFile(const std::string& commit, const std::string& path) = 0;
  // The reword dialog's direct form and the operation controls' commands.
  virtual void openCommitReword(const std::string& hash, const std::string& subject) = 0;
  virtual void requestInteractiveRebase(const std::vector<std::string>& parents) = 0;
  virtual void requestStartBisect(const std::string& rev) = 0;
  virtual void bisectMarkRev(const std::string& rev, const std::string& mark) = 0;
  // The automated bisect run is going: the manual marks stay away.
  virtual bool bisectRunRunning() const = 0;

  // ---- declared for others: conflicts and the split composer ----
  virtual void openConflictBlocks(const std::string& path) = 0;
  virtual void openThreeWay(const std::string& path) = 0;
  // The reword dialog's messages waiting for the paused rebase to stop at their commits.
  virtual const std::map<std::string, std::string>& rebaseRewordPending() const = 0;

  // Whether the split composer opens for a commit of the history or the
  // rebase's edit stop, and its opening.
  virtual bool canSplitCommit(const std::string& hash) const = 0;
  virtual bool canSplitRebaseHead(const std::string& hash) const = 0;
  virtual void requestSplitCommit(const std::string& hash) = 0;
  // The conflict suggestions: their state for the path a dialog opens, read
  // again once the dialog has loaded, made stale by a write, and asked for.
  virtual void prepareConflictAI(const std::string& path) = 0;
  virtual void recheckConflictAI(const std::string& path) = 0;
  virtual void markConflictAIStale(const std::string& path) = 0;
  virtual bool conflictAISuggestEnabled(bool busy, bool hasBlocks) const = 0;
  virtual void suggestConflictWithAI() = 0;

  // ---- declared for others: sync, push, clone, new repository and welcome ----
  virtual void syncFetch() = 0;
  virtual void runPush(const model::SyncRequest& req) = 0;
  virtual std::chrono::system_clock::time_point lastFetchTime() const = 0;
  // The page without a repository, and the banners above the workbench.
  virtual void workbenchWelcome() = 0;
  virtual void bareBanner() = 0;
  virtual void operationBanner() = 0;
  virtual void syncFetchRemote(const std::string& remote) = 0;
  // A history filtered on a branch that is gone goes back to the current branch.
  virtual void reconcileHistoryBranchFilter() = 0;
  virtual void compareBranchWithCurrent(const std::string& branch) = 0;
  virtual void clearCompareMark() = 0;
  virtual void openCompareRange(const std::string& oldRev, const std::string& oldLabel, const std::string& newRev,
                                const std::string& newLabel, const std::string& focusPath) = 0;
  virtual void openCreateBranchFrom(const std::string& start) = 0;
  virtual void requestCheckoutDetach(const std::string& rev) = 0;
  virtual void openCommitOnRemote(const std::string& hash) = 0;
  virtual void copyCommitLink(const std::string& hash) = 0;
  virtual void openBranchOnRemote(const std::string& branch) = 0;
  virtual void copyBranchLink(const std::string& branch) = 0;
  virtual void openRenameBranch(const std::string& branch) = 0;
  virtual void loadBranchCommits() = 0;
  // The tags panel with its create form set to tag `rev`.
  virtual void openTagsAt(const std::string& rev) = 0;

  virtual void pushToRemote(const std::string& remote) = 0;
  // A cancelled exchange: no banner, a toast says so.
  virtual void syncCanceled() = 0;
  // The push-as dialog's scan or push ended; `closeDialog` when HEAD was pushed.
  virtual void pushAsEnded(bool closeDialog) = 0;
  virtual void startPushPreflightTarget(const std::string& repoID, const model::SyncRequest& req,
                                        const model::PushTarget& target) = 0;
  // A scan or a confirmed push of the preflight runs.
  virtual bool pushPreflightBusy() const = 0;
  virtual void OpenClone() = 0;
  virtual void NewRepository() = 0;

  // ---- declared for others: the remotes, tags and compare panels ----
  virtual void reloadRemotes() = 0;
  // The remote the remotes panel has chosen; none when no row is.
  virtual std::optional<model::Remote> chosenRemote() const = 0;
  // The fetch address forge links are made for.
  virtual std::string preferredRemoteFetchURL() const = 0;
  // Opens a forge link through the host; an empty one says none can be made.
  virtual void openBrowserLink(const std::string& url) = 0;
  virtual void openPullRequestForBranch(const std::string& branch) = 0;
  // The chosen remote's tags (every remote's without a choice), and its prune.
  virtual void fetchTags() = 0;
  virtual void pruneRemote() = 0;
  virtual void reloadTags() = 0;
  // One line of a diff as the diff viewer draws it, for diffs shown elsewhere.
  virtual void drawDiffLine(char kind, const std::string& text, int oldNo, int newNo, int hunk,
                            const model::WordRanges& words, int line, float width) = 0;

  // ---- declared for others: patch, archive and mailbox actions ----
  // A commit's patch saved or copied, its tree as a ZIP archive, one of its
  // files as it was; `hashes` top (newest) row first.
  virtual void exportCommitPatch(const std::string& hash, const std::string& shortHash) = 0;
  virtual void copyCommitPatch(const std::string& hash) = 0;
  virtual void copyCommitRangePatch(const std::vector<std::string>& hashes) = 0;
  virtual void exportCommitArchive(const std::string& hash, const std::string& shortHash) = 0;
  virtual void saveCommitFile(const std::string& rev, const std::string& path) = 0;
  // The working tree's diff: the selected file's, or every change's without one.
  virtual void saveWorktreeDiff() = 0;

  // ---- for the command palette: the window's command table ----
  // Built from the window's current state; the recent list holds labels.
  virtual std::vector<paletteCommand> paletteCommands() = 0;

  // ---- for the settings window: the frame's parts it edits ----
  virtual bool confirmOpen() const = 0;
  virtual const window::Meta& windowMeta() const = 0;
  // The workbench's identity inputs, which its commit bar reads.
  virtual std::string& identityNameInput() = 0;
  virtual std::string& identityEmailInput() = 0;
  virtual void setIdentityLoaded(bool loaded) = 0;
  // The edit that writes the git preferences the workbench and the Git tab
  // share, taken from the mirrors.
  virtual std::function<Err(config::Settings&)> persistGitRuntimeSettings() const = 0;
  virtual void syncGitRows() = 0;
  // The automatic fetch's timer, set again for a changed interval.
  virtual void rearmAutoFetch() = 0;
};

}  // namespace fq::views
