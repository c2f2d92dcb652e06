// The diagnostics system record, the log-file entry it lists and the
// search-path check shown on the data page.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"

namespace fq::model {

struct LogFile {
  std::string Name;  // without folder
  int64_t Size = 0;
  base::SysTime ModTime{};
};

struct SystemInfo {
  std::string AppVersion;
  std::string Commit;     // left out of the JSON form when empty
  std::string BuildDate;  // left out of the JSON form when empty
  std::string OS;
  std::string Arch;
  std::string Locale;
  std::string Region;
  int64_t ConfigVersion = 0;
  int SchemaVersion = 0;
  int64_t DatabaseSize = 0;
  std::map<std::string, std::string> Paths;  // "home", "userData", "logs", "cache", "temp", "resources"
  std::vector<LogFile> LogFiles;
  base::SysTime ExportedAt{};  // UTC
};

struct PathCheck {
  bool Supported = false;
  std::string AppPath;
  std::string LoginPath;
  std::vector<std::string> Missing;
};

}  // namespace fq::model
