// The window host: the operations a window's interface asks of the shell, and
// the background bridge that runs its work on runner tasks.
#include <GL/gl.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <chrono>
#include <exception>
#include <future>

#include "app/core.h"
#include "app/portal.h"
#include "locales/locales.h"
#include "logging/crash.h"
#include "logging/setup.h"
#include "platform/desktop.h"
#include "service/assembly/container.h"
#include "service/process/shortcuts.h"
#include "task/runner.h"
#include "views/ui/design.h"

namespace fq::app {

// [SECTION] Background bridge

Err safeCall(const ctx::Context& c, const views::WorkFunc& work) {
  try {
    return work(c);
  } catch (...) {
    return NewError("panic: " + logging::CurrentExceptionText() + "\n" + logging::CurrentExceptionStack());
  }
}

views::CancelFunc App::Background(const std::shared_ptr<session>& s, std::string name, views::WorkFunc work,
                                  views::DoneFunc done, ports::BackgroundOptions opts) {
  if (!runner_) return [] {};
  ctx::Context c = ctx::WithCancel(runner_->Context());
  views::CancelFunc cancel = [c] { c.Cancel(); };
  const uint64_t id = s ? s->track(cancel) : 0;
  // The window declares which of its tasks the start-up's settled state waits for.
  const bool awaited = s && opts.awaited;
  if (awaited) ++s->awaited;
  std::weak_ptr<session> weak = s;
  const bool forWindow = static_cast<bool>(s);
  std::shared_ptr<mainQueue> loop = loop_;
  App* self = this;
  runner_->Go(std::move(name), [=](const ctx::Context&) -> Err {
    Err result = work ? safeCall(c, work) : Err();
    // After the loop stopped nothing runs and this task does not wait, so the
    // App pointer is only used while the App is alive.
    loop->postWait([=] {
      if (forWindow) {
        auto s = weak.lock();
        if (!s) return;
        s->untrack(id);
        if (awaited) --s->awaited;
        if (s->closed) return;
        if (done) done(result);
        self->refreshSession(s);
        return;
      }
      if (done) done(result);
      self->Refresh();
    });
    return nullptr;
  });
  return cancel;
}

// [SECTION] File dialogs

void* App::dialogParent(const std::shared_ptr<session>& s) const {
  if (settingsWindow_ && !settingsWindow_->isDestroyed() && settingsWindow_->isFocused())
    return settingsWindow_->native();
  if (s && s->window && !s->window->isDestroyed()) return s->window->native();
  return nullptr;
}

// A chooser waits for the user for as long as the user likes; on the interface
// thread that wait would freeze every window and hold a quit until the dialog
// closed. As a task of the asking window it is ended with that window or the program.
void App::askChooser(const std::shared_ptr<session>& s, const char* name,
                     std::function<Result<std::string>(const ctx::Context&)> ask, views::PathPromptRequest own,
                     views::PickedFunc done) {
  if (!ask) {
    askOwnPrompt(s, std::move(own), std::move(done));
    return;
  }
  auto answer = std::make_shared<Result<std::string>>(std::string());
  std::weak_ptr<session> weak = s;
  Background(
      s, name,
      [answer, ask = std::move(ask)](const ctx::Context& c) -> Err {
        *answer = ask(c);
        return {};
      },
      [this, weak, answer, own = std::move(own), done = std::move(done)](Err err) mutable {
        if (!done) return;
        if (err) {
          done(err);
          return;
        }
        // A chooser ended by the program, not by the user, has no answer to give.
        if (!answer->ok() && ctx::IsContextError(answer->error())) return;
        if (!answer->ok() && apperr::Is(answer->error(), kNoChooser)) {
          askOwnPrompt(weak.lock(), std::move(own), std::move(done));
          return;
        }
        done(std::move(*answer));
      });
}

// The window's own prompt is always there, whatever the desktop offers; only a
// chooser asked for with no window to draw it in has nowhere to show.
void App::askOwnPrompt(const std::shared_ptr<session>& s, views::PathPromptRequest own, views::PickedFunc done) {
  if (!s || !s->views) {
    if (done) done(apperr::New(kNoChooser, "dialog", "no window to ask in"));
    return;
  }
  s->views->pathPrompt.openPathPrompt(std::move(own), std::move(done));
  refreshSession(s);
}

void App::pickFile(const std::string& title, const std::vector<std::string>& extensions,
                   const std::shared_ptr<session>& s, views::PickedFunc done) {
  void* parent = dialogParent(s);
  std::function<Result<std::string>(const ctx::Context&)> ask;
  if (plat_.pickFile)
    ask = [pick = plat_.pickFile, title, extensions, parent](const ctx::Context& c) {
      return pick(c, title, extensions, parent);
    };
  askChooser(s, "dialog.file", std::move(ask), {views::PathPromptKind::File, title, "", extensions}, std::move(done));
}

void App::saveFile(const std::string& title, const std::string& defaultPath, const std::vector<std::string>& extensions,
                   const std::shared_ptr<session>& s, views::PickedFunc done) {
  void* parent = dialogParent(s);
  std::function<Result<std::string>(const ctx::Context&)> ask;
  if (plat_.saveFile)
    ask = [save = plat_.saveFile, title, defaultPath, extensions, parent](const ctx::Context& c) {
      return save(c, title, defaultPath, extensions, parent);
    };
  askChooser(s, "dialog.save", std::move(ask), {views::PathPromptKind::Save, title, defaultPath, extensions},
             std::move(done));
}

// [SECTION] sessionHost

views::CancelFunc sessionHost::Background(std::string name, views::WorkFunc work, views::DoneFunc done,
                                          ports::BackgroundOptions opts) {
  auto s = s_.lock();
  if (!s) return [] {};
  return app_->Background(s, std::move(name), std::move(work), std::move(done), opts);
}

// Posts without waiting: a watcher or a worker that waited here for the
// interface thread would deadlock with a window close, which joins that
// thread from the interface thread.
void sessionHost::OnMain(views::Step step) {
  if (!step) return;
  app_->loop()->post(std::move(step));
}

void sessionHost::Refresh() {
  auto s = s_.lock();
  if (!s) return;
  // The interface may ask for a redraw from its own tasks; the session state
  // belongs to the interface thread.
  if (!app_->loop()->onLoopThread()) {
    App* a = app_;
    std::weak_ptr<session> weak = s;
    app_->loop()->post([a, weak] {
      if (auto s = weak.lock()) a->refreshSession(s);
    });
    return;
  }
  app_->refreshSession(s);
}

clipboardWriter::~clipboardWriter() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void clipboardWriter::post(std::function<void()> write) {
  {
    std::lock_guard lock(mu_);
    next_ = std::move(write);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  cv_.notify_one();
}

void clipboardWriter::postAndWait(std::function<void()> write) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> made = done->get_future();
  // The promise goes with the closure: a newer write that replaces this one
  // drops it unkept, which ends the wait as well.
  post([write = std::move(write), done] {
    write();
    done->set_value();
  });
  made.wait();
}

void clipboardWriter::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stop_ || next_; });
    if (!next_) return;
    std::function<void()> write = std::move(next_);
    next_ = nullptr;
    lock.unlock();
    write();
    write = nullptr;  // the text goes here, not on the interface thread
    lock.lock();
  }
}

void sessionHost::Copy(const std::string& text) {
  clipboard_.post([text] { platform::Copy(text); });
}

void sessionHost::CopyImage(const std::vector<uint8_t>& bytes) {
  clipboard_.post([bytes] {
    platform::CopyImage(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  });
}

Err sessionHost::OpenURL(const std::string& url) { return platform::OpenURL(url); }

Err sessionHost::OpenTerminal(const std::string& folder) { return platform::OpenTerminal(folder); }

void sessionHost::Reveal(const std::string& path) { platform::Reveal(path); }

void sessionHost::PickFolder(const std::string& title, views::PickedFunc done) {
  app_->pickFolder(title, s_.lock(), std::move(done));
}

void sessionHost::ApplyTheme(const std::string& theme) { app_->applyTheme(theme); }

void sessionHost::SetLocale(const std::string& code) {
  // An empty choice follows the desktop's language.
  const std::string tag = code.empty() ? platform::SystemLanguage() : code;
  // The program, not this window's host, takes the switch: the window may
  // close before the new language's glyphs land.
  views::WhenGlyphsHold(tag, [app = app_, tag] {
    if (app->language()) app->language()->Set(tag);
    app->languageChanged();
  });
}

std::string sessionHost::Locale() { return locales::CurrentTag(); }

std::vector<std::string> sessionHost::Languages() { return locales::Languages(); }

void sessionHost::ApplyLogging(const std::string& level, int64_t maxSizeMB, int64_t maxFiles, const std::string&) {
  if (const auto& logs = app_->logs()) {
    logs->SetLevel(logging::ParseLevel(level));
    logs->SetLimits(maxSizeMB * 1048576, static_cast<int>(maxFiles));
  }
  app_->logger().Info("logging reconfigured", {{"level", level}, {"maxSizeMB", maxSizeMB}, {"maxFiles", maxFiles}});
}

Err sessionHost::ApplyShortcut(const std::string& shortcut, bool enabled) {
  const auto& c = app_->services();
  if (!c || !c->Shortcuts) return nullptr;
  std::shared_ptr<mainQueue> loop = app_->loop();
  App* a = app_;
  return c->Shortcuts->Apply(shortcut, enabled, [loop, a] { loop->post([a] { a->toggleWindow(); }); });
}

void sessionHost::ShowSettings() { app_->showSettingsFor(s_.lock()); }

void sessionHost::CloseSettings() { app_->CloseSettings(); }

std::string sessionHost::Autonym(const std::string& code) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale loc = icu::Locale::forLanguageTag(code, status);
  if (U_FAILURE(status) || loc.isBogus()) return code;
  icu::UnicodeString name;
  loc.getDisplayName(loc, name);
  std::string out;
  name.toUTF8String(out);
  return out.empty() ? code : out;
}

std::vector<std::string> sessionHost::ClipboardFiles() { return platform::ClipboardFiles(); }

std::vector<uint8_t> sessionHost::ClipboardImage() {
  std::string png = platform::ClipboardImage();
  return std::vector<uint8_t>(png.begin(), png.end());
}

std::string sessionHost::ClipboardText() { return platform::ClipboardText(); }

// Through the writer, so that it lands after a text copied just before; the
// caller still waits for it, as it always has.
void sessionHost::CopyFiles(const std::vector<std::string>& paths) {
  clipboard_.postAndWait([&paths] { platform::CopyFiles(paths); });
}

namespace {
int64_t msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
}  // namespace

bool sessionHost::LaunchAtLogin() {
  const auto start = std::chrono::steady_clock::now();
  const bool on = platform::LaunchAtLogin();
  app_->logger().Info("settings.login", {{"outcome", "queried"}, {"enabled", on}, {"ms", msSince(start)}});
  return on;
}

Err sessionHost::SetLaunchAtLogin(bool on) {
  const auto start = std::chrono::steady_clock::now();
  Err err = platform::SetLaunchAtLogin(on);
  app_->logger().Info("settings.login",
                      {{"outcome", err ? "failed" : "set"}, {"enabled", on}, {"ms", msSince(start)}});
  return err;
}

Err sessionHost::OpenPath(const std::string& path) { return platform::OpenPath(path); }

void sessionHost::PickFile(const std::string& title, const std::vector<std::string>& extensions,
                           views::PickedFunc done) {
  app_->pickFile(title, extensions, s_.lock(), std::move(done));
}

void sessionHost::SaveFile(const std::string& title, const std::string& defaultPath,
                           const std::vector<std::string>& extensions, views::PickedFunc done) {
  app_->saveFile(title, defaultPath, extensions, s_.lock(), std::move(done));
}

void sessionHost::NewWindow() { app_->newSession("", false); }

void sessionHost::OpenRepoInNewWindow(const std::string& path) { app_->newSession(path, false); }

void sessionHost::CloseWindow() {
  if (auto s = s_.lock(); s && s->window && !s->window->isDestroyed()) s->window->close();
}

namespace {
uint64_t uploads = 0;  // the interface thread's alone, as GL is
}  // namespace

uint64_t textureUploads() { return uploads; }

uintptr_t uploadTexture(int w, int h, const uint8_t* rgba) {
  if (w <= 0 || h <= 0 || !rgba) return 0;
  ++uploads;
  GLuint tex = 0;
  glGenTextures(1, &tex);
  if (!tex) return 0;
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  return tex;
}

void releaseTexture(uintptr_t texture) {
  const auto tex = static_cast<GLuint>(texture);
  if (tex) glDeleteTextures(1, &tex);
}

uintptr_t sessionHost::CreateTexture(int w, int h, const uint8_t* rgba) { return uploadTexture(w, h, rgba); }

void sessionHost::DestroyTexture(uintptr_t texture) { releaseTexture(texture); }

}  // namespace fq::app
