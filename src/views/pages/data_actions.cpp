// The data, notes and diagnostics actions: each runs its service call as a
// named task and lands its result on the interface thread.
#include "views/pages/data_actions.h"
#include "views/frame/palette_command.h"

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"

namespace fq::views {

namespace {

struct diagnosticsLoad {
  model::SystemInfo info;
  std::vector<model::Backup> backups;
};

}  // namespace

void DataActions::reloadDiagnostics() {
  auto d = win->svc().Diagnostics;
  if (!d) return;
  win->background<diagnosticsLoad>(
      "diagnostics.info", {.quiet = true},
      [d](const ctx::Context& c) -> Result<diagnosticsLoad> {
        auto info = d->Info(c);
        if (!info.ok()) return info.error();
        diagnosticsLoad out{std::move(*info), {}};
        // A backup folder that cannot be listed leaves the list empty: the
        // record itself loaded.
        if (auto b = d->Backups(); b.ok()) out.backups = std::move(*b);
        return out;
      },
      [this](Result<diagnosticsLoad> r) {
        if (!r.ok()) {
          win->reportError(r.error());
          return;
        }
        info = std::move(r->info);
        backups = std::move(r->backups);
        infoLoaded = true;
        win->redraw();
      });
}

void DataActions::backupNow() {
  auto d = win->svc().Diagnostics;
  if (!d) return;
  win->background<model::Backup>(
      "data.backup", {}, [d](const ctx::Context& c) { return d->Backup(c); },
      [this](Result<model::Backup> r) {
        if (!r.ok()) {
          win->reportError(r.error());
          win->postToast(locales::ToastBackupFailed());
          return;
        }
        win->postToast(locales::ToastBackupDone());
        reloadDiagnostics();
      });
}

void DataActions::exportDiagnostics() {
  auto d = win->svc().Diagnostics;
  if (!d) return;
  win->background<std::string>(
      "diagnostics.export", {}, [d](const ctx::Context& c) { return d->Export(c); },
      [this](Result<std::string> r) {
        if (!r.ok()) {
          win->reportError(r.error());
          win->postToast(locales::LogsExportFailed());
          return;
        }
        if (ports::Host* host = win->windowHost()) {
          host->Copy(*r);
          host->Reveal(*r);
        }
        win->postToast(locales::LogsExportDone());
      });
}

void DataActions::checkGUIPath() {
  auto d = win->svc().Diagnostics;
  if (pathBusy || !d) return;
  pathBusy = true;
  pathErr.clear();
  win->redraw();
  win->background<model::PathCheck>(
      "diagnostics.path", {}, [d](const ctx::Context& c) { return d->PathCheck(c); },
      [this](Result<model::PathCheck> r) {
        pathBusy = false;
        if (!r.ok()) {
          pathErr = errorText(r.error());
          win->reportError(r.error());
          return;
        }
        win->clearError();
        pathCheck = std::move(*r);
      });
}

void DataActions::copyMissingPath() {
  if (pathCheck.Missing.empty()) return;
  if (ports::Host* host = win->windowHost()) host->Copy(base::Join(pathCheck.Missing, "\n"));
  win->postToast(locales::WorkbenchCopied());
  win->redraw();
}

void DataActions::openDataFolder() {
  auto d = win->svc().Diagnostics;
  Err err = d ? d->OpenDataFolder() : ports::NotConfigured("diagnostics.data");
  if (err) win->reportError(err);
  win->redraw();
}

void DataActions::openLogFolder() {
  auto d = win->svc().Diagnostics;
  Err err = d ? d->OpenLogFolder() : ports::NotConfigured("diagnostics.logs");
  if (err) win->reportError(err);
  win->redraw();
}

void DataActions::clearNotes() {
  auto d = win->svc().Diagnostics;
  if (!d) return;
  win->background<int64_t>(
      "data.clear-notes", {}, [d](const ctx::Context& c) { return d->ClearNotes(c); },
      [this](Result<int64_t> r) {
        if (!r.ok()) {
          win->reportError(r.error());
          return;
        }
        win->postToast(locales::SettingsClearNotesDone());
        selectedID = 0;
        reloadNotes("");
        reloadDiagnostics();
      });
}

std::string DataActions::noteTitle(int64_t id) const {
  auto it = std::find_if(notes.begin(), notes.end(), [id](const model::Note& n) { return n.ID == id; });
  return it == notes.end() ? locales::NotesUntitled() : it->Title;
}

void DataActions::requestDeleteNote(int64_t id) { win->requestConfirm(NoteConfirm{id}); }

void DataActions::deleteNote(int64_t id) {
  auto n = win->svc().Notes;
  if (!n) return;
  win->background(
      "notes.delete", {}, [n, id](const ctx::Context& c) { return n->Delete(c, id); },
      [this, id](Err err) {
        if (err) {
          win->reportError(err);
          return;
        }
        if (id == selectedID) selectedID = 0;
        win->postToast(locales::NotesDeleted());
        reloadNotes(notesQuery);
      });
}

void DataActions::exportNotes() {
  auto n = win->svc().Notes;
  ports::Host* host = win->windowHost();
  if (!n || !host) return;
  host->SaveFile(locales::NotesExportTitle(), "notes.json", {"json"}, [this, n](Result<std::string> picked) {
    if (!picked.ok()) {
      win->reportError(picked.error());
      win->redraw();
      return;
    }
    if (picked->empty()) return;
    win->background(
        "notes.export", {}, [n, path = *picked](const ctx::Context& c) { return n->ExportJSON(c, path); },
        [this](Err err) {
          if (err) {
            win->reportError(err);
            return;
          }
          win->postToast(locales::NotesExported());
        });
  });
}

void DataActions::reloadNotes(const std::string& query) {
  auto n = win->svc().Notes;
  if (!n) return;
  notesQuery = query;
  const uint64_t seq = searchSeq.fetch_add(1) + 1;
  win->background<std::vector<model::Note>>(
      "notes.list", {.quiet = true}, [n, query](const ctx::Context& c) { return n->List(c, query); },
      [this, seq](Result<std::vector<model::Note>> r) {
        if (searchSeq.load() != seq) return;
        if (!r.ok()) {
          win->reportError(r.error());
          return;
        }
        // Only the text goes: a banner's buttons belong to what raised them.
        win->setBanner("", win->banner().code);
        notes = std::move(*r);
        syncSelection();
        win->redraw();
      });
}

void DataActions::syncSelection() {
  int index = -1;
  for (size_t i = 0; i < notes.size(); ++i)
    if (notes[i].ID == selectedID) index = static_cast<int>(i);
  if (index < 0 && !notes.empty()) {
    index = 0;
    selectedID = notes[0].ID;
  }
  if (notes.empty()) {
    selectedID = 0;
    title.clear();
    body.clear();
    creating = false;
    index = -1;
  }
  selectedNote = index;
  if (index >= 0 && !dirty) {
    title = notes[static_cast<size_t>(index)].Title;
    body = notes[static_cast<size_t>(index)].Body;
    creating = false;
    dirty = false;
  }
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry DataActions::confirmEntry(const ClearNotesConfirm&) {
  return confirmEntryOf("iconTrash", true, ConfirmUndo::None, locales::SettingsClearNotesTitle(),
                        locales::SettingsClearNotesMessage(), "", locales::ActionDelete(), [this] { clearNotes(); });
}

ConfirmEntry DataActions::confirmEntry(const NoteConfirm& p) {
  return confirmEntryOf("iconTrash", true, ConfirmUndo::None, locales::NotesDeleteTitle(),
                        locales::NotesDeleteMessage(noteTitle(p.ID)), "", locales::ActionDelete(),
                        [this, id = p.ID] { deleteNote(id); });
}

void DataActions::paletteCommands(PaletteSink& sink) {
  if (win->svc().Notes)
    sink.add(paletteSlot::Notes, locales::NotesExportCommand(), "", "iconDownload", [this] { exportNotes(); });
}

}  // namespace fq::views
