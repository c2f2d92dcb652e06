// The conflict memory and automated bisect dialogs in a real window (under
// Xvfb in the test run) over the real repository service and real git: a
// conflict recorded in one worktree and reused in another, forgetting it, and
// bisects judged by real sh scripts, each screen saved in both themes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "app/realapp_test.h"
#include "locales/catalog_gen.h"

namespace fq::app {
namespace rerere_bisect_window {
namespace {

namespace fs = std::filesystem;

class HistoryToolsWindow : public testsupport::ServiceWindowTest {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
  }
  // Both themes of what the window shows now.
  void shots(const std::string& name) {
    for (bool dark : {false, true}) {
      app->SetDarkTheme(dark);
      frames(name + (dark ? "-dark" : "-light") + ".png");
    }
    app->SetDarkTheme(false);
  }
  std::optional<views::ConfirmEntry> confirmNow() {
    std::optional<views::ConfirmEntry> e = app->confirmEntry(app->confirmPayload);
    EXPECT_TRUE(e);
    if (!e) return e;
    app->closeConfirm();
    e->Action();
    drain();
    return e;
  }
  std::string unmerged(const fs::path& dir = {}) {
    return repo.GitIn(dir.empty() ? repo.Root() : dir, {"diff", "--name-only", "--diff-filter=U"});
  }
};

// [SECTION] Conflict memory

class ConflictMemoryWindow : public HistoryToolsWindow {
 protected:
  void SetUp() override {
    HistoryToolsWindow::SetUp();
    if (IsSkipped()) return;
    writeBoth("base");
    repo.Commit("base");
    repo.Git({"switch", "-q", "-c", "one"});
    writeBoth("one");
    repo.Commit("one");
    // The same change on a second branch: merging it repeats the conflict.
    repo.Git({"switch", "-q", "-c", "two", "main"});
    writeBoth("one");
    repo.Commit("two");
    repo.Git({"switch", "-q", "main"});
    writeBoth("main");
    repo.Commit("main");
    Start("fernquill conflict memory");
    app->openRepo(repo.Str());
    drain();
    ASSERT_EQ(app->errorMsg, "");
  }
  void writeBoth(const std::string& side, const fs::path& dir = {}) {
    for (const char* f : {"a.txt", "b.txt"}) {
      if (dir.empty())
        repo.Write(f, side + " " + f + "\n");
      else
        testing::WriteFile(dir / f, side + " " + f + "\n");
    }
  }
  void conflictWith(const std::string& branch) {
    EXPECT_NE(repo.Try({"merge", branch}).Exit, 0);
    app->workbench.refreshGit();
    drain();
  }
  views::RerereDialog& d() { return app->rerere; }
};

TEST_F(ConflictMemoryWindow, SwitchedOnReusedFromAnotherWorktreeAndForgotten) {
  conflictWith("one");
  d().openRerere();
  drain();
  shots("rerere-off");
  EXPECT_EQ(probe(locales::WorkbenchRerereEnable())->Color, "off");
  EXPECT_TRUE(probe("rerere-path:a.txt")) << "off, the remaining paths are the work tree's conflicts";
  EXPECT_FALSE(probe(locales::WorkbenchRerereApply())->Enabled);

  // The switches write the repository's own settings.
  d().setRerereEnabled(true);
  drain();
  EXPECT_EQ(repo.Git({"config", "--local", "rerere.enabled"}), "true\n");
  EXPECT_EQ(repo.Git({"config", "--local", "rerere.autoupdate"}), "false\n");
  d().setRerereAutoUpdate(true);
  drain();
  EXPECT_EQ(repo.Git({"config", "--local", "rerere.autoupdate"}), "true\n");
  EXPECT_TRUE(d().rerereStatus.AutoUpdate);

  // With rerere on from the start of the merge, git records what it waits for.
  repo.Git({"merge", "--abort"});
  conflictWith("one");
  d().loadRerere();
  drain();
  EXPECT_EQ(d().rerereStatus.Remaining, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(d().rerereStatus.Recorded, (std::vector<std::string>{"a.txt", "b.txt"}));
  shots("rerere-waiting");
  EXPECT_TRUE(probe("rerere-diff"));

  // The same conflict resolved in a linked worktree is recorded for both.
  const fs::path other = tmp.path() / "other";
  repo.Git({"worktree", "add", "-q", "-b", "side", other.string(), "main"});
  EXPECT_NE(repo.Try({"merge", "two"}, {}, other).Exit, 0);
  writeBoth("resolved", other);
  repo.GitIn(other, {"add", "-A"});
  repo.GitIn(other, {"commit", "-q", "--no-edit"});

  // Reused here, and staged as autoupdate asks.
  d().applyRerere();
  drain();
  EXPECT_EQ(app->toastMsg, locales::WorkbenchRerereApplied());
  EXPECT_EQ(unmerged(), "");
  EXPECT_EQ(repo.Git({"show", ":a.txt"}), "resolved a.txt\n");
  EXPECT_TRUE(d().rerereStatus.Remaining.empty());
  shots("rerere-reused");

  // Forgotten for one path: the next repetition reuses only the other.
  repo.Git({"checkout", "-m", "a.txt"});
  d().requestForgetRerere("a.txt");
  frames("rerere-forget-confirm-light.png");
  EXPECT_EQ(app->confirmKindName(), "rerere-forget");
  confirmNow();
  EXPECT_EQ(app->toastMsg, locales::WorkbenchRerereForgetDone());
  repo.Git({"merge", "--abort"});
  conflictWith("two");
  EXPECT_EQ(unmerged(), "a.txt\n");
  EXPECT_EQ(repo.Read("b.txt"), "resolved b.txt\n");
  EXPECT_NE(repo.Read("a.txt").find("<<<<<<<"), std::string::npos);
}

TEST_F(ConflictMemoryWindow, AResolutionGitReusedIsListedAndForgotten) {
  repo.Git({"config", "--local", "rerere.enabled", "true"});
  conflictWith("one");
  writeBoth("resolved");
  repo.Git({"add", "-A"});
  repo.Git({"commit", "-q", "--no-edit"});
  repo.Git({"reset", "-q", "--hard", "HEAD~1"});
  // git replays both resolutions into the files and leaves the index conflicted.
  conflictWith("one");
  ASSERT_EQ(repo.Read("a.txt"), "resolved a.txt\n");
  ASSERT_EQ(unmerged(), "a.txt\nb.txt\n");

  d().openRerere();
  drain();
  shots("rerere-replayed");
  EXPECT_TRUE(d().rerereStatus.Remaining.empty());
  EXPECT_EQ(d().rerereStatus.Recorded, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_FALSE(probe(locales::WorkbenchRerereNoRecorded()));
  EXPECT_TRUE(probe("rerere-path:a.txt"));
  const views::ProbeItem* forget = probe(locales::WorkbenchRerereForget());
  ASSERT_TRUE(forget);
  EXPECT_TRUE(forget->Enabled);
  d().requestForgetRerere("a.txt");
  EXPECT_EQ(app->confirmKindName(), "rerere-forget");
  confirmNow();
  EXPECT_EQ(app->toastMsg, locales::WorkbenchRerereForgetDone());
  EXPECT_EQ(repo.Read("a.txt"), "resolved a.txt\n") << "the file keeps its content";

  // The next repetition reuses only the resolution that is left.
  repo.Git({"merge", "--abort"});
  conflictWith("one");
  EXPECT_NE(repo.Read("a.txt").find("<<<<<<<"), std::string::npos);
  EXPECT_EQ(repo.Read("b.txt"), "resolved b.txt\n");
}

TEST_F(ConflictMemoryWindow, ABareRepositoryShowsTheBannerAndNoDialog) {
  testing::GitRepo bare;
  bare.InitBare();
  app->openRepo(bare.Str());
  drain();
  ASSERT_TRUE(app->shown().gitRepo.Bare);
  d().openRerere();
  frames();
  EXPECT_FALSE(d().rerereOpen);
  EXPECT_EQ(app->errorCode, "git_bare");
  EXPECT_TRUE(host->tasks.empty());
}

// [SECTION] Automated bisect

// Eight commits of one counter; the fifth ("v4") breaks it.
class BisectWindow : public HistoryToolsWindow {
 protected:
  void SetUp() override {
    HistoryToolsWindow::SetUp();
    if (IsSkipped()) return;
    for (int i = 0; i < 8; ++i)
      ids.push_back(repo.CommitFile("value.txt", std::to_string(i) + "\n", "v" + std::to_string(i)));
    Start("fernquill automated bisect");
    app->openRepo(repo.Str());
    drain();
    ASSERT_EQ(app->errorMsg, "");
  }
  // A judge outside the repository, so every checkout runs the same one.
  std::string judge(const std::string& name, const std::string& body) {
    const fs::path p = tmp.path() / name;
    testing::WriteFile(p, body);
    return "sh " + p.string();
  }
  views::BisectRunDialog& d() { return app->bisectRun; }
  void confirmed(const std::string& command) {
    d().openBisectRun();
    drain();
    d().bisectRunGood = ids[0];
    d().bisectRunCommand = command;
    d().requestBisectRun();
    ASSERT_TRUE(d().bisectRunConfirm) << d().bisectRunError;
  }
  // Runs the dialog's run to its end, its posted lines included.
  void run(const std::string& command) {
    confirmed(command);
    d().startBisectRun();
    drain();
    host->DrainMain();
    ASSERT_FALSE(d().bisectRunRunning);
  }
  bool bisecting() { return fs::exists(repo.Root() / ".git" / "BISECT_LOG"); }
  void abortFromTheDialog() {
    d().requestAbortBisectRun();
    EXPECT_EQ(app->confirmKindName(), "abort-operation");
    confirmNow();
    EXPECT_FALSE(bisecting());
  }

  std::vector<std::string> ids;
};

TEST_F(BisectWindow, FindsTheFirstBadCommitWithItsOutputAndStaysUntilAborted) {
  d().openBisectRun();
  drain();
  shots("bisect-form");
  EXPECT_TRUE(probe("bisect-recent:" + ids[7].substr(0, 7))) << "the newest commits are offered";
  const std::string command =
      judge("judge.sh", "v=$(cat value.txt)\necho \"checking $v\"\necho \"on stderr $v\" >&2\n[ \"$v\" -lt 4 ]\n");
  confirmed(command);
  shots("bisect-confirm");
  EXPECT_TRUE(probe("bisect-command:" + command));

  d().startBisectRun();
  frames();
  EXPECT_TRUE(probe(locales::WorkbenchBisectRunRunning()));
  drain();
  host->DrainMain();
  ASSERT_TRUE(d().bisectRunFinished) << d().bisectRunError;
  EXPECT_EQ(d().bisectRunResult.Status, "found");
  EXPECT_EQ(d().bisectRunResult.FirstBad, ids[4]);
  EXPECT_EQ(app->toastMsg, locales::WorkbenchBisectRunFoundToast(ids[4].substr(0, 7)));
  bool checked = false, stderrShown = false;
  for (const std::string& line : d().bisectRunOutput.lines) {
    checked |= line.rfind("checking ", 0) == 0;
    stderrShown |= line.rfind("on stderr ", 0) == 0;
  }
  EXPECT_TRUE(checked && stderrShown) << "both streams reach the output";
  shots("bisect-found");
  EXPECT_TRUE(probe("bisect-first-bad:" + ids[4].substr(0, 7)));
  EXPECT_TRUE(bisecting()) << "nothing is reset automatically";
  abortFromTheDialog();
}

TEST_F(BisectWindow, SkipsExitOneTwentyEightAndACancelKeepTheBisect) {
  // Every candidate skipped: no single first bad commit.
  run(judge("skip.sh", "exit 125\n"));
  EXPECT_EQ(d().bisectRunResult.Status, "skipped");
  EXPECT_FALSE(d().bisectRunResult.Candidates.empty());
  shots("bisect-skipped");
  EXPECT_TRUE(probe(locales::WorkbenchBisectRunOnlySkipped()));
  abortFromTheDialog();

  // 128 stops git's run: the bisect stays for the user.
  run(judge("stop.sh", "echo giving up\nexit 128\n"));
  EXPECT_EQ(d().bisectRunResult.Status, "failed");
  EXPECT_EQ(d().bisectRunResult.CommandExitCode, 128);
  shots("bisect-failed");
  EXPECT_TRUE(probe(locales::WorkbenchBisectRunFailed("128")));
  EXPECT_TRUE(bisecting());
  abortFromTheDialog();

  // A cancel while the command runs stops it and leaves the range resumable.
  const fs::path started = tmp.path() / "started";
  confirmed(judge("slow.sh", "touch '" + started.string() + "'\necho waiting\nsleep 20\nexit 0\n"));
  d().startBisectRun();
  ASSERT_FALSE(host->tasks.empty());
  auto task = host->tasks.back();
  host->tasks.pop_back();
  ctx::Context c = ctx::WithCancel(ctx::Background());
  Err err;
  std::thread worker([&] { err = task->work(c); });
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return fs::exists(started); }, std::chrono::seconds(30)));
  d().cancelBisectRun();
  EXPECT_EQ(d().bisectRunError, locales::WorkbenchBisectRunCancelling());
  c.Cancel();
  worker.join();
  task->done(err);
  host->DrainMain();
  drain();
  EXPECT_TRUE(d().bisectRunFinished);
  EXPECT_EQ(d().bisectRunError, locales::WorkbenchBisectRunCancelled());
  EXPECT_TRUE(bisecting()) << "paused, not reset";
  EXPECT_EQ(app->shown().gitStatus->Operation.Kind, "bisect");
  shots("bisect-cancelled");
  EXPECT_TRUE(probe(locales::WorkbenchBisectRunAbort()));
  // Resumable: git still knows the range.
  EXPECT_NE(repo.Git({"bisect", "log"}).find(ids[0]), std::string::npos);
  abortFromTheDialog();
}

}  // namespace
}  // namespace rerere_bisect_window
}  // namespace fq::app
