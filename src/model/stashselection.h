// Requests and results of the partial stash and of restoring chosen parts of a stash entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/batch.h"
#include "model/change.h"

namespace fq::model {

// The chosen part of one file: the whole file, or hunks and lines of its diff
// (the unstaged diff for a partial stash, the stash entry's diff for a restore).
struct StashPathSelection {
  std::string Path;
  bool Whole = false;
  std::vector<DiffOp> Ops;  // excludes Whole
  std::string Expected;     // the shown diff's fingerprint; empty skips the test
};

struct StashSelectionRequest {
  std::string RepoID;
  std::string Message;  // blank: "Partial stash"
  std::vector<StashPathSelection> Paths;
};

struct StashSelectionResult {
  std::string Ref;  // always "stash@{0}"
  std::string Message;
  int64_t Files = 0;
  int64_t Hunks = 0;
  int64_t Additions = 0;
  int64_t Deletions = 0;
  model::Snapshot Snapshot;
};

struct RestoreStashSelectionRequest {
  std::vector<StashPathSelection> Paths;
};

// Also returned, filled as far as the call got, with most failures.
struct RestoreStashSelectionResult {
  std::string Ref;
  int64_t Files = 0;
  int64_t Hunks = 0;
  int64_t Additions = 0;
  int64_t Deletions = 0;
  std::vector<std::string> Paths;
  std::vector<std::string> Skipped;
  std::vector<std::string> Conflicts;
  model::Snapshot Snapshot;
};

}  // namespace fq::model
