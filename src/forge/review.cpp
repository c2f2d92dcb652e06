// Review actions: one review request on GitHub and Gitea, a note or comment
// and an approval on GitLab and Bitbucket.
#include "base/text.h"
#include "forge/client.h"

namespace fq::forge {

namespace {

// Compared with base::RuneCount of the trimmed text, so surrounding blanks are free and a text of
// exactly 8000 still passes.
constexpr size_t kReviewLimit = 8000;

// Anything that is neither an approval nor a change request is sent as a plain comment.
std::string githubReviewEvent(std::string_view e) {
  if (e == "approve") return "APPROVE";
  if (e == "request_changes") return "REQUEST_CHANGES";
  return "COMMENT";
}

// Differs from the GitHub mapping in one word: an approval is "APPROVED" here and "APPROVE" there,
// so the two cannot be merged.
std::string giteaReviewEvent(std::string_view e) {
  if (e == "approve") return "APPROVED";
  if (e == "request_changes") return "REQUEST_CHANGES";
  return "COMMENT";
}

Body notePayload(const std::string& text) { return Body{{"body", text}}; }

// Bitbucket wants the text nested as content.raw, where GitLab's note takes a flat "body" string.
Body bitbucketCommentPayload(const std::string& text) {
  Body body = Body::object();
  body["content"] = Body{{"raw", text}};
  return body;
}

}  // namespace

// An approval may go without text; the other two events say nothing without it.
bool RequiresBody(std::string_view event) { return event == "comment" || event == "request_changes"; }

// Case and outer blanks are forgiven: " Approve " gives {"approve", true}, while "approved" gives
// {"", false}.
std::pair<ReviewEvent, bool> ParseReviewEvent(std::string_view text) {
  const std::string e = base::ToLowerASCII(base::TrimSpace(text));
  if (e == "approve" || e == "comment" || e == "request_changes") return {e, true};
  return {"", false};
}

Result<ReviewResult> Client::SubmitReview(const ctx::Context& c, const Remote& r, int64_t number,
                                          std::string_view event, std::string_view text) const {
  // Each check up to the body length comes before the first request, so a refused review leaves
  // nothing behind on the host.
  if (Err err = checkSupported(r)) return err;
  if (number < 1) return NewError("forge: pull request number is required");
  if (!SupportsReviewEvent(event)) {
    return WrapText(ErrReviewUnsupported().Text() + ": " + std::string(event), ErrReviewUnsupported());
  }
  const std::string body(base::TrimSpace(text));
  if (RequiresBody(event) && body.empty()) return ErrReviewBodyRequired();
  if (base::RuneCount(body) > kReviewLimit) return ErrReviewBodyTooLong();
  const std::string pull = pullPath(number, r);
  ReviewResult out{std::string(event), true};

  if (provider_ == kGitHub || provider_ == kGitea) {
    Body payload = Body::object();
    // Only an approval can still have an empty body here; the key is then left out rather than
    // sent as "".
    if (!body.empty()) payload["body"] = body;
    payload["event"] = provider_ == kGitHub ? githubReviewEvent(event) : giteaReviewEvent(event);
    if (Err err = request(c, "POST", pull + "/reviews", &payload, nullptr)) return err;
    return out;
  }
  if (provider_ == kGitLab || provider_ == kBitbucket) {
    const bool gitlab = provider_ == kGitLab;
    const std::string textPath = pull + (gitlab ? "/notes" : "/comments");
    // The text goes first, so a failed note stops the call before any approval is sent. An
    // approval without text skips this request.
    if (event == "comment" || !body.empty()) {
      const Body payload = gitlab ? notePayload(body) : bitbucketCommentPayload(body);
      if (Err err = request(c, "POST", textPath, &payload, nullptr)) return err;
    }
    if (event == "approve") {
      // A failure here leaves the note posted; nothing is sent again.
      if (Err err = request(c, "POST", pull + "/approve", nullptr, nullptr)) return err;
    }
    return out;
  }
  return ErrUnsupportedHost();
}

}  // namespace fq::forge
