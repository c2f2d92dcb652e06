// Working-tree status (porcelain v2, NUL separated) and per-path line counts.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

struct FileStatus {
  std::string Path;
  std::string OrigPath;
  char32_t Index = '.';
  char32_t Worktree = '.';
  bool Untracked = false;
  bool Ignored = false;
  bool Conflict = false;
  bool Submodule = false;
  std::string ModeIndex;
  std::string ModeWorktree;
  std::string OIDIndex;
  std::string OIDWorktree;
  std::string Score;
};

struct StatusCounts {
  int Staged = 0;
  int Unstaged = 0;
  int Conflicted = 0;
};

struct Status {
  std::string Branch;
  std::string Upstream;
  std::string HeadOID;
  int Ahead = 0;
  int Behind = 0;
  bool Detached = false;
  bool Unborn = false;
  std::vector<FileStatus> Files;

  StatusCounts Counts() const;
};

struct Stat {
  int Additions = 0;
  int Deletions = 0;
  bool Binary = false;
};

// The status of the runner's repository, untracked files listed one by one.
Result<Status> ReadStatus(const ctx::Context& c, const Runner& r);
Status ParseStatus(std::string_view out);

// Added and deleted lines per path, of the index (staged) or the work tree. A
// renamed path is listed under its new and its old name.
Result<std::map<std::string, Stat>> NumStat(const ctx::Context& c, const Runner& r, bool staged);
std::map<std::string, Stat> ParseNumStat(std::string_view out);

}  // namespace fq::git
