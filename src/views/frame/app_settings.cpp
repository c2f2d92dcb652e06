// The one path by which a window changes settings, and the copy of saved
// settings back into the window.
#include <algorithm>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"

#include "base/text.h"

namespace fq::views {

float queueWidthFromSettings(const config::Settings& s) {
  const float stored = s.Git.QueueWidth;
  if (!(stored > 0)) return 300;
  return std::clamp(stored, kQueueMinWidth, kQueueMaxWidth);
}

void App::updateSettings(std::function<Err(config::Settings&)> edit,
                         std::function<void(const config::Settings&)> after) {
  if (!services.Settings) {
    reportError(ports::NotConfigured("config.update"));
    toastMsg = locales::ToastSettingsFailed();
    if (host) host->Refresh();
    return;
  }
  auto [saved, err] = services.Settings->Update(std::move(edit));
  if (err) {
    reportError(err);
    toastMsg = locales::ToastSettingsFailed();
    if (host) host->Refresh();
    return;
  }
  applySettingsState(saved);
  if (after) after(saved);
  if (host) host->Refresh();
}

void App::applySettingsState(const config::Settings& s) {
  settings = s;
  prefs.Fill(s);
  settingsWindow.applySnapshot(s);
  workbench.repoTabsCollapsed = s.Git.RepoTabsCollapsed;
  rail.projRailCollapsed = s.Git.RepoRailCollapsed;
}

void App::resetSettings() {
  if (!services.Settings) {
    reportError(ports::NotConfigured("config.reset"));
    if (host) host->Refresh();
    return;
  }
  auto [defaults, err] = services.Settings->Reset();
  if (err) {
    reportError(err);
    if (host) host->Refresh();
    return;
  }
  settings = defaults;
  settingsWindow.applySnapshot(defaults);
  // The whole banner state goes, not only its text: a sticky flag left behind
  // would bring back recovery buttons for an error that is no longer shown.
  clearError();
  if (host) {
    host->ApplyTheme(defaults.Theme);
    host->SetLocale(defaults.Language);
    host->ApplyLogging(defaults.Logging.Level, defaults.Logging.MaxSizeMB, defaults.Logging.MaxFiles,
                       defaults.Logging.ExportPath);
    (void)host->ApplyShortcut(defaults.General.GlobalShortcut, defaults.General.GlobalShortcutEnabled);
  }
  workbench.workbenchWidth = queueWidthFromSettings(defaults);
  settingsWindow.mcpPortDraft = static_cast<double>(defaults.MCP.Port);
  if (services.MCP && !defaults.MCP.Enabled) {
    auto mcp = services.MCP;
    background(
        "mcp.stop", {}, [mcp](const ctx::Context& c) { return mcp->Stop(c); },
        [this, mcp](Err) { settingsWindow.mcpStatus = mcp->Status(); });
  }
  if (host) host->Refresh();
}

// The frame's own confirmation: its wording, and what it runs once confirmed.
ConfirmEntry App::frameConfirmEntry(const ResetSettingsConfirm&) {
  return confirmEntryOf("iconWarning", true, ConfirmUndo::None, locales::SettingsResetTitle(),
                        locales::SettingsResetMessage(), "", locales::ActionReset(), [this] { resetSettings(); });
}

}  // namespace fq::views
