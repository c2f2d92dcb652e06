// What merging one revision into another would do, computed with merge-tree
// without touching the work tree, the index or any ref.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/sync.h"

namespace fq::git {

// What merging the second revision into the first would leave: Target and
// Source are the two revisions as given, trimmed.
using MergePreviewResult = model::MergePreview;

const Err& ErrMergeTreeUnsupported();
const Err& ErrNoCommonHistory();

Result<MergePreviewResult> MergePreview(const ctx::Context& c, const Runner& r, const std::string& first,
                                        const std::string& second);
Err verifyCommit(const ctx::Context& c, const Runner& r, const std::string& revision);

struct MergeTreeOutput {
  std::string TreeOID;
  std::vector<std::string> Conflicts;
};
Result<MergeTreeOutput> ParseMergeTree(std::string_view out);
bool mergeTreeUnsupported(const Err& err);
bool unrelatedHistories(const Err& err);

}  // namespace fq::git
