// Records of an opened repository: the repository, the git executable, command records, recent entries,
// remotes and worktrees.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace fq::model {

// An operation that changed the index in steps and was cut short (the process
// was killed), as the next open found it. Action empty: there was none.
struct IndexRecovery {
  std::string Action;     // "stash-selection", "stage" or "unstage"
  bool Restored = false;  // the index is back as it was before the operation
};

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
  // Set by init when the path it was given reached Root through a symbolic
  // link: that path, so that the result can say where the repository went.
  std::string LinkedFrom;
  // What the open did about an interrupted index operation, for the window to tell.
  IndexRecovery Interrupted;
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

// A remote; neither address carries user information.
struct Remote {
  std::string Name;
  std::string FetchURL;
  std::string PushURL;  // empty when git lists none
};

// One worktree of a repository as git lists it.
struct WorktreeInfo {
  std::string Path;  // exactly as git lists it
  std::string Head;
  std::string Branch;  // without "refs/heads/"; empty when detached
  bool Bare = false;
  bool Detached = false;
  bool Locked = false;
  std::string LockReason;
  bool Current = false;  // the folder the repository was opened from
  bool Stale = false;    // the folder can no longer be examined
};

}  // namespace fq::model
