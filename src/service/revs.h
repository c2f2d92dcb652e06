// Small git reads shared by the mutating operations: revisions, merge bases and configuration.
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

}  // namespace fq::service
