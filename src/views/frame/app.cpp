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

std::unique_ptr<App> App::New(std::shared_ptr<ports::Host> host, ports::Meta meta, ports::Services services,
                              Clock clock) {
  std::unique_ptr<App> a(new App());
  config::Settings s = services.Settings ? services.Settings->Snapshot() : config::Settings{};
  a->router = {"/workbench"};
  a->host = std::move(host);
  a->services = std::move(services);
  a->meta = std::move(meta);
  a->clock = std::move(clock);
  a->logs.logsWidth = 240;
  a->workbench.workbenchWidth = queueWidthFromSettings(s);
  a->applySettingsState(s);
  a->workbench.gitStageAll = s.Git.StageAllByDefault;
  a->files.editorChoice.gitExternalEditor = s.Git.ExternalEditor;
  a->workbench.openRepoTabs = s.Git.OpenRepos;
  a->workbench.repoTabsHeight = repoTabsHeightFromSettings(s.Git.RepoTabsHeight);
  a->workbench.repoTabsCollapsed = s.Git.RepoTabsCollapsed;
  a->settingsWindow.Init(s);
  if (a->services.Repositories) {
    App* self = a.get();
    std::weak_ptr<int> alive = a->lifeToken();
    std::weak_ptr<ports::Host> weakHost = a->host;
    // Runs on the watcher's task: it only posts, the comparison happens on the interface thread.
    a->services.Repositories->SetOnRepoChange([self, alive, weakHost](const std::string& repoID) {
      auto h = weakHost.lock();
      if (!h) return;
      h->OnMain([self, alive, repoID] {
        if (alive.expired()) return;
        if (repoID != self->shown().gitRepo.ID || self->shown().gitOpening) return;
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

bool App::WindowHostAvailable() const { return dynamic_cast<ports::WindowHost*>(host.get()) != nullptr; }

void App::NewWindow() {
  if (auto* wh = dynamic_cast<ports::WindowHost*>(host.get())) wh->NewWindow();
}

void App::NewWindowWithRepository() {
  if (!dynamic_cast<ports::WindowHost*>(host.get())) return;
  host->PickFolder(locales::WorkbenchOpenRepo(), [this](Result<std::string> picked) {
    if (!picked) {
      reportError(picked.error());
      if (host) host->Refresh();
      return;
    }
    std::string path(base::TrimSpace(*picked));
    if (path.empty()) return;
    if (auto* wh = dynamic_cast<ports::WindowHost*>(host.get())) wh->OpenRepoInNewWindow(path);
  });
}

bool App::MayClose() {
  auto* wh = dynamic_cast<ports::WindowHost*>(host.get());
  if (closeConfirmed || busy.load() <= 0 || !wh) return true;
  requestConfirm(CloseWindowConfirm{});
  host->Refresh();
  return false;
}

ConfirmEntry App::frameConfirmEntry(const CloseWindowConfirm&) {
  return confirmEntryOf("iconWarning", true, ConfirmUndo::None, locales::WorkbenchCloseBusyTitle(),
                        locales::WorkbenchCloseBusyMessage(), "", locales::MenuCloseWindow(), [this] {
                          closeConfirmed = true;
                          if (auto* wh = dynamic_cast<ports::WindowHost*>(host.get())) wh->CloseWindow();
                        });
}

void App::OpenRepoInNewWindow(const std::string& path) {
  auto* wh = dynamic_cast<ports::WindowHost*>(host.get());
  if (!wh) return;
  std::string p(base::TrimSpace(path));
  if (p.empty()) p = shownState.gitRepo.Root;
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
  // The frame starts with a clear in the window's background colour, which
  // a software renderer does by the tile; painted again as a window, it
  // would shade and blend every pixel once more.
  ImGui::Begin("##window", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoBackground);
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
  return projectPathsEqual(path, shownState.gitRepo.Root) || projectPathsEqual(path, shownState.gitRepo.ID);
}

std::string reviewEventLabel(const std::string& event) {
  if (event == "approve") return locales::WorkbenchPullRequestReviewApprove();
  if (event == "comment") return locales::WorkbenchPullRequestReviewComment();
  if (event == "request_changes") return locales::WorkbenchPullRequestReviewRequestChanges();
  return "";
}

}  // namespace fq::views
