// The operation controls over the real repository service and real git: a
// merge and a cherry-pick stopped on conflicts continued, skipped and aborted
// (the abort's snapshot restored), a bisect walked to its end, clean untracked
// undone from its snapshot, merged branches deleted and an interactive rebase
// started.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include "app/real_window_test.h"
#include "locales/catalog_gen.h"
#include "logging/logging.h"

namespace fq::app {
namespace {

// Lets the reloads a command asked for land.
void settle(RealWindow& w) {
  for (const char* t : {"git.status", "git.stats", "git.history", "git.branches", "git.commit-detail", "git.diff"})
    w.finishAll(t);
}

// Runs the named command task, then the reloads it asks for.
void run(RealWindow& w, const std::string& task) {
  ASSERT_TRUE(w.finish(task)) << task;
  settle(w);
}

// Runs a command task that must fail; the banner is read before the status
// refresh that follows replaces it.
void runFailing(RealWindow& w, const std::string& task) {
  ASSERT_TRUE(w.finish(task)) << task;
  EXPECT_FALSE(w.app->errorMsg.empty()) << task;
  settle(w);
}

const std::string& kindOf(const views::App& a) { return a.shownState.gitStatus->Operation.Kind; }

// main and topic change f.txt differently; returns topic's commit.
std::string divergeOn(RealWindow& w) {
  w.repo.CommitFile("f.txt", "base\n", "base");
  w.repo.Git({"switch", "-q", "-c", "topic"});
  const std::string theirs = w.repo.CommitFile("f.txt", "theirs\n", "their change");
  w.repo.Git({"switch", "-q", "main"});
  w.repo.CommitFile("f.txt", "ours\n", "our change");
  return theirs;
}

// The process's git identity taken away while it lives: no identity
// variables, a home and a global config without a [user] section, and the
// repository told not to guess one from the host name.
class identityRemoved {
 public:
  explicit identityRemoved(RealWindow& w) {
    const std::filesystem::path home = w.tmp.path() / "bare-home";
    std::filesystem::create_directories(home / ".config");
    testing::WriteFile(home / ".gitconfig", "");
    for (const char* v : {"GIT_AUTHOR_NAME", "GIT_AUTHOR_EMAIL", "GIT_COMMITTER_NAME", "GIT_COMMITTER_EMAIL", "EMAIL"})
      set(v, std::nullopt);
    set("HOME", home.string());
    set("XDG_CONFIG_HOME", (home / ".config").string());
    set("GIT_CONFIG_GLOBAL", (home / ".gitconfig").string());
    w.repo.Git({"config", "user.useConfigOnly", "true"});
  }
  ~identityRemoved() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
      else ::unsetenv(it->first.c_str());
    }
  }
  identityRemoved(const identityRemoved&) = delete;
  identityRemoved& operator=(const identityRemoved&) = delete;

 private:
  void set(const char* name, const std::optional<std::string>& value) {
    const char* old = std::getenv(name);
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Keeps the records of the process's default logger while it lives.
class defaultLogCapture final : public logging::Handler {
 public:
  bool Enabled(logging::Level) const override { return true; }
  Err Handle(const logging::Record& r) override {
    std::lock_guard lock(mu_);
    records_.push_back(r);
    return nullptr;
  }
  // The first record at warning level or above with an attribute holding `text`.
  std::optional<logging::Record> warningWith(const std::string& text) {
    std::lock_guard lock(mu_);
    for (const logging::Record& r : records_) {
      if (r.level < logging::Level::Warn) continue;
      for (const logging::Attr& a : r.attrs) {
        const std::string* s = std::get_if<std::string>(&a.value);
        if (s && s->find(text) != std::string::npos) return r;
      }
    }
    return std::nullopt;
  }

 private:
  std::mutex mu_;
  std::vector<logging::Record> records_;
};

void refresh(RealWindow& w) {
  w.app->workbench.refreshGit();
  w.finishAll("git.status");
  w.finishAll("git.stats");
}

TEST(OperationsGit, MergeAbortedFromItsSnapshotThenContinued) {
  RealWindow w(/*snapshots=*/true);
  divergeOn(w);
  showRepo(w);
  views::App& a = *w.app;
  service::HistoryArea& history = *w.container->History;
  auto c = ctx::Background();
  const std::string id = a.shown().gitRepo.ID;

  ASSERT_FALSE(history.MergeInto(c, id, "topic", false, false).ok());
  w.repo.Write("f.txt", "half resolved\n");
  refresh(w);
  ASSERT_EQ(kindOf(a), "merge");
  a.operation.abortOperation();
  run(w, "git.operation.abort");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(kindOf(a), "");
  EXPECT_EQ(w.repo.Read("f.txt"), "ours\n");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchAbortSaved());
  ASSERT_FALSE(a.shown().gitLastSnapshot.ID.empty());
  a.workbench.restoreLastSnapshot();
  ASSERT_TRUE(w.finish("git.restore"));
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("f.txt"), "half resolved\n") << "the work in progress comes back";

  w.repo.Git({"checkout", "--", "f.txt"});
  ASSERT_FALSE(history.MergeInto(c, id, "topic", false, false).ok());
  refresh(w);
  // Skip has no meaning for a merge: the service's refusal is shown.
  a.operation.skipOperation();
  runFailing(w, "git.operation.skip");
  EXPECT_EQ(kindOf(a), "merge");
  w.repo.Write("f.txt", "both\n");
  w.repo.Git({"add", "f.txt"});
  a.operation.continueOperation();
  run(w, "git.operation.continue");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(kindOf(a), "");
  EXPECT_EQ(w.repo.Git({"log", "-1", "--format=%s"}), "Merge branch 'topic'\n");
}

// A merge whose conflict is resolved cannot be committed without an identity:
// git's refusal reaches the banner, survives the refresh that follows, and
// the log keeps git's own words.
TEST(OperationsGit, ContinueWithoutIdentityShowsAndLogsGitsRefusal) {
  RealWindow w;
  divergeOn(w);
  showRepo(w);
  views::App& a = *w.app;
  auto c = ctx::Background();
  ASSERT_FALSE(w.container->History->MergeInto(c, a.shown().gitRepo.ID, "topic", false, false).ok());
  w.repo.Write("f.txt", "both\n");
  w.repo.Git({"add", "f.txt"});
  auto log = std::make_shared<defaultLogCapture>();
  logging::SetDefault(logging::Logger(log));
  {
    identityRemoved noIdentity(w);
    refresh(w);
    ASSERT_EQ(kindOf(a), "merge");
    ASSERT_EQ(a.shown().gitStatus->Operation.Conflicts, 0);
    a.operation.continueOperation();
    ASSERT_TRUE(w.finish("git.operation.continue"));
    settle(w);
  }
  logging::SetDefault({});
  EXPECT_EQ(kindOf(a), "merge") << "nothing was committed";
  EXPECT_EQ(a.errorCode, "git_identity");
  EXPECT_EQ(a.errorMsg, locales::ErrorsGitIdentity());
  EXPECT_TRUE(a.keepsErrorBanner());
  auto rec = log->warningWith("Author identity unknown");
  ASSERT_TRUE(rec.has_value()) << "git's message is logged";
  bool named = false;
  for (const logging::Attr& at : rec->attrs) {
    const std::string* s = std::get_if<std::string>(&at.value);
    named = named || (s && *s == "git.operation.continue");
  }
  EXPECT_TRUE(named) << rec->msg;
}

TEST(OperationsGit, CherryPickSkippedContinuedAndAborted) {
  RealWindow w(/*snapshots=*/true);
  const std::string theirs = divergeOn(w);
  showRepo(w);
  views::App& a = *w.app;
  service::Operations& operations = *w.container->Operations;
  auto c = ctx::Background();
  const std::string id = a.shown().gitRepo.ID;
  const std::string before = w.repo.Head();

  ASSERT_FALSE(operations.CherryPick(c, id, theirs).ok());
  refresh(w);
  ASSERT_EQ(kindOf(a), "cherry-pick");
  a.operation.skipOperation();
  run(w, "git.operation.skip");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchOperationSkipped());
  EXPECT_EQ(kindOf(a), "");
  EXPECT_EQ(w.repo.Head(), before);

  ASSERT_FALSE(operations.CherryPick(c, id, theirs).ok());
  refresh(w);
  // Conflicts are still in the index.
  a.operation.continueOperation();
  runFailing(w, "git.operation.continue");
  EXPECT_EQ(kindOf(a), "cherry-pick");
  w.repo.Write("f.txt", "picked\n");
  w.repo.Git({"add", "f.txt"});
  a.operation.continueOperation();
  run(w, "git.operation.continue");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(kindOf(a), "");
  EXPECT_EQ(w.repo.Git({"log", "-1", "--format=%s"}), "their change\n");

  w.repo.Git({"reset", "-q", "--hard", "HEAD~1"});
  ASSERT_FALSE(operations.CherryPick(c, id, theirs).ok());
  w.repo.Write("f.txt", "my attempt\n");
  refresh(w);
  a.operation.abortOperation();
  run(w, "git.operation.abort");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(kindOf(a), "");
  EXPECT_EQ(w.repo.Read("f.txt"), "ours\n");
  a.workbench.restoreLastSnapshot();
  ASSERT_TRUE(w.finish("git.restore"));
  EXPECT_EQ(w.repo.Read("f.txt"), "my attempt\n");
}

TEST(OperationsGit, BisectStartedAndMarkedToItsEnd) {
  RealWindow w;
  std::vector<std::string> commits;
  for (int i = 1; i <= 6; ++i)
    commits.push_back(w.repo.CommitFile("v.txt", i >= 4 ? "broken\n" : "fine\n", "step " + std::to_string(i)));
  showRepo(w);
  views::App& a = *w.app;

  a.operation.requestStartBisect(commits.back());
  EXPECT_EQ(a.confirmKindName(), "start-bisect");
  a.operation.runStartBisect(std::get<views::StartBisectConfirm>(a.confirmPayload).Hash);
  run(w, "git.bisect.start");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchBisectStarted());
  ASSERT_EQ(kindOf(a), "bisect");

  // The known-good commit comes from the history; the rest from the banner.
  a.operation.bisectMarkRev(commits.front(), "good");
  run(w, "git.bisect.good");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchBisectMarked("good"));
  auto remaining = [&] {
    return w.repo.Git({"rev-list", "--count", "refs/bisect/bad", "--not", "--glob=refs/bisect/good-*"});
  };
  for (int step = 0; step < 6 && remaining() != "1\n"; ++step) {
    const std::string mark = w.repo.Read("v.txt") == "broken\n" ? "bad" : "good";
    a.operation.bisectMark(mark);
    run(w, "git.bisect." + mark);
    ASSERT_EQ(a.errorMsg, "");
  }
  ASSERT_EQ(remaining(), "1\n");
  EXPECT_EQ(w.repo.Git({"rev-parse", "refs/bisect/bad"}), commits[3] + "\n") << "the first broken step";

  a.operation.abortOperation();
  run(w, "git.operation.abort");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(kindOf(a), "");
  EXPECT_EQ(w.repo.Head(), commits.back());
}

TEST(OperationsGit, CleanUntrackedUndoneFromItsSnapshot) {
  RealWindow w(/*snapshots=*/true);
  w.repo.Write("scratch.txt", "notes\n");
  w.repo.Write("out/deep/build.log", "log\n");
  w.repo.Write(".gitignore", "ignored.txt\n");
  w.repo.Git({"add", ".gitignore"});
  w.repo.Git({"commit", "-q", "-m", "ignore"});
  w.repo.Write("ignored.txt", "kept\n");
  showRepo(w);
  views::App& a = *w.app;

  a.operation.requestCleanUntracked();
  ASSERT_EQ(a.confirmKindName(), "clean-untracked");
  a.operation.runCleanUntracked();
  run(w, "git.clean");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchCleanUntrackedDone());
  EXPECT_FALSE(std::filesystem::exists(w.repo / "scratch.txt"));
  EXPECT_FALSE(std::filesystem::exists(w.repo / "out"));
  EXPECT_EQ(w.repo.Read("ignored.txt"), "kept\n") << "ignored files are not untracked changes";
  ASSERT_FALSE(a.shown().gitLastSnapshot.ID.empty());

  a.workbench.restoreLastSnapshot();
  ASSERT_TRUE(w.finish("git.restore"));
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(w.repo.Read("scratch.txt"), "notes\n");
  EXPECT_EQ(w.repo.Read("out/deep/build.log"), "log\n");
}

TEST(OperationsGit, MergedBranchesDeletedAndInteractiveRebaseStarted) {
  // The deleted branches are kept for their undo: the window has a snapshot store.
  RealWindow w(/*snapshots=*/true);
  w.repo.Git({"branch", "done-1"});
  w.repo.Git({"branch", "done-2"});
  w.repo.Git({"switch", "-q", "-c", "wip"});
  w.repo.CommitFile("wip.txt", "wip\n", "unmerged work");
  w.repo.Git({"switch", "-q", "main"});
  const std::string second = w.repo.CommitFile("a.txt", "1\n", "second");
  w.repo.CommitFile("a.txt", "2\n", "third");
  showRepo(w);
  views::App& a = *w.app;
  a.branches.reloadBranches();
  w.finishAll("git.branches");

  a.operation.requestDeleteMergedBranches();
  ASSERT_EQ(a.confirmKindName(), "delete-merged-branches");
  a.operation.deleteMergedBranches();
  run(w, "git.branch.cleanup");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchMergedBranchesDeleted("2"));
  EXPECT_EQ(w.repo.Git({"branch", "--format=%(refname:short)"}), "main\nwip\n");
  bool listed = false;
  for (const model::Branch& b : a.branches.gitBranches) listed = listed || b.Name == "done-1";
  EXPECT_FALSE(listed) << "the branch list was reloaded";

  // Rebase from the parent of "second": git stops before its todo.
  a.operation.requestInteractiveRebase({w.repo.Git({"rev-parse", second + "^"}).substr(0, 40)});
  ASSERT_EQ(a.confirmKindName(), "interactive-rebase");
  a.operation.runInteractiveRebase();
  run(w, "git.rebase.start");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(a.toastMsg, locales::WorkbenchInteractiveRebaseStarted());
  ASSERT_EQ(kindOf(a), "rebase");
  EXPECT_EQ(a.shown().gitStatus->Operation.Todos.size(), 2u);
  a.operation.continueOperation();
  run(w, "git.operation.continue");
  EXPECT_EQ(a.errorMsg, "");
  EXPECT_EQ(kindOf(a), "");
  EXPECT_EQ(w.repo.Git({"log", "-2", "--format=%s"}), "third\nsecond\n");
}

}  // namespace
}  // namespace fq::app
