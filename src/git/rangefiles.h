// The files a range or a pair of trees changes: the paths, each one's status
// letter and its line counts, with renames counted as a delete and an add.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// Path to status letter ("A", "M", "D", "T") of every file `head` changes over `base`.
Result<std::map<std::string, std::string>> RangeStatusLetters(const ctx::Context& c, const Runner& r,
                                                               const std::string& base, const std::string& head);

// The paths whose entries differ between two trees, recursively.
Result<std::vector<std::string>> TreeDiffPaths(const ctx::Context& c, const Runner& r, const std::string& a,
                                               const std::string& b);

struct RangeFileCount {
  std::string Added;    // as git prints it: "-" for a binary file
  std::string Deleted;  // likewise
  std::string Path;
};
// Line counts of every file `head` changes over `base`, in git's order.
Result<std::vector<RangeFileCount>> RangeFileCounts(const ctx::Context& c, const Runner& r, const std::string& base,
                                                    const std::string& head);

}  // namespace fq::git
