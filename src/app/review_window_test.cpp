// The change review and the branch review drawn in a real window (under Xvfb
// in the test run) over a real repository, the real repository and agent
// services and the scripted agent: the change map with its risk tags, the
// streamed answers, receipts and freshness, the findings and the compare
// dialog a verified one opens, in both themes and both languages.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/realapp_test.h"
#include "locales/catalog_gen.h"
#include "service/agent/ai.h"
#include "testing/peers.h"

namespace fq::app {
namespace {

using views::testing::FindProbe;

// Draws both review dialogs over real services while a scripted agent gives a fixed answer. SetUp
// builds only the repository, so a test can add its own changes before start writes the reply,
// wires settings, services and app together and opens the window. Short tasks go through drain;
// the agent's task goes through runAside, which works on a second thread while this one keeps
// drawing and takes the streamed events. Probes and screenshots reflect the last frames drawn, so
// frames comes between a state change and a look at it.
class ReviewWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    peer = fq::testing::ScriptedAgent();
    FQ_REQUIRE_PEER(peer);
    repo.Init();
    repo.CommitFile("src/parser.c", "int parse(void);\n", "parser");
    repo.CommitFile("README.md", "hello\n", "readme");
    // The topic branch ends up one commit ahead of main, which is the range the branch review
    // finds.
    repo.Git({"checkout", "-q", "-b", "topic"});
    repo.CommitFile("src/parser.c", "int parse(void);\nint lex(void);\n", "lexer");
  }
  // Runs after a skipped SetUp too, when these pointers are still null. Queued tasks are dropped
  // while the app exists, and the app goes before the services it was built over.
  void TearDown() override {
    if (app) host->tasks.clear();
    app.reset();
    if (ai) ai->Close();
    if (svc) svc->Close();
  }
  // The window over both services, the scripted agent answering `reply`.
  void start(const std::string& reply) {
    const std::filesystem::path replyFile = tmp.path() / "reply.txt";
    fq::testing::WriteFile(replyFile, reply);
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    std::vector<std::string> args{peer.Script, "--log", (tmp.path() / "agent.log").string(), "--reply-file",
                                  replyFile.string()};
    // Update returns a pair whose second part is the error; the empty Err from the callback
    // reports success.
    ASSERT_OK(cfg->Update([&](config::Settings& s) {
                   s.AI.Enabled = true;
                   s.AI.Profiles = {config::AgentProfile{"p1", "Scripted", peer.Node, args, "", {}}};
                   return Err();
                 })
                  .second);
    svc = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
    const service::GitAreas areas = service::NewGitAreas(svc);
    ai = service::NewAI(cfg, areas, logging::Logger{}, "1.0.0");
    // Shorter than the 60 seconds runAside waits, so a silent agent can run into its own limit
    // first.
    ai->attemptLimit = std::chrono::seconds(30);
    // Probes are looked up by their translated labels, so the language is fixed before the app is
    // built.
    views::msg::SetLanguage("en");
    ports::Services services;
    services.Settings = std::make_shared<views::testing::MemorySettings>();
    service::SetGitAreas(services, areas);
    services.AI = ai;
    app = views::App::New(host, ports::Meta{"1.0.0", false, true}, services);
    app->probeEnabled = true;
    app->openRepo(repo.Str());
    drain();
    auto win = views::TestWindow::Open(1440, 860, "fernquill reviews");
    // A failure here returns from start only, with no window; tests check HasFatalFailure before
    // they go on.
    ASSERT_OK(win);
    window = std::move(*win);
    std::filesystem::create_directories("screenshots");
  }
  // The first pass delivers what is already posted, and the last one what the tasks posted while
  // running.
  void drain() {
    host->DrainMain();
    testsupport::drainTasks(*host);
    host->DrainMain();
  }
  // Several frames let the layout settle before a probe or screenshot is taken. An empty name
  // draws without saving a picture.
  void frames(const std::string& shot = {}) {
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { app->View(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    if (!shot.empty()) ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }
  void shots(const std::string& name) {
    views::testing::eachLook(*app, name, [&](const std::string& shot) { frames(shot); });
  }
  // Runs the task's work on a thread of its own, as the shell does, while the
  // window draws and takes the events the agent posts; `beforeDone` sees the
  // state once the work has ended and its events have landed.
  void runAside(const std::string& name, const std::function<void()>& beforeDone = {}) {
    std::shared_ptr<views::testing::TestHost::Task> t;
    for (size_t i = 0; i < host->tasks.size(); ++i)
      if (host->tasks[i]->name == name) {
        t = host->tasks[i];
        // Taken off the queue so that a later drain cannot run it a second time; t keeps it alive.
        host->tasks.erase(host->tasks.begin() + static_cast<long>(i));
        break;
      }
    ASSERT_TRUE(t) << "no task " << name;
    ctx::Context c = ctx::WithCancel(ctx::Background());
    // Read by the drawing loop while the worker writes it, hence atomic. The plain err is read
    // only after the join.
    std::atomic<bool> ended{false};
    Err err;
    std::thread worker([&] {
      err = t->work(c);
      ended = true;
    });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < limit) {
      host->DrainMain();
      // A cancel made in the app only sets this flag; passing it to the context is what reaches
      // the running work.
      if (t->canceled) c.Cancel();
      frames();
    }
    // Past the limit the work is cancelled so the join can return. The join must be reached, since
    // destroying a thread that is still joinable ends the process; a failed ASSERT inside frames
    // returns from frames alone and does not skip it.
    if (!ended) c.Cancel();
    worker.join();
    // Takes the events posted between the loop's last pass and the end of the work.
    host->DrainMain();
    // The completion has not run yet, so the dialog still counts as busy here and any streamed
    // text can be pictured.
    if (beforeDone) beforeDone();
    t->done(err);
    drain();
  }

  fq::testing::ScriptedPeer peer;
  fq::testing::GitRepo repo;
  // Built from repo, so it must be declared after it.
  fq::testing::ProcessGitEnv env{repo};
  fq::testing::TempDir tmp;
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Git> svc;
  std::shared_ptr<service::AI> ai;
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app;
  // Still open when TearDown resets the app, since members are destroyed only afterwards.
  std::unique_ptr<views::TestWindow> window;
};

TEST_F(ReviewWindow, ChangeReviewMapsStreamsAndChecksFreshness) {
  // Three uncommitted changes, one edited file and two new ones, written before start so the first
  // load already sees them.
  repo.Write("README.md", "hello\nworld\n");
  repo.Write("config/.env", "TOKEN=1\n");
  repo.Write("docs/notes.txt", "a note\n");
  start("Summary: README gains a line.\nRisks: none.\nSuggested commit groups: one.");
  if (HasFatalFailure()) return;
  views::App& a = *app;
  views::ChangeReviewDialog& r = a.changeReview;
  a.changeReview.openReview();
  ASSERT_TRUE(r.reviewOpen);
  // Drawn before the load is drained, so the dialog also has to cope with a map that has not
  // arrived.
  frames();
  drain();
  ASSERT_EQ(r.reviewLoadErr, "");
  ASSERT_EQ(r.reviewMap.Changes.size(), 3u);
  std::vector<std::string> picked = r.reviewSelectedPaths();
  EXPECT_EQ(std::find(picked.begin(), picked.end(), "config/.env"), picked.end()) << "the secret file starts unticked";
  // Three changes less the unticked secret file; the receipt below must list the same two.
  EXPECT_EQ(picked.size(), 2u);
  frames();
  // README.md lies at the root, which the map shows as the folder "/".
  ASSERT_TRUE(FindProbe(a, "review-folder:/"));
  ASSERT_TRUE(FindProbe(a, "review-folder:config"));
  EXPECT_TRUE(FindProbe(a, views::msg::T("workbenchRiskSecret")));
  shots("review-changes-map");

  r.reviewAsk();
  ASSERT_TRUE(r.reviewBusy);
  runAside("ai.review", [&] {
    EXPECT_TRUE(r.reviewBusy);
    // The stream may be empty if no text arrived, and then there is no busy state worth a picture.
    if (!r.reviewStream.empty()) shots("review-changes-busy");
  });
  ASSERT_FALSE(r.reviewBusy);
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_NE(r.reviewOutput.find("Summary: README gains a line."), std::string::npos) << r.reviewOutput;
  ASSERT_EQ(r.reviewReceipt.Digest.size(), 64u);
  EXPECT_EQ(r.reviewReceipt.Files.size(), 2u);
  EXPECT_GT(r.reviewScope.Files, 0);
  frames();
  EXPECT_TRUE(FindProbe(a, "review-receipt:" + r.reviewReceiptLine()));
  EXPECT_TRUE(FindProbe(a, "review-evidence:README.md"));
  shots("review-changes-answer");

  r.reviewCheckFreshness();
  drain();
  EXPECT_FALSE(r.reviewStale);
  EXPECT_EQ(a.toastMsg, locales::WorkbenchReviewFreshToast());
  // Only the content changes, with no commit made, and that alone must turn the answer stale.
  repo.Write("README.md", "hello\nworld, again\n");
  r.reviewCheckFreshness();
  drain();
  EXPECT_TRUE(r.reviewStale) << "the reviewed file changed";
  EXPECT_EQ(a.toastMsg, locales::WorkbenchReviewStaleToast());
  frames();
  shots("review-changes-stale");

  // Evidence opens that side of that file in the Changes tab.
  r.openReviewEvidence("README.md", false);
  drain();
  frames();
  EXPECT_FALSE(r.reviewOpen);
  EXPECT_EQ(a.workbench.workbenchTab, views::WorkbenchTab::Changes);
  EXPECT_EQ(a.shown().gitSelectedPath, "README.md");
  EXPECT_EQ(a.diffView.gitDiff->Path, "README.md");
}

TEST_F(ReviewWindow, BranchReviewListsFindingsAndAVerifiedOneOpensTheCompare) {
  // The first finding points at the line the topic branch adds, "int lex(void);". The second names
  // a file outside the diff, so it must stay listed but count as unverified.
  start("## Summary\nAdds a lexer declaration.\n## Findings\n"
        "- src/parser.c:2 \u2014 lex is declared but never defined\n"
        "- src/nowhere.c:5 \u2014 a file the diff does not hold\n");
  if (HasFatalFailure()) return;
  views::App& a = *app;
  views::BranchReviewDialog& b = a.branchReview;
  a.showWorkbenchTab(views::WorkbenchTab::History);
  drain();
  frames();
  ASSERT_TRUE(FindProbe(a, locales::WorkbenchBranchReview())) << "the History tab's chip";
  a.branchReview.openBranchReview();
  drain();
  ASSERT_EQ(b.branchReviewLoadErr, "");
  EXPECT_EQ(b.branchReviewBase, "main");
  EXPECT_EQ(b.branchReviewScope.Base, "main");
  EXPECT_EQ(b.branchReviewScope.Commits, 1);
  EXPECT_EQ(b.branchReviewScope.Head, "topic");
  frames();
  EXPECT_TRUE(FindProbe(a, locales::WorkbenchBranchReviewRange("main", "topic")));
  shots("branch-review-scope");

  b.sendBranchReview();
  ASSERT_TRUE(b.branchReviewBusy);
  runAside("ai.branch-review", [&] {
    if (!b.branchReviewStream.empty()) shots("branch-review-busy");
  });
  ASSERT_FALSE(b.branchReviewBusy);
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_NE(b.branchReviewOutput.find("Adds a lexer declaration."), std::string::npos) << b.branchReviewOutput;
  ASSERT_EQ(b.branchReviewFindings.size(), 2u);
  EXPECT_TRUE(b.branchReviewFindings[0].Verified);
  EXPECT_FALSE(b.branchReviewFindings[1].Verified);
  EXPECT_EQ(b.branchReviewUnverified, 1);
  ASSERT_EQ(b.branchReviewReceipt.Digest.size(), 64u);
  frames();
  EXPECT_TRUE(FindProbe(a, "branch-review-finding:src/parser.c:2"));
  shots("branch-review-findings");

  b.checkBranchReviewFreshness(true);
  drain();
  EXPECT_FALSE(b.branchReviewStale);
  EXPECT_EQ(a.toastMsg, locales::WorkbenchReviewFreshToast());
  // A new commit on topic moves the branch past the one the answer was given for.
  repo.CommitFile("src/parser.c", "int parse(void);\nint lex(void);\nint eval(void);\n", "eval");
  b.checkBranchReviewFreshness(true);
  drain();
  EXPECT_TRUE(b.branchReviewStale) << "the branch moved";
  EXPECT_EQ(a.toastMsg, locales::WorkbenchBranchReviewStaleToast());
  frames();
  shots("branch-review-stale");

  b.openBranchReviewFinding(b.branchReviewFindings[0]);
  drain();
  frames();
  EXPECT_FALSE(b.branchReviewOpen);
  ASSERT_TRUE(a.compare.compareOpen);
  // Checked before the cast below, where a negative selection would turn into a huge index.
  ASSERT_GE(a.compare.compareSelected, 0);
  EXPECT_EQ(a.compare.compareFiles.at(static_cast<size_t>(a.compare.compareSelected)).Path, "src/parser.c");
  frames("branch-review-compare.png");
}

}  // namespace
}  // namespace fq::app
