// Working-tree status (porcelain v2, NUL separated) and per-path line counts.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/change.h"

namespace fq::git {

// An object id kept in place (SHA-1 or SHA-256 hex): a status of 100,000 rows
// then costs no heap block for its two ids per row.
class ObjectID {
 public:
  ObjectID() = default;
  explicit ObjectID(std::string_view hex) {
    size_ = static_cast<uint8_t>(std::min(hex.size(), hex_.size()));
    hex.copy(hex_.data(), size_);
  }
  std::string_view view() const { return {hex_.data(), size_}; }
  bool empty() const { return size_ == 0; }
  bool operator==(std::string_view other) const { return view() == other; }
  friend std::ostream& operator<<(std::ostream& os, const ObjectID& id) { return os << id.view(); }

 private:
  std::array<char, 64> hex_{};
  uint8_t size_ = 0;
};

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
  ObjectID OIDIndex;
  ObjectID OIDWorktree;
  std::string Score;
};

struct StatusCounts {
  int Staged = 0;
  int Unstaged = 0;
  int Conflicted = 0;
};

struct Status : model::BranchState {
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

// What staging needs of the work tree, without the HEAD-to-index half of a
// status (on a large tree about half of its time): the tracked paths whose
// file differs from the index, each with its letter ('U' for unmerged), and
// the untracked paths, one by one.
struct WorktreeChanges {
  std::vector<std::pair<char, std::string>> Tracked;
  std::vector<std::string> Untracked;
};
Result<WorktreeChanges> ReadWorktreeChanges(const ctx::Context& c, const Runner& r);
// `diff` is `diff --name-status -z`, `others` is `ls-files -z --others`.
WorktreeChanges ParseWorktreeChanges(std::string_view diff, std::string_view others);

// Added and deleted lines per path, of the index (staged) or the work tree. A
// renamed path is listed under its new and its old name. With `paths`, only
// those are counted (each taken literally, one ending in '/' as its folder;
// a rename needs both its names).
Result<std::unordered_map<std::string, Stat>> NumStat(const ctx::Context& c, const Runner& r, bool staged,
                                                      const std::vector<std::string>& paths = {});
std::unordered_map<std::string, Stat> ParseNumStat(std::string_view out);

// The ignored paths of the work tree as a removal of them would take them: a
// folder git sees as a nested repository is one entry.
Result<std::vector<std::string>> IgnoredFiles(const ctx::Context& c, const Runner& r);
// The ignored paths at or under `paths`, read literally, as IgnoredFiles gives them.
Result<std::vector<std::string>> IgnoredFilesUnder(const ctx::Context& c, const Runner& r,
                                                   const std::vector<std::string>& paths);
// The untracked, not ignored entries, a folder that holds no tracked file as
// one entry ending in "/".
Result<std::vector<std::string>> UntrackedEntries(const ctx::Context& c, const Runner& r);
// Every untracked file, ignored ones included, one by one.
Result<std::vector<std::string>> UntrackedAndIgnoredFiles(const ctx::Context& c, const Runner& r);
// The untracked, not ignored paths as full names from the top of the work
// tree, a line at a time.
Err StreamUntrackedFiles(const ctx::Context& c, const Runner& r, const LineFunc& line);

}  // namespace fq::git
