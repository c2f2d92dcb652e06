// The window host: what the interface asks of the application shell, and the
// callback types every window interface shares.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"

namespace fq::ports {

// A cancel function, or none (empty).
using CancelFunc = std::function<void()>;
using WorkFunc = std::function<Err(const ctx::Context&)>;
using DoneFunc = std::function<void(Err)>;
using Step = std::function<void()>;
// Receives a chooser's answer on the interface thread: a path, an empty path when
// the user cancelled, or the error that kept the chooser from showing.
using PickedFunc = std::function<void(Result<std::string>)>;

// The failure every interface method answers while its subsystem is not wired.
Err NotConfigured(std::string_view op);

// What the shell needs to know of a window's task besides its work.
struct BackgroundOptions {
  // Whether the start-up's settled state waits for the task; off for work that
  // only adds to rows already drawn or frees memory.
  bool awaited = true;
};

// The window host: everything the interface asks of the application shell.
class Host {
 public:
  virtual ~Host() = default;
  // Runs `work` on its own task; `done` runs afterwards on the interface
  // thread unless the window closed. Returns the task's cancel function.
  virtual CancelFunc Background(std::string name, WorkFunc work, DoneFunc done, BackgroundOptions opts) = 0;
  // Posts a step to the interface thread, in order.
  virtual void OnMain(Step step) = 0;
  virtual void Refresh() = 0;
  virtual void Copy(const std::string& text) = 0;
  virtual void CopyImage(const std::vector<uint8_t>& bytes) = 0;
  virtual Err OpenURL(const std::string& url) = 0;
  virtual Err OpenTerminal(const std::string& folder) = 0;
  virtual void Reveal(const std::string& path) = 0;
  // Shows a folder chooser without holding the interface; done runs on the
  // interface thread with the answer, and not at all when the window closed first.
  virtual void PickFolder(const std::string& title, PickedFunc done) = 0;
  virtual void ApplyTheme(const std::string& theme) = 0;
  virtual void SetLocale(const std::string& code) = 0;
  virtual std::string Locale() = 0;
  virtual std::vector<std::string> Languages() = 0;
  virtual void ApplyLogging(const std::string& level, int64_t maxSizeMB, int64_t maxFiles,
                            const std::string& exportPath) = 0;
  virtual Err ApplyShortcut(const std::string& shortcut, bool enabled) = 0;
  virtual void ShowSettings() = 0;
  virtual void CloseSettings() = 0;
  // A language's name for itself ("English", "中文（简体）").
  virtual std::string Autonym(const std::string& code) = 0;
  // The clipboard's content; empty when it holds none of that kind or cannot be read.
  virtual std::vector<std::string> ClipboardFiles() = 0;
  virtual std::vector<uint8_t> ClipboardImage() = 0;
  virtual std::string ClipboardText() = 0;
  // An empty list leaves the clipboard as it is.
  virtual void CopyFiles(const std::vector<std::string>& paths) = 0;
  virtual bool LaunchAtLogin() = 0;
  virtual Err SetLaunchAtLogin(bool on) = 0;
  // Opens a file or folder with the desktop's default handler.
  virtual Err OpenPath(const std::string& path) = 0;
  // File dialogs, answered as PickFolder is. Extensions ("png", "txt") make a
  // single "Files" filter.
  virtual void PickFile(const std::string& title, const std::vector<std::string>& extensions, PickedFunc done) = 0;
  virtual void SaveFile(const std::string& title, const std::string& defaultPath,
                        const std::vector<std::string>& extensions, PickedFunc done) = 0;
};

// Optional capability of a host that manages several windows.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void NewWindow() = 0;
  virtual void OpenRepoInNewWindow(const std::string& path) = 0;
  // Closes the asking window as its close button would, past its own question.
  virtual void CloseWindow() {}
};

}  // namespace fq::ports
