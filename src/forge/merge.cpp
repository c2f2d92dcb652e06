// Merging a pull request: one merge request per call, plus on GitHub the
// source branch deletion after a merge.
#include "base/text.h"
#include "forge/client.h"
#include "forge/decode.h"

namespace fq::forge {

std::pair<MergeMethod, bool> ParseMergeMethod(std::string_view text) {
  const std::string m = base::ToLowerASCII(base::TrimSpace(text));
  if (m == "merge" || m == "squash" || m == "rebase") return {m, true};
  return {"", false};
}

namespace {

bool branchPathUsable(std::string_view name) {
  return everyPathSegment(name, [](std::string_view s) { return !s.empty() && s != "." && s != ".."; });
}

}  // namespace

Err Client::deleteGitHubBranch(const ctx::Context& c, const std::string& branch, const Remote& r) const {
  const std::string name(base::TrimSpace(branch));
  if (name.empty()) return nullptr;
  // The name comes from the forge's answer; a dot segment would walk the
  // DELETE out of the branch namespace once the path is resolved.
  if (!branchPathUsable(name)) return NewError("forge: branch name cannot be used in a path: " + name);
  return request(c, "DELETE", repoPath(r) + "/git/refs/heads/" + escapeOwner(name), nullptr, nullptr);
}

Result<MergeResult> Client::Merge(const ctx::Context& c, const Remote& r, int64_t number,
                                  const MergeOptions& o) const {
  if (Err err = checkSupported(r)) return err;
  if (number < 1) return NewError("forge: pull request number is required");
  if (!SupportsMergeMethod(o.Method)) {
    return WrapText(ErrMergeMethodUnsupported().Text() + ": " + o.Method, ErrMergeMethodUnsupported());
  }
  const std::string path = pullPath(number, r) + "/merge";
  const std::string sha(base::TrimSpace(o.ExpectedSHA));
  MergeResult out;
  nlohmann::json answer;
  Dec d;

  if (provider_ == kGitHub) {
    Body body = Body::object();
    body["merge_method"] = o.Method;
    if (!sha.empty()) body["sha"] = sha;
    if (Err err = request(c, "PUT", path, &body, &answer)) return err;
    const JSON& v = d.asObject(answer);
    out.Merged = d.boolean(v, "merged");
    out.SHA = d.str(v, "sha");
    out.Message = d.str(v, "message");
    if (d.err()) return decodeFailure(path, d.err());
    if (out.Merged && o.DeleteSourceBranch) {
      // The deletion goes to the base repository: for a fork's branch it
      // would remove an unrelated branch of the same name there.
      Err err = o.SourceElsewhere ? NewError("source branch is in another repository")
                                  : deleteGitHubBranch(c, o.SourceBranch, r);
      if (err) {
        out.BranchDeleteFailed = true;
        out.DeleteErr = err;
      } else {
        out.BranchDeleted = true;
      }
    }
    return out;
  }

  if (provider_ == kGitLab) {
    Body body = Body::object();
    body["squash"] = o.Method == "squash";
    body["should_remove_source_branch"] = o.DeleteSourceBranch;
    if (!sha.empty()) body["sha"] = sha;
    if (Err err = requestMerge(c, "PUT", path, &body, &answer)) return err;
    const JSON& v = d.asObject(answer);
    const std::string state = d.str(v, "state");
    out.SHA = std::string(base::TrimSpace(d.str(v, "merge_commit_sha")));
    const std::string squash(base::TrimSpace(d.str(v, "squash_commit_sha")));
    if (out.SHA.empty()) out.SHA = squash;
    const bool removed = d.boolean(v, "should_remove_source_branch");
    if (d.err()) return decodeFailure(path, d.err());
    out.Merged = state.empty() || normalizeState(state) == "merged";
    if (out.Merged && !state.empty() && o.DeleteSourceBranch) {
      out.BranchDeleted = removed;
      out.BranchDeleteFailed = !removed;
    }
    return out;
  }

  if (provider_ == kGitea) {
    Body body = Body::object();
    body["Do"] = o.Method;
    body["delete_branch_after_merge"] = o.DeleteSourceBranch;
    if (Err err = requestMerge(c, "POST", path, &body, &answer)) return err;
    const pullRecord p = decodePull(d, answer, kGitea);
    if (d.err()) return decodeFailure(path, d.err());
    out.Merged = p.state.empty() || normalizeState(p.state) == "merged" || p.merged;
    out.SHA = p.mergeCommitSHA;
    if (out.Merged && o.DeleteSourceBranch) out.BranchDeleted = true;
    return out;
  }

  if (provider_ == kBitbucket) {
    Body body = Body::object();
    body["merge_strategy"] = o.Method == "squash" ? "squash" : "merge_commit";
    body["close_source_branch"] = o.DeleteSourceBranch;
    if (Err err = requestMerge(c, "POST", path, &body, &answer)) return err;
    const pullRecord p = decodePull(d, answer, kBitbucket);
    if (d.err()) return decodeFailure(path, d.err());
    out.Merged = p.state.empty() || normalizeState(p.state) == "merged";
    out.SHA = p.mergeCommitSHA;
    if (out.Merged && o.DeleteSourceBranch) out.BranchDeleted = true;
    return out;
  }
  return ErrUnsupportedHost();
}

}  // namespace fq::forge
