// The index journal on real repositories: a partial stash and a batch stage
// killed at each git command they start, and what the recovery at the next
// open refuses to touch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>

#include "base/text.h"
#include "platform/tool.h"
#include "service/assembly/fixture_test.h"
#include "testing/activity.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fq::testing::WriteFile;
using testsupport::hunks;
using testsupport::numbered;
using testsupport::whole;

class IndexJournalTest : public testsupport::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo.Write("a.txt", numbered(20));
    repo.Write("b.txt", "bee\n");
    repo.Commit("base");
    const std::string real = platform::LookPath("git");
    ASSERT_FALSE(real.empty());
    // While "<wrapper>.at" names a command number and a mode, the service's
    // git commands are counted and logged, and at that number the program
    // dies: "during" kills it before git runs and, for a command that writes
    // the index, leaves the lock a git killed with it would; "after" kills it
    // once git is done.
    wrapGit("if [ -e \"$0.at\" ]; then\n"
            "  read at mode < \"$0.at\"\n"
            "  n=$(( $(cat \"$0.count\") + 1 )); echo $n > \"$0.count\"; echo \" $* \" >> \"$0.log\"\n"
            "  if [ \"$n\" = \"$at\" ]; then\n"
            "    if [ \"$mode\" = after ]; then '" + real + "' \"$@\"; s=$?; kill -9 $PPID; exit $s; fi\n"
            "    case \" $* \" in *\" write-tree \"*|*\" add \"*|*\" update-index \"*|*\" apply --cached \"*|"
            "*\" stash push \"*|*\" restore \"*|*\" reset \"*|*\" read-tree \"*|*\" checkout-index \"*) : > '" + (repo / ".git/index.lock").string() +
            "';; esac\n"
            "    kill -9 $PPID; exit 1\n"
            "  fi\n"
            "fi");
    wrapper = (tmp.path() / "git-wrapper").string();
  }

  model::Repo reopen() {
    rebuild();
    auto r = repositories->Open(c, repo.Str());
    EXPECT_OK(r);
    if (!r.ok()) return {};
    id = r->ID;
    (void)changes->OpenedStatus(c, id);
    svc->waitRepoWatch();
    return *r;
  }

  // Runs `op` in a child process that dies at git command `at` (0: never);
  // the number of git commands it started.
  int runChild(const std::function<void()>& op, int at, const std::string& mode, bool* killed) {
    WriteFile(wrapper + ".count", "0\n");
    WriteFile(wrapper + ".log", "");
    WriteFile(wrapper + ".at", std::to_string(at) + " " + mode + "\n");
    // The child is a copy of this thread alone: a lock another thread holds
    // at the fork (the watcher busy with the test's own writes, the
    // allocator refilling a thread's cache) stays held in the child, whose
    // operation then never ends: the likely cause of a hang seen under load.
    // So the fork waits until the other threads have been idle past the
    // watcher's quiet period.
    const pid_t self = ::getpid(), thread = static_cast<pid_t>(::gettid());
    fq::testing::WaitIdle([&] { return fq::testing::ThreadsActivity(self, thread); }, 400ms, 10s);
    const pid_t pid = ::fork();
    if (pid == 0) {
      op();
      ::_exit(0);
    }
    int status = 0;
    bool ended = false;
    for (auto end = std::chrono::steady_clock::now() + 30s; !ended && std::chrono::steady_clock::now() < end;) {
      ended = ::waitpid(pid, &status, WNOHANG) == pid;
      if (!ended) std::this_thread::sleep_for(5ms);
    }
    if (!ended) {
      // Where it hangs tells a held lock from a slow machine.
      std::string stacks;
      if (FILE* gdb = ::popen(("gdb -p " + std::to_string(pid) + " -batch -ex bt 2>&1").c_str(), "r")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, gdb)) > 0;) stacks.append(buf, n);
        ::pclose(gdb);
      }
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "the operation did not end; where it was:\n" << stacks;
    }
    fs::remove(wrapper + ".at");
    *killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return std::stoi(fq::testing::ReadFile(wrapper + ".count"));
  }

  // The numbers of the commands of a whole run of `op` that write the index.
  std::vector<int> indexWrites(const std::function<void()>& op) {
    bool killed = false;
    runChild(op, 0, "none", &killed);
    EXPECT_FALSE(killed);
    std::vector<int> out;
    int n = 0;
    const std::string log = fq::testing::ReadFile(wrapper + ".log");
    for (const auto& line : base::Split(log, '\n')) {
      ++n;
      for (const char* word :
           {" write-tree ", " add ", " update-index ", " apply --cached ", " stash push ", " restore --staged "}) {
        if (line.find(word) != std::string_view::npos) {
          out.push_back(n);
          break;
        }
      }
    }
    return out;
  }

  std::string stagedNames() { return repo.Git({"--no-optional-locks", "diff", "--cached", "--name-only"}); }

  // Kills `op` at every git command of it that writes the index, in both
  // modes (the commands between only read). After each kill the next open
  // finds either the state before or the finished operation, no lock and no
  // journal, and says so exactly when it put the index back. `changes`: the
  // fewest commands after the journal's tree that change the index.
  void killAtEveryCommand(const std::function<void()>& op, const std::function<void()>& setUp,
                          const std::string& action, size_t changes = 2) {
    setUp();
    reopen();
    const std::string before = picture();
    const std::vector<int> writes = indexWrites(op);
    ASSERT_GE(writes.size(), 1 + changes) << "the journal's tree and at least " << changes << " changes";
    const std::string done = picture();
    ASSERT_NE(done, before);
    bool killed = false;
    int restored = 0;
    for (const std::string mode : {"during", "after"}) {
      for (int at : writes) {
        SCOPED_TRACE(mode + " git command " + std::to_string(at));
        setUp();
        reopen();
        ASSERT_EQ(picture(), before);
        const std::string stagedBefore = stagedNames();
        runChild(op, at, mode, &killed);
        EXPECT_TRUE(killed);
        const bool left = stagedNames() != stagedBefore;
        const model::Repo opened = reopen();
        EXPECT_FALSE(fs::exists(repo / ".git/index.lock"));
        EXPECT_FALSE(fs::exists(store->indexJournalPath(id)));
        const std::string now = picture();
        EXPECT_TRUE(now == before || now == done) << now;
        EXPECT_EQ(opened.Interrupted.Restored, left);
        EXPECT_EQ(opened.Interrupted.Action, left ? action : "");
        restored += left;
      }
    }
    EXPECT_GT(restored, 0) << "no kill fell between two changes of the index";
  }

  std::string wrapper;
  std::string id;
};

TEST_F(IndexJournalTest, KilledPartialStashLeavesTheIndexAsItWas) {
  auto setUp = [&] {
    repo.Git({"reset", "-q", "--hard"});
    while (repo.Try({"stash", "drop", "-q"}).Exit == 0) {
    }
    repo.Write("a.txt", numbered(20, {{2, "two"}, {16, "sixteen"}}));
    repo.Write("b.txt", "bee\nbuzz\n");
  };
  killAtEveryCommand(
      [&] {
        model::StashSelectionRequest req;
        req.Paths = {whole("b.txt"), hunks("a.txt", {{1, {}}})};
        (void)stashes->StashSelection(c, id, req);
      },
      setUp, "stash-selection");
}

TEST_F(IndexJournalTest, KilledBatchStageLeavesTheIndexAsItWas) {
  // 800 paths of about 130 bytes: a stage reads them in one command, an
  // unstage names them in two, with a kill between the two.
  const std::string stem(120, 'n');
  std::vector<std::string> paths;
  for (int i = 0; i < 800; ++i) paths.push_back(stem + std::to_string(1000 + i) + ".txt");
  for (const bool unstage : {false, true}) {
    SCOPED_TRACE(unstage ? "unstage" : "stage");
    auto setUp = [&] {
      repo.Git({"reset", "-q"});
      for (const auto& p : paths) repo.Write(p, "x\n");
      if (unstage) repo.Git({"add", "--", "."});
    };
    killAtEveryCommand([&] { (void)changes->BatchStage(c, id, paths, unstage); }, setUp, unstage ? "unstage" : "stage",
                       unstage ? 2 : 1);
  }
}

// Kills a partial stash right after its first change of the index, before
// the recovery runs.
class IndexRecoveryGuardTest : public IndexJournalTest {
 protected:
  void SetUp() override {
    IndexJournalTest::SetUp();
    changeFiles();
    reopen();
  }
  void changeFiles() {
    repo.Write("a.txt", numbered(20, {{2, "two"}, {16, "sixteen"}}));
    repo.Write("b.txt", "bee\nbuzz\n");
  }
  // Killed once b.txt is staged; with `lockLeft`, as if at the next command,
  // with the lock that git left.
  void killAfterStaging(bool lockLeft) {
    auto op = [&] {
      model::StashSelectionRequest req;
      req.Paths = {whole("b.txt"), hunks("a.txt", {{1, {}}})};
      (void)stashes->StashSelection(c, id, req);
    };
    if (stagesAt == 0) {
      const std::vector<int> writes = indexWrites(op);
      ASSERT_GE(writes.size(), 2u);
      stagesAt = writes[1];  // after the journal's write-tree
      repo.Git({"reset", "-q", "--hard"});
      repo.Git({"stash", "drop", "-q"});
      changeFiles();
      reopen();
    }
    bool killed = false;
    runChild(op, stagesAt, "after", &killed);
    ASSERT_TRUE(killed);
    ASSERT_EQ(stagedNames(), "b.txt\n");
    if (lockLeft) WriteFile((repo / ".git/index.lock").string(), "");
  }
  int stagesAt = 0;
};

TEST_F(IndexRecoveryGuardTest, WhatTheRecoveryLeavesAlone) {
  struct Case {
    const char* name;
    std::function<void()> after;  // what happened between the kill and the open
    std::string staged;           // what the index stages after the open
  };
  const Case cases[] = {
      {"HEAD moved",
       [&] {
         const std::string tree(base::TrimSpace(repo.Git({"rev-parse", "HEAD^{tree}"})));
         const std::string moved(base::TrimSpace(repo.Git({"commit-tree", tree, "-p", "HEAD", "-m", "elsewhere"})));
         repo.Git({"update-ref", "HEAD", moved});
       },
       "b.txt\n"},
      {"another path staged since",
       [&] {
         repo.Write("c.txt", "c\n");
         repo.Git({"add", "c.txt"});
       },
       "b.txt\nc.txt\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    repo.Git({"reset", "-q"});
    fs::remove(repo / "c.txt");
    killAfterStaging(false);
    k.after();
    const model::Repo opened = reopen();
    EXPECT_EQ(opened.Interrupted.Action, "stash-selection");
    EXPECT_FALSE(opened.Interrupted.Restored);
    EXPECT_EQ(stagedNames(), k.staged);
    EXPECT_FALSE(fs::exists(store->indexJournalPath(id))) << "told once";
  }
}

TEST_F(IndexRecoveryGuardTest, ALockALiveProcessHoldsWaitsForTheNextOpen) {
  killAfterStaging(true);
  const fs::path lock = repo / ".git/index.lock";
  const fs::path started = tmp.path() / "holder.started";
  // A process with the lock open, as a git writing the index has it.
  const pid_t holder = ::fork();
  if (holder == 0) {
    ::execl("/bin/sh", "sh", "-c", ("exec 3<'" + lock.string() + "'; : > '" + started.string() + "'; exec sleep 30").c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  for (int i = 0; i < 500 && !fs::exists(started); ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(started));
  model::Repo opened = reopen();
  EXPECT_EQ(opened.Interrupted.Action, "");
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_EQ(stagedNames(), "b.txt\n");
  EXPECT_TRUE(fs::exists(store->indexJournalPath(id)));

  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);
  opened = reopen();
  EXPECT_TRUE(opened.Interrupted.Restored);
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_EQ(stagedNames(), "");
}

TEST_F(IndexRecoveryGuardTest, ALockOlderThanTheOperationIsNotItsOwn) {
  killAfterStaging(true);
  const fs::path lock = repo / ".git/index.lock";
  fs::last_write_time(lock, fs::file_time_type::clock::now() - 1h);
  const model::Repo opened = reopen();
  EXPECT_TRUE(fs::exists(lock));
  EXPECT_FALSE(opened.Interrupted.Restored);
  EXPECT_EQ(stagedNames(), "b.txt\n");
}

// The journal of an operation this live process runs (another window's) is
// not a leftover.
TEST_F(IndexJournalTest, TheJournalOfALiveOperationIsLeftAlone) {
  repo.Write("a.txt", "changed\n");
  reopen();
  ASSERT_OK(store->BeginIndexJournal(c, *stateOf(id), id, "stage", {"a.txt"}));
  repo.Git({"add", "a.txt"});
  const model::Repo opened = reopen();
  EXPECT_EQ(opened.Interrupted.Action, "");
  EXPECT_EQ(repo.Git({"diff", "--cached", "--name-only"}), "a.txt\n");
  EXPECT_TRUE(fs::exists(store->indexJournalPath(id)));
  store->EndIndexJournal(id);
}

}  // namespace
}  // namespace fq::service
