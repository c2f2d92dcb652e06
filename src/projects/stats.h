// Per-repository statistics read from git's short status.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "ctx/context.h"

namespace fq::projects {

struct RepoStat {
  bool Upstream = false;
  int Ahead = 0;
  int Behind = 0;
  int Dirty = 0;
  base::SysTime Read{};  // when the reading started
  bool NotRepo = false;
  bool DetachedHead = false;
  // repoStamp of the repository taken before this reading started.
  std::string Stamp;

  friend bool operator==(const RepoStat&, const RepoStat&) = default;
};

RepoStat parsePorcelainBranch(std::string_view output);

// One reading; false when the command could not start, failed or was stopped.
std::pair<RepoStat, bool> statOf(const ctx::Context& ctx, const std::string& gitExe, const std::string& path);

}  // namespace fq::projects
