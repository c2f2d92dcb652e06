// Tests of batch stage and batch discard against real repositories.
#include "service/changes/batch.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using testsupport::ServiceTest;
using testsupport::StoreTest;

class BatchTest : public ServiceTest {
 protected:
  std::string id_;
};

TEST(BatchHelpers, UniquePathsAndFailureReason) {
  EXPECT_EQ(uniquePaths({"a", " a ", "", "b", "  ", "a"}), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(failureReason(nullptr), "");
  EXPECT_EQ(failureReason(NewError("  plain  ")), "plain");
  std::string longText;
  for (int i = 0; i < 450; ++i) longText += "é";
  const std::string cut = failureReason(NewError(longText));
  EXPECT_EQ(base::RuneCount(cut), 401u);
  EXPECT_EQ(cut.substr(cut.size() - 3), "…");
}

TEST_F(BatchTest, StageSortsSkipsAndStagesInOneCommand) {
  repo.CommitFile("same.txt", "s\n", "base");
  repo.CommitFile("marked.txt", "m\n", "base2");
  repo.Write("changed.txt", "c\n");
  repo.Write("marked.txt", "<<<<<<< ours\n");
  repo.Write("untracked-markers.txt", "<<<<<<< x\n");
  id_ = open();

  auto out = changes->BatchStage(c, id_, {"changed.txt", " changed.txt", "", "same.txt", "marked.txt",
                                      "untracked-markers.txt", "nothere.txt"},
                             false);
  ASSERT_OK(out);
  EXPECT_EQ(out->Action, "stage");
  EXPECT_EQ(out->Succeeded, (std::vector<std::string>{"changed.txt", "untracked-markers.txt"}));
  EXPECT_EQ(out->SkipReason("same.txt"), "nothing");
  EXPECT_EQ(out->SkipReason("marked.txt"), "markers");
  EXPECT_EQ(out->SkipReason("nothere.txt"), "missing");
  EXPECT_FALSE(out->Complete());
  size_t adds = 0;
  auto records = repositories->Output(c, id_, 0);
  for (const auto& r : *records) adds += r.Args.size() > 0 && r.Args[0] == "update-index";
  EXPECT_EQ(adds, 1u);

  repo.Git({"commit", "-q", "-m", "two"});
  repo.Git({"mv", "changed.txt", "moved.txt"});
  auto un = changes->BatchStage(c, id_, {"moved.txt", "same.txt"}, true);
  ASSERT_OK(un);
  EXPECT_EQ(un->Succeeded, (std::vector<std::string>{"moved.txt"}));
  EXPECT_EQ(un->SkipReason("same.txt"), "nothing");
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "");
}

// Stage decides from the work tree's side alone: each kind of path keeps the
// outcome a full status gave it.
TEST_F(BatchTest, StageOutcomeOfEveryKindOfPath) {
  repo.CommitFile("conflict.txt", "base\n", "base");
  repo.CommitFile("staged-only.txt", "s\n", "staged-only");
  repo.CommitFile("touched.txt", "t\n", "touched");
  repo.CommitFile("deleted.txt", "d\n", "deleted");
  repo.Write(".gitignore", "*.log\n");
  repo.Git({"add", ".gitignore"});
  repo.Git({"commit", "-q", "-m", "ignore"});
  repo.Git({"switch", "-q", "-c", "other"});
  repo.CommitFile("conflict.txt", "theirs\n", "theirs");
  repo.Git({"switch", "-q", "main"});
  repo.CommitFile("conflict.txt", "ours\n", "ours");
  EXPECT_NE(repo.Try({"merge", "-q", "other"}).Exit, 0);
  repo.Write("staged-only.txt", "S\n");
  repo.Git({"add", "staged-only.txt"});
  // Same content, new file times: no change to stage.
  repo.Write("touched.txt", "t\n");
  std::filesystem::last_write_time(repo / "touched.txt",
                                   std::filesystem::last_write_time(repo / "touched.txt") + std::chrono::hours(1));
  fs::remove(repo / "deleted.txt");
  repo.Write("new/deep/file.txt", "n\n");
  repo.Write("debug.log", "ignored\n");
  id_ = open();

  const std::vector<std::string> paths = {"conflict.txt", "staged-only.txt", "touched.txt", "deleted.txt",
                                          "new/deep/file.txt", "debug.log"};
  auto out = changes->BatchStage(c, id_, paths, false);
  ASSERT_OK(out);
  EXPECT_EQ(out->Succeeded, (std::vector<std::string>{"deleted.txt", "new/deep/file.txt"}));
  struct Case {
    const char* path;
    const char* reason;
  };
  for (const Case& k : {Case{"conflict.txt", "conflict"}, Case{"staged-only.txt", "nothing"},
                        Case{"touched.txt", "nothing"}, Case{"debug.log", "nothing"}}) {
    EXPECT_EQ(out->SkipReason(k.path), k.reason) << k.path;
  }
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-status", "--", "deleted.txt", "new/deep/file.txt"}),
            "D\tdeleted.txt\nA\tnew/deep/file.txt\n");
}

TEST_F(BatchTest, LongPlanIsOneStageCommandAndFewUnstageCommands) {
  repo.CommitFile("keep.txt", "k\n", "base");
  // 800 paths of about 130 bytes pass the per-command bound of an argument
  // list once: the unstage takes two commands, not 800; the stage reads them
  // all from one standard input.
  const std::string stem(120, 'n');
  std::vector<std::string> paths;
  for (int i = 0; i < 800; ++i) {
    paths.push_back(stem + std::to_string(1000 + i) + ".txt");
    repo.Write(paths.back(), "x\n");
  }
  id_ = open();
  auto out = changes->BatchStage(c, id_, paths, false);
  ASSERT_OK(out);
  EXPECT_TRUE(out->Complete());
  EXPECT_EQ(out->Succeeded, paths) << "the outcome keeps the planned order across commands";
  size_t adds = 0;
  auto records = repositories->Output(c, id_, 0);
  ASSERT_OK(records);
  for (const auto& r : *records) adds += !r.Args.empty() && r.Args[0] == "update-index";
  EXPECT_EQ(adds, 1u);
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}).size(), 800 * (paths[0].size() + 1));

  auto un = changes->BatchStage(c, id_, paths, true);
  ASSERT_OK(un);
  EXPECT_EQ(un->Succeeded, paths);
  size_t restores = 0;
  records = repositories->Output(c, id_, 0);
  ASSERT_OK(records);
  for (const auto& r : *records) restores += !r.Args.empty() && r.Args[0] == "restore";
  EXPECT_EQ(restores, 2u);
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "");
}

TEST_F(BatchTest, LeftoverIndexLockFailsEveryPathWithOneText) {
  repo.CommitFile("a.txt", "a\n", "base");
  repo.Write("a.txt", "A\n");
  repo.Write("b.txt", "b\n");
  id_ = open();
  fq::testing::WriteFile(repo / ".git/index.lock", "");

  auto out = changes->BatchStage(c, id_, {"a.txt", "b.txt"}, false);
  ASSERT_OK(out);
  EXPECT_TRUE(out->Locked);
  EXPECT_EQ(out->Failed, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_NE(out->FailureReason("a.txt").find("index.lock"), std::string::npos);
  EXPECT_EQ(out->FailureReason("a.txt"), out->FailureReason("b.txt"));

  auto locks = changes->Locks(c, id_);
  ASSERT_OK(locks);
  ASSERT_EQ(locks->size(), 1u);
  EXPECT_EQ((*locks)[0].Rel, "index.lock");
  std::vector<model::GitLock> removed;
  ASSERT_OK(changes->ClearLocks(c, id_, *locks, &removed));
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_TRUE(changes->Locks(c, id_)->empty());
  auto retry = changes->BatchStage(c, id_, out->Failed, false);
  ASSERT_OK(retry);
  EXPECT_TRUE(retry->Complete());
}

// The index.lock of a "git commit -a" waiting for its editor belongs to a
// live command: clearing it would make that commit fail. Only a lock that is
// still the one confirmed, and that nothing holds, goes.
TEST_F(BatchTest, ClearLocksLeavesTheLockOfALiveCommitAndOneChangedSinceShown) {
  repo.CommitFile("a.txt", "a\n", "base");
  repo.Write("a.txt", "A\n");
  const fs::path editor = repo.Root().parent_path() / "editor.sh";
  const fs::path started = repo.Root().parent_path() / "editor.started";
  const fs::path release = repo.Root().parent_path() / "editor.release";
  fq::testing::WriteFile(editor, "#!/bin/sh\ntouch '" + started.string() + "'\nwhile [ ! -e '" + release.string() +
                                     "' ]; do sleep 0.05; done\necho 'from the terminal' > \"$1\"\n");
  ASSERT_EQ(::chmod(editor.c_str(), 0755), 0);
  repo.Git({"config", "core.editor", editor.string()});
  id_ = open();
  fq::testing::GitOutput commit;
  std::thread terminal([&] { commit = repo.Try({"commit", "-a"}); });
  for (int i = 0; i < 6000 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(started));
  auto locks = changes->Locks(c, id_);
  ASSERT_OK(locks);
  ASSERT_EQ(locks->size(), 1u);
  std::vector<model::GitLock> removed;
  Err busy = changes->ClearLocks(c, id_, *locks, &removed);
  EXPECT_EQ(apperr::CodeOf(busy), "git_lock_busy") << busy.Text();
  EXPECT_TRUE(removed.empty());
  EXPECT_TRUE(fs::exists(repo / ".git/index.lock"));
  fq::testing::WriteFile(release, "");
  terminal.join();
  EXPECT_EQ(commit.Exit, 0) << commit.Stderr;
  EXPECT_EQ(repo.Git({"log", "-1", "--format=%s"}), "from the terminal\n");

  // A leftover that was rewritten after the list was shown is not the one
  // the user confirmed.
  fq::testing::WriteFile(repo / ".git/index.lock", "");
  locks = changes->Locks(c, id_);
  ASSERT_OK(locks);
  fq::testing::WriteFile(repo / ".git/index.lock", "new content");
  ASSERT_OK(changes->ClearLocks(c, id_, *locks, &removed));
  EXPECT_TRUE(removed.empty());
  EXPECT_TRUE(fs::exists(repo / ".git/index.lock"));
  locks = changes->Locks(c, id_);
  ASSERT_OK(changes->ClearLocks(c, id_, *locks, &removed));
  EXPECT_EQ(removed.size(), 1u);
  EXPECT_FALSE(fs::exists(repo / ".git/index.lock"));
}

// A git of this process's own that takes no lock the user may clear (a
// reader, as the history's log reader waiting for its next page, or the
// background commit-graph write) does not hold a leftover lock back; any other
// git working in the repository still does.
TEST_F(BatchTest, ClearLocksIsNotHeldBackByThisProcesssOwnLockFreeGits) {
  repo.CommitFile("a.txt", "a\n", "base");
  id_ = open();
  const struct {
    const char* label;
    std::vector<std::string> args;
    bool cleared;
  } cases[] = {
      {"a reader", {"git", "--no-optional-locks", "cat-file", "--batch"}, true},
      {"a commit-graph write", {"git", "-c", "core.quotepath=false", "commit-graph", "write", "--stdin-commits"}, true},
      {"a git that may take locks", {"git", "cat-file", "--batch"}, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    int in[2];
    ASSERT_EQ(::pipe(in), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addchdir_np(&fa, repo.Str().c_str());
    std::vector<char*> argv;
    for (const std::string& a : k.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawnp(&pid, "git", &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code ec;
    for (int i = 0; i < 500 && fs::read_symlink(proc + "/exe", ec).filename() != "git"; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));

    fq::testing::WriteFile(repo / ".git/index.lock", "");
    auto locks = changes->Locks(c, id_);
    ASSERT_OK(locks);
    std::vector<model::GitLock> removed;
    Err err = changes->ClearLocks(c, id_, *locks, &removed);
    EXPECT_EQ(!fs::exists(repo / ".git/index.lock"), k.cleared);
    EXPECT_EQ(removed.size(), k.cleared ? 1u : 0u);
    EXPECT_EQ(apperr::CodeOf(err), k.cleared ? "" : "git_lock_busy") << err.Text();
    ::close(in[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::remove(repo / ".git/index.lock", ec);
  }
}

TEST_F(BatchTest, DiscardWithoutAStoreStillReportsNoSnapshot) {
  repo.CommitFile("both.txt", "1\n", "base");
  repo.Write("both.txt", "2\n");
  repo.Git({"add", "both.txt"});
  repo.Write("both.txt", "3\n");
  repo.Write("new.txt", "n\n");
  repo.Write("unchanged-but-here.txt", "");
  id_ = open();

  auto res = changes->BatchDiscard(c, id_, {"both.txt", "new.txt", "gone.txt"});
  ASSERT_OK(res);
  EXPECT_EQ(res->Outcome.Succeeded, (std::vector<std::string>{"both.txt", "new.txt"}));
  EXPECT_EQ(res->Outcome.SkipReason("gone.txt"), "missing");
  EXPECT_TRUE(res->Snapshots.empty());
  EXPECT_FALSE(fs::exists(repo / "new.txt"));
  EXPECT_EQ(repo.Read("both.txt"), "2\n");  // work tree back to the index
  EXPECT_EQ(indexCopy("both.txt"), "2\n");  // the staged change stays
}

TEST_F(BatchTest, DiscardUnderALeftoverLockFailsPerPath) {
  repo.CommitFile("a.txt", "1\n", "base");
  repo.CommitFile("b.txt", "1\n", "base2");
  repo.Write("a.txt", "2\n");
  repo.Git({"add", "a.txt"});
  repo.Write("b.txt", "2\n");
  id_ = open();
  fq::testing::WriteFile(repo / ".git/index.lock", "");
  auto res = changes->BatchDiscard(c, id_, {"a.txt", "b.txt"});
  ASSERT_OK(res);
  // Each path is tried on its own and reports git's words about the lock.
  EXPECT_EQ(res->Outcome.Failed, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_TRUE(res->Outcome.Locked);
  EXPECT_NE(res->Outcome.FailureReason("a.txt").find("index.lock"), std::string::npos);
  EXPECT_NE(res->Outcome.FailureReason("b.txt").find("index.lock"), std::string::npos);
  EXPECT_EQ(repo.Read("b.txt"), "2\n");
}

// A store that saves nothing although there was something to save.
class emptyStore : public NoRecoveryStore {
 public:
  bool Available() const override { return true; }
};

TEST_F(BatchTest, DiscardRefusedWhenTheStoreSavedNothing) {
  recovery = std::make_shared<emptyStore>();
  rebuild();
  repo.CommitFile("a.txt", "1\n", "base");
  repo.Write("a.txt", "2\n");
  id_ = open();
  model::BatchOutcome partial;
  auto res = changes->BatchDiscard(c, id_, {"a.txt"}, &partial);
  EXPECT_TRUE(apperr::Is(res.error(), apperr::Kind::GitSnapshot));
  EXPECT_EQ(repo.Read("a.txt"), "2\n");
}

// Each kind of change a batch can throw away, through the real snapshot store:
// every file goes by the single-file discard, and the batch's one snapshot
// brings back every file the discard changed or removed.
class BatchStoreTest : public StoreTest {};

TEST_F(BatchStoreTest, DiscardOfEveryKindComesBackFromItsSnapshot) {
  repo.CommitFile("mod.txt", "1\n", "base");
  repo.CommitFile("old.txt", "o\n", "base2");
  repo.CommitFile("gone.txt", "g\n", "base3");
  repo.Write("mod.txt", "2\n");
  repo.Git({"add", "mod.txt"});
  repo.Write("mod.txt", "3\n");
  repo.Write("added.txt", "a\n");
  repo.Git({"add", "added.txt"});
  repo.Git({"mv", "old.txt", "new.txt"});
  repo.Write("loose.txt", "u\n");
  fs::remove(repo / "gone.txt");
  const std::string id = open();
  const std::string before = fileStates();

  auto res = changes->BatchDiscard(c, id, {"mod.txt", "added.txt", "new.txt", "loose.txt", "gone.txt"});
  ASSERT_OK(res);
  EXPECT_TRUE(res->Outcome.Complete()) << res->Outcome.Failed.size();
  ASSERT_EQ(res->Snapshots.size(), 1u);
  // A batch discards the work tree's side: a staged change stays staged.
  EXPECT_EQ(repo.Git({"status", "--porcelain"}), "M  mod.txt\n");
  EXPECT_EQ(repo.Read("mod.txt"), "2\n");
  EXPECT_FALSE(fs::exists(repo / "added.txt"));
  EXPECT_FALSE(fs::exists(repo / "loose.txt"));
  EXPECT_TRUE(fs::exists(repo / "old.txt"));
  EXPECT_TRUE(fs::exists(repo / "gone.txt"));

  ASSERT_OK(store->Restore(*svc, c, id, res->Snapshots[0].ID));
  // The restore writes saved files back; it does not remove the ones the
  // discard brought back from the last commit.
  fs::remove(repo / "old.txt");
  fs::remove(repo / "gone.txt");
  EXPECT_EQ(fileStates(), before);
}

}  // namespace
}  // namespace fq::service
