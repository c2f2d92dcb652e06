// Helpers of status and diff reading shared with staging and history.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apperr/error.h"
#include "model/change.h"
#include "model/diff.h"

namespace fq::git {
struct Status;
}  // namespace fq::git

namespace fq::service {

// What a window is handed of a parsed diff: the file's whole counts in
// Additions and Deletions, and at most `cap` lines (all of them for a
// negative cap), cut as capDiffLines cuts.
model::Diff displayDiff(model::Diff&& d, int cap);
// Cuts the output of "diff --raw -z -p" into the raw records and the patch;
// false when it does not have that form.
bool splitRawAndPatch(std::string_view out, std::string_view& raw, std::string_view& patch);
// The lines a shown diff holds unless all are asked for: the working tree's
// diff and each file of a commit's detail.
inline constexpr int kDiffLineCap = 5000;
// Keeps at most `cap` lines across hunks: the hunk that crosses is cut, later ones dropped.
void capDiffLines(model::Diff& d, int cap);
model::Worktree buildWorktree(const std::string& repoID, const git::Status& s, const model::Operation& op, bool bare);
// The same, moving the paths out of the parsed status.
model::Worktree buildWorktree(const std::string& repoID, git::Status&& s, const model::Operation& op, bool bare);
struct repoState;
}  // namespace fq::service
namespace fq::ctx { class Context; }
namespace fq::service {
// The pathspecs the line count names for `paths`: git matches every pathspec
// against every index entry, so on a large tree sixty names cost more than
// the diffs they ask for. The paths of one folder are named by the folder
// ("dir/") where the last status held at most twice as many tracked changes
// in it (`changedInFolder`, by folder at any depth; null when unknown).
std::vector<std::string> numStatPathspecs(const std::vector<std::string>& paths,
                                          const std::unordered_map<std::string, size_t>* changedInFolder);
// The operation in progress, with its conflict count left for the caller.
model::Operation readOperation(const ctx::Context& c, repoState& st);
// Two whitespace-separated integers of "rev-list --left-right --count".
Result<model::CompareStats> parseCompareCounts(std::string_view out);

}  // namespace fq::service
