// Defaults of the seams for a process without a recovery store or push gate.
#include "service/seams.h"

#include "base/text.h"
#include "service/classify.h"
#include "service/git.h"

namespace fq::service {

namespace {

std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

// Resolves to a commit id, following an annotated tag to its commit. A failure of any kind gives
// an empty string, which the callers test for.
std::string revParse(const ctx::Context& c, repoState& st, const std::string& rev) {
  auto out = st.runner.Output(c, {"rev-parse", "--verify", "-q", std::string(git::kEndOfOptions), rev + "^{commit}"});
  return out.ok() ? trimmed(*out) : std::string();
}

}  // namespace

// Only drops the stash: the unnamed argument is ignored, and the empty snapshot returned stands
// for nothing saved.
Result<model::Snapshot> NoRecoveryStore::DropStashWithSnapshot(const ctx::Context& c, repoState& st,
                                                               const std::string&, const std::string& ref) {
  const std::string r = trimmed(ref);
  if (r.empty()) return apperr::New("validation", "git.stash.drop", "missing stash ref");
  if (Err e = st.runner.RunOK(c, {"stash", "drop", r})) return classify(c, "git.stash.drop", e);
  return model::Snapshot{};
}

// Fills in the target's defaults and finds the commit to push. The kinds "head" and "branch" get
// through, an empty kind counts as "branch", and others are refused.
Result<PushVerdict> NoPushGate::Approve(const ctx::Context& c, repoState& st, const std::string&,
                                        const std::string&, const model::PushTarget& in) {
  PushVerdict v;
  v.Target = in;
  v.Target.Kind = trimmed(in.Kind);
  if (v.Target.Kind.empty()) v.Target.Kind = "branch";
  v.Target.Remote = trimmed(in.Remote);
  v.Target.Branch = trimmed(in.Branch);
  v.Target.Tag = trimmed(in.Tag);
  // Tested on the trimmed names, so leading spaces cannot hide one that looks like an option.
  if (looksLikeOption(v.Target.Remote) || looksLikeOption(v.Target.Branch) || looksLikeOption(v.Target.Tag)) {
    return apperr::New("validation", "git.push.preflight", "invalid push target");
  }
  if (v.Target.Remote.empty()) v.Target.Remote = "origin";
  if (v.Target.Kind == "head") {
    // The local branch is not used as a default here; this kind has to name its remote branch.
    if (v.Target.Branch.empty()) return apperr::New("push_preflight_ref", "git.push.preflight", "no remote branch name");
    v.Commit = revParse(c, st, "HEAD");
    if (v.Commit.empty()) return apperr::New("push_preflight_ref", "git.push.preflight", "HEAD has no commit");
    return v;
  }
  if (v.Target.Kind != "branch") return apperr::New("validation", "git.push.preflight", "invalid push target");
  // Fails quietly on a detached HEAD and leaves current empty, so the push then needs a branch
  // named by the caller.
  auto cur = st.runner.Output(c, {"symbolic-ref", "--short", "-q", "HEAD"});
  const std::string current = cur.ok() ? trimmed(*cur) : std::string();
  if (v.Target.Branch.empty()) v.Target.Branch = current;
  if (v.Target.Branch.empty()) return apperr::New("push_preflight_ref", "git.push.preflight", "no branch to push");
  v.Commit = revParse(c, st, "refs/heads/" + v.Target.Branch);
  if (v.Commit.empty() && v.Target.Branch == current) v.Commit = revParse(c, st, "HEAD");
  // The error names the branch, so a mistyped name can be told from one without commits.
  if (v.Commit.empty()) {
    return apperr::New("push_preflight_ref", "git.push.preflight", "",
                       NewError("branch " + base::Quote(v.Target.Branch) + " has no local commit"));
  }
  return v;
}

}  // namespace fq::service
