// One entry of the history-rewrite log kept per repository.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"

namespace fq::model {

struct Rewrite {
  int64_t ID = 0;
  std::string RepoID;
  std::string Kind;  // "amend", "reword", "squash", "split" or "rebase"
  std::string OldBase;
  std::string OldTip;
  std::string NewBase;
  std::string NewTip;
  base::SysTime CreatedAt{};  // stored in milliseconds

  friend bool operator==(const Rewrite&, const Rewrite&) = default;
};

// One pair line of git's range-diff: positions are 0 and hashes empty for a
// side git fills with dashes.
struct RangeDiffEntry {
  std::string Status;  // "=", "!", "<" or ">"
  int OldIndex = 0;
  int NewIndex = 0;
  std::string OldHash;
  std::string NewHash;
  std::string Subject;
  std::string Raw;
  // How the patch changed, for a "!" pair: git's lines under the pair line.
  std::string Diff;
};

// The comparison of one logged rewrite's old and new range; rebuilt on each request.
struct RangeDiff {
  std::string OldRange;
  std::string NewRange;
  std::vector<RangeDiffEntry> Entries;
  std::string Raw;
};

}  // namespace fq::model
