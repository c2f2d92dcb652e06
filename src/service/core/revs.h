// Small git reads shared by the mutating operations: revisions, merge bases,
// configuration and the range a plan-edited rebase started from.
#pragma once

#include <string>

#include "ctx/context.h"

namespace fq::service {

struct repoState;

// "rev-parse --verify" of the trimmed revision; empty on any failure or a blank revision.
std::string rewriteRev(const ctx::Context& c, repoState& st, const std::string& rev);
// "merge-base" of two revisions; empty when either is empty or git fails.
std::string rewriteMergeBase(const ctx::Context& c, repoState& st, const std::string& a, const std::string& b);
// "config --get key": the trimmed value and true, or false when unset or failing.
bool configValue(const ctx::Context& c, repoState& st, const std::string& key, std::string* value);
// "1", "on", "yes" or "true" in any case.
bool configBool(const std::string& value);
// The current branch by "symbolic-ref --short -q HEAD"; empty when detached or failing.
std::string currentBranch(const ctx::Context& c, repoState& st);

// What a rebase the user drives from its plan rewrites: kept inside the
// rebase itself, so the record is made by whichever step ends it, also after
// a restart, and an abort leaves nothing behind.
struct startedRebase {
  std::string oldBase;
  std::string oldTip;
  bool noted() const { return !oldBase.empty() && !oldTip.empty(); }
};
void noteStartedRebase(const ctx::Context& c, repoState& st, const startedRebase& range);
// Empty unless the rebase in progress was noted with two commit ids.
startedRebase notedRebase(const ctx::Context& c, repoState& st);

}  // namespace fq::service
