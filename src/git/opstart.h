// Starting a merge, rebase, cherry-pick or revert, and moving the operation
// in progress on with continue, skip or abort.
#pragma once

#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

// Squash wins over no-fast-forward.
Err MergeInto(const ctx::Context& c, const Runner& r, const std::string& branch, bool noFastForward, bool squash);
Err Merge(const ctx::Context& c, const Runner& r, const std::string& branch);
Err Rebase(const ctx::Context& c, const Runner& r, const std::string& upstream);
Err CherryPick(const ctx::Context& c, const Runner& r, const std::string& commit);
Err CherryPickMany(const ctx::Context& c, const Runner& r, const std::vector<std::string>& commits);
Err Revert(const ctx::Context& c, const Runner& r, const std::string& commit);
Err RevertMany(const ctx::Context& c, const Runner& r, const std::vector<std::string>& commits);
Err RevertMerge(const ctx::Context& c, const Runner& r, const std::string& commit, int parent);

// Each reads the operation in progress once and runs the one command that fits it.
Err ContinueOperation(const ctx::Context& c, const Runner& r);
Err SkipOperation(const ctx::Context& c, const Runner& r);
Err AbortOperation(const ctx::Context& c, const Runner& r);

inline constexpr std::string_view kNoEditorEnv = "GIT_EDITOR=true";

// An interactive rebase onto `base` (or of every commit, with `root`) whose
// plan `sequenceEditor`, a shell command, writes; no other editor opens.
Err StartInteractiveRebase(const ctx::Context& c, const Runner& r, const std::string& base, bool root,
                           bool noAutosquash, const std::string& sequenceEditor);
// Continues the rebase without opening an editor for the message.
Err ContinueRebase(const ctx::Context& c, const Runner& r);
Err AbortRebase(const ctx::Context& c, const Runner& r);

}  // namespace fq::git
