// The interface root of one window: the App record, its construction and the
// operations the application shell calls on it.
//
// Index:
//   [SECTION] Frame support types (clock, probe, reply slots)
//   [SECTION] App: frame fields, banner, confirmation payload
//   [SECTION] App: fields of the workbench screens that the frame reads
//   [SECTION] App: operations
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "avatar/avatar.h"
#include "config/settings.h"
#include "ctx/context.h"
#include "model/batch.h"
#include "model/change.h"
#include "model/diff.h"
#include "model/repo.h"
#include "model/sync.h"
#include "views/blame.h"
#include "views/confirm.h"
#include "views/conflicts.h"
#include "views/history_pane.h"
#include "views/operation_commands.h"
#include "views/design.h"
#include "views/diff_view.h"
#include "views/focus.h"
#include "views/push_preflight.h"
#include "views/repo_create.h"
#include "views/reword.h"
#include "views/select_list.h"
#include "views/interfaces.h"
#include "views/split_commit.h"
#include "views/stashes_pane.h"
#include "views/sync.h"
#include "views/tasks.h"
#include "views/toasts.h"
#include "views/welcome.h"
#include "views/window_context.h"
#include "views/window_settings.h"
#include "views/workbench.h"

namespace fq::views {

// [SECTION] Frame support types

// One widget as the last frame drew it; ImGui has no accessibility tree, so
// tests and screenshot checks read this instead.
struct ProbeItem {
  std::string Label;
  float X = 0, Y = 0, W = 0, H = 0;
  bool Enabled = true;
  std::string Color;  // the palette token of its text or fill, when it has one
};

// A one-answer reply channel between an asking task and the interface thread.
// The interface side never blocks: a second put is dropped.
template <class T>
class ReplySlot {
 public:
  bool TryPut(T v) {
    std::lock_guard lock(mu_);
    if (value_) return false;
    value_ = std::move(v);
    cv_.notify_all();
    return true;
  }
  // Waits up to `d` for the answer, or until `stop` is requested.
  std::optional<T> WaitFor(std::chrono::steady_clock::duration d, std::stop_token stop = {}) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, stop, d, [&] { return value_.has_value(); });
    return value_;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::optional<T> value_;
};

struct PermissionRequest {
  std::string Title;
  std::string Kind;
  std::vector<std::string> Locations;
  std::vector<window::PermissionOption> Options;
};

struct MCPApprovalRequest {
  std::string ID, Action, RepoID, Path, Remote, Summary;
};

struct mcpApprovalPending {
  MCPApprovalRequest req;
  std::shared_ptr<ReplySlot<bool>> wait;
};

struct AIScope {
  int Files = 0, Bytes = 0, Binary = 0, Conflicts = 0, Skipped = 0;
  bool Truncated = false;
  int FilesLimit = 0, BytesLimit = 0;
};

struct ForgeDetail {
  std::string Title;
  std::string Target;
};

// A cached avatar: the 14 by 14 image and its backdrop.
struct avatarItem {
  std::string name;
  avatar::Image bm;
  Color fill;
};

class avatarCache {
 public:
  explicit avatarCache(size_t max) : max_(max) {}
  const avatarItem* get(const std::string& name);
  void put(avatarItem item);
  size_t size() const { return order_.size(); }

 private:
  size_t max_;
  std::vector<avatarItem> order_;  // most recently used first
};

// One row of the error banner: its text key and what a click does.
struct BannerButton {
  std::string Key;
  std::function<void()> OnClick;
};

// [SECTION] App

class App : public WindowContext {
 public:
  static std::unique_ptr<App> New(std::shared_ptr<window::Host> host, window::Meta meta, window::Services services,
                                  Clock clock = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Draws the whole window into the current ImGui context.
  void View();

  // The window context of the screens (window_context.h).
  const window::Services& svc() const override { return services; }
  void redraw() override {
    if (host) host->Refresh();
  }
  const Clock& clocks() const override { return clock; }
  const WindowSettings& settingsView() const override { return prefs; }
  bool probing() const override { return probeEnabled; }
  const model::Repo& shownRepo() const override { return workbench.gitRepo; }
  const model::Worktree& shownStatus() const override { return *workbench.gitStatus; }
  void forgetLastCommitTime() override { workbench.gitLastCommitAt = {}; }
  std::chrono::system_clock::time_point repoOpenedAt() const override { return workbench.repoOpenedAt; }
  void setRepoOpenedAt(std::chrono::system_clock::time_point at) override { workbench.repoOpenedAt = at; }
  void showNoUpstreamBlock(const std::string& text) override {
    errorMsg = text;
    errorCode.clear();
    noUpstreamBlock = true;
  }
  void clearNoUpstreamBlock() override { noUpstreamBlock = false; }
  void showDivergedBlock(const std::string& text) override {
    errorMsg = text;
    errorCode.clear();
    divergedBlock = true;
  }
  const config::Settings& settingsSnapshot() const override { return settings; }
  const std::vector<model::Remote>& shownRemotes() const override { return gitRemotes; }
  bool hasShell() const override { return host != nullptr; }
  void pickFolder(const std::string& title, PickedFunc done) override {
    if (host) host->PickFolder(title, std::move(done));
  }
  void showCommit(const std::string& hash) override;

  // Operations for the shell.
  void Navigate(const std::string& path);
  void ShowToast(const std::string& message) override;
  void ShowError(const std::string& message) override;
  void Preferences();
  void SettingsClosed();
  void OpenLogs();
  void ExportDiagnostics();
  std::string RepoRoot() const { return workbench.gitRepo.Root; }
  // What the start-up figures read after a frame: the opened repository's
  // status has been applied (its rows are on screen), and its first history
  // page has.
  bool StatusShown() const { return repoReady() && !workbench.gitStatusWait; }
  bool HistoryShown() const { return repoReady() && !history.gitHistoryReloading && !history.gitHistory.empty(); }
  // Repository opening and the recent list, for the shell.
  void OpenRecent(const std::string& path) { openRepo(path); }
  void OpenFile(const std::string& path);
  void OpenRepository() { openRepoDialog(); }
  void OpenClone();
  void NewRepository() { create.NewRepository(); }
  // Offers the first-run dialog; the shell calls it right after RestoreRecent
  // for a window that restores the recent repositories.
  void MaybeShowOnboarding();
  void RestoreRecent(const std::vector<model::RecentRepo>& list);
  std::vector<model::RecentRepo> RecentRepos() const { return workbench.gitRecent; }
  void ClearRecentRepos();
  bool WindowHostAvailable() const;
  void NewWindow();
  void NewWindowWithRepository();
  void OpenRepoInNewWindow(const std::string& path);
  void ApplySettingsSnapshot(const config::Settings& s) { applySettingsState(s); }
  // Called on other tasks; they block until the user answers, time runs out
  // or `c` ends (the asking agent went away).
  Result<std::string> AskPermission(const std::string& title, const std::string& kind,
                                    const std::vector<std::string>& locations,
                                    const std::vector<window::PermissionOption>& options,
                                    const ctx::Context& c = ctx::Background());
  // The approval prompt also closes, unanswered, when `c` ends.
  Result<bool> AskMCPApproval(const MCPApprovalRequest& req, const ctx::Context& c = ctx::Background());
  void SetDarkTheme(bool dark) { theme.Dark = dark; }
  // The earliest moment a frame must be drawn without input (a spinner's next
  // step, a toast running out or starting its fade, a status retry); none when
  // nothing is timed, and the window then sleeps until input arrives.
  std::optional<std::chrono::steady_clock::time_point> NextWake() const;
  // Time-outs of the two prompts; tests shorten them.
  std::chrono::steady_clock::duration permissionTimeout = std::chrono::seconds(300);
  std::chrono::steady_clock::duration approvalTimeout = std::chrono::seconds(120);

  // ---- frame fields ----
  std::shared_ptr<window::Host> host;
  window::Services services;
  window::Meta meta;
  Clock clock;
  std::vector<std::string> router;  // path history; the last one is current
  std::string lastRoute;
  bool routeChanged = false;
  std::string routeTitle;
  float logsWidth = 240;
  config::Settings settings;
  std::atomic<int32_t> busy{0};
  std::string toastMsg;
  std::string toastActionLabel;
  std::function<void()> toastAction;
  std::string toastType;
  ToastQueue toasts;
  std::optional<std::chrono::steady_clock::time_point> lastToastTick;
  bool animating = false;  // the last frame drew a spinner
  bool windowFocused = true;
  bool paletteOpen = false;
  std::string paletteQuery;
  int paletteSelected = 0;
  bool quickOpen = false;
  int quickSelected = 0;
  bool settingsOpen = false;
  int settingsTab = 0;
  bool compactLayout = false;
  bool queueOpen = false;
  bool repoPopoverOpen = false;
  bool branchPopoverOpen = false;
  int workbenchTab = 0;
  WorkbenchFocus focus;
  window::MCPStatus mcpStatus;
  double mcpPortDraft = 0;
  std::string mcpToken;
  bool mcpTokenReveal = false;
  Theme theme;
  bool motionOff = false;
  std::vector<ProbeItem> probe;
  bool probeEnabled = false;
  float windowWidth = 0, windowHeight = 0;

  // Settings mirrors and the settings forms' drafts, the AI settings form among them.
  WindowSettings prefs;
  // Working values taken once by New.
  bool gitSigningEnabled = false;
  std::string gitSigningKeyPath;
  bool gitStageAll = false;
  std::string gitExternalEditor;
  bool gitIdentityGlobal = true;
  int projSelected = -1;
  std::map<std::string, bool> projCollapsed;

  // Error banner.
  std::string errorMsg, errorCode;
  bool pushRejected = false, divergedBlock = false, branchDirtyBlock = false, noUpstreamBlock = false;
  std::string forgetRecentPath, abortCopyCmd;
  bool gitBatchBanner = false;
  std::shared_ptr<model::BatchOutcome> gitBatchOutcome;

  // Confirmation dialog: open while the payload holds a kind.
  ConfirmPayload confirmPayload;

  // Prompts.
  bool permissionOpen = false;
  PermissionRequest permissionReq;
  std::shared_ptr<ReplySlot<std::string>> permissionWait;
  bool mcpApprovalOpen = false;
  MCPApprovalRequest mcpApprovalReq;
  std::shared_ptr<ReplySlot<bool>> mcpApprovalWait;
  std::vector<mcpApprovalPending> mcpApprovalQueue;

  // [SECTION] Screens.
  Workbench workbench;
  DiffView diffView;
  SyncState sync;
  RepoCreateDialogs create;
  Onboarding onboarding;
  RebasePlanList rebasePlan;
  WelcomePage welcome;
  HistoryPane history;
  BranchesPane branches;
  StashesPane stashes;
  CompareDialog compare;
  RewordDialog reword;
  BlameView blame;
  OperationControls operation;

  // [SECTION] Fields of screens still being built that the frame reads.
  std::vector<model::Remote> gitRemotes;
  std::vector<model::WorktreeInfo> gitWorktrees;
  bool aiRailOpen = false, outputOpen = false, gitBatchOpen = false;
  std::atomic<uint64_t> gitOpenSeq{0};
  AIScope aiScope;
  bool aiScopeReady = false;
  std::vector<model::GitLock> gitLocks;
  std::string sparseText, pendingMailboxPath, pendingPatchText;
  bool maintenanceOpen = false;
  std::vector<model::Snapshot> recoverySnapshots;
  int recoverySelected = -1;
  std::vector<std::string> bulkSyncPending;
  std::string forgeCreateSource, forgeCreateTarget, forgeReviewEvent;
  ForgeDetail forgeDetail;
  int64_t forgeDetailFor = 0;
  CancelFunc workspaceCancel, workspaceActivityCancel, workspaceCodeCancel;
  std::unique_ptr<avatarCache> avatars;
  PushPreflightDialog pushPreflight;
  ConflictDialog conflicts;
  ThreeWayEditor threeWay;
  ConflictAI conflictAI;
  ConflictPane conflictPane;
  // The submodules panel: open, running a command, merging remote changes.
  bool submodulesOpen = false, submodulesBusy = false, gitSubmoduleRemoteMerge = false;
  SplitCommitDialog split;
  // The operations of screens still being built, called since the frame started; newest last.
  std::vector<std::string> unbuiltCalls;

  // [SECTION] Operations (defined in the file of the Part that owns them)

  // Routes and frame (app.cpp).
  std::string currentPath() const { return router.empty() ? "/workbench" : router.back(); }
  void push(const std::string& path);
  void showWorkbenchTab(int tab) override;
  float railWidth() const;
  void routeView();
  void windowShell(bool withTitleBar);
  void registerShortcuts();
  void postPendingToast();
  bool repoLoaded() const;
  bool toolbarShowsRepoChrome() const;

  // Background tasks (tasks.cpp).
  CancelFunc background(const std::string& name, const TaskOptions& opts, WorkFunc work, DoneFunc done) override;
  using WindowContext::background;
  void cancelSync();

  // Settings (settings_path.cpp).
  void updateSettings(std::function<Err(config::Settings&)> edit,
                      std::function<void(const config::Settings&)> after = {});
  void applySettingsState(const config::Settings& s);
  void resetSettings();
  void applyAISettings(const config::Settings& s);

  // Error banner (errors.cpp).
  void reportError(const Err& err) override;
  void gitOpFailed(const Err& err) override;
  void clearError() override;
  bool keepsErrorBanner() const;
  std::vector<BannerButton> bannerButtons();
  void errorBanner();
  // A notice from the start (settings that could not be used): no later
  // success or repository switch clears it, only its Close button. An error
  // banner takes its place while one is shown.
  std::string startNotice;
  void startNoticeBanner();
  void bannerRow(const std::string& text, const std::vector<BannerButton>& buttons, const char* id);

  // Confirmation (confirm.cpp).
  // Opens the dialog for `payload`; a raise while another is open replaces it.
  void requestConfirm(ConfirmPayload payload) override;
  void closeConfirm();
  bool confirmOpen() const;
  std::string_view confirmKindName() const;
  std::optional<ConfirmEntry> confirmEntry(const ConfirmPayload& payload);
  void confirm(bool settingsWindow);
  void confirmDialog(const ConfirmEntry& e);
  void confirmPress(const ConfirmEntry& e);

  // Bars (bars.cpp).
  void titleBar();
  void toolbar();
  void statusBar();
  void revealRepoSwitcher();
  void toggleBranchPopover();
  void toggleQueue();
  std::vector<std::pair<std::string, std::function<void()>>> syncMenuItems();
  std::pair<std::string, std::string> statusState() const;  // text and palette token of the dot
  void setLanguage(const std::string& code);
  void toggleLocale();
  std::pair<std::vector<std::string>, std::vector<std::string>> languageOptions();

  // Prompts (prompts.cpp).
  void answerPermission(const std::string& id);
  void answerMCPApproval(bool approved);
  void permissionModal();
  void mcpApprovalModal();

  // Toasts and modal frame (modal.cpp).
  void toastViewport();
  void designModal(bool& open, const std::string& title, const std::function<void()>& body, float width,
                   float height, const char* id) override;

  // Switchers (switchers.cpp).
  void repoPopover();
  void branchPopover();
  void closeRepo();

  // Clipboard and avatars (format.cpp, avatar_cache.cpp).
  void copyToClipboard(const std::string& text) override;
  void copyImageToClipboard(const std::vector<uint8_t>& bytes);
  std::pair<const avatar::Image*, Color> projectAvatarSprite(const std::string& name);

  // Operations of the frame that other screens reach.
  void openGitSettings();
  void openAISettings();
  void setRepoRailCollapsed(bool collapsed);
  std::string branchLabel() const;
  std::string branchPillLabel() const;
  std::string operationLabel() const;

  // Fetch, pull and automatic fetch (sync.cpp).
  void syncPull() { sync.syncPull(); }
  void syncFetch() { sync.syncFetch(); }
  void syncFetchRemote(const std::string& remote) { sync.syncFetchRemote(remote); }
  void maybeAutoFetch() { sync.maybeAutoFetch(); }
  void pruneRemoteNamed(const std::string& remote) { sync.pruneRemoteNamed(remote); }
  void syncCanceled() override { sync.syncCanceled(); }
  void openPullFrom() { sync.openPullFrom(); }
  void pushAsEnded(bool closeDialog) override { sync.pushAsEnded(closeDialog); }

  // Pushes (push.cpp).
  void runPush(const model::SyncRequest& req) { sync.runPush(req); }
  void pushToRemote(const std::string& remote) { sync.pushToRemote(remote); }
  void requestForcePush() { sync.requestForcePush(); }
  void openPushAs() { sync.openPushAs(); }

  // Welcome page, banners and onboarding (welcome.cpp).
  void workbenchWelcome();
  void welcomeRecentEntry(const model::RecentRepo& r, float width);
  void bareBanner();
  void operationBanner();
  void rebasePlanEditor(float left, float width);
  void dismissOnboarding(bool openPicker);
  void onboardingModal();

  // Push preflight (push_preflight.cpp).
  void startPushPreflightTarget(const std::string& repoID, const model::SyncRequest& req,
                                const model::PushTarget& target) override {
    pushPreflight.startPushPreflightTarget(repoID, req, target);
  }
  bool pushPreflightBusy() const override { return pushPreflight.pushPreflightBusy; }

  // Split-commit composer (split_commit.cpp). The history pane's commit menu
  // and the operation banner open it with requestSplitCommit.
  bool canSplitHead(const std::string& hash) const;
  bool canSplitRebaseHead(const std::string& hash) const;
  bool canSplitCommit(const std::string& hash) const;
  void requestSplitCommit(const std::string& hash);
  void fillSplitComposer(model::CommitDetail detail);
  void splitToggle(int row, int group);
  bool splitCanRun() const;
  std::optional<std::vector<model::SplitGroup>> buildSplitCommitPlan() const;
  void runSplitCommit();
  void closeSplitCommit();
  void continueSplitRebase();
  void splitCommitModal();
  void splitRebaseResultPanel();
  void splitCommitRow(int row);
  void splitChecksFor(int row);

  // Repository opening and recent repositories (repo_opening.cpp).
  void openRepo(const std::string& path) override;
  void openRepoDialog();
  void resetRepoSession();
  void reloadRecent(bool autoOpen);
  void forgetRecent(const std::string& path);
  void saveCommitDraft();
  void adoptRepoIdentity(const std::string& path);
  void startGitOpen(const std::string& path, const std::string& previousRoot);
  void finishGitOpen(const std::string& path, const std::string& previousRoot, const Err& err,
                     const model::Repo& repo);
  void applyOpenedRepo(const model::Repo& repo);
  void cancelGitOpen(const std::string& path);
  void forgetRepoSession(const std::string& path);
  void markSessionOpening(const std::string& path);
  bool repoReady() const override { return !workbench.gitRepo.Root.empty() && !workbench.gitOpening; }
  bool visibleRepo(const std::string& path) const;
  void activateGitRepo(const std::string& id);
  void invalidateGitStatus() { workbench.gitStatusSeq.fetch_add(1); }

  // Repository session memory (repo_memory.cpp).
  repoSessionMemory captureRepoWorkspace() const;
  void applyRepoWorkspace(const repoSessionMemory& m);
  bool showCachedRepo(const std::string& path);
  void patchSession(const std::string& key, const std::function<void(repoSessionMemory&)>& change);
  void forgetRepoSessionsNotIn(const std::vector<std::string>& keep);
  void forgetRepoSessionsExcept(const std::string& key);

  // Status refresh (status_refresh.cpp).
  void refreshGit() override;
  void kickGitStatus();
  void maybeRetryGitStatus();
  // When the next status retry falls due; none when none is armed.
  std::optional<std::chrono::steady_clock::time_point> statusRetryWake() const;
  void scheduleGitStatusRetry();
  // Without `withStats` the line counts wait for the status that follows at once.
  void applyWorktree(model::Worktree status, bool withStats = true);
  void scheduleChangeStats();
  void ensureLFSHealth();
  void pullLFS();
  void ensurePendingBatch();
  void acknowledgePendingBatch();

  // Change rows (change_rows.cpp).
  void syncGitRows();
  void restoreSelectedChange();
  void selectGitRow(int i);
  void selectFirstGitRow();
  void reselectGitPath(const std::string& path, bool staged);
  void setGitSortMode(int mode);
  void setGitTreeMode(bool tree);
  void toggleCollapsedDir(const std::string& key);
  float displayedQueueWidth(float W) const;
  void setQueueWidth(bool persist, float v, float W);
  SelectListBinding gitListBinding();
  SelectListRows gitListRows() const;

  // Staging, discards and batch outcomes (staging.cpp).
  bool rejectIfBare();
  void stageSelected();
  void stageRow(int i);
  void stageChosenChanges();
  void stageAllChanges();
  void unstageAllChanges();
  void reportBatch(const model::BatchOutcome& outcome);
  void requestDiscard(const std::string& path);
  void discardSelectedChanges();
  std::vector<std::string> chosenChangePaths() const;
  void requestDiscardUnstaged();
  void restoreLastSnapshot();
  void restoreSnapshotNotice();
  void keepSnapshot(const model::Snapshot& s);
  void resolveConflictPath(const std::string& path, const std::string& choice);
  void selectAdjacentConflict(int step);
  std::string gitAbsPath(const std::string& p) const;
  void revealGitPath(const std::string& p);
  void openGitPathExternal(const std::string& p);
  void openPathExternal(const std::string& p);
  bool changesBatchIconButton(const char* icon, const std::string& label, const std::string& op, bool danger);
  void batchDetailsButton();
  void queueFooter();

  // Commit bar (commit_bar.cpp).
  void commitBar();
  void commit();
  void commitConfirmed() { commitWithOptions(false); }
  void prefillAmendMessage();
  void ensureCommitTemplate();
  void ensureRecentMessages();
  void undoNotice();

  // Workbench page and changes list (workbench_page.cpp, changes_list.cpp).
  void queueSplitter(float W, float columnWidth);
  void queueDrawer();
  void changesPane();
  void setWorkbenchTab(int tab);
  void workbenchFocusKeys();
  void loadWorkbenchTab(int tab);
  void queueTab(int index, const char* icon, const std::string& label, int count, bool showCount);
  bool iconChromeChip(const char* icon, const std::string& label, bool active);
  void sortModeChip(int mode, const char* icon, const std::string& label);
  void treeModeChip();
  void showUntrackedChip();
  void viewerPane();
  void changesList();
  void changeRow(const SelectListRow& r);
  void changeRowMenu();
  std::vector<MenuEntry> changeRowMenuEntries(int row);

  // Repository tabs (repo_tabs.cpp).
  void rememberRepoTab(const std::string& root);
  void removeRepoTab(const std::string& path);
  void persistRepoTabs();
  void closeRepoTab(const std::string& root);
  void closeOtherRepoTabs(const std::string& root);
  void closeRepoTabsToRight(const std::string& root);
  void cycleRepoTab(int step);
  void setRepoTabsHeight(bool persist, float height);
  void setRepoTabsCollapsed(bool collapsed);
  void repoTabs();
  void repoTabRow(const std::string& root, size_t index);
  void repoTabsSplitter(float shown);
  void repoTabContextMenu(const std::string& root, size_t index);

  // Conflict blocks dialog and whole-file editor (conflict_blocks.cpp).
  using ConflictWork =
      std::function<Result<model::ConflictResult>(const ctx::Context&, const std::string& repoID, const std::string& path)>;
  void openConflictBlocks(const std::string& path);
  void runConflictUpdate(ConflictWork work);
  // One block write of the three-way editor, its result applied while still current.
  void runThreeWayWrite(const char* task, ConflictWork work);
  // Ends a conflict task: busy cleared; true when its result still belongs to
  // the open dialog and the task succeeded (an error is reported).
  bool conflictWriteLanded(const std::string& repoID, const std::string& path, const Err& err);
  void chooseConflictBlock(const model::ConflictBlock& block, const std::string& choice);
  void chooseAllConflictBlocks(const std::string& choice);
  void applyConflictDraft(int index, const model::ConflictBlock& block);
  void appendConflictLine(int index, const std::string& line);
  void resolveConflictFromModal(const std::string& choice);
  void openConflictEditor();
  void saveConflictEditor();
  void cancelConflictEditor();
  void conflictModal();
  void conflictEditorModal();
  void conflictBlockCard(size_t index);
  void conflictUnmergedCard();
  // Suggestions held for this path no longer match the file.
  void markConflictAIStale(const std::string& path);
  bool conflictAISuggestEnabled(bool busy, bool hasBlocks) const;

  // Three-way conflict editor (conflict_threeway.cpp).
  void openThreeWay(const std::string& path);
  void selectThreeWayBlock(int index);
  void threeWayNext();
  void threeWayPrev();
  void chooseThreeWayBlock(const std::string& choice);
  void applyThreeWayDraft();
  void stageThreeWayFile();
  void resolveThreeWaySide(const std::string& side);
  void openThreeWayBlocks();
  void closeThreeWay();
  void threeWayEditResult();
  const model::ConflictBlock* threeWayBlock() const;
  std::string& threeWayDraft();
  std::string threeWayDraftValue() const;
  bool threeWayCanStage() const;
  // The first step of every completion: busy goes, and true means drop.
  bool threeWayStale(const std::string& repoID, const std::string& path);
  void applyThreeWayWriteResult(const model::ConflictResult& result, const std::vector<model::ConflictBlock>& before);
  void threeWayModal();
  void threeWayBody();
  void threeWayBlocksView();
  void threeWaySideColumn(int side, const std::string& title, bool present, float scrollHeight);

  // Diff loading and folding (diff_load.cpp).
  void loadGitDiff();
  void loadFullDiff();
  bool handleStaleDiff(const Err& err);
  void toggleHunkCollapsed(int hunk);
  void clearShownDiff();
  void releaseShownDiff();
  void setDiffSplit(bool split);
  // The rows of the layout on screen, as what each stands for.
  size_t shownDiffRowCount();
  rowTarget shownDiffRowTarget(size_t row);
  const splitRows& shownSplitRows();
  std::function<Err(config::Settings&)> persistGitRuntimeSettings() const;

  // Diff body and line rendering (diff_body.cpp, diff_text.cpp).
  void diffPane();
  void diffBody();
  void diffList();
  void diffNoSelection();
  // The body for a conflicted change: its text with the markers, or which
  // side deleted it (diff_body.cpp, read by loadConflictPane in conflict_blocks.cpp).
  void diffConflictBody(const model::Change& c);
  void loadConflictPane(const model::Change& c);
  void diffTruncatedFooter();
  // The word spans of a drawn line, computed when it is first drawn.
  const model::WordRanges& shownLineWords(int hunk, int line);
  void diffLineWords(char kind, const std::string& text, int oldNo, int newNo, int hunk,
                     const model::WordRanges& words, int line, float width);
  void diffCodeText(char kind, const std::string& text, const model::WordRanges& words, float size, int hunk,
                    int line, ImVec2 min, float width);
  void hunkHeader(const std::string& header, int hunk, float width);
  void splitDiffLine(const splitRow& row, float width);
  // One side of a side-by-side row: `l` is null for an empty side.
  void splitCell(const model::DiffLine* l, bool left, int hunk, int line, ImVec2 min, float width, float height);
  void hunkHeaderMenu(int hunk);
  void copyDiffLine(int hunk, int line);
  float diffRowWidth();
  float diffWrappedRowHeight(size_t row, float width);
  void diffLayoutSegmented();
  void wrapChip();
  void diffIgnoreWSChip();

  // Diff find bar (diff_find.cpp).
  void openDiffFind();
  void closeDiffFind();
  void findAdjacentDiffMatch(int step);
  // The matching row positions of the shown layout, searched once per cache key.
  const std::vector<int>& diffFindMatches();
  std::vector<int> computeDiffFindMatches(const std::string& query);
  void diffFindBar();
  // The row the list should scroll to this frame, or -1; clears the pending reveal.
  int takeDiffFindReveal();

  // Diff header (diff_header.cpp).
  void diffHeader();
  void diffFileBar();
  void diffSummaryBar();
  void diffConflictBar(const model::Change& change);
  void diffMoreActionsMenu();
  void diffReloadBar();

  // Discarding from the diff (diff_discard.cpp).
  void discardDiffSelection();
  void discardHunk(int hunk);
  void discardLine(int hunk, int line);
  void discardLinesGrouped(const std::vector<stageHunkOp>& ops);
  void discardDiffChosenRows();
  // The one completion of every discard from the diff.
  void discardDiffDone(const Err& err, const model::Snapshot& snap, const std::string& path, bool plan);

  // Staging from the diff (diff_stage.cpp).
  std::vector<stageHunkOp> collectStageOpsFromChosen();
  // What the diff cursor's row stands for; nothing when the cursor is off the rows.
  rowTarget cursorDiffRowTarget();
  void stageDiffSelection();
  void stageDiff(int hunk, const std::vector<int>& lines);
  void stageDiffChosenRows();
  void stageDiffDone(const Err& err, bool plan);
  void diffLineStageMenu(int hunk, int line);
  void diffStageButton();
  // Why hunk and line staging is off for the shown diff; empty when it is on.
  std::string diffPartialStageBlock() const;
  // Diff viewer's whole-file bodies (diff_media*.cpp); each takes what it shows.
  void diffSubmoduleBody(const model::Diff& diff, const std::string& selectedPath);
  void updateSubmodule(const std::string& path);
  void updateSubmodules() { updateSubmodule(""); }
  void updateSubmoduleRemote(const std::string& path);
  void updateSubmoduleTask(const std::string& path, bool remote);
  void openSubmodule(const std::string& path);
  void copySelectedDiff(const model::Diff& diff);
  // After every successful diff load: the image state empties and, for an
  // image, both sides are asked for. `currentDiffSeq` reads the diff's own
  // sequence counter, which a late image result must still match.
  void onGitDiffLoaded(const model::Diff& diff, const std::string& repoID, bool staged, uint64_t diffSeq,
                       std::function<uint64_t()> currentDiffSeq);
  void loadGitImageDiff(const std::string& repoID, const std::string& path, bool staged, uint64_t diffSeq,
                        std::function<uint64_t()> currentDiffSeq);
  void diffBinaryBody(const std::string& selectedPath);
  void imageDiffModeChip(bool overlay, const std::string& label);
  void diffImagePane(const std::string& title, const ImageRef& img, const std::vector<uint8_t>& bytes);
  void diffImageOnionStack();
  void toggleGitMarkdownPreview(const std::string& selectedPath, bool staged);
  void loadGitMarkdownPreview(const std::string& selectedPath, bool staged);
  void gitMarkdownPreviewPane(const std::string& selectedPath, bool staged);
  MarkdownImageLoader gitMarkdownImageLoader(const std::string& markdownPath, const std::string& repoID);
  void openMarkdownLink(const std::string& href);

  // Per-repository state reset (repo_reset.cpp).
  void resetRepoContents();
  void closeRepoOverlays();

  // Remote and worktree lists of the tool panels (repo_lists.cpp).
  void reloadRemotes();
  void reloadWorktrees();

  // History pane (history_pane.cpp).
  void reloadHistory() override;
  void loadMoreHistory();
  void maybeLoadMoreHistory(bool endInView);
  void stashRepoHistory(const std::string& repoID, const model::HistoryPage& page);
  void historyPane();
  void historyHeader();
  void historyLoadMoreFooter();
  std::vector<std::string> historyBranchLabels() const;
  void reconcileHistoryBranchFilter();
  // Draws one row's lane graph at `min`, `height` tall; returns its width.
  float historyGraphRich(const std::string& graph, ImVec2 min, float height, float maxWidth);
  void historyRow(const SelectListRow& r);
  void historyRowMenu();
  std::vector<MenuEntry> historyRowMenuEntries(int row);
  std::vector<MenuEntry> historyMenuEntriesFor(const model::CommitInfo& c);
  // Runs `step` once the repository confirms the commit is still on the branch shown.
  void guardHistoryStep(const model::CommitInfo& c, std::function<void()> step);
  void historySearchChanged();
  // The history and branch lists again, after the refs moved outside the app.
  void reloadRefViews();
  SelectListBinding historyListBinding();
  SelectListRows historyListRows() const;
  model::HistoryRequest historyRequest(int skip) const;
  void loadCommitDetail(const std::string& hash);
  void commitDetailPane();
  // What drawing the detail pane starts: the read of the selected commit's
  // detail, when none has been read for it.
  void loadWantedCommitDetail();

  // File history (history_pane.cpp).
  void showFileHistory(const std::string& path);
  void showFileHistoryAt(const std::string& path, const std::string& rev);

  // Commit commands (history_commands.cpp).
  std::vector<model::CommitInfo> selectedCommitInfos() const;
  std::vector<std::string> selectedCommitHashes() const;
  std::optional<std::vector<std::string>> selectedContiguousHashes() const;
  void compareSelectedCommits();
  void requestSquashCommits(const std::vector<std::string>& hashes);
  void squashCommits(const std::vector<std::string>& hashes);
  void cherryPickSelected();
  void revertSelected();
  void cherryPickCommit(const std::string& hash);
  void revertCommit(const std::string& hash);
  void revertMergeCommit(const std::string& hash, int parent);
  std::vector<MenuEntry> revertMenu(const std::string& hash, const std::vector<std::string>& parents);

  // Compare, reset and undo (history_commands.cpp).
  void markCompareBase(const std::string& rev, const std::string& label);
  void openCompareWith(const std::string& rev, const std::string& label);
  void compareBranchWithCurrent(const std::string& branch);
  void openCompareRange(const std::string& oldRev, const std::string& oldLabel, const std::string& newRev,
                        const std::string& newLabel, const std::string& focusPath);
  void compareModal();
  void requestSoftReset(const std::string& target);
  void requestMixedReset(const std::string& target);
  void requestHardReset(const std::string& target);
  void resetSoftTo(const std::string& target);
  void resetMixedTo(const std::string& target);
  void resetSoftOrMixed(const std::string& target, bool soft);
  void resetHardTo(const std::string& target);
  bool canUndoHead(const std::string& commit) const;
  std::string headCommitSubject(const std::string& commit) const;
  void requestUndoCommit(const std::string& commit, const std::string& shortHash, const std::string& subject);
  void requestUndoCommitHead();
  void undoLastCommit();

  // Branches pane (branches_pane.cpp).
  void reloadBranches() override;
  void rebuildBranchRows();
  void branchesPane();
  void branchRow(const SelectListRow& r);
  void branchRowMenu();
  std::vector<MenuEntry> branchRowMenuEntries(int row);
  SelectListBinding branchListBinding();
  SelectListRows branchListRows() const;
  std::string mergePreviewTarget() const;

  // Branch commands (branch_commands.cpp).
  upstreamParts splitUpstream(const std::string& name) const;
  std::string worktreeHoldingBranch(const std::string& name) const;
  void openCreateBranchFrom(const std::string& start);
  void createBranch();
  void newBranchModal();
  void switchBranch(const std::string& name);
  void requestCheckoutDetach(const std::string& rev);
  void checkoutDetached(const std::string& rev);
  void setUpstreamTo(const std::string& upstream);
  void unsetUpstream();
  void requestDeleteRemoteBranch(const std::string& remote, const std::string& branch);
  void deleteRemoteBranch(const std::string& remote, const std::string& branch);
  std::vector<std::string> selectedRemoteBranchesForDelete() const;
  void requestDeleteRemoteBranches(const std::vector<std::string>& names);
  void deleteRemoteBranches(const std::vector<std::string>& names);
  void deleteBranch(const std::string& name);
  std::vector<std::string> selectedLocalBranchesForDelete() const;
  void requestDeleteBranches(const std::vector<std::string>& names);
  void requestDeleteBranchAndRemote(const std::string& branch, const std::string& remote,
                                    const std::string& remoteBranch);
  void deleteBranchAndRemote(const std::string& branch, const std::string& remote, const std::string& remoteBranch);
  void deleteBranches(const std::vector<std::string>& names);

  // Rebase plan edits (rebase_todo.cpp).
  void reorderRebaseTodo(int from, int target);
  void moveRebaseTodo(int index, int step);
  void setRebaseTodo(int index, const std::string& action);
  void autosquashRebaseTodos();
  void rebaseTodoEditDone(const Err& err);

  // Operation controls (operation_commands.cpp).
  void continueOperation();
  void skipOperation();
  void abortOperation();
  void bisectMark(const std::string& mark);
  void bisectMarkRev(const std::string& rev, const std::string& mark);
  void requestStartBisect(const std::string& rev);
  void runStartBisect(const std::string& rev);
  void requestCleanUntracked();
  void runCleanUntracked();
  void requestDeleteMergedBranches();
  // Deletes the merged branches among the local branches listed now.
  void deleteMergedBranches();
  // Deletes the merged branches among `confirmed`, each only while its tip
  // is still the one listed.
  void deleteMergedBranches(std::vector<model::Branch> confirmed);
  void requestInteractiveRebase(const std::vector<std::string>& parents);
  void runInteractiveRebase();
  // Stashes pane (stashes_pane.cpp).
  std::vector<int> filteredStashIndexes() const;
  // The entry at the selected filtered position; none when nothing is selected.
  std::optional<model::Stash> selectedStash() const;
  int stashableChanges() const;
  void reloadStashes();
  void stashRepoStashes(const std::string& repoID, const std::vector<model::Stash>& list,
                        const std::map<std::string, int>& counts);
  void loadStashCounts(const std::string& repoID, const std::vector<model::Stash>& list);
  void loadStashFiles();
  void stashSearchChanged();
  void stashesPane();
  void stashCreateForm();
  void stashRow(const SelectListRow& r);
  SelectListBinding stashListBinding();
  SelectListRows stashListRows() const;
  void stashWorktreeSection();
  void openWorktreeTab(const std::string& path);

  // Stash commands (stash_commands.cpp).
  void createStash();
  void createStashPath(const std::string& path);
  // The white-space refusal of the hunk and line stashes; true when it refused.
  bool refuseStashIgnoringWS();
  void stashSelectedHunks();
  void stashHunk(int hunk);
  void requestStashSelection(const std::string& path, const std::vector<model::DiffOp>& ops);
  void runStashSelection(const StashSelectionConfirm& selection);
  void applyStash(bool pop);
  void requestRestoreStashFile(const std::string& ref, const std::string& path);
  void restoreStashFile(const std::string& ref, const std::string& path);
  void requestRestoreCommitFile(const std::string& commit, const std::string& path);
  void restoreCommitFile(const std::string& commit, const std::string& path);
  void requestRestoreStashFiles(const std::string& ref, const std::vector<std::string>& paths);
  void restoreStashFiles(const std::string& ref, const std::vector<std::string>& paths);
  void dropStash(const std::string& ref);
  std::vector<std::string> selectedStashRefs() const;
  void requestDropStashes(const std::vector<std::string>& refs);
  void requestDropStash(const std::string& ref);
  void requestDropChosenStashes();
  void stashRowMenu();
  void dropStashes(const std::vector<std::string>& refs);

  // Operations of screens still being built (unbuilt.cpp): each reports that
  // it is not available yet.
  void openCommitOnRemote(const std::string& hash);
  void copyCommitLink(const std::string& hash);
  void copyCommitRangePatch(const std::vector<std::string>& hashes);
  void openBranchOnRemote(const std::string& branch);
  void copyBranchLink(const std::string& branch);
  void openCreatePullRequest(const std::string& branch);
  void previewMergeBranch(const std::string& branch);
  void mergeBranch(const std::string& branch, const std::string& mode);
  void rebaseCurrentOnto(const std::string& branch);
  void openRenameBranch(const std::string& branch);
  void loadBranchCommits();
  void reloadDiagnostics();
  void reloadLogs();
  void reloadSubmodules();
  void loadFilesRoot();
  void loadGitIdentity();
  void loadGitSigning();
  void loadOutput();
  void toggleAIRail();
  void openLockRecovery();
  void prepareBatchRetry();
  void openRecovery();
  void commitWithOptions(bool noVerify);
  void workbenchMain();
  void aiRail();
  void filesQueue();
  void workspacePage();
  void logsPage();
  void aboutPage();
  void screenDialogs();
  void openQuickOpen();
  void exportDiagnostics();
  void discardFiles(const std::vector<std::string>& paths);
  void discardUnstagedChanges(const std::vector<std::string>& paths);
  void generateAISuggestion();
  void requestAICommit();
  void useAISuggestion();
  void discardAISuggestion();
  void cancelAITurn();
  void openWorktrees();
  void aiExplainConfirmed();
  void aiExplain();
  void saveWorktreeDiff();
  void clearNotes();
  void deleteAIProfile();
  void createStashBranch();
  void runRestoreStashHunks(const RestoreStashHunksConfirm& hunks);
  void restoreSnapshot();
  void deleteSnapshot();
  void purgeSnapshots();
  void clearGitLocks();
  void retryBatchFailed();
  void reloadRecovery();
  void loadRepoDoctor();
  void deleteTag(const std::string& name);
  void deleteTags(const std::vector<std::string>& names);
  void deleteRemoteTag(const std::string& remote, const std::string& tag);
  void deleteRemote(const std::string& name);
  void removeWorktree(const std::string& path);
  void removeWorktrees(const std::vector<std::string>& paths);
  void removeSubmodule(const std::string& path);
  void unlockLFSLock(const LFSLock& lock, bool force);
  void forgetRerere(const std::string& path);
  void runSparseApply();
  void runSparseDisable();
  void runApplyMailbox();
  void runApplyClipboardPatch();
  void runRepoGC();
  void deleteFiles(const std::vector<std::string>& paths);
  void submitCreatePullRequest();
  void submitMergePullRequest();
  void submitPullRequestReview();
  void runWorkspaceBulk(const std::string& mode, const std::vector<std::string>& paths);
  void prepareConflictAI(const std::string& path);
  void recheckConflictAI(const std::string& path);
  void suggestConflictWithAI();
  // The automated bisect's cancel and the rebase plan edits of the operation banner.
  void cancelBisectRun();
  void openRerere();
  std::string aiScopeNote() const;
  std::string lockNote(const std::vector<model::GitLock>& locks) const;
  std::string recoverySnapshotLabel(const model::Snapshot& s) const;
  std::vector<std::string> splitSparsePatterns(const std::string& text) const;

 private:
  App() = default;
  void unbuilt(const char* op);
  // Posted steps hold a weak reference so that they do nothing once the App is gone.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  std::weak_ptr<int> lifeToken() const override { return life_; }
};

// Free functions of the frame.
std::string errorText(const Err& err);
std::string errorKeyForCode(std::string_view code);
std::string errorCodeOf(const Err& err);
bool keptBannerCode(std::string_view code);
const std::vector<std::string>& knownErrorCodes();
std::string mcpActionLabel(const std::string& action);
std::string reviewEventLabel(const std::string& event);
bool projectPathsEqual(const std::string& a, const std::string& b);
// How many characters of a commit id name HEAD where git's abbreviation is not
// at hand (a detached branch chip, the clean-tree state).
inline constexpr size_t kHeadLabelLength = 8;
// The clean-tree state's commit: HEAD as the status reads it, else the commit
// made in this window, else "—".
std::string cleanTreeCommitLabel(const model::Commit& made, const std::string& head);
// The diff summary's "+a −d": the whole file's added and removed lines, also
// when only the first part of a cut diff is loaded.
std::pair<int, int> diffSummaryCounts(const model::Diff& diff);
// The toast after the undo notice put a snapshot back.
std::string restoredSnapshotToast(const model::Snapshot& s);
// The title bar's sync word: "Synced" only while the branch is level with its
// upstream, else how far ahead and behind it is.
std::string syncIndicatorText(int ahead, int behind);
// Changes-column width from the settings.
float queueWidthFromSettings(const config::Settings& s);

}  // namespace fq::views
