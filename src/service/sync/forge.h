// The window's forge service: per-host tokens in the credential store, the
// forge hosts of a repository, the choice of target remote and provider, and
// every pull-request operation, each turning client failures into forge
// error codes in one place.
//
//   forge.cpp         tokens, hosts, targets, failure classification, lists,
//                     checks and creation
//   forge_detail.cpp  detail, commits, comments and merge
//   forge_review.cpp  reviews
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "forge/client.h"
#include "logging/logging.h"
#include "model/forge.h"
#include "platform/http.h"
#include "platform/secrets.h"
#include "service/core/areas.h"
#include "ports/forge.h"

namespace fq::service {


// The credential store as the forge sees it.
using ForgeSecrets = platform::SecretStore;

// Trims, drops one trailing "." and lower-cases.
std::string normalizeForgeHost(std::string_view host);

class Forge : public ports::ForgeAPI {
 public:
  using ProviderOverride = std::function<std::map<std::string, std::string>()>;
  // (host, provider) to a REST base address; settable from code only.
  using BaseURLFunc = std::function<std::string(const std::string& host, const std::string& provider)>;

  Forge(const GitAreas& git, std::shared_ptr<ForgeSecrets> secrets, logging::Logger logger,
        std::shared_ptr<platform::HTTPClient> http, ctx::Clock::duration timeout, ProviderOverride providers);

  Err Available() const { return nullptr; }
  ctx::Clock::duration timeout() const { return timeout_; }
  // Host name to provider, read afresh on every call.
  std::map<std::string, std::string> providers() const {
    return providerOverride_ ? providerOverride_() : std::map<std::string, std::string>{};
  }
  // Both belong to the set-up, before any operation runs.
  void SetProviderOverrides(ProviderOverride f) { providerOverride_ = std::move(f); }
  void SetBaseURL(BaseURLFunc f) { baseURL_ = std::move(f); }

  // [SECTION] tokens and hosts
  Err SetToken(const std::string& host, const std::string& token);
  Err DeleteToken(const std::string& host);
  bool TokenStatus(const std::string& host);
  // The window's token calls carry a context the secret store does not take.
  Err SetToken(const ctx::Context&, const std::string& host, const std::string& token) override {
    return SetToken(host, token);
  }
  Err DeleteToken(const ctx::Context&, const std::string& host) override { return DeleteToken(host); }
  bool TokenStatus(const ctx::Context&, const std::string& host) override { return TokenStatus(host); }
  Result<std::vector<model::ForgeHost>> Hosts(const ctx::Context& c, const std::string& repoID) override;

  // [SECTION] lists, checks and creation
  Result<model::ForgePullRequests> ListPullRequests(const ctx::Context& c, const std::string& repoID) override;
  Result<model::ForgePullRequests> ListPullRequestsPage(const ctx::Context& c, const std::string& repoID,
                                                        int page) override;
  Result<model::PullRequestChecks> PullRequestChecks(const ctx::Context& c, const std::string& repoID,
                                                     int64_t number) override;
  Result<model::PullRequestChecks> PullRequestChecksAt(const ctx::Context& c, const std::string& repoID,
                                                       int64_t number, const std::string& headSHA) override;
  Result<model::PullRequest> CreatePullRequest(const ctx::Context& c, const std::string& repoID,
                                               const model::CreatePullRequestRequest& req) override;
  // Whether the remote the operations go to has a remote-tracking ref of `branch`.
  Result<model::ForgeSourceBranch> SourceBranch(const ctx::Context& c, const std::string& repoID,
                                                const std::string& branch) override;

  // [SECTION] detail, merge and review
  Result<model::PullRequestDetail> PullRequestDetail(const ctx::Context& c, const std::string& repoID,
                                                     int64_t number) override;
  Result<model::PullRequestDetailParts> PullRequestDetailParts(const ctx::Context& c, const std::string& repoID,
                                                               int64_t number) override;
  Result<std::vector<model::PullRequestCommit>> PullRequestCommits(const ctx::Context& c, const std::string& repoID,
                                                                   int64_t number) override;
  Result<std::vector<model::PullRequestComment>> PullRequestComments(const ctx::Context& c, const std::string& repoID,
                                                                     int64_t number) override;
  Result<model::PullRequestMergeResult> MergePullRequest(const ctx::Context& c, const std::string& repoID,
                                                         const model::MergePullRequestRequest& req) override;
  Result<model::PullRequestReviewResult> SubmitPullRequestReview(const ctx::Context& c, const std::string& repoID,
                                                                 const model::PullRequestReviewRequest& req) override;

 private:
  struct Target {
    forge::Remote remote;
    std::string token;
  };

  Result<Target> target(const ctx::Context& c, const std::string& repoID);
  std::pair<forge::Provider, bool> overrideProvider(const std::string& host) const;
  model::Remote preferredRemote(const ctx::Context& c, const std::string& repoID,
                                const std::vector<model::Remote>& remotes);
  Result<forge::Client> client(const Target& t) const;
  std::pair<std::string, bool> token(const std::string& host) const;
  Err failure(std::string_view op, const Err& err, const Target& t) const;
  Err report(std::string_view op, apperr::Kind code, const Err& err, const Target& t) const;
  Err mergeFailure(std::string_view op, const Err& err, const Target& t) const;
  Err reviewFailure(std::string_view op, const Err& err, const Target& t) const;
  Result<std::string> currentBranch(const ctx::Context& c, const std::string& repoID);
  // The shared path of a read of one pull request: number check, target,
  // bounded context, client, one client call and its failure code.
  template <class T, class F>
  Result<T> readPull(const ctx::Context& c, const std::string& repoID, int64_t number, const char* op, F&& call);
  Result<model::ForgePullRequests> listPullRequests(const ctx::Context& c, const std::string& repoID, int page);

  std::shared_ptr<Git> git_;
  std::shared_ptr<Changes> changes_;
  std::shared_ptr<Sync> sync_;
  std::shared_ptr<ForgeSecrets> secrets_;
  logging::Logger logger_;
  std::shared_ptr<platform::HTTPClient> http_;
  ctx::Clock::duration timeout_;
  BaseURLFunc baseURL_;
  ProviderOverride providerOverride_;
};

// A pull request as a window is handed it: checks the forge did not report
// read "unknown".
model::PullRequest forgePullRequest(model::PullRequest&& p);

}  // namespace fq::service
