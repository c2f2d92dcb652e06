// The forge service's review action, with its preflight read.
#include "base/text.h"
#include "service/sync/forge.h"
#include "service/sync/forge_internal.h"

namespace fq::service {

namespace {
// Counted in runes on the trimmed body, not in bytes: 8000 pass and 8001 are refused.
constexpr size_t kReviewLimit = 8000;
}

// Gives the four review refusals of the client their own codes and leaves the rest to failure().
// The preflight and the sending share it, told apart by op.
Err Forge::reviewFailure(std::string_view op, const Err& err, const Target& t) const {
  if (ErrIs(err, forge::ErrReviewUnsupported())) return report(op, apperr::Kind::ForgeReviewUnsupported, err, t);
  if (ErrIs(err, forge::ErrReviewBodyRequired())) return report(op, apperr::Kind::ForgeReviewBodyRequired, err, t);
  if (ErrIs(err, forge::ErrReviewBodyTooLong())) return report(op, apperr::Kind::ForgeReviewBodyTooLong, err, t);
  if (ErrIs(err, forge::ErrPullRequestNotOpen())) return report(op, apperr::Kind::ForgeReviewClosed, err, t);
  return failure(op, err, t);
}

Result<model::PullRequestReviewResult> Forge::SubmitPullRequestReview(const ctx::Context& c,
                                                                      const std::string& repoID,
                                                                      const model::PullRequestReviewRequest& req) {
  constexpr const char* op = "forge.review";
  if (req.Number < 1) return apperr::New(apperr::Kind::Validation, op, "missing pull request number");
  auto [event, ok] = forge::ParseReviewEvent(req.Event);
  if (!ok) return apperr::New(apperr::Kind::Validation, op, "unknown review action");
  auto t = target(c, repoID);
  if (!t.ok()) return t.error();
  auto cl = client(*t);
  if (!cl.ok()) return cl.error();
  // This check and the two on the body come before the first request, so a refused review costs no
  // traffic.
  if (!cl->SupportsReviewEvent(event))
    return apperr::New(apperr::Kind::ForgeReviewUnsupported, op, "provider does not support the " + event + " review action");
  const std::string body(base::TrimSpace(req.Body));
  // The body is already trimmed, so a comment of two spaces counts as empty and is refused.
  if (forge::RequiresBody(event) && body.empty())
    return apperr::New(apperr::Kind::ForgeReviewBodyRequired, op, "review body is required");
  const size_t length = base::RuneCount(body);
  if (length > kReviewLimit) return apperr::New(apperr::Kind::ForgeReviewBodyTooLong, op, "review body is longer than the cap");

  // The preflight and the sending share this one time-out.
  forgeScope scope(c, timeout_);
  auto pre = cl->Detail(scope.ctx(), t->remote, req.Number);
  if (!pre.ok()) return reviewFailure("forge.review.preflight", pre.error(), *t);
  // The state is read just before sending, so a closed pull request is refused without a review
  // request. The client's own error is passed to report(), which keeps the chain the same as when
  // the client refuses.
  if (pre->State != "open") return report(op, apperr::Kind::ForgeReviewClosed, forge::ErrPullRequestNotOpen(), *t);
  auto sent = cl->SubmitReview(scope.ctx(), t->remote, req.Number, event, body);
  if (!sent.ok()) return reviewFailure(op, sent.error(), *t);
  if (!sent->Submitted) return report(op, apperr::Kind::ForgeRejected, NewError("provider did not record the review"), *t);
  // The log gets the length of the body, not its text.
  logger_.Info("forge review submitted", {{"host", t->remote.Host},
                                          {"provider", t->remote.Provider},
                                          {"number", req.Number},
                                          {"event", event},
                                          {"body_len", static_cast<int64_t>(length)}});
  return sent;
}

}  // namespace fq::service
