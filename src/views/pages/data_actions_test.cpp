#include "views/pages/data_actions.h"

#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/pages/data_testing.h"

namespace fq::views {
namespace {

using testing::DataBench;
using testing::FakeDiagnostics;
using testing::FakeNotes;

model::Backup backupAt(const std::string& path, int64_t size) {
  model::Backup b;
  b.Path = path;
  b.Size = size;
  return b;
}

// The window loads the record at creation; the backups follow only a record
// that loaded, and a failed backup listing leaves the record standing.
TEST(DataActions, DiagnosticsLoadTakesTheRecordThenTheBackups) {
  struct row {
    const char* name;
    bool infoFails, backupsFail;
    bool loaded;
    size_t backups;
    std::vector<std::string> calls;
  } rows[] = {
      {"both load", false, false, true, 2, {"info", "backups"}},
      {"backups fail", false, true, true, 0, {"info", "backups"}},
      {"record fails", true, false, false, 0, {"info"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    auto d = std::make_shared<FakeDiagnostics>();
    model::SystemInfo info;
    info.AppVersion = "9.9";
    d->info = info;
    d->backups = std::vector<model::Backup>{backupAt("/b/2", 2), backupAt("/b/1", 1)};
    if (r.infoFails) d->info = apperr::New(apperr::Kind::Database, "store.health", "disk I/O error");
    if (r.backupsFail) d->backups = apperr::New(apperr::Kind::IO, "store.backup.list", "denied");
    DataBench b(d);
    ASSERT_TRUE(b.host->tasks.size() >= 1);
    ASSERT_TRUE(b.started("diagnostics.info"));
    EXPECT_EQ(b.app->busy.load(), 0) << "the record loads quietly";
    ASSERT_TRUE(b.finish("diagnostics.info"));
    const DataActions& data = b.app->data;
    EXPECT_EQ(data.infoLoaded, r.loaded);
    EXPECT_EQ(data.backups.size(), r.backups);
    EXPECT_EQ(d->calls, r.calls);
    EXPECT_EQ(b.app->errorMsg.empty(), !r.infoFails);
    EXPECT_EQ(data.info.AppVersion, r.loaded ? "9.9" : "");
  }
}

TEST(DataActions, BackupToastsAndReloadsOnlyOnSuccess) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "fails" : "succeeds");
    auto d = std::make_shared<FakeDiagnostics>();
    if (fails) d->backup = apperr::New(apperr::Kind::IO, "store.backup", "disk full");
    DataBench b(d);
    b.drop("diagnostics.info");
    b.app->data.backupNow();
    EXPECT_GT(b.app->busy.load(), 0) << "a backup counts as busy";
    ASSERT_TRUE(b.finish("data.backup"));
    EXPECT_EQ(b.app->toastMsg, fails ? locales::ToastBackupFailed() : locales::ToastBackupDone());
    EXPECT_EQ(b.app->errorMsg.empty(), !fails);
    EXPECT_EQ(b.started("diagnostics.info"), !fails) << "the list is read again only after a backup";
  }
}

TEST(DataActions, ExportLeavesTheArchiveOnTheClipboardAndInTheFileManager) {
  auto d = std::make_shared<FakeDiagnostics>();
  DataBench b(d);
  // The menu and the tray reach the window's action.
  b.app->data.exportDiagnostics();
  ASSERT_TRUE(b.finish("diagnostics.export"));
  EXPECT_EQ(b.host->copied, std::vector<std::string>{"/data/exports/logs/diagnostics-1.zip"});
  EXPECT_EQ(b.host->revealed, std::vector<std::string>{"/data/exports/logs/diagnostics-1.zip"});
  EXPECT_EQ(b.app->toastMsg, locales::LogsExportDone());

  d->exported = apperr::New(apperr::Kind::IO, "logging.export", "no room");
  b.app->data.exportDiagnostics();
  ASSERT_TRUE(b.finish("diagnostics.export"));
  EXPECT_EQ(b.host->copied.size(), 1u) << "a failed export copies nothing";
  EXPECT_EQ(b.app->toastMsg, locales::LogsExportFailed());
  EXPECT_FALSE(b.app->errorMsg.empty());
}

TEST(DataActions, OnePathCheckAtATimeAndItsFailureStaysForTheSection) {
  auto d = std::make_shared<FakeDiagnostics>();
  DataBench b(d);
  DataActions& data = b.app->data;
  data.checkGUIPath();
  data.checkGUIPath();
  EXPECT_EQ(b.count("diagnostics.path"), 1);
  EXPECT_TRUE(data.pathBusy);
  model::PathCheck pc;
  pc.AppPath = "/usr/bin";
  d->path = pc;
  ASSERT_TRUE(b.finish("diagnostics.path"));
  EXPECT_FALSE(data.pathBusy);
  EXPECT_EQ(data.pathCheck.AppPath, "/usr/bin");

  d->path = apperr::New(apperr::Kind::IO, "diagnostics.path", "no shell");
  data.checkGUIPath();
  EXPECT_TRUE(data.pathErr.empty()) << "a new check clears the last failure";
  ASSERT_TRUE(b.finish("diagnostics.path"));
  EXPECT_FALSE(data.pathBusy);
  EXPECT_EQ(data.pathErr, locales::ErrorsIO());
  EXPECT_EQ(data.pathCheck.AppPath, "/usr/bin") << "the previous result stays";
  EXPECT_FALSE(b.app->errorMsg.empty());
}

TEST(DataActions, CopyMissingPathCopiesEveryEntry) {
  DataBench b;
  DataActions& data = b.app->data;
  data.copyMissingPath();
  EXPECT_TRUE(b.host->copied.empty());
  for (int i = 1; i <= 8; ++i) data.pathCheck.Missing.push_back("/opt/p" + std::to_string(i));
  data.copyMissingPath();
  ASSERT_EQ(b.host->copied.size(), 1u);
  EXPECT_EQ(b.host->copied[0], "/opt/p1\n/opt/p2\n/opt/p3\n/opt/p4\n/opt/p5\n/opt/p6\n/opt/p7\n/opt/p8");
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchCopied());
}

// [SECTION] Notes

struct NotesBench : DataBench {
  NotesBench() {
    notesSvc->notes = {FakeNotes::note(3, "three", "c"), FakeNotes::note(2, "two", "b"), FakeNotes::note(1, "one", "a")};
    host->tasks.clear();
  }
  void load(const std::string& q = "") {
    app->data.reloadNotes(q);
    ASSERT_TRUE(finish("notes.list"));
  }
};

TEST(DataNotes, DeletingTheSelectedNoteSelectsTheFirstLeftAnotherKeepsIt) {
  struct row {
    const char* name;
    int64_t selected, deleted;
    int64_t selectedAfter;
    std::string title;
  } rows[] = {
      {"the selected one", 2, 2, 3, "three"},
      {"another one", 2, 3, 2, "two"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    NotesBench b;
    b.app->data.selectedID = r.selected;
    b.load();
    b.app->data.requestDeleteNote(r.deleted);
    ASSERT_EQ(b.app->confirmKindName(), "note");
    auto entry = b.app->confirmEntry(b.app->confirmPayload);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Message, locales::NotesDeleteMessage(r.deleted == 2 ? "two" : "three"));
    entry->Action();
    ASSERT_TRUE(b.finish("notes.delete"));
    EXPECT_EQ(b.app->toastMsg, locales::NotesDeleted());
    ASSERT_TRUE(b.finish("notes.list"));
    EXPECT_EQ(b.app->data.selectedID, r.selectedAfter);
    EXPECT_EQ(b.app->data.title, r.title);
    EXPECT_EQ(b.app->data.notes.size(), 2u);
  }
}

TEST(DataNotes, AnUnknownNoteIsNamedUntitled) {
  NotesBench b;
  b.load();
  b.app->data.requestDeleteNote(99);
  auto entry = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->Message, locales::NotesDeleteMessage(locales::NotesUntitled()));
  EXPECT_TRUE(entry->Danger);
}

TEST(DataNotes, ClearingTheNotesLeavesNoSelectionAndAnEmptyEditor) {
  NotesBench b;
  b.app->data.selectedID = 2;
  b.load();
  EXPECT_EQ(b.app->data.title, "two");
  b.notesSvc->notes.clear();
  b.app->data.clearNotes();
  ASSERT_TRUE(b.finish("data.clear-notes"));
  EXPECT_EQ(b.app->toastMsg, locales::SettingsClearNotesDone());
  EXPECT_TRUE(b.started("diagnostics.info"));
  ASSERT_TRUE(b.finish("notes.list"));
  EXPECT_EQ(b.notesSvc->queries.back(), "");
  EXPECT_EQ(b.app->data.selectedID, 0);
  EXPECT_EQ(b.app->data.selectedNote, -1);
  EXPECT_TRUE(b.app->data.title.empty());
  EXPECT_TRUE(b.app->data.body.empty());
}

TEST(DataNotes, OnlyTheLaterOfTwoOverlappingLoadsLands) {
  for (bool laterFirst : {false, true}) {
    SCOPED_TRACE(laterFirst ? "later lands first" : "earlier lands first");
    NotesBench b;
    b.app->data.reloadNotes("one");
    b.app->data.reloadNotes("t");
    ASSERT_EQ(b.count("notes.list"), 2);
    if (laterFirst) {
      ASSERT_TRUE(b.finishAt("notes.list", 1));
      ASSERT_TRUE(b.finish("notes.list"));
    } else {
      ASSERT_TRUE(b.finish("notes.list"));
      ASSERT_TRUE(b.finish("notes.list"));
    }
    ASSERT_EQ(b.app->data.notes.size(), 2u);
    EXPECT_EQ(b.app->data.notes[0].Title, "three");
    EXPECT_EQ(b.app->data.notesQuery, "t");
  }
}

TEST(DataNotes, UnsavedEditorTextSurvivesALoad) {
  NotesBench b;
  b.app->data.selectedID = 1;
  b.app->data.title = "draft";
  b.app->data.dirty = true;
  b.load();
  EXPECT_EQ(b.app->data.selectedNote, 2);
  EXPECT_EQ(b.app->data.title, "draft");
  EXPECT_TRUE(b.app->data.dirty);
}

TEST(DataNotes, ExportAsksForAFileAndACancelWritesNothing) {
  NotesBench b;
  b.host->pickResult = "";
  b.app->data.exportNotes();
  EXPECT_EQ(b.host->pickTitles, std::vector<std::string>{locales::NotesExportTitle()});
  EXPECT_EQ(b.host->saveDefaults, std::vector<std::string>{"notes.json"});
  EXPECT_EQ(b.host->fileExtensions.back(), std::vector<std::string>{"json"});
  EXPECT_FALSE(b.started("notes.export"));

  b.host->pickResult = "/tmp/out.json";
  b.app->data.exportNotes();
  ASSERT_TRUE(b.finish("notes.export"));
  EXPECT_EQ(b.notesSvc->exportedTo, std::vector<std::string>{"/tmp/out.json"});
  EXPECT_EQ(b.app->toastMsg, locales::NotesExported());

  b.host->pickErr = apperr::New(apperr::Kind::IO, "dialog.save", "no portal");
  b.app->data.exportNotes();
  EXPECT_FALSE(b.started("notes.export"));
  EXPECT_FALSE(b.app->errorMsg.empty());
}

// [SECTION] The settings window's Logging and Data sections

struct DataSettingsBench : testing::SettingsWindowed<DataBench> {
  explicit DataSettingsBench(std::shared_ptr<FakeDiagnostics> d = std::make_shared<FakeDiagnostics>())
      : SettingsWindowed(780, 1800, std::move(d)) {
    app->settingsWindow.settingsOpen = true;
    app->settingsWindow.settingsTab = SettingsTab::Advanced;
  }
  // Read after a fresh frame, as the tab's values land between frames.
  const ProbeItem* probe(std::string_view label) {
    frames();
    return SettingsWindowed::probe(label);
  }
};

TEST(DataSettings, TheButtonsRunTheirActions) {
  struct row {
    std::string label;
    const char* task;  // the task it starts, or the service call it makes
  } rows[] = {
      {locales::SettingsExportLogs(), "diagnostics.export"},
      {locales::SettingsPathCheck(), "diagnostics.path"},
      {locales::SettingsBackupNow(), "data.backup"},
      {locales::LogsRefresh(), "diagnostics.info"},
      {locales::SettingsOpenDataFolder(), "data-folder"},
      {locales::SettingsOpenLogs(), "log-folder"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.label);
    DataSettingsBench b;
    b.host->tasks.clear();
    b.diag->calls.clear();
    ASSERT_TRUE(b.click(r.label));
    if (std::string(r.task).find('.') != std::string::npos)
      EXPECT_TRUE(b.started(r.task));
    else
      EXPECT_EQ(b.diag->calls, std::vector<std::string>{r.task});
  }
}

TEST(DataSettings, AFolderThatWillNotOpenShowsTheBanner) {
  DataSettingsBench b;
  b.diag->dataFolderErr = NewError("no handler");
  ASSERT_TRUE(b.click(locales::SettingsOpenDataFolder()));
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsInternal() + " no handler");
}

TEST(DataSettings, FiguresAndTheNewestThreeBackups) {
  for (size_t count : {size_t{0}, size_t{5}}) {
    SCOPED_TRACE(count);
    auto d = std::make_shared<FakeDiagnostics>();
    model::SystemInfo info;
    info.Paths["userData"] = "/home/u/.local/share/Fernquill";
    info.DatabaseSize = 2048;
    info.SchemaVersion = 7;
    info.LogFiles = {FakeDiagnostics::file("a.log"), FakeDiagnostics::file("b.log")};
    d->info = info;
    std::vector<model::Backup> list;
    for (size_t i = 0; i < count; ++i) list.push_back(backupAt("/b/" + std::to_string(i), 1024 * (int64_t(i) + 1)));
    d->backups = list;
    DataSettingsBench b(d);
    ASSERT_TRUE(b.finish("diagnostics.info"));
    const ProbeItem* path = b.probe(locales::SettingsDataPath());
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->Color, "/home/u/.local/share/Fernquill");
    EXPECT_EQ(b.probe(locales::SettingsDatabaseSize())->Color, "2.0 KB");
    EXPECT_EQ(b.probe(locales::SettingsSchemaVersion())->Color, "7");
    EXPECT_NE(b.probe(locales::LogsCount(2)), nullptr);
    int rows = 0;
    for (const ProbeItem& p : b.app->probe)
      if (p.Color == "1.0 KB" || p.Color == "2.0 KB" || p.Color == "3.0 KB" || p.Color == "4.0 KB" ||
          p.Color == "5.0 KB")
        ++rows;
    // The database size row reads 2.0 KB too.
    EXPECT_EQ(rows, count > 0 ? 4 : 1);
  }
}

TEST(DataSettings, TheSearchPathResultShowsTheFirstCaseThatApplies) {
  model::PathCheck unsupported;
  unsupported.AppPath = "/usr/bin";
  model::PathCheck missing;
  missing.Supported = true;
  missing.LoginPath = "/a";
  for (int i = 1; i <= 8; ++i) missing.Missing.push_back("/opt/m" + std::to_string(i));
  model::PathCheck matches;
  matches.Supported = true;
  matches.LoginPath = "/usr/bin";
  struct row {
    const char* name;
    bool busy;
    std::string err;
    model::PathCheck check;
    std::string shown;
  } rows[] = {
      {"running", true, "boom", unsupported, locales::SettingsPathChecking()},
      {"failed", false, "Something failed", unsupported, "Something failed"},
      {"unsupported", false, "", unsupported, locales::SettingsPathUnsupported()},
      {"missing", false, "", missing, locales::SettingsPathMissing("8")},
      {"matches", false, "", matches, locales::SettingsPathOK()},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    DataSettingsBench b;
    b.app->data.pathBusy = r.busy;
    b.app->data.pathErr = r.err;
    b.app->data.pathCheck = r.check;
    EXPECT_NE(b.probe(r.shown), nullptr);
    const ProbeItem* check = b.probe(locales::SettingsPathCheck());
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->Enabled, !r.busy);
  }
  DataSettingsBench b;
  b.app->data.pathCheck = missing;
  EXPECT_NE(b.probe("/opt/m5"), nullptr);
  EXPECT_EQ(b.probe("/opt/m6"), nullptr) << "five entries are listed";
  ASSERT_TRUE(b.click(locales::SettingsPathCopy()));
  ASSERT_EQ(b.host->copied.size(), 1u);
  EXPECT_NE(b.host->copied[0].find("/opt/m8"), std::string::npos);
}

}  // namespace
}  // namespace fq::views
