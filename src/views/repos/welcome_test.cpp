// Tests of the welcome page, the operation banner with its plan editor, and
// the first-run onboarding: their rules, and what a headless frame draws.
#include "views/repos/welcome.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "locales/catalog_gen.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::welcome_test {
namespace {


// Overrides nothing, because the tests only need the Projects service to be present: a non-null
// pointer is enough to switch the welcome card to its rail variant.
class RailProjects : public ports::ProjectsAPI {};

// A window whose repository service answers nothing ("not configured").
struct NoGit {};

// The headless window the tests share. Tasks queued while it was being made are dropped, so the
// frames a test draws start from the state that test sets and not from start-up work.
struct Window : testing::Windowed<testing::AppBench<NoGit>> {
  explicit Window(bool rail = false) : Windowed(1280, 900, Clocks::Real, withRail(rail)) { host->tasks.clear(); }
  static ports::Services withRail(bool rail) {
    ports::Services s;
    if (rail) s.Projects = std::make_shared<RailProjects>();
    return s;
  }
  // Puts a repository on screen by writing the state directly, since the git service here answers
  // nothing. ID and Root get the same path, and the recent list is marked as loaded although it
  // stays empty.
  void open() {
    app->shown().gitRepo.ID = app->shown().gitRepo.Root = "/repo";
    app->shown().gitRepo.Name = "repo";
    app->workbench.gitRecentLoaded = true;
  }
  // Hands out the editable operation of the shown repository's status. A change made through it
  // reaches the probes only once Frames has drawn again.
  model::Operation& op() { return app->shown().gitStatus.edit().Operation; }
  void Frames(int n = 3) { frames(n); }
};

// The rows fix which rule wins when several apply. A bisect keeps its own hint even with 3
// conflicts, and conflicts come before an edit stop. An edit stop counts only while Stopped,
// trimmed and compared without case, equals the head: "abc" matches "ABC", but against "def" the
// rebase falls back to naming its current step. The edit hint names the trimmed Detail, or without
// one the first 12 characters of Stopped in their own case, so " ABCDEF0123456789 " reads
// ABCDEF012345.
TEST(OperationRules, HintByKindAndState) {
  struct Case {
    std::string kind;
    int conflicts;
    std::string detail, stopped;
    bool editStop, bisectRun;
    std::string head, want;
  } cases[] = {
      {"", 0, "", "", false, false, "", ""},
      {"bisect", 3, "", "", false, false, "", msg::T("workbenchOperationHintBisect")},
      {"bisect", 0, "", "", false, true, "", msg::T("workbenchBisectRunBannerHint")},
      {"merge", 2, "", "", false, false, "", msg::T("workbenchOperationHintConflicts")},
      {"cherry-pick", 0, "pick abc", "", false, false, "", msg::T("workbenchOperationHintContinue")},
      {"rebase", 1, "pick abc", "", true, false, "", msg::T("workbenchOperationHintConflicts")},
      {"rebase", 0, "", " ABCDEF0123456789 ", true, false, "abcdef0123456789",
       "Stopped for edit at ABCDEF012345. Split the commit or amend it, then continue."},
      {"am", 0, " edit 1234 ", "abc", true, false, "ABC", "Stopped for edit at edit 1234. Split the commit or amend it, then continue."},
      {"rebase", 0, " pick 1234 x ", "abc", true, false, "def",
       "Current step: pick 1234 x. Continue finishes it; Abort cancels the rebase."},
      {"rebase", 0, "", "", false, false, "", msg::T("workbenchOperationHintContinue")},
  };
  for (const Case& c : cases) {
    model::Operation op;
    op.Kind = c.kind;
    op.Conflicts = c.conflicts;
    op.Detail = c.detail;
    op.Stopped = c.stopped;
    op.EditStop = c.editStop;
    EXPECT_EQ(operationHint(op, c.head, c.bisectRun), c.want) << c.kind << "|" << c.detail << "|" << c.stopped;
  }
  // Step alone adds nothing to the label: with Step 3 and Total still 0 the name stands bare, and
  // Total 7 turns it into "3/7".
  model::Operation op;
  op.Step = 3;
  EXPECT_EQ(operationBannerLabel("Rebase in progress", op), "Rebase in progress");
  op.Total = 7;
  EXPECT_EQ(operationBannerLabel("Rebase in progress", op), "Rebase in progress 3/7");
}

TEST(OperationRules, VerbButtonsHideTheirOwnVerb) {
  // Cuts the shared catalogue prefix off each key, so "workbenchRebaseTodoKeep" is compared as
  // "Keep". The order of the buttons is checked too.
  auto keys = [](const std::string& line) {
    std::vector<std::string> out;
    for (const RebaseTodoAction& a : rebaseTodoActions(line)) out.push_back(a.key.substr(std::string("workbenchRebaseTodo").size()));
    return out;
  };
  using V = std::vector<std::string>;
  // A dropped line offers one button, the one that brings it back; the other verbs appear only on
  // lines that are kept.
  EXPECT_EQ(keys("d 1234 gone"), V{"Keep"});
  EXPECT_EQ(keys("  DROP 1234"), V{"Keep"});
  // Every choice but pick has the way back to pick.
  EXPECT_EQ(keys("s 1234 x"), (V{"Drop", "Reword", "Edit", "Fixup", "Pick"}));
  EXPECT_EQ(keys("Squash 1234 x"), (V{"Drop", "Reword", "Edit", "Fixup", "Pick"}));
  EXPECT_EQ(keys("pick 1234 x"), (V{"Drop", "Squash", "Reword", "Edit", "Fixup"}));
  EXPECT_EQ(keys("r 1"), (V{"Drop", "Squash", "Edit", "Fixup", "Pick"}));
  EXPECT_EQ(keys("e 1"), (V{"Drop", "Squash", "Reword", "Fixup", "Pick"}));
  EXPECT_EQ(keys("fixup 1"), (V{"Drop", "Squash", "Reword", "Edit", "Pick"}));
  // The verb ends at a tab as well as at a space, and leading whitespace is skipped.
  EXPECT_EQ(rebaseTodoVerb("\tPick\t12 x"), "pick");
}

// A reword queued for a line waits at an edit stop git is told of: the plan
// shows and offers it as the reword the user chose, not as an edit.
TEST(OperationRules, AQueuedRewordShowsAsTheRewordChosen) {
  std::vector<std::string> keys;
  // Compares the verbs and not the keys. Although the line says "edit", the missing button is
  // reword and edit is on offer, as for a line that reads "reword".
  for (const RebaseTodoAction& a : rebaseTodoActions("edit 2222bbbb # second", true)) keys.push_back(a.verb);
  EXPECT_EQ(keys, (std::vector<std::string>{"drop", "squash", "edit", "fixup", "pick"}));
  // Only the verb is replaced, so indentation and the tab after "e" survive. The flag matters only
  // on an edit line: a pick stays a pick even when it is set.
  struct Case {
    std::string line;
    bool queued;
    std::string shown;
  } cases[] = {
      {"edit 2222bbbb # second", true, "reword 2222bbbb # second"},
      {"  e\t2222bbbb", true, "  reword\t2222bbbb"},
      {"edit 2222bbbb # second", false, "edit 2222bbbb # second"},
      {"pick 2222bbbb # second", true, "pick 2222bbbb # second"},
  };
  for (const Case& c : cases) EXPECT_EQ(rebasePlanLineShown(c.line, c.queued), c.shown) << c.line;
}

TEST(OperationBanner, MergeWithConflictsHoldsContinueAndAbortAsks) {
  Window w;
  w.open();
  w.op().Kind = "merge";
  w.op().Conflicts = 2;
  w.Frames();
  EXPECT_TRUE(w.probe("Merge in progress"));
  EXPECT_TRUE(w.probe("2 conflicting files"));
  EXPECT_TRUE(w.probe(msg::T("workbenchRerereOpen")));
  // Points into the probes of the frames just drawn, so it is read before the next Frames call and
  // looked up afresh after it.
  const ProbeItem* cont = w.probe(msg::T("workbenchContinue"));
  ASSERT_TRUE(cont);
  EXPECT_FALSE(cont->Enabled);
  EXPECT_TRUE(w.probe(msg::T("workbenchOperationHintConflicts")));
  EXPECT_FALSE(w.probe(msg::T("workbenchSplitRebaseAction")));

  // The same window moves on to a rebase without conflicts: Continue becomes enabled, the rerere
  // button goes away and Skip appears.
  w.op().Conflicts = 0;
  w.op().Kind = "rebase";
  w.op().Step = 3;
  w.op().Total = 7;
  w.Frames();
  EXPECT_TRUE(w.probe("Rebase in progress 3/7"));
  EXPECT_FALSE(w.probe(msg::T("workbenchRerereOpen")));
  ASSERT_TRUE(w.probe(msg::T("workbenchContinue")));
  EXPECT_TRUE(w.probe(msg::T("workbenchContinue"))->Enabled);
  EXPECT_TRUE(w.probe(msg::T("workbenchOperationSkip")));
}

TEST(OperationBanner, BisectRunShowsOnlyItsCancel) {
  Window w;
  w.open();
  w.op().Kind = "bisect";
  // The run is recorded against a repository by ID, so it has to name the one on screen for this
  // banner to show it.
  w.app->bisectRun.bisectRunRepo = w.app->shownRepo().ID;
  w.app->bisectRun.bisectRunRunning = true;
  w.Frames();
  EXPECT_TRUE(w.probe(msg::T("workbenchBisectRunBanner")));
  EXPECT_TRUE(w.probe(msg::T("workbenchBisectRunCancel")));
  EXPECT_FALSE(w.probe(msg::T("workbenchAbort")));
  EXPECT_FALSE(w.probe(msg::T("workbenchBisectGood")));
  // With the run over, the manual verdicts and Abort return. Continue stays absent, as a bisect
  // moves on by its verdicts.
  w.app->bisectRun.bisectRunRunning = false;
  w.Frames();
  for (const char* k : {"workbenchBisectGood", "workbenchBisectBad", "workbenchBisectSkip", "workbenchAbort"})
    EXPECT_TRUE(w.probe(msg::T(k))) << k;
  EXPECT_FALSE(w.probe(msg::T("workbenchContinue")));
}

TEST(OperationBanner, PlanListsEightAndTheRestAsMore) {
  Window w;
  w.open();
  w.op().Kind = "rebase";
  // Eleven entries, 1000 to 1010, with 1002 as the only drop. Eight rows show 1000 to 1007, which
  // leaves 11 - 8 = 3 for the "more" line.
  for (int i = 0; i < 11; ++i) w.op().Todos.push_back((i == 2 ? "drop " : "pick ") + std::to_string(1000 + i) + " c");
  w.Frames();
  EXPECT_TRUE(w.probe("todo:pick 1007 c"));
  EXPECT_FALSE(w.probe("todo:pick 1008 c"));
  EXPECT_TRUE(w.probe("+3 more"));
  std::vector<const ProbeItem*> downs, ups, keeps;
  for (const ProbeItem& p : w.app->probe) {
    if (p.Label == msg::T("workbenchRebaseTodoDown")) downs.push_back(&p);
    if (p.Label == msg::T("workbenchRebaseTodoUp")) ups.push_back(&p);
    if (p.Label == msg::T("workbenchRebaseTodoKeep")) keeps.push_back(&p);
  }
  ASSERT_EQ(downs.size(), 8u);
  EXPECT_TRUE(downs[7]->Enabled) << "the eighth row is not the plan's last";
  // The first row has nowhere to go up, and the single drop line accounts for the single Keep
  // button.
  EXPECT_FALSE(ups[0]->Enabled);
  EXPECT_EQ(keeps.size(), 1u);

  // Two entries fit within the visible rows, so the last row is now also the plan's last and its
  // Down is disabled.
  w.op().Todos.resize(2);
  w.Frames();
  // The collected pointers belong to the earlier frame's probes and must go before the new ones
  // are gathered.
  downs.clear();
  for (const ProbeItem& p : w.app->probe)
    if (p.Label == msg::T("workbenchRebaseTodoDown")) downs.push_back(&p);
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_FALSE(downs[1]->Enabled);
}

TEST(Welcome, CardVariantsByRailAndRecentList) {
  {
    Window w;
    w.app->workbench.gitRecentLoaded = true;
    w.Frames();
    EXPECT_TRUE(w.probe(msg::T("welcomeOpenBody")));
    EXPECT_TRUE(w.probe(msg::T("workbenchClone")));
    // The keys are named as this desktop names them.
    EXPECT_TRUE(w.probe(locales::WelcomeOpenHint("Ctrl+Shift+G", "Ctrl+K")));
    const ProbeItem* card = w.probe("welcomeCard");
    ASSERT_TRUE(card);
    EXPECT_FLOAT_EQ(card->W, 520);
  }
  {
    Window w;
    w.app->workbench.gitRecentLoaded = true;
    // The second entry has no branch and is listed all the same. A filled list takes the place of
    // the introductory text.
    w.app->workbench.gitRecent = {{"/src/alpha", "alpha", "main", {}}, {"/src/beta", "beta", "", {}}};
    w.Frames();
    EXPECT_TRUE(w.probe(msg::T("workbenchRecent")));
    EXPECT_TRUE(w.probe("recent:/src/alpha"));
    EXPECT_TRUE(w.probe("recent:/src/beta"));
    EXPECT_FALSE(w.probe(msg::T("welcomeOpenBody")));
  }
  {
    // With a rail the recent list is left out even when it has entries, and the card narrows from
    // 520 to 440.
    Window w(true);
    w.app->workbench.gitRecentLoaded = true;
    w.app->workbench.gitRecent = {{"/src/alpha", "alpha", "main", {}}};
    w.Frames();
    EXPECT_TRUE(w.probe(msg::T("welcomeRailBody")));
    EXPECT_FALSE(w.probe("recent:/src/alpha")) << "the rail lists the repositories";
    ASSERT_TRUE(w.probe("welcomeCard"));
    EXPECT_FLOAT_EQ(w.probe("welcomeCard")->W, 440);
  }
}

// Each of the first-run dialog's four choices is taken by keys alone: the
// keyboard starts on Open a repository, Tab and Shift+Tab reach the others.
TEST(Onboarding, EveryChoiceIsReachedByTabAndTakenByEnter) {
  constexpr int kEnter = 257, kTab = 258;
  struct Case {
    // Steps from the button focused at the start. Forward come Skip and then New repository; one
    // step back wraps round to Clone.
    int tabs;  // below 0: Shift+Tab
    const char* focused;
    bool picker, newRepository, clone;
  } cases[] = {
      {0, "onboardingOpenRepo", true, false, false},
      {1, "onboardingSkip", false, false, false},
      {-1, "onboardingClone", false, false, true},
      {2, "workbenchNewRepository", false, true, false},
  };
  for (const Case& c : cases) {
    // Each case needs a window of its own, because taking a choice closes the dialog for good in
    // that window.
    Window w;
    w.app->onboarding.MaybeShowOnboarding();
    w.Frames();
    EXPECT_TRUE(w.probe("keyFocus:" + msg::T("onboardingOpenRepo"))) << c.focused;
    // Frames are drawn after each press, so the focus has moved before the next Tab arrives.
    for (int i = 0; i < std::abs(c.tabs); ++i) {
      w.gui.Press(kTab, false, c.tabs < 0);
      w.Frames();
    }
    EXPECT_TRUE(w.probe("keyFocus:" + msg::T(c.focused))) << c.focused;
    w.gui.Press(kEnter);
    w.Frames();
    EXPECT_FALSE(w.app->onboarding.onboardingOpen) << c.focused;
    // The host records the title of each folder picker asked for, so the count shows whether one
    // opened.
    EXPECT_EQ(w.host->pickTitles.size(), c.picker ? 1u : 0u) << c.focused;
    EXPECT_EQ(w.app->create.initRepoOpen, c.newRepository) << c.focused;
    EXPECT_EQ(w.app->create.cloneOpen, c.clone) << c.focused;
  }
}

TEST(Onboarding, OfferedOnceUntilAButtonIsPressed) {
  Window w;
  w.app->onboarding.MaybeShowOnboarding();
  EXPECT_TRUE(w.app->onboarding.onboardingOpen);
  w.Frames();
  EXPECT_TRUE(w.probe(msg::T("onboardingTitle")));
  EXPECT_TRUE(w.probe(msg::T("onboardingOpenRepo")));

  // The frame's own close: offered again by the next restoring window.
  w.app->onboarding.onboardingOpen = false;
  // Clearing the flag directly bypasses dismissOnboarding, so neither onboardingClosed nor the
  // OnboardingDone setting is set and the offer comes back.
  w.app->onboarding.MaybeShowOnboarding();
  EXPECT_TRUE(w.app->onboarding.onboardingOpen);
  EXPECT_FALSE(w.settings->cur.OnboardingDone);

  // A button: done for good, also when the settings write fails.
  w.settings->failNext = apperr::New(apperr::Kind::IO, "config.update", "disk full");
  w.app->onboarding.dismissOnboarding(false);
  EXPECT_FALSE(w.app->onboarding.onboardingOpen);
  EXPECT_TRUE(w.app->onboarding.onboardingClosed);
  // The setting could not be stored, so it is onboardingClosed, kept in the window's memory, that
  // holds the dialog back here.
  w.app->onboarding.MaybeShowOnboarding();
  EXPECT_FALSE(w.app->onboarding.onboardingOpen);

  Window second;
  second.app->onboarding.dismissOnboarding(true);
  EXPECT_TRUE(second.settings->cur.OnboardingDone);
  EXPECT_EQ(second.host->pickTitles.size(), 1u) << "the folder picker follows";
  Window third;
  // The third window never had a button pressed, so the stored setting alone has to suppress the
  // offer.
  third.app->ApplySettingsSnapshot(second.settings->cur);
  third.app->onboarding.MaybeShowOnboarding();
  EXPECT_FALSE(third.app->onboarding.onboardingOpen);

  // Enter presses "Open a repository": the first-run dialog needs no pointer.
  Window keys;
  keys.app->onboarding.MaybeShowOnboarding();
  keys.Frames();
  keys.gui.Press(257);
  keys.Frames();
  EXPECT_FALSE(keys.app->onboarding.onboardingOpen);
  EXPECT_EQ(keys.host->pickTitles, std::vector<std::string>{msg::T("workbenchOpenRepo")});

  Window shown;
  shown.open();
  shown.app->onboarding.MaybeShowOnboarding();
  EXPECT_FALSE(shown.app->onboarding.onboardingOpen) << "a window showing a repository is not offered it";
}

}  // namespace
}  // namespace fq::views::welcome_test
