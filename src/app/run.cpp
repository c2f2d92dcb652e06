// Process start-up in its fixed order, the event loop and the exit code.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <thread>

#include "app/app.h"
#include "app/core.h"
#include "app/desktopentry.h"
#include "app/display_x11.h"
#include "app/glfw.h"
#include "app/instance.h"
#include "app/tray_sni.h"
#include "config/store.h"
#include "locales/locales.h"
#include "logging/crash.h"
#include "logging/setup.h"
#include "platform/desktop.h"
#include "platform/http.h"
#include "platform/paths.h"
#include "version/version.h"
#include "views/ui/design.h"

namespace fq::app {

namespace {

// SIGINT and SIGTERM take the Quit menu's path. They are blocked in every
// thread and taken by this one, so no handler runs in signal context.
class signalQuit {
 public:
  signalQuit() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  }
  void start(std::function<void()> onSignal) {
    thread_ = std::thread([this, onSignal = std::move(onSignal)] {
      // Asleep until a signal comes: the destructor sends one to end the wait.
      for (;;) {
        const int sig = sigwaitinfo(&set_, nullptr);
        if (stop_) return;
        if (sig > 0) onSignal();
      }
    });
  }
  ~signalQuit() {
    stop_ = true;
    if (thread_.joinable()) {
      pthread_kill(thread_.native_handle(), SIGTERM);
      thread_.join();
    }
  }

 private:
  sigset_t set_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

int Run(int argc, char** argv) {
  signalQuit signals;
  ::signal(SIGPIPE, SIG_IGN);
  if (Err err = locales::Init()) {
    std::fprintf(stderr, "fernquill: %s\n", err.Text().c_str());
    return 1;
  }

  platform::SetAppName("Fernquill");
  auto [paths, pathErr] = platform::Resolve();
  if (pathErr) {
    std::fprintf(stderr, "fernquill: %s\n", pathErr.Text().c_str());
    return 1;
  }
  for (const std::string* dir : {&paths.Config, &paths.UserData, &paths.Logs}) ::chmod(dir->c_str(), 0700);
  // Before the logs, settings and window state are opened at their new places.
  const std::vector<platform::MovedFile> moved = platform::MoveFromOldPlaces(paths);

  const version::Info build = version::Current();
  auto guard = logging::GuardMain(paths.Logs, build.Version);
  if (Err err = logging::InstallCrashLog(paths.Logs, build.Version))
    std::fprintf(stderr, "fernquill: crash log: %s\n", err.Text().c_str());

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::error_code ec;
  const std::string cwd = std::filesystem::current_path(ec).string();
  std::unique_ptr<singleInstance> instance;
  if (auto dir = instanceDir("fernquill"); dir.ok()) {
    bool handedOver = false;
    auto taken = singleInstance::take(*dir, args, cwd, &handedOver);
    if (handedOver) return 0;
    if (!taken.ok())
      std::fprintf(stderr, "fernquill: single instance: %s\n", taken.error().Text().c_str());
    else
      instance = std::move(*taken);
  } else {
    std::fprintf(stderr, "fernquill: single instance: %s\n", dir.error().Text().c_str());
  }
  // Past the hand-over to a running instance, this process opens the window:
  // its font atlas, the longest step of our own before it maps, is built
  // while the logs, the window system and the window's GL context are made.
  // It bakes the glyphs of the language shown, which the settings name.
  auto [cfg, settingsErr] = config::Store::Open(paths.ConfigFile("settings.json"));
  const config::Settings s = cfg->Snapshot();
  locales::LanguageSetting language(s.Language.empty() ? platform::SystemLanguage() : s.Language);
  locales::SetLocaleSource(&language);
  views::StartFontBuild();
  platform::ApplyTheme(s.Theme);
  // The first window is made in the desktop's scheme, and asking the desktop
  // runs up to two programs: asked now, beside the logs, the window system
  // and the database, the window finds the answer kept.
  auto schemeAsked = std::async(std::launch::async, [] { (void)platform::ShouldUseDarkColors(); });
  auto logs = logging::Setup(paths.Logs, logging::ParseLevel(s.Logging.Level), s.Logging.MaxSizeMB * 1048576,
                             static_cast<int>(s.Logging.MaxFiles), logging::kCopyToErrorStream);
  if (!logs.ok()) {
    // Nothing else needs the log files: the program runs with its records on
    // the error stream, and the first window says why.
    std::fprintf(stderr, "fernquill: logging: %s\n", logs.error().Text().c_str());
    logs = logging::SetupWithoutFiles(paths.Logs, logging::ParseLevel(s.Logging.Level), logs.error());
    (*logs)->Warn("logs cannot be written", {{"folder", paths.Logs}, {"err", (*logs)->FileFault()}});
  }
  const logging::Logger logger = **logs;
  for (const platform::MovedFile& m : moved) {
    if (m.Error)
      logger.Warn("file left at its old place", {{"from", m.From}, {"to", m.To}, {"err", m.Error}});
    else
      logger.Info("file moved to its new place", {{"from", m.From}, {"to", m.To}});
  }

  // Before the first connection to the X server; it outlives the window layer.
  displayLossGuard displayLoss(*logs);
  auto loop = std::make_shared<mainQueue>();
  glfwShell shell(loop, paths.ConfigFile("window-state.json"));

  App::deps d;
  d.paths = paths;
  d.cfg = cfg;
  d.logs = *logs;
  d.logger = logger;
  d.runLock = paths.File("run.lock");
  d.startRepo = repoPathArgument(args, cwd, logger);
  d.loop = loop;
  d.language = &language;
  d.desktopEntry = [home = paths.Home, logger](const ctx::Context&) -> Err {
    auto reg = registerScheme(home);
    if (!reg.ok()) {
      logger.Warn("link scheme registration failed", {{"err", reg.error()}});
      return nullptr;
    }
    reapHelper(*reg);
    return nullptr;
  };
  d.plat.messageBox = [&shell](const std::string& title, const std::string& text) { shell.messageBox(title, text); };
  d.plat.requestQuit = [&shell] { shell.requestQuit(); };
  d.plat.pickFolder = [](const ctx::Context& c, const std::string& title, void*) {
    return pickFolderWithDesktop(title, c);
  };
  d.plat.pickFile = [](const ctx::Context& c, const std::string& title, const std::vector<std::string>& extensions,
                       void*) { return pickFileWithDesktop(title, extensions, c); };
  d.plat.saveFile = [](const ctx::Context& c, const std::string& title, const std::string& defaultPath,
                       const std::vector<std::string>& extensions,
                       void*) { return saveFileWithDesktop(title, defaultPath, extensions, c); };
  d.plat.backend = [&shell] { return shell.backend(); };
  // Without a status notifier watcher this fails and close-to-tray behaves as a normal close.
  d.plat.createTray = [loop](menuList menu, const std::string& tooltip, std::function<void()> onClick) {
    return createSniTray(std::move(menu), tooltip, std::move(onClick),
                         [loop](std::function<void()> fn) { loop->post(std::move(fn)); });
  };
  App app(std::move(d));
  if (settingsErr) logger.Warn("settings fell back to defaults", {{"err", settingsErr}});
  app.detectAndWriteRunLock();


  if (instance) {
    App* a = &app;
    instance->listen(
        [loop, a](std::vector<std::string> args, std::string cwd) {
          loop->post([a, args = std::move(args), cwd = std::move(cwd)] { a->onSecondInstance(args, cwd); });
        },
        logger);
  }
  // The quit step is queued first; the shell's own flag then also ends a modal
  // message box, whose loop runs no queued steps, and the queued step runs
  // once the event loop has it back.
  signals.start([loop, &app, &shell] {
    loop->post([&app] { app.quit(); });
    shell.requestQuit();
  });

  Err loopErr = shell.init();
  if (!loopErr) {
    loop->post([&app, settingsErr = settingsErr, args] {
      app.ready(settingsErr);
      for (const auto& a : args)
        if (a.size() > 11 && a.rfind("fernquill://", 0) == 0) app.onOpenURL(a);
    });
    loopErr = shell.run([&app] { app.quitRequested(); }, [&app] { app.quit(); });
  }
  // A window system that does not start fails the loop after the first
  // steps have run (the window system starts with the first window), so
  // what they started ends as at a quit.
  if (loopErr) logger.Error("event loop failed", {{"err", loopErr}});
  const int code = loopErr ? 1 : 0;
  loop->stop();
  if (instance) instance->close();
  app.cleanup();
  if (app.abandonedTasks()) {
    // Tasks still running would outlive the objects they use; nothing is
    // left to flush, so the process ends here.
    std::fflush(nullptr);
    ::_exit(code);
  }
  return code;
}

}  // namespace fq::app
