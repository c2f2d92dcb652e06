// The pull-request screens in a real window (under Xvfb in the test run) over
// the real forge service, pointed at a fake forge on loopback, with a token in
// the fake credential store and a real repository whose remote names the
// forge: the list with its checks and paging, a detail, a review and a merge
// through their confirmations, and a new pull request; screenshots of each
// dialog in both themes and both languages; then the same through real
// pointer clicks and keys sent by xdotool to the window.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <filesystem>
#include <future>
#include <thread>

#include <unistd.h>

#include "app/realapp_test.h"
#include "base/text.h"
#include "platform/http.h"
#include "platform/secrets_fake.h"
#include "service/sync/forge.h"
#include "testing/fakeforge.h"
#include "testing/shell.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"

namespace fq::app::pull_requests_window_test {
namespace {

using fq::testing::FakeAnswer;
using fq::testing::FakeRequest;

constexpr const char* kToken = "window-TOKEN-5a4b3c";
constexpr const char* kRepoPath = "/api/v3/repos/octo/widgets";

// One pull request as GitHub lists it; every head is "h<number>".
std::string pullJSON(int n, const std::string& state = "open") {
  return "{\"number\":" + std::to_string(n) + ",\"title\":\"Change number " + std::to_string(n) +
         "\",\"body\":\"Why change " + std::to_string(n) + ": it reads better.\",\"state\":\"" + state +
         "\",\"draft\":" + (n % 5 == 0 ? "true" : "false") +
         ",\"merged\":false,\"mergeable\":true,\"mergeable_state\":\"clean\",\"html_url\":\"https://github.com/octo/"
         "widgets/pull/" +
         std::to_string(n) +
         "\",\"created_at\":\"2024-05-01T10:00:00Z\",\"updated_at\":\"2024-05-02T11:30:00Z\",\"user\":{\"login\":"
         "\"octocat\"},\"head\":{\"ref\":\"topic-" +
         std::to_string(n) + "\",\"sha\":\"h" + std::to_string(n) +
         "\",\"repo\":{\"full_name\":\"octo/widgets\"}},\"base\":{\"ref\":\"main\"}}";
}

// The fake forge's answers: 45 open pull requests in pages of 30 (numbers
// 100 down to 56), each head with checks, detail, commits, comments, merge,
// reviews and creation.
std::optional<FakeAnswer> answer(const FakeRequest& r, std::atomic<int>& merges, std::atomic<int>& reviews,
                                 std::atomic<int>& creates, std::mutex& mu, std::string& mergeBody) {
  const std::string& t = r.Target;
  const std::string repoPath = kRepoPath;
  const std::string list = repoPath + "/pulls?state=open&per_page=30&page=";
  const std::string pull = repoPath + "/pulls/";
  if (r.Method == "GET" && t == repoPath) return FakeAnswer(200, R"({"default_branch":"main","full_name":"octo/widgets"})");
  if (r.Method == "GET" && base::HasPrefix(t, list)) {
    const int page = std::atoi(t.c_str() + list.size());
    std::string body = "[";
    for (int i = 0; i < 30; ++i) {
      const int n = 100 - (page - 1) * 30 - i;
      if (n < 56) break;
      body += (i ? "," : "") + pullJSON(n);
    }
    return FakeAnswer(200, body + "]");
  }
  if (r.Method == "GET" && t.find("/check-runs") != std::string::npos)
    return FakeAnswer(200, fq::testing::ForgeFixture("github/check-runs.json"));
  if (r.Method == "GET" && t.find("/status") != std::string::npos)
    return FakeAnswer(200, fq::testing::ForgeFixture("github/status.json"));
  if (r.Method == "GET" && base::HasPrefix(t, pull) && t.find_first_not_of("0123456789", pull.size()) == std::string::npos)
    return FakeAnswer(200, pullJSON(std::atoi(t.c_str() + pull.size())));
  if (r.Method == "GET" && t.find("/commits?") != std::string::npos)
    return FakeAnswer(200, fq::testing::ForgeFixture("github/commits.json"));
  if (r.Method == "GET" && t.find("/comments?") != std::string::npos)
    return FakeAnswer(200, fq::testing::ForgeFixture("github/comments.json"));
  if (r.Method == "PUT" && t.find("/merge") != std::string::npos) {
    {
      std::lock_guard lk(mu);
      mergeBody = r.Body;
    }
    ++merges;
    return FakeAnswer(200, R"({"merged":true,"sha":"m1"})");
  }
  if (r.Method == "POST" && t.find("/reviews") != std::string::npos) {
    ++reviews;
    return FakeAnswer(200, R"({"id":1,"state":"APPROVED"})");
  }
  if (r.Method == "POST" && t == std::string(kRepoPath) + "/pulls") {
    ++creates;
    return FakeAnswer(201, pullJSON(101));
  }
  return std::nullopt;
}

class PullRequestsWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.CommitFile("a.txt", "one\n", "base");
    repo.Git({"checkout", "-q", "-b", "feature"});
    repo.CommitFile("b.txt", "two\n", "Teach the parser tables");
    repo.Git({"remote", "add", "origin", "git@github.com:octo/widgets.git"});
    srv.Respond([this](const FakeRequest& r) { return answer(r, merges, reviews, creates, mergeMu, mergeBody); });
    ASSERT_OK(secrets->Set("forge.github.com", kToken));

    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    svc = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
    forge = std::make_shared<service::Forge>(service::NewGitAreas(svc), secrets, logging::Logger{},
                                             platform::NewHTTPClient(), std::chrono::seconds(20), nullptr);
    forge->SetBaseURL([this](const std::string&, const std::string&) { return srv.Base("/api/v3"); });
    views::msg::SetLanguage("en");
    ports::Services services;
    services.Settings = std::make_shared<views::testing::MemorySettings>();
    service::SetGitAreas(services, service::NewGitAreas(svc));
    services.Forge = forge;
    app = views::App::New(host, ports::Meta{"0.1.0", false, true}, services);
    app->probeEnabled = true;
    drain();
    auto win = views::TestWindow::Open(1180, 860, title);
    ASSERT_OK(win);
    window = std::move(*win);
    std::filesystem::create_directories("screenshots");
    app->openRepo(repo.Str());
    drain();
    ASSERT_EQ(app->shown().gitRepo.Root, repo.Str());
  }
  void TearDown() override {
    views::msg::SetLanguage("en");
    ServiceWindowTest::TearDown();
  }
  views::PullRequestScreens& s() { return app->pullRequests; }
  // Both themes and both languages, one screenshot each.
  void shots(const std::string& name) {
    views::testing::eachLook(*app, name, [&](const std::string& shot) { frames(shot); });
  }

  std::string title = "fernquill pull requests";
  fq::testing::FakeForge srv;
  std::shared_ptr<platform::FakeSecrets> secrets = std::make_shared<platform::FakeSecrets>();
  std::shared_ptr<service::Forge> forge;
  std::atomic<int> merges{0}, reviews{0}, creates{0};
  std::mutex mergeMu;
  std::string mergeBody;
  std::string lastMergeBody() {
    std::lock_guard lk(mergeMu);
    return mergeBody;
  }
};

TEST_F(PullRequestsWindow, ListPagesDetailReviewMergeAndCreate) {
  app->pullRequests.openPullRequests();
  drain();
  ASSERT_TRUE(s().forgeLoadErr.empty()) << s().forgeLoadErr;
  ASSERT_EQ(s().forgeInfo.Items.size(), 30u);
  EXPECT_EQ(s().forgeInfo.Provider, "github");
  EXPECT_EQ(s().forgeChecksFor, 100);
  frames();
  ASSERT_TRUE(probe("pr-row:100"));
  EXPECT_TRUE(probe("pr-checks-summary:100:" + views::checksSummary(s().forgeInfo.Items[0])));
  s().loadMorePullRequests();
  drain();
  EXPECT_EQ(s().forgeInfo.Items.size(), 45u);
  shots("pull-requests-list");

  // A detail, then an approval through its confirmation.
  s().openPullRequestDetail(97);
  drain();
  ASSERT_TRUE(s().forgeDetailErr.empty()) << s().forgeDetailErr;
  EXPECT_EQ(s().forgeDetail.Title, "Change number 97");
  EXPECT_FALSE(s().forgeCommits.empty());
  EXPECT_FALSE(s().forgeComments.empty());
  ASSERT_FALSE(s().forgeDetail.ReviewEvents.empty());
  shots("pull-request-detail");
  s().forgeReviewBody = "Reads well.";
  s().requestPullRequestReview("approve");
  ASSERT_EQ(app->confirmKindName(), "review-pull-request");
  frames("pull-request-review-confirm.png");
  app->confirmPress(*app->confirmEntry(app->confirmPayload));
  drain();
  EXPECT_EQ(reviews.load(), 1);
  EXPECT_TRUE(s().forgeReviewBody.empty());
  EXPECT_TRUE(s().forgeDetailOpen) << "the detail reloads after a review";

  // The merge, once.
  s().requestMergePullRequest();
  ASSERT_EQ(app->confirmKindName(), "merge-pull-request");
  frames("pull-request-merge-confirm.png");
  app->confirmPress(*app->confirmEntry(app->confirmPayload));
  drain();
  EXPECT_EQ(merges.load(), 1);
  EXPECT_FALSE(s().forgeDetailOpen);
  EXPECT_EQ(s().forgeInfo.Items.size(), 30u) << "the list reloaded from page 1";

  // A new pull request from the current branch.
  ASSERT_TRUE(s().canCreatePullRequest());
  s().openCreatePullRequest();
  drain();
  EXPECT_EQ(s().forgeCreateSource, "feature");
  EXPECT_EQ(s().forgeCreateTarget, "main");
  EXPECT_EQ(s().forgeCreateTitle, "Teach the parser tables");
  shots("pull-request-create");
  // The remote has never received the branch: the push is offered first.
  s().requestCreatePullRequest();
  drain();
  ASSERT_EQ(app->confirmKindName(), "create-pull-request");
  EXPECT_EQ(app->confirmEntry(app->confirmPayload)->Label, views::msg::T("workbenchCreatePullRequestPushAndCreate"));
  frames("pull-request-create-unpushed-confirm.png");
  app->confirmPayload = {};
  repo.Git({"update-ref", "refs/remotes/origin/feature", "HEAD"});
  s().requestCreatePullRequest();
  drain();
  ASSERT_EQ(app->confirmKindName(), "create-pull-request");
  EXPECT_EQ(app->confirmEntry(app->confirmPayload)->Label, views::msg::T("workbenchCreatePullRequest"));
  app->confirmPress(*app->confirmEntry(app->confirmPayload));
  drain();
  EXPECT_EQ(creates.load(), 1);
  EXPECT_FALSE(s().forgeCreateOpen);
  EXPECT_EQ(app->toastMsg, views::msg::T("workbenchCreatePullRequestDone", {views::msg::Arg("number", "101")}));

  // Every request carried the token; none of it reached another host.
  for (const FakeRequest& r : srv.Requests()) EXPECT_NE(r.Header("Authorization").find(kToken), std::string::npos);
}

TEST_F(PullRequestsWindow, AMissingTokenOffersTheGitSettings) {
  ASSERT_OK(secrets->Delete("forge.github.com"));
  app->pullRequests.openPullRequests();
  drain();
  EXPECT_EQ(s().forgeErrCode, "forge_no_token");
  frames();
  ASSERT_TRUE(probe(views::msg::T("settingsGit")));
  shots("pull-requests-no-token");
}

// Real input: xdotool moves the pointer over the spots the probe reports and
// clicks, while the test keeps drawing frames and running the tasks.
class PullRequestsWindowInput : public PullRequestsWindow {
 protected:
  void SetUp() override {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    // The pointer is the display's: nothing else may draw meanwhile.
    const char* serial = std::getenv("FQ_SERIAL_TESTS");
    if (serial == nullptr || std::string(serial) != "1") GTEST_SKIP() << "runs alone as app.serial.PullRequestsWindowInput";
    title = "fernquill pull request clicks " + std::to_string(::getpid());
    PullRequestsWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    windowID = capture("xdotool search --sync --name '" + title + "' | head -1");
    ASSERT_FALSE(windowID.empty());
  }
  static std::string capture(const std::string& cmd) { return fq::testing::CommandOutput(cmd); }
  // Runs xdotool while frames are drawn and tasks run, then a few frames more.
  void xdo(const std::string& args) {
    auto done = std::async(std::launch::async, [cmd = "xdotool " + args] { return std::system(cmd.c_str()); });
    while (done.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      ASSERT_OK(window->Frame([&] { app->View(); }));
      drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    EXPECT_EQ(done.get(), 0) << args;
    frames();
    drain();
    frames();
  }
  // The pointer is over the item for one frame before the press, so the frame
  // that sees the press knows what is under it, however long frames take.
  void pressAt(const views::ProbeItem& p) {
    const std::string move = "xdotool mousemove --window " + windowID + " " +
                             std::to_string(static_cast<int>(p.X + p.W / 2)) + " " +
                             std::to_string(static_cast<int>(p.Y + p.H / 2));
    ASSERT_EQ(std::system(move.c_str()), 0);
    ASSERT_OK(window->Frame([&] { app->View(); }));
    ASSERT_EQ(std::system("xdotool click 1"), 0);
    frames();
    drain();
    frames();
  }
  void click(const std::string& label) {
    frames();
    const views::ProbeItem* p = probe(label);
    ASSERT_TRUE(p) << "no widget " << label;
    pressAt(*p);
  }
  void clickLast(const std::string& label) {
    frames();
    const views::ProbeItem* last = nullptr;
    for (const views::ProbeItem& p : app->probe)
      if (p.Label == label) last = &p;
    ASSERT_TRUE(last) << "no widget " << label;
    pressAt(*last);
  }
  // The toolkit reads which keys are down once per frame: a key goes up after
  // exactly one frame has seen it down, however long that frame takes, and so
  // before the toolkit's own repeat (0.275 s) could take it again. xdotool
  // returns once the display server has the event, which the next frame reads.
  void key(const std::string& k) {
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + windowID + " keydown " + k).c_str()), 0) << k;
    ASSERT_OK(window->Frame([&] { app->View(); }));
    ASSERT_EQ(std::system(("xdotool keyup " + k).c_str()), 0) << k;
    frames();
    drain();
    frames();
  }
  std::string windowID;
};

TEST_F(PullRequestsWindowInput, ClicksOpenADetailReviewAndMergeAndEscapeCloses) {
  xdo("windowraise " + windowID + " windowfocus --sync " + windowID);
  app->pullRequests.openPullRequests();
  drain();
  click("pr-details:98");
  ASSERT_TRUE(s().forgeDetailOpen);
  EXPECT_EQ(s().forgeDetailFor, 98);
  drain();
  frames();
  // Approve needs no text. The confirmation's button carries the section
  // button's label; drawn last, it is the last widget of that label.
  const std::string approve = views::msg::T("workbenchPullRequestReviewApprove");
  click(approve);
  ASSERT_EQ(app->confirmKindName(), "review-pull-request");
  clickLast(approve);
  EXPECT_EQ(reviews.load(), 1);
  drain();
  frames();
  // The merge section ends the dialog's body, below its fold: the wheel
  // scrolls the body down to it.
  xdo("mousemove --window " + windowID + " 590 420 sleep 0.3 click --repeat 12 --delay 60 5 sleep 0.3");
  click(views::msg::T("workbenchPullRequestMergeAction"));
  ASSERT_EQ(app->confirmKindName(), "merge-pull-request");
  clickLast(views::msg::T("workbenchPullRequestMergeConfirmAction"));
  EXPECT_EQ(merges.load(), 1);
  EXPECT_FALSE(s().forgeDetailOpen);
  // Escape closes the list dialog.
  ASSERT_TRUE(s().forgeOpen);
  key("Escape");
  EXPECT_FALSE(s().forgeOpen);
}

// The merge method's list opens inside the dialog and chooses, by pointer and
// by keyboard, and the merge is sent with the method chosen.
TEST_F(PullRequestsWindowInput, TheMergeMethodIsChosenByClickAndByKeysAndSent) {
  xdo("windowraise " + windowID + " windowfocus --sync " + windowID);
  app->pullRequests.openPullRequests();
  drain();
  s().openPullRequestDetail(97);
  drain();
  frames();
  ASSERT_TRUE(s().forgeDetailLoaded) << s().forgeDetailErr;
  ASSERT_GE(s().forgeDetail.MergeMethods.size(), 3u);
  ASSERT_EQ(s().forgeMergeMethod, "merge");
  // The merge row is below the fold of the body.
  xdo("mousemove --window " + windowID + " 590 420 sleep 0.3 click --repeat 12 --delay 60 5 sleep 0.3");
  auto combo = [&] { return "pr-merge-method:" + views::mergeMethodLabel(s().forgeMergeMethod); };
  click(combo());
  ASSERT_TRUE(probe("pr-merge-option:squash")) << "the list did not open";
  frames("pull-request-merge-methods.png");
  click("pr-merge-option:squash");
  EXPECT_EQ(s().forgeMergeMethod, "squash");
  EXPECT_FALSE(probe("pr-merge-option:merge")) << "the list stays open after a choice";
  EXPECT_TRUE(s().forgeDetailOpen);

  // By keyboard: over to the box beside it and back, Space opens the list on
  // the method in force, Down and Return take the next, Up and Return come back.
  key("Right");
  key("Left");
  key("space");
  ASSERT_TRUE(probe("pr-merge-option:rebase")) << "Space did not open the list";
  key("Down");
  key("Return");
  EXPECT_EQ(s().forgeMergeMethod, "rebase");
  key("space");
  key("Up");
  key("Return");
  EXPECT_EQ(s().forgeMergeMethod, "squash");
  EXPECT_FALSE(probe("pr-merge-option:merge"));

  // The click after the choice is not swallowed: the merge goes out with it.
  click(views::msg::T("workbenchPullRequestMergeAction"));
  ASSERT_EQ(app->confirmKindName(), "merge-pull-request");
  clickLast(views::msg::T("workbenchPullRequestMergeConfirmAction"));
  EXPECT_EQ(merges.load(), 1);
  EXPECT_NE(lastMergeBody().find("\"merge_method\":\"squash\""), std::string::npos) << lastMergeBody();
}

}  // namespace
}  // namespace fq::app::pull_requests_window_test
