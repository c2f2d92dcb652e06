// The settings window: the tab it shows, the drafts of its forms, the Git
// tab's and the automation server's tasks, and the row widgets and choice
// lists every section is built from. The window keeps no state of its own:
// the owner window's App holds this struct and draws it in the second window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "model/mcp.h"
#include "model/repo.h"
#include "views/window_context.h"

namespace fq::views {

// [SECTION] Choice lists and the tab strip

// A select's choices: the labels shown and the values stored, of equal length.
struct Choices {
  std::vector<std::string> labels, values;
};
// The label at the position of `value` among the values; the first label when absent.
std::string choiceLabel(const Choices& c, const std::string& value);
// The value at the position of `label` among the labels; the first value when absent.
std::string choiceValue(const Choices& c, const std::string& label);
// The presets in order, with `current` appended when it is above 0 and not a
// preset; each label is `format` ("%d MB") applied to the value.
Choices intOptions(const std::vector<int64_t>& presets, int64_t current, const char* format);
// The label of a language code among the window's language choices.
std::string languageLabel(const Choices& languages, const std::string& code);

constexpr int kSettingsTabs = 5;
// A tab out of range is drawn, and stored, as the first.
int repairedSettingsTab(int tab);
// Each of the five tabs is as wide as the larger of 56 and (width − 60) / 5.
float settingsTabWidth(float windowWidth);

// The automation section's state line.
std::string mcpStateText(const model::MCPStatus& st);
// The endpoint of the status: the live address while running, else the one
// the configured port would have.
std::string mcpEndpoint(const model::MCPStatus& st);
// The port the draft holds when it lies in 1024..65535, else the validation error.
Result<int64_t> checkedMCPPort(double draft);
// The token line: the whole token when revealed ("…" before it is loaded),
// otherwise bullets and the last four characters of a loaded token.
std::string mcpTokenText(const std::string& token, bool reveal);

// The Remote row's value: the remote's name, " · " and its fetch address with
// any user information masked.
std::string remoteRowText(const std::string& name, const std::string& fetchURL);

// One forge host of the open repository as the Git tab shows it. `Token`
// is what the user is typing: it lives only here and is emptied after a
// save or delete and whenever the list is reloaded.
struct forgeHostRow {
  std::string Host, Detected, Provider, Override;
  bool Configured = false;
  std::string Token;
};
// For each remote, in order, its name, "=", its fetch address and one NUL.
std::string forgeRemotesSig(const std::vector<model::Remote>& remotes);
// [SECTION] Row widgets

void settingsGroups(const std::function<void()>& children);
void settingsGroup(const std::function<void()>& children);
void settingsIconSection(const char* icon, const std::string& title, const std::function<void()>& children);
void settingsSubhead(const std::string& text);
// `control` draws the row's control at the cursor, right-aligned by the caller's width.
void settingsIconRow(const char* icon, const std::string& label, const std::string& description, float controlWidth,
                     const std::function<void()>& control);
void settingsValueRow(const std::string& label, const std::string& value);
void settingsActionRow(const std::function<void()>& children);
bool settingsButton(const char* icon, const std::string& label, bool emphasised, bool busy = false,
                    bool enabled = true);
// `change` runs once with the picked label, after the row is drawn.
void settingsIconSelect(const char* icon, const std::string& label, const std::string& description,
                        const std::string& current, const std::function<void(const std::string&)>& change,
                        const std::vector<std::string>& labels);
// `change` runs with the new value after the row is drawn.
void settingsIconSwitch(const char* icon, const std::string& label, const std::string& description, bool value,
                        const std::function<void(bool)>& change);
void divider();

// [SECTION] The window's state and operations

class SettingsWindow {
 public:
  // The window context, set when the window is made.
  WindowContext* win = nullptr;

  // ---- the window ----
  bool settingsOpen = false;
  int settingsTab = 0;

  // ---- General: mirrors every applied snapshot refreshes ----
  bool launchAtLogin = false;
  std::string shortcutDraft;

  // ---- automation server ----
  model::MCPStatus mcpStatus;
  double mcpPortDraft = 0;
  std::string mcpToken;
  bool mcpTokenReveal = false;
  bool mcpBusy = false, mcpApplyBusy = false, mcpRotateBusy = false;

  // ---- Git tab ----
  bool gitIdentityGlobal = true;
  bool gitIdentityBusy = false, gitIdentitySaveBusy = false;
  bool gitBinaryTesting = false;
  std::string gitBinaryProbe;
  bool gitBinaryProbeOK = false;
  std::string gitSigningKeyPath;
  bool gitSigningEnabled = false;
  bool gitSigningGlobal = false;
  bool gitSigningBusy = false, gitSigningSaveBusy = false, gitSigningLoaded = false;
  std::string gitSigningError;

  // ---- forge hosts and tokens ----
  std::vector<forgeHostRow> forgeHosts;
  std::string forgeHostSig;
  bool forgeHostBusy = false, forgeTokenBusy = false;

  // What the window takes when it is made.
  void Init(const config::Settings& s);
  // What every applied snapshot refreshes.
  void applySnapshot(const config::Settings& s);
  // What leaving the window forgets (Escape, its close button, the host).
  void forget();
  // What a repository switch clears.
  void ResetRepo();

  // ---- drawing (the frame calls settingsPage inside the second window) ----
  void settingsPage();
  void settingsHeader();
  void settingsTabs();
  void settingsGeneral();
  void shortcutGrid();
  void settingsAppearance();
  void settingsUpdates();
  void settingsAbout();
  void settingsLogging();
  void pathCheckResult();
  void settingsMCP();
  void settingsData();
  void settingsGit();

  // ---- General ----
  void setLaunchAtLogin(bool on);
  void setGlobalShortcutEnabled(bool on);
  void submitShortcut();
  void setTheme(const std::string& value);
  void setAutomaticChecks(bool on);
  void setAutomaticDownloads(bool on);
  std::string lastCheckText() const;

  // ---- Logging ----
  void setLogLevel(const std::string& level);
  void setLogMaxSize(int64_t mb);
  void setLogMaxFiles(int64_t files);

  // ---- automation server ----
  void setMCPEnabled(bool on);
  void applyMCPPort();
  void setMCPTokenRevealed(bool on);
  void loadMCPToken();
  void copyMCPToken();
  void rotateMCPToken();
  void copyMCPEndpoint();

  // ---- Git tab ----
  void saveGitSettings();
  void testGitBinary();
  void loadGitIdentity();
  void saveGitIdentity();
  void loadGitSigning();
  void saveGitSigning();
  void setPullMode(const std::string& label);
  void setShowUntracked(bool on);
  void setStageAllByDefault(bool on);
  void setAutoFetchMinutes(int64_t minutes);
  void setPushLargeFileMB(int64_t mb);
  void setDiffSplit(bool split);
  void setDiffContext(int64_t lines);

  // ---- forge hosts and tokens ----
  void forgeSettingsSection();
  void ensureForgeHosts();
  void forgeTokenRow(size_t index);
  void setForgeProvider(size_t index, const std::string& provider);
  void saveForgeToken(size_t index);
  void deleteForgeToken(size_t index);

};

std::string pullModeLabel(const std::string& value);
std::string pullModeValue(const std::string& label);
std::string signingFormatLabel(const std::string& value);

}  // namespace fq::views
