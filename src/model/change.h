// Records of the working-tree status: the operation in progress, changed paths and requests over them.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace fq::model {

enum class OperationKind { None, Rebase, Am, Merge, CherryPick, Revert, Bisect, Other };

// The kind an operation's text names; the text is what the status, the
// workspace list and the automation server carry.
inline OperationKind ParseOperationKind(std::string_view kind) {
  if (kind.empty()) return OperationKind::None;
  if (kind == "rebase") return OperationKind::Rebase;
  if (kind == "am") return OperationKind::Am;
  if (kind == "merge") return OperationKind::Merge;
  if (kind == "cherry-pick") return OperationKind::CherryPick;
  if (kind == "revert") return OperationKind::Revert;
  if (kind == "bisect") return OperationKind::Bisect;
  return OperationKind::Other;
}

// The git operation in progress ("rebase", "am", "merge", "cherry-pick", "revert", "bisect" or none).
struct Operation {
  std::string Kind;
  OperationKind Type() const { return ParseOperationKind(Kind); }
  int Step = 0;
  int Total = 0;
  int Conflicts = 0;
  std::string Detail;
  std::vector<std::string> Todos;
  std::string Stopped;
  bool EditStop = false;

  bool Empty() const { return Kind.empty(); }
};

// One changed path of the status.
struct Change {
  std::string Path;
  std::string OldPath;
  std::string Index;
  std::string Worktree;
  bool Staged = false;
  bool Unstaged = false;
  bool Untracked = false;
  bool Conflict = false;
  bool Submodule = false;
  bool Binary = false;
  bool LFS = false;
  int Additions = 0;
  int Deletions = 0;
  std::string StatusLetter;
  std::chrono::system_clock::time_point ModTime{};
};

// Where HEAD stands and how far its branch is from the upstream, as the
// status reads them.
struct BranchState {
  std::string Branch;
  std::string Upstream;
  std::string Head;
  int Ahead = 0;
  int Behind = 0;
  bool Detached = false;
  bool Unborn = false;
};

// The working-tree status of one repository.
struct Worktree : BranchState {
  std::string RepoID;
  bool Bare = false;
  model::Operation Operation;
  std::vector<Change> Changes;
  int Staged = 0;
  int Unstaged = 0;
  int Conflicts = 0;
  std::chrono::system_clock::time_point ScannedAt{};
};

struct DiffRequest {
  std::string RepoID;
  std::string Path;
  bool Staged = false;
  int Context = -1;  // negative: the diffContext setting
  std::string OldRev;
  std::string NewRev;
  bool NoTruncate = false;
  bool IgnoreWhitespace = false;
};

// Stage or unstage one file, one hunk, or chosen lines of a hunk.
struct StageRequest {
  std::string RepoID;
  std::string Path;
  int Hunk = -1;  // negative: the whole file
  std::vector<int> Lines;
  bool Unstage = false;
  std::string Expected;  // diff fingerprint; empty skips the staleness test
  // The shown diff ignored white space, so its hunks are not the ones a patch
  // would be built from; only whole files can be staged then.
  bool IgnoreWhitespace = false;
};

// One entry of a staging plan.
struct DiffOp {
  int Hunk = 0;
  std::vector<int> Lines;  // empty: the whole hunk
};

}  // namespace fq::model
