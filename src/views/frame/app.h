// The interface root of one window: the App record, its construction and the
// operations the application shell calls on it.
//
// Index:
//   [SECTION] Frame support types (clock, probe, reply slots)
//   [SECTION] App: the window context it lends its screens, the shell's
//             operations, frame fields, banner, confirmation payload
//   [SECTION] Screens: one member each, a room with its own operations
//   [SECTION] The screens the frame's dialog pass and repository opening read
//   [SECTION] Operations: the frame's own (routes, tasks, settings, banner,
//             confirmation, bars, prompts, dialogs, repository sessions and
//             tabs); the shell, the frame's files and tests call a screen's
//             own operations on its member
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
#include "views/agent/ai_rail.h"
#include "views/agent/branch_review.h"
#include "views/agent/change_review.h"
#include "views/pages/palette.h"
#include "views/frame/palette_command.h"
#include "views/workbench/batch_outcome.h"
#include "views/conflicts/bisect_run.h"
#include "views/history/blame.h"
#include "views/tools/bundle_dialogs.h"
#include "views/history/commit_detail.h"
#include "views/history/compare_panel.h"
#include "views/tools/config_panel.h"
#include "views/history/branch_detail.h"
#include "views/pages/about_page.h"
#include "views/frame/confirm.h"
#include "views/conflicts/conflicts.h"
#include "views/pages/data_actions.h"
#include "views/pages/logs_page.h"
#include "views/history/history_pane.h"
#include "views/tools/hooks_panel.h"
#include "views/conflicts/operation_commands.h"
#include "views/ui/design.h"
#include "views/diff/diff_view.h"
#include "views/files/files_browser.h"
#include "views/frame/focus.h"
#include "views/history/merge_preview.h"
#include "views/tools/health_panel.h"
#include "views/tools/lfs_panel.h"
#include "views/tools/output_panel.h"
#include "views/diff/patch_actions.h"
#include "views/sync/push_preflight.h"
#include "views/tools/recovery_panel.h"
#include "views/tools/reflog_panel.h"
#include "views/repos/repo_rail.h"
#include "views/conflicts/rerere.h"
#include "views/workspace/workspace_page.h"
#include "views/history/remotes_panel.h"
#include "views/repos/repo_create.h"
#include "views/files/external_editors.h"
#include "views/frame/path_prompt.h"
#include "views/files/quick_open.h"
#include "views/rewriting/reword.h"
#include "views/rewriting/rewrite_journal.h"
#include "views/ui/select_list.h"
#include "views/settings/settings_window.h"
#include "views/tools/sparse_panel.h"
#include "views/frame/interfaces.h"
#include "views/rewriting/split_commit.h"
#include "views/stashes/stash_detail.h"
#include "views/stashes/stashes_pane.h"
#include "views/tools/submodules_panel.h"
#include "views/sync/sync.h"
#include "views/history/tags_panel.h"
#include "views/frame/tasks.h"
#include "views/frame/toasts.h"
#include "views/forge/pull_requests.h"
#include "views/repos/welcome.h"
#include "views/rewriting/rebase_plan.h"
#include "views/frame/window_context.h"
#include "views/frame/window_settings.h"
#include "views/frame/shown_repo.h"
#include "views/workbench/workbench.h"
#include "views/tools/worktrees_panel.h"

namespace fq::views {

// [SECTION] Frame support types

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
  std::vector<ports::PermissionOption> Options;
};

struct MCPApprovalRequest {
  std::string ID, Action, RepoID, Path, Remote, Summary;
};

struct mcpApprovalPending {
  MCPApprovalRequest req;
  std::shared_ptr<ReplySlot<bool>> wait;
};

// One row of the error banner: its text key and what a click does.
struct BannerButton {
  std::string Key;
  std::function<void()> OnClick;
};

// [SECTION] App

class App : public WindowContext, public PaletteTableFace {
 public:
  static std::unique_ptr<App> New(std::shared_ptr<ports::Host> host, ports::Meta meta, ports::Services services,
                                  Clock clock = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Draws the whole window into the current ImGui context.
  void View();

  // The window context of the screens (window_context.h).
  const ports::Services& svc() const override { return services; }
  void redraw() override {
    if (host) host->Refresh();
  }
  const Clock& clocks() const override { return clock; }
  WindowSettings& settingsView() override { return prefs; }
  bool probing() const override { return probeEnabled; }
  const model::Repo& shownRepo() const override { return shownState.repo(); }
  ShownRepo& shown() override { return shownState; }
  bool isShownRepo(const std::string& path) const override;
  void revealPath(const std::string& path) override {
    if (host) host->Reveal(path);
  }
  const std::shared_ptr<ports::Host>& sharedHost() const override { return host; }
  std::function<void(Step)> mainPoster() const override;
  const Theme& windowTheme() const override { return theme; }
  BannerView banner() const override { return {errorMsg, errorCode, keepsErrorBanner()}; }
  void setBanner(const std::string& message, const std::string& code) override {
    errorMsg = message;
    errorCode = code;
    errorErr = nullptr;
  }
  void setBannerBlock(BannerBlock block, bool on, const std::string& text = {}) override;
  std::pair<float, float> windowSize() const override { return {windowWidth, windowHeight}; }
  void pickFolder(const std::string& title, PickedFunc done) override {
    if (host) host->PickFolder(title, std::move(done));
  }
  void closeConfirmKind(std::string_view kind) override {
    if (confirmKindName() == kind) closeConfirm();
  }
  const config::Settings& storedSettings() const override { return settings; }
  bool repoOpening() const override { return shownState.opening(); }
  const ports::Meta& windowMeta() const override { return meta; }

  // Operations for the shell.
  void Navigate(const std::string& path);
  void navigate(const std::string& path) override { Navigate(path); }
  void ShowToast(const std::string& message) override;
  void ShowError(const std::string& message) override;
  // Draws the settings window's content for one frame, in its own context.
  void SettingsView();
  void leaveSettings();
  void OpenLogs();
  std::string RepoRoot() const { return shownState.gitRepo.Root; }
  // What the start-up figures read after a frame: the opened repository's
  // status has been applied (its rows are on screen), and its first history
  // page has.
  bool StatusShown() const { return repoReady() && !shownState.gitStatusWait; }
  // The History tab on screen with rows in it: a page loaded behind another tab
  // is not shown, and rows kept while the tab's own reload runs are.
  bool HistoryShown() const {
    return repoReady() && workbench.workbenchTab == WorkbenchTab::History && !history.gitHistory.empty();
  }
  // Repository opening and the recent list, for the shell.
  void OpenRecent(const std::string& path) { openRepo(path); }
  void OpenFile(const std::string& path);
  void RestoreRecent(const std::vector<model::RecentRepo>& list);
  void ClearRecentRepos();
  bool WindowHostAvailable() const;
  void NewWindow();
  void NewWindowWithRepository();
  void OpenRepoInNewWindow(const std::string& path);
  // Asked before the window closes: a running operation is confirmed first (the close returns through the host).
  bool MayClose();
  bool closeConfirmed = false;
  void ApplySettingsSnapshot(const config::Settings& s) { applySettingsState(s); }
  // Called on other tasks; they block until the user answers, time runs out
  // or `c` ends (the asking agent went away).
  Result<std::string> AskPermission(const std::string& title, const std::string& kind,
                                    const std::vector<std::string>& locations,
                                    const std::vector<ports::PermissionOption>& options,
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
  std::shared_ptr<ports::Host> host;
  ports::Services services;
  ports::Meta meta;
  Clock clock;
  std::vector<std::string> router;  // path history; the last one is current
  std::string lastRoute;
  bool routeChanged = false;
  std::string routeTitle;
  config::Settings settings;
  std::atomic<int32_t> busy{0};
  std::atomic<int32_t> syncBlockers{0};  // the busy tasks that keep Sync off (blocksSync)
  std::string toastMsg;
  std::string toastActionLabel;
  std::function<void()> toastAction;
  std::string toastType;
  ToastQueue toasts;
  std::optional<std::chrono::steady_clock::time_point> lastToastTick;
  bool animating = false;  // the last frame drew a spinner
  bool windowFocused = true;
  bool settingsFocused = true;  // the settings window's own focus, kept by the shell
  bool repoPopoverOpen = false;
  bool branchPopoverOpen = false;
  Theme theme;
  bool motionOff = false;
  std::vector<ProbeItem> probe;
  bool probeEnabled = false;
  float windowWidth = 0, windowHeight = 0;

  // Settings mirrors and the settings forms' drafts, the AI settings form among them.
  WindowSettings prefs;
  // Working values taken once by New.

  // Error banner. A reported error keeps itself, so its text is worded again
  // in the language of the frame that draws it; a banner given as text alone
  // stays as given.
  std::string errorMsg, errorCode;
  Err errorErr;
  std::string errorLanguage;
  // Whether the banner came from an action in the settings window: only such
  // a banner is drawn there. `settingsActing` says which of the owner's two
  // windows took the latest input.
  bool errorInSettings = false;
  bool settingsActing = false;
  // The dialog on top when the failure came: an action started in a dialog
  // fails in that dialog, not only behind it.
  ImGuiID errorDialog = 0;
  bool pushRejected = false, divergedBlock = false, branchDirtyBlock = false, noUpstreamBlock = false;
  std::string forgetRecentPath, abortCopyCmd;
  bool gitBatchBanner = false;

  // Confirmation dialog: open while the payload holds a kind.
  ConfirmPayload confirmPayload;
  // A dangerous kind's keyboard focus: on Cancel each time one is asked, on the action after a Tab.
  bool confirmFresh = true;  // the next confirmation drawn places its keyboard afresh

  // Prompts.
  bool permissionOpen = false;
  PermissionRequest permissionReq;
  std::shared_ptr<ReplySlot<std::string>> permissionWait;
  bool mcpApprovalOpen = false;
  MCPApprovalRequest mcpApprovalReq;
  std::shared_ptr<ReplySlot<bool>> mcpApprovalWait;
  std::vector<mcpApprovalPending> mcpApprovalQueue;

  // The repository on screen and the one step that shows another.
  ShownRepo shownState{*this};

  // [SECTION] Screens.
  // Each is made here with its links: the window and the faces of the rooms it
  // reaches. A link may name a room declared further down; it is used only
  // once the window is made (window_context.h, Link).
  Workbench workbench{{.win = *this, .diffFace = diffView, .welcomeFace = welcome, .blameFace = blame,
      .branchDetailFace = branchDetail, .branchesFace = branches, .commitDetailFace = commitDetail,
      .historyFace = history, .rewriteJournalFace = rewriteJournal, .syncFace = sync, .conflictsFace = conflicts,
      .threeWayFace = threeWay, .stashesFace = stashes, .stashDetailFace = stashDetail, .aiRailFace = aiPane,
      .batchOutcomeFace = batchDialog, .branchReviewFace = branchReview,
      .externalEditorsFace = Link<ExternalEditorsFace>::member<&FilesBrowser::editorChoice>(files), .filesFace = files,
      .healthFace = healthPanel, .recoveryFace = recoveryPanel, .repoRailFace = rail,
      .settingsWindowFace = settingsWindow, .worktreesFace = worktrees}};
  SettingsWindow settingsWindow{{.win = *this, .workbenchFace = workbench, .diffFace = diffView, .remotesFace = remotes,
      .syncFace = sync, .dataActionsFace = data}};
  DiffView diffView{{.win = *this, .workbenchFace = workbench, .conflictPaneFace = conflictPane, .blameFace = blame,
      .historyFace = history, .patchActionsFace = patchActions, .syncFace = sync, .conflictsFace = conflicts,
      .threeWayFace = threeWay, .stashesFace = stashes, .aiRailFace = aiPane, .outputFace = outputPanel,
      .rerereFace = rerere, .submodulesFace = submodules}};
  SyncState sync{{.win = *this, .workbenchFace = workbench, .branchesFace = branches, .historyFace = history,
      .remotesFace = remotes, .tagsFace = tags, .pushPreflightFace = pushPreflight, .pullRequestsFace = pullRequests,
      .healthFace = healthPanel}};
  RepoCreateDialogs create{{.win = *this}};
  Onboarding onboarding{{.win = *this, .repoCreateFace = create, .welcomeFace = welcome}};
  RebasePlanList rebasePlan{{.win = *this, .workbenchFace = workbench}};
  WelcomePage welcome{{.win = *this, .workbenchFace = workbench, .repoCreateFace = create}};
  HistoryPane history{{.win = *this, .workbenchFace = workbench, .branchesFace = branches,
      .commitDetailFace = commitDetail, .compareFace = compare, .patchActionsFace = patchActions,
      .remotesFace = remotes, .stashesFace = stashes, .splitCommitFace = split, .reflogFace = reflogPanel,
      .worktreesFace = worktrees}};
  CommitDetailPane commitDetail{{.win = *this, .workbenchFace = workbench, .historyFace = history,
      .branchesFace = branches, .remotesFace = remotes, .tagsFace = tags, .blameFace = blame,
      .patchActionsFace = patchActions, .stashesFace = stashes, .rewordFace = reword, .operationFace = operation,
      .bisectRunFace = bisectRun, .worktreesFace = worktrees}};
  BranchesPane branches{{.win = *this, .workbenchFace = workbench, .historyFace = history,
      .branchDetailFace = branchDetail, .remotesFace = remotes, .mergeFace = mergeDialog, .syncFace = sync,
      .worktreesFace = worktrees}};
  BranchDetailPane branchDetail{{.win = *this, .workbenchFace = workbench, .branchesFace = branches,
      .mergeFace = mergeDialog, .worktreesFace = worktrees}};
  StashesPane stashes{{.win = *this, .workbenchFace = workbench, .diffFace = diffView, .stashDetailFace = stashDetail,
      .worktreesFace = worktrees}};
  StashDetail stashDetail{{.win = *this, .workbenchFace = workbench, .commitDetailFace = commitDetail,
      .stashesFace = stashes}};
  ComparePanel compare{{.win = *this, .workbenchFace = workbench, .diffFace = diffView, .historyFace = history,
      .remotesFace = remotes}};
  RemotesPanel remotes{{.win = *this, .workbenchFace = workbench, .syncFace = sync}};
  TagsPanel tags{{.win = *this, .workbenchFace = workbench, .historyFace = history, .remotesFace = remotes,
      .pushPreflightFace = pushPreflight}};
  RewordDialog reword{{.win = *this, .workbenchFace = workbench, .historyFace = history}};
  QuickOpen quick{{.win = *this,
      .externalEditorsFace = Link<ExternalEditorsFace>::member<&FilesBrowser::editorChoice>(files),
      .filesFace = files}};
  PathPrompt pathPrompt{{.win = *this, .workbenchFace = workbench}};
  RewriteJournal rewriteJournal{{.win = *this, .historyFace = history}};
  MergePreviewDialog mergeDialog{{.win = *this, .workbenchFace = workbench, .historyFace = history,
      .branchesFace = branches}};
  BlameView blame{{.win = *this, .historyFace = history}};
  OperationControls operation{{.win = *this, .workbenchFace = workbench, .diffFace = diffView, .branchesFace = branches,
      .historyFace = history, .bisectRunFace = bisectRun, .healthFace = healthPanel, .recoveryFace = recoveryPanel}};
  HealthPanel healthPanel{{.win = *this, .workbenchFace = workbench, .operationFace = operation}};
  RecoveryPanel recoveryPanel{{.win = *this, .workbenchFace = workbench, .historyFace = history,
      .stashesFace = stashes}};
  ReflogPanel reflogPanel{{.win = *this}};
  OutputPanel outputPanel{{.win = *this}};
  LFSPanel lfsPanel{{.win = *this, .workbenchFace = workbench}};
  BatchOutcomeDialog batchDialog{{.win = *this, .workbenchFace = workbench}};
  PatchActions patchActions{{.win = *this, .workbenchFace = workbench, .diffFace = diffView, .historyFace = history}};
  HooksPanel hooksPanel{{.win = *this}};
  SparsePanel sparsePanel{{.win = *this, .workbenchFace = workbench}};
  ConfigPanel configPanel{{.win = *this}};
  RerereDialog rerere{{.win = *this}};
  BisectRunDialog bisectRun{{.win = *this, .workbenchFace = workbench, .historyFace = history}};
  WorktreesPanel worktrees{{.win = *this, .workbenchFace = workbench}};
  SubmodulesPanel submodules{{.win = *this, .workbenchFace = workbench}};
  BundleDialogs bundles{{.win = *this, .workbenchFace = workbench, .branchesFace = branches, .tagsFace = tags}};
  WorkspacePage workspace{{.win = *this, .workbenchFace = workbench, .commitDetailFace = commitDetail,
      .filesFace = files, .repoRailFace = rail}};
  PullRequestScreens pullRequests{{.win = *this, .workbenchFace = workbench, .syncFace = sync,
      .settingsWindowFace = settingsWindow}};
  AIRail aiPane{{.win = *this, .workbenchFace = workbench, .diffFace = diffView, .historyFace = history,
      .settingsWindowFace = settingsWindow, .branchReviewFace = branchReview}};
  ChangeReviewDialog changeReview{{.win = *this, .workbenchFace = workbench}};
  BranchReviewDialog branchReview{{.win = *this, .commitDetailFace = commitDetail, .compareFace = compare,
      .settingsWindowFace = settingsWindow}};
  FilesBrowser files{{.win = *this, .workbenchFace = workbench, .diffFace = diffView}};
  RepoRail rail{{.win = *this, .workbenchFace = workbench, .worktreesFace = worktrees}};
  DataActions data{{.win = *this}};
  LogsPage logs{{.win = *this, .dataActionsFace = data}};
  AboutPage about{{.win = *this, .dataActionsFace = data}};
  CommandPalette cmdPalette{{.win = *this, .paletteTableFace = *this}};

  // [SECTION] The screens the frame's dialog pass and repository opening read.
  std::atomic<uint64_t> gitOpenSeq{0};
  PushPreflightDialog pushPreflight{{.win = *this, .workbenchFace = workbench, .syncFace = sync}};
  ConflictDialog conflicts{{.win = *this, .workbenchFace = workbench, .diffFace = diffView,
      .conflictAIFace = conflictAI}};
  ThreeWayEditor threeWay{{.win = *this, .workbenchFace = workbench, .diffFace = diffView, .conflictDialog = conflicts,
      .conflictAIFace = conflictAI}};
  ConflictAI conflictAI{{.win = *this, .settingsWindowFace = settingsWindow, .blocks = conflicts,
      .threeWay = threeWay}};
  ConflictPane conflictPane{{.win = *this, .workbenchFace = workbench}};
  SplitCommitDialog split{{.win = *this, .workbenchFace = workbench, .historyFace = history, .rewordFace = reword}};

  // [SECTION] Operations: the frame's own and the forwards to the screens

  // Routes and frame (app.cpp).
  std::string currentPath() const { return router.empty() ? "/workbench" : router.back(); }
  void push(const std::string& path);
  void showWorkbenchTab(WorkbenchTab tab) override;
  void routeView();
  void windowShell(bool withTitleBar);
  void registerShortcuts();
  void postPendingToast();
  bool repoLoaded() const;
  bool gitAvailable() const override { return repoReady() && repoLoaded(); }
  bool toolbarShowsRepoChrome() const;

  // Background tasks (tasks.cpp).
  CancelFunc background(const std::string& name, const TaskOptions& opts, WorkFunc work, DoneFunc done) override;
  using WindowContext::background;
  void cancelSync();

  // Settings (settings/settings_path.cpp).
  void updateSettings(std::function<Err(config::Settings&)> edit,
                      std::function<void(const config::Settings&)> after = {}) override;
  void applySettingsState(const config::Settings& s);
  void resetSettings();
  ConfirmEntry frameConfirmEntry(const ResetSettingsConfirm& p);
  ConfirmEntry frameConfirmEntry(const CloseWindowConfirm& p);

  // Error banner (errors.cpp).
  void reportError(const Err& err) override;
  void gitOpFailed(const Err& err) override;
  void clearError() override;
  bool keepsErrorBanner() const;
  std::vector<BannerButton> bannerButtons();
  void errorBanner();
  // The banner's text at the foot of the dialog it came from.
  void dialogErrorNotice();
  // Words a reported error again when the language changed since.
  void rewordBanner();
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
  void confirm(bool inSettingsWindow);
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
  void toggleLocale();

  // Prompts (agent/prompts.cpp).
  void answerPermission(const std::string& id);
  void answerMCPApproval(bool approved);
  void permissionModal();
  void mcpApprovalModal();

  // Toasts and modal frame (ui/modal.cpp).
  void postToast(const std::string& message, ToastButton button = {}) override;
  // Draws and ages the toasts of the window being drawn; the settings window's newest sits in its header.
  void toastViewport(bool inSettings = false);
  void designModal(bool& open, const std::string& title, const std::function<void()>& body, float width,
                   float height, const char* id) override;

  // Switchers (repos/switchers.cpp).
  void repoPopover();
  void branchPopover();
  void closeRepo();

  // Clipboard (ui/format.cpp).
  void copyToClipboard(const std::string& text) override;
  void copyImageToClipboard(const std::vector<uint8_t>& bytes) override;

  // Operations of the frame that other screens reach.
  std::string operationLabel() const;

  // Banners over the workbench (workbench/workbench_banners.cpp).
  void bareBanner();
  void operationBanner();
  void rebasePlanEditor(float left, float width);

  // Repository opening and recent repositories (repos/repo_opening.cpp); the switch
  // itself is ShownRepo::switchTo (shown_repo.cpp).
  void openRepo(const std::string& path) override;
  void resetRepoSession();
  void reloadRecent(bool autoOpen);
  void adoptRepoIdentity(const std::string& path);
  void startGitOpen(const std::string& path, const std::string& previousRoot);
  void finishGitOpen(const std::string& path, const std::string& previousRoot, const Err& err,
                     const model::Repo& repo);
  void applyOpenedRepo(const model::Repo& repo);
  void cancelGitOpen(const std::string& path);
  void forgetRepoSession(const std::string& path);
  void markSessionOpening(const std::string& path);
  bool repoReady() const override { return shownState.ready(); }
  bool visibleRepo(const std::string& path) const;
  void activateGitRepo(const std::string& id);
  void invalidateGitStatus() { workbench.gitStatusSeq.fetch_add(1); }

  // Repository session memory (repos/repo_memory.cpp).
  repoSessionMemory captureRepoWorkspace() const;
  void applyRepoWorkspace(const repoSessionMemory& m);
  bool showCachedRepo(const std::string& path);
  void patchSession(const std::string& key, const std::function<void(repoSessionMemory&)>& change) override;
  void forgetRepoSessionsNotIn(const std::vector<std::string>& keep);
  void forgetRepoSessionsExcept(const std::string& key);

  // Repository tabs (repos/repo_tabs.cpp).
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

  // Per-repository state reset (repos/repo_reset.cpp).
  void resetRepoContents();
  void closeRepoOverlays();

  // The palette's "Workspace" and the application menu.
  void openWorkspace();
  void screenDialogs();
  // The catalogue as the core delivers it (app.cpp).
  void ApplyProjectSnapshot(model::ProjectSnapshot snap);

  // The command palette's table and its theme switch (pages/palette_commands.cpp):
  // each screen adds its own commands; the window adds the frame's and keeps
  // the table until what it shows changed. The dialog is the palette's own
  // (pages/palette.cpp).
  paletteTableView paletteTable() override;
  size_t paletteTableBuilds = 0;
  void switchTheme();

 private:
  // What the palette's table shows follows from these. Refilled into the same
  // storage on every frame the palette is open, so an idle one allocates nothing.
  struct paletteTableKey {
    paletteFacts facts;
    std::string language;
    bool windowHost = false, forge = false, notes = false, projects = false;
    uint64_t projectsVersion = 0;
    std::string root;
    bool stageAll = false, amend = false, lfsUsed = false;
    int staged = 0;
    std::vector<std::string> recent;  // path and name of each recent repository listed
    bool operator==(const paletteTableKey&) const = default;
  };
  void fillPaletteKey(paletteTableKey& k);
  std::vector<paletteCommand> buildPaletteTable(const paletteFacts& facts);
  paletteTableKey paletteKeyNow_, paletteKeyBuilt_;
  std::vector<paletteCommand> paletteTable_;

  App() = default;
  // Posted steps hold a weak reference so that they do nothing once the App is gone.
  std::shared_ptr<int> life_ = std::make_shared<int>(0);
  std::weak_ptr<int> lifeToken() const override { return life_; }
};

// Free functions of the frame.
std::string errorText(const Err& err);
// Whether a click or a key reached the current ImGui context this frame.
bool userActedInFrame();
std::string mcpActionLabel(const std::string& action);
std::string reviewEventLabel(const std::string& event);
bool projectPathsEqual(const std::string& a, const std::string& b);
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
