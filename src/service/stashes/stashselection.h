// Steps shared by the partial stash and the restore of chosen parts of a
// stash entry: selections and operations normalised, counts and complements
// over a parsed diff, the version gate and the whole-file source choice.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/change.h"
#include "model/diff.h"
#include "model/stashselection.h"

namespace fq::git {
class Runner;
}  // namespace fq::git

namespace fq::service {

inline constexpr size_t kStashSelectionPaths = 200;
inline constexpr size_t kStashSelectionOps = 2000;

struct stashSelectionPath {
  std::string path;
  bool whole = false;
  std::vector<model::DiffOp> ops;
  std::string expected;
};

struct stashHunkAcc {
  bool whole = false;
  std::set<int> lines;
};

struct stashSelectionCounts {
  int64_t hunks = 0;
  int64_t additions = 0;
  int64_t deletions = 0;
};

// How a normalisation reports its refusals: the op of every refusal, and the
// error of two different expected fingerprints for one path.
struct stashNormalizeRules {
  std::string op;
  bool opFailureIsInvalidHunk = false;  // any operation refusal reads "invalid hunk"
  std::function<Err(const std::string& path)> conflictingExpected;
};

Result<std::vector<stashSelectionPath>> normalizeStashSelections(const std::vector<model::StashPathSelection>& in,
                                                                 const stashNormalizeRules& rules);
Result<std::vector<model::DiffOp>> normalizeStashOps(const std::vector<model::DiffOp>& ops, std::string_view op);
std::vector<model::DiffOp> normalizeStashOpsUnchecked(const std::vector<model::DiffOp>& ops);
std::vector<model::DiffOp> stashOpsFromAcc(const std::map<int, stashHunkAcc>& acc);
stashSelectionCounts stashSelectionStats(const stashSelectionPath& p, const model::Diff& d);
std::vector<model::DiffOp> complementStashOps(const stashSelectionPath& p, const model::Diff& d);

// Trimmed "major.minor[...]" at least major.minor; false for text that is not.
bool gitVersionAtLeast(std::string_view version, int major, int minor);

// Groups paths by their source, sources in first-appearance order, paths in
// order inside a group.
std::vector<std::pair<std::string, std::vector<std::string>>> groupBySource(
    const std::vector<std::pair<std::string, std::string>>& pathSources);

// `git restore --source=<source> --worktree -- <paths>`.
Err restoreFromSource(const ctx::Context& c, const git::Runner& r, const std::string& source,
                      const std::vector<std::string>& paths);

}  // namespace fq::service
