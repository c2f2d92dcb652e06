// The REST client of one forge host: requests with their credential header,
// answer limits and error types, and every pull-request operation per
// provider (lists, creation, checks, detail, merge, reviews).
//
// Index, one source file per area:
//   client.cpp  NewClient, request, errors, paths, normalizers
//   pulls.cpp   pull-request pages, default branch, creation
//   checks.cpp  check runs, pipelines, statuses and their summary
//   detail.cpp  detail with merge states, commits, comments
//   merge.cpp   merge bodies, requestMerge, the GitHub branch deletion
//   review.cpp  review actions
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "apperr/error.h"
#include "ctx/context.h"
#include "forge/remote.h"
#include "model/forge.h"
#include "platform/http.h"

namespace fq::forge {

using Time = std::chrono::system_clock::time_point;
using Body = nlohmann::ordered_json;

inline constexpr std::chrono::seconds kHTTPTimeout{20};
inline constexpr size_t kMaxDecoded = 4 << 20;
inline constexpr size_t kMaxDiscarded = 1 << 20;
inline constexpr size_t kMaxErrorBody = 4096;

// Sentinels, compared by identity (fq::ErrIs).
const Err& ErrUnsupportedHost();        // "forge: host is not a supported forge"
const Err& ErrDraftUnsupported();       // "forge: provider does not support draft pull requests"
const Err& ErrMergeMethodUnsupported(); // "forge: provider does not support this merge method"
const Err& ErrReviewUnsupported();      // "forge: provider does not support this review action"
const Err& ErrReviewBodyRequired();     // "forge: review body is required"
const Err& ErrReviewBodyTooLong();      // "forge: review body is too long"
const Err& ErrPullRequestNotOpen();     // "forge: pull request is not open"

// An answer whose status is outside 200..299.
struct HTTPError final : ErrorNode {
  ::fq::forge::Provider Provider;
  std::string Method;
  std::string Path;
  int Status = 0;
  bool RateLimited = false;
  std::string Message;
  std::string Text() const override;
};

// A request that got no answer; unwraps to its cause.
struct TransportError final : ErrorNode {
  fq::Err Err;
  std::string Text() const override { return "forge: request failed: " + Err.Text(); }
  fq::Err Unwrap() const override { return Err; }
};

// One check, commit, comment, detail, pull request or review as shown: the
// model's records themselves.
using Check = model::PullRequestCheck;
using Checks = model::PullRequestChecks;
using Commit = model::PullRequestCommit;
using Comment = model::PullRequestComment;
using PullRequestDetail = model::PullRequestDetail;
using PullRequest = model::PullRequest;

struct PullRequestPage {
  std::vector<PullRequest> Items;
  int Page = 1;
  bool More = false;
  bool Capped = false;
};

using MergeMethod = std::string;
using ReviewEvent = std::string;
bool RequiresBody(std::string_view event);

struct MergeOptions {
  MergeMethod Method;
  bool DeleteSourceBranch = false;
  std::string SourceBranch;
  std::string ExpectedSHA;
  // The pull request's source branch lives in another repository (a fork);
  // its deletion is then never sent to the target repository.
  bool SourceElsewhere = false;
};

// The window's record and why a requested branch deletion failed, which is
// logged and never shown.
struct MergeResult : model::PullRequestMergeResult {
  fq::Err DeleteErr;
};

using ReviewResult = model::PullRequestReviewResult;

std::pair<MergeMethod, bool> ParseMergeMethod(std::string_view text);
std::pair<ReviewEvent, bool> ParseReviewEvent(std::string_view text);

struct pullRecord;

class Client {
 public:
  // Immutable once made; one client may serve several requests at once.
  Client(::fq::forge::Provider provider, std::string host, std::string baseURL, std::string token,
         std::shared_ptr<platform::HTTPClient> http, std::string userAgent);

  const ::fq::forge::Provider& provider() const { return provider_; }
  const std::string& baseURL() const { return baseURL_; }
  bool SupportsDraft() const;

  // [SECTION] lists and creation (pulls.cpp)
  Result<PullRequestPage> ListPullRequestsPage(const ctx::Context& c, const Remote& r, int page) const;
  Result<std::string> DefaultBranch(const ctx::Context& c, const Remote& r) const;
  Result<PullRequest> CreatePullRequest(const ctx::Context& c, const Remote& r,
                                        const model::CreatePullRequestRequest& req) const;

  // [SECTION] checks (checks.cpp)
  Result<::fq::forge::Checks> PullRequestChecks(const ctx::Context& c, const Remote& r, int64_t number) const;
  // The checks of a pull request whose head commit is already known (from
  // its detail or a list row), so the pull request is not read again; an
  // empty head reads it as PullRequestChecks does.
  Result<::fq::forge::Checks> ChecksAt(const ctx::Context& c, const Remote& r, int64_t number,
                                       const std::string& headSHA) const;
  Result<::fq::forge::Checks> checksForSHA(const ctx::Context& c, const Remote& r, const std::string& sha) const;
  void enrichChecks(const ctx::Context& c, std::vector<PullRequest>& items, const Remote& r) const;

  // [SECTION] detail (detail.cpp)
  std::vector<MergeMethod> SupportedMergeMethods() const;
  std::vector<ReviewEvent> SupportedReviewEvents() const;
  bool SupportsMergeMethod(std::string_view m) const;
  bool SupportsReviewEvent(std::string_view e) const;
  Result<PullRequestDetail> Detail(const ctx::Context& c, const Remote& r, int64_t number) const;
  Result<std::vector<Commit>> Commits(const ctx::Context& c, const Remote& r, int64_t number) const;
  Result<std::vector<Comment>> Comments(const ctx::Context& c, const Remote& r, int64_t number) const;
  // The detail together with whether the source branch lives in the target
  // repository (false for a fork or a deleted fork; true when not said).
  Result<std::pair<PullRequestDetail, bool>> detailWithOrigin(const ctx::Context& c, const Remote& r,
                                                              int64_t number) const;

  // [SECTION] merge (merge.cpp)
  Result<MergeResult> Merge(const ctx::Context& c, const Remote& r, int64_t number, const MergeOptions& o) const;

  // [SECTION] reviews (review.cpp)
  Result<ReviewResult> SubmitReview(const ctx::Context& c, const Remote& r, int64_t number, std::string_view event,
                                    std::string_view text) const;

  // [SECTION] shared (client.cpp)
  Err checkSupported() const;
  // checkSupported, and the remote fit for this provider's paths: a remote
  // that is not sends nothing and counts as an unsupported host.
  Err checkSupported(const Remote& r) const;
  // Sends one request. With `out` the answer is decoded from at most 4 MiB;
  // without it at most 1 MiB is read and dropped.
  Err request(const ctx::Context& c, std::string_view method, const std::string& path, const Body* body,
              nlohmann::json* out) const;
  // request, with an empty success answer counted as success.
  Err requestMerge(const ctx::Context& c, std::string_view method, const std::string& path, const Body* body,
                   nlohmann::json* out) const;
  std::string redact(std::string_view text) const;
  std::string repoPath(const Remote& r) const;
  std::string pullPath(int64_t number, const Remote& r) const;
  Err deleteGitHubBranch(const ctx::Context& c, const std::string& branch, const Remote& r) const;

 private:
  void authorize(platform::HTTPHeaders& headers) const;
  Err checkOrigin(const std::string& url) const;

  ::fq::forge::Provider provider_;
  std::string host_;
  std::string baseURL_;
  std::string token_;
  std::shared_ptr<platform::HTTPClient> http_;
  std::string userAgent_;
};

// Normalizers shared by the operations.
bool rateLimited(const platform::HTTPResponse& res);
std::string safeWebURL(std::string_view url);
std::string normalizeState(std::string_view state);
bool draftTitle(std::string_view title);
std::string draftPrefixedTitle(std::string_view title);
// The prefix Gitea and Forgejo read as work in progress by default.
std::string wipPrefixedTitle(std::string_view title);
std::string clampText(std::string_view text, size_t limit);
std::string commitSubject(std::string_view message);
std::string bitbucketRawAuthor(std::string_view raw);

::fq::forge::Checks summarizeChecks(std::vector<Check> checks);
std::string bitbucketStatusState(std::string_view state);

}  // namespace fq::forge
