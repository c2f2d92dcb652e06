// Tests of the split-commit composer: its rows and rules, the flow from the
// request to the split over a fake service, and what it draws, read headless.
#include "views/rewriting/split_commit.h"

#include <gtest/gtest.h>

#include <functional>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::split_commit_test {
namespace {

using testing::FindProbe;

model::Hunk hunk(const std::string& header, int added, int deleted) {
  model::Hunk h;
  h.Header = header;
  for (int i = 0; i < added; ++i) h.Lines.push_back({.Kind = '+', .Text = "a"});
  h.Lines.push_back({.Kind = ' ', .Text = "ctx"});
  for (int i = 0; i < deleted; ++i) h.Lines.push_back({.Kind = '-', .Text = "d"});
  return h;
}

model::Diff textDiff(const std::string& path, int hunks) {
  model::Diff d;
  d.Path = d.OldPath = d.NewPath = path;
  d.OldMode = d.NewMode = "100644";
  for (int i = 0; i < hunks; ++i) d.Hunks.push_back(hunk("@@ -" + std::to_string(i * 10 + 1) + " @@", 1, i));
  return d;
}

// a.txt with two hunks, a binary file, b.txt with one hunk and a deleted file.
model::CommitDetail detail() {
  model::CommitDetail c;
  c.Hash = "ABC123";
  c.Subject = " original subject ";
  c.Parents = {"p1"};
  c.Diffs.push_back(textDiff("a.txt", 2));
  model::Diff bin;
  bin.Path = "img.png";
  bin.Binary = true;
  c.Diffs.push_back(bin);
  c.Diffs.push_back(textDiff("b.txt", 1));
  model::Diff gone = textDiff("old.txt", 1);
  c.Diffs.push_back(gone);
  c.Files = {{"a.txt", "M"}, {"img.png", "M"}, {"b.txt", "M"}, {"old.txt", "D"}};
  return c;
}

TEST(SplitCommitRules, RowsReasonsAndTexts) {
  const auto rows = splitRowsFor(detail());
  std::vector<std::string> got;
  auto kind = [](splitRowKind k) {
    return k == splitRowKind::FileHeader ? "file" : k == splitRowKind::Hunk ? "hunk" : "whole";
  };
  for (const auto& r : rows)
    got.push_back(std::string(kind(r.Kind)) + ":" + r.Path + ":" + std::to_string(r.Hunk) + ":" + r.Reason);
  EXPECT_EQ(got,
            (std::vector<std::string>{
                "file:a.txt:-1:", "hunk:a.txt:0:", "hunk:a.txt:1:", "whole:img.png:-1:workbenchSplitCommitWholeBinary",
                "file:b.txt:-1:", "hunk:b.txt:0:", "whole:old.txt:-1:workbenchSplitCommitWholeDeleted"}));
  EXPECT_EQ(rows[0].HunkCount, 2);
  EXPECT_EQ(rows[0].Added, 2);
  EXPECT_EQ(rows[0].Deleted, 1);
  EXPECT_EQ(rows[2].Added, 1);
  EXPECT_EQ(rows[2].Deleted, 1);

  struct tc {
    std::function<void(model::Diff&)> edit;
    std::string want;
  };
  for (const auto& t : std::vector<tc>{
           {[](model::Diff& d) { d.Submodule = true; }, "workbenchSplitCommitWholeSubmodule"},
           {[](model::Diff& d) { d.OldPath = "was.txt"; }, "workbenchSplitCommitWholeRename"},
           {[](model::Diff& d) { d.NewFile = true; }, "workbenchSplitCommitWholeNew"},
           {[](model::Diff& d) { d.NewMode = "100755"; }, "workbenchSplitCommitWholeMode"},
           {[](model::Diff& d) { d.Hunks.clear(); }, "workbenchSplitCommitWholeFile"},
       }) {
    model::Diff d = textDiff("x", 1);
    t.edit(d);
    EXPECT_TRUE(splitMovesWhole(d, false)) << t.want;
    EXPECT_EQ(splitWholeReason(d, false), t.want);
  }
  EXPECT_FALSE(splitMovesWhole(textDiff("x", 1), false));

  EXPECT_EQ(splitStatText(3, 1), "+3 \xE2\x88\x92" "1");
  EXPECT_EQ(splitPreviewLine("  \n first line  \nsecond"), "first line");
  EXPECT_EQ(splitPreviewLine(" \n "), "");
}

TEST(SplitCommitRules, PlanHasOneSelectionPerFilePerGroup) {
  const auto rows = splitRowsFor(detail());
  // Rows: 1 a#0, 2 a#1, 3 img.png, 5 b#0, 6 old.txt.
  auto groups = splitPlanGroups(rows, {-1, 0, 0, 1, -1, -1, -1}, {" one ", "two\n"});
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].Message, "one");
  ASSERT_EQ(groups[0].Selections.size(), 1u);
  EXPECT_EQ(groups[0].Selections[0].Path, "a.txt");
  EXPECT_EQ(groups[0].Selections[0].HunkIndexes, (std::vector<int>{0, 1}));
  ASSERT_EQ(groups[1].Selections.size(), 1u);
  EXPECT_TRUE(groups[1].Selections[0].Whole);

  groups = splitPlanGroups(rows, {-1, 1, 0, -1, -1, -1, 0}, {"one", "two"});
  ASSERT_EQ(groups[0].Selections.size(), 2u);
  EXPECT_EQ(groups[0].Selections[0].HunkIndexes, (std::vector<int>{1}));
  EXPECT_EQ(groups[0].Selections[1].Path, "old.txt");
  EXPECT_EQ(groups[1].Selections[0].HunkIndexes, (std::vector<int>{0}));
}

class FakeGit : public ports::HistoryAPI, public ports::OperationsAPI, public ports::RewritingAPI {
 public:
  Result<model::CommitDetail> CommitDetail(const ctx::Context&, const std::string&, const std::string& rev) override {
    loaded.push_back(rev);
    if (detailErr) return detailErr;
    return detailValue;
  }
  Err SplitHeadCommit(const ctx::Context&, const std::string&, const model::SplitPlan& plan,
                      model::SplitResult& out) override {
    plans.push_back(plan);
    out = result;
    return splitErr;
  }
  Err ContinueOperation(const ctx::Context&, const std::string&) override {
    ++continued;
    return nullptr;
  }
  Result<std::string> CommitMessage(const ctx::Context&, const std::string&, const std::string&) override {
    return message;
  }
  model::CommitDetail detailValue = detail();
  std::string message = "original subject\nwrapped on two lines\n\n  body kept as typed\n";
  Err detailErr, splitErr;
  model::SplitResult result;
  std::vector<std::string> loaded;
  std::vector<model::SplitPlan> plans;
  int continued = 0;
};

struct Window : testing::Windowed<testing::AppBench<FakeGit>> {
  Window() : Windowed(1280, 900) {
    standIn("/repo");
    app->shown().gitStatus.edit().Head = "abc123";
  }
  void finish(const std::string& name) {
    if (!Windowed::finish(name)) ADD_FAILURE() << "no task " << name;
  }
  void editStop(const std::string& stopped) {
    auto& st = app->shown().gitStatus.edit();
    st.Operation.Kind = "rebase";
    st.Operation.EditStop = true;
    st.Operation.Stopped = stopped;
  }
  const SplitCommitDialog& d() { return app->split; }
};

TEST(SplitCommitComposer, WhoMayOpenIt) {
  Window w;
  EXPECT_TRUE(w.app->split.canSplitCommit(" ABC123 "));
  EXPECT_FALSE(w.app->split.canSplitCommit("def"));
  EXPECT_FALSE(w.app->split.canSplitCommit(" "));
  w.editStop("ABC123");
  EXPECT_FALSE(w.app->split.canSplitHead("abc123"));
  EXPECT_TRUE(w.app->split.canSplitRebaseHead("abc123"));
  w.app->reword.rebaseRewordPending["abc123"] = "new message";
  EXPECT_FALSE(w.app->split.canSplitCommit("abc123"));
  w.app->reword.rebaseRewordPending.clear();
  w.app->shown().gitStatus.edit().Operation.Conflicts = 1;
  EXPECT_FALSE(w.app->split.canSplitCommit("abc123"));
  w.app->shown().gitStatus.edit().Operation.Conflicts = 0;
  w.app->shown().gitStatus.edit().Head = "moved";
  EXPECT_FALSE(w.app->split.canSplitCommit("abc123"));
  w.app->shown().gitStatus.edit().Operation = {};
  w.app->shown().gitStatus.edit().Head = "abc123";
  w.app->shown().gitRepo.Bare = true;
  EXPECT_FALSE(w.app->split.canSplitCommit("abc123"));

  w.app->split.requestSplitCommit("abc123");
  EXPECT_FALSE(w.d().splitOpen);
  EXPECT_TRUE(w.host->tasks.empty());
}

TEST(SplitCommitComposer, ComposesRunsAndClosesWithAToast) {
  Window w;
  w.app->split.requestSplitCommit("abc123");
  ASSERT_TRUE(w.d().splitOpen);
  EXPECT_TRUE(w.d().splitLoading);
  EXPECT_EQ(w.d().splitMessageDraft.size(), 2u);
  w.frames();
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchSplitCommitLoading")));
  w.finish("git.commit.split.load");
  EXPECT_EQ(w.git->loaded, (std::vector<std::string>{"abc123"}));
  EXPECT_FALSE(w.d().splitLoading);
  EXPECT_EQ(w.d().splitSubject, "original subject");
  ASSERT_EQ(w.d().splitRows.size(), 7u);
  EXPECT_TRUE(w.d().splitBlocked.empty());

  // A header row is not selectable; a second click on the same group returns the row.
  w.app->split.splitToggle(0, 0);
  w.app->split.splitToggle(1, 0);
  w.app->split.splitToggle(1, 0);
  EXPECT_EQ(w.d().splitAssign, (std::vector<int>(7, -1)));
  w.app->split.splitToggle(1, 0);
  w.app->split.splitToggle(1, 1);
  EXPECT_EQ(w.d().splitAssign[1], 1);
  EXPECT_FALSE(w.d().splitChecks[1 * 2 + 0]);
  EXPECT_TRUE(w.d().splitChecks[1 * 2 + 1]);

  w.app->split.splitToggle(2, 0);
  EXPECT_FALSE(w.app->split.splitCanRun()) << "no messages yet";
  w.app->split.splitMessageDraft = {"first", "  "};
  EXPECT_FALSE(w.app->split.splitCanRun()) << "a draft of spaces is empty";
  w.app->split.splitMessageDraft[1] = "second";
  EXPECT_TRUE(w.app->split.splitCanRun());
  for (int r : {3, 5, 6}) w.app->split.splitToggle(r, 0);
  EXPECT_FALSE(w.app->split.splitCanRun()) << "nothing left for the remainder";
  w.frames();
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchSplitCommitNoRemainder")));
  EXPECT_FALSE(FindProbe(*w.app, msg::T("workbenchSplitCommitRun"))->Enabled);
  w.app->split.splitToggle(6, 0);
  w.frames();
  EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchSplitCommitRun"))->Enabled);
  EXPECT_TRUE(FindProbe(*w.app, "split:a.txt#0:1"));

  w.git->result.Commits = {"c1", "c2", "c3"};
  w.app->split.runSplitCommit();
  EXPECT_TRUE(w.d().splitBusy);
  w.finish("git.commit.split");
  ASSERT_EQ(w.git->plans.size(), 1u);
  const auto& g = w.git->plans[0].Groups;
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].Selections.size(), 3u);  // a.txt#1, img.png, b.txt#0
  EXPECT_EQ(g[1].Selections[0].HunkIndexes, (std::vector<int>{0}));
  EXPECT_FALSE(w.d().splitOpen);
  EXPECT_EQ(w.app->toastMsg, "Split HEAD into 3 commits");
  EXPECT_TRUE(std::any_of(w.host->tasks.begin(), w.host->tasks.end(),
                          [](const auto& t) { return t->name == "git.history"; }))
      << "the history reloads";
}

// The remainder's box opens with the commit's message byte for byte (a first
// paragraph of two lines stays two lines), and what it holds at the run is
// the remainder's message, edited or not.
TEST(SplitCommitComposer, TheRemainderTakesAMessageStartingAsTheOriginal) {
  struct tc {
    const char* name;
    std::function<void(std::string&)> edit;
    std::string want;
  };
  const std::string original = "original subject\nwrapped on two lines\n\n  body kept as typed\n";
  const std::vector<tc> cases = {
      {"left as it opened", [](std::string&) {}, original},
      {"edited", [](std::string& d) { d = "Rest of the parser work\n"; }, "Rest of the parser work\n"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    Window w;
    w.app->split.requestSplitCommit("abc123");
    w.finish("git.commit.split.load");
    EXPECT_EQ(w.d().splitRemainderDraft, original);
    w.frames();
    EXPECT_TRUE(FindProbe(*w.app, msg::T("workbenchSplitCommitRemainderMessage")));
    t.edit(w.app->split.splitRemainderDraft);
    w.app->split.splitMessageDraft = {"first", ""};
    w.app->split.splitToggle(1, 0);
    ASSERT_TRUE(w.app->split.splitCanRun());
    w.git->result.Commits = {"c1", "c2"};
    w.app->split.runSplitCommit();
    w.finish("git.commit.split");
    ASSERT_EQ(w.git->plans.size(), 1u);
    EXPECT_EQ(w.git->plans[0].RemainderMessage, t.want);
  }
}

// Two files of one hunk each: one new commit and the remainder is all there is
// to make, so a group without a message or a change is left out, and the
// footer says what a composition still lacks.
TEST(SplitCommitComposer, OneGroupAndTheRemainderSplitATwoFileCommit) {
  Window w;
  model::CommitDetail two = detail();
  two.Diffs = {textDiff("a.txt", 1), textDiff("b.txt", 1)};
  two.Files = {{"a.txt", "M"}, {"b.txt", "M"}};
  w.git->detailValue = two;
  w.app->split.requestSplitCommit("abc123");
  w.finish("git.commit.split.load");
  ASSERT_EQ(w.d().splitRows.size(), 4u);  // a.txt, its hunk, b.txt, its hunk
  ASSERT_TRUE(w.d().splitBlocked.empty());

  struct row {
    const char* name;
    std::vector<std::string> drafts;
    std::vector<int> assign;
    std::string reason;  // empty: the split runs
  } rows[] = {
      {"nothing composed", {"", ""}, {-1, -1, -1, -1}, msg::T("workbenchSplitCommitNothingChecked")},
      {"a change without a message", {"", ""}, {-1, 0, -1, -1}, locales::WorkbenchSplitCommitNeedsMessage("1")},
      {"a message without a change", {"first", ""}, {-1, -1, -1, -1}, locales::WorkbenchSplitCommitNeedsChanges("1")},
      {"the second group alone", {"", "second"}, {-1, -1, -1, 1}, ""},
      {"the second described but empty", {"first", "second"}, {-1, 0, -1, -1},
       locales::WorkbenchSplitCommitNeedsChanges("2")},
      {"nothing left for the remainder", {"first", "second"}, {-1, 0, -1, 1},
       msg::T("workbenchSplitCommitNoRemainder")},
      {"one group and the remainder", {"first", "  "}, {-1, 0, -1, -1}, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    w.app->split.splitMessageDraft = r.drafts;
    w.app->split.splitAssign = r.assign;
    w.app->split.RebuildChecks();
    EXPECT_EQ(w.app->split.splitRunReason(), r.reason);
    EXPECT_EQ(w.app->split.splitCanRun(), r.reason.empty());
    w.frames();
    ASSERT_TRUE(FindProbe(*w.app, msg::T("workbenchSplitCommitRun")));
    EXPECT_EQ(FindProbe(*w.app, msg::T("workbenchSplitCommitRun"))->Enabled, r.reason.empty());
    if (!r.reason.empty()) {
      EXPECT_TRUE(FindProbe(*w.app, r.reason)) << "the disabled Split says why";
    }
  }

  // The last row stands: the plan holds the one described group.
  EXPECT_TRUE(FindProbe(*w.app, "1 · first"));
  EXPECT_FALSE(FindProbe(*w.app, "2 · " + msg::T("workbenchSplitCommitPreviewEmpty")));
  w.git->result.Commits = {"c1", "c2"};
  w.app->split.runSplitCommit();
  w.finish("git.commit.split");
  ASSERT_EQ(w.git->plans.size(), 1u);
  const auto& g = w.git->plans[0].Groups;
  ASSERT_EQ(g.size(), 1u);
  EXPECT_EQ(g[0].Message, "first");
  ASSERT_EQ(g[0].Selections.size(), 1u);
  EXPECT_EQ(g[0].Selections[0].Path, "a.txt");
  EXPECT_EQ(w.app->toastMsg, "Split HEAD into 2 commits");
}

TEST(SplitCommitComposer, AFailedRunKeepsThePlanAndNamesTheBackup) {
  Window w;
  w.app->split.requestSplitCommit("abc123");
  w.finish("git.commit.split.load");
  w.app->split.splitMessageDraft = {"first", "second"};
  w.app->split.splitToggle(1, 0);
  w.app->split.splitToggle(2, 1);
  w.git->splitErr = apperr::New(apperr::Kind::GitHook, "git.commit.split.commit", "", NewError("hook refused"));
  w.git->result.BackupRef = "refs/fernquill/pre-split/x";
  w.git->result.Commits = {"c1"};
  w.app->split.runSplitCommit();
  w.finish("git.commit.split");
  EXPECT_TRUE(w.d().splitOpen);
  EXPECT_FALSE(w.d().splitBusy);
  EXPECT_EQ(w.d().splitAssign[1], 0);
  EXPECT_EQ(w.d().splitMessageDraft[1], "second");
  const std::string& e = w.d().splitError;
  EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 2) << e;
  EXPECT_NE(e.find("Backup ref: refs/fernquill/pre-split/x"), std::string::npos);
  EXPECT_NE(e.find("Rolled back 1 new commits"), std::string::npos);
  EXPECT_FALSE(w.app->errorMsg.empty());
}

// At an edit stop the split leaves the rebase stopped for the banner's
// Continue: the composer closes with the result, and one press on the banner
// continues (a dialog left open would take that press on its backdrop).
TEST(SplitCommitComposer, EditStopClosesAndOnePressOnTheBannerContinues) {
  Window w;
  w.editStop("abc123");
  w.git->detailValue.Diffs.resize(1);  // a.txt alone: two hunks
  w.app->split.requestSplitCommit("ABC123");
  ASSERT_TRUE(w.d().splitEditStop);
  w.finish("git.commit.split.load");
  EXPECT_TRUE(w.d().splitBlocked.empty());
  w.app->split.splitMessageDraft = {"first", "second"};
  w.app->split.splitToggle(1, 0);
  w.app->split.splitToggle(2, 1);
  EXPECT_FALSE(w.app->split.splitCanRun()) << "both hunks taken: nothing for the remainder";

  w.git->detailValue.Diffs[0].Hunks.resize(1);
  w.app->split.requestSplitCommit("abc123");
  w.finish("git.commit.split.load");
  EXPECT_EQ(w.d().splitBlocked, msg::T("workbenchSplitRebaseSingleChange"));

  w.git->detailValue = detail();
  w.app->split.requestSplitCommit("abc123");
  w.finish("git.commit.split.load");
  w.app->split.splitMessageDraft = {"first", "second"};
  w.app->split.splitToggle(1, 0);
  w.app->split.splitToggle(2, 1);
  w.git->result.Commits = {"1111111111111111", "2222222222222222", "3333333333333333"};
  ASSERT_TRUE(w.click(msg::T("workbenchSplitCommitRun")));
  w.finish("git.commit.split");
  EXPECT_FALSE(w.d().splitOpen);
  EXPECT_EQ(w.app->toastMsg, "Split into 3 commits. The rebase is still stopped.");
  ASSERT_TRUE(w.click(msg::T("workbenchContinue")));
  w.finish("git.operation.continue");
  EXPECT_EQ(w.git->continued, 1);
}

TEST(SplitCommitComposer, StaleLoadsAndRunsChangeNothing) {
  Window w;
  w.app->split.requestSplitCommit("abc123");
  w.app->shown().gitRepo.ID = "/other";
  w.finish("git.commit.split.load");
  EXPECT_FALSE(w.d().splitOpen);

  w.app->shown().gitRepo.ID = "/repo";
  w.app->split.requestSplitCommit("abc123");
  w.app->split.splitOpen = false;  // the modal's own close
  w.finish("git.commit.split.load");
  EXPECT_TRUE(w.d().splitRows.empty());

  w.git->detailErr = apperr::New(apperr::Kind::Git, "git.commit-detail", "", NewError("boom"));
  w.app->split.requestSplitCommit("abc123");
  w.finish("git.commit.split.load");
  EXPECT_TRUE(w.d().splitOpen);
  EXPECT_FALSE(w.d().splitError.empty());
  w.git->detailErr = nullptr;

  w.app->split.requestSplitCommit("abc123");
  w.finish("git.commit.split.load");
  w.app->split.splitMessageDraft = {"first", "second"};
  w.app->split.splitToggle(1, 0);
  w.app->split.splitToggle(2, 1);
  w.app->split.runSplitCommit();
  w.app->shown().gitRepo.ID = "/other";
  w.git->splitErr = apperr::New(apperr::Kind::GitHook, "git.commit.split.commit", "x");
  w.finish("git.commit.split");
  EXPECT_FALSE(w.d().splitOpen);
  EXPECT_TRUE(w.app->errorMsg.empty());
}

}  // namespace
}  // namespace fq::views::split_commit_test
