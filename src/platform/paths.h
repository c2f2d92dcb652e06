// The per-user folders of the application and the application's names.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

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
  std::string UserData;
  std::string Logs;
  std::string Cache;
  std::string Temp;
  std::string Resources;
  std::string Desktop;
  std::string Documents;

  // UserData joined with name.
  std::string File(std::string_view name) const;
  // The program's scratch folder inside Temp.
  std::string AppTemp() const;
  // "home", "userData", "logs", "cache", "temp" and "resources".
  std::map<std::string, std::string> Map() const;
};

// Resolves the folders, creating the user-data, logs and cache folders when
// missing. On failure the folders resolved so far are kept in the result.
std::pair<Paths, Err> Resolve();

}  // namespace fq::platform
