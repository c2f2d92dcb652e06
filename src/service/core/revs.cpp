// Small git reads shared by the mutating operations: revisions, merge bases,
// configuration and the range a plan-edited rebase started from.
#include "service/core/revs.h"

#include "base/text.h"
#include "git/config.h"
#include "git/objects.h"
#include "git/opstate.h"
#include "git/revisions.h"
#include "service/core/git.h"

namespace fq::service {

std::string rewriteRev(const ctx::Context& c, repoState& st, const std::string& rev) {
  const std::string r(base::TrimSpace(rev));
  if (r.empty() || looksLikeOption(r)) return {};
  auto out = git::VerifyRevision(c, st.runner, r);
  return out.ok() ? *out : std::string();
}

std::string rewriteMergeBase(const ctx::Context& c, repoState& st, const std::string& a, const std::string& b) {
  if (a.empty() || b.empty() || looksLikeOption(a) || looksLikeOption(b)) return {};
  auto out = git::MergeBase(c, st.runner, a, b);
  return out.ok() ? *out : std::string();
}

bool configValue(const ctx::Context& c, repoState& st, const std::string& key, std::string* value) {
  auto out = git::ConfigValue(c, st.runner, key);
  if (!out.ok()) return false;
  *value = std::move(*out);
  return true;
}

bool configBool(const std::string& value) {
  const std::string v = base::ToLowerASCII(base::TrimSpace(value));
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

std::string currentBranch(const ctx::Context& c, repoState& st) {
  auto out = git::SymbolicTarget(c, st.runner, "HEAD");
  return out.ok() ? *out : std::string();
}

void noteStartedRebase(const ctx::Context& c, repoState& st, const startedRebase& range) {
  if (!range.noted()) return;
  // Without the note the rebase still runs; it is only missing from the journal.
  (void)git::WriteRebaseNote(c, st.runner, range.oldBase + " " + range.oldTip + "\n");
}

startedRebase notedRebase(const ctx::Context& c, repoState& st) {
  const std::string note = git::ReadRebaseNote(c, st.runner);
  const std::vector<std::string_view> fields = base::Split(base::TrimSpace(note), ' ');
  // The git folder is the user's to edit: only two commit ids are taken.
  if (fields.size() != 2 || !git::IsObjectID(fields[0]) || !git::IsObjectID(fields[1])) return {};
  return {std::string(fields[0]), std::string(fields[1])};
}

}  // namespace fq::service
