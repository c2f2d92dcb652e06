// The settings window's opening on a tab, its page (header, tab strip and
// body), the General tab (General, the language, Keyboard, Appearance,
// Updates) and the About tab.
#include "views/settings/settings_window.h"

#include <algorithm>

#include <imgui.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/pages/data_actions_face.h"
#include "views/ui/format.h"
#include "views/ui/icons.h"
#include "views/ui/widgets.h"

namespace fq::views {

// [SECTION] State

void SettingsWindow::Init(const config::Settings& s) {
  // Fills the drafts that applySnapshot also refreshes. The fields set after it are given their
  // starting values here and are not touched by applySnapshot's own lines.
  applySnapshot(s);
  mcpPortDraft = static_cast<double>(s.MCP.Port);
  gitIdentityGlobal = true;
  gitSigningGlobal = false;
  gitSigningEnabled = s.Git.CommitSign;
  gitSigningKeyPath = s.Git.SigningKey;
  // The MCP service is optional. Without it mcpStatus keeps its default, and settingsTabBody
  // leaves out the MCP section.
  if (win->svc().MCP) mcpStatus = win->svc().MCP->Status();
}

// Copies stored settings into the fields the widgets edit or display. It replaces shortcutDraft
// too, so text typed there but not submitted is lost when a snapshot is applied.
void SettingsWindow::applySnapshot(const config::Settings& s) {
  launchAtLogin = s.General.OpenAtLogin;
  shortcutDraft = s.General.GlobalShortcut;
  applyAISettings(s);
}

// Clears the window's copy of the token and switches revealing off, so a reopened window starts
// out masked. The selected tab is kept.
void SettingsWindow::forget() {
  settingsOpen = false;
  mcpToken.clear();
  mcpTokenReveal = false;
}

void SettingsWindow::Preferences() {
  settingsOpen = true;
  // The Git fields are loaded when there are both repository tools and a shown repository. The
  // loads are started before the host is asked to show the window, and opening works without them.
  if (win->svc().RepoTools && !win->shownRepo().Root.empty()) {
    loadGitIdentity();
    loadGitSigning();
  }
  if (ports::Host* host = win->windowHost()) {
    host->ShowSettings();
    host->Refresh();
  }
}

// The tab is set before Preferences, so the window shows the Git tab from its first frame. An
// error shown earlier is cleared first.
void SettingsWindow::openGitSettings() {
  win->clearError();
  settingsTab = SettingsTab::Git;
  Preferences();
}

void SettingsWindow::openForgeSettings() {
  win->clearError();
  settingsTab = SettingsTab::Git;
  // Opens the same tab as openGitSettings and sets this counter as well. It has to be set before
  // Preferences asks the host to show and refresh the window.
  forgeScrollFrames = 3;
  Preferences();
}

// Follows the same order as openGitSettings: clear the error, pick the tab, then show the window.
void SettingsWindow::openAISettings() {
  win->clearError();
  settingsTab = SettingsTab::AI;
  Preferences();
}

// Returns labels and codes as parallel lists in the shape Choices needs, with the system entry
// first. As first entry it is also what languageLabel falls back to for a code the host doesn't
// offer. Without a host it is the only entry.
std::pair<std::vector<std::string>, std::vector<std::string>> SettingsWindow::languageOptions() {
  std::vector<std::string> labels{locales::SettingsLanguageSystem()}, codes{""};
  UErrorCode status = U_ZERO_ERROR;
  if (ports::Host* host = win->windowHost())
    for (const std::string& code : host->Languages()) {
      codes.push_back(code);
      // Each language by its own name, as ICU spells it in that language.
      icu::Locale loc = icu::Locale::forLanguageTag(code, status);
      icu::UnicodeString name;
      loc.getDisplayName(loc, name);
      std::string label;
      name.toUTF8String(label);
      // A tag ICU can't parse, or one without a name, is shown by its code, so every language the
      // host lists stays selectable.
      labels.push_back(U_FAILURE(status) || label.empty() ? code : label);
      // ICU calls do nothing when handed a status that already holds a failure. Without this
      // reset, one bad tag would turn every later language into its bare code.
      status = U_ZERO_ERROR;
    }
  return {labels, codes};
}

void SettingsWindow::setLanguage(const std::string& code) {
  // Tells whether the save went through: the success callback sets it. The callback holds a
  // reference to this local, so the code relies on updateSettings running it before returning.
  bool saved = false;
  win->updateSettings(
      [code](config::Settings& s) -> Err {
        s.Language = code;
        return nullptr;
      },
      [&saved](const config::Settings&) { saved = true; });
  // The locale is switched after a successful save, so the running language and the stored one
  // don't part when saving fails.
  if (saved && win->windowHost()) win->windowHost()->SetLocale(code);
}

// Puts the repository-bound Git state back to its start: nothing busy, signing not loaded, and no
// key or error carried over from the repository shown before. Settings that don't depend on a
// repository are left alone.
void SettingsWindow::ResetRepo() {
  gitIdentityBusy = false;
  gitIdentitySaveBusy = false;
  gitSigningBusy = false;
  gitSigningLoaded = false;
  gitSigningError.clear();
  gitSigningEnabled = false;
  gitSigningKeyPath.clear();
}

// [SECTION] Page, header and tabs

namespace {

// The label is a catalog function and not a string, so it is called on each draw and follows a
// change of language.
struct tabDef {
  const char* icon;
  const std::string& (*label)();
};

// A tab's position here is its SettingsTab number, because settingsTabs casts the index to the
// enum. Reordering one without the other would put the wrong label on a body.
const tabDef kTabs[kSettingsTabs] = {
    {"iconGear", locales::SettingsGeneral},   {"iconBranch", locales::SettingsGit},
    {"iconSparkles", locales::SettingsAI},    {"iconSliders", locales::SettingsAdvanced},
    {"iconInfo", locales::SettingsAbout},
};

}  // namespace

void SettingsWindow::settingsPage() {
  // Done before anything reads the tab, because settingsTabBody has no default case and would draw
  // an empty page for an unknown value.
  settingsTab = repairedSettingsTab(settingsTab);
  settingsHeader();
  ImGui::SetCursorPos(ImVec2(16, ImGui::GetCursorPosY() + 16));
  ImGui::BeginGroup();
  // The strip runs before the body, so a tab clicked in this frame already decides which body is
  // drawn below.
  settingsTabs();
  ImGui::EndGroup();
  ImGui::SetCursorPosX(0);
  // No padding of its own: the body's insets are its own 16 on each side.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // One body per tab, so each keeps its own scroll position.
  ImGui::PushID(static_cast<int>(settingsTab));
  ImGui::BeginChild("##settings-body", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
  // Popped right after BeginChild, which has read the padding by then, so windows opened from
  // inside the body don't inherit it.
  ImGui::PopStyleVar();
  const float w = ImGui::GetContentRegionAvail().x - 32;
  ImGui::SetCursorPos(ImVec2(16, 16));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(w);
  // Puts 16 between the cards. settingsIconSection sets the spacing to zero again for the rows
  // inside each card.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 16));
  // Gives the rows their right edge. Outside settingsBody they would measure to the child's own
  // edge and lose the 16 margin.
  settingsBody(w, [&] { settingsTabBody(); });
  ImGui::PopStyleVar();
  ImGui::PopItemWidth();
  // Leaves room under the last card, so it doesn't end flush with the window when scrolled to the
  // bottom.
  ImGui::Dummy(ImVec2(w, 24));
  ImGui::EndGroup();
  // ImGui requires EndChild whatever BeginChild returned, which is why its result isn't tested.
  ImGui::EndChild();
  ImGui::PopID();
}

void SettingsWindow::settingsTabBody() {
  auto section = [](const std::function<void()>& f) { f(); };
  // Each case draws its sections from top to bottom. The Updates and MCP sections appear only when
  // their service exists; the other sections are drawn without such a test here.
  switch (settingsTab) {
    case SettingsTab::General:
      section([&] { settingsGeneral(); });
      section([&] { settingsAppearance(); });
      if (win->svc().Updates) section([&] { settingsUpdates(); });
      break;
    case SettingsTab::Git:
      settingsGit();
      break;
    case SettingsTab::AI:
      settingsAI();
      break;
    case SettingsTab::Advanced:
      settingsLogging();
      if (win->svc().MCP) settingsMCP();
      settingsData();
      break;
    case SettingsTab::About:
      settingsAbout();
      break;
  }
}

void SettingsWindow::settingsHeader() {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetWindowWidth();
  const ImVec2 title = textSize(locales::SettingsTitle(), 18, Stack::Display, Weight::SemiBold);
  const ImVec2 sub = textSize(locales::SettingsSubtitle(), 10.5f);
  // The band's height is worked out from the measured texts first, because the background has to
  // be drawn before the text that lies on it.
  const float h = 8 + title.y + 4 + sub.y + 8;
  dl->AddRectFilled(at, ImVec2(at.x + w, at.y + h), col(p.Chrome));
  dl->AddRectFilled(ImVec2(at.x, at.y + h - 1), ImVec2(at.x + w, at.y + h), col(p.Border));
  ImGui::SetCursorScreenPos(ImVec2(at.x + 16, at.y + 8));
  displayTitle(locales::SettingsTitle(), 18, p.Text);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 16, at.y + 8 + title.y + 4));
  drawText(locales::SettingsSubtitle(), 10.5f, p.TextMuted);
  // The title and subtitle moved the cursor, so it is put at the band's lower left corner, from
  // where settingsPage adds its own 16.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + h));
}

void SettingsWindow::settingsTabs() {
  const designPalette& p = frame().pal;
  const float windowW = ImGui::GetWindowWidth();
  const float tabW = settingsTabWidth(windowW);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  constexpr float inset = 4, gap = 4, tabH = 28;
  // The bar keeps the 16 margins of the page on both sides. Its width follows the window and not
  // the tabs, which at their smallest width can be wider than the bar.
  const float barW = windowW - 32;
  dl->AddRectFilled(at, ImVec2(at.x + barW, at.y + tabH + 2 * inset), col(p.ChromeAlt), 8);
  for (int i = 0; i < kSettingsTabs; ++i) {
    const ImVec2 t(at.x + inset + static_cast<float>(i) * (tabW + gap), at.y + inset);
    // The tabs keep their width; a narrow window lets the last ones run under the edge.
    const SettingsTab tab = static_cast<SettingsTab>(i);
    const bool selected = tab == settingsTab;
    ImGui::SetCursorScreenPos(t);
    // The buttons share the ID "tab", so the index has to scope them. Labels would not do as IDs,
    // since they change with the language.
    ImGui::PushID(i);
    const bool pressed = ImGui::InvisibleButton("tab", ImVec2(tabW, tabH));
    ImGui::PopID();
    if (selected) {
      dl->AddRectFilled(t, ImVec2(t.x + tabW, t.y + tabH), col(p.Surface), 6);
      dl->AddRect(t, ImVec2(t.x + tabW, t.y + tabH), col(p.BorderStrong), 6);
    }
    const Color c = selected ? p.Text : p.TextMuted;
    const std::string& label = kTabs[i].label();
    const ImVec2 ls = textSize(label, 11.5f, Stack::UI, Weight::Medium);
    const float cw = 14 + 8 + ls.x;
    // Icon and label are centred as one block. When they are wider than the tab the block starts
    // at its left edge, and the clip below cuts the end of the label.
    const float x0 = t.x + std::max(0.f, (tabW - cw) / 2);
    drawIcon(dl, kTabs[i].icon, ImVec2(x0, t.y + (tabH - 14) / 2), 14, col(c));
    dl->PushClipRect(t, ImVec2(t.x + tabW, t.y + tabH), true);
    drawTextAt(dl, ImVec2(x0 + 22, t.y + (tabH - ls.y) / 2), label, 11.5f, c, Stack::UI, Weight::Medium);
    dl->PopClipRect();
    probeItem(label, t, ImVec2(t.x + tabW, t.y + tabH), true, selected ? "selected" : "");
    // The strip has already drawn this tab as unselected when the press is known, so another frame
    // is requested to show the highlight. Pressing the selected tab does nothing.
    if (pressed && !selected) {
      settingsTab = tab;
      win->redraw();
    }
  }
  // Returns to the bar's start and submits it as one item, so the page continues below the bar and
  // not beside the last tab.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(barW, tabH + 2 * inset));
}

// [SECTION] General and Keyboard

void SettingsWindow::setLaunchAtLogin(bool on) {
  ports::Host* host = win->windowHost();
  // The system is asked first and the setting is stored only if it agreed; a failure is reported
  // and nothing is saved. Without a host the wish is stored alone. The switch draws launchAtLogin,
  // which this method doesn't set: applySnapshot does.
  if (host) {
    if (Err err = host->SetLaunchAtLogin(on)) {
      win->reportError(err);
      win->redraw();
      return;
    }
  }
  win->updateSettings([on](config::Settings& s) -> Err {
    s.General.OpenAtLogin = on;
    return nullptr;
  });
}

// Here the order is save, then apply: the host gets the key and the flag from the settings just
// saved. Success is silent because the switch shows it, and a refusal by the host gives a toast
// while the saved flag stays.
void SettingsWindow::setGlobalShortcutEnabled(bool on) {
  win->updateSettings(
      [on](config::Settings& s) -> Err {
        s.General.GlobalShortcutEnabled = on;
        return nullptr;
      },
      [this](const config::Settings& s) {
        ports::Host* host = win->windowHost();
        if (!host) return;
        if (host->ApplyShortcut(s.General.GlobalShortcut, s.General.GlobalShortcutEnabled))
          win->postToast(locales::ToastShortcutFailed());
      });
}

void SettingsWindow::submitShortcut() {
  // The draft is copied because applySnapshot may overwrite shortcutDraft while the update is
  // under way.
  const std::string typed = shortcutDraft;
  win->updateSettings(
      [typed](config::Settings& s) -> Err {
        s.General.GlobalShortcut = typed;
        // Submitting a key also enables the shortcut, so the host is told to apply it with true
        // even if the switch was off.
        s.General.GlobalShortcutEnabled = true;
        return nullptr;
      },
      [this](const config::Settings& s) {
        ports::Host* host = win->windowHost();
        if (!host) return;
        Err err = host->ApplyShortcut(s.General.GlobalShortcut, true);
        // A toast is given for both outcomes, unlike in setGlobalShortcutEnabled, because the text
        // field has no other way to show that the key was taken.
        win->postToast(err ? locales::ToastShortcutFailed() : locales::ToastShortcutOK());
      });
}

void SettingsWindow::settingsGeneral() {
  const config::Settings& s = win->storedSettings();
  settingsIconSection("iconGear", locales::SettingsGeneral(), [&] {
    // The list is built anew on each draw, so its labels follow the language. The callback below
    // holds its own copy and maps the picked label back through the same list it was shown from.
    auto [labels, codes] = languageOptions();
    Choices languages{labels, codes};
    settingsIconSelect("iconGlobe", locales::SettingsLanguage(), "", languageLabel(languages, s.Language),
                       [this, languages](const std::string& picked) { setLanguage(choiceValue(languages, picked)); },
                       languages.labels);
    // This switch reads the window's launchAtLogin, while the next one reads the stored settings
    // directly.
    settingsIconSwitch("iconHome", locales::SettingsLaunchAtLogin(), locales::SettingsLaunchAtLoginHint(),
                       launchAtLogin, [this](bool on) { setLaunchAtLogin(on); });
    settingsIconSwitch("iconMonitor", locales::SettingsCloseToTray(), locales::SettingsCloseToTrayHint(),
                       s.General.CloseToTray, [this](bool on) {
                         win->updateSettings([on](config::Settings& c) -> Err {
                           c.General.CloseToTray = on;
                           return nullptr;
                         });
                       });
  });
  settingsIconSection("iconKeyboard", locales::PrefsSectionKeys(), [&] {
    settingsGroups([&] {
      settingsGroup([&] {
        settingsIconSwitch("iconKeyboard", locales::SettingsGlobalShortcut(), locales::SettingsGlobalShortcutHint(),
                           s.General.GlobalShortcutEnabled, [this](bool on) { setGlobalShortcutEnabled(on); });
        // Set inside the row and acted on after it, so the settings update runs once the row's
        // layout is closed. Typing changes the draft alone; submitShortcut stores it.
        bool submitted = false;
        settingsIconRow("iconKeyboard", locales::SettingsShortcutKey(), "", 220, [&] {
          submitted = textField("##shortcut", shortcutDraft, "CmdOrCtrl+Shift+O", 220, Stack::UI, 12.5f);
        });
        if (submitted) submitShortcut();
      });
      settingsGroup([&] { shortcutGrid(); });
    });
  });
}

void SettingsWindow::shortcutGrid() {
  const designPalette& p = frame().pal;
  // The labels are references to catalog strings and are used during this call only. The keys are
  // fixed text for display: changing a binding elsewhere does not change this table.
  struct cell {
    const std::string& label;
    const char* keys;
  };
  const cell cells[] = {
      {locales::WorkbenchCommandPalette(), "Ctrl+K"}, {locales::QuickOpenCommand(), "Ctrl+P"},
      {locales::PrefsKeySelect(), "↑ ↓"},             {locales::WorkbenchStage(), "Space"},
      {locales::WorkbenchCommit(), "Ctrl+Enter"},     {locales::WorkbenchPush(), "Ctrl+Shift+P"},
      {locales::PrefsKeyViews(), "Ctrl+1–5"},         {locales::PrefsKeyWorkbench(), "Ctrl+Shift+G"},
      {locales::SettingsTitle(), "Ctrl+,"},           {locales::PrefsKeyClose(), "Esc"},
  };
  const float w = settingsRowWidth();
  const float cellW = (w - 16) / 2;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  constexpr float rowH = 8 + 18 + 8;
  for (size_t i = 0; i < std::size(cells); ++i) {
    // Cells fill the two columns row by row: cell 5 goes to the right column (5 % 2 = 1) of the
    // third row (5 / 2 = 2).
    const float x = at.x + static_cast<float>(i % 2) * (cellW + 16);
    const float y = at.y + static_cast<float>(i / 2) * (rowH + 4);
    const ImVec2 ks = textSize(cells[i].keys, 10, Stack::Mono);
    const float keyW = ks.x + 16;
    const ImVec2 ls = textSize(cells[i].label, 11.5f);
    // The key cap keeps its full width and the label gives way, clipped 8 before the cap.
    dl->PushClipRect(ImVec2(x, y), ImVec2(x + cellW - keyW - 8, y + rowH), true);
    drawTextAt(dl, ImVec2(x, y + (rowH - ls.y) / 2), cells[i].label, 11.5f, p.TextMuted);
    dl->PopClipRect();
    // The cap is the key text with 8 at each side and 4 above and below, set against the cell's
    // right edge and centred in the row.
    const ImVec2 k0(x + cellW - keyW, y + (rowH - ks.y - 8) / 2);
    dl->AddRectFilled(k0, ImVec2(k0.x + keyW, k0.y + ks.y + 8), col(p.Chrome), 4);
    drawTextAt(dl, ImVec2(k0.x + 8, k0.y + 4), cells[i].keys, 10, p.TextSoft, Stack::Mono);
  }
  // Rounds up, so an odd last cell would still get a row. The ten cells here make 5 rows of 34 +
  // 4, a height of 190, which is reserved because the grid is painted without submitting items.
  const size_t rows = (std::size(cells) + 1) / 2;
  ImGui::Dummy(ImVec2(w, static_cast<float>(rows) * (rowH + 4)));
}

// [SECTION] Appearance and Updates

namespace {

Choices themeChoices() {
  // Labels come first and stored values second, paired by position, so an entry has to be added to
  // both lists. The first pair is the fallback for an unknown stored value.
  return {{locales::SettingsThemeSystem(), locales::SettingsThemeLight(), locales::SettingsThemeDark()},
          {"system", "light", "dark"}};
}
Choices accentChoices() {
  // The stored words are independent of the language, while the labels are fetched from the
  // catalog on each call.
  return {{locales::SettingsAccentSystem(), locales::SettingsAccentIndigo(), locales::SettingsAccentViolet(),
           locales::SettingsAccentEmerald(), locales::SettingsAccentAmber(), locales::SettingsAccentRose()},
          {"system", "indigo", "violet", "emerald", "amber", "rose"}};
}
Choices densityChoices() {
  return {{locales::SettingsDensityComfortable(), locales::SettingsDensityCompact()}, {"comfortable", "compact"}};
}
// The "on" label stores "system", not "on", and an unknown stored value therefore shows as on.
Choices motionChoices() { return {{locales::PrefsMotionOn(), locales::PrefsMotionOff()}, {"system", "off"}}; }

}  // namespace

void SettingsWindow::setTheme(const std::string& value) {
  win->updateSettings(
      [value](config::Settings& s) -> Err {
        s.Theme = value;
        return nullptr;
      },
      [this, value](const config::Settings&) {
        // The host applies the theme from the success callback, so a save that fails leaves the
        // look unchanged.
        if (ports::Host* host = win->windowHost()) host->ApplyTheme(value);
      });
}

void SettingsWindow::settingsAppearance() {
  const config::Settings& s = win->storedSettings();
  settingsIconSection("iconMonitor", locales::SettingsAppearance(), [&] {
    const Choices theme = themeChoices(), accent = accentChoices(), density = densityChoices(),
                  motion = motionChoices();
    // Theme goes through setTheme because the host has to be told as well. Accent, density and
    // motion below just store their value. Each callback copies its list, so the label is turned
    // back into a value by the list it came from.
    settingsIconSelect("iconMonitor", locales::SettingsTheme(), "", choiceLabel(theme, s.Theme),
                       [this, theme](const std::string& l) { setTheme(choiceValue(theme, l)); }, theme.labels);
    settingsIconSelect("iconCircles", locales::SettingsAccent(), "", choiceLabel(accent, s.Accent),
                       [this, accent](const std::string& l) {
                         const std::string v = choiceValue(accent, l);
                         win->updateSettings([v](config::Settings& c) -> Err {
                           c.Accent = v;
                           return nullptr;
                         });
                       },
                       accent.labels);
    settingsIconSelect("iconLines", locales::SettingsDensity(), "", choiceLabel(density, s.Density),
                       [this, density](const std::string& l) {
                         const std::string v = choiceValue(density, l);
                         win->updateSettings([v](config::Settings& c) -> Err {
                           c.Density = v;
                           return nullptr;
                         });
                       },
                       density.labels);
    settingsIconSelect("iconPulse", locales::PrefsMotion(), "", choiceLabel(motion, s.Motion),
                       [this, motion](const std::string& l) {
                         const std::string v = choiceValue(motion, l);
                         win->updateSettings([v](config::Settings& c) -> Err {
                           c.Motion = v;
                           return nullptr;
                         });
                       },
                       motion.labels);
  });
}

void SettingsWindow::setAutomaticChecks(bool on) {
  // The running updater is told as well as the settings, so the change takes effect in this
  // session. The service is optional, and the setting is stored without it.
  if (auto u = win->svc().Updates) u->SetAutomaticChecks(on);
  win->updateSettings([on](config::Settings& s) -> Err {
    s.Updates.AutoCheck = on;
    return nullptr;
  });
}

std::string SettingsWindow::lastCheckText() const {
  auto u = win->svc().Updates;
  // A build without an update source says so rather than offer a check of nothing.
  if (!u || !u->Configured()) return locales::SettingsUpdatesUnconfigured();
  const auto at = u->LastCheck();
  // A default time point stands for no check so far and is shown as "never" instead of being
  // formatted as a date at the clock's epoch.
  if (at == std::chrono::system_clock::time_point{}) return locales::SettingsNever();
  return formatTime(at);
}

void SettingsWindow::settingsUpdates() {
  const config::Settings& s = win->storedSettings();
  settingsIconSection("iconDownload", locales::SettingsUpdates(), [&] {
    settingsIconSwitch("iconRefresh", locales::SettingsAutoCheck(), "", s.Updates.AutoCheck,
                       [this](bool on) { setAutomaticChecks(on); });
    // No switch for downloads: the updater downloads nothing.
    bool check = false;
    auto u = win->svc().Updates;
    // Combines the presence of the service with its being configured, so the press below can call
    // u without another null test.
    const bool configured = u && u->Configured();
    const std::string& label = locales::SettingsCheckNow();
    // The width settingsButton takes for this label plus 8 more, so the button ends a little
    // before the card's inner edge.
    const float bw = 12 + 14 + 8 + textSize(label, 12.5f, Stack::UI, Weight::Medium).x + 12 + 8;
    settingsIconRow("iconRefresh", locales::SettingsLastCheck(), lastCheckText(), bw,
                    [&] { check = settingsButton("iconRefresh", label, true, false, configured); });
    // The check starts after the row is drawn. The label and the last check time on screen are
    // those read before it, and a later frame picks up a new time.
    if (check && configured) u->Check();
  });
}

// [SECTION] About

void SettingsWindow::settingsAbout() {
  settingsIconSection("iconInfo", locales::SettingsAbout(), [&] {
    const model::SystemInfo& info = dataActionsFace->systemInfo();
    settingsValueRow(locales::SettingsAboutVersion(), win->windowMeta().Version);
    // Commit and build date are left out when empty, so a build without them shows no blank rows.
    // The version row is drawn in any case.
    if (!info.Commit.empty()) settingsValueRow(locales::SettingsAboutCommit(), info.Commit);
    if (!info.BuildDate.empty()) settingsValueRow(locales::SettingsAboutBuild(), info.BuildDate);
    // Until the diagnostics record loads the platform row shows only its separator.
    settingsValueRow(buildToolchain(), info.OS + "/" + info.Arch);
    const designPalette& p = frame().pal;
    gapY(8);
    // The text is moved in by 4 on the left, and settingsWrapped is given an inset of 4 to keep
    // the same margin on the right.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + 4);
    settingsWrapped(locales::AboutBuiltWith(), 10.5f, p.TextMuted, Stack::UI, 4);
    gapY(8);
  });
}

}  // namespace fq::views
