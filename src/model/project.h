// The project catalogue as the screens see it: repositories, their
// statistics and one published snapshot.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/text.h"

namespace fq::model {

// One catalogued repository. A default-constructed SysTime is the zero time.
struct ProjectRepo {
  std::string Path;    // cleaned, links resolved; the catalogue's key
  std::string Name;    // last element of Path
  std::string Remote;  // origin address without user information
  std::string Branch;  // short branch, "HEAD" when detached, full ref outside refs/heads/
  base::SysTime Mtime{};

  friend bool operator==(const ProjectRepo&, const ProjectRepo&) = default;
};

struct ProjectStat {
  bool Upstream = false;
  int Ahead = 0;
  int Behind = 0;
  int Dirty = 0;
  bool DetachedHead = false;
  bool NotRepo = false;

  friend bool operator==(const ProjectStat&, const ProjectStat&) = default;
};

struct ProjectSnapshot {
  std::vector<ProjectRepo> Repos;
  std::vector<std::string> Roots;
  std::vector<std::string> Hidden;
  bool Scanning = false;
  bool Stale = false;
  base::SysTime ScannedAt{};
  std::string Err;
  uint64_t Version = 0;
  std::map<std::string, ProjectStat> Stats;
};

}  // namespace fq::model
