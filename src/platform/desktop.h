// Desktop services: clipboard, notifications, opening links, paths and
// terminals, the colour scheme, the interface language and start at sign-in.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"

namespace fq::platform {

// What the program asks of the desktop. The Linux implementation drives the
// freedesktop helpers; tests and other platforms install their own.
class Desktop {
 public:
  virtual ~Desktop() = default;

  virtual Err Copy(std::string_view text) = 0;
  virtual Err CopyFiles(const std::vector<std::string>& paths) = 0;
  virtual Err CopyPNG(std::string_view png) = 0;
  virtual Result<std::string> ClipboardText() = 0;
  virtual Result<std::vector<std::string>> ClipboardFiles() = 0;
  virtual Result<std::string> ClipboardImage() = 0;  // PNG bytes

  // Shows a notification; onClick, when set, runs on a background thread
  // after the user clicked it.
  virtual Err Notify(std::string_view title, std::string_view body, std::function<void()> onClick) = 0;
  virtual Err OpenURL(std::string_view link) = 0;
  virtual Err OpenPath(std::string_view path) = 0;
  virtual Err Reveal(std::string_view path) = 0;
  virtual Err OpenTerminal(const std::string& folder) = 0;

  virtual bool SystemPrefersDark() = 0;
  // The user's interface language as a tag ("en-US", "zh-CN"); empty when unknown.
  virtual std::string SystemLanguage() = 0;

  virtual bool LaunchAtLogin() = 0;
  virtual Err SetLaunchAtLogin(bool on) = 0;
};

std::shared_ptr<Desktop> NewLinuxDesktop();
// The process-wide desktop the functions below use; the Linux one by default.
std::shared_ptr<Desktop> CurrentDesktop();
void SetDesktop(std::shared_ptr<Desktop> d);

// The text every notification failure on a desktop without them carries.
inline constexpr std::string_view kNotificationsUnavailable = "desktop notifications are not available";

// Only http and https links are handed to the system; anything else could
// start an arbitrary handler.
Err CheckWebURL(std::string_view link);

// [SECTION] The program's calls

void Copy(std::string_view text);
void CopyFiles(const std::vector<std::string>& paths);
std::string ClipboardText();
std::vector<std::string> ClipboardFiles();
std::string ClipboardImage();
// Converts to PNG and puts the image on the clipboard; nothing when the bytes are no image.
void CopyImage(std::string_view bytes);

Err Notify(std::string_view title, std::string_view body, std::function<void()> onClick = nullptr);
Err OpenURL(std::string_view link);
Err OpenPath(std::string_view path);
void Reveal(std::string_view path);
// Opens a terminal whose shell starts in `folder`.
Err OpenTerminal(const std::string& folder);

// "dark" and "light" force that scheme; anything else follows the system.
void ApplyTheme(std::string_view theme);
bool ShouldUseDarkColors();
std::string SystemLanguage();

bool LaunchAtLogin();
Err SetLaunchAtLogin(bool on);

}  // namespace fq::platform
