// The forge of a repository's remotes: tokens, pull requests, their checks and reviews.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/forge.h"
#include "ports/host.h"

namespace fq::ports {

// Defines the interface through which callers reach a repository's forge for tokens, pull
// requests, checks and reviews. Its methods are virtual with bodies, so an implementation
// overrides what it supports and the rest answer with a NotConfigured error, or false for the
// token status. Two methods build on others through virtual calls: checks for a known head fall
// back to the plain checks, and the combined detail gathers the pull request, its commits, checks
// and comments. The class holds no state.
class ForgeAPI {
 public:
  virtual ~ForgeAPI() = default;
  virtual Err SetToken(const ctx::Context&, const std::string& host, const std::string& token) {
    (void)host, (void)token;
    return NotConfigured("forge.token.set");
  }
  virtual Err DeleteToken(const ctx::Context&, const std::string& host) {
    (void)host;
    return NotConfigured("forge.token.delete");
  }
  // A bool has no room for an error, so an unwired forge answers false here where the neighbouring
  // methods return a NotConfigured failure.
  virtual bool TokenStatus(const ctx::Context&, const std::string& host) {
    (void)host;
    return false;
  }
  virtual Result<std::vector<model::ForgeHost>> Hosts(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("forge.hosts");
  }
  virtual Result<model::ForgePullRequests> ListPullRequests(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("forge.pull_requests");
  }
  // Does not fall back to ListPullRequests, even for a first page: an implementation that
  // overrides only that one still fails here, under the same operation name.
  virtual Result<model::ForgePullRequests> ListPullRequestsPage(const ctx::Context&, const std::string& repoID,
                                                                int page) {
    (void)repoID, (void)page;
    return NotConfigured("forge.pull_requests");
  }
  virtual Result<model::PullRequestChecks> PullRequestChecks(const ctx::Context&, const std::string& repoID,
                                                             int64_t number) {
    (void)repoID, (void)number;
    return NotConfigured("forge.checks");
  }
  // The checks of a pull request whose head commit the caller already read;
  // an empty head reads the pull request first.
  virtual Result<model::PullRequestChecks> PullRequestChecksAt(const ctx::Context& c, const std::string& repoID,
                                                               int64_t number, const std::string& headSHA) {
    (void)headSHA;
    // The given head is not used here, so without an override the caller gets whatever
    // PullRequestChecks finds for the number.
    return PullRequestChecks(c, repoID, number);
  }
  virtual Result<model::PullRequest> CreatePullRequest(const ctx::Context&, const std::string& repoID,
                                                       const model::CreatePullRequestRequest& req) {
    (void)repoID, (void)req;
    return NotConfigured("forge.create");
  }
  virtual Result<model::PullRequestDetail> PullRequestDetail(const ctx::Context&, const std::string& repoID,
                                                             int64_t number) {
    (void)repoID, (void)number;
    return NotConfigured("forge.pull_request");
  }
  // Succeeds whenever the detail itself can be read; each of the other three parts carries either
  // its value or its own error. The reads run one after another on the same context.
  virtual Result<model::PullRequestDetailParts> PullRequestDetailParts(const ctx::Context& c,
                                                                     const std::string& repoID, int64_t number) {
    auto d = PullRequestDetail(c, repoID, number);
    // Without the detail there is no head commit to pass on, so this is the only failed read that
    // ends the call.
    if (!d.ok()) return d.error();
    model::PullRequestDetailParts out;
    // Moves the value out of d, so the later reads take the head from out.Detail.
    out.Detail = std::move(d).value();
    if (auto r = PullRequestCommits(c, repoID, number); r.ok()) out.Commits = std::move(r).value();
    else out.CommitsErr = r.error();
    // Passing the head lets an override skip reading the pull request again.
    if (auto r = PullRequestChecksAt(c, repoID, number, out.Detail.HeadSHA); r.ok()) out.Checks = std::move(r).value();
    else out.ChecksErr = r.error();
    if (auto r = PullRequestComments(c, repoID, number); r.ok()) out.Comments = std::move(r).value();
    else out.CommentsErr = r.error();
    // Still an ok result when parts failed: if only the checks could not be read, Commits and
    // Comments are filled, ChecksErr holds the error and Checks keeps its default.
    return out;
  }
  virtual Result<std::vector<model::PullRequestCommit>> PullRequestCommits(const ctx::Context&,
                                                                           const std::string& repoID, int64_t number) {
    (void)repoID, (void)number;
    return NotConfigured("forge.pull_request.commits");
  }
  virtual Result<std::vector<model::PullRequestComment>> PullRequestComments(const ctx::Context&,
                                                                             const std::string& repoID,
                                                                             int64_t number) {
    (void)repoID, (void)number;
    return NotConfigured("forge.pull_request.comments");
  }
  virtual Result<model::PullRequestMergeResult> MergePullRequest(const ctx::Context&, const std::string& repoID,
                                                                 const model::MergePullRequestRequest& req) {
    (void)repoID, (void)req;
    return NotConfigured("forge.merge");
  }
  virtual Result<model::PullRequestReviewResult> SubmitPullRequestReview(const ctx::Context&, const std::string& repoID,
                                                                         const model::PullRequestReviewRequest& req) {
    (void)repoID, (void)req;
    return NotConfigured("forge.review");
  }
  virtual Result<model::ForgeSourceBranch> SourceBranch(const ctx::Context&, const std::string& repoID,
                                                        const std::string& branch) {
    (void)repoID, (void)branch;
    return NotConfigured("forge.source_branch");
  }
};

}  // namespace fq::ports
