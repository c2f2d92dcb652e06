// The pull-request screens of the window: the list of the forge's open pull
// requests with the checks of one of them, the create dialog, and the detail
// dialog with its merge and review sections. One state, since the three read
// each other's fields (the detail prefills from the list, a merge reloads it).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model/forge.h"
#include "views/ui/design.h"
#include "views/frame/window_context.h"
#include "views/forge/pull_requests_face.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;

// The longest review text the forge service takes, in code points after trimming.
inline constexpr int kReviewBodyLimit = 8000;

struct SettingsWindowFace;

struct SyncFace;

struct PullRequestScreensLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<SyncFace> syncFace;
  Link<SettingsWindowFace> settingsWindowFace;
};

struct PullRequestScreens : PullRequestsFace, PullRequestScreensLinks {
  explicit PullRequestScreens(const PullRequestScreensLinks& links) : PullRequestScreensLinks(links) {}

  // ---- the list ----
  bool forgeOpen = false;
  bool forgeBusy = false;
  bool forgeMoreBusy = false;
  std::string forgeLoadErr;
  std::string forgeErrCode;
  model::ForgePullRequests forgeInfo;
  int forgeSelected = 0;
  model::PullRequestChecks forgeChecks;
  int64_t forgeChecksFor = 0;
  bool forgeChecksBusy = false;
  std::atomic<uint64_t> forgeSeq{0};
  std::atomic<uint64_t> forgeChecksSeq{0};

  // ---- the create dialog ----
  bool forgeCreateOpen = false;
  std::string forgeCreateErr;
  bool forgeCreateBusy = false;
  std::string forgeCreateTitle, forgeCreateBody, forgeCreateSource, forgeCreateTarget;
  bool forgeCreateDraft = false;
  // The check whether the remote has the source branch runs.
  bool forgeCreateChecking = false;
  // "Push and create" was confirmed: the create follows once the branch is there.
  bool forgeCreateAfterPush = false;

  // ---- the detail dialog ----
  bool forgeDetailOpen = false;
  int64_t forgeDetailFor = 0;
  model::PullRequestDetail forgeDetail;
  std::vector<model::PullRequestCommit> forgeCommits;
  std::vector<model::PullRequestComment> forgeComments;
  model::PullRequestChecks forgeDetailChecks;
  bool forgeDetailBusy = false;
  // A load of this pull request has landed: a reload keeps its sections up.
  bool forgeDetailLoaded = false;
  std::string forgeDetailErr, forgeDetailErrCode;
  // Why a part of the loaded detail could not be read, shown in its section.
  std::string forgeCommitsErr, forgeDetailChecksErr, forgeCommentsErr;
  std::atomic<uint64_t> forgeDetailSeq{0};

  // ---- its merge and review sections ----
  std::string forgeMergeMethod = "merge";
  bool forgeMergeDelete = false;
  bool forgeMergeBusy = false;
  std::string forgeMergeErr;
  // The merge error has come and the body has yet to scroll it into view.
  bool forgeMergeErrScroll = false;
  std::string forgeReviewBody, forgeReviewEvent;
  bool forgeReviewBusy = false;
  std::string forgeReviewErr;


  // The list.
  void openPullRequests();
  void reloadPullRequests();
  void loadMorePullRequests();
  void loadForgeChecks(int64_t number);
  // The label of the button offered with a failed list load; empty for none.
  std::string forgeErrAction() const;
  void pullRequestsModal();

  // The create dialog.
  std::string forgeBranch() const;
  bool canCreatePullRequest() const;
  void openCreatePullRequest();
  void loadForgeDefaultTitle();
  void requestCreatePullRequest();
  void submitCreatePullRequest();
  // Pushes the source branch through the push preflight; the create follows.
  void pushThenCreatePullRequest(const std::string& remote);
  void pushEnded() override;
  void createPullRequestModal();

  // The detail dialog.
  void openPullRequestDetail(int64_t number);
  void closePullRequestDetail();
  void loadPullRequestDetail();
  void clearDetailParts();
  std::string forgeDetailErrAction() const;
  void pullRequestDetailModal();

  // Its merge section.
  bool canMergePullRequest() const;
  void requestMergePullRequest();
  void submitMergePullRequest();
  // The note under the section title and its colour; an empty note for none.
  std::pair<std::string, Color> mergeStateNote() const;

  // Its review section.
  std::string reviewUnavailableNote() const;
  bool canSubmitReview(const std::string& action) const;
  void requestPullRequestReview(const std::string& action);
  void submitPullRequestReview();

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const CreatePullRequestConfirm& p);
  ConfirmEntry confirmEntry(const MergePullRequestConfirm& p);
  ConfirmEntry confirmEntry(const ReviewPullRequestConfirm& p);
  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  bool canLoad() const;
  void openWeb(const std::string& url);
  void pullRequestRow(int index, const model::PullRequest& pr);
  void forgeChecksDetail();
  void pullRequestDetailHeader();
  void pullRequestDetailError();
  void pullRequestDescription();
  void pullRequestCommits();
  void pullRequestDetailChecksSection();
  void pullRequestComments();
  void checkRunRows(const char* id, const std::vector<model::PullRequestCheck>& runs, float height);
  void pullRequestMergeSection();
  void pullRequestReviewSection();
  void pullRequestDetailFooter();
};

// ---- rules the screens share, plain functions ----

// The one-line checks text of a state with its passed and total counts.
std::string checksSummary(const std::string& state, int passed, int total);
std::string checksSummary(const model::PullRequest& pr);
std::string checksSummary(const model::PullRequestChecks& checks);
// The colour of a checks summary by the state: danger, success, warning or muted.
Color checksSummaryColor(const std::string& state);
// The colour of one check run by its conclusion (the status when it has none).
Color checkRunColor(const std::string& conclusion);
// The catalogue text of a check run's conclusion, or its status when it has none.
std::string checkRunLabel(const std::string& word);
// The state badge's text; empty for a state with no badge.
std::string pullRequestStateLabel(const std::string& state);
// "Provider · owner/repo" with nothing dangling when a part is missing.
std::string forgeRepoTitle(const model::ForgePullRequests& info);
// The button offered with a failed load of the list or the detail, by its code.
std::string forgeErrActionFor(const std::string& code);
std::string mergeMethodLabel(const std::string& method);
// The label of a review action; empty for another value (app.cpp).
std::string reviewEventLabel(const std::string& event);
// The toast after a merge, by what the result says of the source branch.
std::string mergeDoneText(int64_t number, const model::PullRequestMergeResult& result, bool deleteAsked);
// The number of code points of the trimmed text.
int reviewBodyLength(const std::string& text);
bool reviewBodyValid(const std::string& action, const std::string& text);
// The merge method a load settles on: kept when still offered, else the first
// offered, empty when none is.
std::string settleMergeMethod(const std::string& current, const std::vector<std::string>& offered);
// A further page appended: numbers already listed are left out, duplicates
// inside the page too; the paging fields follow the page, the cap only when set.
void appendPullRequestPage(model::ForgePullRequests& into, const model::ForgePullRequests& page);

}  // namespace fq::views
