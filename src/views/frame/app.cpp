// The interface root: New, the per-frame View, routes, the window layout,
// window shortcuts and the operations the shell calls.
#include "locales/catalog_gen.h"
#include "views/frame/app.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "base/text.h"
#include "views/ui/catalog.h"
#include "views/ui/modal.h"
#include "views/ui/widgets.h"

namespace fq::views {

std::unique_ptr<App> App::New(std::shared_ptr<window::Host> host, window::Meta meta, window::Services services,
                              Clock clock) {
  std::unique_ptr<App> a(new App());
  config::Settings s = services.Settings ? services.Settings->Snapshot() : config::Settings{};
  a->router = {"/workbench"};
  a->host = std::move(host);
  a->services = std::move(services);
  a->meta = std::move(meta);
  a->clock = std::move(clock);
  // Every screen reaches the window through the App's context.
  for (WindowContext** w : {&a->workbench.win, &a->diffView.win, &a->sync.win, &a->create.win, &a->onboarding.win,
                            &a->rebasePlan.win, &a->welcome.win, &a->history.win, &a->commitDetail.win,
                            &a->branches.win, &a->stashes.win, &a->compare.win, &a->reword.win, &a->quick.win, &a->pathPrompt.win, &a->rewriteJournal.win,
                            &a->mergeDialog.win, &a->blame.win,
                            &a->operation.win, &a->pushPreflight.win, &a->conflicts.win, &a->threeWay.win,
                            &a->conflictAI.win, &a->conflictPane.win, &a->split.win, &a->healthPanel.win, &a->recoveryPanel.win,
                            &a->reflogPanel.win, &a->outputPanel.win, &a->lfsPanel.win, &a->remotes.win, &a->tags.win,
                            &a->branchDetail.win, &a->batchDialog.win,
                            &a->rerere.win, &a->bisectRun.win, &a->worktrees.win, &a->submodules.win,
                            &a->stashDetail.win, &a->bundles.win, &a->workspace.win, &a->pullRequests.win, &a->aiPane.win, &a->changeReview.win, &a->branchReview.win, &a->files.win, &a->files.editorChoice.win, &a->rail.win, &a->cmdPalette.win})
    *w = a.get();
  for (WindowContext** w : {&a->patchActions.win, &a->hooksPanel.win, &a->sparsePanel.win, &a->configPanel.win,
                            &a->data.win, &a->logs.win, &a->about.win})
    *w = a.get();
  // The palette lists the window's command table.
  a->cmdPalette.paletteTableFace = a.get();
  // The workbench's and the diff view's faces, and the two pieces the workbench page and the diff view host.
  for (WorkbenchFace** f :
       {&a->diffView.workbenchFace, &a->aiPane.workbenchFace, &a->batchDialog.workbenchFace,
        &a->bisectRun.workbenchFace, &a->branchDetail.workbenchFace, &a->branches.workbenchFace,
        &a->bundles.workbenchFace, &a->changeReview.workbenchFace, &a->commitDetail.workbenchFace,
        &a->compare.workbenchFace, &a->conflicts.workbenchFace, &a->conflictPane.workbenchFace,
        &a->files.workbenchFace, &a->healthPanel.workbenchFace, &a->history.workbenchFace,
        &a->lfsPanel.workbenchFace, &a->mergeDialog.workbenchFace, &a->operation.workbenchFace,
        &a->patchActions.workbenchFace, &a->pathPrompt.workbenchFace, &a->pullRequests.workbenchFace,
        &a->pushPreflight.workbenchFace, &a->rebasePlan.workbenchFace, &a->recoveryPanel.workbenchFace,
        &a->remotes.workbenchFace, &a->rail.workbenchFace, &a->reword.workbenchFace,
        &a->settingsWindow.workbenchFace, &a->sparsePanel.workbenchFace, &a->split.workbenchFace,
        &a->stashDetail.workbenchFace, &a->stashes.workbenchFace, &a->submodules.workbenchFace,
        &a->sync.workbenchFace, &a->tags.workbenchFace, &a->threeWay.workbenchFace, &a->welcome.workbenchFace,
        &a->workspace.workbenchFace, &a->worktrees.workbenchFace})
    *f = &a->workbench;
  for (DiffFace** f : {&a->workbench.diffFace, &a->aiPane.diffFace, &a->compare.diffFace, &a->conflicts.diffFace,
                       &a->files.diffFace, &a->operation.diffFace, &a->patchActions.diffFace,
                       &a->settingsWindow.diffFace, &a->stashes.diffFace, &a->threeWay.diffFace})
    *f = &a->diffView;
  a->workbench.welcomeFace = &a->welcome;
  a->diffView.conflictPaneFace = &a->conflictPane;
  // The faces of history, branches, commit detail, compare, remotes, tags,
  // merges, the rewrite journal, blame and the patch actions.
  for (HistoryFace** f : {&a->workbench.historyFace, &a->diffView.historyFace, &a->sync.historyFace,
                          &a->operation.historyFace, &a->reword.historyFace, &a->split.historyFace,
                          &a->recoveryPanel.historyFace, &a->aiPane.historyFace, &a->branches.historyFace,
                          &a->commitDetail.historyFace, &a->compare.historyFace, &a->tags.historyFace,
                          &a->mergeDialog.historyFace, &a->patchActions.historyFace})
    *f = &a->history;
  for (BranchesFace** f : {&a->workbench.branchesFace, &a->sync.branchesFace, &a->operation.branchesFace,
                           &a->bundles.branchesFace, &a->history.branchesFace, &a->commitDetail.branchesFace,
                           &a->branchDetail.branchesFace, &a->mergeDialog.branchesFace})
    *f = &a->branches;
  for (BranchDetailFace** f : {&a->workbench.branchDetailFace, &a->branches.branchDetailFace}) *f = &a->branchDetail;
  for (CommitDetailFace** f : {&a->workbench.commitDetailFace, &a->history.commitDetailFace,
                               &a->stashDetail.commitDetailFace, &a->workspace.commitDetailFace,
                               &a->branchReview.commitDetailFace})
    *f = &a->commitDetail;
  for (CompareFace** f : {&a->history.compareFace, &a->branchReview.compareFace}) *f = &a->compare;
  for (RemotesFace** f : {&a->sync.remotesFace, &a->settingsWindow.remotesFace, &a->history.remotesFace,
                          &a->branches.remotesFace, &a->commitDetail.remotesFace, &a->compare.remotesFace,
                          &a->tags.remotesFace})
    *f = &a->remotes;
  for (TagsFace** f : {&a->sync.tagsFace, &a->bundles.tagsFace, &a->commitDetail.tagsFace}) *f = &a->tags;
  for (MergeFace** f : {&a->branches.mergeFace, &a->branchDetail.mergeFace}) *f = &a->mergeDialog;
  a->workbench.rewriteJournalFace = &a->rewriteJournal;
  for (BlameFace** f : {&a->workbench.blameFace, &a->diffView.blameFace, &a->commitDetail.blameFace}) *f = &a->blame;
  for (PatchActionsFace** f : {&a->diffView.patchActionsFace, &a->history.patchActionsFace,
                               &a->commitDetail.patchActionsFace})
    *f = &a->patchActions;
  for (StashesFace** f : {&a->history.stashesFace, &a->commitDetail.stashesFace}) *f = &a->stashes;
  // The faces of stashes, operations, conflicts, the split composer, sync and pushes, and clone.
  for (StashesFace** f : {&a->workbench.stashesFace, &a->diffView.stashesFace, &a->recoveryPanel.stashesFace,
                          &a->stashDetail.stashesFace})
    *f = &a->stashes;
  for (StashDetailFace** f : {&a->workbench.stashDetailFace, &a->stashes.stashDetailFace}) *f = &a->stashDetail;
  for (RewordFace** f : {&a->commitDetail.rewordFace, &a->split.rewordFace}) *f = &a->reword;
  for (OperationFace** f : {&a->commitDetail.operationFace, &a->healthPanel.operationFace}) *f = &a->operation;
  for (BisectRunFace** f : {&a->commitDetail.bisectRunFace, &a->operation.bisectRunFace}) *f = &a->bisectRun;
  a->history.splitCommitFace = &a->split;
  for (ConflictsFace** f : {&a->workbench.conflictsFace, &a->diffView.conflictsFace}) *f = &a->conflicts;
  for (ThreeWayFace** f : {&a->workbench.threeWayFace, &a->diffView.threeWayFace}) *f = &a->threeWay;
  for (ConflictAIFace** f : {&a->conflicts.conflictAIFace, &a->threeWay.conflictAIFace}) *f = &a->conflictAI;
  a->threeWay.conflictDialog = &a->conflicts;
  for (SyncFace** f : {&a->workbench.syncFace, &a->diffView.syncFace, &a->branches.syncFace, &a->remotes.syncFace,
                       &a->pullRequests.syncFace, &a->pushPreflight.syncFace, &a->settingsWindow.syncFace})
    *f = &a->sync;
  for (PushPreflightFace** f : {&a->sync.pushPreflightFace, &a->tags.pushPreflightFace}) *f = &a->pushPreflight;
  a->sync.pullRequestsFace = &a->pullRequests;
  for (RepoCreateFace** f : {&a->welcome.repoCreateFace, &a->onboarding.repoCreateFace}) *f = &a->create;
  a->conflictAI.blocks = &a->conflicts;
  a->conflictAI.threeWay = &a->threeWay;
  // The faces of the tool panels, the files and editors, the AI rail and the
  // reviews, the repository rail, the settings window and the data actions.
  for (AIRailFace** f : {&a->workbench.aiRailFace, &a->diffView.aiRailFace}) *f = &a->aiPane;
  for (BranchReviewFace** f : {&a->workbench.branchReviewFace, &a->aiPane.branchReviewFace}) *f = &a->branchReview;
  for (SettingsWindowFace** f : {&a->workbench.settingsWindowFace, &a->aiPane.settingsWindowFace,
                                 &a->branchReview.settingsWindowFace, &a->conflictAI.settingsWindowFace,
                                 &a->pullRequests.settingsWindowFace})
    *f = &a->settingsWindow;
  for (ExternalEditorsFace** f : {&a->workbench.externalEditorsFace, &a->quick.externalEditorsFace})
    *f = &a->files.editorChoice;
  for (FilesFace** f : {&a->workbench.filesFace, &a->quick.filesFace, &a->workspace.filesFace}) *f = &a->files;
  a->workbench.batchOutcomeFace = &a->batchDialog;
  for (WorktreesFace** f : {&a->workbench.worktreesFace, &a->history.worktreesFace, &a->branches.worktreesFace,
                            &a->branchDetail.worktreesFace, &a->stashes.worktreesFace, &a->commitDetail.worktreesFace,
                            &a->rail.worktreesFace})
    *f = &a->worktrees;
  for (RecoveryFace** f : {&a->workbench.recoveryFace, &a->operation.recoveryFace}) *f = &a->recoveryPanel;
  for (HealthFace** f : {&a->workbench.healthFace, &a->operation.healthFace, &a->sync.healthFace}) *f = &a->healthPanel;
  a->history.reflogFace = &a->reflogPanel;
  a->diffView.outputFace = &a->outputPanel;
  a->diffView.rerereFace = &a->rerere;
  a->diffView.submodulesFace = &a->submodules;
  for (RepoRailFace** f : {&a->workbench.repoRailFace, &a->workspace.repoRailFace}) *f = &a->rail;
  for (DataActionsFace** f : {&a->settingsWindow.dataActionsFace, &a->logs.dataActionsFace, &a->about.dataActionsFace})
    *f = &a->data;
  // The faces the frame's narrowing handed to more screens: history's commit
  // view and the welcome page's folder picker.
  for (HistoryFace** f : {&a->rewriteJournal.historyFace, &a->blame.historyFace, &a->bisectRun.historyFace})
    *f = &a->history;
  a->onboarding.welcomeFace = &a->welcome;
  a->logs.logsWidth = 240;
  a->workbench.workbenchWidth = queueWidthFromSettings(s);
  a->applySettingsState(s);
  a->workbench.gitStageAll = s.Git.StageAllByDefault;
  a->files.editorChoice.gitExternalEditor = s.Git.ExternalEditor;
  a->workbench.openRepoTabs = s.Git.OpenRepos;
  a->workbench.repoTabsHeight = repoTabsHeightFromSettings(s.Git.RepoTabsHeight);
  a->workbench.repoTabsCollapsed = s.Git.RepoTabsCollapsed;
  a->settingsWindow.win = a.get();
  a->settingsWindow.Init(s);
  if (a->services.Repositories) {
    App* self = a.get();
    std::weak_ptr<int> alive = a->lifeToken();
    std::weak_ptr<window::Host> weakHost = a->host;
    // Runs on the watcher's task: it only posts, the comparison happens on the interface thread.
    a->services.Repositories->SetOnRepoChange([self, alive, weakHost](const std::string& repoID) {
      auto h = weakHost.lock();
      if (!h) return;
      h->OnMain([self, alive, repoID] {
        if (alive.expired()) return;
        if (repoID != self->workbench.gitRepo.ID || self->workbench.gitOpening) return;
        self->workbench.refreshGit();
        // The tree has no watch of its own; it follows the same notices while its tab shows.
        self->files.followOutsideChanges();
      });
    });
  }
  a->reloadRecent(!a->meta.SkipAutoOpenRecent);
  a->data.reloadDiagnostics();
  a->logs.reloadLogs();
  return a;
}

// The dialog notice holds this App: none may outlive it.
App::~App() { setOverlayNotice(0, {}); }

void App::ApplyProjectSnapshot(model::ProjectSnapshot snap) {
  rail.ApplyProjectSnapshot(std::move(snap));
  // The workspace lists the visible catalogue repositories after the open and recent ones.
  workspace.projectRepos.clear();
  for (const auto& r : projectVisible(rail.projSnap.Repos, rail.projSnap.Hidden))
    workspace.projectRepos.push_back(base::TrimSpaceCopy(r.Path));
}

void App::push(const std::string& path) {
  if (router.empty() || router.back() != path) router.push_back(path);
}

void App::openWorkspace() {
  push("/workspace");
  if (host) host->Refresh();
}

void App::Navigate(const std::string& path) {
  std::string p = path.empty() ? "/home" : path;
  if (base::HasPrefix(p, "/settings")) {
    settingsWindow.Preferences();
    return;
  }
  // The page reads its list and tail as it opens, not only at the window's start.
  const bool toLogs = p == "/logs" && (router.empty() || router.back() != p);
  push(p);
  if (toLogs) logs.reloadLogs();
  if (host) host->Refresh();
}

void App::ShowToast(const std::string& message) {
  if (base::TrimSpace(message).empty()) return;
  toastMsg = message;
  if (host) host->Refresh();
}

void App::ShowError(const std::string& message) {
  // The window's own words replace whatever failure stood there, code and all.
  errorMsg = message;
  errorCode.clear();
  errorErr = nullptr;
  errorInSettings = settingsActing;
  errorDialog = topOverlay();
  if (host) host->Refresh();
}

// The page alone: its own button opens the folder.
void App::OpenLogs() { Navigate("/logs"); }

bool App::WindowHostAvailable() const { return dynamic_cast<window::WindowHost*>(host.get()) != nullptr; }

void App::NewWindow() {
  if (auto* wh = dynamic_cast<window::WindowHost*>(host.get())) wh->NewWindow();
}

void App::NewWindowWithRepository() {
  if (!dynamic_cast<window::WindowHost*>(host.get())) return;
  host->PickFolder(locales::WorkbenchOpenRepo(), [this](Result<std::string> picked) {
    if (!picked) {
      reportError(picked.error());
      if (host) host->Refresh();
      return;
    }
    std::string path(base::TrimSpace(*picked));
    if (path.empty()) return;
    if (auto* wh = dynamic_cast<window::WindowHost*>(host.get())) wh->OpenRepoInNewWindow(path);
  });
}

bool App::MayClose() {
  auto* wh = dynamic_cast<window::WindowHost*>(host.get());
  if (closeConfirmed || busy.load() <= 0 || !wh) return true;
  requestConfirm(CloseWindowConfirm{});
  host->Refresh();
  return false;
}

ConfirmEntry App::frameConfirmEntry(const CloseWindowConfirm&) {
  return confirmEntryOf("iconWarning", true, ConfirmUndo::None, locales::WorkbenchCloseBusyTitle(),
                        locales::WorkbenchCloseBusyMessage(), "", locales::MenuCloseWindow(), [this] {
                          closeConfirmed = true;
                          if (auto* wh = dynamic_cast<window::WindowHost*>(host.get())) wh->CloseWindow();
                        });
}

void App::OpenRepoInNewWindow(const std::string& path) {
  auto* wh = dynamic_cast<window::WindowHost*>(host.get());
  if (!wh) return;
  std::string p(base::TrimSpace(path));
  if (p.empty()) p = workbench.gitRepo.Root;
  if (p.empty()) return;
  wh->OpenRepoInNewWindow(p);
}

void App::showWorkbenchTab(WorkbenchTab tab) {
  push("/workbench");
  workbench.workbenchTab = tab;
  workbench.focus.want = tabListRegion(workbench.workbenchTab);
  workbench.loadWorkbenchTab(workbench.workbenchTab);
  if (host) host->Refresh();
}

void App::registerShortcuts() {
  ImGuiIO& io = ImGui::GetIO();
  if (!io.KeyCtrl) return;
  auto pressed = [](int key) { return ImGui::IsKeyPressed(key, false); };
  const bool shift = io.KeyShift;
  const int tab = ImGui::GetKeyIndex(ImGuiKey_Tab);
  if (pressed(tab)) {
    cycleRepoTab(shift ? -1 : 1);
    return;
  }
  if (shift) {
    if (pressed('G')) {
      push("/workbench");
      if (host) host->Refresh();
    } else if (pressed('P')) {
      sync.runPush({});
    } else if (pressed('F')) {
      push("/workbench");
      showWorkbenchTab(WorkbenchTab::Files);
    }
    return;
  }
  if (pressed('K')) {
    cmdPalette.openPalette();
  } else if (pressed('P')) {
    quick.openQuickOpen();
  } else if (pressed('O') || pressed(',')) {
    // A dialog opened over a text field would take the keyboard from what is
    // half typed there; the field active last frame still has it.
    if (io.WantTextInput) return;
    if (pressed('O'))
      welcome.openRepoDialog();
    else
      settingsWindow.Preferences();
  } else {
    for (int i = 0; i < 5; ++i)
      if (pressed('1' + i)) showWorkbenchTab(static_cast<WorkbenchTab>(i));
  }
}

void App::routeView() {
  const std::string path = currentPath();
  routeChanged = path != lastRoute;
  if (routeChanged) lastRoute = path;
  if (!base::HasPrefix(path, "/workspace")) {
    workspace.cancelWorkspaceReads();
  }
  if (path == "/workbench" || path == "/home") {
    routeTitle = locales::WorkbenchTitle();
    workbench.workbenchMain([this] {
      bareBanner();
      operationBanner();
    });
  } else if (path == "/workspace") {
    routeTitle = locales::WorkspaceTitle();
    workspace.workspacePage();
  } else if (path == "/logs") {
    routeTitle = locales::LogsTitle();
    logs.logsPage();
  } else if (path == "/about") {
    routeTitle = locales::AboutTitle();
    about.aboutPage();
  } else {
    routeTitle = locales::ErrorsNotFound();
    emptyState(routeTitle, routeTitle);
  }
}

void App::windowShell(bool withTitleBar) {
  if (withTitleBar) titleBar();
  toolbar();
  if (!errorMsg.empty())
    errorBanner();
  else if (!startNotice.empty())
    startNoticeBanner();
  const float statusH = 27;
  ImVec2 avail = ImGui::GetContentRegionAvail();
  ImGui::BeginChild("##route", ImVec2(avail.x, std::max(0.f, avail.y - statusH)), false,
                    ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground);
  routeView();
  ImGui::EndChild();
  statusBar();
}

bool userActedInFrame() {
  const ImGuiIO& io = ImGui::GetIO();
  for (bool clicked : io.MouseClicked)
    if (clicked) return true;
  if (io.InputQueueCharacters.Size > 0) return true;
  for (float held : io.KeysDownDuration)
    if (held == 0.f) return true;
  return false;
}

void App::View() {
  ImGuiIO& io = ImGui::GetIO();
  if (userActedInFrame()) settingsActing = false;
  probe.clear();
  beginWidgetFrame(theme, probeEnabled ? &probe : nullptr, ImGui::GetTime());
  beginOverlays();
  theme = applyTheme(theme, settings);
  frame().theme = theme;
  frame().pal = palette(theme);
  const bool builtDark = theme.Dark;
  motionOff = settings.Motion == "off";
  windowWidth = io.DisplaySize.x;
  windowHeight = io.DisplaySize.y;
  workbench.compactLayout = windowWidth - rail.width() < 900;
  suppressWindowSwitcher();
  workbench.focus.escape.Begin();
  registerShortcuts();
  postPendingToast();
  sync.maybeAutoFetch();
  workbench.maybeRetryGitStatus();
  workbench.storeCommitDraftWhenIdle();

  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::Begin("##window", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav);
  const float rail = this->rail.width();
  if (!services.Projects) {
    windowShell(true);
  } else if (this->rail.projRailCollapsed) {
    titleBar();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("##rail", ImVec2(rail, 0), false, ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    this->rail.projectRepoRail({});
    ImGui::EndChild();
    ImGui::SameLine(0, 0);
    ImGui::BeginChild("##shell", ImVec2(0, 0), false, ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground);
    windowShell(false);
    ImGui::EndChild();
  } else {
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::BeginChild("##rail", ImVec2(rail, 0), false, ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar();
    std::function<void()> tabs;
    if (workbench.openRepoTabs.size() > 1) tabs = [this] { repoTabs(); };
    this->rail.projectRepoRail(tabs);
    ImGui::EndChild();
    ImGui::SameLine(0, 0);
    ImGui::BeginChild("##shell", ImVec2(0, 0), false, ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground);
    windowShell(true);
    ImGui::EndChild();
  }
  ImGui::End();

  setOverlayNotice(errorMsg.empty() ? 0 : errorDialog, [this] { dialogErrorNotice(); });
  toastViewport();
  // Overlays stack in draw order: a confirmation raised from an open dialog
  // must lie above it, and the two prompts above everything.
  screenDialogs();
  cmdPalette.commandPalette();
  confirm(false);
  quick.quickOpenModal();
  // Asked for from any dialog (the clone's "Choose…"), so above them all.
  pathPrompt.pathPromptModal();
  permissionModal();
  mcpApprovalModal();
  workbench.focus.escape.End();
  animating = frame().animated;
  // The theme can change while the frame is built (a choice in the settings
  // lands): what is drawn after the screens, the window's menu bar, takes the
  // style of the theme now in force, and the screens follow in the next frame.
  if (theme.Dark != builtDark) {
    theme = applyTheme(theme, settings);
    redraw();
  }
}

// Byte for byte after cleaning, as the file systems this program runs on
// compare names: "/x/App" and "/x/app" are two repositories.
bool projectPathsEqual(const std::string& a, const std::string& b) { return base::CleanPath(a) == base::CleanPath(b); }

bool App::isShownRepo(const std::string& path) const {
  return projectPathsEqual(path, workbench.gitRepo.Root) || projectPathsEqual(path, workbench.gitRepo.ID);
}

std::string reviewEventLabel(const std::string& event) {
  if (event == "approve") return locales::WorkbenchPullRequestReviewApprove();
  if (event == "comment") return locales::WorkbenchPullRequestReviewComment();
  if (event == "request_changes") return locales::WorkbenchPullRequestReviewRequestChanges();
  return "";
}

}  // namespace fq::views
