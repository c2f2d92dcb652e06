// Conflict-marker blocks of a conflicted file: parsing with stable ids,
// writing decisions back, and reading a path's unmerged index stages.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

struct ConflictBlock {
  std::string ID;  // 16 hex digits of the SHA-256 of Raw joined with "\n"
  int StartLine = 0;  // 1-based line of the opening marker
  std::vector<std::string> Raw;
  std::vector<std::string> Ours;
  std::vector<std::string> Theirs;
  std::vector<std::string> Base;
  std::string OursLabel;
  std::string TheirsLabel;
  std::string BaseLabel;
};

struct ConflictStages {
  bool Unmerged = false;
  bool Base = false;
  bool Ours = false;
  bool Theirs = false;
};

Result<std::vector<ConflictBlock>> ParseConflictBlocks(std::string_view content);
// Replaces the first block with `id` by `replacement`.
Result<std::string> ApplyConflictResult(std::string_view content, std::string_view id, std::string_view replacement);
// Writes each block by its chosen side ("ours", "theirs", "both", "base");
// blocks without a choice stay as they are.
Result<std::string> ApplyConflictChoices(std::string_view content, const std::map<std::string, std::string>& choices);
// Whether any line begins with an opening marker.
bool bytesContainConflictMarker(std::string_view content);
// The same for a file; false when it cannot be read or is not a regular file.
// Large files are scanned in pieces, never read whole.
bool FileHasConflictMarkers(const std::string& path);
ConflictStages ParseUnmerged(std::string_view out);
// Both sides of every block, ours first, markers and base sections dropped.
Result<std::string> mergeConflictMarkers(std::string_view content);

// [SECTION] conflicted files of the runner's repository

// The absolute file of a conflicted path (relative to `root`, or absolute),
// refused when it leaves the work tree, also through a symlinked folder, or
// is itself a symlink: git leaves a conflicted symlink as a symlink, and
// writing through it would change a file outside the repository.
Result<std::string> conflictFilePath(const std::string& root, const std::string& path);
Result<std::string> ReadConflictFile(const std::string& root, const std::string& path);
// Keeps the file's permission bits; the old content stays whole on failure.
Err WriteConflictFile(const std::string& root, const std::string& path, std::string_view data);

// The index stages present for one path.
Result<ConflictStages> ReadConflictStages(const ctx::Context& c, const Runner& r, const std::string& path);
// Resolves a whole file by "ours", "theirs" or "both" and stages it.
Err ResolveConflict(const ctx::Context& c, const Runner& r, const std::string& path, const std::string& choice);

}  // namespace fq::git
