// Records of an opened repository: the repository, the git executable, command records and recent entries.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace fq::model {

// The opened repository as the interface sees it.
struct Repo {
  std::string ID;
  std::string Root;
  std::string GitRoot;
  std::string GitDir;
  std::string Name;
  std::string Branch;
  std::string Head;
  std::string GitVersion;
  bool Bare = false;
  bool Shallow = false;
  bool Worktree = false;
  bool Unborn = false;
  bool Detached = false;
};

struct GitBinary {
  std::string Path;
  std::string Version;
};

// One git command that ran for a repository, as the output log shows it.
struct CommandRecord {
  std::vector<std::string> Args;
  int ExitCode = 0;
  std::string Stderr;
  int64_t DurationMS = 0;
  std::chrono::system_clock::time_point At{};
};

// One entry of the recent-repositories list.
struct RecentRepo {
  std::string Path;
  std::string Name;
  std::string Branch;
  std::chrono::system_clock::time_point OpenedAt{};
};

}  // namespace fq::model
