// The application core: the process-wide App record, its window sessions and
// their hosts, start-up steps, the background bridge, menus, tray, deep links
// and the settings window.
//
// Index:
//   [SECTION] Platform hooks
//   [SECTION] session and sessionHost
//   [SECTION] App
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
#include <string>
#include <thread>
#include <vector>

#include "app/loop.h"
#include "app/product.h"
#include "app/window.h"
#include "ctx/context.h"
#include "config/store.h"
#include "logging/logging.h"
#include "mcp/source.h"
#include "model/project.h"
#include "platform/paths.h"
#include "views/frame/app.h"
#include "ports/services.h"

namespace fq::logging {
class AppLogger;
}
namespace fq::locales {
class LanguageSetting;
}
namespace fq::store {
class DB;
}
namespace fq::task {
class Runner;
}
namespace fq::service {
struct Container;
}

namespace fq::app {

class App;

// [SECTION] Platform hooks

// What the core needs of the desktop beyond windows; tests fill in fakes.
struct shellPlatform {
  // Shows a modal error message and returns when the user dismissed it.
  std::function<void(const std::string& title, const std::string& text)> messageBox;
  // Makes the tray icon; fails where the desktop has no status area.
  std::function<Result<std::shared_ptr<trayIcon>>(menuList menu, const std::string& tooltip,
                                                  std::function<void()> onClick)>
      createTray;
  // Asks the event loop to quit (closes the windows, ends the loop).
  std::function<void()> requestQuit;
  // A folder chooser; an empty path when the user cancelled. The choosers wait for
  // the user on a background task and give up, ending their dialog, when c ends.
  std::function<Result<std::string>(const ctx::Context& c, const std::string& title, void* parent)> pickFolder;
  // File choosers; extensions ("png") make one "Files" filter; an empty path when cancelled.
  std::function<Result<std::string>(const ctx::Context& c, const std::string& title,
                                    const std::vector<std::string>& extensions, void* parent)>
      pickFile;
  std::function<Result<std::string>(const ctx::Context& c, const std::string& title, const std::string& defaultPath,
                                    const std::vector<std::string>& extensions, void* parent)>
      saveFile;
  // Makes the native window factory; called by ready.
  std::function<std::shared_ptr<windowBackend>()> backend;
  // The window layer's full-screen, minimise and zoom roles for the focused window.
  std::function<void(const std::string& role)> windowRole;
};

// [SECTION] session and sessionHost

class sessionHost;

struct session {
  int id = 0;
  std::shared_ptr<windowHandle> window;
  std::shared_ptr<views::App> views;
  std::shared_ptr<service::Container> services;
  std::shared_ptr<sessionHost> host;
  bool ownerOfSettings = false;
  bool closed = false;
  std::string title;

  std::mutex cancelMu;
  std::optional<std::map<uint64_t, views::CancelFunc>> cancels;
  uint64_t cancelSeq = 0;
  // Tasks of this window that the start-up waits for: all but those that only
  // add to what is already shown (line counts) or free memory.
  std::atomic<int> awaited{0};

  uint64_t track(views::CancelFunc cancel);
  void untrack(uint64_t id);
  // Whether a task of this window still runs.
  bool working();
  void stopBackground();
  // Closes the window container's agent and repository services; with a
  // runner the agent closes on a task of it.
  void release(task::Runner* runner);
  size_t tracked();
};

// Writes to the clipboard off the interface thread: the clipboard tool's
// write and its read-back take hundreds of milliseconds for a large text.
// Only the newest write waiting is made, since each replaces the one before;
// one that is waiting when the writer ends is still made.
class clipboardWriter {
 public:
  clipboardWriter() = default;
  clipboardWriter(const clipboardWriter&) = delete;
  clipboardWriter& operator=(const clipboardWriter&) = delete;
  ~clipboardWriter();
  void post(std::function<void()> write);
  // The same, returning once the write is made (or replaced by a newer one).
  void postAndWait(std::function<void()> write);

 private:
  void run();
  std::mutex mu_;
  std::condition_variable cv_;
  std::function<void()> next_;
  bool stop_ = false;
  std::thread thread_;
};

class sessionHost final : public ports::Host, public ports::WindowHost, public views::TextureHost {
 public:
  sessionHost(App* app, std::weak_ptr<session> s) : app_(app), s_(std::move(s)) {}

  views::CancelFunc Background(std::string name, views::WorkFunc work, views::DoneFunc done,
                               ports::BackgroundOptions opts) override;
  void OnMain(views::Step step) override;
  void Refresh() override;
  void Copy(const std::string& text) override;
  void CopyImage(const std::vector<uint8_t>& bytes) override;
  Err OpenURL(const std::string& url) override;
  Err OpenTerminal(const std::string& folder) override;
  void Reveal(const std::string& path) override;
  void PickFolder(const std::string& title, views::PickedFunc done) override;
  void ApplyTheme(const std::string& theme) override;
  void SetLocale(const std::string& code) override;
  std::string Locale() override;
  std::vector<std::string> Languages() override;
  void ApplyLogging(const std::string& level, int64_t maxSizeMB, int64_t maxFiles,
                    const std::string& exportPath) override;
  Err ApplyShortcut(const std::string& shortcut, bool enabled) override;
  void ShowSettings() override;
  void CloseSettings() override;
  std::string Autonym(const std::string& code) override;
  std::vector<std::string> ClipboardFiles() override;
  std::vector<uint8_t> ClipboardImage() override;
  std::string ClipboardText() override;
  void CopyFiles(const std::vector<std::string>& paths) override;
  bool LaunchAtLogin() override;
  Err SetLaunchAtLogin(bool on) override;
  Err OpenPath(const std::string& path) override;
  void PickFile(const std::string& title, const std::vector<std::string>& extensions,
                views::PickedFunc done) override;
  void SaveFile(const std::string& title, const std::string& defaultPath, const std::vector<std::string>& extensions,
                views::PickedFunc done) override;
  void NewWindow() override;
  void OpenRepoInNewWindow(const std::string& path) override;
  void CloseWindow() override;
  // Textures of the window's own GL context, current while its frame is built.
  uintptr_t CreateTexture(int w, int h, const uint8_t* rgba) override;
  void DestroyTexture(uintptr_t texture) override;

 private:
  App* app_;
  std::weak_ptr<session> s_;
  clipboardWriter clipboard_;
};

// An RGBA texture of the current GL context, and its release; 0 when none was made.
uintptr_t uploadTexture(int w, int h, const uint8_t* rgba);
void releaseTexture(uintptr_t texture);

// Runs work and turns an escaped exception into "panic: <what>\n<stack>".
Err safeCall(const ctx::Context& c, const views::WorkFunc& work);

// The route a "fernquill://" link opens; an error when it is no URL.
Result<std::string> deepLinkRoute(const std::string& link);

// The repository a start's arguments name, absolute and cleaned; empty when
// none does. Options and links are no paths.
std::string repoPathArgument(const std::vector<std::string>& args, const std::string& cwd,
                             const logging::Logger& logger);

// The run lock's text for this process.
std::string runLockText(int pid, const std::string& version, std::chrono::system_clock::time_point startedAt);

// The signature of a recent-repositories list: each path and a zero byte.
std::string recentSignatureOf(const std::vector<model::RecentRepo>& recent);

// [SECTION] App

inline constexpr size_t kMaxWindows = 8;

class App {
 public:
  struct deps {
    platform::Paths paths;
    std::shared_ptr<config::Store> cfg;
    std::shared_ptr<logging::AppLogger> logs;
    logging::Logger logger;
    std::string runLock;
    std::string packagedVersion;  // empty unless installed as a package
    std::string startRepo;        // the repository the command line names; the first window opens it
    // The project's web address; empty leaves out the entries that open it.
    std::string productURL = ProductURL();
    std::shared_ptr<mainQueue> loop;
    shellPlatform plat;
    locales::LanguageSetting* language = nullptr;
    // Where the process-wide services come from; tests may skip the real ones.
    std::function<std::shared_ptr<service::Container>(App&, std::shared_ptr<store::DB>, std::shared_ptr<task::Runner>,
                                                      std::string version)>
        newContainer;
    std::function<std::shared_ptr<service::Container>(const std::shared_ptr<service::Container>&)> newWindowContainer;
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
    // Housekeeping with the desktop (the link scheme's entry), run on a task
    // once the first window has drawn its first frame.
    std::function<Err(const ctx::Context&)> desktopEntry;
  };
  explicit App(deps d);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Start-up and shutdown.
  void ready(Err settingsErr);
  void quit();
  void quitRequested();
  void cleanup();
  bool detectAndWriteRunLock();
  void cleanupTemp();
  void scheduleBackup();
  // After each frame of a window: the first one starts the housekeeping
  // (temp sweep, backup, desktop entry) on tasks, off the start-up path; the
  // main window's first frames also log when its repository's rows are drawn
  // and when its start-up loads have settled, for the start-up figures.
  void frameDrawn(const std::shared_ptr<session>& s);
  void letCatalogueRead(const std::shared_ptr<session>& s);
  bool housekeepingStarted() const { return housekeepingStarted_; }
  // True once cleanup found tasks that outlived the grace period.
  bool abandonedTasks() const { return abandoned_; }
  // The automation server's approver, called on a server task: the focused
  // window, else the main one, is brought forward and asks its user; with no
  // window the request is not approved.
  mcp::Approver mcpApprover();
  // On the interface thread: that window's interface; none without a window.
  std::shared_ptr<views::App> mcpApprovalWindow();

  // Sessions.
  std::shared_ptr<session> newSession(const std::string& path, bool restore);
  void bindWindow(const std::shared_ptr<session>& s);
  void closedSession(const std::shared_ptr<session>& s);
  void keepCommitDrafts(const std::shared_ptr<session>& s);
  void setFocusedSession(const std::shared_ptr<session>& s);
  void focusSession(const std::shared_ptr<session>& s);
  void showWindow();
  void toggleWindow();
  void closeFocusedWindow();
  void bringAllToFront();
  void refreshSession(const std::shared_ptr<session>& s);
  void refreshAllSessions();
  bool syncSharedSettings();
  void updateSessionTitle(const std::shared_ptr<session>& s);
  std::string sessionLabel(const std::shared_ptr<session>& s) const;
  void Refresh();
  void notifyWindowLimit();
  void shutdownWindows();
  std::shared_ptr<session> active() const;
  void languageChanged();
  // The theme setting, for every window: "dark" and "light" as named, any
  // other value the desktop's own scheme. Windows opened later take it too.
  void applyTheme(const std::string& theme);
  bool darkTheme() const { return darkTheme_; }

  // The background bridge.
  views::CancelFunc Background(const std::shared_ptr<session>& s, std::string name, views::WorkFunc work,
                               views::DoneFunc done, ports::BackgroundOptions opts = {});

  // Menus, tray, deep links, settings window.
  void installMenu();
  void syncRecentMenu();
  std::string recentSignature() const;
  menuList menu();
  menuList viewMenuItems();
  menuList windowMenuItems();
  menuList recentMenuItems();
  void installTray();
  void rebuildTray();
  menuList trayMenu();
  // "Check for Updates": a check, or the window's word that there is no source to check.
  void checkForUpdates();
  void onOpenURL(const std::string& link);
  void onSecondInstance(const std::vector<std::string>& args, const std::string& cwd);
  void onOpenFile(const std::string& path);
  void ShowSettings();
  void CloseSettings();
  void showSettingsFor(const std::shared_ptr<session>& s);
  void showSettingsWindow(const std::shared_ptr<session>& s);
  void withActive(const std::function<void(views::App&)>& action);
  // The choosers run as s's background tasks: done gets the answer on the interface
  // thread unless s's window closed first, and closing or quitting ends the chooser.
  void pickFolder(const std::string& title, const std::shared_ptr<session>& s, views::PickedFunc done);
  void pickFile(const std::string& title, const std::vector<std::string>& extensions,
                const std::shared_ptr<session>& s, views::PickedFunc done);
  void saveFile(const std::string& title, const std::string& defaultPath, const std::vector<std::string>& extensions,
                const std::shared_ptr<session>& s, views::PickedFunc done);
  // Runs ask on a background task of s and hands its answer to done; when the
  // desktop has no chooser (or ask is empty), s's window asks with its own prompt.
  void askChooser(const std::shared_ptr<session>& s, const char* name,
                  std::function<Result<std::string>(const ctx::Context&)> ask, views::PathPromptRequest own,
                  views::PickedFunc done);
  void askOwnPrompt(const std::shared_ptr<session>& s, views::PathPromptRequest own, views::PickedFunc done);
  // The parent of a dialog asked for by s: the focused settings window, else s's window.
  void* dialogParent(const std::shared_ptr<session>& s) const;

  // Read by the host and tests.
  const platform::Paths& paths() const { return paths_; }
  const logging::Logger& logger() const { return logger_; }
  const std::shared_ptr<mainQueue>& loop() const { return loop_; }
  const std::shared_ptr<service::Container>& services() const { return services_; }
  const std::shared_ptr<task::Runner>& runner() const { return runner_; }
  const std::shared_ptr<logging::AppLogger>& logs() const { return logs_; }
  const std::vector<std::shared_ptr<session>>& sessions() const { return sessions_; }
  std::shared_ptr<session> mainSession() const { return mainSession_; }
  std::shared_ptr<session> focusedSession() const { return focusedSession_; }
  const std::shared_ptr<windowHandle>& settingsWindow() const { return settingsWindow_; }
  std::shared_ptr<session> settingsOwner() const { return settingsOwner_; }
  std::shared_ptr<trayIcon> tray() const { return tray_; }
  bool quitting() const { return quitting_; }
  bool crash() const { return crash_; }
  const model::ProjectSnapshot& projectSnapshot() const { return projectSnapshot_; }
  void takeProjectSnapshot(model::ProjectSnapshot snap);
  locales::LanguageSetting* language() const { return language_; }
  const shellPlatform& plat() const { return plat_; }
  const std::shared_ptr<config::Store>& cfg() const { return cfg_; }
  const menuList& installedMenu() const { return installed_; }

 private:
  platform::Paths paths_;
  std::shared_ptr<config::Store> cfg_;
  std::shared_ptr<logging::AppLogger> logs_;
  logging::Logger logger_;
  std::shared_ptr<store::DB> db_;
  std::shared_ptr<task::Runner> runner_;
  std::shared_ptr<service::Container> services_;
  std::vector<std::shared_ptr<session>> sessions_;
  std::shared_ptr<session> mainSession_;
  std::shared_ptr<session> focusedSession_;
  int nextSessionID_ = 0;
  std::shared_ptr<windowBackend> backend_;
  std::shared_ptr<windowHandle> settingsWindow_;
  std::shared_ptr<session> settingsOwner_;
  std::shared_ptr<trayIcon> tray_;
  bool quitting_ = false;
  bool crash_ = false;
  std::string runLock_;
  uint64_t settingsRev_ = 0;
  std::optional<std::string> theme_;  // the theme setting last applied; none before the first window
  bool darkTheme_ = false;
  std::string appVersionValue_;
  model::ProjectSnapshot projectSnapshot_;
  bool menuReady_ = false;
  std::string menuRecentSig_;
  bool cleanedUp_ = false;

  std::string packagedVersion_;
  std::string startRepo_;
  std::string productURL_;
  std::shared_ptr<mainQueue> loop_;
  shellPlatform plat_;
  locales::LanguageSetting* language_;
  std::function<std::chrono::system_clock::time_point()> now_;
  decltype(deps::newContainer) newContainer_;
  std::function<std::shared_ptr<service::Container>(const std::shared_ptr<service::Container>&)> newWindowContainer_;
  menuList installed_;
  bool abandoned_ = false;
  std::function<Err(const ctx::Context&)> desktopEntry_;
  bool housekeepingStarted_ = false;
  bool rowsLogged_ = false, historyLogged_ = false, settledLogged_ = false, catalogueLet_ = false;
};

// Whether the folder takes no new files: a read-only file system or no write
// permission for this process.
bool folderReadOnly(const std::string& dir);
// The message of a database that could not be opened; it names a read-only
// data folder as the cause.
std::string databaseErrorText(const std::string& dbPath, const std::string& backups, const Err& err);
// The start-up notice for settings the store could not use: what became of
// the file, and that the defaults are in use.
std::string settingsStartNotice(const Err& err, const std::string& path, const std::string& backup);
// The first window's notice of a logs folder that takes no files.
std::string logsStartNotice(const std::string& folder, const Err& err);

}  // namespace fq::app
