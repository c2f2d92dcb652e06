// The data, notes and diagnostics actions of a window: the diagnostics record
// and the database backups the settings window and the pages show, backups,
// the diagnostics archive, the search-path check, and the notes list with its
// deletions and export. The buttons live elsewhere (the settings window's
// Logging and Data sections, the logs and about pages, the menu and the tray).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "model/backup.h"
#include "model/note.h"
#include "model/system.h"
#include "views/frame/window_context.h"
#include "views/pages/data_actions_face.h"

namespace fq::views {

class PaletteSink;

struct DataActionsLinks {
  // The window context, set when the window is made.
  Link<WindowContext> win;
};

class DataActions : public DataActionsFace, public DataActionsLinks {
 public:
  explicit DataActions(const DataActionsLinks& links) : DataActionsLinks(links) {}

  // ---- diagnostics ----
  model::SystemInfo info;
  bool infoLoaded = false;
  std::vector<model::Backup> backups;  // newest first
  model::PathCheck pathCheck;
  bool pathBusy = false;
  std::string pathErr;

  // ---- notes ----
  std::vector<model::Note> notes;
  std::string notesQuery;
  int selectedNote = -1;
  int64_t selectedID = 0;
  std::string title, body;
  bool creating = false, dirty = false;
  std::atomic<uint64_t> searchSeq{0};

  // The record and the backups read again; the backups only after the record loaded.
  void reloadDiagnostics() override;
  void backupNow() override;
  // The archive's path goes to the clipboard and is shown in the file manager.
  void exportDiagnostics() override;
  // A second press while a check runs is ignored.
  void checkGUIPath() override;
  void copyMissingPath() override;
  void openDataFolder() override;
  void openLogFolder() override;
  const model::SystemInfo& systemInfo() const override { return info; }
  const std::vector<model::Backup>& shownBackups() const override { return backups; }
  const model::PathCheck& shownPathCheck() const override { return pathCheck; }
  bool pathChecking() const override { return pathBusy; }
  const std::string& pathCheckError() const override { return pathErr; }
  void clearNotes();
  // The confirmation of kind "note" for that note.
  void requestDeleteNote(int64_t id);
  void deleteNote(int64_t id);
  // Asks where to, then writes every note there.
  void exportNotes();
  void reloadNotes(const std::string& query);
  // Follows `selectedID` into the list just loaded; unsaved editor text stays.
  void syncSelection();
  // The title a note's confirmation names: its own, or "Untitled note".
  std::string noteTitle(int64_t id) const;

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const ClearNotesConfirm& p);
  ConfirmEntry confirmEntry(const NoteConfirm& p);

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);
};

}  // namespace fq::views
