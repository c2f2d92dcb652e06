// The worktrees and submodules panels over the real repository service and
// real git, in a real window (under Xvfb in the test run): worktrees added,
// locked, moved, removed one (kept for its files, then removed with them
// saved to Recovery and restored from there) and several (unforced, a dirty
// one refused), pruned and repaired after a move, and a submodule served by a
// local git daemon added, updated, synced and removed, with a screenshot of
// each panel in both themes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/realapp_test.h"
#include "base/text.h"
#include "locales/catalog_gen.h"
#include "testing/gitdaemon.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"

namespace fq::app {
namespace worktreeswindow {
namespace {

namespace fs = std::filesystem;

class WorktreesWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    repo.CommitFile("a.txt", "one\n", "base");
    repo.CommitFile("b.txt", "bee\n", "second");
    Start("fernquill worktrees", /*snapshots=*/true);
    app->openRepo(repo.Str());
    drain();
    ASSERT_EQ(app->shown().gitRepo.Root, repo.Str());
  }
  std::string git(std::initializer_list<std::string> args) { return repo.Git(args); }
  std::string listed() { return git({"worktree", "list", "--porcelain"}); }
  bool lists(const fs::path& p) { return listed().find("worktree " + p.string() + "\n") != std::string::npos; }
  // Chooses the row of `path` among the filtered rows.
  void choose(const fs::path& path) {
    views::WorktreesPanel& p = app->worktrees;
    const std::vector<int>& idx = p.filteredWorktreeIndexes();
    for (size_t i = 0; i < idx.size(); ++i)
      if (p.gitWorktrees[static_cast<size_t>(idx[i])].Path == path.string()) {
        p.gitWorktreeSelected = static_cast<int>(i);
        return;
      }
    ADD_FAILURE() << "no row " << path << " in\n" << listed();
  }
  void add(const fs::path& path, const std::string& branch) {
    views::WorktreesPanel& p = app->worktrees;
    p.gitWorktreePath = path.string();
    p.gitWorktreeBranch = branch;
    p.gitWorktreeNewBranch = !branch.empty();
    p.createWorktree();
    drain();
    ASSERT_EQ(app->errorMsg, "") << path;
    ASSERT_TRUE(lists(path)) << listed();
  }
  void accept() {
    std::optional<views::ConfirmEntry> e = app->confirmEntry(app->confirmPayload);
    ASSERT_TRUE(e);
    app->closeConfirm();
    e->Action();
    drain();
  }
  void shots(const std::string& name) {
    for (bool dark : {false, true}) {
      app->SetDarkTheme(dark);
      frames(name + (dark ? "-dark.png" : "-light.png"));
    }
    app->SetDarkTheme(false);
  }
  fs::path at(const std::string& name) { return tmp.path() / name; }
};

TEST_F(WorktreesWindow, AddLockMoveAndRemoveOneWithItsFilesSaved) {
  views::WorktreesPanel& p = app->worktrees;
  app->worktrees.openWorktrees();
  drain();
  ASSERT_EQ(p.gitWorktrees.size(), 1u);
  EXPECT_EQ(p.gitWorktreeSelected, 0) << "the current worktree is chosen";

  add(at("wt-feature"), "feature");
  EXPECT_NE(listed().find("branch refs/heads/feature"), std::string::npos);
  // From the commit menu: a detached worktree at the older commit.
  const std::string older = base::TrimSpaceCopy(git({"rev-parse", "HEAD~1"}));
  app->worktrees.openWorktreeAt(older);
  drain();
  add(at("wt-at"), "");
  EXPECT_EQ(base::TrimSpaceCopy(repo.GitIn(at("wt-at"), {"rev-parse", "HEAD"})), older);
  ASSERT_EQ(p.gitWorktrees.size(), 3u);
  shots("worktrees");
  EXPECT_TRUE(probe("worktree-row:" + at("wt-feature").string()));

  choose(at("wt-feature"));
  p.toggleWorktreeLock();
  drain();
  EXPECT_NE(listed().find("locked Fernquill"), std::string::npos) << listed();
  EXPECT_EQ(app->toastMsg, "Worktree locked");
  choose(at("wt-feature"));
  ASSERT_TRUE(p.selectedWorktree()->Locked);
  p.toggleWorktreeLock();
  drain();
  EXPECT_EQ(listed().find("locked"), std::string::npos) << listed();

  choose(at("wt-at"));
  p.gitWorktreeMovePath = at("wt-moved").string();
  p.moveWorktree();
  drain();
  EXPECT_TRUE(lists(at("wt-moved"))) << listed();
  EXPECT_FALSE(fs::exists(at("wt-at")));
  EXPECT_TRUE(p.gitWorktreeMovePath.empty());

  // The plain removal keeps a worktree with files of its own and asks again;
  // the second removal saves them to Recovery first.
  testing::WriteFile(at("wt-feature") / "a.txt", "changed\n");
  testing::WriteFile(at("wt-feature") / "scratch.txt", "mine\n");
  choose(at("wt-feature"));
  p.requestRemoveWorktree();
  ASSERT_EQ(app->confirmKindName(), "remove-worktree");
  accept();
  EXPECT_TRUE(lists(at("wt-feature"))) << listed();
  ASSERT_EQ(app->confirmKindName(), "force-remove-worktree");
  shots("worktree-force-remove");
  EXPECT_TRUE(probe(locales::WorkbenchWorktreeForceRemove()));
  accept();
  EXPECT_EQ(app->errorMsg, "");
  EXPECT_FALSE(lists(at("wt-feature"))) << listed();
  EXPECT_FALSE(fs::exists(at("wt-feature")));

  p.worktreesOpen = false;
  app->recoveryPanel.openRecovery();
  drain();
  ASSERT_EQ(app->recoveryPanel.recovery.size(), 1u);
  EXPECT_EQ(app->recoveryPanel.recovery[0].Action, "remove-worktree");
  app->recoveryPanel.recoverySelected = 0;
  app->recoveryPanel.requestRestoreSnapshot();
  accept();
  EXPECT_EQ(app->errorMsg, "");
  EXPECT_EQ(testing::ReadFile(at("wt-feature") / "a.txt"), "changed\n");
  EXPECT_EQ(testing::ReadFile(at("wt-feature") / "scratch.txt"), "mine\n");
  EXPECT_TRUE(lists(at("wt-feature"))) << listed();
}

TEST_F(WorktreesWindow, SeveralAreRemovedUnforcedThenPruneAndRepair) {
  views::WorktreesPanel& p = app->worktrees;
  app->worktrees.openWorktrees();
  drain();
  add(at("wt-dirty"), "dirty");
  add(at("wt-clean"), "clean");
  testing::WriteFile(at("wt-dirty") / "a.txt", "changed\n");
  p.gitWorktreeSelection = {at("wt-dirty").string(), at("wt-clean").string(), repo.Str()};
  const std::vector<std::string> paths = p.selectedWorktreePaths();
  ASSERT_EQ(paths.size(), 2u) << "the current worktree is never among them";
  p.requestRemoveWorktrees(paths);
  ASSERT_EQ(app->confirmKindName(), "remove-worktrees");
  accept();
  EXPECT_FALSE(lists(at("wt-clean")));
  EXPECT_TRUE(lists(at("wt-dirty"))) << "git keeps a worktree with changes";
  EXPECT_NE(app->errorMsg, "") << "and its refusal is reported";
  EXPECT_EQ(app->toastMsg, "Removed 1 worktrees");

  // A folder deleted outside: shown missing, then pruned.
  fs::remove_all(at("wt-dirty"));
  p.reloadWorktrees();
  drain();
  choose(at("wt-dirty"));
  ASSERT_TRUE(p.selectedWorktree() && p.selectedWorktree()->Stale);
  p.pruneWorktrees();
  drain();
  EXPECT_FALSE(lists(at("wt-dirty"))) << listed();

  // A folder moved outside: shown missing, then linked again at its new place.
  add(at("wt-away"), "away");
  fs::rename(at("wt-away"), at("wt-here"));
  p.reloadWorktrees();
  drain();
  choose(at("wt-away"));
  ASSERT_TRUE(p.selectedWorktree() && p.selectedWorktree()->Stale);
  p.openWorktreeRepair();
  p.worktreeRepairPath = at("wt-here").string();
  shots("worktree-repair");
  EXPECT_TRUE(probe("The worktree at " + at("wt-away").string() +
                    " is missing. Enter or choose its current path after moving it."));
  p.repairWorktree();
  drain();
  EXPECT_EQ(app->errorMsg, "");
  EXPECT_FALSE(p.worktreeRepairOpen);
  EXPECT_TRUE(lists(at("wt-here"))) << listed();
  EXPECT_EQ(base::TrimSpaceCopy(repo.GitIn(at("wt-here"), {"branch", "--show-current"})), "away");
}

// A submodule's source served over git:// by a local daemon: file transport
// is refused for submodules by git itself.
class SubmodulesWindow : public WorktreesWindow {
 protected:
  void SetUp() override {
    WorktreesWindow::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    lib.Init();
    lib.CommitFile("lib.c", "int lib;\n", "lib one");
    daemon = std::make_unique<fq::testing::GitDaemon>(lib.Root().parent_path());
    ASSERT_TRUE(daemon->Running());
  }
  std::string status(const std::string& path) {
    for (const model::Submodule& s : app->submodules.gitSubmodules)
      if (s.Path == path) return s.Status;
    return "absent";
  }
  fq::testing::GitRepo lib;
  std::unique_ptr<fq::testing::GitDaemon> daemon;
};

TEST_F(SubmodulesWindow, AddUpdateSyncAndRemove) {
  views::SubmodulesPanel& s = app->submodules;
  app->submodules.openSubmodules();
  drain();
  EXPECT_TRUE(s.gitSubmodules.empty());
  shots("submodules-empty");

  s.gitSubmoduleURL = daemon->URL(lib.Root().filename().string());
  s.gitSubmodulePath = "libs/core";
  s.addSubmodule();
  drain();
  ASSERT_EQ(app->errorMsg, "");
  EXPECT_EQ(app->toastMsg, "Submodule added");
  EXPECT_EQ(status("libs/core"), "current");
  EXPECT_TRUE(s.gitSubmoduleURL.empty());
  EXPECT_TRUE(fs::exists(repo / "libs/core/lib.c"));
  git({"commit", "-qm", "add lib"});

  // The source moves on; the submodule checked out there differs from the recorded commit.
  const std::string recorded = base::TrimSpaceCopy(repo.GitIn(repo / "libs/core", {"rev-parse", "HEAD"}));
  const std::string tip = lib.CommitFile("lib.c", "int lib2;\n", "lib two");
  app->submodules.updateSubmoduleRemote("libs/core");
  drain();
  ASSERT_EQ(app->errorMsg, "");
  EXPECT_EQ(app->toastMsg, "Submodules updated to remote");
  EXPECT_EQ(base::TrimSpaceCopy(repo.GitIn(repo / "libs/core", {"rev-parse", "HEAD"})), base::TrimSpaceCopy(tip));
  EXPECT_EQ(status("libs/core"), "modified") << "the open panel's list follows the update";
  shots("submodules");
  EXPECT_TRUE(probe("submodule:libs/core"));
  EXPECT_TRUE(probe("Modified"));

  app->submodules.updateSubmodule("");
  drain();
  ASSERT_EQ(app->errorMsg, "");
  EXPECT_EQ(base::TrimSpaceCopy(repo.GitIn(repo / "libs/core", {"rev-parse", "HEAD"})), recorded);
  EXPECT_EQ(status("libs/core"), "current");

  s.syncSubmodules();
  drain();
  EXPECT_EQ(app->errorMsg, "");
  EXPECT_EQ(app->toastMsg, "Submodule URLs synced");

  s.requestRemoveSubmodule("libs/core");
  ASSERT_EQ(app->confirmKindName(), "remove-submodule");
  accept();
  ASSERT_EQ(app->errorMsg, "");
  EXPECT_EQ(app->toastMsg, "Submodule removed");
  EXPECT_EQ(status("libs/core"), "absent");
  EXPECT_FALSE(fs::exists(repo / "libs/core/lib.c"));
  EXPECT_NE(git({"status", "--porcelain"}).find("D  libs/core"), std::string::npos) << "the deletion is staged";
}

// A local path git refuses for a submodule: the panel says git's reason and
// the refused command is in the git output, as every command the user started.
TEST_F(SubmodulesWindow, ARefusedLocalPathIsExplainedAndListedInTheOutput) {
  views::SubmodulesPanel& s = app->submodules;
  s.openSubmodules();
  drain();
  s.gitSubmoduleURL = lib.Str();
  s.gitSubmodulePath = "libs/core";
  s.addSubmodule();
  drain();
  EXPECT_NE(s.submodulesErr.find("file"), std::string::npos) << s.submodulesErr;
  EXPECT_FALSE(fs::exists(repo / "libs/core/lib.c"));
  app->outputPanel.openOutput();
  drain();
  frames("submodule-refused-output.png");
  std::string refused;
  for (const model::CommandRecord& r : app->outputPanel.gitOutput)
    if (views::outputCommandLine(r).rfind("git submodule add", 0) == 0 && r.ExitCode != 0)
      refused = views::outputCommandLine(r);
  ASSERT_FALSE(refused.empty()) << "the refused add is in the output panel";
  EXPECT_TRUE(probe(refused)) << "and drawn";
}

}  // namespace
}  // namespace worktreeswindow
}  // namespace fq::app
