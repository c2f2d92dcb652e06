// Leftover ".lock" files inside a git folder: the scan and their removal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "base/text.h"
#include "model/batch.h"

namespace fq::git {

using LockFile = model::GitLock;

inline constexpr size_t kMaxLockFiles = 200;
inline constexpr int kLockScanDepth = 6;

// Sorted by Rel; at most kMaxLockFiles. A path that is not a folder gives none.
Result<std::vector<LockFile>> LockFiles(const std::string& gitDir);
struct RemovedLocks {
  std::vector<LockFile> Removed;
  fq::Err Error;  // the first failure other than a file already gone
};
// Deletes what LockFiles finds; the failure of the scan itself comes back in
// Error with nothing removed.
RemovedLocks RemoveLockFiles(const std::string& gitDir);

}  // namespace fq::git
