// Window sessions: opening and closing them, focus and the automation
// binding, titles, shared settings, redraws and the window commands.
#include <algorithm>
#include <filesystem>

#include "app/adapters.h"
#include "app/core.h"
#include "locales/locales.h"
#include "platform/desktop.h"
#include "service/assembly/container.h"
#include "service/core/git.h"
#include "service/repositories/neighbours.h"
#include "service/repositories/repositories.h"
#include "task/runner.h"
#include "version/version.h"
#include "views/ui/catalog.h"

namespace fq::app {

using views::msg::T;

namespace {

std::string lastElement(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto at = p.rfind('/');
  return at == std::string::npos ? p : p.substr(at + 1);
}

bool alive(const std::shared_ptr<windowHandle>& w) { return w && !w->isDestroyed(); }

}  // namespace

// [SECTION] session

uint64_t session::track(views::CancelFunc cancel) {
  if (!cancel) return 0;
  std::lock_guard lock(cancelMu);
  ++cancelSeq;
  if (!cancels) cancels.emplace();
  (*cancels)[cancelSeq] = std::move(cancel);
  return cancelSeq;
}

void session::untrack(uint64_t id) {
  if (id == 0) return;
  std::lock_guard lock(cancelMu);
  if (cancels) cancels->erase(id);
}

bool session::working() {
  std::lock_guard lock(cancelMu);
  return cancels && !cancels->empty();
}

void session::stopBackground() {
  std::map<uint64_t, views::CancelFunc> taken;
  {
    std::lock_guard lock(cancelMu);
    if (cancels) taken = std::move(*cancels);
    cancels.reset();
  }
  for (auto& [id, cancel] : taken) cancel();
}

size_t session::tracked() {
  std::lock_guard lock(cancelMu);
  return cancels ? cancels->size() : 0;
}

void session::release(task::Runner* runner) {
  if (!services) return;
  if (services->AI) {
    // Closing the agent joins its tasks, and a permission question among them
    // may be waiting for this very thread to take its step: on the interface
    // thread the close runs as a task of its own.
    auto ai = services->AI;
    if (runner)
      runner->Go("ai.close", [ai](const ctx::Context&) {
        ai->Close();
        return Err();
      });
    else
      ai->Close();
  }
  if (services->Git) services->Git->Close();
}

// [SECTION] Opening and closing

// The window's agents ask their permission questions in that window; no
// answer (also a time-out) lets the agent's own refusal apply.
static void installPermissionHandler(const std::shared_ptr<session>& s) {
  if (!s->services || !s->services->AI) return;
  std::weak_ptr<views::App> weak = s->views;
  s->services->AI->SetPermissionHandler([weak](const ctx::Context& c, const model::PermissionRequest& req) -> std::string {
    auto v = weak.lock();
    if (!v) return {};
    std::vector<ports::PermissionOption> options;
    for (const auto& o : req.Options) options.push_back({o.ID, o.Name, o.Kind});
    auto answer = v->AskPermission(req.Title, req.Kind, req.Locations, options, c);
    return answer.ok() ? *answer : std::string();
  });
}

std::shared_ptr<session> App::newSession(const std::string& path, bool restore) {
  if (sessions_.size() >= kMaxWindows) {
    notifyWindowLimit();
    return nullptr;
  }
  if (!services_ || !backend_) return nullptr;
  auto container = newWindowContainer_(services_);
  if (!container) return nullptr;

  auto s = std::make_shared<session>();
  s->id = ++nextSessionID_;
  s->services = container;
  s->host = std::make_shared<sessionHost>(this, s);

  ports::Meta meta;
  meta.Version = appVersionValue_.empty() ? version::Current().Version : appVersionValue_;
  meta.Crash = crash_;
  meta.SkipAutoOpenRecent = !restore;
  meta.ProductURL = productURL_;
  s->views = views::App::New(s->host, meta, servicesFor(container));
  if (services_->Projects) s->views->ApplyProjectSnapshot(projectSnapshot_);

  const bool first = sessions_.empty();
  windowSpec spec;
  spec.title = T("appName");
  spec.width = 1300;
  spec.height = 900;
  spec.minWidth = 860;
  spec.minHeight = 620;
  spec.stateKey = first ? "main" : "window";
  spec.x = first ? 0 : 64 + 32 * s->id;
  spec.y = spec.x;
  std::weak_ptr<views::App> weakViews = s->views;
  std::weak_ptr<session> weakSession = s;
  spec.content = [this, weakViews, weakSession] {
    if (auto v = weakViews.lock()) v->View();
    frameDrawn(weakSession.lock());
  };
  spec.nextWake = [weakViews]() -> std::optional<std::chrono::steady_clock::time_point> {
    if (auto v = weakViews.lock()) return v->NextWake();
    return std::nullopt;
  };
  // The repository's open runs on a task beside the window's creation (its
  // GL context is the longest step of the start-up's own), not after it.
  if (!path.empty()) {
    s->views->OpenRecent(path);
  } else if (restore && container->Git) {
    auto recent = container->Repositories->Recent(ctx::Background());
    if (recent.ok()) {
      s->views->RestoreRecent(*recent);
      s->views->onboarding.MaybeShowOnboarding();
    } else
      logger_.Warn("recent repositories unavailable", {{"err", recent.error()}});
  }
  // After the open has started: the desktop's answer may still be on its way.
  if (!theme_) applyTheme(cfg_ ? cfg_->Snapshot().Theme : config::Settings{}.Theme);
  s->views->SetDarkTheme(darkTheme_);
  s->window = backend_->open(spec);
  if (!alive(s->window)) {
    s->stopBackground();
    s->release(runner_.get());
    return nullptr;
  }
  s->title = spec.title;
  installPermissionHandler(s);

  sessions_.push_back(s);
  if (!mainSession_) mainSession_ = s;
  setFocusedSession(s);
  bindWindow(s);
  installMenu();

  updateSessionTitle(s);
  logger_.Info("window.opened", {{"session", s->id}, {"windows", sessions_.size()}, {"repo", path}});
  s->window->show();
  s->window->focus();
  return s;
}

void App::notifyWindowLimit() {
  auto a = active();
  if (a && a->views) {
    a->views->ShowToast(T("toastWindowLimit", {{"count", "8"}}));
    return;
  }
  logger_.Info("window.limit", {{"max", static_cast<int>(kMaxWindows)}});
}

void App::bindWindow(const std::shared_ptr<session>& s) {
  std::weak_ptr<session> weak = s;
  s->window->onClose([this, weak]() -> bool {
    auto s = weak.lock();
    if (quitting_ || !s) return true;
    const bool toTray = cfg_ && cfg_->Snapshot().General.CloseToTray;
    // Hiding without a tray would leave the window out of reach.
    if (toTray && tray_ && sessions_.size() == 1) {
      s->window->hide();
      logger_.Info("window.hidden", {{"session", s->id}});
      return false;
    }
    return !s->views || s->views->MayClose();
  });
  s->window->onClosed([this, weak] {
    if (auto s = weak.lock()) closedSession(s);
  });
  // The views keep the focus themselves: ImGui forgets a focus loss after one frame,
  // and the toasts' clocks stay stopped for as long as the window is in the background.
  s->window->onFocus([this, weak] {
    if (auto s = weak.lock()) {
      if (s->views) s->views->windowFocused = true;
      setFocusedSession(s);
    }
  });
  s->window->onBlur([weak] {
    if (auto s = weak.lock(); s && s->views) s->views->windowFocused = false;
  });
}

void App::closedSession(const std::shared_ptr<session>& s) {
  if (!s || s->closed) return;
  if (s->ownerOfSettings) CloseSettings();
  s->closed = true;
  keepCommitDrafts(s);
  s->stopBackground();
  sessions_.erase(std::remove(sessions_.begin(), sessions_.end(), s), sessions_.end());
  s->release(runner_.get());
  s->window.reset();
  if (focusedSession_ == s) focusedSession_.reset();
  if (mainSession_ == s) mainSession_ = sessions_.empty() ? nullptr : sessions_.front();
  if (!focusedSession_ && !sessions_.empty()) setFocusedSession(sessions_.back());
  installMenu();
  logger_.Info("window.closed", {{"session", s->id}, {"windows", sessions_.size()}});
}

// The window's tasks end with it, so the last writes of its drafts run on the
// program's own runner, which the shutdown waits for; their context is not the
// runner's, which the shutdown ends before it waits.
void App::keepCommitDrafts(const std::shared_ptr<session>& s) {
  if (!s->views || !s->services || !s->services->Repositories || !runner_) return;
  auto drafts = s->views->workbench.unstoredCommitDrafts();
  if (drafts.empty()) return;
  auto repos = s->services->Repositories;
  auto writes = s->views->workbench.commitDraftWrites;
  // Tickets taken now: a write of the window still on its way lands before these or not at all.
  std::vector<uint64_t> tickets;
  for (size_t i = 0; i < drafts.size(); ++i) tickets.push_back(writes->ticket());
  logging::Logger logger = logger_;
  runner_->Go("git.commit-draft.save", [repos, writes, drafts, tickets, logger](const ctx::Context&) -> Err {
    for (size_t i = 0; i < drafts.size(); ++i) {
      const auto& [path, message] = drafts[i];
      auto written = writes->write(path, tickets[i], [&] { return repos->SaveCommitDraft(ctx::Background(), path, message); });
      if (!written.ok()) logger.Warn("commit draft not kept", {{"err", written.error()}});
    }
    return nullptr;
  });
}

void App::shutdownWindows() {
  if (alive(settingsWindow_)) settingsWindow_->close();
  settingsWindow_.reset();
  if (settingsOwner_) settingsOwner_->ownerOfSettings = false;
  settingsOwner_.reset();
  for (auto& s : sessions_) {
    if (s->closed) continue;
    s->closed = true;
    keepCommitDrafts(s);
    s->stopBackground();
    s->release(runner_.get());
  }
  sessions_.clear();
  mainSession_.reset();
  focusedSession_.reset();
}

// [SECTION] Focus and window commands

std::shared_ptr<session> App::active() const {
  if (focusedSession_ && !focusedSession_->closed) return focusedSession_;
  if (mainSession_ && !mainSession_->closed) return mainSession_;
  return nullptr;
}

void App::setFocusedSession(const std::shared_ptr<session>& s) {
  if (!s || s->closed) return;
  focusedSession_ = s;
  if (s->services && services_) services_->RouteMCP(s->services->gitAreas(), s->services->Files);
  syncRecentMenu();
}

void App::focusSession(const std::shared_ptr<session>& s) {
  if (!s || s->closed || !alive(s->window)) return;
  setFocusedSession(s);
  s->window->show();
  s->window->focus();
}

void App::showWindow() {
  auto a = active();
  if (a && alive(a->window)) {
    a->window->show();
    a->window->focus();
    return;
  }
  newSession("", !mainSession_ && sessions_.empty());
}

void App::toggleWindow() {
  auto a = active();
  if (!a || !alive(a->window)) {
    showWindow();
    return;
  }
  if (a->window->isVisible() && a->window->isFocused()) {
    a->window->hide();
    return;
  }
  a->window->show();
  a->window->focus();
}

void App::closeFocusedWindow() {
  if (auto a = active(); a && alive(a->window)) a->window->close();
}

void App::bringAllToFront() {
  for (auto& s : sessions_)
    if (alive(s->window)) s->window->show();
  if (auto a = active(); a && alive(a->window)) a->window->focus();
}

// [SECTION] Redraws, titles and shared settings

void App::refreshSession(const std::shared_ptr<session>& s) {
  if (!s || s->closed) return;
  if (syncSharedSettings()) {
    refreshAllSessions();
  } else if (alive(s->window)) {
    updateSessionTitle(s);
    s->window->update({});
  }
  syncRecentMenu();
  if (alive(settingsWindow_)) settingsWindow_->update({});
}

void App::refreshAllSessions() {
  for (auto& s : sessions_) {
    if (s->closed || !alive(s->window)) continue;
    updateSessionTitle(s);
    s->window->update({});
  }
}

void App::Refresh() {
  syncSharedSettings();
  refreshAllSessions();
  syncRecentMenu();
  if (alive(settingsWindow_)) settingsWindow_->update({});
}

bool App::syncSharedSettings() {
  if (!cfg_) return false;
  const uint64_t rev = cfg_->Revision();
  if (rev == settingsRev_) return false;
  settingsRev_ = rev;
  const config::Settings snap = cfg_->Snapshot();
  for (auto& s : sessions_)
    if (!s->closed && s->views) s->views->applySettingsState(snap);
  // Asking the desktop for its scheme may start a program: only a changed
  // setting asks again.
  if (snap.Theme != theme_) applyTheme(snap.Theme);
  return true;
}

void App::applyTheme(const std::string& theme) {
  theme_ = theme;
  platform::ApplyTheme(theme);
  darkTheme_ = platform::ShouldUseDarkColors();
  for (auto& s : sessions_)
    if (!s->closed && s->views) s->views->SetDarkTheme(darkTheme_);
}

std::string App::sessionLabel(const std::shared_ptr<session>& s) const {
  if (s && s->views) {
    std::string root = s->views->RepoRoot();
    if (!root.empty()) return lastElement(root);
  }
  return T("appName");
}

void App::updateSessionTitle(const std::shared_ptr<session>& s) {
  if (!s || s->closed || !s->window || !s->views) return;
  const std::string root = s->views->RepoRoot();
  const std::string title =
      root.empty() ? T("appName") : T("windowTitleWithRepo", {{"repo", lastElement(root)}, {"app", T("appName")}});
  if (title == s->title) return;
  s->title = title;
  if (alive(s->window)) s->window->setTitle(title);
  installMenu();
}

void App::languageChanged() {
  installMenu();
  rebuildTray();
  syncSharedSettings();
  refreshAllSessions();
  if (alive(settingsWindow_)) {
    settingsWindow_->setTitle(T("settingsTitle"));
    settingsWindow_->update({});
  }
}

void App::pickFolder(const std::string& title, const std::shared_ptr<session>& s, views::PickedFunc done) {
  void* parent = nullptr;
  if (alive(settingsWindow_) && settingsWindow_->isFocused())
    parent = settingsWindow_->native();
  else if (s && alive(s->window))
    parent = s->window->native();
  std::function<Result<std::string>(const ctx::Context&)> ask;
  if (plat_.pickFolder)
    ask = [pick = plat_.pickFolder, title, parent](const ctx::Context& c) { return pick(c, title, parent); };
  askChooser(s, "dialog.folder", std::move(ask), {views::PathPromptKind::Folder, title, "", {}}, std::move(done));
}

}  // namespace fq::app
