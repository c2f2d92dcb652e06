// Headless tests of the pull-request screens over a fake forge: the list's
// loads and the orders in which a stale answer must be dropped, paging, the
// checks panel, the create dialog, the detail load with its partial failures,
// and the enablement and sending of merge and review; then the rules they
// share (labels, checks summary, merge toast, review text).
#include "views/forge/pull_requests.h"

#include <gtest/gtest.h>

#include <map>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::pull_requests_test {
namespace {

// Derives the row's fields from the number, so a test can tell which row it sees. The title
// "Change 2" differs on purpose from the "Detail 2" of FakeForge::PullRequestDetail: the title
// alone shows whether a screen holds the list's prefill or the loaded detail.
model::PullRequest pr(int64_t n, std::string state = "open") {
  model::PullRequest p;
  p.Number = n;
  p.Title = "Change " + std::to_string(n);
  p.Author = "ana";
  p.State = std::move(state);
  p.Source = "feature-" + std::to_string(n);
  p.Target = "main";
  p.URL = "https://forge.test/o/r/pull/" + std::to_string(n);
  p.Checks.State = "passing";
  p.Checks.Passed = p.Checks.Total = 2;
  return p;
}

// Answers from the fields below, which a test may change between loads. Where a call is recorded,
// that happens before its error is looked at, so a failed request still counts as asked. The
// commits and comments calls leave no record.
class FakeForge : public ports::ForgeAPI {
 public:
  Result<model::ForgePullRequests> ListPullRequests(const ctx::Context&, const std::string& repo) override {
    listedFor.push_back(repo);
    if (listErr) return listErr;
    // The plain list call gives page 1, the same entry a paged call for 1 would give, so a test
    // changes the first page in one place.
    return pages[1];
  }
  Result<model::ForgePullRequests> ListPullRequestsPage(const ctx::Context&, const std::string&, int page) override {
    pagesAsked.push_back(page);
    if (pageErr) return pageErr;
    // A page the test never filled comes back default-made and empty, since the map's operator[]
    // inserts it. It is not an error; a test that wants one sets pageErr.
    return pages[page];
  }
  Result<model::PullRequestChecks> PullRequestChecks(const ctx::Context&, const std::string&, int64_t n) override {
    checksAsked.push_back(n);
    if (checksErr) return checksErr;
    model::PullRequestChecks c;
    c.State = "failing";
    c.Passed = 1;
    // The total carries the number asked for, which marks whose answer landed: checks of 1 end
    // with Total 1, checks of 2 with Total 2. The state "failing" also differs from the "passing"
    // that pr() gives the rows.
    c.Total = static_cast<int>(n);
    c.Runs = {{"build #" + std::to_string(n), "completed", "failure", "https://ci.test/" + std::to_string(n)}};
    return c;
  }
  Result<model::PullRequest> CreatePullRequest(const ctx::Context&, const std::string&,
                                               const model::CreatePullRequestRequest& req) override {
    created.push_back(req);
    if (createErr) return createErr;
    // The new pull request is number 42 whatever was sent, and the toast after a create is checked
    // against that number.
    return pr(42);
  }
  Result<model::PullRequestDetail> PullRequestDetail(const ctx::Context&, const std::string&, int64_t n) override {
    detailAsked.push_back(n);
    if (detailErr) return detailErr;
    // Works on a copy, so one template serves any number: the state, methods and events come from
    // the field, while number and title follow the request.
    model::PullRequestDetail d = detail;
    d.Number = n;
    d.Title = "Detail " + std::to_string(n);
    return d;
  }
  Result<std::vector<model::PullRequestCommit>> PullRequestCommits(const ctx::Context&, const std::string&,
                                                                   int64_t) override {
    if (commitsErr) return commitsErr;
    return std::vector<model::PullRequestCommit>{{"abc", "Short id", "ana", {}}};
  }
  Result<std::vector<model::PullRequestComment>> PullRequestComments(const ctx::Context&, const std::string&,
                                                                     int64_t) override {
    if (commentsErr) return commentsErr;
    return std::vector<model::PullRequestComment>{{"bo", "Looks fine", "src/a.cpp", "", {}}};
  }
  Result<model::PullRequestMergeResult> MergePullRequest(const ctx::Context&, const std::string&,
                                                         const model::MergePullRequestRequest& req) override {
    merges.push_back(req);
    if (mergeErr) return mergeErr;
    return mergeResult;
  }
  Result<model::PullRequestReviewResult> SubmitPullRequestReview(const ctx::Context&, const std::string&,
                                                                 const model::PullRequestReviewRequest& req) override {
    reviews.push_back(req);
    if (reviewErr) return reviewErr;
    // Repeats the event it was sent, so the result matches the action under test without further
    // setup.
    return model::PullRequestReviewResult{req.Event, true};
  }
  Result<model::ForgeSourceBranch> SourceBranch(const ctx::Context&, const std::string&,
                                                const std::string& branch) override {
    sourceAsked.push_back(branch);
    if (sourceErr) return sourceErr;
    // The remote is "origin" for any branch; only the pushed flag decides whether the create may
    // go out directly or has to wait for a push.
    return model::ForgeSourceBranch{"origin", pushed};
  }

  std::map<int, model::ForgePullRequests> pages;
  model::PullRequestDetail detail;
  model::PullRequestMergeResult mergeResult{true, "m", "", false, false};
  // One error for each call, so a test can fail a single part of a detail load while the others
  // still answer. The first page and the later ones are apart too: listErr leaves paging alone,
  // and pageErr leaves the list alone. Setting one to nullptr makes its call succeed again.
  Err listErr, pageErr, checksErr, createErr, detailErr, commitsErr, commentsErr, mergeErr, reviewErr, sourceErr;
  bool pushed = true;
  std::vector<std::string> sourceAsked;
  std::vector<std::string> listedFor;
  std::vector<int> pagesAsked;
  std::vector<int64_t> checksAsked, detailAsked;
  std::vector<model::CreatePullRequestRequest> created;
  std::vector<model::MergePullRequestRequest> merges;
  std::vector<model::PullRequestReviewRequest> reviews;
};

// Takes the usual clean status and changes only what the create dialog depends on: the branch,
// which becomes the proposed source, and whether the head is detached.
class FakeGit : public testing::OpeningGit, public ports::HistoryAPI {
 public:
  Result<model::Worktree> Status(const ctx::Context&, const std::string& id) override {
    // The fields are read when a status is asked for. A test that changes them after the
    // repository has been shown must refresh the status first, as the detached head test does.
    model::Worktree w = testing::CleanStatus(id);
    w.Branch = branch;
    w.Detached = detached;
    return w;
  }
  Result<model::HistoryPage> History(const ctx::Context&, const model::HistoryRequest& req) override {
    // Keeps the whole request, so a test can check that the title proposal asks for one commit and
    // not for a full page.
    historyAsked.push_back(req);
    model::HistoryPage p;
    model::CommitInfo c;
    c.Subject = "Newest subject";
    p.Commits.push_back(c);
    return p;
  }
  std::string branch = "feature";
  bool detached = false;
  std::vector<model::HistoryRequest> historyAsked;
};

// Fills in the forge and leaves the other services as they are by default. The pointer is shared,
// so the bench can still change the fake's answers and read its records while the app uses it.
ports::Services withForge(const std::shared_ptr<FakeForge>& f) {
  ports::Services s;
  s.Forge = f;
  return s;
}

model::ForgePullRequests page(int n, std::vector<model::PullRequest> items, bool more) {
  model::ForgePullRequests p;
  p.Provider = "github";
  p.Host = "forge.test";
  p.Owner = "o";
  p.Repo = "r";
  // Neither the rows' target nor the screen's fallback is "develop"; both are "main". A create
  // dialog that proposes "develop" must therefore have taken it from the list's answer.
  p.DefaultBranch = "develop";
  p.DraftSupported = true;
  p.Items = std::move(items);
  p.Page = n;
  p.HasMore = more;
  p.Cap = 100;
  return p;
}

// An app with the repository "/r" shown, a fake git and a fake forge, and no task pending. Tests
// drive the screens directly and let an answer land by finishing its task by name, which lets them
// choose the order in which answers arrive.
struct Bench : testing::AppBench<FakeGit> {
  std::shared_ptr<FakeForge> forge;
  // Bases are built before members, so withForge(f) copies the pointer while f still holds it, and
  // the move into the member empties f only afterwards.
  explicit Bench(std::shared_ptr<FakeForge> f = std::make_shared<FakeForge>())
      : testing::AppBench<FakeGit>(Clocks::Real, withForge(f)), forge(std::move(f)) {
    forge->pages[1] = page(1, {pr(1), pr(2)}, true);
    // Page 2 repeats number 2 from page 1 and holds 3 twice, so appending it must drop duplicates
    // against the list and inside the page: {1, 2} and {2, 3, 3} give {1, 2, 3}.
    forge->pages[2] = page(2, {pr(2), pr(3), pr(3)}, false);
    forge->detail.State = "open";
    forge->detail.MergeState = "clean";
    // "merge", the method the screen starts with, stands second here. Keeping it is thus told
    // apart from falling back to the first one offered, which would give "squash".
    forge->detail.MergeMethods = {"squash", "merge"};
    forge->detail.ReviewEvents = {"comment", "approve", "request_changes"};
    forge->detail.Target = "main";
    show("/r");
    // Showing the repository queues loads of its own. They are dropped so that count and started
    // see just the tasks a test causes.
    host->tasks.clear();
  }
  PullRequestScreens& s() { return app->pullRequests; }
  // Opens the list and lets page 1 and the first row's checks land.
  void openList() {
    // The order matters: the checks of the first row are asked for once the list has landed, so
    // their task does not exist before the first finish. It needs a list that succeeds and has
    // rows.
    s().openPullRequests();
    EXPECT_TRUE(finish("forge.pull_requests"));
    EXPECT_TRUE(finish("forge.checks"));
  }
  void openDetail(int64_t n) {
    // Works without a loaded list. There is then no row to prefill from, and the shown fields come
    // from the detail answer.
    s().openPullRequestDetail(n);
    EXPECT_TRUE(finish("forge.pull_request"));
  }
  std::string lastToast() const { return app->toastMsg; }
};

// Keeps order and duplicates, so comparing the result also catches a row listed twice or in the
// wrong place.
std::vector<int64_t> numbers(const model::ForgePullRequests& info) {
  std::vector<int64_t> out;
  for (const auto& p : info.Items) out.push_back(p.Number);
  return out;
}

// [SECTION] The list

TEST(PullRequestList, OpenLoadsTheFirstPageAndTheFirstRowsChecks) {
  Bench b;
  b.s().openPullRequests();
  EXPECT_TRUE(b.s().forgeOpen);
  EXPECT_TRUE(b.s().forgeBusy);
  // forgeBusy is already set by the open, so this reload must be refused and not queue a second
  // task beside the first.
  b.s().reloadPullRequests();
  EXPECT_EQ(b.count("forge.pull_requests"), 1) << "one list load at a time";
  ASSERT_TRUE(b.finish("forge.pull_requests"));
  EXPECT_FALSE(b.s().forgeBusy);
  EXPECT_EQ(numbers(b.s().forgeInfo), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(b.s().forgeChecksFor, 1);
  ASSERT_TRUE(b.finish("forge.checks"));
  // The fake's total equals the number asked for, so 1 shows that the panel holds the checks of
  // the first row.
  EXPECT_EQ(b.s().forgeChecks.Total, 1);
  EXPECT_FALSE(b.s().forgeChecksBusy);
}

TEST(PullRequestList, WithoutForgeTheBannerSaysSoAndWithoutRepositoryNothingHappens) {
  // The default bench has no forge service. The dialog stays shut there and the banner gives the
  // reason, since there is no dialog to show it in.
  testing::AppBench<FakeGit> none;
  none.show("/r");
  none.app->pullRequests.openPullRequests();
  EXPECT_FALSE(none.app->pullRequests.forgeOpen);
  EXPECT_EQ(none.app->banner().message, locales::ErrorsForge());

  // Here the forge exists but show was never called, so no repository is open: the dialog stays
  // closed and no load starts.
  testing::AppBench<FakeGit> empty(testing::AppBench<FakeGit>::Clocks::Real, withForge(std::make_shared<FakeForge>()));
  empty.app->pullRequests.openPullRequests();
  EXPECT_FALSE(empty.app->pullRequests.forgeOpen);
  EXPECT_FALSE(empty.started("forge.pull_requests"));
}

TEST(PullRequestList, FirstPageFailureStaysInTheDialogWithItsAction) {
  // An empty code stands for an error without a kind of its own, which the screen must file under
  // the internal kind.
  struct Case {
    std::optional<apperr::Kind> code;
    std::string action;
  };
  using K = apperr::Kind;
  // The offered button follows what could help: the settings for a token, access or unsupported
  // forge problem, a refresh for the network and unknown errors, and no button when the repository
  // has no remote for a forge.
  for (const Case& c : std::vector<Case>{{K::ForgeNoToken, locales::SettingsGit()},
                                         {K::ForgeAuth, locales::SettingsGit()},
                                         {K::ForgeForbidden, locales::SettingsGit()},
                                         {K::ForgeNoRemote, ""},
                                         {K::ForgeUnsupported, locales::SettingsGit()},
                                         {K::ForgeNetwork, locales::WorkbenchRefresh()},
                                         {std::nullopt, locales::WorkbenchRefresh()}}) {
    // A fresh bench for each case, so an error code or text left by the case before cannot make
    // the next one pass.
    Bench b;
    b.forge->listErr = !c.code ? NewError("boom") : apperr::New(*c.code, "forge.pull_requests");
    b.s().openPullRequests();
    ASSERT_TRUE(b.finish("forge.pull_requests"));
    // The screen keeps the code as its name, not as the kind, and a plain error is expected to
    // read as the name of Internal.
    const std::string name(apperr::Name(c.code.value_or(apperr::Kind::Internal)));
    EXPECT_EQ(b.s().forgeErrCode, name);
    EXPECT_FALSE(b.s().forgeLoadErr.empty()) << name;
    EXPECT_EQ(b.s().forgeErrAction(), c.action) << name;
    EXPECT_EQ(b.app->banner().message, "") << "the banner stays out of it";
  }
}

// A reload clears the last error while it runs; one that fails leaves no rows
// of the last load under its error.
TEST(PullRequestList, ARefreshShowsItsLoadAndAFailedOneDropsTheOldRows) {
  Bench b;
  b.openList();
  ASSERT_EQ(numbers(b.s().forgeInfo), (std::vector<int64_t>{1, 2}));
  b.forge->listErr = apperr::New(apperr::Kind::ForgeNotFound, "forge.pull_requests");
  b.s().reloadPullRequests();
  ASSERT_TRUE(b.finish("forge.pull_requests"));
  EXPECT_EQ(b.s().forgeErrCode, "forge_not_found");
  EXPECT_TRUE(b.s().forgeInfo.Items.empty()) << "the old list stays under the error";
  // Zero means that no row is chosen. With the rows gone, keeping number 1 here would leave the
  // panel showing the checks of a row nobody can see.
  EXPECT_EQ(b.s().forgeChecksFor, 0);
  b.forge->listErr = nullptr;
  b.s().reloadPullRequests();
  // These checks sit between start and finish on purpose: the error must be cleared when the load
  // starts, not when its answer comes.
  EXPECT_TRUE(b.s().forgeBusy);
  EXPECT_TRUE(b.s().forgeLoadErr.empty()) << "the last error stays up while the next load runs";
  EXPECT_TRUE(b.s().forgeErrCode.empty());
  ASSERT_TRUE(b.finish("forge.pull_requests"));
  EXPECT_EQ(numbers(b.s().forgeInfo), (std::vector<int64_t>{1, 2}));
}

TEST(PullRequestList, MoreAppendsOnlyNewNumbersAndFailuresGoToTheBanner) {
  Bench b;
  b.openList();
  b.s().loadMorePullRequests();
  // The second call comes while the first page request still runs. Without the refusal, page 2
  // would be asked for twice.
  b.s().loadMorePullRequests();
  EXPECT_EQ(b.count("forge.pull_requests.more"), 1);
  ASSERT_TRUE(b.finish("forge.pull_requests.more"));
  EXPECT_EQ(b.forge->pagesAsked, std::vector<int>{2});
  EXPECT_EQ(numbers(b.s().forgeInfo), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_FALSE(b.s().forgeInfo.HasMore);
  // Page 2 said that there is no more, so the request must be refused before it becomes a task.
  b.s().loadMorePullRequests();
  EXPECT_FALSE(b.started("forge.pull_requests.more")) << "no more pages";

  Bench f;
  f.openList();
  // A failed further page leaves a list that is still good. The error therefore goes to the
  // banner, the rows 1 and 2 stay, and the flag is released so that the user can ask again.
  f.forge->pageErr = apperr::New(apperr::Kind::ForgeNetwork, "forge.pull_requests");
  f.s().loadMorePullRequests();
  ASSERT_TRUE(f.finish("forge.pull_requests.more"));
  EXPECT_FALSE(f.app->banner().message.empty());
  EXPECT_EQ(numbers(f.s().forgeInfo), (std::vector<int64_t>{1, 2}));
  EXPECT_FALSE(f.s().forgeMoreBusy);
}

TEST(PullRequestList, PageAppendKeepsTheCapUnlessTheAnswerSetsOne) {
  // The rule is checked without a screen. Rows {1} and {1, 5, 5} become {1, 5}; the page and the
  // capped flag come from the answer, while its Cap of 0 means "not set" and leaves the 100 in
  // place.
  model::ForgePullRequests into = page(1, {pr(1)}, true);
  model::ForgePullRequests next = page(2, {pr(1), pr(5), pr(5)}, false);
  next.Cap = 0;
  next.Capped = true;
  appendPullRequestPage(into, next);
  EXPECT_EQ(numbers(into), (std::vector<int64_t>{1, 5}));
  EXPECT_EQ(into.Cap, 100);
  EXPECT_TRUE(into.Capped);
  EXPECT_EQ(into.Page, 2);
}

// Each block starts a load, makes it out of date in another way, and only then lets it land. Two
// things must hold each time: the late data is not shown, and no busy flag stays set, as that
// would refuse the next load.
TEST(PullRequestList, StaleAnswersAreDroppedInEveryOrder) {
  // A reload during "more": the page belongs to the old list.
  {
    Bench b;
    b.openList();
    b.s().loadMorePullRequests();
    b.s().reloadPullRequests();
    // The reload lands before the older page request. Had the late page been taken, the list would
    // read 1, 2, 3 and the paging would belong to a list that is gone.
    ASSERT_TRUE(b.finish("forge.pull_requests"));
    ASSERT_TRUE(b.finish("forge.pull_requests.more"));
    EXPECT_EQ(numbers(b.s().forgeInfo), (std::vector<int64_t>{1, 2})) << "the late page is not appended";
    EXPECT_FALSE(b.s().forgeMoreBusy);
    EXPECT_FALSE(b.s().forgeBusy);
  }
  // Checks replaced: only the last choice fills the panel.
  {
    Bench b;
    b.openList();
    // The panel already holds the checks of 1 from openList. Of the two loads, the answer for 1
    // lands first and must be dropped; the total of 0 after it shows that the earlier checks were
    // cleared as well.
    b.s().loadForgeChecks(1);
    b.s().loadForgeChecks(2);
    ASSERT_TRUE(b.finish("forge.checks"));
    EXPECT_TRUE(b.s().forgeChecksBusy) << "the first answer was dropped";
    EXPECT_EQ(b.s().forgeChecks.Total, 0);
    ASSERT_TRUE(b.finish("forge.checks"));
    EXPECT_EQ(b.s().forgeChecksFor, 2);
    EXPECT_EQ(b.s().forgeChecks.Total, 2);
  }
  // The repository switched mid-load: the data goes, the busy flag too.
  {
    Bench b;
    b.s().openPullRequests();
    // The list request was made for "/r", so its answer must not show under "/other". Its landing
    // still has to release forgeBusy, which is why the data and the flag are checked apart.
    b.show("/other");
    ASSERT_TRUE(b.finish("forge.pull_requests"));
    EXPECT_TRUE(b.s().forgeInfo.Items.empty());
    EXPECT_FALSE(b.s().forgeBusy) << "a later reload must not be refused";
    EXPECT_TRUE(b.s().forgeOpen) << "a switch leaves the dialog open";
    b.s().reloadPullRequests();
    ASSERT_TRUE(b.finish("forge.pull_requests"));
    // The reload must ask for the repository shown now and not for the one the dialog was opened
    // with.
    EXPECT_EQ(b.forge->listedFor.back(), "/other");
    EXPECT_EQ(numbers(b.s().forgeInfo), (std::vector<int64_t>{1, 2}));
  }
}

// [SECTION] Create

TEST(CreatePullRequest, DefaultsValidationAndOneSend) {
  Bench b;
  EXPECT_FALSE(b.s().canCreatePullRequest()) << "not before a list has loaded";
  b.openList();
  ASSERT_TRUE(b.s().canCreatePullRequest());
  b.s().openCreatePullRequest();
  EXPECT_TRUE(b.s().forgeCreateOpen);
  // The source is the branch the fake status reports and the target is the default branch of the
  // loaded list, which is why creating needs both.
  EXPECT_EQ(b.s().forgeCreateSource, "feature");
  EXPECT_EQ(b.s().forgeCreateTarget, "develop");
  // A typed title wins over the late proposal.
  b.s().forgeCreateTitle = "Mine";
  ASSERT_TRUE(b.finish("forge.default_title"));
  EXPECT_EQ(b.s().forgeCreateTitle, "Mine");
  EXPECT_EQ(b.git->historyAsked.back().Limit, 1);

  // The spaces are trimmed before the comparison, so this target equals the source "feature" and
  // is refused before any task or confirmation.
  b.s().forgeCreateTarget = " feature ";
  b.s().requestCreatePullRequest();
  EXPECT_EQ(b.s().forgeCreateErr, locales::WorkbenchCreatePullRequestSameBranch());
  EXPECT_FALSE(b.app->confirmOpen());
  b.s().forgeCreateTarget = "";
  b.s().requestCreatePullRequest();
  EXPECT_EQ(b.s().forgeCreateErr, locales::WorkbenchCreatePullRequestBranchMissing());
  // The target is still empty at this point, so two fields are wrong at once. The title message
  // coming up shows that the title is checked before the branches.
  b.s().forgeCreateTitle = "  ";
  b.s().requestCreatePullRequest();
  EXPECT_EQ(b.s().forgeCreateErr, locales::WorkbenchCreatePullRequestTitleMissing());

  b.s().forgeCreateTitle = " Title ";
  b.s().forgeCreateTarget = "main";
  b.s().forgeCreateDraft = true;
  b.s().requestCreatePullRequest();
  EXPECT_TRUE(b.s().forgeCreateErr.empty());
  // The confirmation appears once the remote has been asked for the source branch, since the
  // answer decides which question is put.
  ASSERT_TRUE(b.finish("forge.source_branch"));
  ASSERT_EQ(b.app->confirmKindName(), "create-pull-request");
  auto e = b.app->confirmEntry(b.app->confirmPayload);
  EXPECT_EQ(e->Message, locales::WorkbenchCreatePullRequestConfirmMessage("feature", "main"));
  b.app->confirmPress(*e);
  EXPECT_TRUE(b.s().forgeCreateBusy);
  // Called directly to get past the dialog: the busy flag itself must refuse a second send, or a
  // double press would create two pull requests.
  b.s().submitCreatePullRequest();
  EXPECT_EQ(b.count("forge.create"), 1) << "a second press while it runs sends nothing";
  ASSERT_TRUE(b.finish("forge.create"));
  ASSERT_EQ(b.forge->created.size(), 1u);
  // The title was typed as " Title " and goes out trimmed.
  EXPECT_EQ(b.forge->created[0].Title, "Title");
  EXPECT_TRUE(b.forge->created[0].Draft);
  EXPECT_FALSE(b.s().forgeCreateOpen);
  EXPECT_EQ(b.lastToast(), locales::WorkbenchCreatePullRequestDone("42"));
  EXPECT_TRUE(b.started("forge.pull_requests")) << "the list reloads from page 1";
}

TEST(CreatePullRequest, FailureKeepsTheDialogAndNoDraftWithoutSupport) {
  Bench b;
  // The page is changed before the list is opened, because the create dialog takes draft support
  // and default branch from the list that was loaded.
  b.forge->pages[1].DraftSupported = false;
  b.forge->pages[1].DefaultBranch = "";
  b.openList();
  b.s().openCreatePullRequest();
  // Without a default branch from the forge the target falls back to "main".
  EXPECT_EQ(b.s().forgeCreateTarget, "main");
  ASSERT_TRUE(b.finish("forge.default_title"));
  // Nothing was typed, so the newest commit's subject fills the title. In the test above, a typed
  // one stayed.
  EXPECT_EQ(b.s().forgeCreateTitle, "Newest subject");
  // Sets the state past the dialog. The request must still go out without the draft flag, because
  // the loaded list says that drafts are not supported.
  b.s().forgeCreateDraft = true;
  b.forge->createErr = apperr::New(apperr::Kind::ForgeRejected, "forge.create");
  // Sends without the branch check and the confirmation, since only the handling of the answer
  // matters here.
  b.s().submitCreatePullRequest();
  ASSERT_TRUE(b.finish("forge.create"));
  EXPECT_FALSE(b.forge->created[0].Draft);
  EXPECT_TRUE(b.s().forgeCreateOpen);
  EXPECT_FALSE(b.s().forgeCreateBusy);
  EXPECT_FALSE(b.s().forgeCreateErr.empty());
  // The same text is in the dialog and in the banner. What was typed stays open for another try,
  // and that try is left to the user.
  EXPECT_EQ(b.s().forgeCreateErr, b.app->banner().message);
  EXPECT_FALSE(b.started("forge.create")) << "never retried";
}

TEST(CreatePullRequest, RefusedOnADetachedHead) {
  Bench b;
  b.git->detached = true;
  // The status read when the repository was shown still names a branch, so it has to be loaded
  // again before the detached head can count.
  b.app->workbench.refreshGit();
  b.finishAll("git.status");
  b.openList();
  EXPECT_FALSE(b.s().canCreatePullRequest());
}

// A source branch the remote never received is not sent as is: the
// confirmation offers the push, and the create follows once it landed.
TEST(CreatePullRequest, AnUnpushedBranchIsPushedFirstThenCreated) {
  Bench b;
  b.openList();
  b.s().openCreatePullRequest();
  ASSERT_TRUE(b.finish("forge.default_title"));
  // With the branch missing on the remote, the same request must lead to another question: push
  // and create in place of create.
  b.forge->pushed = false;
  b.s().requestCreatePullRequest();
  EXPECT_FALSE(b.app->confirmOpen()) << "nothing is asked before the branch is checked";
  ASSERT_TRUE(b.finish("forge.source_branch"));
  EXPECT_EQ(b.forge->sourceAsked.back(), "feature");
  ASSERT_EQ(b.app->confirmKindName(), "create-pull-request");
  auto e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, locales::WorkbenchCreatePullRequestUnpushedMessage("feature", "origin"));
  EXPECT_EQ(e->Label, locales::WorkbenchCreatePullRequestPushAndCreate());
  b.app->confirmPress(*e);
  // This flag carries the wish to create across the push. pushEnded reads the remote again, and
  // the create goes out once the branch is found there.
  EXPECT_TRUE(b.s().forgeCreateAfterPush);
  EXPECT_FALSE(b.started("forge.create")) << "not before the push";
  // The push's scan ended, the branch is not there yet: still nothing.
  b.app->sync.pushAsEnded(false);
  ASSERT_TRUE(b.finish("forge.source_branch"));
  EXPECT_FALSE(b.started("forge.create"));
  // The push landed.
  b.forge->pushed = true;
  // The first ended push left the flag set, as the branch was still missing. This one finds it, so
  // the create starts without a second question.
  b.app->sync.pushAsEnded(false);
  ASSERT_TRUE(b.finish("forge.source_branch"));
  ASSERT_TRUE(b.finish("forge.create"));
  ASSERT_EQ(b.forge->created.size(), 1u);
  EXPECT_EQ(b.forge->created[0].Source, "feature");
  EXPECT_FALSE(b.s().forgeCreateAfterPush);
  // The flag was used up by the create. If it stayed, any later push of the user would send the
  // same pull request again.
  b.app->sync.pushAsEnded(false);
  EXPECT_FALSE(b.started("forge.source_branch")) << "a later push creates nothing";

  // A check that cannot run asks the plain question.
  b.s().openCreatePullRequest();
  b.finish("forge.default_title");
  // A check that fails says nothing about the branch. It must neither block the create nor claim
  // that a push is needed, so the label is the plain one.
  b.forge->sourceErr = apperr::New(apperr::Kind::Git, "forge.source_branch");
  b.s().requestCreatePullRequest();
  ASSERT_TRUE(b.finish("forge.source_branch"));
  e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Label, locales::WorkbenchCreatePullRequest());
}

// [SECTION] Detail

TEST(PullRequestDetail, PrefillsFromTheListThenLoadsAndSettlesTheMethod) {
  Bench b;
  b.openList();
  // Before the answer lands the title is "Change 2" from the list row, afterwards "Detail 2" from
  // the forge, so both stages can be seen.
  b.s().openPullRequestDetail(2);
  EXPECT_EQ(b.s().forgeDetail.Title, "Change 2") << "the row's fields show at once";
  EXPECT_EQ(b.s().forgeDetail.Source, "feature-2");
  EXPECT_TRUE(b.s().forgeDetailBusy);
  ASSERT_TRUE(b.finish("forge.pull_request"));
  EXPECT_EQ(b.s().forgeDetail.Title, "Detail 2");
  EXPECT_EQ(b.s().forgeCommits.size(), 1u);
  EXPECT_EQ(b.s().forgeComments.size(), 1u);
  EXPECT_EQ(b.s().forgeDetailChecks.Total, 2);
  EXPECT_EQ(b.s().forgeMergeMethod, "merge") << "kept while offered";
  // The held method "merge" is no longer offered, so the reload has to move to "squash". With
  // nothing offered it becomes empty, which also keeps a merge from being sent.
  b.forge->detail.MergeMethods = {"squash"};
  b.s().loadPullRequestDetail();
  ASSERT_TRUE(b.finish("forge.pull_request"));
  EXPECT_EQ(b.s().forgeMergeMethod, "squash");
  b.forge->detail.MergeMethods = {};
  b.s().loadPullRequestDetail();
  ASSERT_TRUE(b.finish("forge.pull_request"));
  EXPECT_EQ(b.s().forgeMergeMethod, "");
}

TEST(PullRequestDetail, APartThatFailsBecomesTheNoteAndTheDetailFailingTheBox) {
  Bench b;
  // Two parts fail with different kinds of error, so a message placed in the wrong section would
  // show. The commits still answer and must stay without an error.
  b.forge->checksErr = apperr::New(apperr::Kind::ForgeNetwork, "forge.checks");
  b.forge->commentsErr = apperr::New(apperr::Kind::ForgeAuth, "forge.pull_request.comments");
  b.openDetail(3);
  EXPECT_EQ(b.s().forgeDetailChecksErr,
            locales::WorkbenchPullRequestDetailChecksFailed(errorText(b.forge->checksErr)));
  EXPECT_EQ(b.s().forgeCommentsErr,
            locales::WorkbenchPullRequestDetailCommentsFailed(errorText(b.forge->commentsErr)))
      << "each failed part is named as that part";
  EXPECT_EQ(b.s().forgeCommitsErr, "");
  // Checks that could not be read sum up as unknown. Reading them as "none" would claim that the
  // pull request has no checks.
  EXPECT_EQ(checksSummary(b.s().forgeDetailChecks), locales::WorkbenchPullRequestsChecksUnknown());
  EXPECT_TRUE(b.s().forgeComments.empty());

  // Now the detail itself fails on a reload. That is an error of the whole dialog with its own
  // action, yet the content of the first load stays on show.
  b.forge->detailErr = apperr::New(apperr::Kind::ForgeNoToken, "forge.pull_request");
  b.s().loadPullRequestDetail();
  ASSERT_TRUE(b.finish("forge.pull_request"));
  EXPECT_EQ(b.s().forgeDetailErrCode, "forge_no_token");
  EXPECT_EQ(b.s().forgeDetailErrAction(), locales::SettingsGit());
  EXPECT_EQ(b.s().forgeDetail.Title, "Detail 3") << "what was shown stays";
  EXPECT_EQ(b.app->banner().message, "");
}

TEST(PullRequestDetail, StaleLoadsNeverFillAnotherPullRequest) {
  // Closed and reopened for another number while the first load runs.
  {
    Bench b;
    b.openList();
    b.s().openPullRequestDetail(1);
    b.s().closePullRequestDetail();
    b.s().openPullRequestDetail(2);
    // Closing does not take back the running load, so both are pending and the older answer
    // arrives while the newer pull request is open.
    ASSERT_EQ(b.count("forge.pull_request"), 2);
    ASSERT_TRUE(b.finish("forge.pull_request"));
    EXPECT_EQ(b.s().forgeDetail.Title, "Change 2") << "the first answer was dropped";
    EXPECT_TRUE(b.s().forgeDetailBusy);
    ASSERT_TRUE(b.finish("forge.pull_request"));
    EXPECT_EQ(b.s().forgeDetail.Title, "Detail 2");
  }
  // Reopened for the same number: the content stays and only reloads.
  {
    Bench b;
    b.openDetail(4);
    // Opening the same number again must not fall back to the row's fields or empty the dialog; it
    // starts a reload under the content.
    b.s().openPullRequestDetail(4);
    EXPECT_EQ(b.s().forgeDetail.Title, "Detail 4");
    EXPECT_TRUE(b.s().forgeDetailBusy);
  }
  // The repository switched mid-load: dropped, and the flag released.
  {
    Bench b;
    b.s().openPullRequestDetail(5);
    b.show("/other");
    ASSERT_TRUE(b.finish("forge.pull_request"));
    EXPECT_TRUE(b.s().forgeCommits.empty());
    EXPECT_FALSE(b.s().forgeDetailBusy) << "Refresh works again";
    b.s().loadPullRequestDetail();
    EXPECT_TRUE(b.started("forge.pull_request"));
  }
  // The frame's own close hides it; a late answer finds it closed.
  {
    Bench b;
    b.s().openPullRequestDetail(6);
    // Sets the flag without closePullRequestDetail, so whatever that method does to retire a
    // running load has not happened. The landing must look at the open flag itself.
    b.s().forgeDetailOpen = false;
    ASSERT_TRUE(b.finish("forge.pull_request"));
    EXPECT_TRUE(b.s().forgeCommits.empty());
  }
}

// [SECTION] Merge and review

TEST(PullRequestMerge, EnablementFollowsTheServicesPreflight) {
  struct Case {
    std::string state;
    std::vector<std::string> methods;
    std::string method;
    bool merging, reviewing, allowed;
  };
  // An unknown or unstable state may still be merged, while merged, blocked and conflict may not.
  // The last four cases keep the state clean and spoil one other condition each: nothing offered,
  // a method not offered, a merge running, a review running.
  const std::vector<Case> cases = {
      {"clean", {"merge"}, "merge", false, false, true},
      {"unknown", {"merge"}, "merge", false, false, true},
      {"unstable", {"merge"}, "merge", false, false, true},
      {"merged", {"merge"}, "merge", false, false, false},
      {"blocked", {"merge"}, "merge", false, false, false},
      {"conflict", {"merge"}, "merge", false, false, false},
      {"clean", {}, "merge", false, false, false},
      {"clean", {"merge"}, "fast-forward", false, false, false},
      {"clean", {"merge"}, "merge", true, false, false},
      {"clean", {"merge"}, "merge", false, true, false},
  };
  Bench b;
  b.openDetail(7);
  // The cases share one loaded detail. Each of them sets all five fields it depends on, so nothing
  // carries over from the case before.
  for (const Case& c : cases) {
    b.s().forgeDetail.MergeState = c.state;
    b.s().forgeDetail.MergeMethods = c.methods;
    b.s().forgeMergeMethod = c.method;
    b.s().forgeMergeBusy = c.merging;
    b.s().forgeReviewBusy = c.reviewing;
    EXPECT_EQ(b.s().canMergePullRequest(), c.allowed) << c.state << " " << c.method;
  }
}

TEST(PullRequestMerge, ConfirmedOnceSentOnceThenClosesAndReloads) {
  Bench b;
  b.openList();
  // The deletion sentence names the source branch, which the fake's template leaves empty, so it
  // is set before the detail loads.
  b.forge->detail.Source = "feature-1";
  b.openDetail(1);
  b.s().forgeMergeDelete = true;
  b.forge->mergeResult = {true, "m", "", false, false};
  b.s().requestMergePullRequest();
  ASSERT_EQ(b.app->confirmKindName(), "merge-pull-request");
  // The message is the merge question for title, number and target, then a space and the sentence
  // about the branch, which is added because deletion was asked for.
  EXPECT_EQ(b.app->confirmEntry(b.app->confirmPayload)->Message,
            locales::WorkbenchPullRequestMergeConfirmMessage("Detail 1", "1", "main") + " " +
                locales::WorkbenchPullRequestMergeConfirmDeleteBranch("feature-1"));
  EXPECT_TRUE(b.forge->merges.empty()) << "nothing is sent before the confirmation";
  b.app->confirmPress(*b.app->confirmEntry(b.app->confirmPayload));
  EXPECT_FALSE(b.s().canMergePullRequest()) << "the button is off while it runs";
  // Merge and review lock each other out: while a merge runs, a review cannot be sent either.
  EXPECT_FALSE(b.s().canSubmitReview("approve"));
  b.s().submitMergePullRequest();
  EXPECT_EQ(b.count("forge.merge"), 1);
  ASSERT_TRUE(b.finish("forge.merge"));
  ASSERT_EQ(b.forge->merges.size(), 1u);
  EXPECT_EQ(b.forge->merges[0].Method, "merge");
  EXPECT_TRUE(b.forge->merges[0].DeleteSourceBranch);
  EXPECT_EQ(b.lastToast(), mergeDoneText(1, b.forge->mergeResult, true));
  EXPECT_FALSE(b.s().forgeDetailOpen);
  EXPECT_TRUE(b.started("forge.pull_requests"));
}

TEST(PullRequestMerge, FailureStaysInTheSectionAndTheBannerAndALateEndStillToasts) {
  Bench b;
  b.openDetail(1);
  b.forge->mergeErr = apperr::New(apperr::Kind::ForgeMergeConflict, "forge.merge");
  // Sends without the confirmation; the subject is what happens to the answer.
  b.s().submitMergePullRequest();
  ASSERT_TRUE(b.finish("forge.merge"));
  EXPECT_TRUE(b.s().forgeDetailOpen);
  EXPECT_FALSE(b.s().forgeMergeErr.empty());
  EXPECT_EQ(b.s().forgeMergeErr, b.app->banner().message);
  EXPECT_FALSE(b.started("forge.merge")) << "never retried";

  // A merge ending after the dialog closed still toasts and reloads.
  b.forge->mergeErr = nullptr;
  // The merge has happened on the forge whether or not the dialog is still open, so the user must
  // hear of it and the list is out of date.
  b.s().submitMergePullRequest();
  b.s().closePullRequestDetail();
  ASSERT_TRUE(b.finish("forge.merge"));
  EXPECT_EQ(b.lastToast(), locales::WorkbenchPullRequestMergeDone("1"));
  EXPECT_TRUE(b.started("forge.pull_requests"));

  // One ending in another repository only releases its flag.
  b.s().openPullRequestDetail(1);
  b.finish("forge.pull_request");
  b.s().submitMergePullRequest();
  b.show("/other");
  // The merge above left a list reload pending, and the switch may queue more. Without dropping
  // them the last check would find that old reload and fail although this merge started nothing.
  b.host->tasks.erase(std::remove_if(b.host->tasks.begin(), b.host->tasks.end(),
                                     [](const auto& t) { return t->name != "forge.merge"; }),
                      b.host->tasks.end());
  ASSERT_TRUE(b.finish("forge.merge"));
  // The flag is shared by all repositories shown in the window; left set, it would keep merging
  // and reviewing off in "/other".
  EXPECT_FALSE(b.s().forgeMergeBusy);
  EXPECT_FALSE(b.started("forge.pull_requests"));
}

TEST(PullRequestMerge, TheConfirmationSaysTheSourceBranchGoesWhenAsked) {
  Bench b;
  b.forge->detail.Source = "topic-9";
  b.openDetail(9);
  b.s().requestMergePullRequest();
  auto e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  const std::string deletion = locales::WorkbenchPullRequestMergeConfirmDeleteBranch("topic-9");
  EXPECT_EQ(e->Message.find(deletion), std::string::npos) << "nothing is deleted unless asked";
  // Drops the first confirmation, so the entry read next can only come from the second request.
  b.app->confirmPayload = {};
  b.s().forgeMergeDelete = true;
  b.s().requestMergePullRequest();
  e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  EXPECT_NE(e->Message.find(deletion), std::string::npos) << e->Message;
  EXPECT_NE(e->Message.find("topic-9"), std::string::npos);
}

TEST(PullRequestReview, EnablementByStateActionAndText) {
  // Cases vary state, action and text; the events on offer stay the three that the bench sets.
  struct Case {
    std::string state, action, body;
    bool allowed;
  };
  // These two sit on either side of kReviewBodyLimit: 8000 characters are still taken, 8001 are
  // not.
  const std::string long8000(8000, 'x'), long8001(8001, 'x');
  // Approving needs no text, while a comment or a change request needs some that is more than
  // spaces. The length limit holds for approving too, and the state is compared exactly, so "Open"
  // does not count as open.
  const std::vector<Case> cases = {
      {"open", "approve", "", true},
      {"open", "comment", "", false},
      {"open", "request_changes", "   ", false},
      {"open", "comment", "fine", true},
      {"open", "comment", long8000, true},
      {"open", "comment", long8001, false},
      {"open", "approve", long8001, false},
      {"open", "dismiss", "fine", false},
      {"closed", "approve", "", false},
      {"merged", "comment", "fine", false},
      {"Open", "approve", "", false},
  };
  Bench b;
  b.openDetail(8);
  for (const Case& c : cases) {
    b.s().forgeDetail.State = c.state;
    b.s().forgeReviewBody = c.body;
    EXPECT_EQ(b.s().canSubmitReview(c.action), c.allowed) << c.state << " " << c.action << " " << c.body.size();
  }
  // Back to a state in which approving is allowed, so that the running merge alone can turn it
  // off.
  b.s().forgeDetail.State = "open";
  b.s().forgeReviewBody = "";
  b.s().forgeMergeBusy = true;
  EXPECT_FALSE(b.s().canSubmitReview("approve")) << "not while a merge runs";
  b.s().forgeMergeBusy = false;
  // With one event left, approving is refused and the note about missing support shows. Once the
  // state is closed as well, the closed note takes its place, since that is the stronger reason.
  b.s().forgeDetail.ReviewEvents = {"comment"};
  EXPECT_FALSE(b.s().canSubmitReview("approve")) << "only what the provider offers";
  EXPECT_EQ(b.s().reviewUnavailableNote(), locales::WorkbenchPullRequestReviewUnsupported());
  b.s().forgeDetail.State = "closed";
  EXPECT_EQ(b.s().reviewUnavailableNote(), locales::WorkbenchPullRequestReviewClosed());
}

TEST(PullRequestReview, ConfirmedSentOnceClearsTheTextAndReloads) {
  Bench b;
  b.openDetail(9);
  b.s().forgeReviewBody = "  Ship it  ";
  b.s().requestPullRequestReview("approve");
  ASSERT_EQ(b.app->confirmKindName(), "review-pull-request");
  const auto e = b.app->confirmEntry(b.app->confirmPayload);
  EXPECT_EQ(e->Label, locales::WorkbenchPullRequestReviewApprove());
  EXPECT_EQ(e->Message, locales::WorkbenchPullRequestReviewConfirmMessage(
                            locales::WorkbenchPullRequestReviewApprove(), "Detail 9", "9"));
  b.app->confirmPress(*e);
  EXPECT_TRUE(b.s().forgeReviewBusy);
  // The confirmed review is still running, so this second send must be refused by the busy flag.
  b.s().submitPullRequestReview();
  EXPECT_EQ(b.count("forge.review"), 1);
  ASSERT_TRUE(b.finish("forge.review"));
  ASSERT_EQ(b.forge->reviews.size(), 1u);
  EXPECT_EQ(b.forge->reviews[0].Body, "  Ship it  ") << "the service trims";
  EXPECT_EQ(b.forge->reviews[0].Event, "approve");
  // The text is cleared only after success; left there, it could be sent a second time. The
  // failing review further down keeps its text.
  EXPECT_TRUE(b.s().forgeReviewBody.empty());
  EXPECT_TRUE(b.s().forgeReviewEvent.empty());
  EXPECT_EQ(b.lastToast(),
            locales::WorkbenchPullRequestReviewDone(locales::WorkbenchPullRequestReviewApprove(), "9"));
  EXPECT_TRUE(b.started("forge.pull_request"));

  // Lets the reload land first, so the second review starts from a settled dialog and not from one
  // that is still loading.
  b.finish("forge.pull_request");
  b.forge->reviewErr = apperr::New(apperr::Kind::ForgeReviewClosed, "forge.review");
  b.s().forgeReviewBody = "text";
  b.s().requestPullRequestReview("comment");
  b.app->confirmPress(*b.app->confirmEntry(b.app->confirmPayload));
  ASSERT_TRUE(b.finish("forge.review"));
  EXPECT_EQ(b.s().forgeReviewBody, "text") << "kept for another try";
  EXPECT_FALSE(b.s().forgeReviewErr.empty());
  EXPECT_FALSE(b.started("forge.review"));
}

// [SECTION] Rules

TEST(PullRequestRules, ChecksSummaryAndStateLabels) {
  EXPECT_EQ(checksSummary("passing", 3, 4), locales::WorkbenchPullRequestsChecksPassing("3", "4"));
  EXPECT_EQ(checksSummary("failing", 1, 4), locales::WorkbenchPullRequestsChecksFailing("1", "4"));
  // Passing and failing show the counts, here 3 of 4 and 1 of 4. A pending state has its own text
  // without them.
  EXPECT_EQ(checksSummary("pending", 0, 4), locales::WorkbenchPullRequestsChecksPending());
  EXPECT_EQ(checksSummary("none", 0, 0), locales::WorkbenchPullRequestsChecksNone());
  EXPECT_EQ(checksSummary("unknown", 0, 0), locales::WorkbenchPullRequestsChecksUnknown());
  // An empty state, as in checks that were never filled, reads as unknown and not as none.
  EXPECT_EQ(checksSummary("", 0, 0), locales::WorkbenchPullRequestsChecksUnknown());
  EXPECT_EQ(pullRequestStateLabel("open"), locales::WorkbenchPullRequestsStateOpen());
  EXPECT_EQ(pullRequestStateLabel("merged"), locales::WorkbenchPullRequestsStateMerged());
  EXPECT_EQ(pullRequestStateLabel("declined"), "");
  EXPECT_EQ(mergeMethodLabel("squash"), locales::WorkbenchPullRequestMergeMethodSquash());
  EXPECT_EQ(mergeMethodLabel("fast-forward"), "");
  EXPECT_EQ(forgeProviderLabel("gitlab"), "GitLab");
  EXPECT_EQ(forgeProviderLabel("other"), "");
  // With no provider chosen, the detected one follows the automatic label after a middle dot,
  // which is what the two escaped UTF-8 bytes spell.
  EXPECT_EQ(forgeProviderLabel("", "gitea"), locales::SettingsForgeProviderAuto() + " \xC2\xB7 Gitea");
  EXPECT_EQ(forgeProviderLabel(""), locales::SettingsForgeProviderAuto());
}

// Every state and check word a forge answers with is a catalogue text, and the
// state "open" reads apart from the action that opens a page, in each language.
TEST(PullRequestRules, StatesAndCheckWordsAreCatalogueTexts) {
  // The expected text is a function, not a string: the catalogue answers in the language set at
  // the moment of the call, and the table is built before the loop changes it.
  struct Case {
    const char* word;
    const std::string& (*text)();
  };
  // The words come from several forges, so spellings such as "cancelled" and "canceled" share one
  // text and upper case makes no difference. A word not known here gets the unknown text and is
  // not shown raw.
  const Case cases[] = {
      {"success", locales::WorkbenchPullRequestsCheckSuccess},
      {"SUCCESS", locales::WorkbenchPullRequestsCheckSuccess},
      {"passed", locales::WorkbenchPullRequestsCheckSuccess},
      {"failure", locales::WorkbenchPullRequestsCheckFailure},
      {"failed", locales::WorkbenchPullRequestsCheckFailure},
      {"cancelled", locales::WorkbenchPullRequestsCheckCancelled},
      {"canceled", locales::WorkbenchPullRequestsCheckCancelled},
      {"timed_out", locales::WorkbenchPullRequestsCheckTimedOut},
      {"skipped", locales::WorkbenchPullRequestsCheckSkipped},
      {"neutral", locales::WorkbenchPullRequestsCheckNeutral},
      {"action_required", locales::WorkbenchPullRequestsCheckActionRequired},
      {"in_progress", locales::WorkbenchPullRequestsCheckInProgress},
      {"running", locales::WorkbenchPullRequestsCheckInProgress},
      {"queued", locales::WorkbenchPullRequestsCheckQueued},
      {"pending", locales::WorkbenchPullRequestsCheckQueued},
      {"completed", locales::WorkbenchPullRequestsCheckCompleted},
      {"something_new", locales::WorkbenchPullRequestsCheckUnknown},
      {"", locales::WorkbenchPullRequestsCheckUnknown},
  };
  for (const char* lang : {"en", "zh-Hans"}) {
    msg::SetLanguage(lang);
    for (const Case& c : cases) EXPECT_EQ(checkRunLabel(c.word), c.text()) << lang << " " << c.word;
    EXPECT_NE(checkRunLabel("success"), "success") << lang;
    EXPECT_NE(checkRunLabel("in_progress"), "in_progress") << lang;
  }
  // English says "Open" for both by design; Chinese had 打开 for both.
  msg::SetLanguage("zh-Hans");
  EXPECT_NE(pullRequestStateLabel("open"), locales::WorkbenchPullRequestsOpen());
  // The language outlasts this test, so it is put back for those that run after it.
  msg::SetLanguage("en");
}

TEST(PullRequestRules, RepoTitleLeavesNoDanglingSeparator) {
  // The parts are added one at a time. The dot appears once there is text on both sides of it, the
  // slash once there are both owner and repository, and the spaces around " o " are trimmed.
  model::ForgePullRequests info;
  EXPECT_EQ(forgeRepoTitle(info), "");
  info.Provider = "github";
  EXPECT_EQ(forgeRepoTitle(info), "GitHub");
  info.Owner = " o ";
  EXPECT_EQ(forgeRepoTitle(info), "GitHub \xC2\xB7 o");
  info.Repo = "r";
  EXPECT_EQ(forgeRepoTitle(info), "GitHub \xC2\xB7 o/r");
  info.Provider = "";
  EXPECT_EQ(forgeRepoTitle(info), "o/r");
}

TEST(PullRequestRules, MergeDoneTextPrefersTheFailureThenTheDeletion) {
  const std::string done = locales::WorkbenchPullRequestMergeDone("5");
  struct Case {
    bool deleted, failed, asked;
    std::string tail;
  };
  // A failed deletion wins over the deleted flag and is told even when none was asked for.
  // "Requested" appears when deletion was asked for but the result reports neither outcome.
  for (const Case& c : std::vector<Case>{
           {false, false, false, ""},
           {false, false, true, " " + locales::WorkbenchPullRequestMergeBranchDeleteRequested()},
           {true, false, true, " " + locales::WorkbenchPullRequestMergeBranchDeleted()},
           {true, true, true, " " + locales::WorkbenchPullRequestMergeBranchDeleteFailed()},
           {false, true, false, " " + locales::WorkbenchPullRequestMergeBranchDeleteFailed()},
       }) {
    model::PullRequestMergeResult r;
    r.Merged = true;
    r.BranchDeleted = c.deleted;
    r.BranchDeleteFailed = c.failed;
    EXPECT_EQ(mergeDoneText(5, r, c.asked), done + c.tail);
  }
}

TEST(PullRequestRules, ReviewTextCountsCodePointsAfterTrimming) {
  // 8000 characters of three bytes each make 24000 bytes. A limit counted in bytes would refuse
  // this text, while one counted in code points takes it and refuses it with one "x" more.
  std::string han;
  for (int i = 0; i < 8000; ++i) han += "\xE5\xA5\xBD";  // three bytes, one character
  EXPECT_EQ(reviewBodyLength("  " + han + "\n"), 8000);
  EXPECT_TRUE(reviewBodyValid("comment", han));
  EXPECT_FALSE(reviewBodyValid("comment", han + "x"));
  EXPECT_TRUE(reviewBodyValid("approve", " \n "));
  // "rebase" is not offered, so the first entry is taken; "squash" is offered and stays although
  // it is second; with no offers the result is empty.
  EXPECT_EQ(settleMergeMethod("rebase", {"merge", "squash"}), "merge");
  EXPECT_EQ(settleMergeMethod("squash", {"merge", "squash"}), "squash");
  EXPECT_EQ(settleMergeMethod("merge", {}), "");
}

// [SECTION] Drawn

TEST(PullRequestScreensDrawn, ListRowsDetailAndConfirmations) {
  testing::Windowed<Bench> w;
  w.openList();
  w.frames();
  ASSERT_TRUE(w.probe("pr-row:1"));
  // The label holds both the number and the summary text, so one lookup ties the text to its row.
  ASSERT_TRUE(w.probe("pr-checks-summary:2:" + locales::WorkbenchPullRequestsChecksPassing("2", "2")));
  EXPECT_TRUE(w.probe(locales::WorkbenchPullRequestsLoadMore()));
  ASSERT_TRUE(w.click("pr-details:2"));
  EXPECT_TRUE(w.s().forgeDetailOpen);
  EXPECT_EQ(w.s().forgeDetailFor, 2);
  ASSERT_TRUE(w.finish("forge.pull_request"));
  w.frames();
  EXPECT_TRUE(w.probe("pr-detail-title:Detail 2"));
  // The merge section ends the body, below its fold: the wheel brings it up.
  ImGuiIO& io = ImGui::GetIO();
  // The wheel acts on the window under the pointer. The pointer is therefore put over the dialog
  // and a frame drawn before the wheel turns; a negative value scrolls down.
  io.MousePos = ImVec2(640, 400);
  w.frame();
  io.MouseWheel = -40;
  w.frame();
  w.frames();
  ASSERT_TRUE(w.click(locales::WorkbenchPullRequestMergeAction()));
  EXPECT_EQ(w.app->confirmKindName(), "merge-pull-request");
  ASSERT_TRUE(w.app->confirmOpen());
  // Presses the entry directly, without a click on the drawn confirmation. The merge is left
  // unfinished, so the button can be seen while it is off.
  w.app->confirmPress(*w.app->confirmEntry(w.app->confirmPayload));
  w.frames();
  EXPECT_EQ(w.count("forge.merge"), 1);
  const ProbeItem* merge = w.probe(locales::WorkbenchPullRequestMergeAction());
  ASSERT_TRUE(merge);
  EXPECT_FALSE(merge->Enabled) << "off while the merge runs";
}

// The merge method is chosen in the dialog by pointer, and the merge sends it.
TEST(PullRequestScreensDrawn, TheMergeMethodIsChosenByClickAndSent) {
  testing::Windowed<Bench> w;
  w.openList();
  w.s().openPullRequestDetail(2);
  ASSERT_TRUE(w.finish("forge.pull_request"));
  ASSERT_EQ(w.s().forgeMergeMethod, "merge");
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(640, 400);
  w.frame();
  io.MouseWheel = -40;
  w.frame();
  w.frames();
  // The closed control carries the method in force in its label, so this click also shows that
  // "merge" is what the user sees.
  ASSERT_TRUE(w.click("pr-merge-method:" + locales::WorkbenchPullRequestMergeMethodMerge()));
  w.frames();
  ASSERT_TRUE(w.probe("pr-merge-option:squash")) << "the list did not open";
  ASSERT_TRUE(w.click("pr-merge-option:squash"));
  EXPECT_EQ(w.s().forgeMergeMethod, "squash");
  // The option lies over the dialog. If the press went through to what is behind it, it could
  // close the dialog or hit another control.
  EXPECT_TRUE(w.s().forgeDetailOpen) << "the press stayed in the list";
  w.frames();
  EXPECT_FALSE(w.probe("pr-merge-option:merge")) << "the list closes once chosen";
  // By keyboard: over to the box beside it and back, Space opens the list on
  // the method in force, Down and Return take the next, Up and Return come back.
  auto key = [&](int k) {
    // One frame takes the key in, and two more let the focus or the list it changed be drawn
    // before the next key.
    w.gui.Press(k);
    w.frame();
    w.frames(2);
  };
  key(262);
  key(263);
  key(32);
  ASSERT_TRUE(w.probe("pr-merge-option:merge")) << "Space did not open the list";
  // The list offers squash, then merge, and opens on squash, the method in force. One step down
  // takes merge; opened again on merge, one step up takes squash.
  key(264);
  key(257);
  EXPECT_EQ(w.s().forgeMergeMethod, "merge");
  key(32);
  key(265);
  key(257);
  EXPECT_EQ(w.s().forgeMergeMethod, "squash");
  EXPECT_FALSE(w.probe("pr-merge-option:merge"));
  ASSERT_TRUE(w.click(locales::WorkbenchPullRequestMergeAction()));
  ASSERT_EQ(w.app->confirmKindName(), "merge-pull-request");
  w.app->confirmPress(*w.app->confirmEntry(w.app->confirmPayload));
  ASSERT_TRUE(w.finish("forge.merge"));
  ASSERT_EQ(w.forge->merges.size(), 1u);
  EXPECT_EQ(w.forge->merges[0].Method, "squash");
}

// A reload keeps the sections where they were; a merge error shows under the
// merge row with the row still in view; the header's buttons stay inside the dialog.
TEST(PullRequestScreensDrawn, AReloadKeepsTheBodyAndAMergeErrorKeepsItsRowInView) {
  testing::Windowed<Bench> w;
  w.openList();
  w.frames();
  const ProbeItem* panel = w.probe("overlay:pull-requests");
  ASSERT_TRUE(panel);
  // More than one item can carry the Refresh label, so each of them is held against the right edge
  // of the dialog.
  for (const ProbeItem& p : w.app->probe) {
    if (p.Label != locales::WorkbenchPullRequestsRefresh()) continue;
    EXPECT_LE(p.X + p.W, panel->X + panel->W) << "Refresh reaches past the dialog's edge";
  }
  w.s().openPullRequestDetail(2);
  ASSERT_TRUE(w.finish("forge.pull_request"));
  w.frames();
  // Being drawn is enough here, even below the fold. Where things stand in the view is checked at
  // the end of the test.
  ASSERT_TRUE(w.probe(locales::WorkbenchPullRequestMergeAction()));
  w.s().loadPullRequestDetail();
  w.frames();
  // The load is still running, so the sections found next are those kept from the first load; the
  // loading text must not replace them.
  EXPECT_TRUE(w.s().forgeDetailBusy);
  EXPECT_TRUE(w.probe(locales::WorkbenchPullRequestMergeAction())) << "the sections went away during the reload";
  EXPECT_FALSE(w.probe(locales::WorkbenchPullRequestDetailLoading()));
  ASSERT_TRUE(w.finish("forge.pull_request"));

  w.forge->mergeErr = apperr::New(apperr::Kind::ForgeMergeBlocked, "forge.merge");
  w.s().submitMergePullRequest();
  ASSERT_TRUE(w.finish("forge.merge"));
  // The error scrolls itself into view while the body is drawn, so the positions are right only
  // after some frames.
  w.frames();
  const ProbeItem* footer = nullptr;  // the detail's own Close, drawn last
  // Other dialogs may draw a Close as well. The loop keeps the last match, which belongs to the
  // detail dialog on top.
  for (const ProbeItem& p : w.app->probe)
    if (p.Label == locales::WorkbenchClose()) footer = &p;
  const ProbeItem* row = w.probe(locales::WorkbenchPullRequestMergeAction());
  const ProbeItem* err = w.probe("pr-merge-error");
  ASSERT_TRUE(footer && row && err);
  EXPECT_GT(err->Y, row->Y) << "the error sits under the row";
  // The top of the footer is the lower end of the visible body, so both the merge row and its
  // error have to end above it.
  const float bottom = footer->Y;
  EXPECT_LE(row->Y + row->H, bottom) << "the merge row left the view";
  // The probe's height takes the spacing after the text too.
  EXPECT_LE(err->Y + 14, bottom) << "the error is out of view";
}

}  // namespace
}  // namespace fq::views::pull_requests_test
