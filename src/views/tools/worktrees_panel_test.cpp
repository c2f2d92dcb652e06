// Headless tests of the worktrees panel over a scripted repository service:
// its filter and selection rules, the load's completion (kept list on a
// failure, the current row chosen, a late list parked in its tab's memory),
// each action's request and completion, the removals through the
// confirmation, and the repair dialog.
//
// Index:
//   [SECTION] Rules
//   [SECTION] Loading
//   [SECTION] Actions
//   [SECTION] Removal
//   [SECTION] Missing worktrees and repair
#include "views/tools/worktrees_panel.h"

#include <gtest/gtest.h>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testbench.h"
#include "views/tools/toolpanels_testing.h"

namespace fq::views::worktrees_panel_test {
namespace {

using testing::ToolPanelGit;

// Builds one scripted list entry. An empty branch makes it detached, as a worktree without a
// branch is. The entries share one head, so a filter on the head matches them all. Locked and
// LockReason keep their defaults; a test that needs them sets them on its own copy of the list.
model::WorktreeInfo wt(const std::string& path, const std::string& branch, bool current = false, bool stale = false) {
  model::WorktreeInfo w;
  w.Path = path;
  w.Branch = branch;
  w.Head = "0123456789abcdef0123456789abcdef01234567";
  w.Detached = branch.empty();
  w.Current = current;
  w.Stale = stale;
  return w;
}

// The shown repository "/r" with its main worktree, a feature one, a
// detached one and one whose folder is gone.
const std::vector<model::WorktreeInfo> kList = {wt("/r", "main", true), wt("/wt/feature", "feature"),
                                                wt("/wt/detached", ""), wt("/gone/old", "old", false, true)};

// The usual order in a test: show() or loaded() brings the panel to a quiet state, a panel call
// queues a named task, finish() runs it, and git->calls holds what the scripted service was asked.
// Work stays queued until a test finishes it, so a test can change the repository or the scripted
// answers between request and completion.
struct Bench : testing::AppBench<ToolPanelGit> {
  Bench() { finishAll("git.recent"); }
  // Hides the base's show() to discard the reads that opening a repository queues. Without that, a
  // later finish("git.worktrees") could run the opening's own load instead of the one the test
  // asked for, and started() would be true too early.
  void show(const std::string& path) {
    AppBench::show(path);
    for (const char* t : {"git.history", "git.commit-detail", "git.branches", "git.stashes", "git.remotes",
                          "git.worktrees", "git.stats", "git.pending-batch", "git.lfs"})
      drop(t);
    // Forgets the recorded calls, since tests compare the whole vector. Scripted failures outlast
    // this: several tests set one, call clear(), and still expect the failure.
    git->clear();
  }
  WorktreesPanel& p() { return app->worktrees; }
  // The panel open on "/r" with kList loaded.
  void loaded() {
    // show() has to come first: it drops queued worktree loads, so it would also discard the one
    // that openWorktrees() starts below.
    show("/r");
    git->worktrees["/r"] = kList;
    app->worktrees.openWorktrees();
    // An ASSERT needs a function returning void, and on failure it leaves just this helper; the
    // calling test carries on.
    ASSERT_TRUE(finish("git.worktrees"));
    git->clear();
  }
  // Presses the confirming button. The entry is taken from the payload before the dialog closes
  // and its action runs after, so a further question raised by that action would not be closed
  // here.
  void accept() {
    std::optional<ConfirmEntry> e = app->confirmEntry(app->confirmPayload);
    ASSERT_TRUE(e);
    app->closeConfirm();
    e->Action();
  }
};

// [SECTION] Rules

TEST(WorktreeRules, FilterReadsPathBranchAndHead) {
  struct Case {
    std::string q;
    std::vector<int> want;
  };
  // " FEATURE " becomes "feature" and matches position 1 alone. "/wt/" occurs in the paths at
  // positions 1 and 2. "0123456" matches all four because wt() gives each the same head. A filter
  // of nothing but blanks counts as no filter.
  const Case cases[] = {
      {"", {0, 1, 2, 3}}, {"   ", {0, 1, 2, 3}},     {" FEATURE ", {1}},  // trimmed, any case, the path and branch
      {"/wt/", {1, 2}},   {"0123456", {0, 1, 2, 3}},                      // the head
      {"old", {3}},       {"nothing", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(filterWorktreeIndexes(kList, c.q), c.want) << "'" << c.q << "'";
}

// Of the five chosen paths, "/r" is current, "/gone/old" is stale and "/elsewhere" is not listed,
// which leaves two. The set itself would sort "/wt/detached" before "/wt/feature", so the expected
// order can come only from the list.
TEST(WorktreeRules, RemovablePathsSkipTheCurrentAndMissingOnes) {
  // List order, not the set's; names no longer listed drop out.
  EXPECT_EQ(removableWorktreePaths(kList, {"/wt/detached", "/wt/feature", "/r", "/gone/old", "/elsewhere"}),
            (std::vector<std::string>{"/wt/feature", "/wt/detached"}));
  // One other beside the current or a missing one is a single removal, not several.
  EXPECT_EQ(removableWorktreePaths(kList, {"/r", "/wt/feature"}).size(), 1u);
  EXPECT_EQ(removableWorktreePaths(kList, {"/gone/old", "/wt/feature"}).size(), 1u);
  EXPECT_TRUE(removableWorktreePaths(kList, {}).empty());
}

TEST(WorktreeRules, CurrentRowParentFolderAndRefLine) {
  EXPECT_EQ(currentWorktreeRow(kList, filterWorktreeIndexes(kList, "")), 0);
  // "wt" keeps positions 1 and 2, while the current worktree is at position 0, so no filtered row
  // stands for it.
  EXPECT_EQ(currentWorktreeRow(kList, filterWorktreeIndexes(kList, "wt")), -1) << "the filter hides it";
  std::vector<model::WorktreeInfo> later = {wt("/wt/a", "a"), wt("/r", "main", true)};
  EXPECT_EQ(currentWorktreeRow(later, filterWorktreeIndexes(later, "")), 1);

  struct Case {
    std::string path, want;
  };
  // Trailing slashes go before the last part is cut off: "/gone/old//" is read as "/gone/old" and
  // gives "/gone". A bare name has no folder above it to show, and neither has the empty path.
  const Case cases[] = {
      {"/gone/old", "/gone"},
      {"/gone/old//", "/gone"},
      {"/a/b/c", "/a/b"},
      {"/top", ""},  // the root is not shown
      {"name", ""},
      {"/", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(worktreeParentFolder(c.path), c.want) << c.path;

  EXPECT_EQ(worktreeRefLine(kList[1]), "feature");
  EXPECT_EQ(worktreeRefLine(kList[2]), "01234567") << "a detached head's first 8 characters";
  // With neither branch nor head the line is empty; a head shorter than 8 characters must not be a
  // problem.
  EXPECT_EQ(worktreeRefLine(model::WorktreeInfo{}), "");
}

// [SECTION] Loading

TEST(WorktreesPanel, ALoadChoosesTheCurrentRowAndForgetsTheChosenPaths) {
  Bench b;
  b.show("/r");
  b.git->worktrees["/r"] = kList;
  // Row 2 is chosen while the list is still empty, so it names no worktree that the load could
  // keep. That is why the load falls back to the current one at row 0, unlike a reload with a real
  // row selected.
  b.p().gitWorktreeSelected = 2;
  b.p().gitWorktreeSelection = {"/wt/feature", "/wt/detached"};
  b.app->worktrees.openWorktrees();
  EXPECT_TRUE(b.p().worktreesOpen);
  ASSERT_TRUE(b.finish("git.worktrees"));
  EXPECT_EQ(b.p().gitWorktrees.size(), 4u);
  EXPECT_EQ(b.p().gitWorktreeSelected, 0);
  EXPECT_TRUE(b.p().gitWorktreeSelection.empty());
  EXPECT_EQ(b.app->worktrees.shownWorktrees().size(), 4u) << "the other screens read the same list";

  // With a filter that hides the current worktree, and no row chosen, nothing is.
  b.p().gitWorktreeSearch = "feature";
  // Needed after writing the filter field directly: this call brings the selected row back within
  // the rows that the new filter keeps.
  b.p().worktreeSearchChanged();
  // With no row chosen there is no path to find again, so the load looks for the current worktree.
  // The filter keeps just "/wt/feature", so the selection stays at -1.
  b.p().gitWorktreeSelected = -1;
  b.p().reloadWorktrees();
  ASSERT_TRUE(b.finish("git.worktrees"));
  EXPECT_EQ(b.p().gitWorktreeSelected, -1);
  EXPECT_EQ(b.p().selectedWorktree(), nullptr);

  // A filter edit lowers the row to the last one it keeps.
  b.p().gitWorktreeSearch.clear();
  b.p().worktreeSearchChanged();
  // Row 3 is "/gone/old". The filter "/wt/" keeps two rows, so 3 is lowered to 1, which is
  // "/wt/detached": an edit of the filter clamps the position and does not follow the path.
  b.p().gitWorktreeSelected = 3;
  b.p().gitWorktreeSearch = "/wt/";
  b.p().worktreeSearchChanged();
  EXPECT_EQ(b.p().gitWorktreeSelected, 1);
  ASSERT_TRUE(b.p().selectedWorktree());
  EXPECT_EQ(b.p().selectedWorktree()->Path, "/wt/detached");
  b.p().gitWorktreeSearch = "nothing";
  b.p().worktreeSearchChanged();
  // With zero rows left, the last row is -1, which is also the value for no selection.
  EXPECT_EQ(b.p().gitWorktreeSelected, -1);
}

// After Lock the list is read again; the selection used to jump back to the
// current worktree, so the next press acted on another row.
TEST(WorktreesPanel, AReloadKeepsTheRowActedOn) {
  Bench b;
  b.loaded();
  b.p().gitWorktreeSelected = 2;
  b.p().toggleWorktreeLock();
  // Finishing the lock queues the reload. The scripted list is replaced between the two tasks, so
  // the reload is the one that brings in the locked state.
  ASSERT_TRUE(b.finish("git.worktree.lock"));
  std::vector<model::WorktreeInfo> after = kList;
  after[2].Locked = true;
  b.git->worktrees["/r"] = after;
  ASSERT_TRUE(b.finish("git.worktrees"));
  ASSERT_TRUE(b.p().selectedWorktree());
  // A reload finds the selection again by its worktree, here still "/wt/detached", rather than
  // returning to the current one.
  EXPECT_EQ(b.p().selectedWorktree()->Path, "/wt/detached");
  EXPECT_TRUE(b.p().selectedWorktree()->Locked);

  // A row that is gone gives way to the current worktree.
  b.git->worktrees["/r"] = {kList[0], kList[1]};
  // The new list holds just "/r" and "/wt/feature", so the selected "/wt/detached" cannot be found
  // and the current worktree's row 0 is taken.
  b.p().reloadWorktrees();
  ASSERT_TRUE(b.finish("git.worktrees"));
  EXPECT_EQ(b.p().gitWorktreeSelected, 0);
}

TEST(WorktreesPanel, AFailedLoadKeepsTheListAndSaysSo) {
  Bench b;
  b.loaded();
  b.p().gitWorktreeSelected = 1;
  b.git->fail["worktrees"] = apperr::New(apperr::Kind::Git, "git.worktrees", "fatal: broken");
  b.p().reloadWorktrees();
  ASSERT_TRUE(b.finish("git.worktrees"));
  EXPECT_EQ(b.app->errorCode, "git");
  EXPECT_EQ(b.p().gitWorktrees.size(), 4u);
  // Row 1 rather than 0 is selected beforehand, so this also shows that a failure does not run the
  // step that chooses the current row.
  EXPECT_EQ(b.p().gitWorktreeSelected, 1);
}

// A load belongs to the repository it was asked for. If another is shown by the time it ends, its
// list goes to the memory of its own tab and its failure is dropped, so neither touches the
// screen.
TEST(WorktreesPanel, ALateListGoesToItsOwnTabAndALateFailureNowhere) {
  Bench b;
  b.show("/a");
  b.git->worktrees["/a"] = {wt("/a", "main", true), wt("/a-more", "more")};
  b.app->worktrees.reloadWorktrees();
  b.app->openRepo("/b");
  ASSERT_TRUE(b.finish("git.open"));
  ASSERT_TRUE(b.finish("git.status"));
  ASSERT_TRUE(b.finish("git.worktrees")) << "the oldest is the one asked for /a";
  EXPECT_TRUE(b.p().gitWorktrees.empty()) << "not shown as /b's";
  EXPECT_EQ(b.app->workbench.repoMemory["/a"].Worktrees.size(), 2u);

  // /b's load fails after /a is shown again.
  b.git->fail["worktrees"] = apperr::New(apperr::Kind::Git, "git.worktrees");
  // Switching to "/b" queued a load of its own. It is dropped so that the reload on the next line
  // is the oldest one when "/a" is shown again.
  b.drop("git.worktrees");
  b.app->worktrees.reloadWorktrees();
  b.app->openRepo("/a");
  ASSERT_TRUE(b.finish("git.worktrees"));
  EXPECT_EQ(b.app->errorMsg, "");
  // Shown again, the tab's list is on screen and read anew.
  EXPECT_EQ(b.p().gitWorktrees.size(), 2u);
  // The finish above consumed the failing load of "/b", so what is still queued is the fresh read
  // that returning to "/a" started.
  EXPECT_TRUE(b.started("git.worktrees"));
}

TEST(WorktreesPanel, ARepositorySwitchClosesAndEmptiesThePanel) {
  Bench b;
  b.loaded();
  b.p().gitWorktreePath = "/new";
  b.p().gitWorktreeTarget = "abc";
  b.p().gitWorktreeNewBranch = true;
  b.p().gitWorktreeSelection = {"/wt/feature"};
  // Stands for a switch made while a repair is running. Busy has to be reset along with the
  // dialog, since a repair is refused while it is set.
  b.p().worktreeRepairOpen = b.p().worktreeRepairBusy = true;
  b.p().worktreeRepairPath = "/moved";
  // No task is finished after this, so the checks below hold as soon as the switch begins, before
  // the new repository has been read.
  b.app->openRepo("/other");
  EXPECT_FALSE(b.p().worktreesOpen);
  EXPECT_FALSE(b.p().worktreeRepairOpen);
  EXPECT_FALSE(b.p().worktreeRepairBusy);
  EXPECT_TRUE(b.p().gitWorktreePath.empty());
  EXPECT_TRUE(b.p().gitWorktreeTarget.empty());
  EXPECT_FALSE(b.p().gitWorktreeNewBranch);
  EXPECT_TRUE(b.p().gitWorktreeSelection.empty());
  EXPECT_TRUE(b.p().worktreeRepairPath.empty());
  EXPECT_EQ(b.p().gitWorktreeSelected, -1);
}

// [SECTION] Actions

TEST(WorktreesPanel, ActionsSendTheirRequestsAndTidyTheirFormsOnlyOnSuccess) {
  Bench b;
  b.loaded();
  // One action under test: arrange fills the form or picks a row, task names the queued work, call
  // is the exact request expected, and check looks at the form afterwards. arrange and check may
  // be null, and an empty toast means that none is shown.
  struct Case {
    const char* name;
    std::function<void(WorktreesPanel&)> arrange;
    const char* task;
    std::string call;
    std::function<void(WorktreesPanel&, bool ok)> check;
    std::string toast;
  };
  const Case cases[] = {
      {"add",
       [](WorktreesPanel& p) {
         // The blanks around the three fields must be gone from the request below, which has
         // "/wt/new", "topic" and "abc123".
         p.gitWorktreePath = "  /wt/new ";
         p.gitWorktreeBranch = " topic ";
         p.gitWorktreeTarget = " abc123 ";
         p.gitWorktreeNewBranch = true;
       },
       "git.worktree.add", "worktree /r add /wt/new branch=topic target=abc123 new",
       [](WorktreesPanel& p, bool ok) {
         EXPECT_EQ(p.gitWorktreePath.empty(), ok);
         EXPECT_EQ(p.gitWorktreeBranch.empty(), ok);
         EXPECT_EQ(p.gitWorktreeTarget.empty(), ok);
         // The check box follows the text fields: it is reset by a success and stays on after a
         // failure, so that the same form can be sent again.
         EXPECT_EQ(p.gitWorktreeNewBranch, !ok);
       },
       ""},
      {"move",
       [](WorktreesPanel& p) {
         p.gitWorktreeSelected = 1;
         p.gitWorktreeMovePath = " /wt/moved ";
       },
       "git.worktree.move", "worktree /r move /wt/feature to=/wt/moved",
       [](WorktreesPanel& p, bool ok) { EXPECT_EQ(p.gitWorktreeMovePath.empty(), ok); },
       locales::WorkbenchWorktreeMoved()},
      {"lock", [](WorktreesPanel& p) { p.gitWorktreeSelected = 1; }, "git.worktree.lock",
       "worktree /r lock /wt/feature reason=Fernquill", nullptr, locales::WorkbenchWorktreeLockedToast()},
      {"unlock",
       [](WorktreesPanel& p) {
         p.gitWorktreeSelected = 2;
         // The flag is set in the panel's own list because that is what the toggle reads to decide
         // between lock and unlock.
         p.gitWorktrees[2].Locked = true;
       },
       "git.worktree.lock", "worktree /r unlock /wt/detached reason=Fernquill", nullptr,
       locales::WorkbenchWorktreeUnlockedToast()},
      {"prune", nullptr, "git.worktree.prune", "worktree /r prune", nullptr, ""},
  };
  for (bool ok : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (ok ? " succeeding" : " failing"));
      // Restores the unlocked entries, since the unlock case changes the panel's copy.
      b.p().setWorktrees(kList);
      b.p().gitWorktreeSelected = 0;
      if (c.arrange) c.arrange(b.p());
      // A null error means that the scripted call succeeds.
      b.git->fail["worktree"] = ok ? nullptr : apperr::New(apperr::Kind::Git, "git.worktree", "fatal: no");
      // Stands for the message of an earlier action. The failing pass runs first and also leaves
      // errorCode at "git", so the first success has to clear an old error to pass.
      b.app->errorMsg = "earlier";
      b.app->toastMsg.clear();
      b.git->clear();
      const std::string name = c.name;
      if (name == "add") b.p().createWorktree();
      if (name == "move") b.p().moveWorktree();
      if (name == "lock" || name == "unlock") b.p().toggleWorktreeLock();
      if (name == "prune") b.p().pruneWorktrees();
      ASSERT_TRUE(b.finish(c.task));
      EXPECT_EQ(b.git->calls, std::vector<std::string>{c.call});
      if (c.check) c.check(b.p(), ok);
      EXPECT_EQ(b.started("git.worktrees"), ok) << "a success reads the list again";
      EXPECT_EQ(b.app->errorCode, ok ? "" : "git");
      EXPECT_EQ(b.app->toastMsg, ok ? c.toast : "");
      // Otherwise the reload queued by this case would satisfy started() in the next one, even if
      // that one had failed.
      b.drop("git.worktrees");
    }
  }
}

TEST(WorktreesPanel, ActionsRefuseWhatTheyCannotActOn) {
  Bench b;
  b.loaded();
  // Tasks may already be waiting, so the test compares the count before and after instead of
  // expecting an empty queue.
  const size_t waiting = b.host->tasks.size();
  // Without a path the add says so and starts nothing.
  b.p().gitWorktreePath = "   ";
  b.p().createWorktree();
  EXPECT_EQ(b.app->errorCode, "validation");
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsValidation());
  // The current worktree is neither moved nor removed; nothing chosen, nothing locked.
  b.p().gitWorktreeSelected = 0;
  b.p().gitWorktreeMovePath = "/elsewhere";
  b.p().moveWorktree();
  // Removes whatever message the calls above left, so the one checked below must come from the
  // removal request.
  b.app->clearError();
  b.p().requestRemoveWorktree();
  EXPECT_FALSE(b.app->confirmOpen());
  EXPECT_EQ(b.app->errorMsg, locales::ErrorsValidation());
  b.p().gitWorktreeSelected = -1;
  b.p().toggleWorktreeLock();
  b.p().requestRemoveWorktree();
  EXPECT_FALSE(b.app->confirmOpen());
  EXPECT_EQ(b.host->tasks.size(), waiting);
  EXPECT_TRUE(b.git->calls.empty());
}

TEST(WorktreesPanel, ACompletionAfterASwitchChangesNothing) {
  Bench b;
  b.loaded();
  b.p().gitWorktreePath = "/wt/new";
  b.p().createWorktree();
  // The shown repository's ID is changed directly, not through openRepo(), because a real switch
  // empties the forms. This way the path that is still in the field shows that the completion
  // itself left it alone.
  b.app->shown().gitRepo.ID = "/elsewhere";
  ASSERT_TRUE(b.finish("git.worktree.add"));
  EXPECT_EQ(b.p().gitWorktreePath, "/wt/new");
  EXPECT_FALSE(b.started("git.worktrees"));
}

TEST(WorktreesPanel, TheCommitMenuOpensTheFormAtItsCommit) {
  Bench b;
  b.show("/r");
  b.p().gitWorktreeBranch = "left over";
  b.p().gitWorktreeNewBranch = true;
  // The hash is trimmed, and the left-over branch and check box are cleared; otherwise the form
  // would ask for a new branch instead of a detached worktree.
  b.app->worktrees.openWorktreeAt(" 0123456789abcdef ");
  EXPECT_TRUE(b.p().worktreesOpen);
  EXPECT_EQ(b.p().gitWorktreeTarget, "0123456789abcdef");
  EXPECT_TRUE(b.p().gitWorktreeBranch.empty());
  EXPECT_FALSE(b.p().gitWorktreeNewBranch);
  EXPECT_TRUE(b.started("git.worktrees"));
  b.finish("git.worktrees");
  // The start point alone asks for a detached worktree.
  b.p().gitWorktreePath = "/wt/at";
  b.git->clear();
  b.p().createWorktree();
  ASSERT_TRUE(b.finish("git.worktree.add"));
  // The request carries the start point, an empty branch and no "new" at its end, unlike the add
  // that creates a branch.
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"worktree /r add /wt/at branch= target=0123456789abcdef"});
}

TEST(WorktreesPanel, OpeningAWorktreeClosesThePanelButNeverForAMissingOne) {
  Bench b;
  b.loaded();
  b.p().gitWorktreeSelected = 3;
  b.p().openSelectedWorktree();
  EXPECT_TRUE(b.p().worktreesOpen);
  b.p().gitWorktreeSelected = 0;
  b.p().openSelectedWorktree();
  EXPECT_TRUE(b.p().worktreesOpen) << "the current one is already shown";
  b.p().gitWorktreeSelected = 1;
  b.p().openSelectedWorktree();
  EXPECT_FALSE(b.p().worktreesOpen);
  // The root has changed although no task has been finished, so the switch to the worktree takes
  // effect at once.
  EXPECT_EQ(b.app->shown().gitRepo.Root, "/wt/feature");
}

// [SECTION] Removal

TEST(WorktreesPanel, ASingleRemovalGoesUnforcedAndOffersTheSavingOneForWhatItKept) {
  // Removal goes in two steps. The first request is unforced, and a GitDirty refusal turns into a
  // second question that carries the refusal's text. Accepting that one sends the same path with
  // force. Any other kind of error ends as an ordinary failure, so force is not offered for it.
  Bench b;
  b.loaded();
  b.p().gitWorktreeSelected = 1;
  b.p().requestRemoveWorktree();
  ASSERT_EQ(b.app->confirmKindName(), "remove-worktree");
  std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->Danger);
  EXPECT_EQ(e->Message, locales::WorkbenchWorktreeRemoveMessage("/wt/feature"));
  const std::string loss = "removing worktree /wt/feature would lose ignored files local.env";
  // The kind decides what follows, not the text: GitDirty leads to the second question, while the
  // plain Git error further down is reported.
  b.git->worktreeFail["/wt/feature"] = apperr::New(apperr::Kind::GitDirty, "git.worktree.remove", loss);
  b.accept();
  ASSERT_TRUE(b.finish("git.worktree.remove"));
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"worktree /r remove /wt/feature"});
  EXPECT_EQ(b.app->errorCode, "") << "the refusal is a question, not a failure";

  // The second confirmation names what is saved, and only it forces.
  ASSERT_EQ(b.app->confirmKindName(), "force-remove-worktree");
  e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, locales::WorkbenchWorktreeForceRemoveMessage("/wt/feature"));
  EXPECT_EQ(e->Note, loss);
  // Lifts the scripted refusal so that the forced request can succeed.
  b.git->worktreeFail.clear();
  b.git->clear();
  b.accept();
  ASSERT_TRUE(b.finish("git.worktree.remove"));
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"worktree /r remove /wt/feature force"});
  EXPECT_TRUE(b.started("git.worktrees"));
  b.drop("git.worktrees");

  // Any other failure is reported and nothing is forced.
  b.git->worktreeFail["/wt/feature"] = apperr::New(apperr::Kind::Git, "git.worktree.remove", "locked");
  b.git->clear();
  // Called directly, which skips the first confirmation; a dialog open at the end could then come
  // only from the failure.
  b.p().removeWorktree("/wt/feature");
  ASSERT_TRUE(b.finish("git.worktree.remove"));
  EXPECT_EQ(b.app->errorCode, "git");
  EXPECT_FALSE(b.app->confirmOpen());
}

// A removal that fails while the panel is open says why in the panel, not
// only in the banner behind it; one that fails with no dialog open draws none.
TEST(WorktreesPanel, ARemovalsFailureIsShownInThePanel) {
  testing::Windowed<Bench> w;
  w.loaded();
  // Draws the panel before the removal fails, because a failure is shown in a dialog only if one
  // was open when it happened.
  w.frames();
  const std::string why = locales::ErrorsGitWorktreeLocked();
  w.git->worktreeFail["/wt/feature"] = apperr::New(apperr::Kind::GitWorktreeLocked, "git.worktree.remove",
                                                   "the worktree at /wt/feature is locked; unlock it first");
  w.p().removeWorktree("/wt/feature");
  ASSERT_TRUE(w.finish("git.worktree.remove"));
  EXPECT_EQ(w.app->errorMsg, why);
  w.frames();
  const ProbeItem* inPanel = w.probe("dialog-error:" + why);
  ASSERT_NE(inPanel, nullptr);
  const ProbeItem* panel = nullptr;
  // Keeps the last overlay drawn, and the error must lie within its top and bottom edges; the
  // extra 1 below allows for rounding.
  for (const ProbeItem& q : w.app->probe)
    if (q.Label.starts_with("overlay:")) panel = &q;
  ASSERT_NE(panel, nullptr);
  EXPECT_GE(inPanel->Y, panel->Y);
  EXPECT_LE(inPanel->Y + inPanel->H, panel->Y + panel->H + 1);

  w.app->clearError();
  w.p().worktreesOpen = false;
  // A frame has to pass with the panel closed before the second failure. Opening the panel
  // afterwards must not make it take over that older error.
  w.frames();
  w.p().removeWorktree("/wt/feature");
  ASSERT_TRUE(w.finish("git.worktree.remove"));
  w.p().worktreesOpen = true;
  w.frames();
  EXPECT_EQ(w.probe("dialog-error:" + why), nullptr) << "it failed behind no dialog";
}

// A locked worktree's Remove offers the unlock over the panel, where the
// banner under it would hide git's refusal; the unlock keeps the worktree.
TEST(WorktreesPanel, RemovingALockedWorktreeOffersTheUnlockFirst) {
  Bench b;
  // Does not use loaded(), which would put the unlocked kList in place; the lock has to be in the
  // list before the panel reads it.
  b.show("/r");
  std::vector<model::WorktreeInfo> list = kList;
  list[1].Locked = true;
  list[1].LockReason = "on a stick";
  b.git->worktrees["/r"] = list;
  b.app->worktrees.openWorktrees();
  ASSERT_TRUE(b.finish("git.worktrees"));
  b.git->clear();
  b.p().gitWorktreeSelected = 1;
  // The lock is seen in the list already loaded, so the question changes before any removal is
  // sent: the recorded calls below hold the unlock alone.
  b.p().requestRemoveWorktree();
  ASSERT_EQ(b.app->confirmKindName(), "unlock-worktree");
  std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->Danger);
  EXPECT_EQ(e->Message, locales::WorkbenchWorktreeLockedRemoveMessage("/wt/feature"));
  EXPECT_EQ(e->Note, locales::WorkbenchWorktreeLockReason("on a stick"));
  EXPECT_EQ(e->Label, locales::WorkbenchWorktreeUnlockAction());
  b.accept();
  ASSERT_TRUE(b.finish("git.worktree.lock"));
  // This unlock sends an empty reason, whereas the toggle sends one with its unlock too. No
  // removal follows by itself; the user has to ask for it again.
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"worktree /r unlock /wt/feature reason="});
  EXPECT_TRUE(b.started("git.worktrees"));
}

TEST(WorktreesPanel, SeveralAreRemovedUnforcedAndTheFirstRefusalReported) {
  Bench b;
  b.loaded();
  // Several means at least two, so a single path raises no confirmation here.
  b.p().requestRemoveWorktrees({"/wt/feature"});
  EXPECT_FALSE(b.app->confirmOpen()) << "one path is the single removal's";
  b.p().gitWorktreeSelection = {"/wt/feature", "/wt/detached", "/r", "/gone/old"};
  // Four rows are chosen but two remain, as the current and the missing one drop out. The
  // confirmation counts what is left, hence its "2".
  const std::vector<std::string> paths = b.p().selectedWorktreePaths();
  ASSERT_EQ(paths, (std::vector<std::string>{"/wt/feature", "/wt/detached"}));
  b.p().requestRemoveWorktrees(paths);
  std::optional<ConfirmEntry> e = b.app->confirmEntry(b.app->confirmPayload);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, locales::WorkbenchRemoveWorktreesMessage("2"));
  EXPECT_EQ(e->Note, locales::WorkbenchRemoveWorktreesNote());

  struct Case {
    std::map<std::string, Err> refused;
    std::string toast, code;
  };
  // The toast counts what was removed: 2 with no refusal, 1 with one refusal, and none at all when
  // both are refused. In the last case the two errors differ in kind, and "git_dirty" shows that
  // the first one is reported.
  const Case cases[] = {
      {{}, locales::WorkbenchRemoveWorktreesDone("2"), ""},
      {{{"/wt/feature", apperr::New(apperr::Kind::GitDirty, "git.worktree.remove", "contains modified files")}},
       locales::WorkbenchRemoveWorktreesDone("1"),
       "git_dirty"},
      {{{"/wt/feature", apperr::New(apperr::Kind::GitDirty, "git.worktree.remove")},
        {"/wt/detached", apperr::New(apperr::Kind::Git, "git.worktree.remove")}},
       "",
       "git_dirty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code + " " + std::to_string(c.refused.size()));
    b.git->worktreeFail = c.refused;
    b.git->clear();
    b.app->toastMsg.clear();
    b.app->errorMsg = "earlier";
    // Both parts of an old error are set, so the run without refusals has to clear the code to
    // pass.
    b.app->errorCode = "earlier";
    b.p().gitWorktreeSelection = {"/wt/feature", "/wt/detached"};
    b.p().removeWorktrees(paths);
    ASSERT_TRUE(b.finish("git.worktree.remove-many"));
    // Every path is tried, in order, whatever the first answered.
    EXPECT_EQ(b.git->calls,
              (std::vector<std::string>{"worktree /r remove /wt/feature", "worktree /r remove /wt/detached"}));
    EXPECT_EQ(b.app->toastMsg, c.toast);
    EXPECT_EQ(b.app->errorCode, c.refused.empty() ? "" : c.code);
    // The chosen paths are forgotten even when some were refused and are still listed.
    EXPECT_TRUE(b.p().gitWorktreeSelection.empty());
    EXPECT_TRUE(b.started("git.worktrees")) << "the list is read again whatever happened";
    EXPECT_TRUE(b.started("git.status"));
    b.drop("git.worktrees");
    b.finishAll("git.status");
  }
}

// [SECTION] Missing worktrees and repair

TEST(WorktreesPanel, AMissingWorktreeIsRevealedAndRepaired) {
  Bench b;
  b.loaded();
  // Only a missing worktree offers these.
  b.p().gitWorktreeSelected = 1;
  // Row 1 is an existing worktree, so both calls do nothing: no folder is shown and the repair
  // dialog stays closed.
  b.p().revealSelectedWorktreeParent();
  b.p().openWorktreeRepair();
  EXPECT_TRUE(b.host->revealed.empty());
  EXPECT_FALSE(b.p().worktreeRepairOpen);

  b.p().gitWorktreeSelected = 3;
  b.p().revealSelectedWorktreeParent();
  EXPECT_EQ(b.host->revealed, std::vector<std::string>{"/gone"});
  // Opening the dialog must clear this, or a path typed for another worktree would be sent for
  // this one.
  b.p().worktreeRepairPath = "left over";
  b.p().openWorktreeRepair();
  EXPECT_TRUE(b.p().worktreeRepairOpen);
  EXPECT_EQ(b.p().worktreeRepairTarget, "/gone/old");
  EXPECT_EQ(b.p().worktreeRepairPath, "");

  // A cancelled pick changes nothing; a chosen folder fills the field.
  b.host->pickResult = "";
  // An empty result from the folder picker stands for a cancelled pick.
  b.p().chooseWorktreeRepairPath();
  EXPECT_EQ(b.p().worktreeRepairPath, "");
  EXPECT_EQ(b.host->pickTitles.back(), locales::WorkbenchWorktreeRepairTitle());
  b.host->pickResult = "/found/old";
  b.p().chooseWorktreeRepairPath();
  EXPECT_EQ(b.p().worktreeRepairPath, "/found/old");

  // A failed repair leaves the dialog open to try again.
  b.git->fail["repair"] = apperr::New(apperr::Kind::Git, "git.worktree.repair");
  b.p().repairWorktree();
  EXPECT_TRUE(b.p().worktreeRepairBusy);
  // Busy is set as soon as the first request starts, so this second press queues nothing. The
  // completion clears it after a failure too, which is what makes the retry below possible.
  b.p().repairWorktree();
  EXPECT_EQ(b.count("git.worktree.repair"), 1) << "one repair at a time";
  ASSERT_TRUE(b.finish("git.worktree.repair"));
  EXPECT_FALSE(b.p().worktreeRepairBusy);
  EXPECT_TRUE(b.p().worktreeRepairOpen);
  EXPECT_EQ(b.app->errorCode, "git");

  b.git->fail.clear();
  b.git->clear();
  b.p().repairWorktree();
  ASSERT_TRUE(b.finish("git.worktree.repair"));
  // The request names the repository and the folder where the worktree is now; the old path kept
  // in the dialog is not part of the recorded call.
  EXPECT_EQ(b.git->calls, std::vector<std::string>{"repair /r /found/old"});
  EXPECT_FALSE(b.p().worktreeRepairOpen);
  EXPECT_TRUE(b.p().worktreeRepairTarget.empty());
  EXPECT_TRUE(b.p().worktreeRepairPath.empty());
  EXPECT_EQ(b.app->toastMsg, locales::WorkbenchWorktreeRepaired("/found/old"));
  EXPECT_EQ(b.app->errorMsg, "");
  EXPECT_TRUE(b.started("git.worktrees"));
  // A repair also reads the status again, as removing several worktrees does.
  EXPECT_TRUE(b.started("git.status"));
  EXPECT_TRUE(b.p().worktreesOpen) << "the panel stays beneath";
}

}  // namespace
}  // namespace fq::views::worktrees_panel_test
