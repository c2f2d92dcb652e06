#include "views/settings/settings_window.h"
#include "views/forge/pull_requests.h"

#include <gtest/gtest.h>

#include <imgui.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"

namespace fq::views {
namespace {

using testing::AppBench;
using testing::OpeningGit;

// [SECTION] Choice lists and small rules

TEST(SettingsChoices, ValuesAndLabelsMapByPositionWithTheFirstAsFallback) {
  const Choices c{{"Follow the system", "Light", "Dark"}, {"system", "light", "dark"}};
  EXPECT_EQ(choiceLabel(c, "dark"), "Dark");
  EXPECT_EQ(choiceLabel(c, "sepia"), "Follow the system");
  EXPECT_EQ(choiceValue(c, "Light"), "light");
  EXPECT_EQ(choiceValue(c, "Sepia"), "system");
  EXPECT_EQ(languageLabel({{"Follow the system", "English"}, {"", "en"}}, "fr"), "Follow the system");
}

TEST(SettingsChoices, IntOptionsAppendOnlyAStoredValueOutsideThePresets) {
  struct row {
    int64_t current;
    std::vector<std::string> labels;
  } rows[] = {
      {7, {"5 MB", "10 MB", "25 MB", "50 MB", "100 MB", "7 MB"}},
      {25, {"5 MB", "10 MB", "25 MB", "50 MB", "100 MB"}},
      {0, {"5 MB", "10 MB", "25 MB", "50 MB", "100 MB"}},
      {-3, {"5 MB", "10 MB", "25 MB", "50 MB", "100 MB"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.current);
    const Choices c = intOptions({5, 10, 25, 50, 100}, r.current, "%d MB");
    EXPECT_EQ(c.labels, r.labels);
    ASSERT_EQ(c.values.size(), c.labels.size());
  }
  EXPECT_EQ(choiceValue(intOptions({3, 5, 10, 20}, 1, "%d"), "1"), "1");
}

TEST(SettingsChoices, TabRepairAndWidth) {
  EXPECT_EQ(repairedSettingsTab(static_cast<SettingsTab>(7)), SettingsTab::General);
  EXPECT_EQ(repairedSettingsTab(static_cast<SettingsTab>(-1)), SettingsTab::General);
  EXPECT_EQ(repairedSettingsTab(SettingsTab::About), SettingsTab::About);
  EXPECT_FLOAT_EQ(settingsTabWidth(640), 116);
  EXPECT_FLOAT_EQ(settingsTabWidth(780), 144);
  EXPECT_FLOAT_EQ(settingsTabWidth(340), 56);
  EXPECT_FLOAT_EQ(settingsTabWidth(200), 56);
}

TEST(SettingsChoices, AutomationStateEndpointPortAndToken) {
  testing::LoadCatalogue();
  model::MCPStatus st;
  st.Port = 47123;
  EXPECT_EQ(mcpStateText(st), locales::SettingsMCPStatusStopped());
  EXPECT_EQ(mcpEndpoint(st), "http://127.0.0.1:47123/mcp");
  st.LastError = "bind failed";
  EXPECT_EQ(mcpStateText(st), locales::SettingsMCPStatusError());
  st.Running = true;
  st.Endpoint = "http://127.0.0.1:50000/mcp";
  EXPECT_EQ(mcpStateText(st), locales::SettingsMCPStatusRunning());
  EXPECT_EQ(mcpEndpoint(st), "http://127.0.0.1:50000/mcp");

  for (double bad : {1023.0, 65536.0, -1.0, 0.0}) {
    auto r = checkedMCPPort(bad);
    ASSERT_FALSE(r.ok()) << bad;
    EXPECT_TRUE(apperr::Is(r.error(), apperr::Kind::MCPPortRange));
  }
  EXPECT_EQ(*checkedMCPPort(1024.9), 1024);
  EXPECT_EQ(*checkedMCPPort(65535), 65535);

  EXPECT_EQ(mcpTokenText("", true), "…");
  EXPECT_EQ(mcpTokenText("", false), "••••••••");
  EXPECT_EQ(mcpTokenText("abcd", false), "••••••••");
  EXPECT_EQ(mcpTokenText("0123456789abcdef", false), "••••••••cdef");
  EXPECT_EQ(mcpTokenText("0123456789abcdef", true), "0123456789abcdef");
}

TEST(SettingsChoices, TheRemoteRowMasksUserInformation) {
  struct row {
    const char* url;
    const char* shown;
  } rows[] = {
      {"https://github.com/o/r.git", "origin · https://github.com/o/r.git"},
      {"https://user:secret@github.com/o/r.git", "origin · https://***@github.com/o/r.git"},
      {"https://token@example.com:8443/r", "origin · https://***@example.com:8443/r"},
      // A password holding "/" ends the authority early; the mask still covers it.
      {"https://u:pa/ss@host.example/r", "origin · https://***@host.example/r"},
      {"git@github.com:o/r.git", "origin · git@github.com:o/r.git"},
      {"/srv/repos/r.git", "origin · /srv/repos/r.git"},
  };
  for (const row& r : rows) EXPECT_EQ(remoteRowText("origin", r.url), r.shown) << r.url;
}

TEST(SettingsChoices, PullModeAndSigningLabels) {
  testing::LoadCatalogue();
  for (const char* v : {"merge", "rebase", "ff-only"}) EXPECT_EQ(pullModeValue(pullModeLabel(v)), v);
  EXPECT_EQ(pullModeLabel("octopus"), locales::SettingsPullMerge());
  EXPECT_EQ(pullModeValue("anything"), "merge");
  EXPECT_EQ(signingFormatLabel("ssh"), locales::SettingsGitSigningSSH());
  EXPECT_EQ(signingFormatLabel("x509"), locales::SettingsGitSigningOpenPGP());
}

// [SECTION] The window drawn headless

// A host that notes, for each call that goes with a write, how many writes
// the store had taken by then.
class JournalHost : public testing::TestHost {
 public:
  void ApplyTheme(const std::string& t) override {
    note("theme " + t);
    TestHost::ApplyTheme(t);
  }
  void ApplyLogging(const std::string& level, int64_t size, int64_t files, const std::string& path) override {
    note("logging " + level + " " + std::to_string(size) + " " + std::to_string(files));
    TestHost::ApplyLogging(level, size, files, path);
  }
  Err ApplyShortcut(const std::string& s, bool enabled) override {
    note("shortcut " + s + (enabled ? " on" : " off"));
    return TestHost::ApplyShortcut(s, enabled);
  }
  Err SetLaunchAtLogin(bool on) override {
    note(std::string("login ") + (on ? "on" : "off"));
    return TestHost::SetLaunchAtLogin(on);
  }
  void note(const std::string& what) { journal.push_back(what + " @" + std::to_string(store ? store->revision : -1)); }

  testing::MemorySettings* store = nullptr;
  std::vector<std::string> journal;
};

class RecordingUpdates : public ports::UpdatesAPI {
 public:
  void SetAutomaticChecks(bool on) override { note(std::string("checks ") + (on ? "on" : "off")); }
  void SetAutomaticDownloads(bool on) override { note(std::string("downloads ") + (on ? "on" : "off")); }
  std::chrono::system_clock::time_point LastCheck() const override { return last; }
  bool Configured() const override { return configured; }
  void Check() override { note("check"); }
  void note(const std::string& what) { calls.push_back(what + " @" + std::to_string(store ? store->revision : -1)); }

  testing::MemorySettings* store = nullptr;
  std::vector<std::string> calls;
  std::chrono::system_clock::time_point last{};
  bool configured = true;
};

// Tall enough that every section of a tab is on screen for the clicks.
struct SettingsBench : testing::SettingsWindowed<AppBench<OpeningGit, JournalHost>> {
  std::shared_ptr<RecordingUpdates> updates;

  explicit SettingsBench(ports::Services extra = {},
                         std::shared_ptr<RecordingUpdates> u = std::make_shared<RecordingUpdates>())
      : SettingsWindowed(780, 1600, Clocks::Real, withUpdates(extra, u)), updates(u) {
    host->store = settings.get();
    updates->store = settings.get();
    app->settingsWindow.settingsOpen = true;
  }
  static ports::Services withUpdates(ports::Services s, const std::shared_ptr<RecordingUpdates>& u) {
    s.Updates = u;
    return s;
  }

};

TEST(SettingsWindowView, AnOutOfRangeTabShowsGeneralAndAClickChangesTheTab) {
  SettingsBench b;
  b.app->settingsWindow.settingsTab = static_cast<SettingsTab>(7);
  b.frames();
  EXPECT_EQ(b.app->settingsWindow.settingsTab, SettingsTab::General);
  EXPECT_NE(b.probe(locales::SettingsTheme()), nullptr) << "the General tab draws Appearance";
  const ProbeItem* tab = b.probe(locales::SettingsGit());
  ASSERT_NE(tab, nullptr);
  EXPECT_FLOAT_EQ(tab->W, 144);
  const int before = b.host->refreshes;
  ASSERT_TRUE(b.click(locales::SettingsGit()));
  EXPECT_EQ(b.app->settingsWindow.settingsTab, SettingsTab::Git);
  EXPECT_GT(b.host->refreshes, before);
  EXPECT_NE(b.probe(locales::SettingsGitPullMode()), nullptr);
  EXPECT_EQ(b.probe(locales::SettingsTheme()), nullptr);
}

TEST(SettingsWindowView, EveryTabDrawsItsSections) {
  ports::Services extra;
  extra.MCP = std::make_shared<ports::MCPAPI>();
  SettingsBench b(extra);
  struct row {
    SettingsTab tab;
    std::vector<std::string> labels;
  } rows[] = {
      {SettingsTab::General,
       {locales::SettingsLanguage(), locales::SettingsLaunchAtLogin(), "CmdOrCtrl+Shift+O", locales::SettingsTheme(),
        locales::SettingsAccent(), locales::SettingsDensity(), locales::PrefsMotion(), locales::SettingsAutoCheck(),
        locales::SettingsCheckNow()}},
      {SettingsTab::Git,
       {locales::SettingsIdentityName(), locales::SettingsGitBinaryPlaceholder(), locales::SettingsGitPullMode(),
        locales::SettingsGitSigningFormat(), locales::PrefsDefaultDiff(), locales::SettingsGitDiffContext()}},
      {SettingsTab::Advanced,
       {locales::SettingsLogLevel(), locales::SettingsLogMaxSize(), locales::SettingsMCPEnabled(),
        locales::SettingsMCPPort(), locales::SettingsMCPStatus(), locales::SettingsClearNotes(),
        locales::SettingsResetSettings()}},
      {SettingsTab::About, {locales::SettingsAboutVersion()}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.tab));
    b.app->settingsWindow.settingsTab = r.tab;
    b.frames();
    for (const std::string& l : r.labels) EXPECT_NE(b.probe(l), nullptr) << l;
  }
}

TEST(SettingsWindowView, EachTabKeepsItsOwnScrollPosition) {
  SettingsBench b;
  b.gui.Size(780, 420);
  SettingsWindow& w = b.app->settingsWindow;
  auto top = [&](SettingsTab tab, const std::string& label) {
    w.settingsTab = tab;
    b.frames(3);
    const ProbeItem* p = b.probe(label);
    return p ? p->Y : -1.f;
  };
  const float general = top(SettingsTab::General, locales::SettingsLanguage());
  const float git = top(SettingsTab::Git, locales::SettingsIdentityName());
  ASSERT_GE(general, 0);
  ASSERT_GE(git, 0);
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(390, 300);
  for (int i = 0; i < 4; ++i) {
    io.MouseWheel = -3;
    b.frames(1);
  }
  io.MouseWheel = 0;
  const float scrolled = top(SettingsTab::Git, locales::SettingsIdentityName());
  ASSERT_LT(scrolled, git) << "the Git tab scrolled";
  EXPECT_FLOAT_EQ(top(SettingsTab::General, locales::SettingsLanguage()), general) << "General opens at its own top";
  EXPECT_FLOAT_EQ(top(SettingsTab::Git, locales::SettingsIdentityName()), scrolled) << "Git is where it was left";
}

TEST(SettingsWindowView, AToastAgesWhileThisWindowHasTheFocusAndKeepsOffTheTabs) {
  using Bench = AppBench<OpeningGit, JournalHost>;
  testing::SettingsWindowed<Bench> b(780, 720, Bench::Clocks::Held);
  b.app->settingsWindow.settingsOpen = true;
  const std::string text = locales::SettingsAISaved();
  b.app->windowFocused = false;  // the main window is behind the settings window
  b.app->settingsFocused = false;
  b.app->postToast(text);
  b.frames();
  b.app->toastMsg.clear();  // the owner's own frame takes the message into the queue
  b.now += std::chrono::seconds(10);
  b.frames();
  const ProbeItem* toast = b.probe("toast:" + text);
  ASSERT_NE(toast, nullptr) << "neither window has the focus: the toast waits";
  const ProbeItem* tab = b.probe(locales::SettingsGeneral());
  ASSERT_NE(tab, nullptr);
  EXPECT_LE(toast->Y + toast->H, tab->Y) << "the toast stays above the tab row";
  const ProbeItem* title = b.probe(locales::SettingsTitle());
  if (title) {
    EXPECT_GE(toast->X, title->X + title->W) << "and right of the title";
  }

  b.app->settingsFocused = true;
  b.frames();
  b.now += std::chrono::seconds(5);
  b.frames();
  EXPECT_EQ(b.probe("toast:" + text), nullptr) << "it aged in the window that shows it";
}

TEST(SettingsWindowView, PicksWriteTheValueAndTheHostHearsOfItAfterTheWrite) {
  SettingsBench b;
  b.pick(locales::SettingsTheme(), locales::SettingsThemeDark());
  EXPECT_EQ(b.settings->cur.Theme, "dark");
  EXPECT_EQ(b.app->settings.Theme, "dark");
  EXPECT_EQ(b.shown(locales::SettingsTheme()), locales::SettingsThemeDark());
  b.pick(locales::SettingsAccent(), locales::SettingsAccentRose());
  EXPECT_EQ(b.settings->cur.Accent, "rose");

  b.app->settingsWindow.settingsTab = SettingsTab::Advanced;
  b.pick(locales::SettingsLogLevel(), locales::LogLevelDebug());
  b.pick(locales::SettingsLogMaxSize(), "25 MB");
  EXPECT_EQ(b.settings->cur.Logging.Level, "debug");
  EXPECT_EQ(b.settings->cur.Logging.MaxSizeMB, 25);
  // Each host call carries the new snapshot: it runs once its write is in.
  EXPECT_EQ(b.host->journal, (std::vector<std::string>{"theme dark @1", "logging debug 10 5 @3", "logging debug 25 5 @4"}));
}

TEST(SettingsWindowView, ARefusedWriteLeavesEveryControlAndCallsNoHost) {
  SettingsBench b;
  b.settings->failNext = apperr::New(apperr::Kind::IO, "config.save", "disk full");
  b.pick(locales::SettingsTheme(), locales::SettingsThemeDark());
  EXPECT_EQ(b.settings->cur.Theme, "system");
  EXPECT_EQ(b.app->settings.Theme, "system");
  EXPECT_EQ(b.shown(locales::SettingsTheme()), locales::SettingsThemeSystem());
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsIO());
  EXPECT_TRUE(b.host->journal.empty());
  b.frames();
  bool toast = false;
  for (const Toast& t : b.app->toasts.Items()) toast = toast || t.Title == locales::ToastSettingsFailed();
  EXPECT_TRUE(toast) << "the settings window shows the owner's toast";
}

TEST(SettingsWindowView, OpenAtLoginAsksTheHostFirstAndARefusalWritesNothing) {
  SettingsBench b;
  b.host->launchErr = apperr::New(apperr::Kind::Internal, "login", "refused");
  ASSERT_TRUE(b.click(locales::SettingsLaunchAtLogin()));
  EXPECT_FALSE(b.settings->cur.General.OpenAtLogin);
  EXPECT_EQ(b.settings->revision, 0);
  EXPECT_EQ(b.shown(locales::SettingsLaunchAtLogin()), "off");
  EXPECT_FALSE(b.app->errorMsg.empty());

  b.host->launchErr = nullptr;
  ASSERT_TRUE(b.click(locales::SettingsLaunchAtLogin()));
  EXPECT_TRUE(b.settings->cur.General.OpenAtLogin);
  EXPECT_EQ(b.shown(locales::SettingsLaunchAtLogin()), "on");
  EXPECT_EQ(b.host->journal, (std::vector<std::string>{"login on @0", "login on @0"}));
}

// The settings window draws the owner's banner only for what failed in it:
// a conflict reported in the repository's window is not shown again here.
TEST(SettingsWindowView, OnlyItsOwnFailuresBannerHere) {
  SettingsBench b;
  b.app->reportError(apperr::New(apperr::Kind::GitConflict, "git.merge"));
  b.frames();
  EXPECT_EQ(b.probe("banner:" + locales::ErrorsGitConflict()), nullptr);

  b.settings->failNext = apperr::New(apperr::Kind::IO, "config.save", "disk full");
  b.pick(locales::SettingsTheme(), locales::SettingsThemeDark());
  ASSERT_EQ(b.app->errorMsg, locales::ErrorsIO());
  b.frames();
  EXPECT_NE(b.probe("banner:" + locales::ErrorsIO()), nullptr);
}

TEST(SettingsWindowView, TheUpdateSwitchesReachTheUpdaterBeforeTheWrite) {
  SettingsBench b;
  ASSERT_TRUE(b.click(locales::SettingsAutoCheck()));
  ASSERT_TRUE(b.click(locales::SettingsCheckNow()));
  EXPECT_FALSE(b.settings->cur.Updates.AutoCheck);
  EXPECT_EQ(b.updates->calls, (std::vector<std::string>{"checks off @0", "check @1"}));
  b.frames();
  // The updater downloads nothing, so no switch offers to download.
  EXPECT_EQ(b.probe("Download updates automatically"), nullptr);
}

TEST(SettingsWindowView, WithoutAnUpdateSourceTheRowSaysSoAndChecksNothing) {
  SettingsBench b;
  EXPECT_EQ(b.app->settingsWindow.lastCheckText(), locales::SettingsNever());
  b.updates->configured = false;
  b.frames();
  EXPECT_EQ(b.app->settingsWindow.lastCheckText(), locales::SettingsUpdatesUnconfigured());
  const ProbeItem* check = b.probe(locales::SettingsCheckNow());
  ASSERT_NE(check, nullptr);
  EXPECT_FALSE(check->Enabled);
  (void)b.click(locales::SettingsCheckNow());
  EXPECT_TRUE(b.updates->calls.empty());
}

TEST(SettingsWindowView, AWriteElsewhereShowsNextFrameAndReplacesTheShortcutDraftButNotThePort) {
  SettingsBench b;
  b.frames();
  b.app->settingsWindow.shortcutDraft = "Ctrl+Alt+X";
  b.app->settingsWindow.mcpPortDraft = 5000;
  auto [saved, err] = b.settings->Update([](config::Settings& s) -> Err {
    s.Theme = "light";
    return nullptr;
  });
  ASSERT_FALSE(err);
  b.app->ApplySettingsSnapshot(saved);
  EXPECT_EQ(b.shown(locales::SettingsTheme()), locales::SettingsThemeLight());
  EXPECT_EQ(b.app->settingsWindow.shortcutDraft, "CmdOrCtrl+Shift+O");
  EXPECT_EQ(b.app->settingsWindow.mcpPortDraft, 5000);
}

TEST(SettingsWindowView, EnterInTheKeyCombinationWritesItAndTurnsTheShortcutOn) {
  SettingsBench b;
  b.app->settingsWindow.shortcutDraft = "  Ctrl+Alt+K  ";
  b.app->settingsWindow.submitShortcut();
  EXPECT_EQ(b.settings->cur.General.GlobalShortcut, "Ctrl+Alt+K");
  EXPECT_TRUE(b.settings->cur.General.GlobalShortcutEnabled);
  EXPECT_EQ(b.app->settingsWindow.shortcutDraft, "Ctrl+Alt+K");
  EXPECT_EQ(b.host->journal, (std::vector<std::string>{"shortcut Ctrl+Alt+K on @1"}));
  EXPECT_EQ(b.app->toastMsg, locales::ToastShortcutOK());

  b.app->settingsWindow.shortcutDraft = "";
  b.app->settingsWindow.submitShortcut();
  EXPECT_EQ(b.settings->cur.General.GlobalShortcut, "");
  EXPECT_FALSE(b.settings->cur.General.GlobalShortcutEnabled) << "the store turns an empty combination off";
}

TEST(SettingsWindowView, EscapeLeavesAndForgetsTheTokenUnlessAConfirmationIsOpen) {
  SettingsBench b;
  b.app->settingsWindow.mcpToken = "0123456789abcdef";
  b.app->settingsWindow.mcpTokenReveal = true;
  b.app->requestConfirm(ResetSettingsConfirm{});
  b.gui.Press(256);
  b.frames(1);
  EXPECT_TRUE(b.app->settingsWindow.settingsOpen);
  EXPECT_EQ(b.host->settingsClosed, 0);
  EXPECT_EQ(b.app->settingsWindow.mcpToken, "0123456789abcdef");

  b.app->closeConfirm();
  b.frames(1);
  b.gui.Press(256);
  b.frames(1);
  EXPECT_FALSE(b.app->settingsWindow.settingsOpen);
  EXPECT_EQ(b.host->settingsClosed, 1);
  EXPECT_TRUE(b.app->settingsWindow.mcpToken.empty());
  EXPECT_FALSE(b.app->settingsWindow.mcpTokenReveal);
}

TEST(SettingsWindowView, TheAIProfileDeletionIsAskedInTheSettingsWindowOnly) {
  SettingsBench b;
  b.app->requestConfirm(DeleteAIProfileConfirm{});
  b.gui.Frame([&] { b.app->View(); });
  EXPECT_EQ(testing::FindProbe(*b.app, locales::SettingsAIProfileDelete()), nullptr);
  b.frames();
  EXPECT_NE(b.probe(locales::SettingsAIProfileDelete()), nullptr);
}

// [SECTION] The automation server

class FakeMCP : public ports::MCPAPI {
 public:
  ports::MCPStatus Status() const override { return st; }
  Result<ports::MCPStatus> Start(const ctx::Context&) override {
    ++starts;
    if (startErr) return startErr;
    st.Running = true;
    return st;
  }
  Err Stop(const ctx::Context&) override {
    ++stops;
    st.Running = false;
    return nullptr;
  }
  Result<std::string> Token(const ctx::Context&) override { return token; }
  Result<std::string> RotateToken(const ctx::Context&) override {
    token = std::string(60, 'b') + "9f3e";
    return token;
  }
  ports::MCPStatus st;
  Err startErr;
  std::string token = std::string(60, 'a') + "1234";
  int starts = 0, stops = 0;
};

TEST(SettingsWindowMCP, EnableStartsAfterOneWriteAndDisableWritesAfterTheStop) {
  auto mcp = std::make_shared<FakeMCP>();
  ports::Services extra;
  extra.MCP = mcp;
  SettingsBench b(extra);
  SettingsWindow& w = b.app->settingsWindow;
  w.mcpPortDraft = 50123;
  w.setMCPEnabled(true);
  EXPECT_TRUE(b.settings->cur.MCP.Enabled);
  EXPECT_EQ(b.settings->cur.MCP.Port, 50123);
  EXPECT_EQ(b.settings->revision, 1);
  EXPECT_TRUE(w.mcpBusy);
  ASSERT_TRUE(b.finish("mcp.start"));
  EXPECT_FALSE(w.mcpBusy);
  EXPECT_EQ(mcp->starts, 1);

  w.setMCPEnabled(false);
  EXPECT_TRUE(b.settings->cur.MCP.Enabled) << "written only once the stop is done";
  ASSERT_TRUE(b.finish("mcp.stop"));
  EXPECT_FALSE(b.settings->cur.MCP.Enabled);

  // A port out of range changes nothing and starts nothing.
  w.mcpPortDraft = 80;
  w.setMCPEnabled(true);
  w.applyMCPPort();
  EXPECT_FALSE(b.started("mcp.start"));
  EXPECT_FALSE(b.started("mcp.restart"));
  EXPECT_EQ(b.settings->cur.MCP.Port, 50123);
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsMCPPortRange());
}

// The server's guards say their own reason, in the settings window where the
// user typed the port and in either language: a port out of range, and one
// another program holds.
TEST(SettingsWindowMCP, APortOutOfRangeOrInUseSaysWhyInTheSettingsWindow) {
  for (const char* lang : {"en", "zh-Hans"}) {
    SCOPED_TRACE(lang);
    auto mcp = std::make_shared<FakeMCP>();
    ports::Services extra;
    extra.MCP = mcp;
    SettingsBench b(extra);
    msg::SetLanguage(lang);
    SettingsWindow& w = b.app->settingsWindow;
    w.settingsTab = SettingsTab::Advanced;
    auto banner = [&](const std::string& text) {
      b.frames();
      return b.probe("banner:" + text) != nullptr;
    };
    for (double typed : {80.0, 70000.0}) {
      w.mcpPortDraft = typed;
      ASSERT_TRUE(b.click(locales::SettingsMCPApply()));
      EXPECT_TRUE(banner(locales::ErrorsMCPPortRange())) << typed << ": " << b.app->errorMsg;
      EXPECT_FALSE(banner(locales::ErrorsValidation())) << typed;
      EXPECT_EQ(b.settings->cur.MCP.Port, 47123) << "nothing written";
      b.app->clearError();
    }

    w.mcpPortDraft = 50123;
    w.setMCPEnabled(true);
    ASSERT_TRUE(b.finish("mcp.start"));
    mcp->startErr = apperr::New(apperr::Kind::MCPPort, "mcp.start", {},
                                NewError("listen tcp 127.0.0.1:50124: Address already in use"));
    w.mcpPortDraft = 50124;
    ASSERT_TRUE(b.click(locales::SettingsMCPApply()));
    ASSERT_TRUE(b.finish("mcp.restart"));
    EXPECT_TRUE(banner(locales::ErrorsMCPPort())) << b.app->errorMsg;
    EXPECT_NE(locales::ErrorsMCPPort(), locales::ErrorsValidation());
    EXPECT_NE(locales::ErrorsMCPPortRange(), locales::ErrorsMCPPort());
  }
  msg::SetLanguage("en");
}

TEST(SettingsWindowMCP, ApplyRestartsOnlyAnEnabledServer) {
  auto mcp = std::make_shared<FakeMCP>();
  ports::Services extra;
  extra.MCP = mcp;
  SettingsBench b(extra);
  SettingsWindow& w = b.app->settingsWindow;
  w.mcpPortDraft = 50200;
  w.applyMCPPort();
  EXPECT_EQ(b.settings->cur.MCP.Port, 50200);
  EXPECT_FALSE(b.started("mcp.restart"));

  w.setMCPEnabled(true);
  ASSERT_TRUE(b.finish("mcp.start"));
  w.mcpPortDraft = 50300;
  w.applyMCPPort();
  EXPECT_TRUE(w.mcpApplyBusy);
  ASSERT_TRUE(b.finish("mcp.restart"));
  EXPECT_FALSE(w.mcpApplyBusy || w.mcpBusy);
  EXPECT_EQ(mcp->stops, 1);
  EXPECT_EQ(mcp->starts, 2);
}

TEST(SettingsWindowMCP, ARotationKeepsTheTokenMaskedUnlessTheUserRevealedIt) {
  auto mcp = std::make_shared<FakeMCP>();
  ports::Services extra;
  extra.MCP = mcp;
  SettingsBench b(extra);
  SettingsWindow& w = b.app->settingsWindow;
  w.copyMCPToken();
  ASSERT_TRUE(b.finish("mcp.token"));
  EXPECT_EQ(b.host->copied.back(), mcp->token);
  EXPECT_FALSE(w.mcpTokenReveal);
  EXPECT_EQ(mcpTokenText(w.mcpToken, w.mcpTokenReveal), "••••••••1234");

  w.rotateMCPToken();
  EXPECT_TRUE(w.mcpRotateBusy);
  ASSERT_TRUE(b.finish("mcp.token.rotate"));
  EXPECT_FALSE(w.mcpTokenReveal) << "a rotation does not show the new token unasked";
  EXPECT_EQ(mcpTokenText(w.mcpToken, w.mcpTokenReveal), "••••••••9f3e");
  EXPECT_EQ(b.app->toastMsg, locales::SettingsMCPTokenRotated());
  // Copy stays one click: the loaded token goes to the clipboard at once.
  w.copyMCPToken();
  EXPECT_FALSE(b.started("mcp.token"));
  EXPECT_EQ(b.host->copied.back(), mcp->token);

  // A token that lands after the window left is not kept.
  w.setMCPTokenRevealed(false);
  w.setMCPTokenRevealed(true);
  b.app->leaveSettings();
  ASSERT_TRUE(b.finish("mcp.token"));
  EXPECT_TRUE(w.mcpToken.empty());
  EXPECT_EQ(b.settings->cur.MCP.Port, config::Settings{}.MCP.Port) << "no write carried the token";
}

// [SECTION] The Git tab's state

struct GitTools : OpeningGit, ports::RepoToolsAPI {
  Result<model::GitBinary> DetectBinary(const ctx::Context&, const std::string& path) override {
    detected.push_back(path);
    if (detectErr) return detectErr;
    // As the service: a typed path is tested alone, an empty one detected.
    return model::GitBinary{path.empty() ? "/usr/bin/git" : path, "2.43.0"};
  }
  Result<model::CommitSigning> SigningConfig(const ctx::Context&, const std::string&) override { return signing; }
  Err SetSigningConfig(const ctx::Context&, const std::string&, const model::CommitSigning& s, bool) override {
    sent.push_back(s);
    return signErr;
  }
  std::vector<std::string> detected;
  Err detectErr, signErr;
  model::CommitSigning signing{"x509", "ABCD", true};
  std::vector<model::CommitSigning> sent;
};

TEST(SettingsWindowGit, ASuccessfulTestStoresTheFoundPathAndAFailureOnlyReports) {
  AppBench<GitTools> b;
  SettingsWindow& w = b.app->settingsWindow;
  b.app->prefs.gitBinary = "  /opt/git/bin/git ";
  w.testGitBinary();
  w.testGitBinary();
  EXPECT_EQ(b.count("git.detect"), 1) << "a second press while testing is ignored";
  ASSERT_TRUE(b.finish("git.detect"));
  EXPECT_EQ(b.git->detected, (std::vector<std::string>{"/opt/git/bin/git"}));
  EXPECT_TRUE(w.gitBinaryProbeOK);
  EXPECT_EQ(w.gitBinaryProbe, locales::SettingsGitBinaryOK("/opt/git/bin/git", "2.43.0"));
  EXPECT_EQ(b.settings->cur.Git.Binary, "/opt/git/bin/git");
  EXPECT_EQ(b.app->prefs.gitBinary, "/opt/git/bin/git");

  // An empty field asks for detection, and what was found fills it.
  b.app->prefs.gitBinary = "";
  w.testGitBinary();
  ASSERT_TRUE(b.finish("git.detect"));
  EXPECT_EQ(b.settings->cur.Git.Binary, "/usr/bin/git");
  EXPECT_EQ(b.app->prefs.gitBinary, "/usr/bin/git");

  b.git->detectErr = apperr::New(apperr::Kind::GitMissing, "git.detect", "");
  w.testGitBinary();
  ASSERT_TRUE(b.finish("git.detect"));
  EXPECT_FALSE(w.gitBinaryProbeOK);
  EXPECT_EQ(w.gitBinaryProbe, locales::ErrorsGitMissing());
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsGitMissing());
  EXPECT_EQ(b.settings->cur.Git.Binary, "/usr/bin/git");
}

TEST(SettingsWindowGit, SigningLoadsSavesAndDropsALateAnswer) {
  AppBench<GitTools> b;
  b.show("/repo/a");
  SettingsWindow& w = b.app->settingsWindow;
  w.loadGitSigning();
  ASSERT_TRUE(b.finish("git.signing"));
  EXPECT_EQ(b.app->prefs.gitSigningFormat, "openpgp") << "an unknown format loads as OpenPGP";
  EXPECT_EQ(w.gitSigningKeyPath, "ABCD");
  EXPECT_TRUE(w.gitSigningEnabled);

  w.gitSigningKeyPath = "  ";
  w.saveGitSigning();
  EXPECT_EQ(w.gitSigningError, locales::SettingsGitSigningKeyRequired());
  EXPECT_FALSE(b.started("git.signing.save"));

  w.gitSigningKeyPath = " ~/.ssh/id.pub ";
  b.app->prefs.gitSigningFormat = "ssh";
  w.saveGitSigning();
  b.git->signErr = apperr::New(apperr::Kind::GitSigningKeyMissing, "git.signing", "missing");
  ASSERT_TRUE(b.finish("git.signing.save"));
  EXPECT_EQ(w.gitSigningError, locales::ErrorsGitSigningKeyMissing());
  EXPECT_TRUE(b.app->errorMsg.empty()) << "signing errors stay inline";
  EXPECT_EQ(b.settings->cur.Git.SigningFormat, "openpgp");

  b.git->signErr = nullptr;
  w.saveGitSigning();
  ASSERT_TRUE(b.finish("git.signing.save"));
  ASSERT_EQ(b.git->sent.size(), 2u);
  EXPECT_EQ(b.git->sent.back().Key, "~/.ssh/id.pub");
  EXPECT_EQ(b.git->sent.back().Format, "ssh");
  EXPECT_EQ(b.settings->cur.Git.SigningFormat, "ssh");
  EXPECT_TRUE(w.gitSigningError.empty());

  // A load for a repository no longer shown is dropped.
  w.loadGitSigning();
  b.show("/repo/b");
  b.git->signing = {"ssh", "/elsewhere.pub", false};
  ASSERT_TRUE(b.finish("git.signing"));
  EXPECT_NE(w.gitSigningKeyPath, "/elsewhere.pub");
}

TEST(SettingsWindowGit, ARuntimeWriteReplacesAnUnsavedExecutableAndSigningFormat) {
  AppBench<GitTools> b;
  SettingsWindow& w = b.app->settingsWindow;
  b.app->prefs.gitBinary = "/typed/git";
  b.app->prefs.gitSigningFormat = "ssh";
  w.setPullMode(locales::SettingsPullRebase());
  EXPECT_EQ(b.settings->cur.Git.PullMode, "rebase");
  EXPECT_EQ(b.app->prefs.gitBinary, "");
  EXPECT_EQ(b.app->prefs.gitSigningFormat, "openpgp");
  EXPECT_EQ(b.settings->cur.Git.Binary, "") << "the runtime write never writes the executable";

  b.app->prefs.gitBinary = "  /usr/local/bin/git  ";
  w.saveGitSettings();
  ASSERT_TRUE(b.finish("git.detect"));
  EXPECT_EQ(b.settings->cur.Git.Binary, "/usr/local/bin/git");
  EXPECT_EQ(b.app->toastMsg, locales::SettingsGitSaved());
}

TEST(SettingsWindowGit, AChangedDiffContextReloadsTheShownDiff) {
  AppBench<GitTools> b;
  b.show("/repo/a");
  SettingsWindow& w = b.app->settingsWindow;
  b.app->workbench.workbenchTab = WorkbenchTab::Changes;
  b.app->shown().gitSelectedPath.clear();
  const int none = b.count("git.diff");
  w.setDiffContext(7);
  EXPECT_EQ(b.settings->cur.Git.DiffContext, 7);
  EXPECT_EQ(b.count("git.diff"), none) << "no file shown, no diff to load";

  b.app->shown().gitSelectedPath = "a.txt";
  const int before = b.count("git.diff");
  w.setDiffContext(9);
  EXPECT_EQ(b.settings->cur.Git.DiffContext, 9);
  EXPECT_EQ(b.count("git.diff"), before + 1);

  // A refused write keeps the diff that is shown.
  b.settings->failNext = apperr::New(apperr::Kind::IO, "config.update", "disk full");
  w.setDiffContext(4);
  EXPECT_EQ(b.count("git.diff"), before + 1);
}

TEST(SettingsWindowGit, SaveRefusesAnExecutableThatIsNoGit) {
  AppBench<GitTools> b;
  SettingsWindow& w = b.app->settingsWindow;
  struct Case {
    apperr::Kind code;
    std::string text;
  } cases[] = {
      {apperr::Kind::GitBinaryMissing, locales::ErrorsGitBinaryMissing()},
      {apperr::Kind::GitBinaryNotExecutable, locales::ErrorsGitBinaryNotExecutable()},
      {apperr::Kind::GitBinaryNotGit, locales::ErrorsGitBinaryNotGit()},
  };
  for (const Case& c : cases) {
    b.app->toastMsg.clear();
    b.git->detectErr = apperr::New(c.code, "git.detect", "");
    b.app->prefs.gitBinary = " /home/u/bin/git ";
    b.app->prefs.gitPullMode = "rebase";
    w.saveGitSettings();
    ASSERT_TRUE(b.finish("git.detect")) << c.code;
    EXPECT_EQ(b.git->detected.back(), "/home/u/bin/git");
    EXPECT_FALSE(w.gitBinaryProbeOK) << c.code;
    EXPECT_EQ(w.gitBinaryProbe, c.text) << c.code;
    EXPECT_EQ(b.app->errorMsg, c.text) << c.code;
    EXPECT_EQ(b.settings->cur.Git.Binary, "") << c.code;
    EXPECT_EQ(b.settings->cur.Git.PullMode, config::Settings{}.Git.PullMode) << "nothing of the form is written";
    EXPECT_NE(b.app->toastMsg, locales::SettingsGitSaved()) << c.code;
  }

  // An empty field means detection at each start: stored as it is, nothing run.
  const size_t asked = b.git->detected.size();
  b.app->prefs.gitBinary = "  ";
  w.saveGitSettings();
  EXPECT_FALSE(b.started("git.detect"));
  EXPECT_EQ(b.git->detected.size(), asked);
  EXPECT_EQ(b.settings->cur.Git.Binary, "");
  EXPECT_EQ(b.app->toastMsg, locales::SettingsGitSaved());
}

// [SECTION] Forge hosts and tokens

class FakeForge : public ports::ForgeAPI {
 public:
  Result<std::vector<model::ForgeHost>> Hosts(const ctx::Context&, const std::string& repoID) override {
    asked.push_back(repoID);
    if (hostsErr) return hostsErr;
    return hosts;
  }
  Err SetToken(const ctx::Context&, const std::string& host, const std::string& token) override {
    set.push_back(host + "=" + token);
    return tokenErr;
  }
  Err DeleteToken(const ctx::Context&, const std::string& host) override {
    deleted.push_back(host);
    return tokenErr;
  }
  std::vector<model::ForgeHost> hosts{{"github.com", "github", "github", "", false},
                                      {"git.example.org", "", "", "", false}};
  Err hostsErr, tokenErr;
  std::vector<std::string> asked, set, deleted;
};

struct ForgeBench : AppBench<OpeningGit> {
  std::shared_ptr<FakeForge> forge;
  explicit ForgeBench(std::shared_ptr<FakeForge> f = std::make_shared<FakeForge>())
      : AppBench(Clocks::Real, withForge(f)), forge(f) {}
  static ports::Services withForge(std::shared_ptr<FakeForge> f) {
    ports::Services s;
    s.Forge = f;
    return s;
  }
  SettingsWindow& w() { return app->settingsWindow; }
};

TEST(SettingsForge, TheHostListIsKeyedByRepositoryAndRemotesAndDropsStaleLoads) {
  EXPECT_EQ(forgeRemotesSig({}), "");
  EXPECT_EQ(forgeRemotesSig({{"origin", "https://a/x", ""}, {"up", "u", ""}}),
            std::string("origin=https://a/x\0up=u\0", 24));
  testing::LoadCatalogue();
  EXPECT_EQ(forgeProviderLabel("", ""), locales::SettingsForgeProviderAuto());
  EXPECT_EQ(forgeProviderLabel("", "gitlab"), locales::SettingsForgeProviderAuto() + " · GitLab");
  EXPECT_EQ(forgeProviderLabel("gitea", "github"), "Gitea");

  ForgeBench b;
  b.w().ensureForgeHosts();
  EXPECT_FALSE(b.started("forge.hosts")) << "no repository, no load";
  b.standIn("/repo/a");
  b.app->remotes.gitRemotes = {{"origin", "https://github.com/o/r.git", ""}};
  b.w().ensureForgeHosts();
  b.w().ensureForgeHosts();
  EXPECT_EQ(b.count("forge.hosts"), 1);
  // A remote's new address is a new key: the first load no longer counts.
  b.app->remotes.gitRemotes[0].FetchURL = "https://github.com/o/other.git";
  b.w().ensureForgeHosts();
  EXPECT_EQ(b.count("forge.hosts"), 2);
  ASSERT_TRUE(b.finish("forge.hosts"));
  EXPECT_TRUE(b.w().forgeHosts.empty()) << "the stale load is dropped";
  ASSERT_TRUE(b.finish("forge.hosts"));
  ASSERT_EQ(b.w().forgeHosts.size(), 2u);
  EXPECT_FALSE(b.w().forgeHostBusy);

  // A failed load shows the banner, keeps the rows and is not retried for the same key.
  b.w().forgeHosts[0].Token = "typed";
  b.forge->hostsErr = apperr::New(apperr::Kind::Git, "git.remotes", "boom");
  b.app->remotes.gitRemotes.push_back({"fork", "https://github.com/me/r.git", ""});
  b.w().ensureForgeHosts();
  ASSERT_TRUE(b.finish("forge.hosts"));
  EXPECT_FALSE(b.app->errorMsg.empty());
  EXPECT_EQ(b.w().forgeHosts.size(), 2u);
  b.w().ensureForgeHosts();
  EXPECT_FALSE(b.started("forge.hosts"));
  // A reload that lands forgets what was typed.
  b.forge->hostsErr = nullptr;
  b.app->remotes.gitRemotes.pop_back();
  b.w().ensureForgeHosts();
  ASSERT_TRUE(b.finish("forge.hosts"));
  EXPECT_EQ(b.w().forgeHosts[0].Token, "");
}

TEST(SettingsForge, TokensGoToTheListedHostAndLeaveMemoryOnceStored) {
  ForgeBench b;
  b.standIn("/repo/a");
  b.app->remotes.gitRemotes = {{"origin", "https://github.com/o/r.git", ""}};
  b.w().ensureForgeHosts();
  ASSERT_TRUE(b.finish("forge.hosts"));
  SettingsWindow& w = b.w();

  w.forgeHosts[0].Token = "   ";
  w.saveForgeToken(0);
  EXPECT_FALSE(b.started("forge.token.set"));
  w.forgeHosts[0].Token = "  ghp_secret  ";
  b.forge->tokenErr = apperr::New(apperr::Kind::ForgeToken, "forge.token.set", "store refused");
  w.saveForgeToken(0);
  w.saveForgeToken(0);
  EXPECT_EQ(b.count("forge.token.set"), 1) << "one token task at a time";
  ASSERT_TRUE(b.finish("forge.token.set"));
  EXPECT_EQ(w.forgeHosts[0].Token, "  ghp_secret  ") << "a refused save keeps the typed token";
  EXPECT_FALSE(w.forgeHosts[0].Configured);

  b.forge->tokenErr = nullptr;
  w.saveForgeToken(0);
  ASSERT_TRUE(b.finish("forge.token.set"));
  EXPECT_EQ(b.forge->set.back(), "github.com=ghp_secret");
  EXPECT_EQ(w.forgeHosts[0].Token, "");
  EXPECT_TRUE(w.forgeHosts[0].Configured);
  EXPECT_EQ(b.app->toastMsg, locales::SettingsForgeTokenSaved("github.com"));
  for (const auto& [k, v] : b.settings->cur.Git.ForgeProviders) EXPECT_EQ(v.find("ghp_"), std::string::npos) << k;

  w.deleteForgeToken(0);
  ASSERT_TRUE(b.finish("forge.token.delete"));
  EXPECT_FALSE(w.forgeHosts[0].Configured);
  EXPECT_EQ(b.forge->deleted, (std::vector<std::string>{"github.com"}));
  w.deleteForgeToken(5);
  EXPECT_FALSE(b.started("forge.token.delete"));
}

// The row gives the status its whole width: the token field narrows first,
// then the host column, each down to a floor.
TEST(SettingsForge, TheTokenRowKeepsTheWholeStatus) {
  struct Case {
    float row, buttons, status, host, field;
  };
  // 26 + host + 10 + 160 + 10 + field + 10 + buttons + status
  const Case cases[] = {
      {900, 180, 80, 160, 160},  // room to spare
      {776, 180, 80, 160, 140},  // the field gives 20
      {726, 180, 80, 160, 90},   // the field at its floor
      {696, 180, 80, 130, 90},   // then the host column
      {300, 180, 80, 100, 90},   // both at their floors
  };
  for (const Case& c : cases) {
    const ForgeTokenRowWidths w = forgeTokenRowWidths(c.row, c.buttons, c.status);
    EXPECT_FLOAT_EQ(w.host, c.host) << c.row;
    EXPECT_FLOAT_EQ(w.field, c.field) << c.row;
  }
}

// The forge errors' "Git" button opens the tab at the tokens, each row's status whole.
TEST(SettingsForge, OpenedForTheForgeTheTabShowsTheTokensWithTheirStatus) {
  testing::SettingsWindowed<ForgeBench> b(780, 720);
  b.standIn("/repo/a");
  b.app->remotes.gitRemotes = {{"origin", "https://github.com/o/r.git", ""}};
  b.app->settingsWindow.openForgeSettings();
  EXPECT_EQ(b.w().settingsTab, SettingsTab::Git);
  b.frames(1);
  ASSERT_TRUE(b.finish("forge.hosts"));
  b.frames(6);
  const ProbeItem* section = b.probe("settings-forge-section");
  ASSERT_TRUE(section);
  EXPECT_LT(section->Y, 720 / 2) << "the tab opened at its top, the tokens below the fold";
  EXPECT_GE(section->Y, 0);
  const ProbeItem* status = b.probe(locales::SettingsForgeTokenMissing() + " \xC2\xB7 github.com");
  ASSERT_TRUE(status);
  EXPECT_GT(status->W, 30);
  EXPECT_LE(status->X + status->W, 780 - 16) << "the status is cut at the window's edge";
}

TEST(SettingsForge, AProviderChoiceIsWrittenAndARefusedWriteLeavesTheRow) {
  ForgeBench b;
  b.standIn("/repo/a");
  b.app->remotes.gitRemotes = {{"origin", "https://git.example.org/o/r.git", ""}};
  b.w().ensureForgeHosts();
  ASSERT_TRUE(b.finish("forge.hosts"));
  SettingsWindow& w = b.w();
  b.settings->failNext = apperr::New(apperr::Kind::IO, "config.save", "disk full");
  w.setForgeProvider(1, "gitlab");
  EXPECT_EQ(w.forgeHosts[1].Provider, "");
  EXPECT_TRUE(b.settings->cur.Git.ForgeProviders.empty());

  w.setForgeProvider(1, "gitlab");
  EXPECT_EQ(b.settings->cur.Git.ForgeProviders.at("git.example.org"), "gitlab");
  EXPECT_EQ(w.forgeHosts[1].Provider, "gitlab");
  EXPECT_EQ(w.forgeHosts[1].Override, "gitlab");
  w.setForgeProvider(1, "");
  EXPECT_EQ(b.settings->cur.Git.ForgeProviders.count("git.example.org"), 0u);
  EXPECT_EQ(w.forgeHosts[1].Provider, "") << "back to what was detected: nothing";
}

}  // namespace
}  // namespace fq::views
