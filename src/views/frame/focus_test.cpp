// Headless tests of the keyboard: the order of the Changes tab's focus stops
// by table, and in frames over a fake service the focus a tab, Tab, Shift+Tab
// and a commit give, Ctrl+F in the changes list, Enter in the stash and new
// branch fields, and dropping stashes from the Stash tab with the notice's undo.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"

namespace fq::views::focus_test {
namespace {

// The table test calls nextFocusRegion directly, while the other tests drive a whole app through
// Window, which seeds a repository over FakeGit. They follow one cycle: press a key or type, draw
// frames, finish the pending operation by its name, then compare the app's state with the calls
// the fake recorded. The finish step has to come before the fake's records are read. StashWindow
// builds on Window and starts on the Stashes tab with three stashes loaded.
constexpr int kTab = 258, kEnter = 257, kDown = 264, kDelete = 261, kSpace = 32;

TEST(FocusOrder, StepsThroughTheDrawnStops) {
  // focusBit shifts 1 by the enum value, so List is 2, Diff 4 and Message 8; this mask is 14,
  // noDiff is 10, and Undo's 16 makes withUndo 30.
  const uint8_t all = focusBit(FocusRegion::List) | focusBit(FocusRegion::Diff) | focusBit(FocusRegion::Message);
  const uint8_t noDiff = focusBit(FocusRegion::List) | focusBit(FocusRegion::Message);
  const uint8_t withUndo = all | focusBit(FocusRegion::Undo);
  struct tc {
    const char* name;
    FocusRegion from;
    bool back;
    uint8_t drawn;
    FocusRegion want;
  };
  // Going back from List with no undo drawn starts at index 0: one step gives ((0 - 1) % 4 + 4) %
  // 4 = 3, Undo, which is skipped, and two steps give 2, Message. A region outside the order, such
  // as Stashes, starts at index 3 when going forwards, so the first step lands on List. The fourth
  // step comes back to the start, which is why a lone drawn stop returns itself.
  const std::vector<tc> cases = {
      {"list to diff", FocusRegion::List, false, all, FocusRegion::Diff},
      {"diff to message", FocusRegion::Diff, false, all, FocusRegion::Message},
      {"message wraps to list", FocusRegion::Message, false, all, FocusRegion::List},
      {"back from list wraps to message", FocusRegion::List, true, all, FocusRegion::Message},
      {"back from message to diff", FocusRegion::Message, true, all, FocusRegion::Diff},
      {"no diff drawn: list to message", FocusRegion::List, false, noDiff, FocusRegion::Message},
      {"no diff drawn: back from message to list", FocusRegion::Message, true, noDiff, FocusRegion::List},
      {"the undo notice follows the message", FocusRegion::Message, false, withUndo, FocusRegion::Undo},
      {"undo wraps to list", FocusRegion::Undo, false, withUndo, FocusRegion::List},
      {"from nowhere, the list", FocusRegion::None, false, all, FocusRegion::List},
      {"from nowhere backwards, the last stop", FocusRegion::None, true, withUndo, FocusRegion::Undo},
      {"the stash list is no stop", FocusRegion::Stashes, false, all, FocusRegion::List},
      {"only the focused stop drawn stays", FocusRegion::List, false, focusBit(FocusRegion::List), FocusRegion::List},
      {"nothing drawn", FocusRegion::List, false, 0, FocusRegion::None},
  };
  for (const tc& c : cases) {
    // The trace puts the row's name into a failure, and EXPECT lets the remaining rows run.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(nextFocusRegion(c.from, c.back, c.drawn), c.want);
  }
}

// The fingerprint is derived from the path, so repeated requests for one file agree and different
// files differ.
model::Diff oneHunk(const std::string& path) {
  model::Diff d;
  d.Path = path;
  d.Fingerprint = "fp-" + path;
  d.Hunks.push_back(testing::hunk("@@ -1 +1 @@", {testing::ln('-', "old", 1, 0), testing::ln('+', "new", 0, 1)}));
  return d;
}

// A higher index gets an earlier time, as in git, where stash@{0} is the newest: 0 gives second
// 1000 and 2 gives second 998.
model::Stash stashAt(int n) {
  return {"stash@{" + std::to_string(n) + "}", "On main: s" + std::to_string(n),
          std::chrono::system_clock::time_point(std::chrono::seconds(1000 - n))};
}

// One stash call as the screen made it: create, apply, pop or drop.
struct StashCall {
  std::string Op;
  // Empty for a create, which has no ref yet; a drop fills it and leaves Create at its defaults.
  std::string Ref;
  bool RestoreIndex = false;
  model::StashRequest Create;
};

// Answers at once with fixed data and records the calls that would change a repository. It doesn't
// apply them: a drop leaves `stashes` as it was, so after stash@{1} is dropped the reloaded list
// still holds all three refs for the later steps of a test.
class FakeGit : public ports::ChangesAPI, public ports::HistoryAPI, public ports::StashesAPI {
 public:
  Result<model::Diff> Diff(const ctx::Context&, const model::DiffRequest& req) override { return oneHunk(req.Path); }
  Result<model::Commit> Commit(const ctx::Context&, const model::CommitRequest& req) override {
    commits.push_back(req.Message);
    model::Commit c;
    c.Short = "abc1234";
    c.Files = 1;
    return c;
  }
  Result<std::vector<model::Stash>> Stashes(const ctx::Context&, const std::string&) override { return stashes; }
  Result<std::vector<model::CommitFile>> StashFiles(const ctx::Context&, const std::string&,
                                                    const std::string&) override {
    return std::vector<model::CommitFile>{};
  }
  Err CreateStash(const ctx::Context&, const model::StashRequest& req) override {
    // The whole request is kept, so a test can check the message that was typed.
    stashCalls.push_back({"create", "", false, req});
    return nullptr;
  }
  Result<model::Snapshot> DropStash(const ctx::Context&, const std::string&, const std::string& ref) override {
    stashCalls.push_back({"drop", ref, false, {}});
    model::Snapshot s;
    // The same ID comes back from Snapshots, and the undo test expects it in gitLastSnapshot and
    // then in `restored`.
    s.ID = "snap-drop";
    s.Kind = "stash";
    return s;
  }
  Result<std::vector<model::Snapshot>> Snapshots(const std::string&) override {
    model::Snapshot s;
    s.ID = "snap-drop";
    s.Kind = "stash";
    s.Path = "stash@{1}";
    return std::vector<model::Snapshot>{s};
  }
  Err Restore(const ctx::Context&, const std::string&, const std::string& id) override {
    restored.push_back(id);
    return nullptr;
  }
  Err Branch(const ctx::Context&, const model::BranchRequest& req) override {
    branches.push_back(req.Name);
    return nullptr;
  }

  // Empty unless a test fills it; set it before the list is loaded, since Stashes returns what is
  // here at the time of the call.
  std::vector<model::Stash> stashes;
  std::vector<std::string> commits, restored, branches;
  std::vector<StashCall> stashCalls;
};

// A change is either staged or unstaged here, never both.
model::Change change(const std::string& path, bool staged) {
  model::Change c;
  c.Path = path;
  c.StatusLetter = "M";
  c.Staged = staged;
  c.Unstaged = !staged;
  return c;
}

// An app on the Changes tab with two unstaged files and one staged. The steps depend on order: the
// status is stored before the rows are synced from it, and the rows exist before row 0 is
// selected.
struct Window : testing::Windowed<testing::AppBench<FakeGit>> {
  Window() : Windowed(1280, 800) {
    standIn("/r");
    app->shown().gitRepo.Branch = "main";
    app->push("/workbench");
    app->workbench.workbenchTab = WorkbenchTab::Changes;
    model::Worktree w;
    w.Changes = {change("a.txt", false), change("b.txt", false), change("c.txt", true)};
    // Has to agree with the list above, where only c.txt is staged.
    w.Staged = 1;
    app->shown().gitStatus = w;
    app->workbench.syncGitRows();
    app->workbench.selectGitRow(0);
    // Completes the diff for the selected row before a test starts, since Tab skips a region that
    // isn't drawn.
    finishAll("git.diff");
  }
  void key(int k, bool ctrl = false, bool shift = false) {
    gui.Press(k, ctrl, shift);
    // A focus request is spent only when its region is next drawn, so one frame handles the key
    // and two more let `held` settle before the caller reads it.
    frame();
    frames(2);
  }
  void type(const char* text) {
    // The characters go to whichever field is active when the next frame is drawn, so this also
    // shows where the keyboard is.
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frames(2);
  }
  // A reference to the live value: copy it before pressing a key if the old path is to be compared
  // with the new one.
  const std::string& selectedPath() { return app->shown().gitSelectedPath; }
};

TEST(ChangesFocus, TabStepsThroughListDiffAndMessageAndACommitGoesBackToTheList) {
  Window w;
  App& a = *w.app;
  w.frames(3);
  // Shown with the repository, the list has the keys without a click.
  const std::string first = w.selectedPath();
  w.key(kDown);
  EXPECT_NE(w.selectedPath(), first) << "Down moves in the list";
  EXPECT_EQ(a.workbench.focus.held, FocusRegion::List);
  // Down selected another file, so its diff is completed before Tab is expected to stop there.
  w.finishAll("git.diff");

  w.key(kTab);
  EXPECT_EQ(a.workbench.focus.held, FocusRegion::Diff);
  w.key(kTab);
  EXPECT_EQ(a.workbench.focus.held, FocusRegion::Message);
  w.type("Fix");
  EXPECT_EQ(a.workbench.gitCommitMessage, "Fix") << "typed into the message box";
  w.key(kTab, false, true);
  EXPECT_EQ(a.workbench.focus.held, FocusRegion::Diff) << "Shift+Tab goes back";
  w.type("zz");
  EXPECT_EQ(a.workbench.gitCommitMessage, "Fix") << "the box no longer takes the keys";
  w.key(kTab, false, true);
  EXPECT_EQ(a.workbench.focus.held, FocusRegion::List);
  w.key(kTab, false, true);
  EXPECT_EQ(a.workbench.focus.held, FocusRegion::Message) << "back from the list wraps to the box";
  w.type(" it");
  EXPECT_EQ(a.workbench.gitCommitMessage, "Fix it");

  w.key(kEnter, true);
  ASSERT_TRUE(w.finish("git.commit"));
  EXPECT_EQ(w.git->commits, std::vector<std::string>{"Fix it"});
  w.frames(3);
  EXPECT_EQ(a.workbench.focus.held, FocusRegion::List) << "after the commit";
  // An active ID of 0 means that no ImGui widget is taking input, so the message box has let go of
  // the keyboard.
  EXPECT_EQ(ImGui::GetActiveID(), 0u);
  w.type("x");
  // Checks two things at once: the commit emptied the message, and the "x" didn't land in the box.
  EXPECT_EQ(a.workbench.gitCommitMessage, "");
  const std::string before = w.selectedPath();
  w.key(kDown);
  EXPECT_NE(w.selectedPath(), before);
}

TEST(ChangesFocus, TheChangesTabGivesTheListTheFocusAndCtrlFOpensItsFilter) {
  Window w;
  App& a = *w.app;
  a.showWorkbenchTab(WorkbenchTab::History);
  w.drop("git.history");
  w.frames(3);
  EXPECT_NE(a.workbench.focus.held, FocusRegion::List);
  w.key('2', true);
  ASSERT_EQ(a.workbench.workbenchTab, WorkbenchTab::Changes);
  EXPECT_EQ(a.workbench.focus.held, FocusRegion::List) << "Ctrl+2 shows the tab with the list focused";

  w.key('F', true);
  w.type("b.t");
  EXPECT_EQ(a.workbench.gitSearch, "b.t") << "Ctrl+F in the list types into its filter";
  // Only b.txt of the three paths contains "b.t", so the selection moves to it from a.txt.
  EXPECT_EQ(w.selectedPath(), "b.txt");
}

// The stashes are set before the tab is shown, because showing it starts the load that reads them;
// the list, file and count operations are then finished in turn.
struct StashWindow : Window {
  StashWindow() {
    git->stashes = {stashAt(0), stashAt(1), stashAt(2)};
    app->showWorkbenchTab(WorkbenchTab::Stashes);
    finishAll("git.stashes");
    finishAll("git.stash.files");
    finishAll("git.stash-counts");
    frames(3);
  }
};

TEST(StashDrop, DeleteAndTheRowMenuAskThenEnterDropsAndTheNoticeUndoes) {
  StashWindow w;
  App& a = *w.app;
  // The tab's list has the keys: Down, then Delete asks for the selected stash.
  w.key(kDown);
  w.key(kDelete);
  ASSERT_TRUE(a.confirmOpen());
  EXPECT_EQ(a.confirmKindName(), "drop-stash");
  // Down moved from stash@{0} to the next row.
  EXPECT_EQ(std::get<DropStashConfirm>(a.confirmPayload).Ref, "stash@{1}");
  EXPECT_TRUE(w.git->stashCalls.empty()) << "nothing goes before the confirmation";
  w.key(kEnter);
  EXPECT_FALSE(a.confirmOpen());
  ASSERT_TRUE(w.finish("git.stash.drop"));
  ASSERT_EQ(w.git->stashCalls.size(), 1u);
  EXPECT_EQ(w.git->stashCalls[0].Op, "drop");
  EXPECT_EQ(w.git->stashCalls[0].Ref, "stash@{1}");
  w.finishAll("git.stashes");
  w.finishAll("git.stash.files");

  // The notice's undo, on the Changes tab, is a Tab stop after the message box.
  w.key('2', true);
  ASSERT_EQ(a.shown().gitLastSnapshot.ID, "snap-drop");
  EXPECT_TRUE(w.probe(locales::WorkbenchUndoDropStash()));
  // Undo is last in the order and the list is first, so one step back wraps to it while the notice
  // is drawn.
  w.key(kTab, false, true);
  EXPECT_EQ(a.workbench.focus.held, FocusRegion::Undo) << "back from the list";
  // Clearing only the time hides the notice and leaves the snapshot itself in place, so restoring
  // the time brings back the same undo.
  const auto savedAt = a.shown().gitSnapshotAt;
  a.shown().gitSnapshotAt = {};  // the notice hides
  w.frames(2);
  EXPECT_NE(a.workbench.focus.held, FocusRegion::Undo) << "the stop goes with the notice";
  a.shown().gitSnapshotAt = savedAt;
  w.key(kTab, false, true);
  ASSERT_EQ(a.workbench.focus.held, FocusRegion::Undo) << "from no stop, backwards, the last one";
  w.key(kSpace);
  ASSERT_TRUE(w.finish("git.restore"));
  EXPECT_EQ(w.git->restored, std::vector<std::string>{"snap-drop"});

  // The row menu drops the row it was opened on.
  w.key('5', true);
  w.finishAll("git.stashes");
  w.finishAll("git.stash.files");
  ASSERT_TRUE(w.click("stash:stash@{2}", 1));
  ASSERT_TRUE(w.click(locales::WorkbenchDrop()));
  EXPECT_EQ(a.confirmKindName(), "drop-stash");
  EXPECT_EQ(std::get<DropStashConfirm>(a.confirmPayload).Ref, "stash@{2}");
  w.key(256);  // Escape
  EXPECT_FALSE(a.confirmOpen());

  // Two chosen rows: the menu and Delete both ask for them together.
  a.stashes.gitStashSelection = {"stash@{0}", "stash@{2}"};
  ASSERT_TRUE(w.click("stash:stash@{0}", 1));
  ASSERT_TRUE(w.click(locales::WorkbenchDropStashes("2")));
  EXPECT_EQ(a.confirmKindName(), "drop-stashes");
  EXPECT_EQ(std::get<DropStashesConfirm>(a.confirmPayload).Refs, (std::vector<std::string>{"stash@{0}", "stash@{2}"}));
  w.key(256);
  // Chosen again after Escape, so that the Delete check doesn't depend on what the cancelled
  // confirmation left selected.
  a.stashes.gitStashSelection = {"stash@{0}", "stash@{2}"};
  w.key(kDelete);
  EXPECT_EQ(a.confirmKindName(), "drop-stashes");
  w.key(kEnter);
  ASSERT_TRUE(w.finish("git.stash.drop-many"));
  // The single confirmed operation reaches the service as one DropStash call per ref: stash@{1}
  // earlier, then the two chosen here.
  EXPECT_EQ(w.git->stashCalls.size(), 3u) << "one drop, then two";
}

TEST(FieldEnter, StashMessageAndNewBranchNameSubmitLikeTheirButtons) {
  StashWindow w;
  App& a = *w.app;
  ASSERT_TRUE(w.click(locales::WorkbenchStashMessage()));
  w.type("parked");
  w.key(kEnter);
  ASSERT_TRUE(w.finish("git.stash.create"));
  ASSERT_EQ(w.git->stashCalls.size(), 1u);
  EXPECT_EQ(w.git->stashCalls[0].Create.Message, "parked");

  a.branchPopoverOpen = true;
  ASSERT_TRUE(w.click("new-branch-name"));
  w.key(kEnter);
  // Nothing is even queued, so the empty name is stopped before it reaches the service.
  EXPECT_EQ(w.count("git.branch.create"), 0) << "an empty name creates nothing";
  ASSERT_TRUE(w.click("new-branch-name"));  // Enter left the field
  w.type("topic");
  w.key(kEnter);
  ASSERT_TRUE(w.finish("git.branch.create"));
  EXPECT_EQ(w.git->branches, std::vector<std::string>{"topic"});
  // The popover was opened by setting its flag, and a successful create closes it.
  EXPECT_FALSE(a.branchPopoverOpen);
}

}  // namespace
}  // namespace fq::views::focus_test
