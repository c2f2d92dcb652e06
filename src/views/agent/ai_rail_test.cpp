// Tests of the AI rail over a fake agent service: the scope note and the
// secret markers, the draft through its scope confirmation in every order of
// completions, streamed events posted from other threads, cancel, Use and
// Discard, the explanation turn, and the rail as it is drawn.
#include "views/agent/ai_rail.h"

#include <gtest/gtest.h>

#include <thread>

#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/ui/format.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::ai_rail_test {
namespace {

using model::AIEvent;

// [SECTION] Rules

TEST(AIRailRules, ScopeNote) {
  testing::LoadCatalogue();
  const std::string always = msg::T("workbenchAIScopeExcluded") + " " + msg::T("workbenchAIScopeFields");
  const std::string boundary = msg::T("workbenchAIScopeReadBoundary");
  model::AIScope s;
  s.Files = 7;
  s.Bytes = 5000;
  s.Binary = 2;
  s.Conflicts = 1;
  s.Skipped = 3;
  s.FilesLimit = 40;
  s.BytesLimit = 98304;
  EXPECT_EQ(aiScopeNote(s), always + " " + boundary) << "only a cut scope names its limits";
  s.Truncated = true;
  EXPECT_EQ(aiScopeNote(s), always + " " +
                                msg::T("workbenchAIScopeCapped", {msg::Arg("files", "40"),
                                                                  msg::Arg("size", formatBytes(98304))}) +
                                " " + boundary);
}

TEST(AIRailRules, SecretMarkers) {
  struct Case {
    std::string text;
    bool want;
  } cases[] = {
      {"-----BEGIN PRIVATE KEY-----", true},
      {"-----BEGIN RSA PRIVATE KEY-----", true},
      {"-----BEGIN OPENSSH PRIVATE KEY-----", true},
      {"-----BEGIN PGP PUBLIC KEY BLOCK-----", true},  // any armoured block
      {"begin private key", true},
      {"AWS_SECRET_ACCESS_KEY: x", true},
      {"api_key=1", true},
      {"APIKEY=1", true},
      {"secret_key=1", true},
      {"token xoxb-123", true},
      {"token xoxp-123", true},
      {"ghp_abc", true},
      {"GHO_abc", true},
      {"sk-proj-abc", true},
      {"sk_live_abc", true},
      {"password=hunter2", true},
      {"passwd=hunter2", true},
      // Near misses: a blank before the equals sign, other prefixes, no armour.
      {"api_key = 1", false},
      {"password: hunter2", false},
      {"sk_test_abc", false},
      {"xoxa-1", false},
      {"ghx_abc", false},
      {"----begin x", false},
      {"the private key lives elsewhere", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(textLooksSecretive(c.text), c.want) << c.text;
}

TEST(AIRailRules, SecretiveDiffLooksAtAddedContextLinesAndThePath) {
  using testing::hunk;
  using testing::ln;
  model::Diff d;
  d.Path = "src/config.txt";
  d.Hunks = {hunk("@@ -1,2 +1,2 @@", {ln('-', "password=old", 1, 0), ln('+', "name=x", 0, 1)})};
  EXPECT_FALSE(diffLooksSecretive(d)) << "a removed line leaves with the change";
  d.Hunks[0].Lines.push_back(ln(' ', "PASSWORD=kept", 2, 2));
  EXPECT_TRUE(diffLooksSecretive(d)) << "an unchanged context line counts";
  d.Hunks[0].Lines.pop_back();
  d.Hunks.push_back(hunk("@@ -9 +9 @@", {ln('+', "token ghp_x", 0, 9)}));
  EXPECT_TRUE(diffLooksSecretive(d)) << "any hunk counts";
  d.Hunks.pop_back();
  d.Path = "keys/password=file";
  EXPECT_TRUE(diffLooksSecretive(d)) << "the path counts";
}

// [SECTION] Fakes

class FakeAI : public ports::AIAPI {
 public:
  bool Configured() const override { return configured; }
  Result<model::AIScope> PrepareCommitMessage(const ctx::Context&, const std::string& repoID) override {
    calls.push_back("prepare " + repoID);
    if (scopeErr) return scopeErr;
    return scope;
  }
  Err GenerateCommitMessage(const ctx::Context&, const std::string& repoID,
                            ports::CommitSuggestion& out) override {
    calls.push_back("generate " + repoID);
    out.Message = reply;
    out.Notes = notes;
    return replyErr;
  }
  Err ExplainDiff(const ctx::Context&, const model::DiffRequest& r, std::string& out) override {
    calls.push_back("explain " + r.RepoID + " " + r.Path + (r.Staged ? " staged " : " ") + std::to_string(r.Context));
    out = explanation;
    return explainErr;
  }
  bool configured = true;
  model::AIScope scope;
  Err scopeErr, replyErr, explainErr;
  std::string reply = "  feat: drafted\n";
  std::string notes;
  std::string explanation = "Summary\n";
  std::vector<std::string> calls;
};

// The streaming service: its events go out from a thread of their own, as
// the agent's reader task sends them.
class StreamAI : public FakeAI, public ports::AIStreamAPI {
 public:
  Err GenerateCommitMessageStream(const ctx::Context&, const std::string& repoID,
                                  const std::function<void(const AIEvent&)>& onEvent,
                                  ports::CommitSuggestion& out) override {
    calls.push_back("stream " + repoID);
    std::thread agent([&] {
      for (const AIEvent& e : events) onEvent(e);
    });
    agent.join();
    out.Message = reply;
    return replyErr;
  }
  Err ExplainDiffStream(const ctx::Context&, const model::DiffRequest& r,
                        const std::function<void(const AIEvent&)>& onEvent, std::string& out) override {
    calls.push_back("explain-stream " + r.Path);
    std::thread agent([&] {
      for (const AIEvent& e : events) onEvent(e);
    });
    agent.join();
    out = explanation;
    return explainErr;
  }
  std::vector<AIEvent> events;
};

template <class AI>
struct Rail : testing::Windowed<testing::AppBench<testing::OpeningGit>> {
  std::shared_ptr<AI> ai;
  explicit Rail(std::shared_ptr<AI> fake = std::make_shared<AI>())
      : Windowed(1400, 860, testing::AppBench<testing::OpeningGit>::Clocks::Real, withAI(fake)), ai(fake) {
    standIn("/repo");
    status().Staged = 1;
  }
  static ports::Services withAI(const std::shared_ptr<AI>& fake) {
    ports::Services s;
    s.AI = fake;
    return s;
  }
  AIRail& rail() { return app->aiPane; }
  model::Worktree& status() { return app->shown().gitStatus.edit(); }
  // Runs the task's work on another thread, as the host does, and keeps its
  // completion for the test to run once the posted events have been seen.
  DoneFunc runWorkAside(std::string_view name) {
    const int i = task(name);
    if (i < 0) {
      ADD_FAILURE() << "no task " << name;
      return nullptr;
    }
    auto t = host->tasks[static_cast<size_t>(i)];
    host->tasks.erase(host->tasks.begin() + i);
    Err err;
    std::thread worker([&] {
      ctx::Context c = ctx::WithCancel(ctx::Background());
      if (t->canceled) c.Cancel();
      err = t->work(c);
    });
    worker.join();
    return [t, err](Err) { t->done(err); };
  }
};

AIEvent ev(std::string kind, std::string text, std::string title = "", std::string status = "") {
  return AIEvent{model::ParseAIEventKind(kind), std::move(text), std::move(title), std::move(status)};
}

// [SECTION] The draft

TEST(AIRailDraft, ScopeConfirmationThenDraftThenUse) {
  Rail<FakeAI> w;
  w.ai->scope.Files = 2;
  w.ai->scope.Bytes = 4096;
  w.app->aiPane.requestAICommit();
  EXPECT_EQ(w.app->confirmKindName(), "ai-commit");
  ASSERT_TRUE(w.started("ai.scope"));
  auto measuring = w.app->confirmEntry(AICommitConfirm{});
  EXPECT_TRUE(measuring->ConfirmDisabled);
  w.app->aiPane.aiGenerateCommit();
  EXPECT_FALSE(w.started("ai.rail-draft")) << "generate waits for the measurement";

  ASSERT_TRUE(w.finish("ai.scope"));
  EXPECT_TRUE(w.rail().aiScopeReady);
  EXPECT_EQ(w.rail().aiScope.Files, 2);
  auto measured = w.app->confirmEntry(AICommitConfirm{});
  EXPECT_FALSE(measured->ConfirmDisabled);
  EXPECT_EQ(measured->Note, aiScopeNote(w.rail().aiScope));
  w.app->confirmPress(*measured);
  EXPECT_TRUE(w.rail().aiRailOpen);
  EXPECT_TRUE(w.rail().aiBusy);
  EXPECT_TRUE(w.rail().aiCancel) << "the running turn can be cancelled";
  ASSERT_TRUE(w.finish("ai.rail-draft"));
  EXPECT_EQ(w.ai->calls, (std::vector<std::string>{"prepare /repo", "generate /repo"}));
  EXPECT_FALSE(w.rail().aiBusy);
  EXPECT_FALSE(w.rail().aiCancel);
  EXPECT_EQ(w.rail().aiPreview, "feat: drafted");

  w.app->workbench.gitCommitMessage = "old text";
  w.app->aiPane.useAISuggestion();
  EXPECT_EQ(w.app->workbench.gitCommitMessage, "feat: drafted") << "Use replaces the whole message";
  EXPECT_TRUE(w.rail().aiPreview.empty());
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchAIUsed"));
  EXPECT_FALSE(w.started("git.commit")) << "Use never commits";
}

// What the agent said besides the message shows as a notice of its own; the
// draft holds the message alone.
TEST(AIRailDraft, AgentWarningShowsApartFromTheDraft) {
  Rail<FakeAI> w;
  w.rail().aiRailOpen = true;
  w.ai->reply = "feat(a): add two";
  w.ai->notes = "This model may cause issues.";
  w.app->aiPane.generateAISuggestion();
  ASSERT_TRUE(w.finish("ai.rail-draft"));
  EXPECT_EQ(w.rail().aiPreview, "feat(a): add two");
  EXPECT_EQ(w.rail().aiNotice, "This model may cause issues.");
  EXPECT_FALSE(w.rail().aiNoticeFailed);
  w.frames();
  EXPECT_TRUE(w.probe("ai-notice:This model may cause issues."));
}

TEST(AIRailDraft, Preconditions) {
  {
    Rail<FakeAI> w;
    w.ai->configured = false;
    w.app->aiPane.requestAICommit();
    EXPECT_EQ(w.app->errorCode, "ai_unconfigured");
    EXPECT_FALSE(w.app->confirmOpen());
    w.app->aiPane.generateAISuggestion();
    EXPECT_FALSE(w.started("ai.rail-draft"));
  }
  {
    Rail<FakeAI> w;
    w.status().Staged = 0;
    w.app->aiPane.requestAICommit();
    EXPECT_EQ(w.app->errorMsg, msg::T("workbenchNothingStaged"));
    EXPECT_EQ(w.app->errorCode, "");
    EXPECT_FALSE(w.started("ai.scope"));
    w.status().Unstaged = 2;
    w.app->aiPane.requestAICommit();
    EXPECT_TRUE(w.started("ai.scope")) << "unstaged changes are drafted from when nothing is staged";
    w.app->aiPane.generateAISuggestion();
    EXPECT_TRUE(w.started("ai.rail-draft"));
  }
  {
    Rail<FakeAI> w;
    w.standIn("");
    w.app->aiPane.requestAICommit();
    w.app->aiPane.generateAISuggestion();
    EXPECT_TRUE(w.host->tasks.empty()) << "nothing without a repository";
  }
}

TEST(AIRailDraft, AFailedMeasurementClosesItsConfirmationOnly) {
  Rail<FakeAI> w;
  w.ai->scopeErr = apperr::New(apperr::Kind::Validation, "ai.commit-scope", "nothing to summarize");
  w.app->aiPane.requestAICommit();
  ASSERT_TRUE(w.finish("ai.scope"));
  EXPECT_FALSE(w.app->confirmOpen());
  EXPECT_FALSE(w.rail().aiScopeReady);
  EXPECT_EQ(w.app->errorCode, "validation");

  // A measurement that fails after another confirmation took the dialog leaves that one open.
  w.app->aiPane.requestAICommit();
  w.app->requestConfirm(DiscardConfirm{"a.txt", {}});
  ASSERT_TRUE(w.finish("ai.scope"));
  EXPECT_EQ(w.app->confirmKindName(), "discard");
}

TEST(AIRailDraft, ACancelledTurnKeepsItsPartialTextQuietly) {
  auto ai = std::make_shared<StreamAI>();
  Rail<StreamAI> w(ai);
  ai->events = {ev("message", "feat: par"), ev("message", "tial")};
  ai->reply = "feat: partial ";
  ai->replyErr = apperr::New(apperr::Kind::Cancelled, "ai.commit-message", "cancelled");
  w.app->aiPane.generateAISuggestion();
  w.app->aiPane.cancelAITurn();
  EXPECT_EQ(w.rail().aiStatus, msg::T("workbenchAICancelling"));
  EXPECT_TRUE(w.host->tasks[0]->canceled);
  DoneFunc done = w.runWorkAside("ai.rail-draft");
  EXPECT_EQ(w.host->DrainMain(), 2);
  EXPECT_EQ(w.rail().aiStreamText(), "feat: partial");
  done(nullptr);
  EXPECT_FALSE(w.rail().aiBusy);
  EXPECT_TRUE(w.rail().aiStreamChunks.empty());
  EXPECT_TRUE(w.rail().aiStatus.empty());
  EXPECT_EQ(w.rail().aiPreview, "feat: partial");
  EXPECT_EQ(w.app->errorCode, "") << "the user's own cancel raises no banner";
  EXPECT_EQ(w.rail().aiNotice, msg::T("workbenchAICancelled"));
  EXPECT_FALSE(w.rail().aiNoticeFailed);
}

TEST(AIRailDraft, WhatStreamedStaysWhenTheCancelEndsTheTurnWithoutText) {
  auto ai = std::make_shared<StreamAI>();
  Rail<StreamAI> w(ai);
  w.rail().aiRailOpen = true;
  ai->events = {ev("message", "feat: str"), ev("message", "eamed")};
  ai->reply = "";
  ai->replyErr = apperr::New(apperr::Kind::Cancelled, "ai.commit-message", "cancelled");
  w.app->aiPane.generateAISuggestion();
  w.app->aiPane.cancelAITurn();
  DoneFunc done = w.runWorkAside("ai.rail-draft");
  w.host->DrainMain();
  done(nullptr);
  EXPECT_EQ(w.rail().aiPreview, "feat: streamed");
  EXPECT_EQ(w.app->errorCode, "");
  w.frames();
  EXPECT_TRUE(w.probe("ai-notice:" + msg::T("workbenchAICancelled")));

  // A failure the user did not ask for shows in the open rail, not behind it.
  ai->events.clear();
  ai->replyErr = apperr::New(apperr::Kind::AIProtocol, "ai.commit-message", "bad frame");
  w.app->aiPane.generateAISuggestion();
  DoneFunc failed = w.runWorkAside("ai.rail-draft");
  w.host->DrainMain();
  failed(nullptr);
  EXPECT_EQ(w.app->errorCode, "");
  EXPECT_EQ(w.rail().aiNotice, msg::T("errorsAIProtocol"));
  EXPECT_TRUE(w.rail().aiNoticeFailed);
  w.frames();
  const ProbeItem* notice = w.probe("ai-notice:" + msg::T("errorsAIProtocol"));
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->Color, "danger");
}

TEST(AIRailDraft, ACompletionForAnotherRepositoryEndsTheTurnWithoutAResult) {
  Rail<FakeAI> w;
  w.app->aiPane.generateAISuggestion();
  w.app->shown().gitRepo.ID = w.app->shown().gitRepo.Root = "/other";
  ASSERT_TRUE(w.finish("ai.rail-draft"));
  EXPECT_FALSE(w.rail().aiBusy);
  EXPECT_FALSE(w.rail().aiCancel);
  EXPECT_TRUE(w.rail().aiPreview.empty());

  // A measurement still lands for the confirmation it opened.
  w.app->aiPane.requestAICommit();
  w.app->shown().gitRepo.ID = w.app->shown().gitRepo.Root = "/repo";
  ASSERT_TRUE(w.finish("ai.scope"));
  EXPECT_TRUE(w.rail().aiScopeReady);
}

TEST(AIRailDraft, ErrorsWithAndWithoutText) {
  Rail<FakeAI> w;
  w.ai->reply = "   ";
  w.ai->replyErr = apperr::New(apperr::Kind::AIProtocol, "ai.commit-message", "the agent returned an empty message");
  w.rail().aiPreview = "earlier";
  w.app->aiPane.generateAISuggestion();
  ASSERT_TRUE(w.finish("ai.rail-draft"));
  EXPECT_EQ(w.rail().aiPreview, "earlier") << "blank text does not replace the suggestion";
  EXPECT_EQ(w.app->errorCode, "ai_protocol");
  w.app->aiPane.discardAISuggestion();
  EXPECT_TRUE(w.rail().aiPreview.empty());
}

// [SECTION] Streamed events

TEST(AIRailEvents, EachKindFromAnotherThread) {
  Rail<FakeAI> w;
  w.app->aiPane.generateAISuggestion();
  AIEventHandler handler = w.rail().aiStreamHandler();
  struct Step {
    AIEvent e;
    std::string status, stream;
  } steps[] = {
      {ev("message", " fix"), "", " fix"},
      {ev("thought", "  reading the diff \n"), "reading the diff", " fix"},
      {ev("thought", "   "), "reading the diff", " fix"},
      {ev("tool", "", " Read a.txt ", "pending"), "Read a.txt", " fix"},
      {ev("tool", "", "  ", " running "), "running", " fix"},
      {ev("plan", "ignored"), "running", " fix"},
      {ev("usage", "ignored"), "running", " fix"},
      {ev("message", ": parser\n"), "running", " fix: parser\n"},
  };
  for (const Step& s : steps) {
    const int redraws = w.host->refreshes;
    const std::string before = w.rail().aiStatus;
    const size_t chunks = w.rail().aiStreamChunks.size();
    std::thread agent([&] { handler(s.e); });
    agent.join();
    EXPECT_EQ(w.rail().aiStatus, before) << "nothing changes on the agent's thread";
    EXPECT_EQ(w.rail().aiStreamChunks.size(), chunks);
    EXPECT_EQ(w.host->DrainMain(), 1);
    EXPECT_EQ(w.rail().aiStatus, s.status) << static_cast<int>(s.e.Kind);
    EXPECT_EQ(w.rail().aiStreamText(), s.stream) << static_cast<int>(s.e.Kind);
    EXPECT_GT(w.host->refreshes, redraws) << "every event redraws";
  }
}

TEST(AIRailEvents, ChunksJoinOncePerChange) {
  Rail<FakeAI> w;
  w.app->aiPane.generateAISuggestion();
  AIEventHandler handler = w.rail().aiStreamHandler();
  for (int i = 0; i < 1000; ++i) handler(ev("message", "x"));
  w.host->DrainMain();
  EXPECT_TRUE(w.rail().aiStreamDirty);
  EXPECT_EQ(w.rail().aiStreamChunks.size(), 1000u);
  EXPECT_EQ(w.rail().aiStreamText().size(), 1000u);
  EXPECT_FALSE(w.rail().aiStreamDirty);
  handler(ev("message", "y"));
  w.host->DrainMain();
  EXPECT_EQ(w.rail().aiStreamText(), std::string(1000, 'x') + "y");
}

TEST(AIRailEvents, LateEventsTouchNothing) {
  Rail<FakeAI> w;
  w.app->aiPane.generateAISuggestion();
  AIEventHandler first = w.rail().aiStreamHandler();
  ASSERT_TRUE(w.finish("ai.rail-draft"));
  first(ev("message", "after the end"));
  w.host->DrainMain();
  EXPECT_TRUE(w.rail().aiStreamChunks.empty()) << "an ended turn takes no event";

  // An event of the last turn posted while the next one runs is dropped too.
  w.app->aiPane.generateAISuggestion();
  AIEventHandler second = w.rail().aiStreamHandler();
  first(ev("thought", "old turn"));
  second(ev("thought", "new turn"));
  w.host->DrainMain();
  EXPECT_EQ(w.rail().aiStatus, "new turn");

  // Events that arrive once the window is gone do nothing.
  second(ev("message", "late"));
  w.host->tasks.clear();
  w.app.reset();
  // The step runs, finds the window's life token gone and touches nothing
  // (the sanitizer would catch a use of the freed window).
  EXPECT_EQ(w.host->DrainMain(), 1);
}

TEST(AIRailEvents, StreamedDraftInOrderBeforeItsCompletion) {
  auto ai = std::make_shared<StreamAI>();
  Rail<StreamAI> w(ai);
  ai->events = {ev("thought", "thinking"), ev("message", "feat: "), ev("message", "stream")};
  ai->reply = "feat: stream";
  w.app->aiPane.generateAISuggestion();
  DoneFunc done = w.runWorkAside("ai.rail-draft");
  EXPECT_EQ(ai->calls, std::vector<std::string>{"stream /repo"});
  w.host->DrainMain();
  EXPECT_EQ(w.rail().aiStatus, "thinking");
  EXPECT_EQ(w.rail().aiStreamText(), "feat: stream");
  done(nullptr);
  EXPECT_EQ(w.rail().aiPreview, "feat: stream");
  EXPECT_TRUE(w.rail().aiStream.empty());
}

// The stream and the suggestion that follows it are two texts: what was
// selected in the stream is not painted or copied over the suggestion, and a
// new turn starts with neither selected.
TEST(AIRailEvents, TheSuggestionDoesNotTakeTheStreamsSelection) {
  auto ai = std::make_shared<StreamAI>();
  Rail<StreamAI> w(ai);
  ai->events = {ev("message", "feat: a streamed subject")};
  ai->reply = "feat: the suggestion";
  auto all = [](const std::string& text) {
    return TextRows{1, [&text](int, int, std::string_view& t) {
                      t = text;
                      return true;
                    }};
  };
  w.app->aiPane.generateAISuggestion();
  DoneFunc done = w.runWorkAside("ai.rail-draft");
  w.host->DrainMain();
  const std::string streamed = w.rail().aiStreamText();
  w.rail().aiStreamSelection.selectAll(all(streamed));
  ASSERT_TRUE(w.rail().aiStreamSelection.hasSelection());
  done(nullptr);
  ASSERT_EQ(w.rail().aiPreview, "feat: the suggestion");
  EXPECT_FALSE(w.rail().aiSuggestionSelection.hasSelection());

  w.rail().aiSuggestionSelection.selectAll(all(w.rail().aiPreview));
  w.app->aiPane.generateAISuggestion();
  EXPECT_FALSE(w.rail().aiStreamSelection.hasSelection());
  EXPECT_FALSE(w.rail().aiSuggestionSelection.hasSelection());
}

// [SECTION] The explanation

TEST(AIRailExplain, SecretiveDiffAsksFirst) {
  Rail<FakeAI> w;
  w.app->aiPane.aiExplain();
  EXPECT_FALSE(w.started("ai.explain")) << "nothing without a selected path";
  w.app->shown().gitSelectedPath = "a.txt";
  w.app->diffView.gitDiff.edit().Path = "a.txt";
  w.app->diffView.gitDiff.edit().Hunks = {testing::hunk("@@ -1 +1 @@", {testing::ln('+', "API_KEY=x", 0, 1)})};
  w.app->aiPane.aiExplain();
  EXPECT_EQ(w.app->confirmKindName(), "ai-explain-secret");
  EXPECT_FALSE(w.started("ai.explain"));
  auto e = w.app->confirmEntry(AIExplainSecretConfirm{});
  w.app->confirmPress(*e);
  EXPECT_TRUE(w.started("ai.explain"));
  EXPECT_TRUE(w.rail().aiOpen);
  EXPECT_TRUE(w.rail().aiBusy);

  // The explanation dialog lives until closed, a repository switch closes it.
  w.finish("ai.explain");
  w.rail().aiOutput = "text";
  w.rail().CloseForRepo();
  EXPECT_FALSE(w.rail().aiOpen);
  EXPECT_TRUE(w.rail().aiOutput.empty());
}

TEST(AIRailExplain, TheTurnAndItsResults) {
  {
    Rail<FakeAI> w;
    w.app->shown().gitSelectedPath = "a.txt";
    w.app->shown().gitDiffStaged = true;
    w.rail().aiOutput = "earlier";
    w.app->aiPane.aiExplainConfirmed();
    EXPECT_TRUE(w.rail().aiOutput.empty());
    ASSERT_TRUE(w.finish("ai.explain"));
    EXPECT_EQ(w.ai->calls, std::vector<std::string>{"explain /repo a.txt staged 3"});
    EXPECT_EQ(w.rail().aiOutput, "Summary\n") << "a success is kept as it came";
    EXPECT_FALSE(w.rail().aiBusy);
  }
  {
    auto ai = std::make_shared<StreamAI>();
    Rail<StreamAI> w(ai);
    ai->events = {ev("message", "Sum"), ev("message", "mary")};
    ai->explanation = "  Summ  ";
    ai->explainErr = apperr::New(apperr::Kind::AITimeout, "ai.explain", "timed out");
    w.app->shown().gitSelectedPath = "a.txt";
    w.app->aiPane.aiExplainConfirmed();
    DoneFunc done = w.runWorkAside("ai.explain");
    w.host->DrainMain();
    EXPECT_EQ(w.rail().aiStreamText(), "Summary");
    done(nullptr);
    EXPECT_EQ(ai->calls, std::vector<std::string>{"explain-stream a.txt"});
    EXPECT_EQ(w.rail().aiOutput, "Summ") << "text that came with a failure is kept, trimmed";
    EXPECT_EQ(w.app->errorCode, "") << "the failure shows in the dialog that asked";
    EXPECT_EQ(w.rail().aiNotice, errorText(apperr::New(apperr::Kind::AITimeout, "ai.explain")));
    EXPECT_TRUE(w.rail().aiNoticeFailed);
  }
  {
    Rail<FakeAI> w;
    w.ai->explainErr = apperr::New(apperr::Kind::Validation, "ai.explain", "binary diffs cannot be explained");
    w.ai->explanation = "";
    w.app->shown().gitSelectedPath = "img.png";
    w.app->aiPane.aiExplainConfirmed();
    ASSERT_TRUE(w.finish("ai.explain"));
    EXPECT_EQ(w.rail().aiNotice, errorText(apperr::New(apperr::Kind::Validation, "ai.explain")));
    EXPECT_TRUE(w.rail().aiOutput.empty());
    EXPECT_TRUE(w.rail().aiOpen) << "the dialog stays for the user to close";

    // Once the dialog is closed, a failure has nowhere else to go than the banner.
    w.app->aiPane.aiExplainConfirmed();
    w.rail().aiOpen = false;
    ASSERT_TRUE(w.finish("ai.explain"));
    EXPECT_EQ(w.app->errorCode, "validation");
  }
  {
    Rail<FakeAI> w;
    w.app->shown().gitSelectedPath = "a.txt";
    w.app->aiPane.aiExplainConfirmed();
    w.app->shown().gitRepo.ID = w.app->shown().gitRepo.Root = "/other";
    ASSERT_TRUE(w.finish("ai.explain"));
    EXPECT_FALSE(w.rail().aiBusy);
    EXPECT_TRUE(w.rail().aiOutput.empty()) << "the result for the old repository is dropped";
    w.ai->configured = false;
    w.app->aiPane.aiExplain();
    EXPECT_EQ(w.app->errorCode, "ai_unconfigured");
  }
}

TEST(AIRailExplain, APlainDiffGoesAtOnce) {
  Rail<FakeAI> w;
  w.app->shown().gitSelectedPath = "a.txt";
  w.app->diffView.gitDiff.edit().Hunks = {testing::hunk("@@ -1 +1 @@", {testing::ln('-', "password=gone", 1, 0)})};
  w.app->aiPane.aiExplain();
  EXPECT_FALSE(w.app->confirmOpen());
  EXPECT_TRUE(w.started("ai.explain"));
}

// [SECTION] Drawing

TEST(AIRailView, IdleBusyAndHoldingASuggestion) {
  Rail<FakeAI> w;
  w.app->aiPane.toggleAIRail();
  EXPECT_TRUE(w.rail().aiRailOpen);
  EXPECT_TRUE(w.started("git.history")) << "an empty history is read for the rail";
  w.host->tasks.clear();
  w.frames();
  const std::string analyze = "✦ " + msg::T("workbenchAIAnalyze");
  ASSERT_TRUE(w.probe(analyze));
  EXPECT_TRUE(w.probe(analyze)->Enabled);
  EXPECT_FALSE(w.probe(msg::T("workbenchAIExplain"))->Enabled) << "no path is selected";
  EXPECT_FALSE(w.probe(msg::T("workbenchAIOpenSettings")));

  w.status().Staged = 0;
  w.frames();
  EXPECT_FALSE(w.probe(analyze)->Enabled) << "analysing needs staged changes";

  w.app->aiPane.generateAISuggestion();
  w.status().Unstaged = 1;
  w.app->aiPane.generateAISuggestion();
  w.rail().aiStreamChunks = {"feat: "};
  w.rail().aiStreamDirty = true;
  w.frames();
  EXPECT_FALSE(w.probe(analyze));
  ASSERT_TRUE(w.probe(msg::T("workbenchAICancel")));
  EXPECT_EQ(w.rail().aiStream, "feat: ") << "drawing joins the chunks";

  ASSERT_TRUE(w.finish("ai.rail-draft"));
  w.frames();
  ASSERT_TRUE(w.probe(msg::T("workbenchAIUse")));
  EXPECT_TRUE(w.click(msg::T("workbenchAIUse")));
  EXPECT_EQ(w.app->workbench.gitCommitMessage, "feat: drafted");

  EXPECT_TRUE(w.click("×"));
  EXPECT_FALSE(w.rail().aiRailOpen);
}

TEST(AIRailView, WithoutAnAgentTheRailOffersTheSettings) {
  Rail<FakeAI> w;
  w.ai->configured = false;
  w.rail().aiRailOpen = true;
  w.frames();
  EXPECT_FALSE(w.probe("✦ " + msg::T("workbenchAIAnalyze"))->Enabled);
  ASSERT_TRUE(w.probe(msg::T("workbenchAIOpenSettings")));
  EXPECT_TRUE(w.click(msg::T("workbenchAIOpenSettings")));
  EXPECT_TRUE(w.app->settingsWindow.settingsOpen);
  EXPECT_EQ(w.app->settingsWindow.settingsTab, SettingsTab::AI);
}

TEST(AIRailView, HistoryRowsOpenTheirCommit) {
  Rail<FakeAI> w;
  w.rail().aiRailOpen = true;
  model::CommitInfo c;
  c.Hash = "abcdef0123456789";
  c.Short = "abcdef0";
  c.Subject = "First";
  w.app->history.gitHistory = {c, c, c, c};
  w.app->history.gitHistory[1].Hash = "1111111111";
  w.app->history.gitHistory[1].Short = "1111111";
  w.app->history.gitHistory[2].Short = w.app->history.gitHistory[3].Short = "2222222";
  w.app->history.gitHistory[2].Hash = "2222222222";
  w.app->history.gitHistory[3].Hash = "3333333333";
  w.frames();
  EXPECT_TRUE(w.probe("ai-history:abcdef0"));
  EXPECT_TRUE(w.click("ai-history:1111111"));
  EXPECT_EQ(w.app->workbench.workbenchTab, WorkbenchTab::History);
  EXPECT_EQ(w.app->history.gitCommitFocus, "1111111111");
}

TEST(AIRailView, ExplanationDialogShowsTheStreamThenTheOutput) {
  Rail<FakeAI> w;
  w.app->shown().gitSelectedPath = "a.txt";
  w.app->aiPane.aiExplainConfirmed();
  w.rail().aiStreamChunks = {"Summary"};
  w.rail().aiStreamDirty = true;
  w.frames();
  EXPECT_TRUE(w.probe("ai-explanation"));
  EXPECT_TRUE(w.probe(msg::T("workbenchAICancel")));
  EXPECT_EQ(w.rail().aiStream, "Summary");
  // The frame's own close (the first "Close" drawn) only hides the dialog: the turn goes on.
  EXPECT_TRUE(w.click(msg::T("workbenchAIClose")));
  EXPECT_FALSE(w.rail().aiOpen);
  ASSERT_TRUE(w.started("ai.explain"));
  EXPECT_FALSE(w.host->tasks[static_cast<size_t>(w.task("ai.explain"))]->canceled);
}

TEST(AIRailView, ACancelledExplanationKeepsWhatStreamedAndSaysCancelled) {
  auto ai = std::make_shared<StreamAI>();
  Rail<StreamAI> w(ai);
  ai->events = {ev("message", "The change "), ev("message", "renames")};
  ai->explanation = "";
  ai->explainErr = apperr::New(apperr::Kind::Cancelled, "ai.explain", "cancelled");
  w.app->shown().gitSelectedPath = "a.txt";
  w.app->aiPane.aiExplainConfirmed();
  w.frames();
  ASSERT_TRUE(w.probe(msg::T("workbenchAICancel")));
  w.app->aiPane.cancelAITurn();  // what the dialog's Cancel runs
  DoneFunc done = w.runWorkAside("ai.explain");
  w.host->DrainMain();
  done(nullptr);
  w.frames();
  EXPECT_TRUE(w.rail().aiOpen);
  EXPECT_EQ(w.rail().aiOutput, "The change renames");
  EXPECT_TRUE(w.probe("The change renames")) << "the dialog keeps what had streamed";
  const ProbeItem* notice = w.probe("ai-notice:" + msg::T("workbenchAICancelled"));
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->Color, "muted");
  EXPECT_TRUE(w.app->errorMsg.empty()) << "no banner";
  EXPECT_FALSE(w.probe(msg::T("workbenchTerminal")));
}

// The rail and the dialog keep the height of a streaming answer between
// frames; whatever way the text changes, the height is the whole text's.
TEST(AIRailView, AGrowingAnswerIsAsHighAsTheWholeText) {
  testing::Headless gui(1280, 800, true);
  gui.Frame([] {
    auto whole = [](const std::string& t, float size, Stack st, float wrap) {
      return textSize(t, size, st, Weight::Regular, wrap).y;
    };
    std::string words;
    for (int i = 0; i < 60; ++i) words += " word" + std::to_string(i);
    grownTextHeight h;
    EXPECT_FLOAT_EQ(h.measure("", 11, Stack::Mono, 200), whole("", 11, Stack::Mono, 200));
    // Chunks ending inside a line, on a line break, with blank lines, and a
    // line long enough to wrap.
    std::string text;
    for (const std::string& part : {std::string("The change "), std::string("renames the parser"), std::string("\n"),
                                    std::string("\n\nand then"), words, std::string("\n"), std::string("tail"),
                                    std::string("\n\n")}) {
      text += part;
      EXPECT_FLOAT_EQ(h.measure(text, 11, Stack::Mono, 200), whole(text, 11, Stack::Mono, 200)) << text;
      EXPECT_FLOAT_EQ(h.measure(text, 11, Stack::Mono, 200), whole(text, 11, Stack::Mono, 200)) << "asked twice";
    }
    // Another width, another size or stack: the lines wrap anew.
    EXPECT_FLOAT_EQ(h.measure(text, 11, Stack::Mono, 90), whole(text, 11, Stack::Mono, 90));
    EXPECT_FLOAT_EQ(h.measure(text, 13, Stack::Mono, 90), whole(text, 13, Stack::Mono, 90));
    EXPECT_FLOAT_EQ(h.measure(text, 13, Stack::UI, 90), whole(text, 13, Stack::UI, 90));
    // A new answer longer than the old one and different from its start (a
    // new turn), and one that is shorter: neither keeps the old lines.
    const std::string other = std::string(text.size(), 'y') + words + "\n";
    EXPECT_FLOAT_EQ(h.measure(other, 13, Stack::UI, 90), whole(other, 13, Stack::UI, 90));
    EXPECT_FLOAT_EQ(h.measure("one line", 13, Stack::UI, 90), whole("one line", 13, Stack::UI, 90));
    std::string changed = text;
    changed[0] = '\n';
    EXPECT_FLOAT_EQ(h.measure(text, 13, Stack::UI, 90), whole(text, 13, Stack::UI, 90));
    EXPECT_FLOAT_EQ(h.measure(changed, 13, Stack::UI, 90), whole(changed, 13, Stack::UI, 90));
  });
}

}  // namespace
}  // namespace fq::views::ai_rail_test
