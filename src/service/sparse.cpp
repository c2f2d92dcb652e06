// Sparse checkout: its state, setting its patterns, and turning it off.
#include <unordered_set>

#include "base/text.h"
#include "service/classify.h"
#include "service/git.h"

namespace fq::service {

namespace {

std::vector<std::string> sparseLines(std::string_view text) {
  std::vector<std::string> pieces;
  for (std::string_view line : splitViews(text, '\n')) pieces.emplace_back(line);
  return CleanSparsePatterns(pieces);
}

// A query's trimmed output is exactly "true"; a failure reads as false.
bool configTrue(const ctx::Context& c, repoState& st, const std::string& key) {
  auto out = st.runner.Output(c, {"config", "--bool", key});
  return out.ok() && base::TrimSpace(*out) == "true";
}

}  // namespace

// Trims, drops blanks and repeats, and keeps the order of first appearance: {" a ", "", "b", "a"}
// becomes {"a", "b"}. Order matters without cone mode, where a later pattern can override an
// earlier one.
std::vector<std::string> CleanSparsePatterns(const std::vector<std::string>& patterns) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const std::string& raw : patterns) {
    std::string p = base::TrimSpaceCopy(raw);
    if (p.empty() || !seen.insert(p).second) continue;
    out.push_back(std::move(p));
  }
  return out;
}

// A repository without git gives the default, disabled state and not an error.
Result<model::SparseCheckout> Git::SparseCheckout(const ctx::Context& c, const std::string& id) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  model::SparseCheckout out;
  if (!st.hasGit()) return out;
  auto list = st.runner.Output(c, {"sparse-checkout", "list"});
  if (list.ok()) {
    // The list succeeding is itself the sign that sparse checkout is on; the setting is read only
    // when the list fails.
    out.Enabled = true;
    out.Patterns = sparseLines(*list);
    out.Cone = configTrue(c, st, "core.sparseCheckoutCone");
    return out;
  }
  // git refuses the list when the work tree is not sparse; only a repository
  // that says it is sparse makes the refusal an error.
  if (configTrue(c, st, "core.sparseCheckout")) return classify(c, "git.sparse", list.error());
  return out;
}

Result<model::SparseCheckout> Git::SetSparseCheckout(const ctx::Context& c, const std::string& id,
                                                     const std::vector<std::string>& patterns, bool cone) {
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  model::SparseCheckout out{true, cone, CleanSparsePatterns(patterns)};
  // Checked before the write lock is taken, so an invalid request does not wait for other writers.
  if (out.Patterns.empty()) return apperr::New("validation", "git.sparse", "at least one pattern is required");
  held->lockWrite();
  // The "--" ends the options, so a pattern that starts with a dash is still read as a pattern.
  std::vector<std::string> args = {"sparse-checkout", "set", cone ? "--cone" : "--no-cone", "--"};
  args.insert(args.end(), out.Patterns.begin(), out.Patterns.end());
  if (Err e = held->st().runner.RunOK(c, args)) return classify(c, "git.sparse", e);
  // This is the cleaned request, not a state read back from git.
  return out;
}

// Turns sparse checkout off without first asking whether it is on.
Err Git::DisableSparseCheckout(const ctx::Context& c, const std::string& id) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  return classify(c, "git.sparse", held->st().runner.RunOK(c, {"sparse-checkout", "disable"}));
}

}  // namespace fq::service
