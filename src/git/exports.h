// Patches and archives other programs read: format-patch of one commit or a
// range, a portable patch of the uncommitted changes, a ZIP of a commit's tree,
// and mailboxes applied back with am.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// The mailbox text of format-patch on standard output, without signature or
// colour and with the standard prefixes.
Result<std::string> FormatCommitPatch(const ctx::Context& c, const Runner& r, const std::string& commit);
Result<std::string> FormatRangePatch(const ctx::Context& c, const Runner& r, const std::string& range);
// Every commit from the root up to `end`.
Result<std::string> FormatPatchFromRoot(const ctx::Context& c, const Runner& r, const std::string& end);
// The uncommitted changes against HEAD (only what is staged, before the first
// commit), binary ones included, limited to `path` when given; no external
// diff or textconv runs, so the patch applies anywhere.
Result<std::string> ChangesPatch(const ctx::Context& c, const Runner& r, bool unborn, const std::string& path);
// What is staged for `paths` (read literally), binary changes included.
Result<std::string> StagedPatch(const ctx::Context& c, const Runner& r, const std::vector<std::string>& paths);
// The whole patch of `paths` (read literally) from `from` to `to`, binary
// changes included, in the one form apply reads back whatever the user's
// diff settings say.
Result<std::string> RevisionPatch(const ctx::Context& c, const Runner& r, const std::string& from, const std::string& to,
                                  const std::vector<std::string>& paths);
Err ArchiveZip(const ctx::Context& c, const Runner& r, const std::string& commit, const std::string& output);
// A conflict leaves the am in progress.
Err ApplyMailbox(const ctx::Context& c, const Runner& r, std::string_view mailbox);

}  // namespace fq::git
