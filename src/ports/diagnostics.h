// Diagnostics: the log folder and the stored data's upkeep.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/backup.h"
#include "model/system.h"
#include "ports/host.h"

namespace fq::ports {

class DiagnosticsAPI {
 public:
  virtual ~DiagnosticsAPI() = default;
  // Fails only when the database cannot say what it holds.
  virtual Result<model::SystemInfo> Info(const ctx::Context&) const { return NotConfigured("diagnostics.info"); }
  // The database backups, newest first; none when the folder does not exist yet.
  virtual Result<std::vector<model::Backup>> Backups() const { return NotConfigured("store.backup.list"); }
  // Keeps the newest five.
  virtual Result<model::Backup> Backup(const ctx::Context&) const { return NotConfigured("data.backup"); }
  // Writes the diagnostics archive and returns its full path.
  virtual Result<std::string> Export(const ctx::Context&) const { return NotConfigured("diagnostics.export"); }
  virtual Result<model::PathCheck> PathCheck(const ctx::Context&) const { return NotConfigured("diagnostics.path"); }
  virtual Err OpenDataFolder() const { return NotConfigured("diagnostics.data"); }
  virtual Err OpenLogFolder() const { return NotConfigured("diagnostics.logs"); }
  // The log files, newest first.
  virtual Result<std::vector<model::LogFile>> LogFiles() const { return NotConfigured("logs.list"); }
  // The last `lines` lines of the log file `name`; names outside the log folder are refused.
  virtual Result<std::vector<std::string>> Tail(const std::string& name, int lines) const {
    (void)name, (void)lines;
    return NotConfigured("logs.tail");
  }
  // How many notes it removed.
  virtual Result<int64_t> ClearNotes(const ctx::Context&) const { return NotConfigured("data.clear-notes"); }
};

}  // namespace fq::ports
