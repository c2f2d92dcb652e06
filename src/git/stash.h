// git's stash command lines: the list, an entry's files, and one command per
// operation (push, apply, pop, branch, drop, store).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "model/commit.h"
#include "model/sync.h"

namespace fq::git {

using Stash = model::Stash;
using StashFile = model::CommitFile;

Result<std::vector<Stash>> Stashes(const ctx::Context& c, const Runner& r);
std::vector<Stash> parseStashes(std::string_view out);
Err CreateStash(const ctx::Context& c, const Runner& r, const std::string& message, bool includeUntracked,
                bool stagedOnly, const std::vector<std::string>& paths);
// `restoreIndex` puts the entry's staged part back in the index too.
Err ApplyStash(const ctx::Context& c, const Runner& r, const std::string& stash, bool restoreIndex);
Err PopStash(const ctx::Context& c, const Runner& r, const std::string& stash, bool restoreIndex);
Err StashBranch(const ctx::Context& c, const Runner& r, const std::string& branch, const std::string& stash);
Err DropStash(const ctx::Context& c, const Runner& r, const std::string& stash);
Result<std::string> StashOID(const ctx::Context& c, const Runner& r, const std::string& stash);
Err StoreStash(const ctx::Context& c, const Runner& r, const std::string& message, const std::string& commit);
// Empty when there was nothing to stash.
Result<std::string> CreateStashCommit(const ctx::Context& c, const Runner& r, const std::string& message);
Result<std::vector<StashFile>> StashFiles(const ctx::Context& c, const Runner& r, const std::string& stash);
std::vector<StashFile> stashFilesFromPatch(std::string_view patch);
// Fails when there is no stash ref; callers read that as zero.
Result<int> StashCount(const ctx::Context& c, const Runner& r);
Result<int> StashFileCount(const ctx::Context& c, const Runner& r, const std::string& stash);

}  // namespace fq::git
