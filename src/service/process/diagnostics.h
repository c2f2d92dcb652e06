// The diagnostics service: the system record, the diagnostics archive,
// database backups and compaction, and the log list and tail.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ctx/context.h"
#include "logging/logging.h"
#include "model/backup.h"
#include "model/system.h"
#include "platform/paths.h"
#include "version/version.h"
#include "ports/diagnostics.h"

namespace fq::config {
class Store;
}
namespace fq::logging {
class AppLogger;
}
namespace fq::store {
class DB;
}

namespace fq::service {

// States what the archive holds and leaves out, so a change to the archive's contents must be
// matched in this text.
inline constexpr const char* kDiagnosticsReadme =
    "This bundle was created by Fernquill's Diagnostics page.\n"
    "It contains application logs, panic.log, system.json and a copy of settings.json.\n"
    "It does not contain repository data, note bodies or credentials.\n";

// There is no constructor that takes the dependencies: the owner assigns the public fields before
// the first call, as the test fixture does. The methods are const and work on whatever those
// fields hold at the time.
class Diagnostics : public ports::DiagnosticsAPI {
 public:
  platform::Paths Paths;
  std::shared_ptr<logging::AppLogger> Logs;
  std::shared_ptr<config::Store> Config;
  std::shared_ptr<store::DB> DB;
  version::Info Version;
  // When set, it takes precedence over the number in Version: with Version at "0.1.0" and this at
  // "1.2.3", Info reports "1.2.3".
  std::string AppVersion;
  std::function<std::string()> Locale;
  std::function<std::string()> Region;

  Result<model::SystemInfo> Info(const ctx::Context& ctx) const override;
  // An unsupported platform is a success with Supported false, so callers must look at that flag
  // as well as at the result.
  Result<model::PathCheck> PathCheck(const ctx::Context& ctx) const override;
  // Writes the diagnostics archive and returns its path.
  Result<std::string> Export(const ctx::Context& ctx) const override;
  Result<model::Backup> Backup(const ctx::Context& ctx) const override;
  Result<std::vector<model::Backup>> Backups() const override;
  Result<int64_t> ClearNotes(const ctx::Context& ctx) const override;
  Err Vacuum(const ctx::Context& ctx) const;
  Err OpenDataFolder() const override;
  Err OpenLogFolder() const override;
  Result<std::vector<model::LogFile>> LogFiles() const override;
  // Takes a name as LogFiles lists it; the newest line comes last.
  Result<std::vector<std::string>> Tail(const std::string& name, int lines) const override;
  logging::Logger Logger() const;

  std::string backupsDir() const;
};

// The JSON form of the system record ("system.json").
nlohmann::ordered_json systemInfoJSON(const model::SystemInfo& info);

}  // namespace fq::service
