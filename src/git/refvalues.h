// Refs by name: their values under folders, a branch tip, single deletes and
// transactions of update-ref's standard-input commands.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"
#include "git/sync.h"

namespace fq::git {

// Every ref under the prefixes with its object id, in git's order.
Result<std::vector<RefValue>> RefsUnder(const ctx::Context& c, const Runner& r, const std::vector<std::string>& prefixes);
// Full ref name to object id of every ref under the folders ("refs/heads/", ...).
Result<std::map<std::string, std::string>> RefValuesUnder(const ctx::Context& c, const Runner& r,
                                                          const std::vector<std::string>& folders);
// What the folders of `refs` hold now, in one listing however many refs (a
// prune can name a thousand): the refs' current values, and their neighbours'.
Result<std::map<std::string, std::string>> RefValuesBeside(const ctx::Context& c, const Runner& r,
                                                           const std::vector<RefValue>& refs);
// Every ref of `refs` still holds its value: a ref command that failed may have
// taken some all the same (a transaction that died part-way, a removal that
// stopped after its refs). False when they cannot be read back.
bool RefsStillAt(const ctx::Context& c, const Runner& r, const std::vector<RefValue>& refs);
// Whether the repository has a branch or a tag.
Result<bool> HasBranchOrTag(const ctx::Context& c, const Runner& r);
// Points `ref` at `value`, whatever it named before.
Err SetRef(const ctx::Context& c, const Runner& r, const std::string& ref, const std::string& value);
// Creates `ref` at `value`; fails when a ref of that name is there already.
Err CreateRef(const ctx::Context& c, const Runner& r, const std::string& ref, const std::string& value);
Err DeleteRef(const ctx::Context& c, const Runner& r, const std::string& ref);
// Deletes `ref` only while it still names `oid`.
Err DeleteRefAt(const ctx::Context& c, const Runner& r, const std::string& ref, const std::string& oid);
// update-ref's "create", "update" and "delete" lines as one transaction:
// any line that fails leaves every ref as it was.
Err UpdateRefs(const ctx::Context& c, const Runner& r, const std::string& transaction);

}  // namespace fq::git
