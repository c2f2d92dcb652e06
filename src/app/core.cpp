// The application core's start-up after the platform is ready, quitting, the
// ordered cleanup, the run lock and the two housekeeping steps.
#include "app/core.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/texts.h"
#include "base/text.h"
#include "locales/locales.h"
#include "logging/setup.h"
#include "platform/tempclean.h"
#include "service/assembly/container.h"
#include "service/process/diagnostics.h"
#include "service/core/git.h"
#include "service/automation/mcp.h"
#include "service/repositories/projects.h"
#include "service/process/shortcuts.h"
#include "service/process/updates.h"
#include "store/db.h"
#include "task/runner.h"
#include "version/version.h"
#include "views/ui/catalog.h"

namespace fq::app {

namespace {

// Starts and stops the process-wide App. ready opens the database, makes the task runner and the
// service container from it, and then opens the first session and the tray, since each step uses
// what an earlier one made. frameDrawn later starts the housekeeping and, once the main window has
// settled, lets the project catalogue read. Slow work runs as tasks of runner_, and what touches
// sessions is posted to the interface thread through loop_. cleanup undoes this, with windows and
// services first, then the runner, the database, the run lock and the log.
constexpr auto kTempAge = std::chrono::hours(24);
constexpr auto kBackupAge = std::chrono::hours(24);
constexpr std::chrono::milliseconds kShutdownGrace{3000};
constexpr std::chrono::milliseconds kCatalogueAfterQuiet{1500};

// Writes through a temporary file in the same folder so a reader never sees
// half a lock.
Err writeWhole(const std::string& path, const std::string& text) {
  const std::string tmp = path + ".tmp";
  // O_TRUNC clears a temporary left by an earlier run. The mode given here counts only when the
  // file is created, so the fchmod below also narrows such a leftover to the owner.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return NewError("open " + tmp + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  size_t off = 0;
  // A write may take fewer bytes than asked: if 30 of 80 go out, the next round starts at offset
  // 30 with 50 left. An empty text skips the loop and leaves an empty file.
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      // The error is built before close and unlink, because either may overwrite errno.
      Err e = NewError("write " + tmp + ": " + std::strerror(errno));
      ::close(fd);
      ::unlink(tmp.c_str());
      return e;
    }
    off += static_cast<size_t>(n);
  }
  ::close(fd);
  // The rename replaces an existing lock in one step. When it fails, the old file stays as it was
  // and only the temporary is removed.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Err e = NewError("rename " + tmp + ": " + std::strerror(errno));
    ::unlink(tmp.c_str());
    return e;
  }
  return nullptr;
}

// A file that cannot be opened gives nullopt, while an empty one gives an empty string, so the
// caller can still tell that it exists.
std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return ss.str();
}

}  // namespace

// The pid is written as a bare number and the other values go through Quote. The start time is cut
// to whole seconds before it is formatted.
std::string runLockText(int pid, const std::string& version, std::chrono::system_clock::time_point startedAt) {
  return "{\"pid\":" + std::to_string(pid) + ",\"version\":" + base::Quote(version) +
         ",\"startedAt\":" + base::Quote(base::FormatRFC3339(std::chrono::time_point_cast<std::chrono::seconds>(startedAt))) +
         "}";
}

App::App(deps d)
    : paths_(std::move(d.paths)),
      cfg_(std::move(d.cfg)),
      logs_(std::move(d.logs)),
      logger_(std::move(d.logger)),
      runLock_(std::move(d.runLock)),
      packagedVersion_(std::move(d.packagedVersion)),
      startRepo_(std::move(d.startRepo)),
      productURL_(std::move(d.productURL)),
      loop_(std::move(d.loop)),
      plat_(std::move(d.plat)),
      language_(d.language),
      now_(std::move(d.now)),
      newContainer_(std::move(d.newContainer)),
      newWindowContainer_(std::move(d.newWindowContainer)),
      desktopEntry_(std::move(d.desktopEntry)) {
  if (!newContainer_) {
    newContainer_ = [](App& a, std::shared_ptr<store::DB> db, std::shared_ptr<task::Runner> runner,
                       std::string version) {
      locales::LanguageSetting* lang = a.language();
      // The tag is looked up on each call, not fixed here, so a language changed later is picked
      // up. The setting is held by plain pointer and must outlive the container that keeps this
      // function.
      auto locale = [lang] { return lang ? lang->Tag() : locales::CurrentTag(); };
      return service::NewContainer(a.cfg(), std::move(db), a.logs(), std::move(runner), std::move(version), locale,
                                   locale, a.paths());
    };
  }
  if (!newWindowContainer_) newWindowContainer_ = service::NewWindowContainer;
}

// This does not remove the run lock; cleanup does, so an App destroyed without it looks like an
// unclean exit to the next start.
App::~App() = default;

bool folderReadOnly(const std::string& dir) {
  if (::access(dir.c_str(), W_OK) == 0) return false;
  // Other failures, such as a missing folder, give false, so they are not reported as a read-only
  // folder. errno is still the one access set, as nothing runs in between.
  return errno == EROFS || errno == EACCES || errno == EPERM;
}

std::string databaseErrorText(const std::string& dbPath, const std::string& backups, const Err& err) {
  // For example, "/data/fq/app.db" gives the folder "/data/fq", which is what gets tested for
  // writing.
  const std::string folder = std::filesystem::path(dbPath).parent_path().string();
  // A folder that takes no writes cannot hold the database's journal, whatever
  // the file is like: that, not the file, is what the user has to mend.
  if (folderReadOnly(folder))
    return fillShellText(shellText("databaseReadOnlyText"),
                         {{"{folder}", folder}, {"{path}", dbPath}, {"{err}", err.Text()}});
  // The damaged file stays as it is: the user decides between it and a backup.
  return fillShellText(shellText("databaseErrorText"), {{"{path}", dbPath}, {"{err}", err.Text()}, {"{backups}", backups}});
}

// The text is chosen by the error's Op. An error that is no apperr::Error has an empty op here and
// falls through to the general text at the end.
std::string settingsStartNotice(const Err& err, const std::string& path, const std::string& backup) {
  const apperr::Error* e = apperr::AsError(err);
  const std::string op = e ? e->Op : "";
  if (op == "config.decode" || op == "config.version")
    return fillShellText(shellText(backup.empty() ? "settingsUnreadableLost" : "settingsUnreadableKept"),
                         {{"{path}", path}, {"{backup}", backup}});
  // e is not null here, since a matching op can only have come from it. The inner error is
  // preferred, and the whole one stands in when there is none.
  if (op == "config.read")
    return fillShellText(shellText("settingsReadFailed"), {{"{path}", path}, {"{err}", e->Err ? e->Err.Text() : err.Text()}});
  return views::msg::T("toastSettingsFailed");
}

// The old lock must be read before the new one is written, because the write replaces it. A lock
// still there means the earlier run never reached the unlink in cleanup, and even an empty file
// counts.
bool App::detectAndWriteRunLock() {
  bool found = false;
  if (auto old = readWhole(runLock_)) {
    logger_.Warn("previous session did not exit cleanly", {{"lock", *old}});
    found = true;
  }
  Err err = writeWhole(runLock_, runLockText(static_cast<int>(::getpid()), packagedVersion_, now_()));
  // A failed write does not stop the start, but with no lock on disk the next start cannot notice
  // if this run ends badly.
  if (err) logger_.Warn("run lock write failed", {{"err", err}});
  crash_ = found;
  return found;
}

std::string logsStartNotice(const std::string& folder, const Err& err) {
  return fillShellText(shellText("logsUnwritable"), {{"{folder}", folder}, {"{err}", err.Text()}});
}

void App::ready(Err settingsErr) {
  logger_.Info("app ready",
               {{"version", packagedVersion_}, {"packaged", !packagedVersion_.empty()}, {"pid", ::getpid()}});

  auto db = store::DB::Open(ctx::Background(), paths_.File("app.db"), logger_);
  // On failure the runner, services and sessions are never made. That is why cleanup and the other
  // steps test these pointers before using them.
  if (!db.ok()) {
    logger_.Error("database open failed", {{"err", db.error()}});
    if (plat_.messageBox)
      plat_.messageBox(shellText("databaseError"),
                       databaseErrorText(paths_.File("app.db"), paths_.Backups(), db.error()));
    if (plat_.requestQuit) plat_.requestQuit();
    return;
  }
  db_ = *db;

  runner_ = std::make_shared<task::Runner>(logger_, ctx::Background());
  std::string version = packagedVersion_.empty() ? version::Current().Version : packagedVersion_;
  services_ = newContainer_(*this, db_, runner_, version);

  appVersionValue_ = version;
  settingsRev_ = cfg_ ? cfg_->Revision() : 0;
  if (plat_.backend) backend_ = plat_.backend();
  menuReady_ = true;

  // The approver is set before the server's start is queued further down, so a request cannot
  // arrive ahead of it.
  if (services_ && services_->MCP) services_->MCP->SetApprover(mcpApprover());

  if (services_ && services_->Projects) {
    projectSnapshot_ = services_->Projects->Restore();
    // The subscription holds the runner weakly, so it does not keep it alive; a snapshot that
    // arrives after the runner is gone is dropped.
    std::weak_ptr<task::Runner> weakRunner = runner_;
    std::shared_ptr<mainQueue> loop = loop_;
    App* self = this;
    services_->Projects->Subscribe([weakRunner, loop, self](const model::ProjectSnapshot& snap) {
      auto r = weakRunner.lock();
      if (!r) return;
      // The catalogue task never waits for the interface; this task does.
      r->Go("projects.snapshot", [loop, self, snap](const ctx::Context&) -> Err {
        loop->postWait([self, snap] { self->takeProjectSnapshot(snap); });
        return nullptr;
      });
    });
  }

  // Restoring is asked for only when the command line named no repository.
  newSession(startRepo_, startRepo_.empty());
  installTray();

  config::Settings s = cfg_ ? cfg_->Snapshot() : config::Settings{};
  if (services_ && services_->MCP && s.MCP.Enabled) {
    auto mcp = services_->MCP;
    runner_->Go("mcp.start", [mcp](const ctx::Context& c) -> Err { return mcp->Start(c).error(); });
  }
  if (services_ && services_->Updates) {
    services_->Updates->SetAutomaticChecks(s.Updates.AutoCheck);
    services_->Updates->SetAutomaticDownloads(s.Updates.AutoDownload);
  }
  if (services_ && services_->Shortcuts) {
    std::shared_ptr<mainQueue> loop = loop_;
    App* self = this;
    // The shortcut fires on the registrar's own thread.
    (void)services_->Shortcuts->Apply(s.General.GlobalShortcut, s.General.GlobalShortcutEnabled, [loop, self] {
      loop->post([self] { self->toggleWindow(); });
    });
  }
  // The notice lives in a session's view, so this has to come after newSession. Without an active
  // session it is not shown.
  if (settingsErr) {
    if (auto a = active(); a && a->views) {
      a->views->startNotice =
          settingsStartNotice(settingsErr, cfg_ ? cfg_->Path() : "", cfg_ ? cfg_->Backup() : "");
      if (a->host) a->host->Refresh();
    }
  }
  if (logs_ && logs_->FileFault()) {
    if (auto a = active(); a && a->views) {
      std::string& notice = a->views->startNotice;
      const std::string logsText = logsStartNotice(logs_->Dir(), logs_->FileFault());
      // A settings notice already set is kept, and the logs text follows it after a space.
      notice = notice.empty() ? logsText : notice + " " + logsText;
      if (a->host) a->host->Refresh();
    }
  }
}

namespace {

// CPU time of this process and of the children it has waited for (its git
// runs), in milliseconds: on a loaded machine a steadier figure than wall time.
int64_t processCPUMillis() {
  // For example, 2 s and 345678 µs give 2000 + 345 = 2345; the rest of a millisecond is dropped.
  auto ms = [](const timeval& t) { return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_usec / 1000; };
  // Zeroed first, so a getrusage call that fails adds nothing to the sum.
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  return ms(self.ru_utime) + ms(self.ru_stime) + ms(children.ru_utime) + ms(children.ru_stime);
}

}  // namespace

// This runs after every frame, so each part is guarded by a flag and happens once. The
// housekeeping accepts a frame of any session, while the start figures below count only the main
// one.
void App::frameDrawn(const std::shared_ptr<session>& s) {
  if (!housekeepingStarted_ && runner_) {
    housekeepingStarted_ = true;
    logger_.Info("start.frame", {{"cpuMs", processCPUMillis()}});
    // None of these changes what the first window shows, so they wait for it.
    App* self = this;
    runner_->Go("maintenance.temp", [self](const ctx::Context&) -> Err {
      self->cleanupTemp();
      return nullptr;
    });
    scheduleBackup();
    if (desktopEntry_) runner_->Go("desktop.entry", desktopEntry_);
  }
  if (!s || s != mainSession_ || !s->views || catalogueLet_) return;
  // The window had settled on an earlier frame but still had tasks running, so the catalogue is
  // tried again on each frame until it is let go.
  if (settledLogged_) {
    letCatalogueRead(s);
    return;
  }
  const views::App& v = *s->views;
  if (!rowsLogged_ && v.StatusShown()) {
    rowsLogged_ = true;
    logger_.Info("start.rows", {{"cpuMs", processCPUMillis()}, {"repo", v.RepoRoot()}});
  }
  if (!historyLogged_ && v.HistoryShown()) {
    historyLogged_ = true;
    logger_.Info("start.history", {{"cpuMs", processCPUMillis()}});
  }
  // The count alone is not enough, as it is also 0 before any load has begun; the drawn rows show
  // that loading took place. History is logged but not waited for.
  if (rowsLogged_ && s->awaited.load() == 0) {
    settledLogged_ = true;
    logger_.Info("start.settled", {{"cpuMs", processCPUMillis()}});
    letCatalogueRead(s);
  }
}

void App::letCatalogueRead(const std::shared_ptr<session>& s) {
  // The catalogue's figures of the other repositories are a status of each:
  // they wait until the shown repository's own reads, line counts included,
  // have all ended, and a moment more, so that a start runs no git elsewhere
  // before the window is quiet. A window that never gets there lets them go
  // after the catalogue's own fallback.
  if (s->working()) return;
  // Set even when there are no projects to tell, so that frameDrawn stops asking.
  catalogueLet_ = true;
  if (!services_ || !services_->Projects || !runner_) return;
  auto projects = services_->Projects;
  runner_->Go("projects.after-start", [projects](const ctx::Context& c) -> Err {
    if (c.Sleep(kCatalogueAfterQuiet)) projects->Settled();
    return nullptr;
  });
}

mcp::Approver App::mcpApprover() {
  std::shared_ptr<mainQueue> loop = loop_;
  App* self = this;
  // The prompt keeps its own limit; the server's context only ends it early,
  // when the server stops. After the loop stopped no step runs, so no window
  // is asked.
  return [loop, self](const ctx::Context& c, const model::MCPApprovalRequest& req) -> Result<bool> {
    std::shared_ptr<views::App> target;
    // The step writes to a local of this call by reference, so the call has to wait for it; with a
    // plain post the write could come after the return.
    loop->postWait([self, &target] { target = self->mcpApprovalWindow(); });
    if (!target) return false;
    // The question is asked from the server's task, not inside the posted step, so the interface
    // thread stays free to draw the prompt and take the answer. target keeps the view alive
    // meanwhile.
    return target->AskMCPApproval({req.ID, req.Action, req.RepoID, req.Path, req.Remote, req.Summary}, c);
  };
}

std::shared_ptr<views::App> App::mcpApprovalWindow() {
  auto a = active();
  if (!a || !a->views) return nullptr;
  showWindow();
  return a->views;
}

void App::takeProjectSnapshot(model::ProjectSnapshot snap) {
  // Each snapshot travels in its own task, so they can arrive out of order. With version 7 held, a
  // late 6 is dropped and another 7 is applied again.
  if (projectSnapshot_.Version > snap.Version) return;
  projectSnapshot_ = std::move(snap);
  for (const auto& s : sessions_)
    if (!s->closed && s->views) s->views->ApplyProjectSnapshot(projectSnapshot_);
  Refresh();
}

// Runs on a background task, so it uses only the paths and the logger and no session state. The
// sweeps are independent: when the first fails, the second still runs.
void App::cleanupTemp() {
  auto sys = platform::CleanTemp(paths_.AppTemp(), {}, kTempAge);
  if (!sys.ok())
    logger_.Warn("temp cleanup failed", {{"err", sys.error()}});
  else if (*sys > 0)
    logger_.Info("temp cleanup removed files", {{"count", *sys}});
  auto user = platform::CleanTemp(paths_.File("tmp"), {"export_", "tmp_"}, kTempAge);
  if (!user.ok())
    logger_.Warn("user temp cleanup failed", {{"err", user.error()}});
  else if (*user > 0)
    logger_.Info("user temp cleanup removed files", {{"count", *user}});
}

void App::scheduleBackup() {
  if (!runner_ || !services_ || !services_->Diagnostics) return;
  // The task gets its own copies of the service pointer and the clock, so it does not reach into
  // App.
  auto diag = services_->Diagnostics;
  auto now = now_;
  runner_->Go("maintenance.backup", [diag, now](const ctx::Context& c) -> Err {
    auto list = diag->Backups();
    if (!list.ok()) return list.error();
    // Only the first entry is checked, which relies on the list having the newest first. One 5
    // hours old ends the task, while one 30 hours old, or an empty list, leads to a new backup.
    if (!list->empty() && now() - list->front().ModTime < kBackupAge) return nullptr;
    auto made = diag->Backup(c);
    return made.ok() ? Err() : made.error();
  });
}

void App::quit() {
  quitting_ = true;
  if (plat_.requestQuit) plat_.requestQuit();
}

// The loop walks a copy of the list, because each close can remove its session from sessions_ and
// would upset an iteration over it. The copy also keeps each session alive until the loop is done.
void App::quitRequested() {
  quitting_ = true;
  // Closing each window runs its closed handler, which removes the session.
  std::vector<std::shared_ptr<session>> open = sessions_;
  if (settingsWindow_ && !settingsWindow_->isDestroyed()) settingsWindow_->close();
  for (auto& s : open)
    if (s->window && !s->window->isDestroyed()) s->window->close();
}

void App::cleanup() {
  // A second call returns at once, so nothing is closed twice.
  if (cleanedUp_) return;
  cleanedUp_ = true;
  shutdownWindows();
  if (services_) {
    if (services_->Shortcuts) services_->Shortcuts->Close();
    if (services_->Projects) services_->Projects->Close();
    if (services_->AI) services_->AI->Close();
    if (services_->Git) services_->Git->Close();
    if (services_->MCP) {
      if (Err err = services_->MCP->Stop(ctx::Background())) logger_.Warn("mcp stop failed", {{"err", err}});
    }
  }
  if (runner_) {
    // The services were closed first, so they are already stopping while the runner waits up to 3
    // seconds for its tasks.
    Err err = runner_->Close(kShutdownGrace);
    if (err) {
      logger_.Warn("background tasks did not stop", {{"err", err}});
      // An error from Close is not enough to call tasks abandoned; some must still be running at
      // this point.
      abandoned_ = runner_->Running() > 0;
    }
  }
  // Tasks reach the database through the services, so it closes only after the runner has had its
  // grace period.
  if (db_) {
    Err err = db_->Close();
    if (err) logger_.Warn("database close failed", {{"err", err}});
  }
  // Removing the lock is what marks this exit as orderly for the next start's
  // detectAndWriteRunLock.
  if (!runLock_.empty()) ::unlink(runLock_.c_str());
  logger_.Info("app stopped");
  // The log closes last, since the steps above still write their warnings to it.
  if (logs_) (void)logs_->Close();
}

}  // namespace fq::app
