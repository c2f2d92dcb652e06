// Tests of the diagnostics service: the system record, the archive, backups.
#include "service/process/diagnostics.h"

#include <filesystem>

#include "config/store.h"
#include "logging/setup.h"
#include "platform/desktop.h"
#include "store/db.h"
#include "testing/testing.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;

// Runs the service over a real store, log and settings file. Every path lies inside the temporary
// folder, so the tests don't touch the data of the user who runs them.
class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d.Paths.Home = dir.str();
    d.Paths.UserData = (dir / "data").string();
    d.Paths.Logs = (dir / "logs").string();
    d.Paths.Cache = (dir / "cache").string();
    d.Paths.Temp = (dir / "tmp").string();
    d.Paths.Resources = (dir / "res").string();
    auto db = store::DB::Open(ctx::Background(), d.Paths.File("app.db"), {});
    ASSERT_OK(db);
    d.DB = *db;
    auto logs = logging::Setup(d.Paths.Logs, logging::Level::Info, 0, 0, false);
    ASSERT_OK(logs);
    d.Logs = *logs;
    d.Config = config::Store::Open(d.Paths.File("settings.json")).first;
    d.Version = {"0.1.0", "abc123", ""};
    d.Locale = [] { return std::string("en"); };
    d.Region = [] { return std::string("en-GB"); };
  }
  void TearDown() override {
    // Logs is still null if SetUp stopped at the store, because a failed assertion leaves SetUp
    // early and TearDown runs all the same.
    if (d.Logs) (void)d.Logs->Close();
  }
  // Declared before the service, so it is destroyed after it: the service lets go of its store and
  // log files before the folder object goes.
  testing::TempDir dir;
  Diagnostics d;
};

TEST_F(DiagnosticsTest, InfoDescribesThisSystem) {
  auto info = d.Info(ctx::Background());
  ASSERT_OK(info);
  EXPECT_EQ(info->AppVersion, "0.1.0");
  EXPECT_EQ(info->OS, "linux");
  // A fixed number: a schema change that raises the version has to raise it here too.
  EXPECT_EQ(info->SchemaVersion, 7);
  // Holds because the test writes nothing to the store between the call to Info and this look at
  // the file.
  EXPECT_EQ(info->DatabaseSize, static_cast<int64_t>(fs::file_size(d.Paths.File("app.db"))));
  EXPECT_EQ(info->ConfigVersion, 1);
  EXPECT_EQ(info->Region, "en-GB");
  EXPECT_EQ(info->Paths.at("logs"), d.Paths.Logs);
  // The test itself has logged nothing so far, yet one log file is already listed.
  EXPECT_EQ(info->LogFiles.size(), 1u);

  auto j = systemInfoJSON(*info);
  std::vector<std::string> keys;
  // The ordered JSON type keeps insertion order, so this comparison checks the sequence of the
  // keys and not just their presence. A plain nlohmann object would give them sorted.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"appVersion", "commit", "os", "arch", "locale", "region", "configVersion",
                                            "schemaVersion", "databaseSize", "paths", "logFiles", "exportedAt"}));
  EXPECT_EQ(j["exportedAt"].get<std::string>().back(), 'Z');

  // Until here the field was unset and the number came from Version; once set, it wins.
  d.AppVersion = "1.2.3";
  EXPECT_EQ(d.Info(ctx::Background())->AppVersion, "1.2.3");
  // Closing comes last because nothing after it can use the store. Info then fails as a whole
  // instead of returning a partial record, and the store's own error comes through with its Op
  // intact.
  ASSERT_OK(d.DB->Close());
  auto closed = d.Info(ctx::Background());
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(apperr::AsError(closed.error())->Op, "store.migrate.version");
}

TEST_F(DiagnosticsTest, ExportWritesTheArchive) {
  // An empty log file trips a leak in the archive writer; keep this test on
  // its own subject by giving the file a line.
  d.Logger().Info("before export");
  auto path = d.Export(ctx::Background());
  ASSERT_OK(path);
  EXPECT_EQ(fs::path(*path).parent_path(), dir / "data/exports/logs");
  // A zip file starts with the bytes "PK". This shows the container format only, not which entries
  // are inside.
  EXPECT_EQ(testing::ReadFile(*path).substr(0, 2), "PK");
}

TEST_F(DiagnosticsTest, BackupsLiveInTheDataFolder) {
  // Before the first backup the list is an empty success, not an error.
  auto none = d.Backups();
  ASSERT_OK(none);
  EXPECT_TRUE(none->empty());
  auto b = d.Backup(ctx::Background());
  ASSERT_OK(b);
  EXPECT_EQ(fs::path(b->Path).parent_path(), dir / "data/backups");
  auto list = d.Backups();
  ASSERT_OK(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->at(0).Path, b->Path);
  EXPECT_OK(d.Vacuum(ctx::Background()));
  // The result is a count, zero here because the test has added no notes.
  EXPECT_EQ(*d.ClearNotes(ctx::Background()), 0);
}

TEST_F(DiagnosticsTest, PathCheckIsNotSupportedHere) {
  auto pc = d.PathCheck(ctx::Background());
  ASSERT_OK(pc);
  EXPECT_FALSE(pc->Supported);
  // AppPath is the PATH of this very process. The fallback is needed because comparing a string
  // with the null pointer that getenv returns for an unset variable is undefined behaviour.
  EXPECT_EQ(pc->AppPath, std::getenv("PATH") ? std::getenv("PATH") : "");
  EXPECT_TRUE(pc->LoginPath.empty());
  EXPECT_TRUE(pc->Missing.empty());
}

TEST_F(DiagnosticsTest, LogListAndTail) {
  d.Logger().Info("hello from the test");
  auto files = d.LogFiles();
  ASSERT_OK(files);
  ASSERT_EQ(files->size(), 1u);
  // The name comes from the list, as a caller would take it, and 500 is far more than the few
  // lines this file can hold.
  auto tail = d.Tail(files->at(0).Name, 500);
  ASSERT_OK(tail);
  ASSERT_FALSE(tail->empty());
  EXPECT_NE(tail->back().find("hello from the test"), std::string::npos);
}

// A desktop that does nothing: the interface has to be implemented in full, but only OpenPath
// records its calls and can fail.
class FolderDesktop final : public platform::Desktop {
 public:
  Err Copy(std::string_view) override { return nullptr; }
  Err CopyFiles(const std::vector<std::string>&) override { return nullptr; }
  Err CopyPNG(std::string_view) override { return nullptr; }
  Result<std::string> ClipboardText() override { return std::string(); }
  Result<std::vector<std::string>> ClipboardFiles() override { return std::vector<std::string>{}; }
  Result<std::string> ClipboardImage() override { return std::string(); }
  Err Notify(std::string_view, std::string_view, std::function<void()>) override { return nullptr; }
  Err OpenURL(std::string_view) override { return nullptr; }
  Err OpenPath(std::string_view path) override {
    opened.emplace_back(path);
    // The first call succeeds and later ones fail. The path is recorded before this check, so a
    // failing call shows up in the list as well.
    return opened.size() > 1 ? NewError("no file manager") : Err();
  }
  Err Reveal(std::string_view) override { return nullptr; }
  Err OpenTerminal(const std::string&) override { return nullptr; }
  bool SystemPrefersDark() override { return false; }
  std::string SystemLanguage() override { return {}; }
  bool LaunchAtLogin() override { return false; }
  Err SetLaunchAtLogin(bool) override { return nullptr; }
  std::vector<std::string> opened;
};

TEST_F(DiagnosticsTest, OpenFoldersAskTheDesktop) {
  auto desk = std::make_shared<FolderDesktop>();
  platform::SetDesktop(desk);
  // Not a fatal assertion, so that the reset of the shared desktop below is reached even when this
  // fails.
  EXPECT_OK(d.OpenDataFolder());
  Err e = d.OpenLogFolder();
  // The desktop is shared by the whole process, so it is reset before the results are checked. The
  // test's own pointer keeps the stub alive for the last comparison.
  platform::SetDesktop(nullptr);
  EXPECT_EQ(e.Text(), "no file manager");
  EXPECT_EQ(desk->opened, (std::vector<std::string>{d.Paths.UserData, d.Paths.Logs}));
}

}  // namespace
}  // namespace fq::service
