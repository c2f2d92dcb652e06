// The one path by which a window changes settings, and the copy of saved
// settings back into the window.
#include <algorithm>

#include "locales/catalog_gen.h"
#include "views/app.h"
#include "views/catalog.h"

#include "base/text.h"

namespace fq::views {

// Turns the stored width into one the queue can use. Zero, negative and NaN values all give 300,
// and a positive value is clamped to the two limits.
float queueWidthFromSettings(const config::Settings& s) {
  const float stored = s.Git.QueueWidth;
  // Written as a negated comparison so that NaN, which fails every comparison, also takes the
  // default instead of reaching clamp.
  if (!(stored > 0)) return 300;
  return std::clamp(stored, kQueueMinWidth, kQueueMaxWidth);
}

// Hands the edit to the settings service and copies what the service returns into the window, so
// fields follow the saved result and not the request. Without a service, or on an error, it
// reports, sets the toast and returns before any field is touched, and `after` is not run.
void App::updateSettings(std::function<Err(config::Settings&)> edit,
                         std::function<void(const config::Settings&)> after) {
  if (!services.Settings) {
    reportError(window::NotConfigured("config.update"));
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
  // Runs once the window fields already match the saved settings, and before the refresh, so
  // changes it makes to window state are there when the refresh is asked for.
  if (after) after(saved);
  if (host) host->Refresh();
}

void App::applySettingsState(const config::Settings& s) {
  settings = s;
  launchAtLogin = s.General.OpenAtLogin;
  shortcutDraft = s.General.GlobalShortcut;
  gitBinary = s.Git.Binary;
  gitCommitSign = s.Git.CommitSign;
  gitSigningKey = s.Git.SigningKey;
  gitSigningFormat = s.Git.SigningFormat;
  gitPullMode = s.Git.PullMode;
  gitDiffContext = s.Git.DiffContext;
  gitDiffSplit = s.Git.DiffSplit;
  gitDiffWrap = s.Git.DiffWrap;
  gitDiffIgnoreWS = s.Git.DiffIgnoreWhitespace;
  gitHistoryAll = s.Git.HistoryAll;
  gitShowUntracked = s.Git.ShowUntracked;
  gitStageAllByDefault = s.Git.StageAllByDefault;
  gitAutoFetchMinutes = s.Git.AutoFetchMinutes;
  gitPushLargeFileMB = s.Git.PushLargeFileMB;
  gitSortMode = s.Git.ChangesSortMode;
  gitTreeMode = s.Git.ChangesTreeMode;
  projRailCollapsed = s.Git.RepoRailCollapsed;
  workbench.repoTabsCollapsed = s.Git.RepoTabsCollapsed;
  aiEnabled = s.AI.Enabled;
  applyAISettings(s);
}

// Resolves the agent in use: an active profile supplies command, arguments and environment keys,
// otherwise the general AI settings do and the profile fields are emptied.
void App::applyAISettings(const config::Settings& s) {
  const config::AISettings& ai = s.AI;
  aiEnabled = ai.Enabled;
  aiCommitStyle = ai.CommitStyle.empty() ? "conventional" : ai.CommitStyle;
  std::string model, profileID;
  auto join = [](const std::vector<std::string>& v, std::string_view sep) {
    std::string out;
    // The separator goes before every item but the first: "a" and "b" with ", " give "a, b", and
    // an empty list gives an empty string.
    for (size_t i = 0; i < v.size(); ++i) out += (i ? std::string(sep) : "") + v[i];
    return out;
  };
  auto [profile, ok] = ai.ActiveAgent();
  if (ok) {
    profileID = profile.ID;
    aiProfileName = profile.Name;
    aiCommand = profile.Command;
    aiArgs = join(profile.Args, " ");
    aiEnvKeys = join(profile.EnvKeys, ", ");
    // A profile without its own model falls back to the general one.
    model = profile.Model.empty() ? ai.Model : profile.Model;
  } else {
    aiProfileName.clear();
    aiCommand = ai.Command;
    aiArgs = ai.Args ? join(*ai.Args, " ") : "";
    aiEnvKeys.clear();
    model = ai.Model;
  }
  // Both comparisons need the previous values, so they must stay above the assignments below.
  // Saving an unrelated setting leaves the label and the secret flag alone; going from a profile
  // to none changes the ID to empty and resets the flag.
  if (model != aiModel) aiModelLabel.clear();
  if (profileID != aiProfileID) aiSecretStored = false;
  aiModel = model;
  aiProfileID = profileID;
}

// Takes its own path instead of updateSettings, because defaults must also be pushed to the host:
// theme, language, logging and shortcut. Failures are reported without a toast.
void App::resetSettings() {
  if (!services.Settings) {
    reportError(window::NotConfigured("config.reset"));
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
  launchAtLogin = defaults.General.OpenAtLogin;
  shortcutDraft = defaults.General.GlobalShortcut;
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
  mcpPortDraft = static_cast<double>(defaults.MCP.Port);
  if (services.MCP && !defaults.MCP.Enabled) {
    auto mcp = services.MCP;
    // The stop runs through background, and its completion rereads the status whatever the result.
    // Both callbacks hold their own copy of the service handle.
    background(
        "mcp.stop", [mcp](const ctx::Context& c) { return mcp->Stop(c); },
        [this, mcp](Err) { mcpStatus = mcp->Status(); });
  }
  if (host) host->Refresh();
}

void App::setRepoRailCollapsed(bool collapsed) {
  // Set ahead of the save; on success applySettingsState writes the field again from the saved
  // copy.
  projRailCollapsed = collapsed;
  updateSettings([collapsed](config::Settings& s) -> Err {
    s.Git.RepoRailCollapsed = collapsed;
    return nullptr;
  });
  if (host) host->Refresh();
}

}  // namespace fq::views
