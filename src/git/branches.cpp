// Branch upstreams, merged tips and name checks through for-each-ref, branch and check-ref-format.
#include "git/branches.h"

#include "base/text.h"

namespace fq::git {

// Asks git about branches and sets their upstreams, one git command per call, handing back the
// runner's error when it fails. The listings put a NUL between two fields, a byte no ref name can
// hold, so the first NUL splits a line without doubt. Functions that take a name first pass it
// through CheckNotOption, so an option-like name runs nothing.
Result<TrackedUpstream> UpstreamOf(const ctx::Context& c, const Runner& r, const std::string& branchRef) {
  if (Err e = CheckNotOption("branch", branchRef)) return e;
  auto out = r.Output(c, {"for-each-ref", "--format=%(upstream)%00%(upstream:short)", branchRef});
  if (!out) return out.error();
  const std::string line = base::TrimSpaceCopy(*out);
  const size_t nul = line.find('\0');
  // No output (no such branch) has no NUL, and a branch without an upstream prints the NUL first;
  // both give an empty result, not an error.
  if (nul == std::string::npos || nul == 0) return TrackedUpstream{};
  return TrackedUpstream{line.substr(0, nul), line.substr(nul + 1)};
}

Result<std::vector<BranchTip>> MergedBranchTips(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"branch", "--merged", "HEAD", "--format=%(refname:short)%00%(objectname)"});
  if (!out) return out.error();
  std::vector<BranchTip> tips;
  for (std::string_view line : base::Split(*out, '\n')) {
    // Trimming also drops a carriage return, which would otherwise end up in the OID.
    line = base::TrimSpace(line);
    const size_t nul = line.find('\0');
    if (nul == std::string_view::npos) continue;
    tips.push_back({std::string(line.substr(0, nul)), std::string(line.substr(nul + 1))});
  }
  return tips;
}

Result<std::vector<std::string>> CheckedOutBranches(const ctx::Context& c, const Runner& r) {
  auto out = r.Output(c, {"for-each-ref", "--format=%(refname)%00%(worktreepath)", "refs/heads/"});
  if (!out) return out.error();
  std::vector<std::string> names;
  for (std::string_view line : base::Split(*out, '\n')) {
    const size_t nul = line.find('\0');
    // A branch checked out nowhere has an empty worktree path, so its line ends at the NUL.
    if (nul == std::string_view::npos || nul + 1 >= line.size()) continue;
    names.emplace_back(line.substr(0, nul));
  }
  return names;
}

Err CheckBranchNameFormat(const ctx::Context& c, const Runner& r, const std::string& name) {
  if (Err e = CheckNotOption("branch", name)) return e;
  return r.RunOK(c, {"check-ref-format", "--branch", name});
}

Err SetUpstream(const ctx::Context& c, const Runner& r, const std::string& branch, const std::string& upstream) {
  if (Err e = CheckNotOption("branch", branch)) return e;
  if (Err e = CheckNotOption("upstream", upstream)) return e;
  // Joined with "=" the upstream stays part of its option; the branch is an argument of its own.
  return r.RunOK(c, {"branch", "--set-upstream-to=" + upstream, branch});
}

Err UnsetUpstream(const ctx::Context& c, const Runner& r, const std::string& branch) {
  if (Err e = CheckNotOption("branch", branch)) return e;
  return r.RunOK(c, {"branch", "--unset-upstream", branch});
}

}  // namespace fq::git
