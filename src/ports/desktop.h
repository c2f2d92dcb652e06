// Services of the desktop around a window; those whose screens are not built
// yet only say that the window has them.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/editor.h"
#include "model/note.h"
#include "ports/host.h"

namespace fq::ports {

// The user's notes in the local database.
class NotesAPI {
 public:
  virtual ~NotesAPI() = default;
  // The notes whose title or body holds `query` (all for an empty one), most recently updated first.
  virtual Result<std::vector<model::Note>> List(const ctx::Context&, std::string_view query) {
    (void)query;
    return NotConfigured("notes.list");
  }
  virtual Result<int> Count(const ctx::Context&) { return NotConfigured("notes.count"); }
  // The title is trimmed and the body loses its trailing line feeds before either is stored.
  virtual Result<model::Note> Create(const ctx::Context&, std::string_view title, std::string_view body) {
    (void)title, (void)body;
    return NotConfigured("notes.create");
  }
  virtual Result<model::Note> Update(const ctx::Context&, int64_t id, std::string_view title, std::string_view body) {
    (void)id, (void)title, (void)body;
    return NotConfigured("notes.update");
  }
  virtual Err Delete(const ctx::Context&, int64_t id) {
    (void)id;
    return NotConfigured("notes.delete");
  }
  // Writes every note as one JSON document to `path`.
  virtual Err ExportJSON(const ctx::Context&, const std::string& path) {
    (void)path;
    return NotConfigured("notes.export");
  }
};

// The external editors installed on this machine.
class EditorsAPI {
 public:
  virtual ~EditorsAPI() = default;
  // The installed editors in the order of the known-editor table; never fails.
  virtual std::vector<model::Editor> Detect() { return {}; }
  // Starts the editor on the absolute `path` at `line` (0 for none).
  virtual Err Open(const ctx::Context&, const std::string& id, const std::string& path, int line) {
    (void)id, (void)path, (void)line;
    return NotConfigured("editors.open");
  }
};

// The updater: its two switches, the time of its last check and a check now.
class UpdatesAPI {
 public:
  virtual ~UpdatesAPI() = default;
  virtual void SetAutomaticChecks(bool on) { (void)on; }
  virtual void SetAutomaticDownloads(bool on) { (void)on; }
  // The zero time when no check was made yet.
  virtual std::chrono::system_clock::time_point LastCheck() const { return {}; }
  // Whether the build names an update source; without one a check would
  // look at nothing.
  virtual bool Configured() const { return false; }
  // Starts a check inside the updater; returns at once.
  virtual void Check() {}
};

class ShortcutsAPI {
 public:
  virtual ~ShortcutsAPI() = default;
};

}  // namespace fq::ports
