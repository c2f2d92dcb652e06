// One entry of the history-rewrite log kept per repository.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace fq::model {

enum class RewriteKind { Amend, Reword, Squash, Split, Rebase, Other };

// The kind a logged rewrite's stored text names.
inline RewriteKind ParseRewriteKind(std::string_view kind) {
  if (kind == "amend") return RewriteKind::Amend;
  if (kind == "reword") return RewriteKind::Reword;
  if (kind == "squash") return RewriteKind::Squash;
  if (kind == "split") return RewriteKind::Split;
  if (kind == "rebase") return RewriteKind::Rebase;
  return RewriteKind::Other;
}

struct Rewrite {
  int64_t ID = 0;
  std::string RepoID;
  std::string Kind;  // "amend", "reword", "squash", "split" or "rebase", as stored
  RewriteKind Type = RewriteKind::Other;  // Kind, read once where the log is read or written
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
  // For a "!" pair: the comparison of the two patches that git prints under
  // the pair line, its indent removed; empty for the other markers.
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
