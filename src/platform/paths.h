// The per-user folders of the application and the application's names.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "apperr/error.h"

namespace fq::platform {

// Sets the application name ("Fernquill") that the per-user folders derive
// from; start-up calls it before anything else.
void SetAppName(std::string name);
std::string AppName();
// The reverse-domain package identifier the build sets, else the application name.
std::string AppID();

struct Paths {
  std::string Home;
  std::string Config;    // settings and window state
  std::string UserData;  // database, backups, recovery snapshots, exports
  std::string Logs;
  std::string Cache;
  std::string Temp;
  std::string Resources;
  std::string Desktop;
  std::string Documents;

  // UserData joined with name.
  std::string File(std::string_view name) const;
  // Config joined with name.
  std::string ConfigFile(std::string_view name) const;
  // Where the database backups are kept.
  std::string Backups() const;
  // The program's scratch folder inside Temp.
  std::string AppTemp() const;
  // "home", "config", "userData", "logs", "cache", "temp" and "resources".
  std::map<std::string, std::string> Map() const;
};

// Resolves the folders, creating the config, user-data and logs folders when
// missing. On failure the folders resolved so far are kept in the result.
std::pair<Paths, Err> Resolve();

// One file or folder entry that earlier versions kept in the data folder.
struct MovedFile {
  std::string From, To;
  Err Error;  // set when it stayed at its old place
};

// Moves what earlier versions kept in the user-data folder (settings, window
// state, log files) to the folders it belongs in now. An entry whose new place
// is taken stays where it is. Runs once per start, before anything opens
// those files; returns what it found, for the log.
std::vector<MovedFile> MoveFromOldPlaces(const Paths& p);

}  // namespace fq::platform
