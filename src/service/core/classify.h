// Turning git failures into application error codes.
#pragma once

#include <string>
#include <string_view>

#include "apperr/error.h"
#include "ctx/context.h"

namespace fq::service {

struct repoState;

// Null for null; else an Error with a code chosen from git's text, the given
// operation name and `err` as its cause.
Err classify(const ctx::Context& c, std::string_view op, const Err& err);
// As classify, but "git_conflict" whenever the repository now holds conflicted
// files. Runs a status through the repository's runner; the caller holds the
// write lock so the status is what the failed command left.
Err classifyWithStatus(const ctx::Context& c, repoState& st, std::string_view op, const Err& err);
// The chain holds a git command that found the index's lock already there: one
// that takes it before it writes anything (a hard reset, unlike at a ref's lock,
// which it takes once the files are written) changed nothing. A lock it could
// not create for another reason (a full disk) does not count: that is said of
// a refusal only where git's words say another holds it.
bool refusedAtIndexLock(const Err& err);
// The chain holds a git command whose error output says the branch has no commits.
bool isEmptyHistory(const Err& err);
// Records of a NUL-separated listing that are not blank.
int countRecords(std::string_view output);

// The code alone, from the lower-cased searched text and the operation name.
apperr::Kind codeForText(std::string_view lowered, std::string_view op);

}  // namespace fq::service
