// The application menu, the tray, deep links, hand-overs from a second start,
// opened files and the settings window.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "app/core.h"
#include "app/texts.h"
#include "base/text.h"
#include "platform/desktop.h"
#include "service/assembly/container.h"
#include "service/process/diagnostics.h"
#include "service/process/updates.h"
#include "views/ui/catalog.h"

namespace fq::app {

using views::msg::T;

namespace {

// Limits only what recentMenuItems lists. The signature covers the whole recent list, so a change
// beyond the eighth entry rebuilds the menu as well.
constexpr size_t kRecentInMenu = 8;

// Trailing slashes go first, so "/srv/app/" gives "app" rather than an empty name. A path without
// a slash comes back whole.
std::string lastElement(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  auto at = p.rfind('/');
  return at == std::string::npos ? p : p.substr(at + 1);
}

// Returns -1 for anything but a hex digit, which unescape uses to check both digits before
// combining them.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes percent escapes only; a plus sign stays a plus sign. "%2F" becomes 2 * 16 + 15 = 47, a
// slash.
Result<std::string> unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Two characters have to follow the percent sign. In "a%4" it sits at index 1 and 1 + 2
    // reaches the size of 3, so the escape is refused; the message quotes at most three characters
    // and stops at the end of the text.
    if (i + 2 >= s.size() || hexValue(s[i + 1]) < 0 || hexValue(s[i + 2]) < 0)
      return NewError("invalid URL escape " + base::Quote(std::string(s.substr(i, std::min<size_t>(3, s.size() - i)))));
    out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
    i += 2;
  }
  return out;
}

// A menu's Alt letter as the language gives it: each translation keeps the
// letters apart within its own bar.
char mnemonicOf(std::string_view key) {
  const std::string letter = T(key);
  // A letter outside ASCII takes several bytes in UTF-8, so it gives 0 just as an empty or longer
  // text does.
  if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(letter[0])));
}

}  // namespace

// [SECTION] Deep links

Result<std::string> deepLinkRoute(const std::string& link) {
  // The bytes are read as unsigned; as signed values, UTF-8 bytes from 0x80 up would be negative
  // and be refused as control characters.
  for (unsigned char c : link)
    if (c < 0x20 || c == 0x7f) return NewError("parse " + base::Quote(link) + ": invalid control character in URL");
  std::string_view rest = link;
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0)
    return NewError("parse " + base::Quote(link) + ": missing protocol scheme");
  std::string_view scheme = rest.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
      !std::all_of(scheme.begin(), scheme.end(),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'; }))
    return NewError("parse " + base::Quote(link) + ": first path segment in URL cannot contain colon");
  rest.remove_prefix(colon + 1);
  // The query and fragment are cut before host and path are split, so a slash or an at sign inside
  // them cannot shift the split.
  if (auto q = rest.find_first_of("?#"); q != std::string_view::npos) rest = rest.substr(0, q);
  std::string host;
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    size_t end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // Only the host name matters for the route, so user information and port are dropped. The port
    // cut is skipped when a bracket is present, because the colons of an IPv6 literal are part of
    // the address.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (auto port = authority.rfind(':'); port != std::string_view::npos && authority.find(']') == std::string_view::npos)
      authority = authority.substr(0, port);
    auto h = unescape(authority);
    if (!h.ok()) return NewError("parse " + base::Quote(link) + ": " + h.error().Text());
    host = *h;
  }
  // Decoded even when the host alone will decide the route, so a broken escape in the path rejects
  // the whole link.
  auto path = unescape(rest);
  if (!path.ok()) return NewError("parse " + base::Quote(link) + ": " + path.error().Text());
  if (host == "home") return std::string("/workbench");
  if (!host.empty()) return "/" + host;
  std::string p = *path;
  size_t b = p.find_first_not_of('/');
  if (b == std::string::npos) return std::string("/workbench");
  size_t e = p.find_last_not_of('/');
  return "/" + p.substr(b, e - b + 1);
}

// A link that does not parse is logged and leaves the window as it was. The session is looked up
// only after showWindow.
void App::onOpenURL(const std::string& link) {
  auto route = deepLinkRoute(link);
  if (!route.ok()) {
    logger_.Warn("invalid deep link", {{"url", link}, {"err", route.error()}});
    return;
  }
  showWindow();
  auto a = active();
  if (!a || !a->views) return;
  a->views->Navigate(*route);
}

void App::onSecondInstance(const std::vector<std::string>& args, const std::string& cwd) {
  std::string list;
  for (const auto& a : args) list += (list.empty() ? "" : " ") + base::Quote(a);
  logger_.Info("second instance", {{"args", "[" + list + "]"}, {"cwd", cwd}});
  showWindow();
  for (const auto& a : args)
    if (a.size() > 11 && base::HasPrefix(a, "fernquill://")) onOpenURL(a);
  // repoPathArgument skips links, so a start with both a link and a path gets both: first the
  // navigation, then the repository.
  if (std::string path = repoPathArgument(args, cwd, logger_); !path.empty()) {
    auto a = active();
    if (a && a->views) a->views->OpenRecent(path);
  }
}

// The first argument that is neither empty, a link nor a flag wins, and later ones are not looked
// at. An empty result means that no path was given.
std::string repoPathArgument(const std::vector<std::string>& args, const std::string& cwd,
                             const logging::Logger& logger) {
  for (const std::string& a : args) {
    if (a.empty() || base::HasPrefix(a, "fernquill://")) continue;
    if (a[0] == '-') {
      logger.Info("argument ignored", {{"arg", a}});
      continue;
    }
    std::filesystem::path p(a);
    // Relative paths belong to the directory of the start that passed them, which need not be this
    // process's own: "src" with cwd "/work" becomes "/work/src".
    if (p.is_relative() && !cwd.empty()) p = std::filesystem::path(cwd) / p;
    // With an error code the file check returns false instead of throwing, so a path that does not
    // exist passes through and is left to the caller.
    std::error_code ec;
    // A file stands for the folder that holds it.
    if (std::filesystem::is_regular_file(p, ec)) p = p.parent_path();
    return base::CleanPath(p.string());
  }
  return "";
}

void App::onOpenFile(const std::string& path) {
  logger_.Info("open file requested", {{"path", path}});
  showWindow();
  auto a = active();
  if (!a || !a->views) return;
  a->views->OpenFile(path);
}

// [SECTION] Menu

std::string recentSignatureOf(const std::vector<model::RecentRepo>& recent) {
  std::string sig;
  for (const auto& r : recent) {
    sig += r.Path;
    // A path cannot contain a NUL byte, so the lists "a", "b" and "ab" get different signatures.
    sig += '\0';
  }
  return sig;
}

// No active window gives the same empty signature as an empty recent list.
std::string App::recentSignature() const {
  auto a = active();
  if (!a || !a->views) return {};
  return recentSignatureOf(a->views->workbench.gitRecent);
}

void App::installMenu() {
  // Recorded before the readiness check and before the menu is built, so that syncRecentMenu
  // compares against the list as it stood at this call and does not ask for the same rebuild
  // again.
  menuRecentSig_ = recentSignature();
  if (!menuReady_) return;
  installed_ = menu();
  if (backend_) backend_->setMenu(installed_);
}

// Compares signatures, so an unchanged list costs no rebuild. With no active window the installed
// menu keeps its entries.
void App::syncRecentMenu() {
  auto a = active();
  if (!a || !a->views) return;
  if (recentSignature() != menuRecentSig_) installMenu();
}

// The target is looked up when the item is chosen, not when the menu is built, so one installed
// menu serves whichever window is active by then. Without one, the action is dropped.
void App::withActive(const std::function<void(views::App&)>& action) {
  showWindow();
  auto a = active();
  if (a && a->views) action(*a->views);
}

menuList App::recentMenuItems() {
  menuList items;
  auto a = active();
  if (!a || !a->views) return items;
  const auto& recent = a->views->workbench.gitRecent;
  for (size_t i = 0; i < recent.size() && i < kRecentInMenu; ++i) {
    // Copied, because the action may run long after the recent list has changed.
    const std::string path = recent[i].Path;
    std::string label = recent[i].Name.empty() ? lastElement(path) : recent[i].Name;
    items.push_back(item(label, [this, path] { withActive([path](views::App& v) { v.OpenRecent(path); }); }));
  }
  items.push_back(separator());
  items.push_back(item(T("menuClearRecent"), [this] { withActive([](views::App& v) { v.ClearRecentRepos(); }); }));
  return items;
}

menuList App::viewMenuItems() {
  // Builds the action for a fixed route; both captures are by value, since the action outlives
  // this call.
  auto route = [this](std::string r) {
    return [this, r] { withActive([r](views::App& v) { v.Navigate(r); }); };
  };
  return {
      item(T("navWorkbench"), route("/workbench")),
      item(T("navWorkspace"), route("/workspace")),
      item(T("navLogs"), [this] { withActive([](views::App& v) { v.OpenLogs(); }); }),
      item(T("navSettings"), [this] { withActive([](views::App& v) { v.settingsWindow.Preferences(); }); }),
      separator(),
      role("togglefullscreen"),
  };
}

menuList App::windowMenuItems() {
  menuList items{
      role("minimize"),
      role("zoom"),
      separator(),
      // The window's close keeps its unsent commit message.
      typingItem(item(T("menuCloseWindow"), [this] { closeFocusedWindow(); }, "CmdOrCtrl+W")),
      item(T("menuBringAllToFront"), [this] { bringAllToFront(); }),
  };
  // Returning here avoids a separator with nothing below it.
  if (sessions_.empty()) return items;
  items.push_back(separator());
  for (size_t i = 0; i < sessions_.size(); ++i) {
    // The installed menu must not keep a closed window's session alive. If the session is gone by
    // the time its item is chosen, nothing happens.
    std::weak_ptr<session> weak = sessions_[i];
    items.push_back(item(T("menuWindowItem", {{"index", std::to_string(i + 1)}, {"name", sessionLabel(sessions_[i])}}),
                         [this, weak] {
                           if (auto s = weak.lock()) focusSession(s);
                         }));
  }
  return items;
}

menuList App::menu() {
  // This local name hides the member function active(), so the code below has to write
  // this->active() to reach the session.
  auto active = [this](std::function<void(views::App&)> f) { return [this, f] { withActive(f); }; };
  auto openURL = [this](std::string url) {
    return [this, url] {
      if (Err e = platform::OpenURL(url)) logger_.Warn("open url failed", {{"err", e}});
    };
  };
  menuList appMenu{
      item(T("menuAbout"), active([](views::App& v) { v.Navigate("/about"); })),
      item(T("trayCheckUpdates"),
           [this] { checkForUpdates(); }),
      item(T("menuPreferences"), active([](views::App& v) { v.settingsWindow.Preferences(); }), "CmdOrCtrl+,"),
      separator(),
      role("hide",
           [this] {
             // Does not go through withActive, which would first show the very window that is to
             // be hidden.
             if (auto a = this->active(); a && a->window) a->window->hide();
           }),
      role("hideOthers"),
      role("unhide"),
      separator(),
      role("quit", [this] { quit(); }),
  };
  menuList file{
      item(T("menuNewWindow"), [this] { newSession("", false); }, "CmdOrCtrl+N"),
      item(T("menuNewWindowWithRepo"),
           [this] {
             // The result arrives through a callback: an error is reported in the active window, a
             // blank path opens nothing, and any other path opens a new window on that folder.
             pickFolder(T("workbenchOpenRepo"), this->active(), [this](Result<std::string> picked) {
               if (!picked.ok()) {
                 // Capturing by reference works because withActive runs the action before it
                 // returns.
                 withActive([&](views::App& v) {
                   v.reportError(picked.error());
                   if (v.host) v.host->Refresh();
                 });
                 return;
               }
               if (!base::TrimSpace(*picked).empty()) newSession(*picked, false);
             });
           }),
      separator(),
      item(T("workbenchOpenRepo"), active([](views::App& v) { v.welcome.openRepoDialog(); }), "CmdOrCtrl+O"),
      item(T("workbenchNewRepository"), active([](views::App& v) { v.create.NewRepository(); })),
      item(T("workbenchClone"), active([](views::App& v) {
             v.create.cloneOpen = true;
             if (v.host) v.host->Refresh();
           })),
      item(T("workbenchExportBundle"), active([](views::App& v) { v.bundles.ExportBundle(); })),
      item(T("workbenchImportBundle"), active([](views::App& v) { v.bundles.ImportBundle(); })),
      item(T("workbenchApplyPatch"), active([](views::App& v) { v.patchActions.ApplyPatch(); })),
      item(T("workbenchApplyClipboardPatch"), active([](views::App& v) { v.patchActions.ApplyPatchFromClipboard(); })),
      item(T("workbenchApplyMailbox"), active([](views::App& v) { v.patchActions.ApplyMailbox(); })),
      separator(),
  };
  // The submenu is left out while the list is empty. The signature changes once the first
  // repository is added, and syncRecentMenu then installs a menu that has it.
  if (auto a = this->active(); a && a->views && !a->views->workbench.gitRecent.empty()) {
    file.push_back(submenu(T("menuOpenRecent"), recentMenuItems()));
    file.push_back(separator());
  }
  menuList help;
  if (!productURL_.empty()) {
    // Trailing slashes are removed so that appending "/issues" does not produce a double slash.
    std::string home = productURL_;
    while (!home.empty() && home.back() == '/') home.pop_back();
    help.push_back(item(T("menuDocumentation"), openURL(productURL_)));
    help.push_back(item(T("menuReportIssue"), openURL(home + "/issues")));
    help.push_back(separator());
  }
  help.insert(help.end(), {
      item(T("menuExportLogs"), active([](views::App& v) { v.data.exportDiagnostics(); })),
      item(T("menuOpenLogs"), active([](views::App& v) { v.OpenLogs(); })),
      item(T("menuOpenData"),
           [this] {
             if (Err e = platform::OpenPath(paths_.UserData)) logger_.Warn("open data folder failed", {{"err", e}});
           }),
  });
  return {
      submenu(T("appName"), std::move(appMenu)),
      submenu(T("menuFile"), std::move(file), mnemonicOf("menuFileKey")),
      role("editMenu"),
      submenu(T("menuView"), viewMenuItems(), mnemonicOf("menuViewKey")),
      submenu(T("menuWindow"), windowMenuItems(), mnemonicOf("menuWindowKey")),
      submenu(T("menuHelp"), std::move(help), mnemonicOf("menuHelpKey")),
  };
}

// Without an update source there is nothing to check: the window says so
// instead of a check that looks at nothing.
void App::checkForUpdates() {
  // With no update service at all the item does nothing; the toast below is for a service that
  // exists but has no source set.
  if (!services_ || !services_->Updates) return;
  if (services_->Updates->Configured()) {
    services_->Updates->Check();
    return;
  }
  withActive([](views::App& v) { v.ShowToast(T("settingsUpdatesUnconfigured")); });
}

// [SECTION] Tray

menuList App::trayMenu() {
  // Tray actions also go through withActive, so choosing one brings up a window first.
  auto active = [this](std::function<void(views::App&)> f) { return [this, f] { withActive(f); }; };
  menuList tray{
      item(T("trayOpen"), [this] { showWindow(); }),
      item(T("trayPreferences"), active([](views::App& v) { v.settingsWindow.Preferences(); })),
      separator(),
      item(T("trayCheckUpdates"),
           [this] { checkForUpdates(); }),
      item(T("trayExportLogs"), active([](views::App& v) { v.data.exportDiagnostics(); })),
      item(T("trayOpenLogs"), active([](views::App& v) { v.OpenLogs(); })),
  };
  if (!productURL_.empty())
    tray.push_back(item(T("trayWebsite"), [this] {
      if (Err e = platform::OpenURL(productURL_)) logger_.Warn("open url failed", {{"err", e}});
    }));
  tray.push_back(separator());
  tray.push_back(item(T("trayQuit"), [this] { quit(); }));
  return tray;
}

void App::installTray() {
  // A desktop without a tray is not fatal: the failure is logged and tray_ stays null, which
  // rebuildTray checks for.
  if (!plat_.createTray) {
    logger_.Warn("tray creation failed", {{"err", NewError("no status area on this desktop")}});
    return;
  }
  auto t = plat_.createTray(trayMenu(), T("appName"), [this] { showWindow(); });
  if (!t.ok()) {
    logger_.Warn("tray creation failed", {{"err", t.error()}});
    return;
  }
  tray_ = *t;
}

// Reuses the existing tray and reads every text again through T, so labels and tooltip follow the
// current language.
void App::rebuildTray() {
  if (!tray_) return;
  tray_->setMenu(trayMenu());
  tray_->setTooltip(T("appName"));
}

// [SECTION] Settings window

void App::ShowSettings() { showSettingsFor(active()); }

// Without a session the active one is used, after showing the window; if there is still none,
// nothing opens.
void App::showSettingsFor(const std::shared_ptr<session>& given) {
  std::shared_ptr<session> s = given;
  if (!s) {
    showWindow();
    s = active();
    if (!s) return;
  }
  // Only one settings window exists at a time, and it draws its owner's state. A request from
  // another session therefore closes it first, while one from the same owner falls through and
  // just focuses it.
  if (settingsWindow_ && !settingsWindow_->isDestroyed() && settingsOwner_ != s) CloseSettings();
  showSettingsWindow(s);
}

void App::showSettingsWindow(const std::shared_ptr<session>& s) {
  if (settingsWindow_ && !settingsWindow_->isDestroyed()) {
    settingsWindow_->show();
    settingsWindow_->focus();
    logger_.Info("ui.settings", {{"outcome", "focused"}});
    return;
  }
  if (!s || !s->views || !s->window || !backend_) return;
  windowSpec spec;
  spec.title = T("settingsTitle");
  spec.width = 780;
  spec.height = 720;
  spec.minWidth = 640;
  spec.minHeight = 520;
  spec.stateKey = "settings";
  spec.parent = s->window->native();
  // Held weakly, so that an open settings window does not keep its owner's views alive; once they
  // are gone the callbacks do nothing.
  std::weak_ptr<views::App> weakViews = s->views;
  // The window keeps nothing of its own: every frame draws the owner's state.
  spec.content = [weakViews] {
    if (auto v = weakViews.lock()) v->SettingsView();
  };
  auto w = backend_->open(spec);
  if (!w || w->isDestroyed()) return;
  // The window stores this handler itself, so a strong pointer in it would form a cycle and the
  // window would never be freed.
  std::weak_ptr<windowHandle> weakWindow = w;
  // As for the main windows: the toasts shown here age only while this window has the focus.
  w->onFocus([weakViews] {
    if (auto v = weakViews.lock()) v->settingsFocused = true;
  });
  w->onBlur([weakViews] {
    if (auto v = weakViews.lock()) v->settingsFocused = false;
  });
  w->onClosed([this, weakWindow] {
    auto w = weakWindow.lock();
    // Acts only if this is still the current window. CloseSettings clears settingsWindow_ before
    // closing, so its own close event stops here and cannot clear the state of a window opened
    // since for another owner.
    if (!w || w != settingsWindow_) return;
    settingsWindow_.reset();
    if (auto owner = settingsOwner_) {
      owner->ownerOfSettings = false;
      if (!owner->closed && owner->views) owner->views->settingsWindow.forget();
    }
    settingsOwner_.reset();
    logger_.Info("ui.settings", {{"outcome", "closed"}});
  });
  // Window and owner are set together, and before the window is shown, so that a close event from
  // then on finds both to clean up.
  settingsWindow_ = w;
  settingsOwner_ = s;
  s->ownerOfSettings = true;
  w->show();
  w->focus();
  logger_.Info("ui.settings", {{"outcome", "opened"}});
}

void App::CloseSettings() {
  // The local copy keeps the window alive while the member is cleared ahead of close(), which
  // makes the onClosed handler return early. The cleanup and the log entry that the handler would
  // have made are therefore done here.
  auto w = settingsWindow_;
  settingsWindow_.reset();
  if (auto owner = settingsOwner_) {
    owner->ownerOfSettings = false;
    // A session already marked closed has only its ownership flag cleared; its views are left
    // alone.
    if (!owner->closed && owner->views) owner->views->settingsWindow.forget();
  }
  settingsOwner_.reset();
  if (w && !w->isDestroyed()) {
    w->close();
    logger_.Info("ui.settings", {{"outcome", "closed"}});
  }
}

}  // namespace fq::app
