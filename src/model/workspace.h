// Records of the workspace: many repository folders read, synced and searched
// at once by plain path, never through an open repository.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace fq::model {

// One folder's one-line state. With Error set only Path, Name and AvatarSeed
// are filled.
struct WorkspaceRepo {
  std::string Path;
  std::string Name;
  std::string AvatarSeed;
  std::string Branch;  // empty when detached
  bool Detached = false;
  int64_t Dirty = 0;
  int64_t Staged = 0;
  int64_t Untracked = 0;
  int64_t Ahead = 0;
  int64_t Behind = 0;
  std::string LastHash;
  std::string LastSubject;
  std::string LastAuthor;
  std::chrono::system_clock::time_point LastAt{};  // zero without a commit
  std::string Operation;                           // "rebase", "am", "merge", ... or empty
  int64_t StashCount = 0;
  std::string Error;
  // Files were read without the filter their attributes name (the folder was
  // never opened, so its filters do not run): `Dirty` may count some that
  // are unchanged.
  bool Approximate = false;
};

struct WorkspaceActivityCommit {
  std::string RepoPath;
  std::string RepoName;
  std::string AvatarSeed;
  std::string Hash;
  std::string Short;
  std::string Subject;
  std::string Author;
  std::chrono::system_clock::time_point Time{};
  std::vector<std::string> Refs;
};

struct WorkspaceActivityError {
  std::string Path;
  std::string Name;
  std::string Code;
};

struct WorkspaceActivity {
  std::vector<WorkspaceActivityCommit> Commits;
  std::vector<WorkspaceActivityError> Errors;
  int64_t Repos = 0;
  int64_t Total = 0;
  bool Truncated = false;
};

struct BulkSyncResult {
  std::string Path;
  std::string Name;
  bool OK = false;
  bool Skipped = false;
  std::string Reason;
  std::string Message;
  int64_t Ahead = 0;
  int64_t Behind = 0;
  std::string Error;
};

struct BulkSyncReport {
  std::string Op;
  int64_t Total = 0;
  int64_t OK = 0;
  int64_t Skipped = 0;
  int64_t Failed = 0;
  bool Cancelled = false;
  std::chrono::nanoseconds Duration{0};
  std::vector<BulkSyncResult> Results;
};

struct WorkspaceCodeSearchOptions {
  bool Regex = false;
  bool CaseSensitive = false;
  std::string PathFilter;
};

struct WorkspaceCodeMatch {
  std::string RepoPath;
  std::string RepoName;
  std::string AvatarSeed;
  std::string File;
  int64_t Line = 0;
  std::string Preview;
};

struct WorkspaceCodeError {
  std::string Path;
  std::string Name;
  std::string Code;
};

struct WorkspaceCodeSearch {
  std::vector<WorkspaceCodeMatch> Matches;
  std::vector<WorkspaceCodeError> Errors;
  int64_t Repos = 0;
  bool Truncated = false;
};

}  // namespace fq::model
