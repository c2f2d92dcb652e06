// A plan for splitting one commit into several, and what the split did.
#pragma once

#include <string>
#include <vector>

namespace fq::model {

// A file of the commit's diff (its new path for a rename), whole or by the
// positions of chosen hunks in the file's hunk list.
struct SplitSelection {
  std::string Path;
  bool Whole = false;
  std::vector<int> HunkIndexes;
};

// One new commit: its message and what it takes.
struct SplitGroup {
  std::string Message;
  std::vector<SplitSelection> Selections;
};

// The new commits in the order they are made; the first is the oldest.
struct SplitPlan {
  std::vector<SplitGroup> Groups;
  // The remainder's message as the user left it; empty keeps the original's.
  std::string RemainderMessage;
};

// Also returned beside a failure: what was done before it.
struct SplitResult {
  std::string BackupRef;
  std::string Original;
  std::string Tree;
  std::vector<std::string> Commits;
};

}  // namespace fq::model
