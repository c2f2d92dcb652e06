// Records of multi-file outcomes, recovery snapshots, lock files and LFS health.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fq::model {

// What a multi-file stage, unstage or discard did with each path.
struct BatchOutcome {
  std::string RepoID;
  std::string Action;
  std::vector<std::string> Succeeded;
  std::vector<std::string> Failed;
  std::vector<std::string> Skipped;
  std::map<std::string, std::string> FailureReasons;
  std::map<std::string, std::string> SkipReasons;
  bool Locked = false;

  bool Complete() const { return Failed.empty() && Skipped.empty(); }
  std::string FailureReason(const std::string& path) const {
    auto it = FailureReasons.find(path);
    return it == FailureReasons.end() ? std::string() : it->second;
  }
  std::string SkipReason(const std::string& path) const {
    auto it = SkipReasons.find(path);
    return it == SkipReasons.end() ? std::string() : it->second;
  }
};

// The progress record of a multi-file discard, kept on disk while it runs.
struct BatchJournal {
  std::string ID;
  std::string RepoID;
  std::vector<std::string> Paths;
  std::map<std::string, std::string> Status;  // path -> "pending", "succeeded" or "failed"
  std::chrono::system_clock::time_point CreatedAt{};
  std::chrono::system_clock::time_point UpdatedAt{};

  int Done() const {
    int n = 0;
    for (const auto& [path, state] : Status) n += state != "pending";
    return n;
  }
};

// A recovery snapshot; an empty ID means nothing was saved.
struct Snapshot {
  std::string ID;
  std::string RepoID;
  std::string Path;
  std::string Kind;
  std::string Action;
  int64_t Bytes = 0;
  int Files = 0;
  std::chrono::system_clock::time_point CreatedAt{};
};

// Words a lock failure's message carries when the git that made the lock is
// gone and nothing holds it: the window then says so and offers to clear it.
inline constexpr std::string_view kLockLeftOver = "left by a git that is no longer running";
// Words a refusal carries when the copy an action would keep is larger than
// the recovery store's share: the window may then offer to act without one.
inline constexpr std::string_view kTooLargeForStore = "does not fit the recovery store";

struct GitLock {
  std::string Rel;  // relative to the scanned folder, "/" separated
  std::chrono::system_clock::time_point ModTime{};
  int64_t Size = 0;
};

struct LFSHealth {
  bool Used = false;
  bool Installed = false;
  int Pending = 0;
};

}  // namespace fq::model
