// The history and branches tabs over the real repository service and real git:
// history with merges and its filters, file history, commit commands, every
// branch command with its refusals, remote deletes over file://, the three
// resets (the hard reset's snapshot restored byte for byte) and undo, and
// the git a tab shown again runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/real_window_test.h"
#include "locales/catalog_gen.h"

namespace fq::app {
namespace {

// Opens the repository and lets its first loads land.
void showAll(RealWindow& w) {
  showRepo(w);
  for (const char* t : {"git.history", "git.branches", "git.remotes", "git.worktrees"}) w.finishAll(t);
  // As drawing the History tab's detail pane does.
  w.app->commitDetail.loadWantedCommitDetail();
  w.finishAll("git.commit-detail");
}

// Runs the named command task, then the reloads it asks for.
void run(RealWindow& w, const std::string& task) {
  ASSERT_TRUE(w.finish(task)) << task;
  for (const char* t : {"git.status", "git.history", "git.branches", "git.commit-detail"}) w.finishAll(t);
}

std::vector<std::string> subjects(const views::App& a) {
  std::vector<std::string> out;
  for (const model::CommitInfo& c : a.history.gitHistory) out.push_back(c.Subject);
  return out;
}

const model::Branch* findBranch(const views::App& a, const std::string& name) {
  for (const model::Branch& b : a.branches.gitBranches)
    if (b.Name == name) return &b;
  return nullptr;
}

void addOrigin(RealWindow& w, testing::GitRepo& origin) {
  origin.InitBare();
  w.repo.Git({"remote", "add", "origin", "file://" + origin.Str()});
  w.repo.Git({"push", "-q", "-u", "origin", "main"});
}

// How many of the logged git command lines hold every one of `parts`.
int runsWith(const std::string& log, std::initializer_list<std::string_view> parts) {
  int n = 0;
  for (size_t at = 0; at < log.size();) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string_view line(log.data() + at, end - at);
    n += std::all_of(parts.begin(), parts.end(), [&](std::string_view p) { return line.find(p) != line.npos; });
    at = end + 1;
  }
  return n;
}

// Opened on another tab, then shown on History twice: the first page's log,
// the count and the top commit's two reads run once each; a ref that moves
// is still read anew.
TEST(HistoryGit, TheTabShownAgainRunsNoSecondLogCountOrDetailRead) {
  testing::TempDir shim;
  const std::filesystem::path log = shim.path() / "runs";
  const std::filesystem::path script = shim.path() / "git";
  testing::WriteFile(script, "#!/bin/sh\necho \"$*\" >> '" + log.string() + "'\nexec git \"$@\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  testing::ScopedEnv chosen("FERNQUILL_GIT", script.string().c_str());
  RealWindow w;
  // Two pages of history, so that the tab counts it.
  std::string stream;
  for (int i = 1; i <= 60; ++i) {
    const std::string msg = "change " + std::to_string(i);
    stream += "commit refs/heads/main\ncommitter T <t@example.com> " + std::to_string(1700000000 + i) +
              " +0000\ndata " + std::to_string(msg.size()) + "\n" + msg + "\n" + (i == 1 ? "from refs/heads/main^0\n" : "");
  }
  ASSERT_EQ(w.repo.Try({"fast-import", "--quiet"}, stream).Exit, 0);
  // As a repository that git's maintenance keeps has one: no write behind the
  // first page, whose order a new load would then change.
  w.repo.Git({"commit-graph", "write", "--reachable"});
  // Refs written within the stamp's tick count as moved; these are older.
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& e : std::filesystem::recursive_directory_iterator(w.repo.Root() / ".git"))
    std::filesystem::last_write_time(e.path(), old);
  std::filesystem::remove(log);

  showRepo(w);
  w.finishAll("git.history");
  w.finishAll("git.history.count");
  ASSERT_EQ(w.app->history.gitHistory.size(), 50u);
  const std::string top = w.app->history.gitHistory.front().Hash;
  for (int shown = 0; shown < 2; ++shown) {
    w.app->showWorkbenchTab(views::WorkbenchTab::History);
    // As the pane's first frame does, before the page the tab asked for lands.
    w.app->commitDetail.loadWantedCommitDetail();
    w.finishAll("git.history");
    w.app->commitDetail.loadWantedCommitDetail();
    // Two loads at once would both miss what the service keeps of the last one.
    EXPECT_EQ(std::count_if(w.host->tasks.begin(), w.host->tasks.end(),
                            [](const auto& t) { return t->name == "git.commit-detail"; }),
              shown == 0 ? 1 : 0);
    w.finishAll("git.commit-detail");
    w.finishAll("git.history.count");
    w.app->showWorkbenchTab(views::WorkbenchTab::Changes);
  }
  EXPECT_EQ(w.app->history.gitHistory.size(), 50u);
  EXPECT_EQ(w.app->history.gitHistory.front().Hash, top);
  EXPECT_EQ(w.app->commitDetail.gitCommitDetail->Hash, top);
  EXPECT_EQ(w.app->history.historyTotal(), 61);
  const std::string runs = testing::ReadFile(log);
  EXPECT_EQ(runsWith(runs, {" log ", "--skip=0"}), 1) << runs;
  EXPECT_EQ(runsWith(runs, {" rev-list --count "}), 1) << runs;
  EXPECT_EQ(runsWith(runs, {" show -s "}), 1) << runs;
  EXPECT_EQ(runsWith(runs, {" show ", " --patch "}), 1) << runs;

  w.repo.CommitFile("moved.txt", "m\n", "after the first page");
  w.app->showWorkbenchTab(views::WorkbenchTab::History);
  w.finishAll("git.history");
  ASSERT_FALSE(w.app->history.gitHistory.empty());
  EXPECT_EQ(w.app->history.gitHistory.front().Subject, "after the first page");
}

TEST(HistoryGit, MergesFiltersAndFileHistory) {
  RealWindow w;
  w.repo.Git({"checkout", "-q", "-b", "side"});
  w.repo.CommitFile("side.txt", "needle\n", "side work");
  w.repo.Git({"checkout", "-q", "main"});
  w.repo.CommitFile("a.txt", "a\n", "fix crash");
  w.repo.Write("b.txt", "b\n");
  w.repo.Git({"add", "b.txt"});
  w.repo.Git({"commit", "-q", "--author=Ann Example <ann@example.com>", "-m", "by ann"});
  w.repo.Git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  showAll(w);
  views::App& a = *w.app;
  ASSERT_EQ(a.history.gitHistory.size(), 5u);
  const model::CommitInfo& top = a.history.gitHistory.front();
  EXPECT_EQ(top.Subject, "merge side");
  EXPECT_EQ(top.Parents.size(), 2u);
  EXPECT_EQ(std::count_if(a.history.gitHistory.begin(), a.history.gitHistory.end(),
                          [](const model::CommitInfo& c) { return c.Parents.empty(); }),
            1)
      << "the first commit is the one root";
  bool twoLanes = false;
  for (const model::CommitInfo& c : a.history.gitHistory) twoLanes = twoLanes || views::historyGraphSpans(c.Graph).size() > 1;
  EXPECT_TRUE(twoLanes) << "the side branch gets a lane of its own";
  EXPECT_EQ(a.commitDetail.gitCommitDetail->Hash, top.Hash);

  struct Case {
    const char* search;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"crash", {"fix crash"}},
      {"author:Ann", {"by ann"}},
      {"content:needle", {"side work"}},
      {"until:2001-01-01", {}},
      {"since:2001-01-01 fix", {"fix crash"}},
  };
  for (const Case& c : cases) {
    a.history.gitHistorySearch = c.search;
    a.history.reloadHistory();
    w.finishAll("git.history");
    EXPECT_EQ(subjects(a), c.want) << c.search;
  }
  a.history.gitHistorySearch.clear();
  a.history.gitHistoryPath = "side.txt";
  a.history.reloadHistory();
  w.finishAll("git.history");
  EXPECT_EQ(subjects(a), (std::vector<std::string>{"side work"}));
  EXPECT_EQ(a.toastMsg, locales::WorkbenchFileHistoryToast("1"));
}

TEST(HistoryGit, CherryPickInOrderRevertMergeAndSquash) {
  RealWindow w;
  w.repo.Git({"checkout", "-q", "-b", "topic"});
  w.repo.CommitFile("f.txt", "1\n", "c1");
  w.repo.CommitFile("f.txt", "1\n2\n", "c2");
  w.repo.CommitFile("f.txt", "1\n2\n3\n", "c3");
  w.repo.Git({"checkout", "-q", "main"});
  showAll(w);
  views::App& a = *w.app;
  a.prefs.gitHistoryAll = true;
  a.history.reloadHistory();
  w.finishAll("git.history");
  for (const model::CommitInfo& c : a.history.gitHistory)
    if (c.Subject[0] == 'c') a.history.gitCommitSelection.insert(c.Hash);
  ASSERT_EQ(a.history.selectedCommitHashes().size(), 3u);
  a.history.cherryPickSelected();
  run(w, "git.cherry-pick");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Git({"log", "--format=%s", "-3"}), "c3\nc2\nc1\n") << "picked oldest first";
  EXPECT_LE(a.history.gitCommitSelection.size(), 1u) << "the reload leaves one row chosen";

  // Squash the three picked commits into the oldest.
  a.prefs.gitHistoryAll = false;
  a.history.reloadHistory();
  w.finishAll("git.history");
  a.history.requestSquashCommits(
      {a.history.gitHistory[0].Hash, a.history.gitHistory[1].Hash, a.history.gitHistory[2].Hash});
  a.history.squashCommits(std::get<views::SquashCommitsConfirm>(a.confirmPayload).Hashes);
  run(w, "git.commit.squash");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Git({"log", "--format=%s", "-2"}), "c1\nfirst\n");
  EXPECT_EQ(w.repo.Read("f.txt"), "1\n2\n3\n");

  // A merge reverted against its first parent takes the side's change out.
  w.repo.Git({"checkout", "-q", "-b", "side", "HEAD~1"});
  w.repo.CommitFile("s.txt", "s\n", "side");
  w.repo.Git({"checkout", "-q", "main"});
  w.repo.Git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
  a.history.reloadHistory();
  w.finishAll("git.history");
  const model::CommitInfo merge = a.history.gitHistory.front();
  const auto entries = a.history.revertMenu(merge.Hash, merge.Parents);
  ASSERT_EQ(entries.size(), 2u);
  entries[0].Action();
  run(w, "git.revert");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_FALSE(std::filesystem::exists(w.repo / "s.txt"));
  EXPECT_EQ(a.toastMsg, locales::WorkbenchRevertDone());
}

TEST(HistoryGit, BranchCommandsAndRefusals) {
  RealWindow w;
  w.repo.CommitFile("README.md", "changed\n", "second");
  showAll(w);
  views::App& a = *w.app;
  const std::string first = a.history.gitHistory.back().Hash;

  // New branch at a commit, then switched to.
  a.branches.openCreateBranchFrom(first);
  a.branches.gitNewBranch = "old";
  a.branches.createBranch();
  run(w, "git.branch.create");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Git({"rev-parse", "--abbrev-ref", "HEAD"}), "old\n");
  EXPECT_EQ(w.repo.Git({"rev-parse", "HEAD"}), first + "\n");
  ASSERT_NE(findBranch(a, "old"), nullptr);
  EXPECT_TRUE(findBranch(a, "old")->Current);

  // A dirty switch is refused with the dirty-tree block.
  w.repo.Write("README.md", "local edit\n");
  a.branches.switchBranch("main");
  run(w, "git.branch.switch");
  EXPECT_EQ(a.errorCode, "git_dirty");
  EXPECT_TRUE(a.branchDirtyBlock);
  w.repo.Git({"checkout", "--", "README.md"});
  a.branches.switchBranch("main");
  run(w, "git.branch.switch");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_FALSE(a.branchDirtyBlock);

  // An unmerged branch is refused; a merged one goes.
  w.repo.Git({"branch", "unfinished", "main"});
  w.repo.Git({"checkout", "-q", "unfinished"});
  w.repo.CommitFile("u.txt", "u\n", "unfinished work");
  w.repo.Git({"checkout", "-q", "main"});
  a.branches.reloadBranches();
  w.finishAll("git.branches");
  a.branches.deleteBranch("unfinished");
  run(w, "git.branch.delete");
  run(w, "git.branch.merged");
  // git's refusal comes back as the forced delete's question, not as a banner.
  EXPECT_EQ(a.confirmKindName(), "delete-branch") << a.errorCode;
  EXPECT_NE(findBranch(a, "unfinished"), nullptr);
  a.closeConfirm();
  a.branches.deleteBranch("old");
  run(w, "git.branch.delete");
  EXPECT_EQ(findBranch(a, "old"), nullptr);

  // A branch checked out in another worktree is never deleted, and git refuses to switch to it.
  const std::string side = (w.tmp.path() / "side").string();
  w.repo.Git({"worktree", "add", "-q", "-b", "held", side});
  a.worktrees.reloadWorktrees();
  w.finishAll("git.worktrees");
  a.branches.deleteBranch("held");
  EXPECT_EQ(a.errorMsg, locales::WorkbenchDeleteBranchBusy("side"));
  a.branches.deleteBranches({"held", "unfinished"});
  run(w, "git.branch.delete-many");
  // The refusal outlives the status refresh the delete starts: the user still has to act on it.
  EXPECT_EQ(a.errorCode, "git_unmerged_branch") << "the unmerged branch's refusal";
  EXPECT_NE(findBranch(a, "held"), nullptr);
  a.branches.switchBranch("held");
  run(w, "git.branch.switch");
  EXPECT_FALSE(a.errorMsg.empty());
  EXPECT_EQ(w.repo.Git({"rev-parse", "--abbrev-ref", "HEAD"}), "main\n");

  // Detached at the first commit by its 12-character prefix.
  a.branches.requestCheckoutDetach(first);
  a.branches.checkoutDetached(std::get<views::CheckoutDetachConfirm>(a.confirmPayload).Hash);
  run(w, "git.checkout.detach");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Git({"rev-parse", "HEAD"}), first + "\n");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchCheckoutDetachDone(first.substr(0, 12)));
}

TEST(HistoryGit, UpstreamAndRemoteDeletes) {
  RealWindow w;
  testing::GitRepo origin;
  addOrigin(w, origin);
  for (const char* b : {"one", "two", "three"}) {
    w.repo.Git({"branch", b});
    w.repo.Git({"push", "-q", "origin", b});
  }
  w.repo.Git({"fetch", "-q", "origin"});
  showAll(w);
  views::App& a = *w.app;
  ASSERT_NE(findBranch(a, "origin/two"), nullptr);

  a.branches.unsetUpstream();
  run(w, "git.branch.upstream");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchUpstreamUnset("main"));
  EXPECT_TRUE(w.repo.Try({"config", "branch.main.merge"}).Stdout.empty());
  a.branches.setUpstreamTo("origin/one");
  run(w, "git.branch.upstream");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Git({"rev-parse", "--abbrev-ref", "main@{upstream}"}), "origin/one\n");

  a.branches.deleteRemoteBranch("origin", "one");
  run(w, "git.push.delete-branch");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchDeleteRemoteBranchDone("origin/one"));
  a.branches.deleteRemoteBranches({"origin/two", "origin/three", "nodivide"});
  run(w, "git.push.delete-branches");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchDeleteRemoteBranchesDone("2"));
  EXPECT_EQ(origin.Git({"branch", "--format=%(refname:short)"}), "main\n");

  // The local branch and its remote go together; a failed local delete keeps the remote.
  w.repo.Git({"branch", "four"});
  w.repo.Git({"push", "-q", "-u", "origin", "four"});
  a.branches.deleteBranchAndRemote("four", "origin", "four");
  run(w, "git.branch.delete-with-remote");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(origin.Git({"branch", "--format=%(refname:short)"}), "main\n");
  EXPECT_EQ(findBranch(a, "four"), nullptr);
}

TEST(HistoryGit, ResetsAndUndo) {
  RealWindow w(true);
  w.repo.CommitFile("a.txt", "two\n", "second");
  w.repo.CommitFile("a.txt", "three\n", "third");
  showAll(w);
  views::App& a = *w.app;
  const std::string second = a.history.gitHistory[1].Hash;
  const std::string third = a.history.gitHistory[0].Hash;

  a.history.requestSoftReset(second);
  a.history.resetSoftTo(std::get<views::ReflogSoftResetConfirm>(a.confirmPayload).Hash);
  run(w, "git.reset.soft");
  EXPECT_EQ(w.repo.Git({"rev-parse", "HEAD"}), second + "\n");
  EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "a.txt\n");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchReflogDone(second.substr(0, 12)));

  w.repo.Git({"reset", "-q", "--soft", third});
  a.history.resetMixedTo(second.substr(0, 12));
  run(w, "git.reset.mixed");
  EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "");
  EXPECT_EQ(w.repo.Git({"diff", "--name-only"}), "a.txt\n");

  // The hard reset saves the uncommitted bytes first; the notice gives them back.
  const std::string bytes = "unsaved\r\n\x02 work\n";
  w.repo.Write("a.txt", bytes);
  w.repo.Write("new.txt", "untracked\n");
  a.history.resetHardTo(second.substr(0, 12));
  run(w, "git.reset.hard");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("a.txt"), "two\n");
  ASSERT_FALSE(a.shown().gitLastSnapshot.ID.empty());
  a.workbench.restoreLastSnapshot();
  ASSERT_TRUE(w.finish("git.restore"));
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("a.txt"), bytes);

  // Undo keeps the changes staged and puts the subject into an empty message box.
  w.repo.Git({"checkout", "--", "a.txt"});
  w.repo.Git({"commit", "-q", "--allow-empty", "-m", "to undo"});
  a.workbench.refreshGit();
  w.finishAll("git.status");
  a.history.reloadHistory();
  w.finishAll("git.history");
  ASSERT_TRUE(a.history.canUndoHead(a.history.gitHistory.front().Hash));
  a.workbench.gitCommitMessage = "  ";
  a.history.undoLastCommit();
  run(w, "git.undo-commit");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.workbench.gitCommitMessage, "to undo");
  EXPECT_EQ(w.repo.Git({"rev-parse", "HEAD"}), second + "\n");
}

// The notice's Undo right after an amend returns the branch to the commit the
// amend replaced, with the amend's changes staged; the commit itself stays.
// An amend in a terminal while the history is shown: the status the watch
// asks for reloads the history, and a reset chosen from a menu opened on the
// old head is refused after the repository says the commit left the branch.
TEST(HistoryGit, OutsideAmendReloadsAndTheStaleRowIsRefused) {
  RealWindow w;
  w.repo.CommitFile("a.txt", "two\n", "second");
  showAll(w);
  views::App& a = *w.app;
  a.workbench.refreshGit();
  w.finishAll("git.status");
  const model::CommitInfo oldHead = a.history.gitHistory[0];
  ASSERT_EQ(oldHead.Subject, "second");

  w.repo.Git({"commit", "-q", "--amend", "-m", "second, amended"});
  a.workbench.refreshGit();
  ASSERT_TRUE(w.finish("git.status"));
  ASSERT_TRUE(w.finish("git.history")) << "the moved head reloads the history";
  EXPECT_EQ(a.history.gitHistory[0].Subject, "second, amended");

  a.history.guardHistoryStep(oldHead, [&] { a.history.requestSoftReset(oldHead.Hash); });
  ASSERT_TRUE(w.finish("git.history.check"));
  EXPECT_FALSE(a.confirmOpen()) << "the old head is no longer on main";
  EXPECT_EQ(a.errorMsg, locales::ErrorsNotFound());
  w.finishAll("git.history");

  const model::CommitInfo first = a.history.gitHistory[1];
  a.history.guardHistoryStep(first, [&] { a.history.requestSoftReset(first.Hash); });
  ASSERT_TRUE(w.finish("git.history.check"));
  EXPECT_TRUE(a.confirmOpen()) << "a commit still on main goes on to the confirmation";
  EXPECT_EQ(std::get<views::ReflogSoftResetConfirm>(a.confirmPayload).Hash, first.Hash.substr(0, 12));
}

TEST(HistoryGit, UndoOfAnAmendKeepsTheAmendedCommit) {
  RealWindow w;
  w.repo.CommitFile("a.txt", "1\n", "second");
  const std::string before = w.repo.Head();
  showAll(w);
  views::App& a = *w.app;
  w.repo.Write("b.txt", "added by the amend\n");
  w.repo.Git({"add", "b.txt"});
  a.workbench.refreshGit();
  w.finishAll("git.status");
  a.workbench.gitAmend = true;
  a.workbench.gitCommitMessage = "second, amended";
  a.workbench.commit();
  ASSERT_TRUE(w.finish("git.commit"));
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_NE(w.repo.Head(), before);
  EXPECT_EQ(a.workbench.gitLastCommit.Amended, before);
  EXPECT_EQ(a.toastMsg.rfind("Committed 2 files", 0), 0u) << a.toastMsg;
  w.finishAll("git.status");

  a.history.undoLastCommit();
  run(w, "git.undo-commit");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Head(), before);
  EXPECT_EQ(w.repo.Git({"log", "--format=%s"}), "second\nfirst\n");
  EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "b.txt\n");
}

// Undo keeps to the commit it was meant for: after another commit on top of
// the amend, the amend is no longer what an undo takes back.
TEST(HistoryGit, UndoOfAnAmendRefusesOnceHeadMoved) {
  RealWindow w;
  w.repo.CommitFile("a.txt", "1\n", "second");
  showAll(w);
  views::App& a = *w.app;
  a.workbench.gitAmend = true;
  a.workbench.gitCommitMessage = "second, reworded";
  a.workbench.commit();
  ASSERT_TRUE(w.finish("git.commit"));
  const std::string amended = w.repo.Head();
  const std::string previous = a.workbench.gitLastCommit.Amended;
  ASSERT_FALSE(previous.empty());
  w.repo.CommitFile("c.txt", "3\n", "third");
  Err err = w.container->Rewriting->UndoAmend(ctx::Background(), a.shown().gitRepo.ID, amended, previous);
  EXPECT_EQ(apperr::CodeOf(err), "git_undo");
  EXPECT_EQ(w.repo.Git({"log", "-1", "--format=%s"}), "third\n");
}

TEST(HistoryGit, UndoOfTheFirstCommitLeavesTheBranchUnborn) {
  RealWindow w;
  showAll(w);
  views::App& a = *w.app;
  a.workbench.gitCommitMessage = "kept";
  a.history.requestUndoCommitHead();
  EXPECT_EQ(a.confirmKindName(), "undo-commit");
  EXPECT_EQ(std::get<views::UndoCommitConfirm>(a.confirmPayload).Subject, "first");
  a.history.undoLastCommit();
  run(w, "git.undo-commit");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.workbench.gitCommitMessage, "kept");
  EXPECT_TRUE(w.repo.Try({"rev-parse", "--verify", "-q", "HEAD"}).Stdout.empty());
  EXPECT_EQ(w.repo.Git({"diff", "--cached", "--name-only"}), "README.md\n");
  EXPECT_TRUE(a.history.gitHistory.empty());
}

}  // namespace
}  // namespace fq::app
