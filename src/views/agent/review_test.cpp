// Tests of the change review and the branch review over fake review
// services that stream from threads of their own: the rules, the loads and
// runs in every order of completions, reopenings while a run streams, the
// stale drops, the freshness checks and the links out of the dialogs.
#include "views/agent/branch_review.h"
#include "views/agent/change_review.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <thread>

#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/ui/format.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"
#include "ports/agent.h"

namespace fq::views::review_test {
namespace {

using model::AIEvent;

// Builds one streamed event by position: the kind parsed from its name, then the text, then the
// title, with the last field left empty. Message and thought events in these tests carry their
// words in the text, while tool events are shown by their title, the third argument.
AIEvent ev(std::string kind, std::string text, std::string title = "") {
  return AIEvent{model::ParseAIEventKind(kind), std::move(text), std::move(title), ""};
}

// [SECTION] Rules

TEST(ReviewRules, RiskChips) {
  testing::LoadCatalogue();
  // An empty key marks a tag without a catalogue entry, whose label must then be the tag itself,
  // so "vendored" is expected back as "vendored" and without the warning colours.
  struct Case {
    std::string tag, key;
    bool warns;
  } cases[] = {
      {"large", "workbenchRiskLarge", false},       {"binary", "workbenchRiskBinary", true},
      {"secret", "workbenchRiskSecret", true},      {"generated", "workbenchRiskGenerated", false},
      {"test-missing", "workbenchRiskTestMissing", true}, {"vendored", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(reviewRiskLabel(c.tag), c.key.empty() ? c.tag : msg::T(c.key)) << c.tag;
    EXPECT_EQ(reviewRiskWarns(c.tag), c.warns) << c.tag;
  }
  // The loop compares against msg::T, which would still agree if both sides resolved a key
  // wrongly. This literal pins one text of the loaded catalogue.
  EXPECT_EQ(msg::T("workbenchRiskSecret"), "secret?");
}

TEST(ReviewRules, MapRowsAndReceipts) {
  testing::LoadCatalogue();
  EXPECT_EQ(reviewFolderLabel("."), "/");
  EXPECT_EQ(reviewFolderLabel("src/views"), "src/views");
  // Fills just the path and the folder, the two fields the folder rules are tested with.
  auto at = [](std::string path, std::string dir) {
    model::ChangeReview c;
    c.Path = std::move(path);
    c.Dir = std::move(dir);
    return c;
  };
  const model::ChangeReview top = at("README.md", "."), nested = at("src/views/app.h", "src/views");
  const model::ChangeReview odd = at("srcx/a.h", "src");  // a folder that is not its prefix
  EXPECT_EQ(reviewPathInFolder(top), "README.md");
  EXPECT_EQ(reviewPathInFolder(nested), "app.h");
  // "srcx/a.h" starts with the letters "src" but not with "src/". Cutting by the folder's length
  // plus one for the slash would leave "/a.h", so the path has to stay whole.
  EXPECT_EQ(reviewPathInFolder(odd), "srcx/a.h");
  EXPECT_EQ(reviewLineCounts(12, 3), "+12 \u22123");

  // A digest of full length, 16 mixed characters and 48 equal ones, so that the expected
  // "01234567" shows both that the cut is at eight characters and that it is taken from the front.
  const std::string digest = "0123456789abcdef" + std::string(48, 'e');
  // "ACP" stands in when agent and model are both empty. With a model alone the agent's place
  // stays empty and the separator remains, which gives " · opus".
  struct Case {
    std::string agent, model, who;
  } cases[] = {{"", "", "ACP"}, {"claude", "", "claude"}, {"claude", "opus", "claude \u00b7 opus"}, {"", "opus", " \u00b7 opus"}};
  for (const Case& c : cases)
    EXPECT_EQ(reviewReceiptText(digest, c.agent, c.model),
              msg::T("workbenchReviewReceipt", {msg::Arg("digest", "01234567"), msg::Arg("agent", c.who)}))
        << c.agent << "|" << c.model;
}

TEST(ReviewRules, BranchLabelsPlacesAndReceipt) {
  testing::LoadCatalogue();
  // A kind outside the four known ones falls back to the label of a local base, as the "odd" row
  // expects. The ref appears in the label, the third field of the option does not.
  struct Case {
    std::string kind, key;
  } kinds[] = {{"default", "workbenchBranchReviewBaseDefault"},
               {"upstream", "workbenchBranchReviewBaseUpstream"},
               {"remote", "workbenchBranchReviewBaseRemote"},
               {"local", "workbenchBranchReviewBaseLocal"},
               {"odd", "workbenchBranchReviewBaseLocal"}};
  for (const Case& c : kinds)
    EXPECT_EQ(branchReviewOptionLabel({"main", c.kind, "x"}), msg::T(c.key, {msg::Arg("ref", "main")})) << c.kind;

  // The end line shows just when it lies after the start: 4 to 9 gives "a.c:4-9", while an end of
  // 0, an equal end and an end before the start all collapse to "a.c:4".
  struct Place {
    int line, end;
    std::string want;
  } places[] = {{4, 0, "a.c:4"}, {4, 4, "a.c:4"}, {4, 2, "a.c:4"}, {4, 9, "a.c:4-9"}};
  for (const Place& p : places) {
    model::BranchReviewFinding f;
    f.Path = "a.c";
    f.Line = p.line;
    f.EndLine = p.end;
    EXPECT_EQ(branchReviewFindingPlace(f), p.want);
  }

  // The agent and the model are left empty at first, so the line must name "ACP" and shorten the
  // 64 character digest to eight. Setting both below switches it to "scripted · m1".
  model::BranchReviewReceipt r;
  r.Base = "origin/main";
  r.Head = "topic";
  r.Digest = std::string(64, 'c');
  EXPECT_EQ(branchReviewReceiptLine(r), msg::T("workbenchBranchReviewReceipt",
                                               {msg::Arg("base", "origin/main"), msg::Arg("head", "topic"),
                                                msg::Arg("digest", "cccccccc"), msg::Arg("agent", "ACP")}));
  r.Agent = "scripted";
  r.Model = "m1";
  EXPECT_NE(branchReviewReceiptLine(r).find("scripted \u00b7 m1"), std::string::npos);
  // Surrounding white space is dropped before the cut. Counting the two leading blanks among the
  // seven characters would give "  01234" instead of "0123456". An id shorter than the limit comes
  // back whole.
  EXPECT_EQ(shortOID("  0123456789\n", 7), "0123456");
  EXPECT_EQ(shortOID("abc", 7), "abc");
}

// [SECTION] Fakes

// The window's agent service with both review interfaces. Streaming calls
// send their events from a thread of their own, as the agent's reader does.
class FakeReviews : public ports::AIAPI, public ports::AIReviewAPI, public ports::AIBranchReviewAPI {
 public:
  bool Configured() const override { return true; }
  // Each service call is logged before its result is chosen, so a test can see a call that failed
  // as well. A set error wins over the prepared map.
  Result<model::ChangeMap> ReviewMap(const ctx::Context&, const std::string& repoID) override {
    calls.push_back("map " + repoID);
    if (mapErr) return mapErr;
    return map;
  }
  // The outcome is written even when an error follows, which is how a test hands the dialog a
  // partial answer with its receipt. Cancellation is looked at after the events were sent and
  // takes precedence over reviewErr, so a cancelled run still streams and still fills its outcome.
  Err ReviewChangesStream(const ctx::Context& c, const std::string& repoID, const std::vector<std::string>& paths,
                          const std::function<void(const AIEvent&)>& onEvent, model::ReviewOutcome& out) override {
    // Every path is put behind a blank, in the order given, so the log shows both the choice and
    // its order, as in "review /repo src/a.c README.md".
    std::string joined;
    for (const std::string& p : paths) joined += " " + p;
    calls.push_back("review " + repoID + joined);
    stream(onEvent);
    out = outcome;
    if (c.IsDone()) return apperr::New(apperr::Kind::Cancelled, "ai.review", "cancelled");
    return reviewErr;
  }
  Result<std::string> ReviewFingerprint(const ctx::Context&, const std::string& repoID,
                                        const std::vector<std::string>& paths) override {
    // Logs how many paths were asked for, not which. That is enough to tell the two files of the
    // prepared receipt from the single ticked file in the freshness test.
    calls.push_back("fingerprint " + repoID + " " + std::to_string(paths.size()));
    if (fingerprintErr) return fingerprintErr;
    return fingerprint;
  }

  Result<model::BranchReviewBases> ReviewBranchBases(const ctx::Context&, const std::string& repoID) override {
    calls.push_back("bases " + repoID);
    if (basesErr) return basesErr;
    return bases;
  }
  Err ReviewBranchScope(const ctx::Context&, const std::string& repoID, const std::string& base,
                        model::BranchReviewScope& out) override {
    calls.push_back("scope " + repoID + " " + base);
    // On an error the out parameter stays untouched. On success the prepared scope is stamped with
    // the base that was asked for, so a test can read from the dialog's scope which request it
    // came from.
    if (scopeErr) return scopeErr;
    out = scope;
    out.Base = base;
    return nullptr;
  }
  // Follows the same order as ReviewChangesStream: log, events, outcome, then the cancelled error
  // ahead of the prepared one.
  Err ReviewBranchStream(const ctx::Context& c, const std::string& repoID, const std::string& base,
                         const std::function<void(const AIEvent&)>& onEvent,
                         model::BranchReviewOutcome& out) override {
    calls.push_back("branch-review " + repoID + " " + base);
    stream(onEvent);
    out = branchOutcome;
    if (c.IsDone()) return apperr::New(apperr::Kind::Cancelled, "ai.review.branch", "cancelled");
    return branchErr;
  }
  std::optional<model::BranchReviewReceipt> ReviewBranchReceipt(const ctx::Context&, const std::string& repoID) override {
    calls.push_back("receipt " + repoID);
    // An empty optional, the default, means that no earlier review is stored. This call has no way
    // to report an error.
    return stored;
  }
  Result<model::BranchReviewFingerprint> ReviewBranchFingerprint(const ctx::Context&, const std::string& repoID,
                                                                 const std::string& base) override {
    calls.push_back("branch-fingerprint " + repoID + " " + base);
    if (branchFingerprintErr) return branchFingerprintErr;
    return branchFingerprint;
  }

  // Calls onEvent from a second thread, so a handler that touched the dialog directly would do so
  // off the test's thread. The join guarantees that all events were handed over before the caller
  // writes its outcome, and it keeps the captured references valid while the thread runs.
  void stream(const std::function<void(const AIEvent&)>& onEvent) {
    std::thread agent([&] {
      for (const AIEvent& e : events) onEvent(e);
    });
    agent.join();
  }

  model::ChangeMap map;
  // A null error, the default, lets its call succeed. A test sets one to make just that call fail.
  Err mapErr, reviewErr, fingerprintErr;
  model::ReviewOutcome outcome;
  std::string fingerprint;
  model::BranchReviewBases bases;
  model::BranchReviewScope scope;
  model::BranchReviewOutcome branchOutcome;
  std::optional<model::BranchReviewReceipt> stored;
  model::BranchReviewFingerprint branchFingerprint;
  Err basesErr, scopeErr, branchErr, branchFingerprintErr;
  std::vector<AIEvent> events;
  std::vector<std::string> calls;
};

// An agent service without the review interfaces.
class PlainAI : public ports::AIAPI {};

using Bench = testing::Windowed<testing::AppBench<testing::OpeningGit>>;

// A windowed bench whose app gets the given agent service and shows the repository "/repo".
// FakeReviews offers both reviews, PlainAI offers neither, and a null pointer leaves the window
// without an agent service.
template <class AI = FakeReviews>
struct Reviews : Bench {
  // The test's own handle on the service object the window was given. Results can therefore be set
  // after the window exists, as long as that happens before the task's work runs.
  std::shared_ptr<AI> ai;
  // The bench base is constructed before the member ai, so withAI has to take the parameter; the
  // member would not be initialised yet. The default width leaves the AI rail docked beside the
  // page, and the test of the rail's column passes a smaller one.
  explicit Reviews(std::shared_ptr<AI> fake = std::make_shared<AI>(), float width = 1400, float height = 860)
      : Bench(width, height, testing::AppBench<testing::OpeningGit>::Clocks::Real, withAI(fake)), ai(fake) {
    standIn("/repo");
  }
  // Static because it runs while the base's arguments are evaluated, before there is an object
  // whose members it could use.
  static ports::Services withAI(const std::shared_ptr<AI>& fake) {
    ports::Services s;
    s.AI = fake;
    return s;
  }
  ChangeReviewDialog& cr() { return app->changeReview; }
  BranchReviewDialog& br() { return app->branchReview; }
  // Runs the task's work on another thread, as the host does, and hands back
  // its completion, which the test runs once the posted events have landed.
  std::function<void()> runWorkAside(std::string_view name) {
    const int i = task(name);
    // The fatal assertions of GoogleTest need a function returning void, so a missing task is
    // recorded as a failure and answered with a completion that does nothing. The caller can then
    // still call what it got back.
    if (i < 0) {
      ADD_FAILURE() << "no task " << name;
      return [] {};
    }
    // Copies the handle before the erase, since the returned completion still needs the task. Once
    // it is out of the list, a later task of the same name can be found and counted while the
    // older completion is held back.
    auto t = host->tasks[static_cast<size_t>(i)];
    host->tasks.erase(host->tasks.begin() + i);
    Err err;
    std::thread worker([&] {
      ctx::Context c = ctx::WithCancel(ctx::Background());
      // Passes a cancellation that was requested before the work started on to the work's context.
      // That is what makes the fake answer with the Cancelled error after the dialog's Close.
      if (t->canceled) c.Cancel();
      err = t->work(c);
    });
    // The join ends all writes to err before the lambda copies it. The task's completion itself is
    // left to the test's thread.
    worker.join();
    return [t, err] { t->done(err); };
  }
  // The work, its events, then its completion.
  void stream(std::string_view name) {
    // The order matters: the work posts its events, draining applies them, and the completion
    // comes last. Completing first would let streamed text arrive after the run had already ended.
    auto done = runWorkAside(name);
    host->DrainMain();
    done();
  }
  // Clicks the last widget drawn with that label: a dialog's own button
  // comes after the banner's or the frame's of the same label.
  void clickLast(std::string_view label) {
    frames(2);
    const ProbeItem* last = nullptr;
    // Runs through the whole list without stopping at a match, so the pointer ends on the latest
    // drawn widget of that label.
    for (const ProbeItem& p : app->probe)
      if (p.Label == label) last = &p;
    // A failed ASSERT returns from this helper alone. The calling test goes on, and its next
    // expectations may then fail as a consequence.
    ASSERT_TRUE(last) << "no widget " << label;
    const ImVec2 at(last->X + last->W / 2, last->Y + last->H / 2);
    ImGuiIO& io = ImGui::GetIO();
    // Hover, press and release take a frame each, because Dear ImGui samples the mouse once per
    // frame and an ordinary button fires on the release over it. Pressing and releasing within one
    // frame would go unseen here.
    io.MousePos = at;
    frame();
    io.MousePos = at;
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
  int probes(std::string_view prefix) const {
    int n = 0;
    // rfind with position 0 tests for a prefix, and each match adds one. "review-folder:src" would
    // therefore also count a folder such as "src/views".
    for (const ProbeItem& p : app->probe) n += p.Label.rfind(prefix, 0) == 0;
    return n;
  }
};

// An unstaged change of three added and one deleted line. Without risk tags it starts ticked when
// the map lands.
model::ChangeReview change(std::string path, std::string dir, std::vector<std::string> risks = {}) {
  model::ChangeReview c;
  c.Path = std::move(path);
  c.Dir = std::move(dir);
  c.Additions = 3;
  c.Deletions = 1;
  c.Unstaged = true;
  c.Risks = std::move(risks);
  return c;
}

// The receipt lists src/a.c and README.md whatever the test's map contains, and the flag is true
// for README.md, which the evidence link takes as the staged side. Scope and receipt are prepared
// independently of the paths that were sent.
model::ReviewOutcome outcomeWithReceipt(std::string text) {
  model::ReviewOutcome o;
  o.Text = std::move(text);
  o.Scope.Files = 2;
  o.Scope.Bytes = 2048;
  o.Receipt.Digest = std::string(64, 'a');
  o.Receipt.Agent = "scripted";
  o.Receipt.Files = {{"src/a.c", "d1", false}, {"README.md", "d2", true}};
  return o;
}

// [SECTION] The change review

TEST(ChangeReview, OpensOnlyWithARepositoryAndAnAgentService) {
  {
    Reviews<> w;
    w.standIn("");
    w.app->changeReview.openReview();
    EXPECT_FALSE(w.cr().reviewOpen);
  }
  {
    Reviews<> w(nullptr);
    w.app->changeReview.openReview();
    EXPECT_FALSE(w.cr().reviewOpen) << "no agent service";
  }
  // A service without the review interface still opens the dialog, in contrast to no service at
  // all. The reason is shown inside, no map load is started, and Ask is drawn but disabled.
  Reviews<PlainAI> w;
  w.app->changeReview.openReview();
  ASSERT_TRUE(w.cr().reviewOpen);
  EXPECT_FALSE(w.cr().reviewLoading);
  EXPECT_EQ(w.cr().reviewLoadErr, msg::T("workbenchReviewUnavailable"));
  EXPECT_FALSE(w.started("ai.review.map"));
  w.frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchReviewUnavailable")));
  const ProbeItem* ask = w.probe(msg::T("workbenchReviewAsk"));
  ASSERT_TRUE(ask);
  EXPECT_FALSE(ask->Enabled);
}

TEST(ChangeReview, MapChecksAllButSecretsAndDrawsAHeaderPerRun) {
  Reviews<> w;
  // The order is deliberate: README.md splits the src files into two runs, so drawing one header
  // per distinct folder would give a single src header where two are expected. The tags cover a
  // secret file, two harmless tags and one that warns.
  w.ai->map.Changes = {change("src/a.c", "src", {"secret"}), change("src/b.c", "src", {"large"}),
                       change("README.md", "."), change("src/c.c", "src", {"generated", "test-missing"})};
  w.app->changeReview.openReview();
  EXPECT_TRUE(w.cr().reviewLoading);
  ASSERT_TRUE(w.finish("ai.review.map"));
  EXPECT_EQ(w.ai->calls, (std::vector<std::string>{"map /repo"}));
  EXPECT_FALSE(w.cr().reviewLoading);
  // Just the secret tag keeps a file unticked at the start. src/c.c warns through "test-missing"
  // and is ticked all the same.
  EXPECT_EQ(w.cr().reviewChecked, (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(w.cr().reviewSelectedPaths(), (std::vector<std::string>{"src/b.c", "README.md", "src/c.c"}));
  w.frames();
  // src, then /, then src again: runs, not groups.
  EXPECT_EQ(w.probes("review-folder:src"), 2);
  EXPECT_EQ(w.probes("review-folder:/"), 1);
  EXPECT_TRUE(w.probe(msg::T("workbenchReviewSelected", {msg::Arg("count", "3")})));
  ASSERT_TRUE(w.probe("review-check:src/a.c"));
  // The tick is read from the probe's colour, which is "off" for an unticked row.
  EXPECT_EQ(w.probe("review-check:src/a.c")->Color, "off");

  w.click(msg::T("workbenchReviewSelectAll"));
  EXPECT_EQ(w.cr().reviewCheckedCount(), 4) << "Select all takes the secret file too";
  w.click(msg::T("workbenchReviewClear"));
  EXPECT_EQ(w.cr().reviewCheckedCount(), 0);
  w.frames();
  EXPECT_FALSE(w.probe(msg::T("workbenchReviewAsk"))->Enabled);
  // Calls the method directly, past the disabled button, to show that reviewAsk itself refuses an
  // empty selection.
  w.cr().reviewAsk();
  EXPECT_FALSE(w.started("ai.review")) << "nothing checked, nothing sent";
  w.click("review-check:src/b.c");
  EXPECT_EQ(w.cr().reviewSelectedPaths(), (std::vector<std::string>{"src/b.c"}));
}

TEST(ChangeReview, MapLoadsThatNoLongerBelongAreDropped) {
  // Each case changes something between the start of the load and its completion. The applied flag
  // says whether the map may still land; the last case is the control that shows the load works
  // when nothing interferes.
  struct Case {
    std::string name;
    std::function<void(Reviews<>&)> meanwhile;
    bool applied;
  } cases[] = {
      {"closed", [](Reviews<>& w) { w.cr().reviewOpen = false; }, false},
      {"repository switched", [](Reviews<>& w) { w.app->shown().gitRepo.ID = "/other"; }, false},
      {"reopened: the older load", [](Reviews<>& w) { w.app->changeReview.openReview(); }, false},
      {"nothing", [](Reviews<>&) {}, true},
  };
  for (const Case& c : cases) {
    Reviews<> w;
    w.ai->map.Changes = {change("a.c", ".")};
    w.app->changeReview.openReview();
    c.meanwhile(w);
    // Index 0 picks the oldest waiting load. In the reopened case a second load waits behind it.
    ASSERT_TRUE(w.finishAt("ai.review.map", 0)) << c.name;
    EXPECT_EQ(w.cr().reviewMap.Changes.size(), c.applied ? 1u : 0u) << c.name;
    // After a reopening the older completion must leave the loading flag alone, because the newer
    // load is still out. In the other cases no load follows, so the flag has to be cleared even
    // though the map was dropped.
    if (c.name.rfind("reopened", 0) == 0) {
      EXPECT_TRUE(w.cr().reviewLoading) << "the spinner waits for the newer load";
      ASSERT_TRUE(w.finish("ai.review.map"));
      EXPECT_FALSE(w.cr().reviewLoading);
      EXPECT_EQ(w.cr().reviewMap.Changes.size(), 1u);
    } else {
      EXPECT_FALSE(w.cr().reviewLoading) << c.name;
    }
  }
  Reviews<> w;
  w.ai->mapErr = apperr::New(apperr::Kind::GitNotRepo, "ai.review.map", "no git repository");
  w.app->changeReview.openReview();
  ASSERT_TRUE(w.finish("ai.review.map"));
  EXPECT_EQ(w.cr().reviewLoadErr, errorText(w.ai->mapErr));
  EXPECT_EQ(w.app->errorCode, "git_not_repo") << "the banner shows it too";
}

TEST(ChangeReview, StreamsThenKeepsTheTrimmedAnswerScopeAndReceipt) {
  Reviews<> w;
  w.ai->map.Changes = {change("src/a.c", "src"), change("README.md", ".")};
  // The two messages join to " Summary: ok\n" with their white space kept. The status moves from
  // "reading" to "read src/a.c", both trimmed; the tool event with a blank title in between does
  // not clear it, and the plan event changes neither.
  w.ai->events = {ev("thought", "  reading  "), ev("message", " Summary: "), ev("tool", "", "   "),
                  ev("message", "ok\n"), ev("tool", "x", " read src/a.c "), ev("plan", "ignored")};
  w.ai->outcome = outcomeWithReceipt("\n Summary: ok\n");
  w.app->changeReview.openReview();
  ASSERT_TRUE(w.finish("ai.review.map"));
  w.cr().reviewAsk();
  ASSERT_TRUE(w.cr().reviewBusy);
  EXPECT_TRUE(w.cr().reviewCancel);
  w.cr().reviewAsk();
  EXPECT_EQ(w.count("ai.review"), 1) << "a second Ask while one runs starts nothing";

  // Holds the completion back, so the streamed text and the status can be checked while the run
  // still counts as busy.
  auto done = w.runWorkAside("ai.review");
  w.host->DrainMain();
  EXPECT_EQ(w.cr().reviewStream, " Summary: ok\n") << "message text is appended as it came";
  EXPECT_EQ(w.cr().reviewStatus, "read src/a.c") << "the latest non-blank thought or tool title";
  w.frames();
  EXPECT_TRUE(w.probe("review-output"));
  done();
  EXPECT_FALSE(w.cr().reviewBusy);
  EXPECT_FALSE(w.cr().reviewCancel);
  // The completion empties the stream and takes the answer from the outcome's text, trimmed at
  // both ends. The streamed pieces are not what ends up in reviewOutput.
  EXPECT_TRUE(w.cr().reviewStream.empty());
  EXPECT_EQ(w.cr().reviewOutput, "Summary: ok");
  EXPECT_EQ(w.cr().reviewScope.Files, 2);
  EXPECT_EQ(w.cr().reviewScopeLine(), msg::T("workbenchReviewScope", {msg::Arg("files", "2"),
                                                                       msg::Arg("size", formatBytes(2048))}));
  // The paths are sent in the map's order, and both are there because neither carries the secret
  // tag.
  EXPECT_EQ(w.ai->calls.back(), "review /repo src/a.c README.md");
  w.frames();
  EXPECT_TRUE(w.probe("review-receipt:" + w.cr().reviewReceiptLine()));
  EXPECT_TRUE(w.probe("review-evidence:README.md"));
  w.click(msg::T("workbenchReviewCopy"));
  ASSERT_FALSE(w.host->copied.empty());
  EXPECT_EQ(w.host->copied.back(), "Summary: ok");
}

TEST(ChangeReview, AFailedReviewKeepsThePartialAnswerAndItsReceipt) {
  Reviews<> w;
  w.ai->map.Changes = {change("a.c", ".")};
  // The fake fills this outcome and returns the error as well. The dialog must therefore take over
  // text, scope and receipt before or regardless of reporting the error, and the banner still gets
  // its code.
  w.ai->outcome = outcomeWithReceipt("  partial answer ");
  w.ai->reviewErr = apperr::New(apperr::Kind::AIProtocol, "ai.review", "the agent stopped");
  w.app->changeReview.openReview();
  ASSERT_TRUE(w.finish("ai.review.map"));
  w.cr().reviewAsk();
  w.stream("ai.review");
  EXPECT_EQ(w.cr().reviewOutput, "partial answer");
  EXPECT_EQ(w.cr().reviewScope.Files, 2);
  EXPECT_FALSE(w.cr().reviewReceipt.Digest.empty());
  EXPECT_EQ(w.app->errorCode, "ai_protocol");
}

TEST(ChangeReview, DismissedDialogKeepsStreamingIntoTheReopenedOne) {
  Reviews<> w;
  w.ai->map.Changes = {change("a.c", ".")};
  w.ai->events = {ev("message", "rest of the answer")};
  w.ai->outcome = outcomeWithReceipt("the answer");
  w.app->changeReview.openReview();
  ASSERT_TRUE(w.finish("ai.review.map"));
  w.cr().reviewAsk();
  // As the frame's own close leaves it: only hidden.
  w.cr().reviewOpen = false;
  EXPECT_TRUE(w.cr().reviewBusy);
  EXPECT_FALSE(w.host->tasks.empty());
  // Reopening starts a new map load next to the review that still runs. Busy flag and cancel
  // function must survive it, or the run could no longer be stopped from the dialog.
  w.app->changeReview.openReview();
  EXPECT_TRUE(w.cr().reviewBusy) << "the reopening leaves the run alone";
  EXPECT_TRUE(w.cr().reviewCancel);
  auto done = w.runWorkAside("ai.review");
  w.host->DrainMain();
  EXPECT_EQ(w.cr().reviewStream, "rest of the answer");
  // The map lands between the last event and the end of the run. Loading a map must not disturb
  // the streaming review, whose answer still arrives afterwards.
  ASSERT_TRUE(w.finish("ai.review.map"));
  done();
  EXPECT_EQ(w.cr().reviewOutput, "the answer");

  // The footer's Close cancels the run first.
  w.cr().reviewAsk();
  ASSERT_TRUE(w.cr().reviewBusy);
  w.clickLast(msg::T("workbenchClose"));
  EXPECT_FALSE(w.cr().reviewOpen);
  ASSERT_TRUE(w.started("ai.review"));
  // Close cancels and hides, but the task stays in the host's list until its work returns. The
  // dialog therefore remains busy with the cancelling status, and the completion run below is what
  // clears the busy flag.
  EXPECT_TRUE(w.host->tasks[static_cast<size_t>(w.task("ai.review"))]->canceled);
  EXPECT_EQ(w.cr().reviewStatus, msg::T("workbenchAICancelling"));
  w.stream("ai.review");
  EXPECT_FALSE(w.cr().reviewBusy);
  EXPECT_EQ(w.app->errorCode, "cancelled");
}

TEST(ChangeReview, AReviewEndingInAnotherRepositoryLeavesNothing) {
  Reviews<> w;
  w.ai->map.Changes = {change("a.c", ".")};
  w.ai->outcome = outcomeWithReceipt("answer");
  w.app->changeReview.openReview();
  ASSERT_TRUE(w.finish("ai.review.map"));
  w.cr().reviewAsk();
  // Sets the shown repository's id directly instead of going through a switch, so the completion
  // itself has to notice that the run belonged to "/repo". Busy is cleared regardless; answer and
  // receipt are discarded.
  w.app->shown().gitRepo.ID = "/other";
  w.stream("ai.review");
  EXPECT_FALSE(w.cr().reviewBusy) << "busy never outlives its run";
  EXPECT_TRUE(w.cr().reviewOutput.empty());
  EXPECT_TRUE(w.cr().reviewReceipt.Digest.empty());
}

TEST(ChangeReview, FreshnessCheck) {
  // The prepared receipt's digest is 64 times 'a'. An equal fingerprint clears the stale mark and
  // another one sets it, each with its toast. A failed check leaves the mark as it was, in both
  // directions, and reports through the banner instead.
  struct Case {
    std::string name, fingerprint;
    Err err;
    bool staleBefore, staleAfter;
    std::string toast;
  } cases[] = {
      {"same digest", std::string(64, 'a'), nullptr, true, false, "workbenchReviewFreshToast"},
      {"another digest", std::string(64, 'b'), nullptr, false, true, "workbenchReviewStaleToast"},
      {"a file no longer changed", "", apperr::New(apperr::Kind::Validation, "ai.review.fingerprint", "gone"), true, true, ""},
      {"failed on a fresh one", "", apperr::New(apperr::Kind::Validation, "ai.review.fingerprint", "gone"), false, false, ""},
  };
  for (const Case& c : cases) {
    Reviews<> w;
    w.ai->map.Changes = {change("src/a.c", "src")};
    w.ai->outcome = outcomeWithReceipt("answer");
    w.app->changeReview.openReview();
    ASSERT_TRUE(w.finish("ai.review.map"));
    w.cr().reviewAsk();
    w.stream("ai.review");
    // Clears what the review may have announced, so the toast compared below can come from the
    // check alone.
    w.app->toastMsg.clear();
    w.cr().reviewStale = c.staleBefore;
    w.ai->fingerprint = c.fingerprint;
    w.ai->fingerprintErr = c.err;
    w.cr().reviewCheckFreshness();
    EXPECT_TRUE(w.cr().reviewChecking);
    // A second check while the first one is out must start nothing, which the count of one
    // confirms.
    w.cr().reviewCheckFreshness();
    EXPECT_EQ(w.count("ai.review.fingerprint"), 1) << c.name;
    ASSERT_TRUE(w.finish("ai.review.fingerprint"));
    EXPECT_EQ(w.ai->calls.back(), "fingerprint /repo 2") << "the receipt's files, not the ticked ones";
    EXPECT_FALSE(w.cr().reviewChecking);
    EXPECT_EQ(w.cr().reviewStale, c.staleAfter) << c.name;
    if (c.err) {
      EXPECT_EQ(w.app->errorCode, "validation") << c.name;
    } else {
      EXPECT_EQ(w.app->toastMsg, msg::T(c.toast)) << c.name;
    }
  }
}

TEST(ChangeReview, EvidenceOpensThatSideOfThatFileInTheChanges) {
  Reviews<> w;
  model::Change readme;
  readme.Path = "README.md";
  readme.Staged = true;
  // The window's status lists README.md as staged, matching the side that the receipt names for
  // it.
  w.app->shown().gitStatus.edit().Changes = {readme};
  w.ai->map.Changes = {change("README.md", ".")};
  w.ai->outcome = outcomeWithReceipt("answer");
  w.app->changeReview.openReview();
  ASSERT_TRUE(w.finish("ai.review.map"));
  w.cr().reviewAsk();
  w.stream("ai.review");
  // Load all, the History tab and the emptied task list are set so that each expectation below
  // needs the click to change something; with the values already in place the test could pass
  // without it.
  w.app->diffView.gitDiffLoadAll = true;
  w.app->showWorkbenchTab(WorkbenchTab::History);
  w.host->tasks.clear();
  w.click("review-evidence:README.md");
  EXPECT_FALSE(w.cr().reviewOpen);
  EXPECT_EQ(w.app->workbench.workbenchTab, WorkbenchTab::Changes);
  EXPECT_EQ(w.app->shown().gitSelectedPath, "README.md");
  EXPECT_TRUE(w.app->shown().gitDiffStaged);
  EXPECT_FALSE(w.app->diffView.gitDiffLoadAll);
  EXPECT_TRUE(w.started("git.diff"));
}

TEST(ChangeReview, ARepositorySwitchClosesTheDialog) {
  Reviews<> w;
  w.ai->map.Changes = {change("a.c", ".")};
  w.app->changeReview.openReview();
  ASSERT_TRUE(w.finish("ai.review.map"));
  // Goes through the bench's switch, unlike the tests that just overwrite the id. The dialog is
  // closed by the switch itself.
  w.show("/other");
  EXPECT_FALSE(w.cr().reviewOpen) << "the map and its ticks belong to the repository they came from";
}

// [SECTION] The branch review

model::BranchReviewBases twoBases() {
  model::BranchReviewBases b;
  b.Head = "topic";
  b.Upstream = "origin/topic";
  b.Default = "main";
  b.Choice = "main";
  // One default, one local and one remote option. Choice preselects "main", and a test that
  // expects "dev" can thus tell a base picked by hand from the suggested one.
  b.Options = {{"main", "default", "m1"}, {"dev", "local", "d1"}, {"origin/dev", "remote", "o1"}};
  return b;
}

// The base name is the one thing that varies; ids, head and digest stay fixed. A check finds the
// receipt fresh when its fingerprint repeats these values, and the ids shorten to 1111111 and
// 2222222.
model::BranchReviewReceipt receiptFor(std::string base) {
  model::BranchReviewReceipt r;
  r.Base = std::move(base);
  r.BaseOID = "1111111aaaa";
  r.Head = "topic";
  r.HeadOID = "2222222bbbb";
  r.Digest = std::string(64, 'f');
  r.Agent = "scripted";
  return r;
}

// Opens the dialog and lands its bases and scope.
void openLoaded(Reviews<>& w) {
  // The completion of the bases load starts the receipt and the scope, so the bases must finish
  // first. The other two may land in either order.
  w.app->branchReview.openBranchReview();
  ASSERT_TRUE(w.finish("ai.branch-review.bases"));
  ASSERT_TRUE(w.finish("ai.branch-review.receipt"));
  ASSERT_TRUE(w.finish("ai.branch-review.scope"));
}

TEST(BranchReview, OpeningLoadsBasesThenReceiptAndScope) {
  Reviews<> w;
  w.ai->bases = twoBases();
  w.ai->scope.Commits = 3;
  w.ai->scope.Files = 4;
  // As many files are listed as were counted, so the note about a truncated scope must not appear.
  w.ai->scope.FilesListed = 4;
  w.ai->scope.Head = "topic";
  w.ai->scope.Bytes = 900;
  w.app->branchReview.openBranchReview();
  EXPECT_TRUE(w.br().branchReviewOpen);
  EXPECT_TRUE(w.br().branchReviewLoading);
  w.frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchBranchReviewLoading")));
  ASSERT_TRUE(w.finish("ai.branch-review.bases"));
  EXPECT_TRUE(w.started("ai.branch-review.receipt"));
  EXPECT_TRUE(w.started("ai.branch-review.scope")) << "both run side by side";
  EXPECT_EQ(w.br().branchReviewBase, "main");
  EXPECT_EQ(w.br().branchReviewBaseLabel, msg::T("workbenchBranchReviewBaseDefault", {msg::Arg("ref", "main")}));
  // Finishes the scope ahead of the receipt, the reverse of openLoaded, to show that neither waits
  // for the other.
  ASSERT_TRUE(w.finish("ai.branch-review.scope"));
  ASSERT_TRUE(w.finish("ai.branch-review.receipt"));
  EXPECT_FALSE(w.br().branchReviewLoading);
  EXPECT_FALSE(w.started("ai.branch-review.fingerprint")) << "no receipt, nothing to check";
  w.frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchBranchReviewScope", {msg::Arg("commits", "3"), msg::Arg("files", "4"),
                                                             msg::Arg("size", formatBytes(900))})));
  EXPECT_FALSE(w.probe(msg::T("workbenchBranchReviewTruncated")));
  EXPECT_TRUE(w.probe(msg::T("workbenchBranchReviewRange", {msg::Arg("base", "main"), msg::Arg("head", "topic")})));
  EXPECT_TRUE(w.probe(msg::T("workbenchBranchReviewAsk"))->Enabled);

  // The base chosen by hand survives closing and reopening; another repository starts empty.
  w.click("branch-review-base:" + w.br().branchReviewBaseLabel);
  // The list of options is drawn after the click on the base button, so its rows can be probed
  // only once further frames have run.
  w.frames();
  ASSERT_TRUE(w.probe("branch-review-option:dev"));
  w.click("branch-review-option:dev");
  EXPECT_EQ(w.br().branchReviewBase, "dev");
  ASSERT_TRUE(w.finish("ai.branch-review.scope"));
  // The reloaded bases still suggest "main". Finding "dev" afterwards shows that the choice made
  // by hand beats the suggestion for the same repository.
  w.br().closeBranchReview();
  w.app->branchReview.openBranchReview();
  ASSERT_TRUE(w.finish("ai.branch-review.bases"));
  EXPECT_EQ(w.br().branchReviewBase, "dev");
  EXPECT_EQ(w.br().branchReviewScope.Base, "dev") << "kept while the scope reloads";
  w.host->tasks.clear();
  w.app->shown().gitRepo.ID = "/other";
  w.app->branchReview.openBranchReview();
  EXPECT_TRUE(w.br().branchReviewBase.empty());
  EXPECT_TRUE(w.br().branchReviewScope.Base.empty());
  EXPECT_EQ(w.br().branchReviewRepoID, "/other");
}

TEST(BranchReview, NoBaseNoCapabilityAndFailedLoads) {
  {
    Reviews<> w;
    w.app->shown().gitRepo.Bare = true;
    w.app->branchReview.openBranchReview();
    EXPECT_FALSE(w.br().branchReviewOpen) << "a bare repository has no branch to review";
  }
  {
    Reviews<PlainAI> w;
    w.app->branchReview.openBranchReview();
    EXPECT_EQ(w.br().branchReviewLoadErr, msg::T("workbenchReviewUnavailable"));
    EXPECT_FALSE(w.br().branchReviewLoading);
    w.frames();
    EXPECT_FALSE(w.probe(msg::T("workbenchBranchReviewAsk"))->Enabled);
  }
  {
    Reviews<> w;
    // With no base to compare against, no scope load is started. The dialog shows the missing base
    // and keeps its button disabled.
    w.ai->bases.Options = {};
    w.app->branchReview.openBranchReview();
    ASSERT_TRUE(w.finish("ai.branch-review.bases"));
    EXPECT_FALSE(w.started("ai.branch-review.scope"));
    w.frames();
    EXPECT_TRUE(w.probe(msg::T("workbenchBranchReviewNoBase")));
    EXPECT_FALSE(w.probe(msg::T("workbenchBranchReviewAsk"))->Enabled);
  }
  {
    Reviews<> w;
    w.ai->basesErr = apperr::New(apperr::Kind::GitNotRepo, "ai.review.branch", "no git repository");
    w.app->branchReview.openBranchReview();
    ASSERT_TRUE(w.finish("ai.branch-review.bases"));
    EXPECT_EQ(w.br().branchReviewLoadErr, errorText(w.ai->basesErr));
    EXPECT_EQ(w.app->errorCode, "git_not_repo") << "a failed bases load reaches the banner";
  }
  // Each refusal of the scope has its own text and code in the dialog and disables the button.
  // Unlike a failed bases load, it leaves the window's banner empty.
  struct Case {
    apperr::Kind code;
    std::string key;
  } scopes[] = {{apperr::Kind::ReviewBase, "errorsReviewBase"},
                {apperr::Kind::ReviewEmpty, "errorsReviewEmpty"},
                {apperr::Kind::GitUnrelated, "errorsGitUnrelated"},
                {apperr::Kind::ReviewUnsupported, "errorsReviewUnsupported"}};
  for (const Case& c : scopes) {
    Reviews<> w;
    w.ai->bases = twoBases();
    w.ai->scopeErr = apperr::New(c.code, "ai.review.branch", "refused");
    w.app->branchReview.openBranchReview();
    ASSERT_TRUE(w.finish("ai.branch-review.bases"));
    ASSERT_TRUE(w.finish("ai.branch-review.scope"));
    EXPECT_EQ(w.br().branchReviewLoadErr, msg::T(c.key)) << c.code;
    EXPECT_EQ(w.br().branchReviewErrCode, apperr::Name(c.code));
    EXPECT_EQ(w.app->errorCode, "") << "a scope failure stays in the dialog";
    w.frames();
    EXPECT_FALSE(w.probe(msg::T("workbenchBranchReviewAsk"))->Enabled) << c.code;
  }
}

TEST(BranchReview, StoredReceiptIsCheckedAgainstTheChosenBase) {
  {
    Reviews<> w;
    w.ai->bases = twoBases();
    // The chosen base is "main" while the receipt names "dev". Comparing the names settles it, so
    // no fingerprint is requested.
    w.ai->stored = receiptFor("dev");
    openLoaded(w);
    EXPECT_TRUE(w.br().branchReviewStale) << "made against another base: stale at once";
    EXPECT_FALSE(w.started("ai.branch-review.fingerprint"));
    EXPECT_EQ(w.app->toastMsg, "");
  }
  for (bool moved : {false, true}) {
    Reviews<> w;
    w.ai->bases = twoBases();
    w.ai->stored = receiptFor("main");
    // The digest equals the receipt's in both rounds. When moved, the head id 3333333 is the
    // single difference from 2222222bbbb, so a moved head alone has to make the receipt stale.
    w.ai->branchFingerprint = {"main", "1111111aaaa", "topic", moved ? "3333333" : "2222222bbbb",
                               std::string(64, 'f')};
    // Lands the loads one by one instead of calling openLoaded, because the check started by the
    // receipt is observed before the scope arrives.
    w.app->branchReview.openBranchReview();
    ASSERT_TRUE(w.finish("ai.branch-review.bases"));
    ASSERT_TRUE(w.finish("ai.branch-review.receipt"));
    EXPECT_TRUE(w.br().branchReviewChecking);
    ASSERT_TRUE(w.finish("ai.branch-review.fingerprint"));
    ASSERT_TRUE(w.finish("ai.branch-review.scope"));
    w.finishAll("ai.branch-review.fingerprint");  // the scope's own check of the receipt
    EXPECT_EQ(w.br().branchReviewStale, moved);
    EXPECT_EQ(w.app->toastMsg, "") << "only the footer's check announces";
    w.frames();
    EXPECT_TRUE(w.probe(msg::T("workbenchBranchReviewReceiptRestored")));
    EXPECT_EQ(w.probe("branch-review-stale") != nullptr, moved);
    EXPECT_TRUE(w.probe("0222222") == nullptr);
    EXPECT_TRUE(w.probe("2222222"));

    // Choosing another base drops the receipt made against this one.
    w.br().selectBranchReviewBase("dev");
    EXPECT_TRUE(w.br().branchReviewReceipt.Digest.empty());
    EXPECT_FALSE(w.br().branchReviewStale);
  }
}

TEST(BranchReview, FooterCheckAnnounces) {
  // A failed check counts as stale here, whereas the change review keeps its earlier mark on a
  // failure. Both kinds of staleness use the same toast.
  struct Case {
    bool fails, moved;
    std::string toast;
  } cases[] = {{false, false, "workbenchReviewFreshToast"},
               {false, true, "workbenchBranchReviewStaleToast"},
               {true, false, "workbenchBranchReviewStaleToast"}};
  for (const Case& c : cases) {
    Reviews<> w;
    w.ai->bases = twoBases();
    openLoaded(w);
    // Puts the receipt in by hand after the loads, so the sole check that runs is the one asked
    // for below. The argument true makes it announce its result.
    w.br().branchReviewReceipt = receiptFor("main");
    // The ids agree with the receipt and just the digest differs when moved, 'e' against 'f'.
    // Together with the test above this covers both parts of the comparison.
    w.ai->branchFingerprint = {"main", "1111111aaaa", "topic", "2222222bbbb", std::string(64, c.moved ? 'e' : 'f')};
    if (c.fails) w.ai->branchFingerprintErr = apperr::New(apperr::Kind::ReviewBase, "ai.review.branch", "gone");
    w.br().checkBranchReviewFreshness(true);
    ASSERT_TRUE(w.finish("ai.branch-review.fingerprint"));
    EXPECT_EQ(w.br().branchReviewStale, c.fails || c.moved);
    EXPECT_EQ(w.app->toastMsg, msg::T(c.toast));
    EXPECT_EQ(w.app->errorCode, "") << "a failed check only marks the receipt";
  }
}

// An answer with one finding of each sort: a verified one without an end line, placed at
// "src/parser.c:2", and an unverified one placed at "src/gone.c:4-9". Unverified is set by hand
// and has to agree with that list.
model::BranchReviewOutcome reviewed() {
  model::BranchReviewOutcome o;
  o.Text = "\n## Summary\nfine\n";
  o.Scope.Base = "main";
  o.Scope.Head = "topic";
  o.Scope.Commits = 2;
  o.Receipt = receiptFor("main");
  o.Findings = {{"src/parser.c", 2, 0, " lex has no definition ", true, ""},
                {"src/gone.c", 4, 9, "not in the diff", false, "path"}};
  o.Unverified = 1;
  return o;
}

TEST(BranchReview, ReviewStreamsAndLeavesFindingsAndReceipt) {
  Reviews<> w;
  w.ai->bases = twoBases();
  // The heading is split in the middle of a word, so the pieces must be joined without anything
  // between them: "## Sum" and "mary\n" give "## Summary\n". The tool event then replaces the
  // thought as status.
  w.ai->events = {ev("thought", " thinking "), ev("message", "## Sum"), ev("message", "mary\n"), ev("tool", "", " read ")};
  w.ai->branchOutcome = reviewed();
  openLoaded(w);
  w.br().sendBranchReview();
  ASSERT_TRUE(w.br().branchReviewBusy);
  EXPECT_TRUE(w.br().branchReviewCancel);
  w.br().sendBranchReview();
  EXPECT_EQ(w.count("ai.branch-review"), 1);
  w.frames();
  EXPECT_FALSE(w.probe("branch-review-base:" + w.br().branchReviewBaseLabel)->Enabled) << "no base change while reviewing";
  auto done = w.runWorkAside("ai.branch-review");
  w.host->DrainMain();
  EXPECT_EQ(w.br().branchReviewStream, "## Summary\n");
  EXPECT_EQ(w.br().branchReviewStatus, "read");
  w.frames();
  EXPECT_TRUE(w.probe("branch-review-stream"));
  done();
  EXPECT_FALSE(w.br().branchReviewBusy);
  EXPECT_FALSE(w.br().branchReviewCancel);
  EXPECT_EQ(w.br().branchReviewOutput, "## Summary\nfine");
  EXPECT_EQ(w.br().branchReviewFindings.size(), 2u);
  EXPECT_FALSE(w.br().branchReviewReceipt.Digest.empty());
  w.frames();
  const ProbeItem* verified = w.probe("branch-review-finding:src/parser.c:2");
  const ProbeItem* unverified = w.probe("branch-review-finding:src/gone.c:4-9");
  ASSERT_TRUE(verified);
  ASSERT_TRUE(unverified);
  // The verified flag decides whether a finding is a link, and the probe's Enabled reflects it.
  EXPECT_TRUE(verified->Enabled);
  EXPECT_FALSE(unverified->Enabled);
  EXPECT_TRUE(w.probe(msg::T("workbenchBranchReviewUnverified")));
  EXPECT_TRUE(w.probe(msg::T("workbenchBranchReviewUnverifiedCount", {msg::Arg("count", "1")})));
  EXPECT_FALSE(w.probe(msg::T("workbenchBranchReviewReceiptRestored"))) << "an answer is shown";

  // Unverified: plain text, a click does nothing.
  w.click("branch-review-finding:src/gone.c:4-9");
  EXPECT_TRUE(w.br().branchReviewOpen);
  EXPECT_FALSE(w.app->compare.compareOpen);
  w.click("branch-review-finding:src/parser.c:2");
  EXPECT_FALSE(w.br().branchReviewOpen);
  EXPECT_TRUE(w.app->compare.compareOpen);
  // The comparison opens on the receipt's ids, the old side being the base. The full id is kept
  // for the lookup and seven characters are shown.
  EXPECT_EQ(w.app->compare.compareOld, "1111111aaaa");
  EXPECT_EQ(w.app->compare.compareOldShort, "1111111");
  EXPECT_EQ(w.app->compare.compareNewShort, "2222222");
}

TEST(BranchReview, AFailedReviewWithAnAuthCodeLinksTheSettings) {
  Reviews<> w;
  w.ai->bases = twoBases();
  // The fake returns this text along with the auth error. The half answer stays readable in the
  // dialog next to the error, and the banner carries the same code.
  w.ai->branchOutcome.Text = " half ";
  w.ai->branchErr = apperr::New(apperr::Kind::AIAuth, "ai.review.branch", "sign in");
  openLoaded(w);
  w.br().sendBranchReview();
  w.stream("ai.branch-review");
  EXPECT_EQ(w.br().branchReviewErrCode, "ai_auth");
  EXPECT_EQ(w.br().branchReviewErrText, errorText(w.ai->branchErr));
  EXPECT_EQ(w.br().branchReviewOutput, "half");
  EXPECT_EQ(w.app->errorCode, "ai_auth");
  w.frames();
  ASSERT_TRUE(w.probe(msg::T("workbenchAIOpenSettings")));
  w.clickLast(msg::T("workbenchAIOpenSettings"));
  EXPECT_EQ(w.app->settingsWindow.settingsTab, SettingsTab::AI);
}

// An opening while a review runs starts over: the older run's events and
// result land on nothing, and its end cannot take the newer run's Cancel.
TEST(BranchReview, ASupersededRunCannotWipeTheCurrentOne) {
  Reviews<> w;
  w.ai->bases = twoBases();
  w.ai->events = {ev("message", "old run text")};
  w.ai->branchOutcome = reviewed();
  openLoaded(w);
  w.br().sendBranchReview();
  auto oldDone = w.runWorkAside("ai.branch-review");  // its events wait on the queue
  w.app->branchReview.openBranchReview();
  // Unlike the change review, which keeps its run when reopened, this dialog lets go of it at once
  // and is ready to send again.
  EXPECT_FALSE(w.br().branchReviewBusy);
  ASSERT_TRUE(w.finish("ai.branch-review.bases"));
  ASSERT_TRUE(w.finish("ai.branch-review.scope"));
  // The old events are drained after the new bases and scope have landed, in a dialog that looks
  // ready. Just the identity of the run can tell that they are out of date.
  w.host->DrainMain();
  EXPECT_TRUE(w.br().branchReviewStream.empty()) << "the old run's events are ignored";
  // The new run gets no events, so text found in the stream or the output before its end could
  // stem just from the old run.
  w.ai->events = {};
  w.br().sendBranchReview();
  ASSERT_TRUE(w.br().branchReviewBusy);
  // The older completion arrives while the newer run is busy, carrying a full outcome. Busy flag,
  // cancel function, output and findings all have to stay as the newer run set them.
  oldDone();
  EXPECT_TRUE(w.br().branchReviewBusy) << "the older run's end leaves the newer run running";
  EXPECT_TRUE(w.br().branchReviewCancel);
  EXPECT_TRUE(w.br().branchReviewOutput.empty());
  EXPECT_TRUE(w.br().branchReviewFindings.empty());
  w.br().sendBranchReview();
  EXPECT_EQ(w.count("ai.branch-review"), 1) << "no second send while the newer run goes on";
  w.stream("ai.branch-review");
  EXPECT_FALSE(w.br().branchReviewBusy);
  EXPECT_EQ(w.br().branchReviewFindings.size(), 2u);
}

TEST(BranchReview, LoadsThatNoLongerBelongAreDropped) {
  struct Case {
    std::string name, task;
    std::function<void(Reviews<>&)> meanwhile;
  } cases[] = {
      {"bases, reopened", "ai.branch-review.bases", [](Reviews<>& w) { w.app->branchReview.openBranchReview(); }},
      {"bases, closed", "ai.branch-review.bases", [](Reviews<>& w) { w.br().closeBranchReview(); }},
      {"bases, repository switched", "ai.branch-review.bases",
       [](Reviews<>& w) { w.app->shown().gitRepo.ID = "/other"; }},
      {"scope, base changed", "ai.branch-review.scope", [](Reviews<>& w) { w.br().branchReviewBase = "dev"; }},
      {"scope, reopened", "ai.branch-review.scope", [](Reviews<>& w) { w.app->branchReview.openBranchReview(); }},
  };
  for (const Case& c : cases) {
    Reviews<> w;
    w.ai->bases = twoBases();
    w.app->branchReview.openBranchReview();
    // The scope task exists only after the bases have landed, so those cases first move the dialog
    // that far and then interfere.
    if (c.task == "ai.branch-review.scope") {
      ASSERT_TRUE(w.finish("ai.branch-review.bases"));
    }
    c.meanwhile(w);
    // Finishes the oldest task of that name. After a reopening a second bases load waits behind it
    // and is left unfinished, so options found below would have come from the outdated load.
    ASSERT_TRUE(w.finishAt(c.task, 0)) << c.name;
    if (c.task == "ai.branch-review.bases") {
      EXPECT_TRUE(w.br().branchReviewBases.Options.empty()) << c.name;
      EXPECT_FALSE(w.started("ai.branch-review.scope")) << c.name;
    } else {
      EXPECT_TRUE(w.br().branchReviewScope.Base.empty()) << c.name;
    }
  }
  // The receipt loses to a review that finished first.
  Reviews<> w;
  w.ai->bases = twoBases();
  w.ai->stored = receiptFor("main");
  w.ai->branchOutcome = reviewed();
  // Digest '9' sets the finished review's receipt apart from the stored one with 'f'. The stored
  // receipt is loaded last on purpose and must not replace the newer result.
  w.ai->branchOutcome.Receipt.Digest = std::string(64, '9');
  w.app->branchReview.openBranchReview();
  ASSERT_TRUE(w.finish("ai.branch-review.bases"));
  ASSERT_TRUE(w.finish("ai.branch-review.scope"));
  w.br().sendBranchReview();
  w.stream("ai.branch-review");
  ASSERT_TRUE(w.finish("ai.branch-review.receipt"));
  EXPECT_EQ(w.br().branchReviewReceipt.Digest, std::string(64, '9'));
}

TEST(BranchReview, HiddenWhileAnotherRepositoryIsShown) {
  Reviews<> w;
  w.ai->bases = twoBases();
  openLoaded(w);
  w.frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchBranchReviewTitle")));
  // Drawing depends on the shown repository being the one the dialog was opened for. The open flag
  // stays set, so returning to "/repo" brings the dialog back without a new load.
  w.app->shown().gitRepo.ID = "/other";
  w.frames();
  EXPECT_FALSE(w.probe(msg::T("workbenchBranchReviewTitle")));
  EXPECT_TRUE(w.br().branchReviewOpen) << "hidden, not closed";
  w.app->shown().gitRepo.ID = "/repo";
  w.frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchBranchReviewTitle")));
}

// In a window too narrow to dock the AI rail, the rail is a column over the
// page that keeps the focus; a dialog opened from it above that column still
// gets its buttons' presses.
TEST(BranchReview, BothReviewsSendFromTheirButtonOverTheRailsColumn) {
  // The narrower width is what turns the rail into a column; at the default width this test would
  // not reach the case it is about.
  Reviews<> w(std::make_shared<FakeReviews>(), 1100, 760);
  w.ai->bases = twoBases();
  w.ai->map.Changes = {change("src/a.c", "src")};
  w.app->aiPane.toggleAIRail();
  w.host->tasks.clear();
  w.frames();
  const ImGuiWindow* column = ImGui::FindWindowByName("##ai-overlay");
  // Guards the setup: without an active column the clicks below would pass without having tested
  // anything over it.
  ASSERT_TRUE(column && column->Active) << "the rail is docked at this width";
  openLoaded(w);
  w.frames();
  ASSERT_TRUE(w.probe("overlay:branch-review"));
  w.clickLast(msg::T("workbenchBranchReviewAsk"));
  EXPECT_EQ(w.count("ai.branch-review"), 1);
  EXPECT_TRUE(w.br().branchReviewBusy);
  w.br().closeBranchReview();
  // Removes the first review's tasks, so the second half starts with an empty list and its count
  // belongs to the change review.
  w.host->tasks.clear();

  w.app->changeReview.openReview();
  ASSERT_TRUE(w.finish("ai.review.map"));
  w.clickLast(msg::T("workbenchReviewAsk"));
  EXPECT_EQ(w.count("ai.review"), 1);
  EXPECT_TRUE(w.cr().reviewBusy);
  EXPECT_TRUE(w.app->aiPane.aiRailOpen) << "the rail stays under the dialogs";
}

TEST(BranchReview, CommitButtonsOpenTheHistory) {
  Reviews<> w;
  w.ai->bases = twoBases();
  // The receipt is stale, being made against "dev", yet its commits can still be opened. The
  // button is labelled with the first seven characters of the head's id.
  w.ai->stored = receiptFor("dev");
  openLoaded(w);
  w.host->tasks.clear();
  w.click("2222222");
  EXPECT_FALSE(w.br().branchReviewOpen);
  EXPECT_EQ(w.app->workbench.workbenchTab, WorkbenchTab::History);
  EXPECT_TRUE(w.started("git.commit-detail"));
}

TEST(BranchReview, HistoryTabChipOnlyWithAnAgentService) {
  for (bool withAI : {true, false}) {
    Reviews<> w(withAI ? std::make_shared<FakeReviews>() : nullptr);
    // Drops just the test's handle. Whether the window has an agent service was settled by the
    // constructor's argument.
    w.ai = nullptr;
    w.app->showWorkbenchTab(WorkbenchTab::History);
    w.host->tasks.clear();
    w.frames();
    EXPECT_EQ(w.probe(msg::T("workbenchBranchReview")) != nullptr, withAI);
    if (!withAI) continue;
    w.click(msg::T("workbenchBranchReview"));
    EXPECT_TRUE(w.app->branchReview.branchReviewOpen);
  }
}

// [SECTION] Selections

// A review's selection belongs to the text it was made in: the answer that
// replaces the stream, and the next run, start with none; a selection of the
// stream would otherwise paint and copy bytes of the answer.
// A finished answer is a markdown document, drawn as the other markdown views
// draw theirs: "## Summary" is a heading and "- a" a list item, not monospace text.
TEST(ReviewMarkdown, TheFinishedAnswerIsDrawnAsMarkdown) {
  // Looks at the parsed document instead of the drawn picture: block 0 must be a heading of level
  // two whose first span is "Summary", and block 1 must carry the bullet. A missing state or fewer
  // than two blocks counts as not parsed.
  auto headingThenItem = [](const MarkdownOptions& o) {
    if (!o.State || o.State->doc.Blocks.size() < 2) return false;
    const MarkdownBlock& head = o.State->doc.Blocks[0];
    const MarkdownBlock& item = o.State->doc.Blocks[1];
    return head.K == MarkdownBlock::Heading && head.Level == 2 && !head.Spans.empty() &&
           head.Spans[0].Text == "Summary" && item.Marker == "\u2022";
  };
  {
    SCOPED_TRACE("change review");
    Reviews<> w;
    w.ai->map.Changes = {change("src/a.c", "src")};
    w.ai->outcome = outcomeWithReceipt("## Summary\n- a\n");
    w.app->changeReview.openReview();
    ASSERT_TRUE(w.finish("ai.review.map"));
    w.cr().reviewAsk();
    ASSERT_TRUE(w.finish("ai.review"));
    w.frames();
    EXPECT_TRUE(headingThenItem(w.cr().reviewMarkdown));
  }
  {
    SCOPED_TRACE("branch review");
    Reviews<> w;
    w.ai->bases = twoBases();
    w.ai->branchOutcome = reviewed();
    w.ai->branchOutcome.Text = "## Summary\n- a\n";
    openLoaded(w);
    w.br().sendBranchReview();
    ASSERT_TRUE(w.finish("ai.branch-review"));
    w.frames();
    EXPECT_TRUE(headingThenItem(w.br().branchReviewMarkdown));
  }
}

TEST(ReviewSelection, TheAnswerAndTheNextRunStartWithoutTheOldSelection) {
  struct Case {
    const char* name;
    std::function<void(Reviews<>&)> open, send;
    std::function<TextSelector&(Reviews<>&)> sel;
    // Returns the string the dialog shows at that moment, the stream while busy and the answer
    // afterwards. It is a reference into the dialog, so it has to be asked for again after each
    // change of state.
    std::function<const std::string&(Reviews<>&)> shown;
    const char* task;
  } cases[] = {
      {"change review",
       [](Reviews<>& w) {
         w.ai->map.Changes = {change("src/a.c", "src")};
         w.app->changeReview.openReview();
         ASSERT_TRUE(w.finish("ai.review.map"));
       },
       [](Reviews<>& w) { w.cr().reviewAsk(); }, [](Reviews<>& w) -> TextSelector& { return w.cr().reviewTextSelection; },
       [](Reviews<>& w) -> const std::string& { return w.cr().reviewBusy ? w.cr().reviewStream : w.cr().reviewOutput; },
       "ai.review"},
      {"branch review", [](Reviews<>& w) { openLoaded(w); }, [](Reviews<>& w) { w.br().sendBranchReview(); },
       [](Reviews<>& w) -> TextSelector& { return w.br().branchReviewTextSelection; },
       [](Reviews<>& w) -> const std::string& {
         return w.br().branchReviewBusy ? w.br().branchReviewStream : w.br().branchReviewOutput;
       },
       "ai.branch-review"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reviews<> w;
    // Both fakes are prepared for both cases, since the loop is shared and each dialog reads just
    // its own part.
    w.ai->bases = twoBases();
    w.ai->branchOutcome = reviewed();
    w.ai->events = {ev("message", "streamed text of the answer\n")};
    w.ai->outcome = outcomeWithReceipt("the final answer");
    c.open(w);
    auto selectShown = [&] {
      const std::string& text = c.shown(w);
      ASSERT_FALSE(text.empty());
      // Presents the shown text as a single row, so selecting everything covers the whole string.
      // The view refers to the dialog's own text and is used while that text is unchanged.
      c.sel(w).selectAll(TextRows{1, [&text](int, int, std::string_view& t) {
                                    t = text;
                                    return true;
                                  }});
      // Confirms that there is a selection to lose. Without it, the expectations that none remains
      // would hold trivially.
      ASSERT_TRUE(c.sel(w).hasSelection());
    };
    c.send(w);
    auto done = w.runWorkAside(c.task);
    // The streamed text must have landed before the selection is made, because an empty stream
    // offers nothing to select.
    w.host->DrainMain();
    selectShown();
    done();
    EXPECT_FALSE(c.sel(w).hasSelection()) << "the answer replaced the stream";
    selectShown();
    c.send(w);
    // Checked right after sending, before any event or completion, so the start of the run itself
    // has to drop the selection.
    EXPECT_FALSE(c.sel(w).hasSelection()) << "a new run";
  }
}

}  // namespace
}  // namespace fq::views::review_test
