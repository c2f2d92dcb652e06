// Small git reads shared by the mutating operations: revisions, merge bases and configuration.
#include "service/revs.h"

#include "base/text.h"
#include "service/git.h"

namespace fq::service {

std::string rewriteRev(const ctx::Context& c, repoState& st, const std::string& rev) {
  const std::string r(base::TrimSpace(rev));
  // A leading dash would make rev-parse read the text as an option, so it is answered like a
  // failure, without running git.
  if (r.empty() || looksLikeOption(r)) return {};
  auto out = st.runner.Output(c, {"rev-parse", "--verify", r});
  return out.ok() ? std::string(base::TrimSpace(*out)) : std::string();
}

std::string rewriteMergeBase(const ctx::Context& c, repoState& st, const std::string& a, const std::string& b) {
  // An empty result of rewriteRev can be passed straight in and comes out as empty again.
  if (a.empty() || b.empty() || looksLikeOption(a) || looksLikeOption(b)) return {};
  auto out = st.runner.Output(c, {"merge-base", a, b});
  return out.ok() ? std::string(base::TrimSpace(*out)) : std::string();
}

bool configValue(const ctx::Context& c, repoState& st, const std::string& key, std::string* value) {
  auto out = st.runner.Output(c, {"config", "--get", key});
  // On failure *value is left untouched, so a default set by the caller survives.
  if (!out.ok()) return false;
  *value = std::string(base::TrimSpace(*out));
  return true;
}

bool configBool(const std::string& value) {
  const std::string v = base::ToLowerASCII(base::TrimSpace(value));
  // Any other text, the empty one included, counts as false.
  return v == "1" || v == "on" || v == "yes" || v == "true";
}

std::string currentBranch(const ctx::Context& c, repoState& st) {
  // With -q a detached HEAD fails without an error message. A branch with no commit yet still
  // gives its name.
  auto out = st.runner.Output(c, {"symbolic-ref", "--short", "-q", "HEAD"});
  return out.ok() ? std::string(base::TrimSpace(*out)) : std::string();
}

}  // namespace fq::service
