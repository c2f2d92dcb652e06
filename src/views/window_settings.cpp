// Filling the window's copy of the saved settings from a snapshot.
#include "views/window_settings.h"

#include <string_view>
#include <vector>

namespace fq::views {

// Copies a settings snapshot into the flat fields the window shows, as they are for the general
// settings and with fallbacks for the agent form. The agent form shows the active profile when
// there is one and the section's own command otherwise. It then compares the new model and profile
// ID with those it held, to decide which fetched answers survive.
void WindowSettings::Fill(const config::Settings& s) {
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
  aiEnabled = s.AI.Enabled;
}

void AgentForm::Fill(const config::AISettings& ai) {
  aiCommitStyle = ai.CommitStyle.empty() ? "conventional" : ai.CommitStyle;
  std::string model, profileID;
  auto join = [](const std::vector<std::string>& v, std::string_view sep) {
    std::string out;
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
    model = profile.Model.empty() ? ai.Model : profile.Model;
  } else {
    aiProfileName.clear();
    aiCommand = ai.Command;
    aiArgs = ai.Args ? join(*ai.Args, " ") : "";
    aiEnvKeys.clear();
    model = ai.Model;
  }
  // Both comparisons have to run before the assignments below overwrite the old values. Going from
  // profile "a" to "b" with the same model keeps the label but drops the stored-secret answer.
  if (model != aiModel) aiModelLabel.clear();
  if (profileID != aiProfileID) aiSecretStored = false;
  aiModel = model;
  aiProfileID = profileID;
}

}  // namespace fq::views
