// The settings window over the real repository service and real git (with
// the fixture's own home): the Git tab's identity, signing and executable
// test land in git's configuration and the settings, a real window (under
// Xvfb in the test run) draws every tab in both themes and languages, and the
// AI tab finds, probes and configures the scripted agent over the real agent
// service and the private keyring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include <sys/stat.h>

#include "app/realapp_test.h"
#include "locales/catalog_gen.h"
#include "platform/http.h"
#include "platform/secrets.h"
#include "service/agent/ai.h"
#include "service/sync/forge.h"
#include "service/process/settings.h"
#include "testing/peers.h"
#include "views/ui/catalog.h"

namespace fq::app {
namespace settings_window {
namespace {

namespace fs = std::filesystem;

// The App over the real service, its tasks run by the test, with the
// repository open; no window unless a test opens one.
class SettingsGit : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.Init();
    repo.CommitFile("a.txt", "one\n", "first");
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    svc = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
    app = testsupport::appOverService(host, svc);
    drain();
    app->openRepo(repo.Str());
    drain();
    ASSERT_EQ(app->shown().gitRepo.Root, fs::canonical(repo.Root()).string());
  }
  void TearDown() override {
    if (svc) svc->Close();
  }
  void drain() { testsupport::drainTasks(*host); }
  std::string get(std::vector<std::string> args) {
    auto r = repo.Try(args);
    return r.Stdout;
  }
  views::SettingsWindow& w() { return app->settingsWindow; }

  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo;
  fq::testing::ProcessGitEnv env{repo};
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Git> svc;
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app;
};

TEST_F(SettingsGit, IdentityLandsInTheRepositoryOrTheGlobalConfiguration) {
  app->settingsWindow.Preferences();
  drain();
  EXPECT_TRUE(app->settingsWindow.gitIdentityLoaded);
  EXPECT_TRUE(w().gitIdentityGlobal) << "a new window writes globally";

  app->settingsWindow.gitIdentityName = "  Repo Person ";
  app->settingsWindow.gitIdentityEmail = "repo@example.com";
  w().gitIdentityGlobal = false;
  w().saveGitIdentity();
  drain();
  EXPECT_EQ(get({"config", "--local", "--get", "user.name"}), "Repo Person\n");
  EXPECT_EQ(get({"config", "--local", "--get", "user.email"}), "repo@example.com\n");
  EXPECT_EQ(app->toastMsg, locales::SettingsIdentitySaved());

  app->settingsWindow.gitIdentityName = "Global Person";
  w().gitIdentityGlobal = true;
  w().saveGitIdentity();
  drain();
  EXPECT_EQ(get({"config", "--global", "--get", "user.name"}), "Global Person\n");
  EXPECT_EQ(get({"config", "--local", "--get", "user.name"}), "Repo Person\n");

  app->settingsWindow.gitIdentityName = "-x";
  w().saveGitIdentity();
  drain();
  EXPECT_EQ(app->errorMsg, locales::ErrorsValidation());
  EXPECT_EQ(get({"config", "--global", "--get", "user.name"}), "Global Person\n");
}

TEST_F(SettingsGit, SigningSavesToGitAndRefusesBadKeysInline) {
  fq::testing::TempDir keys;
  const fs::path pub = keys.path() / "id_test.pub";
  fq::testing::WriteFile(pub, "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIE signer@example.com\n");
  repo.Write("inside.pub", "ssh-ed25519 AAAA inside\n");
  app->settingsWindow.Preferences();
  drain();
  EXPECT_TRUE(w().gitSigningLoaded);
  EXPECT_EQ(app->prefs.gitSigningFormat, "openpgp");

  struct row {
    std::string key;
    std::string error;
  } rows[] = {
      {(keys.path() / "missing.pub").string(), locales::ErrorsGitSigningKeyMissing()},
      {(fs::path(repo.Root()) / "inside.pub").string(), locales::ErrorsGitSigningKeyOutside()},
      {"-----BEGIN SSH SIGNATURE-----", locales::ErrorsGitSigningKeyInvalid()},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.key);
    app->prefs.gitSigningFormat = "ssh";
    w().gitSigningKeyPath = r.key;
    w().gitSigningEnabled = true;
    w().saveGitSigning();
    drain();
    EXPECT_EQ(w().gitSigningError, r.error);
    EXPECT_TRUE(app->errorMsg.empty());
    EXPECT_EQ(get({"config", "--local", "--get", "commit.gpgsign"}), "");
  }

  app->prefs.gitSigningFormat = "ssh";
  w().gitSigningKeyPath = pub.string();
  w().gitSigningEnabled = true;
  w().saveGitSigning();
  drain();
  EXPECT_EQ(w().gitSigningError, "");
  EXPECT_EQ(get({"config", "--local", "--get", "gpg.format"}), "ssh\n");
  EXPECT_EQ(get({"config", "--local", "--get", "user.signingkey"}), pub.string() + "\n");
  EXPECT_EQ(get({"config", "--local", "--get", "commit.gpgsign"}), "true\n");
  EXPECT_EQ(app->settings.Git.SigningFormat, "ssh");
  EXPECT_EQ(app->toastMsg, locales::SettingsGitSigningSaved());

  // Loaded back as git reads it.
  w().gitSigningKeyPath.clear();
  w().loadGitSigning();
  drain();
  EXPECT_EQ(w().gitSigningKeyPath, pub.string());
  EXPECT_TRUE(w().gitSigningEnabled);
}

TEST_F(SettingsGit, TheExecutableTestTriesWhatWasTypedAndSaveRefusesABrokenOne) {
  const std::string missing = (tmp.path() / "no-such-git").string();
  app->prefs.gitBinary = missing;
  w().testGitBinary();
  drain();
  // No other git stands in for the typed path.
  EXPECT_FALSE(w().gitBinaryProbeOK);
  EXPECT_EQ(w().gitBinaryProbe, locales::ErrorsGitBinaryMissing());
  EXPECT_EQ(app->prefs.gitBinary, missing);
  EXPECT_EQ(app->settings.Git.Binary, "");

  // A file that runs but is no git: Save refuses it and writes nothing.
  const fs::path fake = tmp.path() / "not-git";
  std::ofstream(fake) << "#!/bin/sh\necho hello\n";
  fs::permissions(fake, fs::perms::owner_all);
  app->prefs.gitBinary = fake.string();
  w().saveGitSettings();
  drain();
  EXPECT_FALSE(w().gitBinaryProbeOK);
  EXPECT_EQ(w().gitBinaryProbe, locales::ErrorsGitBinaryNotGit());
  EXPECT_EQ(app->settings.Git.Binary, "");

  // An empty field detects git on the search path and stores what it found.
  app->prefs.gitBinary = "";
  w().testGitBinary();
  drain();
  ASSERT_TRUE(w().gitBinaryProbeOK) << w().gitBinaryProbe;
  const std::string found = app->settings.Git.Binary;
  EXPECT_FALSE(found.empty());
  EXPECT_EQ(app->prefs.gitBinary, found);
  EXPECT_NE(w().gitBinaryProbe.find(found), std::string::npos);

  // That path saves, with the toast.
  w().saveGitSettings();
  drain();
  EXPECT_EQ(app->settings.Git.Binary, found);
  EXPECT_EQ(app->toastMsg, locales::SettingsGitSaved());
}

// [SECTION] Forge tokens on the credential store

// Every record the services write, as text.
class RecordingHandler : public logging::Handler {
 public:
  bool Enabled(logging::Level) const override { return true; }
  Err Handle(const logging::Record& r) override {
    std::lock_guard lock(mu_);
    text_ += r.msg;
    for (const logging::Attr& a : r.attrs)
      if (const auto* v = std::get_if<std::string>(&a.value)) text_ += " " + a.key + "=" + *v;
    text_ += "\n";
    return nullptr;
  }
  std::string text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

TEST_F(SettingsGit, AForgeTokenGoesToTheCredentialStoreOnly) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) GTEST_SKIP() << "no session bus for the credential store";
  auto secrets = std::make_shared<platform::Secrets>("fernquill-settings-test");
  if (Err e = secrets->Set("forge.probe.invalid", "x")) GTEST_SKIP() << "no credential store: " << e.Text();
  (void)secrets->Delete("forge.probe.invalid");
  repo.Git({"remote", "add", "origin", "https://github.com/team/project.git"});
  auto handler = std::make_shared<RecordingHandler>();
  logging::Logger logger(handler);
  auto forge = std::make_shared<service::Forge>(
      service::NewGitAreas(svc), secrets, logger, platform::NewHTTPClient(platform::HTTPOptions{}),
      std::chrono::seconds(20), [this] { return cfg->Snapshot().Git.ForgeProviders; });
  ports::Services services;
  services.Settings = std::make_shared<service::Settings>(cfg);
  service::SetGitAreas(services, service::NewGitAreas(svc));
  services.Forge = forge;
  app = views::App::New(host, ports::Meta{"0.1.0", false, true}, services);
  drain();
  app->openRepo(repo.Str());
  drain();
  const std::string token = "ghp_settingsTestToken0123456789abcdef";
  (void)secrets->Delete("forge.github.com");

  w().ensureForgeHosts();
  drain();
  ASSERT_EQ(w().forgeHosts.size(), 1u);
  EXPECT_EQ(w().forgeHosts[0].Host, "github.com");
  EXPECT_FALSE(w().forgeHosts[0].Configured);
  w().forgeHosts[0].Token = " " + token + " ";
  w().saveForgeToken(0);
  drain();
  EXPECT_TRUE(app->errorMsg.empty()) << app->errorMsg;
  EXPECT_TRUE(w().forgeHosts[0].Configured);
  EXPECT_TRUE(w().forgeHosts[0].Token.empty());
  auto stored = secrets->Get("forge.github.com");
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, token);
  // A provider choice is written; the token is not.
  w().setForgeProvider(0, "github");
  const std::string file = fq::testing::ReadFile(tmp.path() / "settings.json");
  EXPECT_NE(file.find("github.com"), std::string::npos);
  EXPECT_EQ(file.find(token), std::string::npos);
  EXPECT_EQ(handler->text().find(token), std::string::npos);

  w().deleteForgeToken(0);
  drain();
  EXPECT_FALSE(w().forgeHosts[0].Configured);
  EXPECT_FALSE(secrets->Get("forge.github.com").ok());
}

// [SECTION] The real window

class SettingsWindowShots : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.CommitFile("a.txt", "one\n", "first");
    repo.Git({"remote", "add", "origin", "https://user:hunter2@example.com/team/project.git"});
  }
  void TearDown() override {
    views::msg::SetLanguage("en");
    ServiceWindowTest::TearDown();
  }
  void settingsFrames(const std::string& shot) {
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { app->SettingsView(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }
};

TEST_F(SettingsWindowShots, EveryTabInBothThemesAndLanguages) {
  Start("Settings", false, 780, 720);
  if (HasFatalFailure()) return;
  app->openRepo(repo.Str());
  drain();
  app->settingsWindow.Preferences();
  drain();
  const char* names[] = {"general", "git", "ai", "advanced", "about"};
  for (const char* lang : {"en", "zh-Hans"}) {
    views::msg::SetLanguage(lang);
    for (bool dark : {false, true}) {
      app->SetDarkTheme(dark);
      for (int tab = 0; tab < views::kSettingsTabs; ++tab) {
        app->settingsWindow.settingsTab = static_cast<views::SettingsTab>(tab);
        settingsFrames(std::string("settings-") + names[tab] + "-" + lang + (dark ? "-dark" : "-light") + ".png");
        if (HasFatalFailure()) return;
      }
      // A toast sits in the header, clear of the tab row.
      app->postToast(locales::SettingsAISaved());
      settingsFrames(std::string("settings-toast-") + lang + (dark ? "-dark" : "-light") + ".png");
      const views::ProbeItem* toast = views::testing::FindProbe(*app, "toast:" + locales::SettingsAISaved());
      const views::ProbeItem* tab = views::testing::FindProbe(*app, locales::SettingsGeneral());
      ASSERT_NE(toast, nullptr);
      ASSERT_NE(tab, nullptr);
      EXPECT_LE(toast->Y + toast->H, tab->Y);
      app->toastMsg.clear();
      app->toasts = {};
    }
  }
  views::msg::SetLanguage("en");
  app->settingsWindow.settingsTab = views::SettingsTab::Git;
  settingsFrames("settings-git-remote.png");
  const views::ProbeItem* remote = probe(locales::PrefsRemote());
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->Color.find("hunter2"), std::string::npos) << remote->Color;
  EXPECT_EQ(remote->Color.rfind("origin · https://", 0), 0u) << remote->Color;
}


// [SECTION] The AI tab over the real agent service

// The scripted agent installed under known agent names in a folder of its
// own; the window over the real repository, settings and agent services.
class SettingsAIWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    peer = fq::testing::ScriptedAgent();
    FQ_REQUIRE_PEER(peer);
    repo.Init();
    repo.CommitFile("a.txt", "one\n", "first");
    fs::create_directories(bin);
    install("opencode", "");
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    handler = std::make_shared<RecordingHandler>();
    logging::Logger logger(handler);
    svc = std::make_shared<service::Git>(cfg, service::GitDeps{}, logger);
    const service::GitAreas areas = service::NewGitAreas(svc);
    ai = service::NewAI(cfg, areas, logger, "1.0.0");
    secrets = std::make_shared<platform::Secrets>("fernquill-settings-test");
    ai->SetSecretStore(secrets);
    views::msg::SetLanguage("en");
    ports::Services services;
    services.Settings = std::make_shared<service::Settings>(cfg);
    service::SetGitAreas(services, areas);
    services.AI = ai;
    app = views::App::New(host, ports::Meta{"1.0.0", false, true}, services);
    app->probeEnabled = true;
    drain();
    app->openRepo(repo.Str());
    drain();
    auto win = views::TestWindow::Open(780, 720, "Settings");
    ASSERT_OK(win);
    window = std::move(*win);
    fs::create_directories("screenshots");
    app->settingsWindow.Preferences();
    drain();
    w().settingsTab = views::SettingsTab::AI;
  }
  void TearDown() override {
    views::msg::SetLanguage("en");
    if (host) host->tasks.clear();
    app.reset();
    if (ai) ai->Close();
    if (svc) svc->Close();
  }
  // The scripted agent as `name`, with `extra` options of its own.
  void install(const std::string& name, const std::string& extra) {
    const fs::path p = bin / name;
    std::ofstream(p) << "#!/bin/sh\nexec '" << peer.Node << "' '" << peer.Script << "' --log '"
                     << (tmp.path() / "agent.log").string() << "' " << extra << " \"$@\"\n";
    ::chmod(p.c_str(), 0755);
  }
  // Runs the queued tasks, the detection with only the agents' folder on the
  // search path.
  void drain() {
    fq::testing::ScopedEnv path("PATH", bin.c_str());
    testsupport::drainTasks(*host);
  }
  void frames(const std::string& shot = {}) {
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { app->SettingsView(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    if (!shot.empty()) ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }
  void shots(const std::string& name) {
    views::testing::eachLook(*app, "settings-ai-" + name, [&](const std::string& shot) { frames(shot); });
  }
  const views::ProbeItem* probe(const std::string& label) { return views::testing::FindProbe(*app, label); }
  views::SettingsWindow& w() { return app->settingsWindow; }
  bool canStoreSecrets() {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) return false;
    if (secrets->Set("fernquill.ai.probe.invalid", "x")) return false;
    (void)secrets->Delete("fernquill.ai.probe.invalid");
    return true;
  }

  fq::testing::ScriptedPeer peer;
  fq::testing::TempDir tmp;
  const fs::path bin = tmp.path() / "agents";
  fq::testing::GitRepo repo;
  fq::testing::ProcessGitEnv env{repo};
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<RecordingHandler> handler;
  std::shared_ptr<service::Git> svc;
  std::shared_ptr<service::AI> ai;
  std::shared_ptr<platform::Secrets> secrets;
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app;
  std::unique_ptr<views::TestWindow> window;
};

TEST_F(SettingsAIWindow, FindsProbesAndConfiguresTheAgentOnThePath) {
  const std::string agent = (bin / "opencode").string();
  frames();
  ASSERT_EQ(host->tasks.size(), 1u) << "the first frame starts the detection";
  drain();
  ASSERT_EQ(w().aiDetected.size(), 1u);
  EXPECT_EQ(w().aiDetected[0].ID, "opencode");
  EXPECT_EQ(w().aiProbe.Name, "scripted") << w().aiProbeErr;
  EXPECT_EQ(w().aiProbe.Version, "1.2.3");
  ASSERT_EQ(w().aiProbe.Models.size(), 3u);
  config::AISettings saved = cfg->Snapshot().AI;
  EXPECT_EQ(saved.Command, agent);
  EXPECT_EQ(*saved.Args, std::vector<std::string>{"acp"});
  EXPECT_EQ(saved.Model, "small") << "the agent's current model";
  const std::string key = "ai-agent-opencode-" + agent;
  frames();
  ASSERT_NE(probe(key), nullptr);
  EXPECT_EQ(probe(key)->Color, "matched · Connected · 1.2.3");
  w().aiAdvancedOpen = true;
  shots("connected");

  // A second agent that asks for a sign-in: both cards, the choice switches.
  install("kimi", "--refuse-session --link-methods");
  w().aiDetectedSet = false;
  w().detectAgents();
  drain();
  ASSERT_EQ(w().aiDetected.size(), 2u);
  w().selectAgent(w().aiDetected[1]);
  drain();
  EXPECT_TRUE(w().aiProbe.NeedsAuth);
  EXPECT_EQ(cfg->Snapshot().AI.Command, (bin / "kimi").string());
  frames();
  ASSERT_NE(probe(locales::SettingsAIAuthLink()), nullptr) << "the web link only";
  EXPECT_EQ(probe(locales::SettingsAIModel()), nullptr);
  shots("sign-in");

  // Back to the first, whose model list is chosen from.
  w().selectAgent(w().aiDetected[0]);
  drain();
  frames();
  ASSERT_NE(probe(locales::SettingsAIModel()), nullptr);
  // The agent names its models with their group ("Deep / large").
  w().aiModelLabel = views::choiceLabel(views::modelChoices(w().aiProbe.Models), "large");
  frames();
  EXPECT_EQ(cfg->Snapshot().AI.Model, "large")
      << "the model chosen in the select is saved: " << app->errorMsg << " | " << w().aiModel << " | "
      << w().aiModelLabel << " | " << w().aiProbe.Models.size() << " | " << w().aiProbe.Models[2].Value << "="
      << w().aiProbe.Models[2].Name;
}

TEST_F(SettingsAIWindow, AProfileSecretGoesToTheCredentialStoreOnly) {
  if (!canStoreSecrets()) GTEST_SKIP() << "no credential store";
  frames();
  drain();
  ASSERT_EQ(w().aiProbe.Name, "scripted") << w().aiProbeErr;
  w().newAIProfile();
  ASSERT_FALSE(w().aiProfileID.empty());
  const std::string id = w().aiProfileID;
  EXPECT_EQ(cfg->Snapshot().AI.Profiles.at(0).Command, (bin / "opencode").string());
  const std::string entry = "fernquill.ai." + id + ".FQ_PEER_SECRET";
  (void)secrets->Delete(entry);

  w().aiEnvKeys = "FQ_PEER_SECRET, OTHER_KEY";
  frames();
  drain();
  EXPECT_EQ(w().aiSecretKey, "FQ_PEER_SECRET");
  const std::string value = "peer-secret-0123456789";
  w().aiSecretValue = value;
  w().saveAISecret();
  drain();
  EXPECT_TRUE(app->errorMsg.empty()) << app->errorMsg;
  EXPECT_TRUE(w().aiSecretValue.empty());
  auto stored = secrets->Get(entry);
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, value);
  frames();
  drain();
  EXPECT_TRUE(w().aiSecretSet["FQ_PEER_SECRET"]) << "the store answers that a value is kept";
  EXPECT_EQ(cfg->Snapshot().AI.Profiles.at(0).EnvKeys, (std::vector<std::string>{"FQ_PEER_SECRET", "OTHER_KEY"}));
  const std::string file = fq::testing::ReadFile(tmp.path() / "settings.json");
  EXPECT_NE(file.find("FQ_PEER_SECRET"), std::string::npos);
  EXPECT_EQ(file.find(value), std::string::npos);
  EXPECT_EQ(handler->text().find(value), std::string::npos);
  w().aiAdvancedOpen = false;
  shots("profile");

  // The model chosen goes into the active profile and the top-level keys.
  w().aiModelLabel = views::choiceLabel(views::modelChoices(w().aiProbe.Models), "tiny");
  frames();
  EXPECT_EQ(cfg->Snapshot().AI.Profiles.at(0).Model, "tiny");
  EXPECT_EQ(cfg->Snapshot().AI.Model, "tiny");

  w().deleteAISecret();
  drain();
  EXPECT_FALSE(secrets->Get(entry).ok());
  EXPECT_FALSE(w().aiSecretSet["FQ_PEER_SECRET"]);
  app->requestConfirm(views::DeleteAIProfileConfirm{});
  app->confirmPress(*app->confirmEntry(app->confirmPayload));
  EXPECT_TRUE(cfg->Snapshot().AI.Profiles.empty());
}
}  // namespace
}  // namespace settings_window
}  // namespace fq::app
