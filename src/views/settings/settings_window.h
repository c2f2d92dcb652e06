// The settings window: the tab it shows, the drafts of its forms, the Git
// tab's and the automation server's tasks, and the row widgets and choice
// lists every section is built from. The window keeps no state of its own:
// the owner window's App holds this struct and draws it in the second window.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "model/ai.h"
#include "model/mcp.h"
#include "model/repo.h"
#include "views/frame/window_context.h"
#include "views/settings/settings_window_face.h"

namespace fq::views {

struct WorkbenchFace;
struct DiffFace;

struct RemotesFace;

struct SyncFace;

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

// The window's tabs, in their order on the bar.
enum class SettingsTab { General, Git, AI, Advanced, About };
constexpr int kSettingsTabs = 5;
// A tab out of range is drawn, and stored, as the first.
SettingsTab repairedSettingsTab(SettingsTab tab);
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
// The host column and token field of a forge token row, narrowed (to a
// floor) so that the status after the buttons keeps its whole width.
struct ForgeTokenRowWidths {
  float host = 160;
  float field = 160;
};
ForgeTokenRowWidths forgeTokenRowWidths(float rowWidth, float buttonsWidth, float statusWidth);

// [SECTION] The AI tab's rules

// Split on white space, empty parts dropped; joined back with single spaces.
std::vector<std::string> splitArgs(const std::string& text);
std::string joinArgs(const std::vector<std::string>& args);
// The candidate is the configured agent: its command equals the trimmed
// command and its arguments joined by single spaces the trimmed arguments.
bool agentMatches(const model::AgentCandidate& c, const std::string& command, const std::string& args);
// The last path element of the trimmed command (the whole command when that
// is empty or "."), then a space and the arguments when there are any.
std::string agentCommandLabel(const std::string& command, const std::vector<std::string>& args);
// A matching card's status line and the palette token it is drawn in
// ("muted", "danger", "success"); empty text for none.
struct agentLine {
  std::string text;
  std::string tone;
};
agentLine agentCardLine(bool matched, bool probing, const std::string& probeErr, const model::AgentProbe& probe,
                        const std::string& candidateName);
// One word for a POSIX shell: unchanged when it holds only [A-Za-z0-9._/=:@%+-],
// else in single quotes with each ' written as '\''.
std::string shellQuote(const std::string& word);
// The terminal sign-in: the trimmed command and the method's arguments (not
// the configured ones), each quoted for the shell, joined by single spaces.
std::string authCommand(const std::string& command, const model::AgentAuthMethod& method);
// Only plain web addresses are handed to the browser.
bool webSignInLink(const std::string& link);
// A method's detail line: its description, or for an env_var method without
// one the variables it names; empty for none.
std::string authMethodDetail(const model::AgentAuthMethod& method);
// The variable names: split at blanks, commas and semicolons, each trimmed,
// empty parts and repeats dropped, in order.
std::vector<std::string> splitEnvKeys(const std::string& text);
// The names of the text that are variable names (config::EnvVarName), in order.
std::vector<std::string> envKeyNames(const std::string& text);
// Whether every part of the text is a variable name: a value typed there
// ("KEY=sk-...", a bare key) is refused, as the list is saved in plain text.
bool envKeysNamesOnly(const std::string& text);
// What a refused Env text says: where a readable name leaves a secret field
// below, it sends the value there; else it asks for the name first.
std::string envRefusalText(const std::vector<std::string>& names);
// The profile select: labels (the name, else the id; a repeated label gets
// " · n") and the ids; "Current agent" with an empty id without profiles.
Choices aiProfileChoices(const config::AISettings& ai);
// The model select: "Agent default" (empty value) first, then each model by
// its trimmed name (else its value), a shared label told apart by its value.
Choices modelChoices(const std::vector<model::AgentModel>& models);
// The model a successful probe settles on: the form's model found by value or
// name, else the agent's current one, else the first; empty without models.
std::string probeModel(const model::AgentProbe& probe, const std::string& formModel);
// What the stored-value status was last asked for: the profile id, NUL, the
// names joined by NUL.
std::string aiSecretSignature(const std::string& profileID, const std::vector<std::string>& names);
// A new profile's id: the time in nanoseconds and a counter shared by the
// whole process, so two ids never meet.
std::string newAIProfileID();

// [SECTION] Row widgets

// The width a row drawn at the cursor has up to the right edge of the card
// (or the page) it is in.
float settingsRowWidth();
// Moves the cursor onto the current line so that an item `width` wide ends at
// the row's right edge.
void settingsAlignRight(float width);

// The page's column `width` wide from the cursor, holding the tab's sections.
void settingsBody(float width, const std::function<void()>& children);
void settingsGroups(const std::function<void()>& children);
void settingsGroup(const std::function<void()>& children);
void settingsIconSection(const char* icon, const std::string& title, const std::function<void()>& children);
void settingsSubhead(const std::string& text);
// `control` draws the row's control at the cursor, right-aligned by the caller's width.
void settingsIconRow(const char* icon, const std::string& label, const std::string& description, float controlWidth,
                     const std::function<void()>& control);
void settingsValueRow(const std::string& label, const std::string& value);
// Text wrapping at the row's right edge less `inset`.
void settingsWrapped(const std::string& text, float size, Color c, Stack stack = Stack::UI, float inset = 0);
// `change` runs once with the picked label, after the row is drawn.
void settingsIconSelect(const char* icon, const std::string& label, const std::string& description,
                        const std::string& current, const std::function<void(const std::string&)>& change,
                        const std::vector<std::string>& labels);
// `change` runs with the new value after the row is drawn.
void settingsIconSwitch(const char* icon, const std::string& label, const std::string& description, bool value,
                        const std::function<void(bool)>& change);
void divider();

// [SECTION] The window's state and operations

struct DataActionsFace;

struct SettingsWindowLinks {
  // The window context, set when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<DiffFace> diffFace;
  Link<RemotesFace> remotesFace;
  Link<SyncFace> syncFace;
  Link<DataActionsFace> dataActionsFace;
};

class SettingsWindow : public SettingsWindowFace, public SettingsWindowLinks {
 public:
  explicit SettingsWindow(const SettingsWindowLinks& links) : SettingsWindowLinks(links) {}

  void Preferences() override;
  void openGitSettings() override;
  void openForgeSettings() override;
  void openAISettings() override;
  bool identityIncomplete() const override;
  // Labels and language codes, "follow the system" first.
  std::pair<std::vector<std::string>, std::vector<std::string>> languageOptions();
  void setLanguage(const std::string& code);

  // ---- the window ----
  bool settingsOpen = false;
  SettingsTab settingsTab = SettingsTab::General;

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
  // The shown repository's identity as read, and edited in its fields; the
  // commit bar asks for one when it is incomplete.
  std::string gitIdentityName, gitIdentityEmail;
  bool gitIdentityLoaded = false;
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
  // Frames left in which the Git tab scrolls to the forge tokens; a fresh
  // window knows its height only after a frame or two.
  int forgeScrollFrames = 0;

  // ---- AI tab: the agent form, loaded from every applied snapshot ----
  bool aiEnabled = false;
  std::string aiCommand, aiArgs, aiCommitStyle = "conventional", aiModel, aiModelLabel;
  // ---- AI tab: detection, probe and sign-in, held only here ----
  std::vector<model::AgentCandidate> aiDetected;
  bool aiDetectedSet = false, aiDetecting = false;
  // A detection that failed is not started again by the next frame.
  bool aiDetectFailed = false;
  model::AgentProbe aiProbe;
  std::string aiProbeErr;
  bool aiProbing = false, aiProbeAttempted = false;
  // The probe whose completion counts; an older one lands without effect.
  uint64_t aiProbeSeq = 0;
  bool aiAuthBusy = false;
  std::string aiAuthErr;
  bool aiAdvancedOpen = false;
  // ---- AI tab: profiles and their secrets ----
  std::string aiProfileID, aiProfileName, aiEnvKeys, aiProfileLabel, aiSecretKey;
  // What the user is typing; it goes only to the credential store.
  std::string aiSecretValue;
  std::map<std::string, bool> aiSecretSet;
  std::string aiSecretSig;
  bool aiSecretBusy = false;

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
  void settingsTabBody();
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
  // Tries `path` as the git to use; `found` runs with what answered.
  void probeGitBinary(const std::string& path, std::function<void(const model::GitBinary&)> found);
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

  // ---- AI tab: agent, probe and sign-in ----
  void settingsAI();
  void detectAgents();
  void afterAIDetect();
  void selectAgent(const model::AgentCandidate& candidate);
  void probeAgent();
  void authenticateAgent(const model::AgentAuthMethod& method);
  void agentDetection();
  void agentCard(const model::AgentCandidate& candidate);
  void agentProbeResult();
  void agentAuth();
  void authMethodRow(const model::AgentAuthMethod& method);
  void aiAdvanced();
  // The command or arguments were edited: what was found for the old ones goes.
  void aiCommandEdited();

  // ---- AI tab: settings, profiles, secrets and models ----
  void applyAISettings(const config::Settings& s);
  // Writes the form into the section; true when the write went in.
  bool persistAISettings(bool toast);
  void setAIEnabled(bool on);
  void setAICommitStyle(const std::string& style);
  void selectAIProfile(const std::string& id);
  void newAIProfile();
  void requestDeleteAIProfile();
  void deleteAIProfile();
  void ensureAISecretStatus();
  void saveAISecret();
  void deleteAISecret();
  void aiProfiles();
  void modelSelect(const std::function<void()>& onChange);

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const DeleteAIProfileConfirm& p);
 private:
  // The form as one write takes it; a control passes its new value here
  // instead of changing the form first, so a refused write leaves it as it was.
  struct aiForm {
    bool enabled = false;
    std::string id, command, model, name, commitStyle;
    std::vector<std::string> args, envKeys;
    bool envRefused = false;  // the field holds a value: the stored names stay
  };
  aiForm readAIForm() const;
  bool writeAIForm(const aiForm& f, bool toast);
  // The model select's choices, kept while the probe they come from is.
  Choices aiModelChoices;
  uint64_t aiModelChoicesFor = ~uint64_t{0};
  uint64_t aiProbeGeneration = 0;
  void setAIProbe(model::AgentProbe p);
};

std::string pullModeLabel(const std::string& value);
std::string pullModeValue(const std::string& label);
std::string signingFormatLabel(const std::string& value);

}  // namespace fq::views
