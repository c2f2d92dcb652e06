// The AI rail drawn in a real window (under Xvfb in the test run) over the
// real repository and agent services with the scripted agent: the rail idle,
// busy with streamed text and holding a suggestion, a cancelled turn, in both
// themes and both languages.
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

// Fixture in which SetUp prepares a repository with one staged change, `start` builds the
// services, app and window, and each test then drives the app. Queued tasks run through `drain`,
// except the agent turns, which `runAside` takes so that the window keeps drawing meanwhile.
class AIWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here keeps the test body from running, but TearDown still runs, so it has to cope
    // with members that were never set.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    peer = fq::testing::ScriptedAgent();
    FQ_REQUIRE_PEER(peer);
    repo.Init();
    repo.CommitFile("src/parser.c", "int parse(void);\n", "parser");
    repo.CommitFile("README.md", "hello\n", "readme");
    repo.Write("src/parser.c", "int parse(void);\nint lex(void);\n");
    // Staging this one edit is what enables the rail's analyze button and gives the commit scope
    // its single file.
    repo.Git({"add", "src/parser.c"});
  }
  void TearDown() override {
    // Queued tasks hold callbacks into the app, so they are dropped before it is destroyed. The
    // services go after the app that uses them, the agent service before the repository service it
    // was built over.
    if (app) host->tasks.clear();
    app.reset();
    if (ai) ai->Close();
    if (svc) svc->Close();
  }
  // The window over both services, the scripted agent run with `extra`.
  void start(std::vector<std::string> extra = {}) {
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    // The test's own arguments follow the script and its log file, so `start({"--wait-cancel"})`
    // only adds to the command line.
    std::vector<std::string> args{peer.Script, "--log", (tmp.path() / "agent.log").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    ASSERT_OK(cfg->Update([&](config::Settings& s) {
                   s.AI.Enabled = true;
                   s.AI.Profiles = {config::AgentProfile{"p1", "Scripted", peer.Node, args, "", {}}};
                   return Err();
                 })
                  .second);
    svc = std::make_shared<service::Git>(cfg, service::GitDeps{}, logging::Logger{});
    const service::GitAreas areas = service::NewGitAreas(svc);
    ai = service::NewAI(cfg, areas, logging::Logger{}, "1.0.0");
    // Kept below the 60 seconds `runAside` allows for a whole turn.
    ai->attemptLimit = std::chrono::seconds(30);
    views::msg::SetLanguage("en");
    ports::Services services;
    // The app gets its own settings in memory, while the repository and agent services read `cfg`;
    // the agent profile is therefore set in `cfg` above.
    services.Settings = std::make_shared<views::testing::MemorySettings>();
    service::SetGitAreas(services, areas);
    services.AI = ai;
    app = views::App::New(host, ports::Meta{"1.0.0", false, true}, services);
    // FindProbe looks up items recorded while drawing, so a test draws frames before it searches
    // for one.
    app->probeEnabled = true;
    app->openRepo(repo.Str());
    drain();
    auto win = views::TestWindow::Open(1440, 820, "fernquill ai rail");
    ASSERT_OK(win);
    window = std::move(*win);
    std::filesystem::create_directories("screenshots");
  }
  void drain() { testsupport::drainTasks(*host); }
  void frames(const std::string& shot = {}) {
    // ImGui settles sizes and positions over several frames, so a screenshot after a single one
    // could show an unfinished layout. A failed ASSERT leaves only this function, not the test
    // that called it.
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { app->View(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    if (!shot.empty()) ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }
  // The same state in both themes and both languages.
  void shots(const std::string& name) {
    views::testing::eachLook(*app, name, [&](const std::string& shot) { frames(shot); });
  }
  // Runs the task's work on a thread of its own, as the shell does, while the
  // window draws and takes the events the agent posts; `beforeDone` sees the
  // state once the work has ended and its events have landed, before the
  // completion runs.
  void runAside(const std::string& name, const std::function<void()>& beforeDone = {},
                const std::function<void()>& whileRunning = {}) {
    std::shared_ptr<views::testing::TestHost::Task> t;
    for (size_t i = 0; i < host->tasks.size(); ++i)
      if (host->tasks[i]->name == name) {
        t = host->tasks[i];
        // Taken off the queue so that a later `drain` does not run the same task again. The erase
        // shifts the elements, hence the break right after it.
        host->tasks.erase(host->tasks.begin() + static_cast<long>(i));
        break;
      }
    ASSERT_TRUE(t) << "no task " << name;
    ctx::Context c = ctx::WithCancel(ctx::Background());
    // Only this flag is shared while the worker runs; `err` is a plain variable and is read after
    // the join.
    std::atomic<bool> ended{false};
    Err err;
    // The worker uses locals by reference, so every path from here must reach the join before the
    // function returns.
    std::thread worker([&] {
      err = t->work(c);
      ended = true;
    });
    bool once = false;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended && std::chrono::steady_clock::now() < limit) {
      host->DrainMain();
      // A cancel pressed in the app only marks the task; this passes it on to the context the work
      // is waiting on.
      if (t->canceled) c.Cancel();
      frames();
      // Runs at most once, and only after the turn is busy and a first status has arrived. If the
      // work ends before that, the callback is never called.
      if (whileRunning && !once && app->aiPane.aiBusy && !app->aiPane.aiStatus.empty()) {
        once = true;
        whileRunning();
      }
    }
    // On a timeout the context is cancelled first, since the join would otherwise wait for work
    // that may not end by itself.
    if (!ended) c.Cancel();
    worker.join();
    // Events posted after the loop's last pass are still queued; they must land before
    // `beforeDone` looks and before the completion runs.
    host->DrainMain();
    if (beforeDone) beforeDone();
    // The completion runs on the drawing thread with the work's error, and the drain then runs any
    // tasks it queued.
    t->done(err);
    drain();
  }

  fq::testing::ScriptedPeer peer;
  fq::testing::GitRepo repo;
  // Holds a reference to `repo`, so it must stay declared after it.
  fq::testing::ProcessGitEnv env{repo};
  fq::testing::TempDir tmp;
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Git> svc;
  std::shared_ptr<service::AI> ai;
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app;
  std::unique_ptr<views::TestWindow> window;
};

TEST_F(AIWindow, DraftStreamsIntoTheRailAndUseFillsTheBox) {
  start({"--reply", "feat(parser): declare the lexer"});
  // An ASSERT that fails inside `start` returns only from `start`; without this check the test
  // would go on with a null app.
  if (HasFatalFailure()) return;
  views::App& a = *app;
  a.aiPane.toggleAIRail();
  drain();
  frames();
  ASSERT_TRUE(FindProbe(a, "ai-rail"));
  const views::ProbeItem* analyze = FindProbe(a, "\u2726 " + locales::WorkbenchAIAnalyze());
  ASSERT_TRUE(analyze);
  EXPECT_TRUE(analyze->Enabled) << "a file is staged and the agent is set";
  EXPECT_TRUE(FindProbe(a, "ai-history:" + a.history.gitHistory.at(0).Short)) << "the rail lists the history";
  shots("ai-rail-idle");

  // Asking for a draft does not start the agent. It opens a confirmation, the drain loads the
  // scope to be shown there, and the turn begins only when the entry is pressed.
  a.aiPane.requestAICommit();
  EXPECT_EQ(a.confirmKindName(), "ai-commit");
  drain();
  ASSERT_TRUE(a.aiPane.aiScopeReady);
  EXPECT_EQ(a.aiPane.aiScope.Files, 1);
  frames("ai-commit-scope.png");
  auto entry = a.confirmEntry(views::AICommitConfirm{});
  ASSERT_TRUE(entry);
  a.confirmPress(*entry);
  ASSERT_TRUE(a.aiPane.aiBusy);
  // The callback sees the state between the end of the work and its completion: still busy, with
  // the whole text streamed but not yet turned into a preview.
  runAside("ai.rail-draft", [&] {
    EXPECT_TRUE(a.aiPane.aiBusy);
    EXPECT_EQ(a.aiPane.aiStreamText(), "feat(parser): declare the lexer") << "the message streamed in its chunks";
    EXPECT_FALSE(a.aiPane.aiStatus.empty()) << "the thought and the tool set the status";
    shots("ai-rail-busy");
  });
  EXPECT_FALSE(a.aiPane.aiBusy);
  EXPECT_EQ(a.aiPane.aiPreview, "feat(parser): declare the lexer");
  EXPECT_EQ(a.errorMsg, "");
  frames();
  ASSERT_TRUE(FindProbe(a, locales::WorkbenchAIUse()));
  shots("ai-rail-suggestion");

  a.aiPane.useAISuggestion();
  EXPECT_EQ(a.workbench.gitCommitMessage, "feat(parser): declare the lexer");
  // The newest commit is still the one from SetUp, so only the message box was filled.
  EXPECT_EQ(repo.Git({"log", "-1", "--format=%s"}), "readme\n") << "Use does not commit";
}

TEST_F(AIWindow, CancelEndsTheTurnQuietly) {
  start({"--wait-cancel"});
  if (HasFatalFailure()) return;
  views::App& a = *app;
  a.aiPane.aiRailOpen = true;
  a.aiPane.generateAISuggestion();
  // The callback cancels while the agent waits. The status changes at once, the next pass of the
  // loop cancels the context, and that lets the work end.
  runAside("ai.rail-draft", nullptr, [&] {
    EXPECT_EQ(a.aiPane.aiStatus, "waiting");
    a.aiPane.cancelAITurn();
    EXPECT_EQ(a.aiPane.aiStatus, locales::WorkbenchAICancelling());
  });
  EXPECT_FALSE(a.aiPane.aiBusy);
  // A cancel by the user is shown as a notice, not as an error.
  EXPECT_EQ(a.errorCode, "") << a.errorMsg;
  EXPECT_EQ(a.aiPane.aiNotice, locales::WorkbenchAICancelled());
  frames("ai-rail-cancelled.png");
}

// The explanation through the real service; the dialog is also drawn with a
// finished explanation whatever the service answered, for the screenshots.
TEST_F(AIWindow, ExplainStreamsIntoTheDialog) {
  start({"--reply", "Summary: the parser gains a lexer.\nRisks: none.\nSuggested checks: build."});
  if (HasFatalFailure()) return;
  views::App& a = *app;
  a.showWorkbenchTab(views::WorkbenchTab::Changes);
  drain();
  // The explanation works on the diff being shown, so the staged side of the file is selected and
  // loaded first.
  a.shown().gitSelectedPath = "src/parser.c";
  a.shown().gitDiffStaged = true;
  a.diffView.loadGitDiff();
  drain();
  a.aiPane.aiExplain();
  EXPECT_FALSE(a.confirmOpen()) << "nothing in the diff looks like a secret";
  ASSERT_TRUE(a.aiPane.aiOpen);
  std::string code;
  runAside("ai.explain", [&] {
    if (!a.aiPane.aiStreamText().empty()) shots("ai-explain-busy");
  });
  // Saved before `clearError` wipes it; the skip at the end depends on it.
  code = a.errorCode;
  if (code != "not_configured") {
    EXPECT_EQ(code, "") << a.errorMsg;
    EXPECT_NE(a.aiPane.aiOutput.find("Summary: the parser gains a lexer."), std::string::npos) << a.aiPane.aiOutput;
  }
  a.clearError();
  a.aiPane.aiOutput = "Summary: the parser gains a lexer.\n\nRisks: the declaration has no definition yet.\n\n"
                      "Suggested checks: build the parser and run its tests.";
  a.aiPane.aiOpen = true;
  frames();
  ASSERT_TRUE(FindProbe(a, "ai-explanation"));
  shots("ai-explain");
  if (code == "not_configured") GTEST_SKIP() << "the agent service does not explain diffs in this build";
}

TEST_F(AIWindow, ConflictSuggestionsInTheBlocksDialog) {
  // Commits the change SetUp staged, so that the index is clean before the branches and the merge.
  repo.Git({"commit", "-qm", "lexer"});
  // Both branches change "base one" and "base two" differently. The four unchanged lines between
  // them keep git from joining the conflicts, which gives the two blocks expected below.
  repo.CommitFile("f.txt", "start\nbase one\nkeep\nkeep\nkeep\nkeep\nbase two\nend\n", "base");
  repo.Git({"branch", "other"});
  repo.CommitFile("f.txt", "start\nmine one\nkeep\nkeep\nkeep\nkeep\nmine two\nend\n", "mine");
  repo.Git({"checkout", "-q", "other"});
  repo.CommitFile("f.txt", "start\ntheirs one\nkeep\nkeep\nkeep\nkeep\ntheirs two\nend\n", "theirs");
  repo.Git({"checkout", "-q", "main"});
  // The merge has to stop with conflicts, so a non-zero exit is the wanted result.
  ASSERT_NE(repo.Try({"merge", "other"}).Exit, 0);
  start();
  if (HasFatalFailure()) return;
  views::App& a = *app;
  a.conflicts.openConflictBlocks("f.txt");
  drain();
  ASSERT_EQ(a.conflicts.conflictBlocks.size(), 2u);
  a.conflictAI.suggestConflictWithAI();
  ASSERT_TRUE(a.conflictAI.conflictAIOpen);
  runAside("ai.conflict.suggest");
  const std::string code = a.conflictAI.conflictAIErrCode;
  frames("ai-conflict-reply.png");

  // The cards as a full answer leaves them, drawn for the screenshots.
  model::ConflictAIOutcome o;
  o.Scope.Path = o.Receipt.Path = "f.txt";
  o.Scope.Blocks = 2;
  o.Receipt.Agent = "scripted";
  o.Receipt.Digest = std::string(64, 'a');
  // The made-up outcome uses the IDs of the real blocks, so the card applied later refers to a
  // block that exists in the file.
  for (const model::ConflictBlock& b : a.conflicts.conflictBlocks) {
    o.Scope.BlockIDs.push_back(b.ID);
    o.Receipt.BlockIDs.push_back(b.ID);
  }
  o.Scope.Bytes = 900;
  // The first block gets a suggestion and the second is listed as unparsed, so the screenshot
  // shows both kinds of card.
  o.Suggestions = {{o.Scope.BlockIDs[0], "merged one\n", "keeps both wordings"}};
  o.Unparsed = {o.Scope.BlockIDs[1]};
  o.Raw = "reply";
  a.clearError();
  a.conflictAI.applyConflictAIOutcome(nullptr, o);
  frames();
  ASSERT_TRUE(FindProbe(a, "conflict-ai-edit:" + o.Scope.BlockIDs[0]));
  shots("ai-conflict");

  // The edited card goes into the file; the other block stays.
  a.conflictAI.conflictAIEdits[0] = "mine and theirs one\n";
  // Applies the edited text, not the suggested "merged one". Resolving one of the two blocks
  // leaves one, and the remaining suggestions are dropped as stale because the file has changed.
  a.conflictAI.applyConflictAISuggestion(0);
  drain();
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_TRUE(a.conflictAI.conflictAIStale);
  EXPECT_TRUE(a.conflictAI.conflictAISuggestions.empty());
  EXPECT_EQ(a.conflicts.conflictBlocks.size(), 1u);
  EXPECT_NE(repo.Read("f.txt").find("mine and theirs one\n"), std::string::npos) << repo.Read("f.txt");
  frames("ai-conflict-applied.png");
  // Skips only at the end, so the cards and the applied edit are checked even when the service
  // gave no suggestions.
  if (code == "not_configured") GTEST_SKIP() << "the agent service does not suggest resolutions in this build";
  EXPECT_EQ(code, "");
}

}  // namespace
}  // namespace fq::app
