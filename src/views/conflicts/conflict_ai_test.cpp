// Tests of the agent's conflict suggestions over fake agent and git
// services: binding to a file, the request and its events posted from other
// threads, the outcome's cards and notes, completions in every order, the
// apply through each editor, the staleness check and the dialog.
#include <gtest/gtest.h>

#include <thread>

#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/conflicts/conflicts.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::conflict_ai_test {
namespace {

using model::AIEvent;
using model::ConflictBlock;

// Both sides get text by default; tests set the ID, and the line where it matters for titles or
// shifted blocks.
ConflictBlock block(const std::string& id, int line = 1, const std::string& ours = "ours\n") {
  ConflictBlock b;
  b.ID = id;
  b.StartLine = line;
  b.Ours = ours;
  b.Theirs = "theirs\n";
  return b;
}

// A git service that answers from its public fields and logs block reads and writes as strings, so
// tests can compare the exact arguments.
class FakeGit : public testing::OpeningGit, public ports::OperationsAPI {
 public:
  Result<std::vector<ConflictBlock>> ConflictBlocks(const ctx::Context&, const std::string&,
                                                    const std::string& path) override {
    calls.push_back("blocks " + path);
    return blocks;
  }
  Result<model::ConflictInfo> ConflictInfo(const ctx::Context&, const std::string&, const std::string&) override {
    return model::ConflictInfo{true, true, true, true};
  }
  Result<model::ConflictSides> ConflictSides(const ctx::Context&, const std::string&, const std::string&) override {
    return model::ConflictSides{};
  }
  Result<model::ConflictResult> ApplyConflictResult(const ctx::Context&, const std::string& repoID,
                                                    const std::string& path, const std::string& id,
                                                    const std::string& text) override {
    // The brackets around the text make leading and trailing spaces visible in the comparison.
    calls.push_back("result " + repoID + " " + path + " " + id + " [" + text + "]");
    // The call is logged before the failure, so a refused write still shows up in calls.
    if (writeErr) return writeErr;
    return next;
  }
  std::vector<ConflictBlock> blocks;
  model::ConflictResult next;
  Err writeErr;
  std::vector<std::string> calls;
};

// An agent with both interfaces, which makes the cast to the conflict interface succeed. Its
// answers come from the public fields.
class FakeAI : public ports::AIAPI, public ports::AIConflictAPI {
 public:
  bool Configured() const override { return configured; }
  Err SuggestConflictResolutionStream(const ctx::Context&, const std::string& repoID, const std::string& path,
                                      const std::vector<std::string>& ids,
                                      const std::function<void(const AIEvent&)>& onEvent,
                                      model::ConflictAIOutcome& out) override {
    std::string c = "suggest " + repoID + " " + path;
    for (const std::string& id : ids) c += " " + id;
    calls.push_back(c);
    // Events come from a second thread, as from a real agent. Joining it before returning means
    // that all events are posted before the work ends.
    std::thread agent([&] {
      for (const AIEvent& e : events) onEvent(e);
    });
    agent.join();
    // Filled in even when err is set, which lets a test pair a partial reply with a failure.
    out = outcome;
    return err;
  }
  Result<std::string> ConflictSuggestionDigest(const ctx::Context&, const std::string&,
                                               const std::string& path) override {
    calls.push_back("digest " + path);
    if (digestErr) return digestErr;
    return digest;
  }
  bool configured = true;
  std::vector<AIEvent> events;
  model::ConflictAIOutcome outcome;
  Err err, digestErr;
  // The same digest that answered() puts into the receipt, so by default a recheck finds the file
  // unchanged.
  std::string digest = "d1";
  std::vector<std::string> calls;
};

// Only the plain interface: no conflict suggestions.
class PlainAI : public ports::AIAPI {
 public:
  bool Configured() const override { return true; }
};

// Builds a complete reply: one suggestion per ID, matching scope and receipt, and no model name.
// Tests then take away or add what their case needs.
model::ConflictAIOutcome answered(const std::vector<std::string>& ids) {
  model::ConflictAIOutcome o;
  o.Scope.Path = o.Receipt.Path = "f.txt";
  o.Scope.Blocks = static_cast<int>(ids.size());
  o.Scope.BlockIDs = o.Receipt.BlockIDs = ids;
  o.Scope.Bytes = 2048;
  o.Receipt.Agent = "scripted";
  o.Receipt.Digest = "d1";
  for (const std::string& id : ids) o.Suggestions.push_back({id, "merged " + id + "\n", "note " + id});
  o.Raw = "reply";
  return o;
}

// The app bench with a chosen agent and /repo standing in as the open repository. Background work
// waits in the host's task list until a test finishes it, so a test decides the order of
// completions.
template <class AI = FakeAI>
struct Window : testing::Windowed<testing::AppBench<FakeGit>> {
  std::shared_ptr<AI> ai;
  // The base class needs the services before the ai member exists, so withAI() is static and works
  // from the parameter.
  explicit Window(std::shared_ptr<AI> fake = std::make_shared<AI>())
      : Windowed(1400, 1000, testing::AppBench<FakeGit>::Clocks::Real, withAI(fake)), ai(fake) {
    standIn("/repo");
  }
  static ports::Services withAI(const std::shared_ptr<AI>& fake) {
    ports::Services s;
    s.AI = fake;
    return s;
  }
  ConflictAI& s() { return app->conflictAI; }
  // Loads the blocks through the real dialog. This also binds the suggestion state to the file,
  // and for a file that already has an answer it starts the digest check.
  void openBlocks(std::vector<ConflictBlock> blocks, const std::string& path = "f.txt") {
    git->blocks = std::move(blocks);
    app->conflicts.openConflictBlocks(path);
    ASSERT_TRUE(finish("git.conflict.blocks"));
  }
  // Opening the three-way editor starts several reads. Each kind is finished here, so the editor
  // has its blocks when this returns.
  void openThreeWay(std::vector<ConflictBlock> blocks, const std::string& path = "f.txt") {
    git->blocks = std::move(blocks);
    app->threeWay.openThreeWay(path);
    finishAll("git.conflict.threeway");
    finishAll("git.conflict.blocks");
    finishAll("git.conflict.sides");
  }
  // The request's work on another thread; its completion waits for the test.
  DoneFunc runAside(std::string_view name) {
    // Runs the work now and hands back the completion, leaving a gap in which a test can drain
    // posted events, draw frames or close the window.
    const int i = task(name);
    if (i < 0) {
      ADD_FAILURE() << "no task " << name;
      return nullptr;
    }
    auto t = host->tasks[static_cast<size_t>(i)];
    // Taken off the list so that a later finish() cannot run it a second time. The copy in t keeps
    // it for the completion.
    host->tasks.erase(host->tasks.begin() + i);
    Err err;
    std::thread worker([&] { err = t->work(ctx::Background()); });
    worker.join();
    // The argument is ignored: the completion gets the error that the work really returned, so
    // done(nullptr) does not force a success.
    return [t, err](Err) { t->done(err); };
  }
};

// [SECTION] binding and asking

TEST(ConflictAIState, BindsToOneFileOfOneRepository) {
  // Opening the dialog is enough to bind the state; no request is needed.
  Window<> w;
  w.openBlocks({block("a")});
  EXPECT_EQ(w.s().conflictAIPath, "f.txt");
  EXPECT_EQ(w.s().conflictAIRepoID, "/repo");
  w.s().conflictAIRaw = "kept";
  // An arbitrary number other than zero, to tell a kept number from one reset to its default.
  w.s().conflictAISeq = 7;
  w.app->conflictAI.prepareConflictAI("f.txt");
  EXPECT_EQ(w.s().conflictAIRaw, "kept") << "the same file keeps its state";
  w.app->conflictAI.prepareConflictAI("g.txt");
  EXPECT_EQ(w.s().conflictAIPath, "g.txt");
  EXPECT_TRUE(w.s().conflictAIRaw.empty());
  EXPECT_EQ(w.s().conflictAISeq, 7u) << "the request number is never reset";
  // Compares addresses, because the reset must leave the links on the same objects and not on
  // fresh ones.
  EXPECT_EQ(&*w.s().blocks, &w.app->conflicts) << "the reset keeps the editors it was made with";
  EXPECT_EQ(&*w.s().threeWay, &w.app->threeWay);
  EXPECT_EQ(&*w.s().win, w.app.get());
}

TEST(ConflictAIState, WithoutAnAgentOrTheCapabilityTheDialogShowsWhy) {
  {
    Window<> w;
    // The service exists but is not configured, so asking passes the button's test and fails
    // inside the request.
    w.ai->configured = false;
    w.openBlocks({block("a")});
    w.app->conflictAI.suggestConflictWithAI();
    EXPECT_TRUE(w.s().conflictAIOpen);
    EXPECT_EQ(w.s().conflictAIErrCode, "ai_unconfigured");
    EXPECT_EQ(w.s().conflictAIErrText, msg::T("errorsAIUnconfigured"));
    EXPECT_EQ(w.app->errorCode, "ai_unconfigured");
    // The refusal comes before any background work starts.
    EXPECT_FALSE(w.started("ai.conflict.suggest"));
    w.frames();
    w.frames();
    if (!w.probe(msg::T("errorsAIUnconfigured")))
      for (const std::string& l : testing::ProbeLabels(*w.app)) ADD_FAILURE() << l;
    // Counts every link with this label, since the window's banner and the dialog each draw one.
    int links = 0;
    for (const ProbeItem& p : w.app->probe) links += p.Label == msg::T("workbenchAIOpenSettings");
    EXPECT_EQ(links, 2) << "the banner's link and the dialog's";
  }
  {
    // This agent is configured but lacks the conflict interface, so the other error branch is
    // reached.
    Window<PlainAI> w;
    w.openBlocks({block("a")});
    w.app->conflictAI.suggestConflictWithAI();
    EXPECT_EQ(w.s().conflictAIErrCode, "ai_unsupported");
    EXPECT_EQ(w.s().conflictAIErrText, msg::T("errorsAIUnsupported"));
  }
}

TEST(ConflictAIRequest, SendsEveryBlockAndStoresTheCards) {
  Window<> w;
  w.openBlocks({block("a", 3), block("b", 9), block("c", 20)});
  w.ai->outcome = answered({"a", "b", "c"});
  // Two message parts with other kinds between them: the parts must join into one stream, while
  // the others may touch the status alone.
  w.ai->events = {AIEvent{model::AIEventKind::Thought, "  reading  ", "", ""}, AIEvent{model::AIEventKind::Message, "<<<", "", ""},
                  AIEvent{model::AIEventKind::Tool, "", " Read f.txt ", ""}, AIEvent{model::AIEventKind::Plan, "x", "", ""},
                  AIEvent{model::AIEventKind::Message, "end", "", ""}};
  w.app->conflictAI.suggestConflictWithAI();
  EXPECT_TRUE(w.s().conflictAIBusy);
  EXPECT_TRUE(w.s().conflictAICancel);
  EXPECT_EQ(w.s().conflictAIScope.Blocks, 3);
  EXPECT_FALSE(w.app->conflictAI.conflictAISuggestEnabled(false, true)) << "no second request while one runs";
  // Called directly, past the disabled button, to show that the request refuses by itself.
  w.app->conflictAI.suggestConflictWithAI();
  EXPECT_EQ(w.count("ai.conflict.suggest"), 1);

  DoneFunc done = w.runAside("ai.conflict.suggest");
  EXPECT_EQ(w.ai->calls, std::vector<std::string>{"suggest /repo f.txt a b c"});
  // One step for each of the five events. Nothing reaches the state before the drain, since the
  // agent's thread only posts.
  EXPECT_EQ(w.host->DrainMain(), 5);
  EXPECT_EQ(w.s().conflictAIStream, "<<<end");
  // The plan event came after the tool's, had no status to show and left the tool's in place,
  // trimmed.
  EXPECT_EQ(w.s().conflictAIStatus, "Read f.txt");
  // Drawn between the events and the completion, the one stretch in which the dialog has a stream
  // and a cancel button.
  w.frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchAICancel")));
  done(nullptr);
  EXPECT_FALSE(w.s().conflictAIBusy);
  EXPECT_FALSE(w.s().conflictAICancel);
  EXPECT_TRUE(w.s().conflictAIStatus.empty());
  ASSERT_EQ(w.s().conflictAISuggestions.size(), 3u);
  EXPECT_EQ(w.s().conflictAIEdits, (std::vector<std::string>{"merged a\n", "merged b\n", "merged c\n"}));
  EXPECT_EQ(w.s().conflictAIReceipt.Digest, "d1");
  EXPECT_FALSE(w.s().conflictAIEmpty);
  EXPECT_EQ(w.s().conflictAIScopeLine(), msg::T("workbenchConflictAIScope", {msg::Arg("path", "f.txt"),
                                                                             msg::Arg("blocks", "3")}));
  // The receipt names no model, so a dash stands in for it.
  EXPECT_EQ(w.s().conflictAIReceiptLine(),
            msg::T("workbenchConflictAIReceipt",
                   {msg::Arg("agent", "scripted"), msg::Arg("model", "—"), msg::Arg("blocks", "3")}));
  w.frames();
  for (const char* id : {"a", "b", "c"}) EXPECT_TRUE(w.probe(std::string("conflict-ai-edit:") + id)) << id;
  EXPECT_FALSE(w.probe(msg::T("workbenchConflictAIRaw"))) << "a full answer shows no notes";
  EXPECT_FALSE(w.probe(msg::T("workbenchConflictAIStale")));
}

TEST(ConflictAIRequest, NotesForWhatTheReplyLacked) {
  // Each case starts from a full answer for a and b, changes one thing, and lists the notes that
  // must and must not appear. "Nothing parsed" and "blank reply" differ only in the raw text and
  // the unanswered IDs, yet lead to opposite notes.
  struct Case {
    const char* name;
    std::function<void(model::ConflictAIOutcome&)> edit;
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {"some unanswered", [](auto& o) { o.Suggestions.pop_back(), o.Unparsed = {"b"}; },
       {msg::T("workbenchConflictAIUnparsed", {msg::Arg("blocks", "1"), msg::Arg("total", "2")})},
       {msg::T("workbenchConflictAIRaw")}},
      {"unknown ids", [](auto& o) { o.Unknown = {"zz"}; },
       {msg::T("workbenchConflictAIUnknown"), msg::T("workbenchConflictAIRaw")}, {}},
      {"duplicates", [](auto& o) { o.Duplicates = {"a"}; }, {msg::T("workbenchConflictAIDuplicate")},
       {msg::T("workbenchConflictAIRaw")}},
      {"unclosed", [](auto& o) { o.Unterminated = true; },
       {msg::T("workbenchConflictAIUnterminated"), msg::T("workbenchConflictAIRaw")}, {}},
      {"nothing parsed", [](auto& o) { o.Suggestions.clear(), o.Unparsed = {"a", "b"}; },
       {msg::T("workbenchConflictAIRaw")}, {msg::T("workbenchConflictAIEmpty")}},
      {"blank reply", [](auto& o) { o.Suggestions.clear(), o.Raw.clear(); }, {msg::T("workbenchConflictAIEmpty")},
       {msg::T("workbenchConflictAIRaw")}},
  };
  for (const Case& c : cases) {
    // A new window for each case, so no note is left over from the one before.
    Window<> w;
    w.openBlocks({block("a"), block("b")});
    w.ai->outcome = answered({"a", "b"});
    c.edit(w.ai->outcome);
    w.app->conflictAI.suggestConflictWithAI();
    ASSERT_TRUE(w.finish("ai.conflict.suggest"));
    w.frames();
    for (const std::string& t : c.shown) EXPECT_TRUE(w.probe(t)) << c.name << ": " << t;
    for (const std::string& t : c.hidden) EXPECT_FALSE(w.probe(t)) << c.name << ": " << t;
  }
}

// The fake returns one suggestion together with a cancelled error. Both must survive: the card
// stays in the state and the error reaches the dialog and the window.
TEST(ConflictAIRequest, AFailureKeepsWhatWasRepliedAndShowsTheError) {
  Window<> w;
  w.openBlocks({block("a")});
  w.ai->outcome = answered({"a"});
  w.ai->err = apperr::New(apperr::Kind::Cancelled, "ai.conflict.suggest", "cancelled");
  w.app->conflictAI.suggestConflictWithAI();
  // With the work not yet run, cancelling changes the status text but ends nothing.
  w.app->conflictAI.cancelConflictAISuggest();
  EXPECT_EQ(w.s().conflictAIStatus, msg::T("workbenchAICancelling"));
  EXPECT_TRUE(w.s().conflictAIBusy) << "busy until the completion";
  ASSERT_TRUE(w.finish("ai.conflict.suggest"));
  EXPECT_EQ(w.s().conflictAIErrCode, "cancelled");
  EXPECT_EQ(w.app->errorCode, "cancelled");
  EXPECT_EQ(w.s().conflictAISuggestions.size(), 1u);
  EXPECT_FALSE(w.s().conflictAIEmpty);
}

// Two requests overlap on different files and the older one completes first. If it cleared the
// busy flag or the cancel, the newer request could neither be stopped nor be protected from a
// third.
TEST(ConflictAIRequest, AnOlderCompletionTouchesNothing) {
  Window<> w;
  w.openBlocks({block("a")});
  w.ai->outcome = answered({"a"});
  w.app->conflictAI.suggestConflictWithAI();
  const uint64_t first = w.s().conflictAISeq;
  // The state moves to another file and a new request starts there.
  w.openBlocks({block("g1")}, "g.txt");
  // The fake has a single outcome, so both completions deliver the one for g.txt. Only the request
  // number keeps the older from storing it early.
  w.ai->outcome = answered({"g1"});
  w.ai->outcome.Scope.Path = w.ai->outcome.Receipt.Path = "g.txt";
  // Binding to g.txt cleared the busy flag, which is why a second request may start while the
  // first still runs.
  w.app->conflictAI.suggestConflictWithAI();
  ASSERT_GT(w.s().conflictAISeq, first);
  ASSERT_EQ(w.count("ai.conflict.suggest"), 2);
  ASSERT_TRUE(w.finish("ai.conflict.suggest"));  // the older one
  EXPECT_TRUE(w.s().conflictAIBusy) << "the newer request stays busy";
  EXPECT_TRUE(w.s().conflictAICancel) << "and can still be cancelled";
  EXPECT_TRUE(w.s().conflictAISuggestions.empty());
  ASSERT_TRUE(w.finish("ai.conflict.suggest"));
  EXPECT_FALSE(w.s().conflictAIBusy);
  ASSERT_EQ(w.s().conflictAISuggestions.size(), 1u);
  EXPECT_EQ(w.s().conflictAISuggestions[0].BlockID, "g1");

  // Events of an older request are dropped too.
  w.app->conflictAI.suggestConflictWithAI();
  const uint64_t seq = w.s().conflictAISeq;
  // Raising the number by hand stands for a newer request, without needing a second task.
  w.s().conflictAISeq = seq + 1;
  w.ai->events = {AIEvent{model::AIEventKind::Message, "old", "", ""}};
  DoneFunc done = w.runAside("ai.conflict.suggest");
  w.host->DrainMain();
  EXPECT_TRUE(w.s().conflictAIStream.empty());
  done(nullptr);
  // The busy flag now belongs to the higher number, so the older completion must leave it set.
  EXPECT_TRUE(w.s().conflictAIBusy) << "its completion is dropped as well";
}

// The completion has to do half its job here: end the busy state, but store no outcome.
TEST(ConflictAIRequest, TheLatestRequestEndsWhileAnotherRepositoryIsShown) {
  Window<> w;
  w.openBlocks({block("a")});
  w.ai->outcome = answered({"a"});
  w.app->conflictAI.suggestConflictWithAI();
  // Switches the shown repository directly. The suggestion state remains bound to /repo.
  w.app->shown().gitRepo.ID = "/other";
  ASSERT_TRUE(w.finish("ai.conflict.suggest"));
  EXPECT_TRUE(w.s().conflictAISuggestions.empty()) << "no outcome for a repository not shown";
  w.app->shown().gitRepo.ID = "/repo";
  EXPECT_FALSE(w.s().conflictAIBusy) << "back in the repository, a new request can start";
  // A busy flag left set would make this call return without starting anything.
  w.app->conflictAI.suggestConflictWithAI();
  EXPECT_TRUE(w.started("ai.conflict.suggest"));
}

// The event is posted while the window lives and runs after it is gone, so the step must not reach
// the destroyed state.
TEST(ConflictAIRequest, EventsAfterTheWindowClosedDoNothing) {
  Window<> w;
  w.openBlocks({block("a")});
  w.ai->events = {AIEvent{model::AIEventKind::Message, "late", "", ""}};
  w.app->conflictAI.suggestConflictWithAI();
  DoneFunc done = w.runAside("ai.conflict.suggest");
  ASSERT_EQ(w.host->PostedCount(), 1u);
  // The waiting tasks go first, then the app. The posted step alone is left to run.
  w.host->tasks.clear();
  w.app.reset();
  // The count shows that the step really was taken from the queue, so the test does not pass
  // merely because nothing ran.
  EXPECT_EQ(w.host->DrainMain(), 1) << "the step finds the window gone and touches nothing";
}

// [SECTION] apply

TEST(ConflictAIApply, ThroughTheBlocksDialog) {
  Window<> w;
  w.openBlocks({block("a", 3), block("b", 9), block("c", 20)});
  // The draft belongs to b, the second of three blocks, so it has to move to the first place once
  // a is resolved.
  w.app->conflicts.conflictDrafts = {"", "draft b", ""};
  w.ai->outcome = answered({"a", "b", "c"});
  w.app->conflictAI.suggestConflictWithAI();
  ASSERT_TRUE(w.finish("ai.conflict.suggest"));
  w.s().conflictAIEdits[0] = "  edited a  ";
  // What git reports after a is written: b and c remain, each four lines higher, from 9 to 5 and
  // from 20 to 16.
  w.git->next.Blocks = {block("b", 5), block("c", 16)};
  w.s().applyConflictAISuggestion(0);
  EXPECT_TRUE(w.s().conflictAIApplying);
  w.s().applyConflictAISuggestion(1);
  EXPECT_EQ(w.count("git.conflict.ai.apply"), 1) << "one apply at a time";
  ASSERT_TRUE(w.finish("git.conflict.ai.apply"));
  // The spaces around the edit arrive unchanged, as trimming is used just to detect a blank text.
  EXPECT_EQ(w.git->calls.back(), "result /repo f.txt a [  edited a  ]") << "sent as it stands";
  EXPECT_FALSE(w.s().conflictAIApplying);
  EXPECT_TRUE(w.s().conflictAIStale);
  ASSERT_EQ(w.s().conflictAISuggestions.size(), 2u);
  EXPECT_EQ(w.s().conflictAIEdits, (std::vector<std::string>{"merged b\n", "merged c\n"}));
  EXPECT_EQ(w.app->conflicts.conflictBlocks.size(), 2u);
  // Drafts follow their block IDs and not their positions: b keeps its text and c stays blank.
  EXPECT_EQ(w.app->conflicts.conflictDrafts, (std::vector<std::string>{"draft b", ""}));
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchConflictAIApplied"));
  // The editor's write result asks for the status again, because the write changed the working
  // tree.
  EXPECT_TRUE(w.started("git.status"));
  w.frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchConflictAIStale")));
  const ProbeItem* apply = w.probe(msg::T("workbenchConflictAIApply"));
  ASSERT_TRUE(apply);
  EXPECT_FALSE(apply->Enabled) << "stale suggestions cannot be applied";
  // Past the disabled button, the method itself refuses a stale suggestion too.
  w.s().applyConflictAISuggestion(0);
  EXPECT_FALSE(w.started("git.conflict.ai.apply"));
}

TEST(ConflictAIApply, RefusedAndFailedApplies) {
  Window<> w;
  w.openBlocks({block("a")});
  w.ai->outcome = answered({"a"});
  w.app->conflictAI.suggestConflictWithAI();
  ASSERT_TRUE(w.finish("ai.conflict.suggest"));
  // Spaces and a line break count as blank, which both the method and the button's enabled state
  // must notice.
  w.s().conflictAIEdits[0] = " \n ";
  w.s().applyConflictAISuggestion(0);
  w.s().applyConflictAISuggestion(5);
  EXPECT_FALSE(w.started("git.conflict.ai.apply")) << "a blank edit or a missing card applies nothing";
  w.frames();
  EXPECT_FALSE(w.probe(msg::T("workbenchConflictAIApply"))->Enabled);

  // This text is not blank, so it gets as far as git, and the fake refuses it.
  w.s().conflictAIEdits[0] = "<<<<<<< still\n";
  w.git->writeErr = apperr::New(apperr::Kind::Validation, "git.conflict.result", "conflict markers");
  w.s().applyConflictAISuggestion(0);
  ASSERT_TRUE(w.finish("git.conflict.ai.apply"));
  EXPECT_EQ(w.app->errorCode, "validation");
  // A refused write changed nothing in the file, so the suggestions stay usable and the card stays
  // for another try.
  EXPECT_FALSE(w.s().conflictAIStale);
  EXPECT_EQ(w.s().conflictAISuggestions.size(), 1u);

  // An apply that lands after the editor moved to another file changes nothing.
  w.git->writeErr = nullptr;
  w.s().applyConflictAISuggestion(0);
  // Changes the path under the running apply. The state is still bound to f.txt, so the comparison
  // with the open editor's path is what drops the result.
  w.app->conflicts.conflictPath = "other.txt";
  ASSERT_TRUE(w.finish("git.conflict.ai.apply"));
  EXPECT_FALSE(w.s().conflictAIStale);
  EXPECT_EQ(w.s().conflictAISuggestions.size(), 1u);
}

// The same apply through the other editor, with one block, so that the write leaves no conflict.
TEST(ConflictAIApply, TheLastBlockResolvesTheThreeWayEditor) {
  Window<> w;
  w.openThreeWay({block("a")});
  ASSERT_TRUE(w.app->threeWay.threeWayOpen);
  ASSERT_EQ(w.app->threeWay.threeWayBlocks.size(), 1u);
  w.ai->outcome = answered({"a"});
  w.app->conflictAI.suggestConflictWithAI();
  ASSERT_TRUE(w.finish("ai.conflict.suggest"));
  // No blocks left and the file resolved.
  w.git->next = {{}, true};
  w.s().applyConflictAISuggestion(0);
  ASSERT_TRUE(w.finish("git.conflict.ai.apply"));
  EXPECT_TRUE(w.app->threeWay.threeWayResolved);
  EXPECT_TRUE(w.app->threeWay.threeWayReadOnly);
  // The editor's own message about the resolved file stands; the note about an applied suggestion
  // is for files with blocks remaining.
  EXPECT_EQ(w.app->toastMsg, msg::T("workbenchConflictResolved"));
  EXPECT_TRUE(w.s().conflictAISuggestions.empty());
}

// [SECTION] staleness

TEST(ConflictAIStaleness, RecheckComparesTheDigest) {
  // Covers the outcomes of the digest comparison against the receipt's d1: equal, different and
  // failed.
  struct Case {
    const char* name;
    std::string digest;
    bool fails;
    bool want;
  } cases[] = {
      {"unchanged", "d1", false, false},
      {"changed outside", "d2", false, true},
      {"unreadable counts as unchanged", "", true, false},
  };
  for (const Case& c : cases) {
    Window<> w;
    w.openBlocks({block("a")});
    w.ai->outcome = answered({"a"});
    w.app->conflictAI.suggestConflictWithAI();
    ASSERT_TRUE(w.finish("ai.conflict.suggest"));
    // Starts from the opposite of the expected value, so a check that wrote nothing would fail the
    // case.
    w.s().conflictAIStale = !c.want;
    w.ai->digest = c.digest;
    if (c.fails) w.ai->digestErr = apperr::New(apperr::Kind::IO, "git.conflict.file", "gone");
    // Opening the same file again keeps its answer and starts the recheck by itself.
    w.openBlocks({block("a")});
    ASSERT_TRUE(w.finish("ai.conflict.fingerprint")) << c.name;
    EXPECT_EQ(w.s().conflictAIStale, c.want) << c.name;
  }

  // A check that lands after a new request started is dropped.
  Window<> w;
  w.openBlocks({block("a")});
  w.ai->outcome = answered({"a"});
  w.app->conflictAI.suggestConflictWithAI();
  ASSERT_TRUE(w.finish("ai.conflict.suggest"));
  w.ai->digest = "d2";
  // The check starts first, then the request raises the number. The check's d2 would mark the
  // state stale if its result were still accepted.
  w.app->conflictAI.recheckConflictAI("f.txt");
  w.app->conflictAI.suggestConflictWithAI();
  ASSERT_TRUE(w.finish("ai.conflict.fingerprint"));
  EXPECT_FALSE(w.s().conflictAIStale);
  // Without a receipt there is nothing to check.
  w.s().conflictAIReceipt = {};
  w.app->conflictAI.recheckConflictAI("f.txt");
  EXPECT_FALSE(w.started("ai.conflict.fingerprint"));
}

// Follows the dialog through a change of repository and back while its request is still waiting,
// then hides it.
TEST(ConflictAIDialog, HiddenForAnotherRepositoryAndClosingWhileBusyCancels) {
  Window<> w;
  w.openBlocks({block("a")});
  w.app->conflictAI.suggestConflictWithAI();
  w.frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchConflictAIDisclosure", {msg::Arg("path", "f.txt")})));
  // The disclosure line vanishes with the dialog, though the open flag stays set as checked below.
  w.app->shown().gitRepo.ID = "/other";
  w.frames();
  EXPECT_FALSE(w.probe(msg::T("workbenchConflictAIDisclosure", {msg::Arg("path", "f.txt")})));
  w.app->shown().gitRepo.ID = "/repo";
  w.frames();
  EXPECT_TRUE(w.s().conflictAIOpen);
  // Clears the flag directly instead of closing through the frame. The modal then returns before
  // its close handling, which is where the cancel sits.
  w.s().conflictAIOpen = false;
  w.frames();
  EXPECT_TRUE(w.s().conflictAIBusy) << "closing the dialog's flag alone does not cancel";
  // Looks at the task itself, as the busy flag would stay set after a cancel as well.
  EXPECT_FALSE(w.host->tasks[static_cast<size_t>(w.task("ai.conflict.suggest"))]->canceled);
}

}  // namespace
}  // namespace fq::views::conflict_ai_test
