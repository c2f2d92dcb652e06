// The logs and about pages and the data actions over the real services of a
// container on a temporary data folder: real log records, real backups, a real
// diagnostics archive and notes export; the archive holds none of the
// secrets the window handled; and a real window (under Xvfb in the test run)
// draws both pages and the Data section in both themes.
#include <gtest/gtest.h>

#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/adapters.h"
#include "config/store.h"
#include "locales/catalog_gen.h"
#include "logging/setup.h"
#include "service/agent/ai.h"
#include "service/assembly/container.h"
#include "service/sync/forge.h"
#include "service/automation/mcp.h"
#include "service/process/notes.h"
#include "store/db.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"

namespace fq::app {
namespace pages_window {
namespace {

namespace fs = std::filesystem;

// Every entry of a ZIP archive with its uncompressed bytes.
std::vector<std::pair<std::string, std::string>> zipEntries(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> out;
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &err);
  EXPECT_NE(za, nullptr) << "zip_open error " << err;
  if (!za) return out;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
    std::string data(static_cast<size_t>(st.size), '\0');
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    EXPECT_EQ(zip_fread(f, data.data(), st.size), static_cast<zip_int64_t>(st.size));
    zip_fclose(f);
    out.emplace_back(st.name, std::move(data));
  }
  zip_discard(za);
  return out;
}

// A window over a real container: its settings, database, backups and logs
// in a temporary data folder, its tasks run by the test.
class PagesReal : public ::testing::Test {
 protected:
  void SetUp() override {
    views::msg::SetLanguage("en");
    paths.Home = tmp.str();
    paths.Config = (tmp / "config").string();
    paths.UserData = (tmp / "data").string();
    paths.Logs = (tmp / "logs").string();
    paths.Cache = (tmp / "cache").string();
    paths.Temp = (tmp / "temp").string();
    for (const std::string* d : {&paths.Config, &paths.UserData, &paths.Logs, &paths.Cache, &paths.Temp})
      fs::create_directories(*d);
    auto logger = logging::Setup(paths.Logs, logging::Level::Debug, 0, 0, false);
    ASSERT_OK(logger);
    logs = *logger;
    cfg = std::make_shared<config::Store>(paths.ConfigFile("settings.json"), *logs);
    auto db = store::DB::Open(ctx::Background(), paths.File("app.db"), *logs);
    ASSERT_OK(db);
    root = service::NewContainer(cfg, *db, logs, nullptr, "1.2.3", [] { return "en"; }, [] { return "en-US"; },
                                 paths);
    win = service::NewWindowContainer(root);
    app = views::App::New(host, ports::Meta{"1.2.3", false, true, "https://example.org/fernquill"},
                          servicesFor(win));
    app->probeEnabled = true;
    drain();
  }
  void TearDown() override {
    app.reset();
    if (win && win->Git) win->Git->Close();
    if (win && win->AI) win->AI->Close();
    if (logs) (void)logs->Close();
  }
  void drain() {
    for (int i = 0; i < 200 && !host->tasks.empty(); ++i) host->Finish(0);
  }
  std::string logText() const {
    std::string all;
    for (auto& e : fs::directory_iterator(paths.Logs)) all += fq::testing::ReadFile(e.path());
    return all;
  }

  fq::testing::TempDir tmp;
  platform::Paths paths;
  std::shared_ptr<logging::AppLogger> logs;
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Container> root, win;
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app;
};

TEST_F(PagesReal, TheLogsPageReadsTheRunningLog) {
  logs->Info("pages test marker", {{"detail", "attribute value"}});
  app->logs.reloadLogs();
  drain();
  ASSERT_FALSE(app->logs.logs.empty());
  EXPECT_EQ(app->logs.selectedLog, app->logs.logs[0].Name);
  EXPECT_EQ(app->logs.logs[0].Name.rfind("app", 0), 0u) << app->logs.logs[0].Name;
  std::string marker;
  for (const std::string& l : app->logs.logLines)
    if (l.find("pages test marker") != std::string::npos) marker = l;
  ASSERT_FALSE(marker.empty());
  const std::string pretty = views::prettyLogLine(marker);
  EXPECT_NE(pretty.find(" INFO  pages test marker"), std::string::npos) << pretty;
  EXPECT_EQ(pretty.find("attribute value"), std::string::npos);
  app->logs.logFilter = "ATTRIBUTE VALUE";
  EXPECT_EQ(app->logs.filteredLogLines(), std::vector<std::string>{marker});
}

TEST_F(PagesReal, BackupsExportAndNotesOnTheDataFolder) {
  views::DataActions& data = app->data;
  ASSERT_TRUE(data.infoLoaded);
  EXPECT_EQ(data.info.AppVersion, "1.2.3");
  EXPECT_EQ(data.info.Paths["userData"], paths.UserData);
  EXPECT_TRUE(data.backups.empty());

  for (int i = 0; i < 7; ++i) {
    data.backupNow();
    drain();
    EXPECT_EQ(app->toastMsg, locales::ToastBackupDone());
  }
  EXPECT_EQ(data.backups.size(), 5u) << "the newest five are kept";
  size_t files = 0;
  for (auto& e : fs::directory_iterator(paths.Backups())) files += e.is_regular_file();
  EXPECT_EQ(files, 5u);
  for (const model::Backup& b : data.backups) EXPECT_EQ(fs::path(b.Path).parent_path(), fs::path(paths.Backups()));

  app->data.exportDiagnostics();
  drain();
  ASSERT_EQ(host->copied.size(), 1u);
  const std::string archive = host->copied[0];
  EXPECT_EQ(fs::path(archive).parent_path(), fs::path(paths.UserData) / "exports" / "logs");
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_EQ(host->revealed, std::vector<std::string>{archive});
  EXPECT_EQ(app->toastMsg, locales::LogsExportDone());

  ASSERT_OK(root->Notes->Create(ctx::Background(), "first note", "body one"));
  ASSERT_OK(root->Notes->Create(ctx::Background(), "second note", "body two"));
  host->pickResult = (tmp / "notes.json").string();
  data.exportNotes();
  drain();
  EXPECT_EQ(app->toastMsg, locales::NotesExported());
  const nlohmann::json doc = nlohmann::json::parse(fq::testing::ReadFile(tmp / "notes.json"), nullptr, false);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc.value("version", 0), 1);
  EXPECT_EQ(doc["notes"].size(), 2u);

  data.reloadNotes("");
  drain();
  ASSERT_EQ(data.notes.size(), 2u);
  data.selectedID = data.notes[1].ID;
  data.requestDeleteNote(data.notes[1].ID);
  auto entry = app->confirmEntry(app->confirmPayload);
  ASSERT_TRUE(entry);
  entry->Action();
  drain();
  ASSERT_EQ(data.notes.size(), 1u);
  EXPECT_EQ(data.selectedID, data.notes[0].ID);

  data.clearNotes();
  drain();
  EXPECT_EQ(app->toastMsg, locales::SettingsClearNotesDone());
  EXPECT_EQ(*root->Notes->Count(ctx::Background()), 0);
  EXPECT_TRUE(data.notes.empty());

  data.checkGUIPath();
  drain();
  EXPECT_FALSE(data.pathCheck.Supported);
  EXPECT_FALSE(data.pathCheck.AppPath.empty());
  EXPECT_TRUE(app->errorMsg.empty()) << app->errorMsg;
}

// Secrets the window handles: a forge token and an agent profile's value in
// the credential store, the automation token, and a password inside a
// remote's address. None may reach the archive or the log.
TEST_F(PagesReal, TheDiagnosticsArchiveHoldsNoSecret) {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) GTEST_SKIP() << "no session bus for the credential store";
  if (Err e = root->Secrets->Set("fernquill.probe", "x")) GTEST_SKIP() << "no credential store: " << e.Text();
  (void)root->Secrets->Delete("fernquill.probe");

  const std::string forgeToken = "ghp_pagesTestForgeToken0123456789abcd";
  const std::string aiSecret = "sk-pagesTestAgentSecret-9876543210";
  const std::string urlPassword = "hunter2PagesPassword";
  fq::testing::GitRepo repo;
  fq::testing::ProcessGitEnv env{repo};
  repo.Init();
  repo.CommitFile("a.txt", "one\n", "first");
  // A refused loopback port: the fetch fails at once and its failure is logged.
  repo.Git({"remote", "add", "origin", "http://user:" + urlPassword + "@127.0.0.1:1/team/project.git"});
  auto [written, writeErr] = cfg->Update([](config::Settings& s) -> Err {
    config::AgentProfile p;
    p.ID = "pages-profile";
    p.Name = "Pages";
    p.Command = "agent";
    p.EnvKeys = {"PAGES_API_KEY"};
    s.AI.Profiles = {p};
    s.AI.ActiveProfile = p.ID;
    return nullptr;
  });
  ASSERT_FALSE(writeErr) << writeErr.Text();

  app->openRepo(repo.Str());
  drain();
  ASSERT_EQ(app->shown().gitRepo.Root, fs::canonical(repo.Root()).string());
  ASSERT_OK(win->Forge->SetToken(ctx::Background(), "127.0.0.1", forgeToken));
  ASSERT_OK(win->AI->SetEnvSecret("pages-profile", "PAGES_API_KEY", aiSecret));
  auto mcpToken = root->MCP->RotateToken(ctx::Background());
  ASSERT_OK(mcpToken);
  app->settingsWindow.ensureForgeHosts();
  app->sync.syncFetch();
  drain();
  EXPECT_FALSE(app->errorMsg.empty()) << "the fetch to a closed port fails";

  app->data.exportDiagnostics();
  drain();
  ASSERT_EQ(host->copied.size(), 1u) << app->errorMsg;
  const std::vector<std::string> secrets = {forgeToken, aiSecret, *mcpToken, urlPassword};
  const auto entries = zipEntries(host->copied[0]);
  ASSERT_GE(entries.size(), 4u);
  bool sawLog = false;
  for (const auto& [name, bytes] : entries) {
    SCOPED_TRACE(name);
    sawLog = sawLog || name.find(".log") != std::string::npos;
    for (const std::string& secret : secrets)
      EXPECT_EQ(bytes.find(secret), std::string::npos) << "the archive holds " << secret;
  }
  EXPECT_TRUE(sawLog);
  const std::string text = logText();
  EXPECT_NE(text.find("repository opened"), std::string::npos);
  for (const std::string& secret : secrets)
    EXPECT_EQ(text.find(secret), std::string::npos) << "the log holds " << secret;

  (void)win->Forge->DeleteToken(ctx::Background(), "127.0.0.1");
  (void)win->AI->DeleteEnvSecret("pages-profile", "PAGES_API_KEY");
}

// [SECTION] The real window

class PagesWindow : public PagesReal {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    PagesReal::SetUp();
    if (HasFatalFailure()) return;
    auto w = views::TestWindow::Open(1180, 760, "Pages");
    ASSERT_OK(w);
    window = std::move(*w);
    fs::create_directories("screenshots");
  }
  void TearDown() override {
    views::msg::SetLanguage("en");
    window.reset();
    PagesReal::TearDown();
  }
  void frames(const std::string& shot, bool settings = false) {
    for (int i = 0; i < 4; ++i)
      ASSERT_OK(window->Frame([&] {
        if (settings)
          app->SettingsView();
        else
          app->View();
      }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }
  const views::ProbeItem* probe(const std::string& label) { return views::testing::FindProbe(*app, label); }
  std::unique_ptr<views::TestWindow> window;
};

TEST_F(PagesWindow, LogsAboutAndDataInBothThemesAndLanguages) {
  logs->Warn("disk nearly full", {{"free", "1%"}});
  logs->Info("a long record to scroll sideways", {{"payload", std::string(300, 'x')}});
  app->logs.reloadLogs();
  app->data.backupNow();
  drain();
  app->data.checkGUIPath();
  drain();
  for (const char* lang : {"en", "zh-Hans"}) {
    views::msg::SetLanguage(lang);
    for (bool dark : {false, true}) {
      app->SetDarkTheme(dark);
      const std::string tail = std::string("-") + lang + (dark ? "-dark" : "-light") + ".png";
      app->Navigate("/logs");
      frames("pages-logs" + tail);
      if (HasFatalFailure()) return;
      EXPECT_NE(probe(app->logs.selectedLog), nullptr) << "the file list shows the running log";
      app->Navigate("/about");
      frames("pages-about" + tail);
      if (HasFatalFailure()) return;
      const views::ProbeItem* version = probe(views::msg::T("settingsAboutVersion"));
      ASSERT_NE(version, nullptr);
      EXPECT_EQ(version->Color, "1.2.3");
      EXPECT_NE(probe(views::buildToolchain()), nullptr) << "the platform row is drawn once the record loaded";
      app->settingsWindow.settingsOpen = true;
      app->settingsWindow.settingsTab = views::SettingsTab::Advanced;
      frames("pages-settings-data" + tail, true);
      if (HasFatalFailure()) return;
      EXPECT_NE(probe(views::msg::T("settingsPathUnsupported")), nullptr);
      app->settingsWindow.settingsOpen = false;
    }
  }
  views::msg::SetLanguage("en");
  app->SetDarkTheme(false);
  app->Navigate("/logs");
  app->logs.logFilter = "disk nearly";
  frames("pages-logs-filtered.png");
  EXPECT_NE(probe(views::prettyLogLine(app->logs.filteredLogLines().at(0))), nullptr);
}

// The notes reached from the window itself: the palette's export asks where
// through the Host's save dialog and writes the file; a note's deletion asks
// first, in the owner window, as a dangerous confirmation starting on Cancel.
TEST_F(PagesWindow, ThePaletteExportsTheNotesAndADeletionAsksFirst) {
  ASSERT_OK(root->Notes->Create(ctx::Background(), "kept note", "one"));
  ASSERT_OK(root->Notes->Create(ctx::Background(), "doomed note", "two"));
  views::CommandPalette& palette = app->cmdPalette;
  palette.openPalette();
  palette.paletteQuery = "export notes";
  frames("pages-palette-export-notes.png");
  if (HasFatalFailure()) return;
  ASSERT_GE(palette.rows.size(), 2u);
  ASSERT_EQ(palette.rows[static_cast<size_t>(palette.paletteSelected)].cmd.label, locales::NotesExportCommand());
  EXPECT_NE(probe("palette:" + locales::NotesExportCommand()), nullptr);
  const fs::path target = tmp / "from-palette.json";
  host->pickResult = target.string();
  ASSERT_TRUE(palette.runSelectedCommand());
  drain();
  ASSERT_FALSE(host->pickTitles.empty());
  EXPECT_EQ(host->pickTitles.back(), locales::NotesExportTitle());
  EXPECT_EQ(host->saveDefaults.back(), "notes.json");
  EXPECT_EQ(app->toastMsg, locales::NotesExported());
  const nlohmann::json doc = nlohmann::json::parse(fq::testing::ReadFile(target), nullptr, false);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["notes"].size(), 2u);

  views::DataActions& data = app->data;
  data.reloadNotes("");
  drain();
  ASSERT_EQ(data.notes.size(), 2u);
  ASSERT_EQ(data.notes[0].Title, "doomed note");
  data.requestDeleteNote(data.notes[0].ID);
  ASSERT_EQ(app->confirmKindName(), "note");
  frames("pages-note-delete-confirm.png");
  if (HasFatalFailure()) return;
  EXPECT_NE(probe(locales::NotesDeleteTitle()), nullptr);
  EXPECT_NE(probe(locales::NotesDeleteMessage("doomed note")), nullptr);
  const views::ProbeItem* icon = probe("confirmIcon:iconTrash");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Color, "Danger");
  EXPECT_NE(probe("keyFocus:" + locales::ActionCancel()), nullptr) << "nothing takes a deletion back";
  std::optional<views::ConfirmEntry> entry = app->confirmEntry(app->confirmPayload);
  ASSERT_TRUE(entry);
  app->confirmPress(*entry);
  drain();
  EXPECT_FALSE(app->confirmOpen());
  EXPECT_EQ(app->toastMsg, locales::NotesDeleted());
  EXPECT_EQ(*root->Notes->Count(ctx::Background()), 1);
  ASSERT_EQ(data.notes.size(), 1u);
  EXPECT_EQ(data.notes[0].Title, "kept note");
}

}  // namespace
}  // namespace pages_window
}  // namespace fq::app
