// The forge service's detail, commits, comments and merge.
#include <fmt/format.h>

#include "service/sync/forge.h"
#include "service/sync/forge_internal.h"

namespace fq::service {

// The number is checked first, so a number below 1 is refused before the repository is looked up.
// Errors from target() and client() are returned as they are; a failed client call goes through
// failure(), which adds the code, op and target. The body sits in this source file, so a caller in
// another source file could not instantiate it from the header alone.
template <class T, class F>
Result<T> Forge::readPull(const ctx::Context& c, const std::string& repoID, int64_t number, const char* op,
                          F&& call) {
  if (number < 1) return apperr::New(apperr::Kind::Validation, op, "missing pull request number");
  auto t = target(c, repoID);
  if (!t.ok()) return t.error();
  // The time-out starts after target() has returned, so finding the remote and token does not use
  // it up. The scope must outlive call(), because its destructor cancels the context the call runs
  // on.
  forgeScope scope(c, timeout_);
  auto cl = client(*t);
  if (!cl.ok()) return cl.error();
  auto got = call(*cl, scope.ctx(), t->remote);
  if (!got.ok()) return failure(op, got.error(), *t);
  return T(std::move(*got));
}

Result<model::PullRequestDetail> Forge::PullRequestDetail(const ctx::Context& c, const std::string& repoID,
                                                          int64_t number) {
  auto d = readPull<model::PullRequestDetail>(
      c, repoID, number, "forge.pull_request",
      [number](const forge::Client& cl, const ctx::Context& bc, const forge::Remote& r) {
        return cl.Detail(bc, r, number);
      });
  if (!d.ok()) return d.error();
  // An empty merge state becomes "unknown", as in PullRequestDetailParts, so both ways of reading
  // a detail give the same value.
  if (d->MergeState.empty()) d->MergeState = "unknown";
  return d;
}

// The detail is the one required read: if it fails, the whole call fails. A failure of commits,
// checks or comments is kept in that part's own Err field while the result stays ok, so a caller
// must look at CommitsErr before taking an empty commit list as "no commits".
Result<model::PullRequestDetailParts> Forge::PullRequestDetailParts(const ctx::Context& c, const std::string& repoID,
                                                                    int64_t number) {
  constexpr const char* op = "forge.pull_request";
  if (number < 1) return apperr::New(apperr::Kind::Validation, op, "missing pull request number");
  auto t = target(c, repoID);
  if (!t.ok()) return t.error();
  auto cl = client(*t);
  if (!cl.ok()) return cl.error();
  // Each read has the time one read has, as when they were asked apart.
  auto timed = [&](auto&& read) {
    // A new scope is made for each read, so with a time-out of 20 s the four reads, run one after
    // another, may take up to 80 s together.
    forgeScope scope(c, timeout_);
    return read(scope.ctx());
  };
  auto d = timed([&](const ctx::Context& sc) { return cl->Detail(sc, t->remote, number); });
  if (!d.ok()) return failure(op, d.error(), *t);
  model::PullRequestDetailParts out;
  out.Detail = std::move(d).value();
  if (out.Detail.MergeState.empty()) out.Detail.MergeState = "unknown";
  // The op given here is the one PullRequestCommits uses, so a failed part reports the same op as
  // the separate call.
  if (auto r = timed([&](const ctx::Context& sc) { return cl->Commits(sc, t->remote, number); }); r.ok())
    out.Commits = std::move(r).value();
  else
    out.CommitsErr = failure("forge.pull_request.commits", r.error(), *t);
  // The detail's head commit names the checks: the pull request is not read
  // a second time for them.
  const std::string head = out.Detail.HeadSHA;
  if (auto r = timed([&](const ctx::Context& sc) { return cl->ChecksAt(sc, t->remote, number, head); }); r.ok())
    out.Checks = std::move(r).value();
  else
    out.ChecksErr = failure("forge.checks", r.error(), *t);
  if (auto r = timed([&](const ctx::Context& sc) { return cl->Comments(sc, t->remote, number); }); r.ok())
    out.Comments = std::move(r).value();
  else
    out.CommentsErr = failure("forge.pull_request.comments", r.error(), *t);
  return out;
}

Result<std::vector<model::PullRequestCommit>> Forge::PullRequestCommits(const ctx::Context& c,
                                                                        const std::string& repoID, int64_t number) {
  return readPull<std::vector<model::PullRequestCommit>>(
      c, repoID, number, "forge.pull_request.commits",
      [number](const forge::Client& cl, const ctx::Context& bc, const forge::Remote& r) {
        return cl.Commits(bc, r, number);
      });
}

Result<std::vector<model::PullRequestComment>> Forge::PullRequestComments(const ctx::Context& c,
                                                                          const std::string& repoID, int64_t number) {
  return readPull<std::vector<model::PullRequestComment>>(
      c, repoID, number, "forge.pull_request.comments",
      [number](const forge::Client& cl, const ctx::Context& bc, const forge::Remote& r) {
        return cl.Comments(bc, r, number);
      });
}

// Status 405 and 409 count as a conflict on the merge path alone: a 409 to a commits read goes
// through failure() and comes back as plain "forge". The unsupported method is tested first, and
// what matches neither case is left to failure().
Err Forge::mergeFailure(std::string_view op, const Err& err, const Target& t) const {
  if (ErrIs(err, forge::ErrMergeMethodUnsupported())) return report(op, apperr::Kind::ForgeMergeUnsupported, err, t);
  if (const auto* h = err.As<forge::HTTPError>(); h && (h->Status == 405 || h->Status == 409))
    return report(op, apperr::Kind::ForgeMergeConflict, err, t);
  return failure(op, err, t);
}

Result<model::PullRequestMergeResult> Forge::MergePullRequest(const ctx::Context& c, const std::string& repoID,
                                                              const model::MergePullRequestRequest& req) {
  constexpr const char* op = "forge.merge";
  if (req.Number < 1) return apperr::New(apperr::Kind::Validation, op, "missing pull request number");
  // From here on the parsed method is used in place of req.Method, so the padding in a request
  // such as " merge " reaches neither the client nor the log.
  auto [method, ok] = forge::ParseMergeMethod(req.Method);
  if (!ok) return apperr::New(apperr::Kind::Validation, op, "unknown merge method");
  auto t = target(c, repoID);
  if (!t.ok()) return t.error();
  // One scope covers both the preflight and the merge, so a slow preflight leaves the merge less
  // time.
  forgeScope scope(c, timeout_);
  auto cl = client(*t);
  if (!cl.ok()) return cl.error();
  if (!cl->SupportsMergeMethod(method))
    return apperr::New(apperr::Kind::ForgeMergeUnsupported, op, "provider does not support the " + method + " merge method");

  // The preflight read supplies the merge state, the source branch and the head commit from one
  // answer, so the options below describe the same pull request state that was checked.
  auto pre = cl->detailWithOrigin(scope.ctx(), t->remote, req.Number);
  if (!pre.ok()) return mergeFailure("forge.merge.preflight", pre.error(), *t);
  const auto& [detail, sameRepo] = *pre;
  // Three states stop the merge here. Other values, among them an empty one, go on, and the host's
  // answer to the merge decides.
  if (detail.MergeState == "blocked")
    return apperr::New(apperr::Kind::ForgeMergeBlocked, op, "pull request cannot be merged in its current state");
  if (detail.MergeState == "conflict")
    return apperr::New(apperr::Kind::ForgeMergeConflict, op, "provider reports unresolved conflicts");
  if (detail.MergeState == "merged") return apperr::New(apperr::Kind::ForgeMergeBlocked, op, "pull request is already merged");

  forge::MergeOptions o;
  o.Method = method;
  o.DeleteSourceBranch = req.DeleteSourceBranch;
  o.SourceBranch = detail.Source;
  o.ExpectedSHA = detail.HeadSHA;
  // For a pull request from a fork the source branch lies in another repository. The client must
  // know this, or a branch of the same name here, such as main, could be deleted.
  o.SourceElsewhere = !sameRepo;
  auto merged = cl->Merge(scope.ctx(), t->remote, req.Number, o);
  if (!merged.ok()) return mergeFailure(op, merged.error(), *t);
  // A call that succeeds can still say that nothing was merged: a 200 with "merged":false ends
  // here as ForgeRejected.
  if (!merged->Merged) return report(op, apperr::Kind::ForgeRejected, NewError("provider did not merge the pull request"), *t);
  // By now the merge stands, so a branch that could not be deleted is logged and the result stays
  // ok. The caller learns of it from BranchDeleteFailed.
  if (merged->BranchDeleteFailed) {
    logging::Attrs attrs{{"host", t->remote.Host}, {"number", req.Number}};
    if (merged->DeleteErr) attrs.push_back({"err", merged->DeleteErr});
    logger_.Info("forge source branch not deleted", attrs);
  }
  logger_.Info("forge pull request merged", {{"host", t->remote.Host},
                                             {"provider", t->remote.Provider},
                                             {"number", req.Number},
                                             {"method", method},
                                             {"delete_branch", req.DeleteSourceBranch}});
  return static_cast<model::PullRequestMergeResult&&>(std::move(*merged));
}

}  // namespace fq::service
