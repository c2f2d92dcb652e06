// Records of a conflicted file: its marker blocks, the outcome of a block
// write, its index stages and their texts, a whole-file resolution, and
// git's memory of resolutions.
#pragma once

#include <string>
#include <vector>

namespace fq::model {

// One conflict-marker block of the work-tree file; each section's lines are
// joined by "\n", a carriage return kept where the file has one.
struct ConflictBlock {
  std::string ID;  // 16 hex digits; identical blocks share one
  int StartLine = 0;  // 1-based line of the opening marker
  std::string Ours;
  std::string Theirs;
  std::string Base;
  std::string OursLabel;
  std::string TheirsLabel;
  std::string BaseLabel;  // empty when the block has no base section
};

// What a block-level write left in the file.
struct ConflictResult {
  std::vector<ConflictBlock> Blocks;
  bool Resolved = false;  // no block remains and the file was staged
};

// Which index stages a path has.
struct ConflictInfo {
  bool Unmerged = false;
  bool Base = false;
  bool Ours = false;
  bool Theirs = false;
};

// The three stages as text, each cut at kConflictSideLimit bytes.
struct ConflictSides {
  std::string Base;
  std::string Ours;
  std::string Theirs;
  bool Binary = false;  // a stage holds a NUL; the texts are then empty
  bool Truncated = false;
};

inline constexpr size_t kConflictSideLimit = 262144;

struct ResolveRequest {
  std::string RepoID;
  std::string Path;
  std::string Choice;  // "ours", "theirs" or "both"
};

// git's memory of conflict resolutions in one repository, as its rerere
// dialog shows it.
struct RerereStatus {
  bool Enabled = false;     // the repository's own rerere.enabled
  bool AutoUpdate = false;  // the repository's own rerere.autoupdate
  // Still waiting for a resolution: rerere's own list while it is on, else
  // the status's conflicted paths in status order.
  std::vector<std::string> Remaining;
  std::vector<std::string> Recorded;  // paths rerere tracks now
  bool HasConflict = false;           // the status has a conflicted path
};

}  // namespace fq::model
