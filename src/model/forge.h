// Records exchanged between the window's forge service and the screens: pull
// request pages, checks, creation, detail, merge and review, and the
// repository's configured remotes.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "model/records.h"
#include "model/repo.h"

namespace fq::model {

using ForgeTime = std::chrono::system_clock::time_point;

struct PullRequestCheck {
  std::string Name;
  std::string Status;
  std::string Conclusion;
  std::string URL;
};

struct PullRequestChecks {
  std::string State;
  int Passed = 0;
  int Total = 0;
  std::vector<PullRequestCheck> Runs;
};

// One pull request of a list, as the forge client reads it.
struct PullRequest {
  int64_t Number = 0;
  std::string Title;
  std::string Author;
  std::string State;
  bool Draft = false;
  std::string Source;
  std::string Target;
  std::string URL;
  std::string HeadSHA;
  ForgeTime UpdatedAt{};
  // A state the forge did not report is "unknown" by the time a window
  // sees the row.
  PullRequestChecks Checks;
};

struct ForgePullRequests {
  ForgeProvider Provider;
  std::string Host;
  std::string Owner;
  std::string Repo;
  std::string DefaultBranch;
  std::vector<PullRequest> Items;
  bool DraftSupported = false;
  int Page = 0;
  bool HasMore = false;
  int Cap = 0;
  bool Capped = false;
};

struct CreatePullRequestRequest {
  std::string Title;
  std::string Body;
  std::string Source;
  std::string Target;
  bool Draft = false;
};

struct PullRequestDetail {
  int64_t Number = 0;
  std::string Title;
  std::string Body;
  std::string Author;
  std::string State;
  bool Draft = false;
  std::string Source;
  std::string Target;
  std::string URL;
  std::string HeadSHA;
  std::string MergeState;
  std::vector<std::string> MergeMethods;
  std::vector<std::string> ReviewEvents;
  ForgeTime CreatedAt{};
  ForgeTime UpdatedAt{};
};

struct PullRequestCommit {
  std::string SHA;
  std::string Title;
  std::string Author;
  ForgeTime CreatedAt{};
};

struct PullRequestComment {
  std::string Author;
  std::string Body;
  std::string Path;
  std::string URL;
  ForgeTime CreatedAt{};
};

struct MergePullRequestRequest {
  int64_t Number = 0;
  std::string Method;
  bool DeleteSourceBranch = false;
};

struct PullRequestMergeResult {
  bool Merged = false;
  std::string SHA;
  std::string Message;
  bool BranchDeleted = false;
  bool BranchDeleteFailed = false;
};

struct PullRequestReviewRequest {
  int64_t Number = 0;
  std::string Event;
  std::string Body;
};

struct PullRequestReviewResult {
  std::string Event;
  bool Submitted = false;
};

// Whether the remote the forge operations go to has received a branch: its
// remote-tracking ref exists.
struct ForgeSourceBranch {
  std::string Remote;
  bool Pushed = false;
};

// A pull request's detail with its commits, checks and comments, read with
// one fetch of the pull request itself; a part after the detail may fail
// alone and keeps its own error.
struct PullRequestDetailParts {
  PullRequestDetail Detail;
  std::vector<PullRequestCommit> Commits;
  PullRequestChecks Checks;
  std::vector<PullRequestComment> Comments;
  fq::Err CommitsErr, ChecksErr, CommentsErr;
};

// What the screens may say of a failed forge request, carried in its error
// chain: the host asked and, when the forge answered, its status and its own
// message with any token masked.
struct ForgeFailure final : ErrorNode {
  std::string Host;
  int Status = 0;
  std::string Message;
  fq::Err Cause;
  std::string Text() const override { return Cause.Text(); }
  fq::Err Unwrap() const override { return Cause; }
};

}  // namespace fq::model
