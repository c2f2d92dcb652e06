// The process-wide desktop and the program's calls that go through it.
#include "platform/desktop.h"

#include <atomic>
#include <mutex>

#include "base/text.h"
#include "platform/image.h"

namespace fq::platform {

namespace {

// Forwards the program's clipboard, opening, notification and theme requests to one shared
// Desktop, created by the first call that needs it. Each call takes its own shared_ptr under
// gDesktopMu and then works without that lock, so SetDesktop can swap the desktop without
// destroying it under a call in progress. Argument checks made here come before the desktop is
// fetched and so hold for every installed implementation.
std::mutex gDesktopMu;
std::shared_ptr<Desktop> gDesktop;

enum class ThemeSource { System, Light, Dark };
std::atomic<ThemeSource> gTheme{ThemeSource::System};

}  // namespace

std::shared_ptr<Desktop> CurrentDesktop() {
  std::lock_guard lock(gDesktopMu);
  // This is also the way back to the default: after SetDesktop(nullptr) the next call builds a new
  // Linux desktop.
  if (!gDesktop) gDesktop = NewLinuxDesktop();
  return gDesktop;
}

void SetDesktop(std::shared_ptr<Desktop> d) {
  std::lock_guard lock(gDesktopMu);
  gDesktop = std::move(d);
}

Err CheckWebURL(std::string_view link) {
  std::string lower = base::ToLowerASCII(link.substr(0, 8));
  if (base::HasPrefix(lower, "http://") || base::HasPrefix(lower, "https://")) return nullptr;
  return NewError("unsupported link " + base::Quote(link) + ": only http and https links are opened");
}

void Copy(std::string_view text) { (void)CurrentDesktop()->Copy(text); }

void CopyFiles(const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  (void)CurrentDesktop()->CopyFiles(paths);
}

// A failed read and an empty clipboard both come back as an empty string.
std::string ClipboardText() { return CurrentDesktop()->ClipboardText().value_or(std::string()); }

std::vector<std::string> ClipboardFiles() {
  return CurrentDesktop()->ClipboardFiles().value_or(std::vector<std::string>{});
}

std::string ClipboardImage() { return CurrentDesktop()->ClipboardImage().value_or(std::string()); }

void CopyImage(std::string_view bytes) {
  auto png = asPNG(bytes);
  if (!png.ok() || png->empty()) return;
  (void)CurrentDesktop()->CopyPNG(*png);
}

Err Notify(std::string_view title, std::string_view body, std::function<void()> onClick) {
  return CurrentDesktop()->Notify(title, body, std::move(onClick));
}

Err OpenURL(std::string_view link) {
  if (Err err = CheckWebURL(link)) return err;
  return CurrentDesktop()->OpenURL(link);
}

Err OpenPath(std::string_view path) { return CurrentDesktop()->OpenPath(path); }

void Reveal(std::string_view path) { (void)CurrentDesktop()->Reveal(path); }

Err OpenTerminal(const std::string& folder) {
  if (folder.empty()) return NewError("terminal directory is empty");
  return CurrentDesktop()->OpenTerminal(folder);
}

void ApplyTheme(std::string_view theme) {
  // The match is case-sensitive, so "Dark" ends up as System.
  gTheme = theme == "dark" ? ThemeSource::Dark : theme == "light" ? ThemeSource::Light : ThemeSource::System;
}

bool ShouldUseDarkColors() {
  switch (gTheme.load()) {
    case ThemeSource::Dark: return true;
    case ThemeSource::Light: return false;
    case ThemeSource::System: break;
  }
  // Reached only for System; a forced scheme never asks the desktop.
  return CurrentDesktop()->SystemPrefersDark();
}

std::string SystemLanguage() { return CurrentDesktop()->SystemLanguage(); }

bool LaunchAtLogin() { return CurrentDesktop()->LaunchAtLogin(); }
Err SetLaunchAtLogin(bool on) { return CurrentDesktop()->SetLaunchAtLogin(on); }

}  // namespace fq::platform
