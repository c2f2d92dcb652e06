// The diagnostics archive: the system record, the settings, a readme and every
// log file of the logs folder in one ZIP file.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "apperr/error.h"
#include "ctx/context.h"

namespace fq::logging {

inline constexpr std::string_view kNoLogsText = "No log files were present when this bundle was created.\n";

struct ExportOptions {
  std::string LogsDir;    // the folder whose ".log" files go into the archive
  std::string OutputDir;  // required
  // The system record in its JSON form; its "exportedAt" is set to now (UTC)
  // when missing, null, empty or the zero time.
  nlohmann::ordered_json SystemRecord = nlohmann::ordered_json::object();
  std::optional<nlohmann::ordered_json> SettingsDoc;  // "settings.json" when present
  std::string Readme;                                 // "README.txt" when not empty
};

// Writes "diagnostics-yyyymmdd-hhmmss.zip" into OutputDir and returns its full
// path. Entries, all Deflate-compressed, in this order: "system.json",
// "settings.json", "README.txt", the log files in name order, or "no-logs.txt"
// when there were none. The archive is built under a temporary name and only
// then moved to its own, so no partial archive is ever left under it.
Result<std::string> Export(const ctx::Context& ctx, ExportOptions options);

}  // namespace fq::logging
