// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "model/backup.h"
#include "model/note.h"
#include "model/system.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What the settings window and the logs and about pages show of the data
// actions and start.
struct DataActionsFace {
  virtual const model::SystemInfo& systemInfo() const = 0;
  // The database backups, newest first.
  virtual const std::vector<model::Backup>& shownBackups() const = 0;
  // The last check of the program's search path: its result, whether it runs and why it failed.
  virtual const model::PathCheck& shownPathCheck() const = 0;
  virtual bool pathChecking() const = 0;
  virtual const std::string& pathCheckError() const = 0;
  virtual void reloadDiagnostics() = 0;
  virtual void backupNow() = 0;
  virtual void exportDiagnostics() = 0;
  virtual void checkGUIPath() = 0;
  virtual void copyMissingPath() = 0;
  virtual void openDataFolder() = 0;
  virtual void openLogFolder() = 0;

 protected:
  ~DataActionsFace() = default;
};

}  // namespace fq::views
