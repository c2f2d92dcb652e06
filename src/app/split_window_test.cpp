// The split-commit composer opened as the history menu opens it, over the real
// repository service, drawn in a real window (under Xvfb in the test run).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "app/adapters.h"
#include "app/realapp_test.h"
#include "base/text.h"
#include "locales/catalog_gen.h"
#include "config/store.h"
#include "service/assembly/container.h"
#include "service/core/git.h"
#include "service/assembly/gitareas.h"
#include "store/db.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"

namespace fq::app {
namespace {

using views::testing::FindProbe;

// Numbering runs from 1, and a line keeps its number when its word changes, so two calls with the
// same n differ only in the lines the divisor picks. lines(40, 12) changes 12, 24 and 36; a
// divisor above n changes nothing. The divisor must not be zero, as it is the right side of a
// modulo.
std::string lines(int n, int changedEvery) {
  std::string out;
  for (int i = 1; i <= n; ++i) out += (i % changedEvery == 0 ? "changed " : "line ") + std::to_string(i) + "\n";
  return out;
}

// SetUp leaves a repository whose HEAD is the commit to split, and an app whose state was filled
// straight from the service instead of through the app's own open. The tests then request
// something on app->split, call drain() to run the queued tasks, and call frames() before looking
// for probes, since probes reflect what was drawn.
class SplitWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also skips the test body, so no test reaches the null window or app.
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
    repo.Init();
    // 1000 is above 40, so the base text has no changed line.
    repo.Write("a.txt", lines(40, 1000));
    // The length is given because the bytes contain a NUL, where a plain C string would end after
    // four bytes.
    repo.Write("logo.png", std::string("\x89PNG\0\1", 6));
    repo.Commit("base");
    repo.Write("a.txt", lines(40, 12));  // three hunks
    repo.Write("logo.png", std::string("\x89PNG\0\2", 6));
    repo.Write("notes.md", "new notes\n");
    repo.Git({"add", "-A"});
    // The author name and date are set apart from the committer's, so the first test can tell
    // whether the split commits carry the original author over.
    auto made = repo.Try({"commit", "-q", "-m", "Rework the parser"}, {}, {},
                         {"GIT_AUTHOR_NAME=Ada Original", "GIT_AUTHOR_DATE=2020-05-06T07:08:09+00:00"});
    ASSERT_EQ(made.Exit, 0) << made.Stderr;
    original = repo.Head();
    cfg = std::make_shared<config::Store>((tmp.path() / "settings.json").string(), logging::Logger{});
    auto db = store::DB::Open(ctx::Background(), ":memory:", logging::Logger{});
    ASSERT_OK(db);
    service::GitDeps deps;
    // The rewrite log lives in the in-memory database; the first test reads its entry back through
    // the Rewriting service.
    deps.rewrites = service::DatabaseRewriteLog(*db);
    svc = std::make_shared<service::Git>(cfg, deps, logging::Logger{});
    auto opened = service::Repositories(svc).Open(ctx::Background(), repo.Str());
    ASSERT_OK(opened);
    app = testsupport::appOverService(host, svc);
    app->probeEnabled = true;
    app->shown().gitRepo = *opened;
    loadStatus();
    auto win = views::TestWindow::Open(1100, 760, "fernquill split commit");
    ASSERT_OK(win);
    window = std::move(*win);
    std::filesystem::create_directories("screenshots");
  }
  // Call this again after changing the repository behind the app, as the tests that add a commit
  // or start a rebase do; otherwise the app goes on showing the status read in SetUp. It returns
  // void because the ASSERT macros leave a function with a plain return.
  void loadStatus() {
    auto st = service::Changes(svc).Status(ctx::Background(), app->shown().gitRepo.ID);
    ASSERT_OK(st);
    app->shown().gitStatus = *st;
  }
  void drain() { testsupport::drainTasks(*host); }
  // Several frames are drawn because an immediate-mode window may need more than one to settle its
  // layout. An empty name draws and checks for ImGui errors without taking a screenshot.
  void frames(const std::string& shot = {}) {
    for (int i = 0; i < 4; ++i) ASSERT_OK(window->Frame([&] { app->View(); }));
    EXPECT_TRUE(window->ImGuiErrors().empty());
    if (!shot.empty()) ASSERT_OK(window->Screenshot("screenshots/" + shot));
  }
  // Hunks 0 and 2 of a.txt in the first commit, hunk 1 and the new file in the
  // second; the binary change stays for the remainder.
  void compose() {
    // Opening the composer is queued work: splitOpen and the rows are checked only after the
    // drain.
    app->split.requestSplitCommit(original);
    drain();
    ASSERT_TRUE(app->split.splitOpen);
    ASSERT_EQ(app->split.splitRows.size(), 6u);  // a.txt header, 3 hunks, logo.png, notes.md
    // The position of a draft is its group number, so these two messages make groups 0 and 1.
    app->split.splitMessageDraft = {"Parser: outer changes", "Parser: middle change and notes"};
    // Row 0 is the header of a.txt, so hunks 0, 1 and 2 are rows 1, 2 and 3, and notes.md is row
    // 5. Row 4, logo.png, is left untouched and so falls to the remainder. The first pair spells
    // out its type because the list takes its element type from it.
    for (auto [row, group] : {std::pair{1, 0}, {3, 0}, {2, 1}, {5, 1}}) app->split.splitToggle(row, group);
  }
  // Trims the newline git ends its output with, so expected values are written without one;
  // newlines between lines stay.
  std::string git(std::initializer_list<std::string> args) { return std::string(base::TrimSpace(repo.Git(args))); }

  fq::testing::TempDir tmp;
  fq::testing::GitRepo repo;
  // Built from repo, so it has to be declared after it.
  fq::testing::ProcessGitEnv repoEnv{repo};
  std::string original;
  std::shared_ptr<config::Store> cfg;
  std::shared_ptr<service::Git> svc;
  std::shared_ptr<views::testing::TestHost> host = std::make_shared<views::testing::TestHost>();
  std::unique_ptr<views::App> app;
  // Declared last and so destroyed first, before the app that its frames draw.
  std::unique_ptr<views::TestWindow> window;
};

TEST_F(SplitWindow, SplitsTheHeadCommitIntoTwoAndTheRemainder) {
  compose();
  frames("split-commit-composer.png");
  // Asserted before the next line dereferences the probe.
  ASSERT_TRUE(FindProbe(*app, views::msg::T("workbenchSplitCommitRun")));
  EXPECT_TRUE(FindProbe(*app, views::msg::T("workbenchSplitCommitRun"))->Enabled);
  // Groups are labelled from 1 although their index starts at 0; the remainder is labelled with
  // the message of the commit being split.
  EXPECT_TRUE(FindProbe(*app, "1 · Parser: outer changes"));
  EXPECT_TRUE(FindProbe(*app, "Remainder · Rework the parser"));

  app->split.runSplitCommit();
  drain();
  EXPECT_FALSE(app->split.splitOpen);
  EXPECT_TRUE(app->errorMsg.empty()) << app->errorMsg;
  // Two groups plus the remainder make three.
  EXPECT_EQ(app->toastMsg, "Split HEAD into 3 commits");
  // The commits are new but the final tree must equal the original's: a split may lose or add no
  // content.
  EXPECT_EQ(git({"rev-parse", "HEAD^{tree}"}), git({"rev-parse", original + "^{tree}"}));
  // The log runs newest first, so the remainder is on top with the original message and group 0 is
  // at the bottom, directly on the base commit.
  EXPECT_EQ(git({"log", "-3", "--format=%s|%an|%aI"}),
            "Rework the parser|Ada Original|2020-05-06T07:08:09+00:00\n"
            "Parser: middle change and notes|Ada Original|2020-05-06T07:08:09+00:00\n"
            "Parser: outer changes|Ada Original|2020-05-06T07:08:09+00:00");
  // The pattern matches refs below that path. Equality with one hash shows there is a single
  // backup ref and that it points at the commit as it was before the split.
  EXPECT_EQ(git({"for-each-ref", "--format=%(objectname)", "refs/fernquill/pre-split"}), original);
  auto rows = service::Rewriting(svc).Rewrites(ctx::Background(), app->shown().gitRepo.ID);
  ASSERT_OK(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].Kind, "split");
}

// A commit of two files with one hunk each splits into one new commit and the
// remainder; until the composition can run, the disabled Split says why.
TEST_F(SplitWindow, ACommitOfTwoSingleHunkFilesSplitsInTwo) {
  // This is the text already committed by SetUp, so replacing its first line leaves one hunk
  // against HEAD.
  std::string a = lines(40, 12);
  a.replace(0, a.find('\n'), "line 1, edited");
  repo.Write("a.txt", a);
  repo.Write("notes.md", "new notes, revised\n");
  repo.Git({"add", "-A"});
  repo.Git({"commit", "-q", "-m", "Touch two files"});
  const std::string head = repo.Head();
  // HEAD has moved since SetUp read the status.
  loadStatus();
  app->split.requestSplitCommit(head);
  drain();
  ASSERT_TRUE(app->split.splitOpen);
  // notes.md now has a hunk row because it is modified here; in compose() it is a new file and
  // takes a single row.
  ASSERT_EQ(app->split.splitRows.size(), 4u);  // a.txt, its hunk, notes.md, its hunk
  frames();
  ASSERT_TRUE(FindProbe(*app, views::msg::T("workbenchSplitCommitRun")));
  EXPECT_FALSE(FindProbe(*app, views::msg::T("workbenchSplitCommitRun"))->Enabled);
  EXPECT_TRUE(FindProbe(*app, views::msg::T("workbenchSplitCommitNothingChecked")));

  // Row 1 is the hunk of a.txt. With something checked, the reason for the disabled button moves
  // on to the missing message of group 1, which is index 0.
  app->split.splitToggle(1, 0);
  frames();
  EXPECT_FALSE(FindProbe(*app, views::msg::T("workbenchSplitCommitRun"))->Enabled);
  EXPECT_TRUE(FindProbe(*app, locales::WorkbenchSplitCommitNeedsMessage("1")));
  app->split.splitMessageDraft[0] = "Parser: the one hunk";
  frames("split-commit-two-files.png");
  EXPECT_TRUE(FindProbe(*app, views::msg::T("workbenchSplitCommitRun"))->Enabled);
  EXPECT_FALSE(FindProbe(*app, locales::WorkbenchSplitCommitNeedsMessage("1")));

  app->split.runSplitCommit();
  drain();
  EXPECT_FALSE(app->split.splitOpen);
  EXPECT_TRUE(app->errorMsg.empty()) << app->errorMsg;
  EXPECT_EQ(app->toastMsg, "Split HEAD into 2 commits");
  EXPECT_EQ(git({"rev-parse", "HEAD^{tree}"}), git({"rev-parse", head + "^{tree}"}));
  EXPECT_EQ(git({"log", "-3", "--format=%s"}), "Touch two files\nParser: the one hunk\nRework the parser");
  // HEAD~1 is the new commit with the checked hunk; notes.md was never checked, so it is left to
  // the remainder at HEAD.
  EXPECT_EQ(git({"diff-tree", "--no-commit-id", "--name-only", "-r", "HEAD~1"}), "a.txt");
  EXPECT_EQ(git({"diff-tree", "--no-commit-id", "--name-only", "-r", "HEAD"}), "notes.md");
}

TEST_F(SplitWindow, AFailingHookOnTheSecondCommitRollsBack) {
  // The hook counts its runs in .git/n, where the count does not show up in git status. The first
  // commit makes n 1 and passes; the second makes it 2, which fails the test for less than 2 and
  // exits 1. It is installed after SetUp's commits, so the count starts with the split.
  fq::testing::WriteFile(repo / ".git/hooks/pre-commit",
                         "#!/bin/sh\nn=$(cat .git/n 2>/dev/null || echo 0); n=$((n+1)); echo $n > .git/n\n"
                         "[ $n -lt 2 ] || { echo 'lint failed' >&2; exit 1; }\n");
  // Git ignores a hook that is not executable, and the split would then succeed.
  ASSERT_EQ(::chmod((repo / ".git/hooks/pre-commit").c_str(), 0755), 0);
  compose();
  app->split.runSplitCommit();
  drain();
  frames("split-commit-failed.png");
  ASSERT_TRUE(app->split.splitOpen);
  EXPECT_NE(app->split.splitError.find("Backup ref: refs/fernquill/pre-split/"), std::string::npos);
  // One, because the first commit was already made when the hook refused the second.
  EXPECT_NE(app->split.splitError.find("Rolled back 1 new commits"), std::string::npos);
  EXPECT_FALSE(app->errorMsg.empty());
  EXPECT_EQ(repo.Head(), original);
  // Empty output means that index and work tree are back at the original commit too, not just
  // HEAD.
  EXPECT_EQ(git({"status", "--porcelain"}), "");
}

// At an edit stop the composer closes with the result, so nothing stands
// between the user and the banner's Continue, which finishes the rebase.
TEST_F(SplitWindow, AtAnEditStopTheSplitLeavesTheBannersContinueToFinishTheRebase) {
  // With this commit on top, the one to split is HEAD~1 and the base is HEAD~2.
  repo.CommitFile("later.txt", "later\n", "later");
  service::Rewriting rewriting(svc);
  // Rebasing onto HEAD~2 lists the commit to split as entry 0 and "later" as entry 1. Marking
  // entry 0 as edit and continuing stops the rebase at the commit that compose() asks for.
  ASSERT_OK(rewriting.StartInteractiveRebase(ctx::Background(), app->shown().gitRepo.ID, "HEAD~2", false));
  ASSERT_OK(rewriting.SetRebaseTodo(ctx::Background(), app->shown().gitRepo.ID, 0, "edit"));
  ASSERT_OK(service::Operations(svc).ContinueOperation(ctx::Background(), app->shown().gitRepo.ID));
  loadStatus();
  compose();
  ASSERT_TRUE(app->split.splitEditStop);
  app->split.runSplitCommit();
  drain();
  EXPECT_FALSE(app->split.splitOpen);
  EXPECT_TRUE(app->errorMsg.empty()) << app->errorMsg;
  EXPECT_EQ(app->toastMsg, "Split into 3 commits. The rebase is still stopped.");
  frames("split-commit-edit-stop.png");
  EXPECT_TRUE(FindProbe(*app, views::msg::T("workbenchContinue")));
  EXPECT_FALSE(FindProbe(*app, "overlay:splitCommit")) << "no dialog over the banner";
  // Continuing replays "later" on top of the three new commits. Git keeps its state in
  // .git/rebase-merge while such a rebase runs, so its absence shows that the rebase has ended.
  app->operation.continueOperation();
  drain();
  EXPECT_FALSE(std::filesystem::exists(repo / ".git/rebase-merge"));
  EXPECT_EQ(git({"log", "-5", "--format=%s"}),
            "later\nRework the parser\nParser: middle change and notes\nParser: outer changes\nbase");
}

}  // namespace
}  // namespace fq::app
