// Destructive actions whose git dies part-way or finds the disk full: the snapshot taken before git ran
// restores every byte, and the locks the dead git left never strand the restore.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <thread>

#include "base/text.h"
#include "model/batch.h"
#include "service/assembly/fixture_test.h"
#include "service/recovery/snapfs.h"
#include "service/recovery/snapshots.h"
#include "testing/gitfault.h"

namespace fq::service {
namespace {

namespace fs = std::filesystem;
using fq::testing::GitFault;
using fq::testing::ReadFile;
using Moment = GitFault::Moment;

// What the kill and full-disk runs of one test came to.
struct Tally {
  int runs = 0, notHappened = 0, restored = 0, lost = 0;
  void print(const char* what) const {
    std::cout << what << ": " << runs << " runs, " << notHappened << " not happened, " << restored << " restored, "
              << lost << " lost\n";
  }
};

class GitDeathTest : public testsupport::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    repo.Write("small.txt", "small\n");
    repo.Commit("base");
    id = open();
  }

  // Runs `act` in a child process that stands for the program; the armed
  // git kills it with itself. Then the program starts again over the same
  // store. Returns whether the fault fired.
  bool killProgramAndGit(Moment m, const std::function<void()>& act) {
    // The child is a fork of a process with threads: a lock another thread
    // held at the fork (the allocator's, a logger's) is never released in it,
    // and such a child waits for ever before it reaches git. That is no run of
    // the action, so it is ended and the run made again.
    int status = 0;
    for (int attempt = 0;; ++attempt) {
      pid_t pid = ::fork();
      if (pid == 0) {
        m.alsoKill = ::getpid();
        fault.Arm(m);
        act();
        ::_exit(0);
      }
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
      pid_t got = 0;
      while ((got = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (got == pid) break;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      const bool reachedGit = fault.Fired();
      fault.Disarm();
      if (reachedGit || attempt >= 2) {
        ADD_FAILURE() << (reachedGit ? "the forked run hung after its git was stopped" : "the forked run hung three times");
        return false;
      }
    }
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    EXPECT_EQ(killed, fault.Fired());
    EXPECT_TRUE(fq::testing::WaitUntil([&] { return !fq::testing::GitRunsBelow(repo.Str()); }));
    fault.Disarm();
    rebuild();
    id = open();
    return killed;
  }

  // The only snapshot of the repository, restored; whether the file then
  // holds `want`.
  bool restoreOnly(const std::string& path, const std::string& want) {
    auto list = store->Snapshots(id);
    EXPECT_OK(list);
    if (!list.ok() || list->size() != 1) {
      ADD_FAILURE() << "snapshots: " << (list.ok() ? list->size() : 0);
      return false;
    }
    Err e = store->Restore(*svc, c, id, list->front().ID);
    EXPECT_OK(e);
    const bool same = fs::exists(repo / path) && repo.Read(path) == want;
    EXPECT_TRUE(same) << path << " has " << (fs::exists(repo / path) ? fs::file_size(repo / path) : 0)
                      << " bytes, want " << want.size();
    EXPECT_FALSE(fs::exists(repo / ".git" / "index.lock"));
    return !e && same;
  }

  // An origin whose `n` branches b1..bn were fetched and then deleted there,
  // so a prune takes them all; the remote-tracking refs as they were.
  std::string refsTheOriginDropped(fq::testing::GitRepo& origin, int n) {
    testsupport::addBareOrigin(repo, origin);
    std::string update, gone;
    for (int i = 1; i <= n; ++i) {
      update += "create refs/heads/b" + std::to_string(i) + " HEAD\n";
      gone += "delete refs/heads/b" + std::to_string(i) + "\n";
    }
    origin.Try({"update-ref", "--stdin"}, update);
    repo.Git({"fetch", "-q", "origin"});
    std::string before = repo.Git({"for-each-ref", "refs/remotes/origin/"});
    origin.Try({"update-ref", "--stdin"}, gone);
    return before;
  }

  // A process that keeps `file` open, as a program working on the
  // repository keeps its lock, until release(); -1 when it could not open it.
  pid_t holdOpen(const fs::path& file) {
    int ready[2];
    if (::pipe(ready) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int fd = ::open(file.c_str(), O_RDONLY);
      (void)!::write(ready[1], fd >= 0 ? "y" : "n", 1);
      ::pause();
      ::_exit(0);
    }
    char ok = 0;
    const bool opened = pid > 0 && ::read(ready[0], &ok, 1) == 1 && ok == 'y';
    ::close(ready[0]);
    ::close(ready[1]);
    if (pid > 0 && !opened) release(pid);
    return opened ? pid : -1;
  }
  void release(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  void clearStore() {
    for (const auto& s : store->Snapshots(id).value_or({})) (void)store->DeleteSnapshot(id, s.ID);
  }

  std::string id;
  GitFault fault;
};

// "line 1" .. "line n" of a width that makes the file a few megabytes.
std::string longLines(int n, const std::map<int, std::string>& changed = {}) {
  std::string out;
  for (int i = 1; i <= n; ++i) {
    auto it = changed.find(i);
    out += it != changed.end() ? it->second : "line " + std::to_string(i) + std::string(80, '.');
    out += '\n';
  }
  return out;
}

// Each discard with its git killed (alone, or with the program) or its
// writes failing on a full disk at the moment it rewrites the file: the
// snapshot gives back the file as it was before the discard, whatever git
// left of it and whatever lock it left.
TEST_F(GitDeathTest, DiscardRestoresTheFileWhateverGitLeft) {
  const std::string head = longLines(40000);
  repo.CommitFile("big.txt", head, "big");
  // A change that deletes the first half and changes one line far below.
  std::string changed = longLines(40000, {{35001, "changed line 35001"}});
  changed.erase(0, changed.find("line 20001."));
  struct tc {
    const char* name;
    bool staged;
    std::function<Err()> discard;
  };
  auto hunk = [&](int h, std::vector<int> lines) {
    return [&, h, lines]() -> Err {
      auto r = lines.empty() ? store->DiscardHunk(*svc, c, id, "big.txt", h, "")
                             : store->DiscardLines(*svc, c, id, "big.txt", h, lines, "");
      return r.ok() ? Err() : r.error();
    };
  };
  auto file = [&]() -> Err {
    auto r = store->Discard(*svc, c, id, "big.txt");
    return r.ok() ? Err() : r.error();
  };
  const std::vector<tc> discards = {
      {"whole file", false, file},
      {"whole staged file", true, file},
      {"first hunk", false, hunk(0, {})},
      {"lines of the first hunk", false, hunk(0, {0, 1, 2})},
  };
  struct failure {
    const char* name;
    Moment moment;
    bool withProgram;
  };
  const std::vector<failure> faults = {
      {"program and git killed as git writes", {GitFault::On::Write, "big.txt", 64 << 10, GitFault::Do::Kill}, true},
      {"git killed at its open of the file", {GitFault::On::Open, "big.txt", 1, GitFault::Do::Kill}, false},
      {"disk full as git writes", {GitFault::On::Write, "big.txt", 64 << 10, GitFault::Do::NoSpace}, false},
  };
  Tally tally;
  for (const auto& d : discards) {
    for (const auto& f : faults) {
      SCOPED_TRACE(std::string(d.name) + ", " + f.name);
      // What a failed run left must not fail the next one.
      fs::remove(repo / ".git" / "index.lock");
      repo.Git({"reset", "-q", "--hard"});
      clearStore();
      repo.Write("big.txt", changed);
      if (d.staged) repo.Git({"add", "big.txt"});
      ++tally.runs;
      bool fired = false;
      if (f.withProgram) {
        fired = killProgramAndGit(f.moment, [&] { (void)d.discard(); });
        EXPECT_FALSE(fs::exists(repo / ".git" / "index.lock")) << "the next open clears the lock the dead git left";
      } else {
        fault.Arm(f.moment);
        Err e = d.discard();
        fired = fault.Fired();
        fault.Disarm();
        if (fired) {
          EXPECT_TRUE(apperr::Is(e, apperr::Kind::GitSnapshotKept)) << e.Text();
          EXPECT_NE(testsupport::msgOf(e).find("snapshot"), std::string::npos) << e.Text();
        }
      }
      if (!fired) ++tally.notHappened;
      EXPECT_TRUE(fired) << "git never reached the moment";
      if (restoreOnly("big.txt", changed)) ++tally.restored;
      else ++tally.lost;
    }
  }
  tally.print("discards");
  EXPECT_EQ(tally.lost, 0);
}

// A stash drop and a tag delete whose git dies or finds the disk full at
// each of its ref writes: the entry or the tag is either still there (and the
// snapshot gone with nothing lost) or gone and its snapshot kept, restoring it.
TEST_F(GitDeathTest, DropAndTagDeleteKeepTheirSnapshotWhileGitsChangeIsUnread) {
  struct tc {
    const char* name;
    Moment moment;
  };
  const std::vector<tc> moments = {
      {"killed after its first rename", {GitFault::On::Rename, "", 1, GitFault::Do::Kill}},
      {"killed after its second rename", {GitFault::On::Rename, "", 2, GitFault::Do::Kill}},
      {"disk full at its first write", {GitFault::On::Write, "", 0, GitFault::Do::NoSpace}},
      {"killed at its first lock", {GitFault::On::Open, ".lock", 1, GitFault::Do::Kill}},
  };
  Tally tally;
  for (const auto& t : moments) {
    SCOPED_TRACE(std::string("stash drop, git ") + t.name);
    clearStore();
    repo.Git({"stash", "clear"});
    repo.Write("small.txt", "older\n");
    repo.Git({"stash", "push", "-q", "-m", "older"});
    repo.Write("small.txt", "dropped\n");
    repo.Git({"stash", "push", "-q", "-m", "dropped"});
    const std::string dropped = repo.Git({"rev-parse", "stash@{0}"});
    Moment m = t.moment;
    m.path = m.path.empty() ? "stash" : "stash" + m.path;
    fault.Arm(m);
    Err e = stashes->DropStash(c, id, "stash@{0}").error();
    const bool fired = fault.Fired();
    fault.Disarm();
    ++tally.runs;
    if (!fired) ++tally.notHappened;
    auto listed = [&] { return repo.Try({"log", "-g", "--format=%H", "refs/stash"}).Stdout.find(dropped) != std::string::npos; };
    auto snaps = store->Snapshots(id);
    ASSERT_OK(snaps);
    EXPECT_TRUE(!fired || e) << "git failed and the drop says nothing";
    if (listed()) {
      EXPECT_TRUE(snaps->empty() || !e);
      ++tally.restored;
      continue;
    }
    if (snaps->size() != 1) {
      ADD_FAILURE() << "the dropped entry is gone and no snapshot holds it";
      ++tally.lost;
      continue;
    }
    EXPECT_TRUE(!e || apperr::Is(e, apperr::Kind::GitSnapshotKept)) << e.Text();
    ASSERT_OK(store->Restore(*svc, c, id, snaps->front().ID));
    listed() ? ++tally.restored : ++tally.lost;
  }
  for (const auto& t : moments) {
    SCOPED_TRACE(std::string("tag delete, git ") + t.name);
    clearStore();
    repo.Try({"tag", "-d", "v1"});
    repo.Git({"tag", "-a", "-m", "release one", "v1"});
    repo.Git({"pack-refs", "--all"});
    const std::string tag = repo.Git({"rev-parse", "refs/tags/v1"});
    Moment m = t.moment;
    m.path = m.path.empty() ? "packed-refs" : m.path;
    fault.Arm(m);
    model::TagRequest req;
    req.RepoID = id;
    req.Name = "v1";
    req.Delete = true;
    Err e = history->Tag(c, req);
    const bool fired = fault.Fired();
    fault.Disarm();
    ++tally.runs;
    if (!fired) ++tally.notHappened;
    auto there = [&] { return repo.Try({"rev-parse", "-q", "--verify", "refs/tags/v1"}).Stdout.find(tag) != std::string::npos; };
    auto snaps = store->Snapshots(id);
    ASSERT_OK(snaps);
    EXPECT_TRUE(!fired || e) << "git failed and the delete says nothing";
    if (there()) {
      ++tally.restored;
      continue;
    }
    if (snaps->size() != 1) {
      ADD_FAILURE() << "the tag is gone and no snapshot holds it";
      ++tally.lost;
      continue;
    }
    ASSERT_OK(store->Restore(*svc, c, id, snaps->front().ID));
    there() ? ++tally.restored : ++tally.lost;
  }
  tally.print("stash drops and tag deletes, git alone");
  EXPECT_EQ(tally.lost, 0);
}

// A partial stash whose git is killed alone at each of its index lock takes:
// the rollback clears the lock the dead git left and puts the index and the
// work tree back, so nothing is left staged or locked.
TEST_F(GitDeathTest, PartialStashRollsBackPastTheLockOfAKilledGit) {
  repo.CommitFile("a.txt", testsupport::numbered(30), "a");
  Tally tally;
  for (int nth = 1; nth <= 8; ++nth) {
    SCOPED_TRACE("git killed at index lock " + std::to_string(nth));
    fs::remove(repo / ".git" / "index.lock");
    repo.Git({"reset", "-q", "--hard"});
    repo.Git({"stash", "clear"});
    clearStore();
    repo.Write("a.txt", testsupport::numbered(30, {{2, "two"}, {25, "twenty-five"}}));
    repo.Write("small.txt", "changed small\n");
    const std::string before = picture();
    model::StashSelectionRequest req;
    req.Paths = {testsupport::whole("small.txt"), testsupport::hunks("a.txt", {{0, {}}})};
    fault.Arm({GitFault::On::Open, "index.lock", nth, GitFault::Do::Kill});
    auto r = stashes->StashSelection(c, id, req);
    const bool fired = fault.Fired();
    fault.Disarm();
    ++tally.runs;
    if (!fired) {
      ++tally.notHappened;
      continue;
    }
    const bool unlocked = !fs::exists(repo / ".git" / "index.lock");
    if (r.ok()) {
      // The git that died was one the stash goes on without (a refresh), and
      // the lock it left went with it: the stash went through whole.
      EXPECT_TRUE(unlocked);
      const bool stashed = repo.Git({"stash", "list"}).find("Partial stash") != std::string::npos;
      EXPECT_TRUE(stashed);
      unlocked && stashed ? ++tally.restored : ++tally.lost;
      continue;
    }
    EXPECT_TRUE(unlocked);
    const bool back = unlocked && picture() == before;
    EXPECT_TRUE(back) << repo.Git({"status", "--porcelain"});
    back ? ++tally.restored : ++tally.lost;
  }
  tally.print("partial stashes, git alone");
  EXPECT_EQ(tally.lost, 0);
  EXPECT_GT(tally.runs, tally.notHappened);
}

// A prune whose git dies with the program as it takes its ref locks or after
// it rewrote packed-refs: the next open clears the locks that git left, and
// the restore gives every pruned ref back at its value.
TEST_F(GitDeathTest, PruneRestoresPastTheRefLocksOfAGitThatDied) {
  fq::testing::GitRepo origin;
  const std::string before = refsTheOriginDropped(origin, 40);
  struct tc {
    const char* name;
    bool packed;
    Moment moment;
  };
  const std::vector<tc> cases = {
      {"at its fifth ref lock", false, {GitFault::On::Open, "refs/remotes/origin/b", 5, GitFault::Do::Kill}},
      {"after it rewrote packed-refs", true, {GitFault::On::Rename, "packed-refs", 1, GitFault::Do::Kill}},
  };
  Tally tally;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    clearStore();
    repo.Git({"fetch", "-q", "--no-prune", "origin", "+refs/heads/main:refs/remotes/origin/main"});
    ASSERT_EQ(repo.Git({"for-each-ref", "refs/remotes/origin/"}), before);
    if (t.packed) repo.Git({"pack-refs", "--all"});
    ++tally.runs;
    const bool fired = killProgramAndGit(t.moment, [&] { (void)sync->PruneRemote(c, id, "origin"); });
    if (!fired) ++tally.notHappened;
    EXPECT_TRUE(fired);
    std::vector<std::string> left;
    EXPECT_OK(snapfs::walkFiles((repo / ".git" / "refs").string(), left));
    for (const auto& f : left) EXPECT_FALSE(base::HasSuffix(f, ".lock")) << f << " left after the open";
    EXPECT_FALSE(fs::exists(repo / ".git" / "packed-refs.lock"));
    auto snaps = store->Snapshots(id);
    ASSERT_OK(snaps);
    ASSERT_EQ(snaps->size(), 1u);
    ASSERT_OK(store->Restore(*svc, c, id, snaps->front().ID));
    const bool back = repo.Git({"for-each-ref", "refs/remotes/origin/"}) == before;
    EXPECT_TRUE(back);
    back ? ++tally.restored : ++tally.lost;
    // The refs come back for the next case to prune again.
    for (const auto& f : left) {
      if (base::HasSuffix(f, ".lock")) fs::remove(repo / ".git" / "refs" / f);
    }
  }
  tally.print("prunes, program and git");
  EXPECT_EQ(tally.lost, 0);
}

// A prune whose git alone dies part-way: while the
// program lives on it reads what git left, and keeps the snapshot of every
// ref that went (the packed ones go in one rewrite, before any loose one).
TEST_F(GitDeathTest, APruneWhoseGitStopsPartWayKeepsTheSnapshotOfWhatWent) {
  fq::testing::GitRepo origin;
  const std::string before = refsTheOriginDropped(origin, 20);
  struct tc {
    const char* name;
    bool packed;
    Moment moment;
  };
  const std::vector<tc> cases = {
      {"killed after it rewrote packed-refs", true, {GitFault::On::Rename, "packed-refs", 1, GitFault::Do::Kill}},
      {"killed at its tenth ref lock", false, {GitFault::On::Open, "refs/remotes/origin/b", 10, GitFault::Do::Kill}},
  };
  Tally tally;
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    clearStore();
    repo.Git({"fetch", "-q", "--no-prune", "origin", "+refs/heads/main:refs/remotes/origin/main"});
    ASSERT_EQ(repo.Git({"for-each-ref", "refs/remotes/origin/"}), before);
    if (t.packed) repo.Git({"pack-refs", "--all"});
    fault.Arm(t.moment);
    Err e = sync->PruneRemote(c, id, "origin");
    const bool fired = fault.Fired();
    fault.Disarm();
    ++tally.runs;
    if (!fired) ++tally.notHappened;
    EXPECT_TRUE(fired);
    EXPECT_TRUE(!fired || e) << "git failed and the prune says nothing";
    auto snaps = store->Snapshots(id);
    ASSERT_OK(snaps);
    if (repo.Git({"for-each-ref", "refs/remotes/origin/"}) == before) {
      EXPECT_TRUE(snaps->empty()) << "nothing went and a snapshot stays";
      ++tally.restored;
      continue;
    }
    if (snaps->size() != 1) {
      ADD_FAILURE() << "pruned refs are gone and no snapshot holds them";
      ++tally.lost;
      continue;
    }
    EXPECT_TRUE(apperr::Is(e, apperr::Kind::GitSnapshotKept)) << e.Text();
    ASSERT_OK(store->Restore(*svc, c, id, snaps->front().ID));
    const bool back = repo.Git({"for-each-ref", "refs/remotes/origin/"}) == before;
    EXPECT_TRUE(back) << repo.Git({"for-each-ref", "refs/remotes/origin/"});
    back ? ++tally.restored : ++tally.lost;
  }
  tally.print("prunes, git alone");
  EXPECT_EQ(tally.lost, 0);
}

// A hard reset whose git dies as it rewrites a file, before it moved HEAD,
// and then a tracked file edited by the user: the restore takes the
// repository back to before the reset, and keeps what it overwrites (the
// edit, the torn file) in a snapshot that gives those bytes back in turn. A
// copy the store cannot hold, or an index lock in use, stops the restore
// before anything moved.
TEST_F(GitDeathTest, ARestoreOfAnUnfinishedHardResetKeepsWhatItOverwrites) {
  repo.CommitFile("a.txt", testsupport::numbered(60), "a");
  repo.CommitFile("b.txt", "b\n", "second");
  const std::string tip = repo.Git({"rev-parse", "HEAD"});
  repo.Write("a.txt", testsupport::numbered(60, {{3, "three"}}));
  repo.Write("small.txt", "staged\n");
  repo.Git({"add", "small.txt"});
  const std::string before = picture();
  fault.Arm({GitFault::On::Write, "a.txt", 25, GitFault::Do::Kill});
  auto reset = rewriting->ResetHard(c, id, "HEAD~1");
  const bool fired = fault.Fired();
  fault.Disarm();
  ASSERT_TRUE(fired);
  EXPECT_FALSE(reset.ok());
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return !fq::testing::GitRunsBelow(repo.Str()); }));
  ASSERT_EQ(repo.Git({"rev-parse", "HEAD"}), tip) << "the reset's git was to die before it moved HEAD";
  auto snaps = store->Snapshots(id);
  ASSERT_OK(snaps);
  ASSERT_EQ(snaps->size(), 1u);
  const std::string resetSnap = snaps->front().ID;
  repo.Write("small.txt", "typed after the reset\n");
  ASSERT_EQ(repo.Read("a.txt"), testsupport::numbered(60).substr(0, 25)) << "git was to leave a.txt torn";
  const auto kept = [&] { return repo.Read("a.txt") + '\0' + repo.Read("small.txt"); };
  const std::string overwritten = kept();

  store->maxBytes = 16;
  Err refused = store->Restore(*svc, c, id, resetSnap);
  EXPECT_TRUE(apperr::Is(refused, apperr::Kind::GitSnapshot)) << refused.Text();
  EXPECT_NE(testsupport::msgOf(refused).find(model::kTooLargeForStore), std::string::npos) << refused.Text();
  EXPECT_EQ(kept(), overwritten);
  EXPECT_EQ(repo.Git({"rev-parse", "HEAD"}), tip);
  EXPECT_EQ(store->Snapshots(id).value_or({}).size(), 1u);
  store->maxBytes = 1 << 20;
  // Git refused at an index lock a live program holds: it wrote nothing,
  // and nothing of it is kept as if it had.
  const fs::path lock = repo / ".git" / "index.lock";
  fq::testing::WriteFile(lock, "");
  const pid_t holder = holdOpen(lock);
  ASSERT_GT(holder, 0);
  refused = store->Restore(*svc, c, id, resetSnap);
  release(holder);
  fs::remove(lock);
  EXPECT_TRUE(apperr::Is(refused, apperr::Kind::GitLocked)) << refused.Text();
  EXPECT_EQ(kept(), overwritten);
  EXPECT_EQ(store->Snapshots(id).value_or({}).size(), 1u);

  ASSERT_OK(store->Restore(*svc, c, id, resetSnap));
  EXPECT_EQ(picture(), before);
  EXPECT_EQ(repo.Git({"rev-parse", "HEAD"}), tip);
  snaps = store->Snapshots(id);
  ASSERT_OK(snaps);
  ASSERT_EQ(snaps->size(), 1u);
  EXPECT_NE(snaps->front().ID, resetSnap);
  ASSERT_OK(store->Restore(*svc, c, id, snaps->front().ID));
  EXPECT_EQ(kept(), overwritten);
}

// A git of the program's killed from outside takes its locks with it at once,
// while the program lives on: the next action finds none. A lock older than
// that git, which something else left, is not the program's to remove.
TEST_F(GitDeathTest, TheLocksOfAKilledGitGoWithItAndNoOlderOne) {
  const fs::path stale = repo / ".git" / "refs" / "heads" / "other.lock";
  fq::testing::WriteFile(stale, "");
  const auto hourAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(stale, hourAgo);
  repo.Write("small.txt", "changed\n");
  fault.Arm({GitFault::On::Open, "index.lock", 1, GitFault::Do::Kill});
  auto r = store->Discard(*svc, c, id, "small.txt");
  const bool fired = fault.Fired();
  fault.Disarm();
  ASSERT_TRUE(fired);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(fs::exists(repo / ".git" / "index.lock")) << "the killed git's lock is still there";
  EXPECT_TRUE(fs::exists(stale)) << "a lock from before the killed git was removed";
  // Nothing stands in the way of the restore, nor of the next discard.
  auto snaps = store->Snapshots(id);
  ASSERT_OK(snaps);
  ASSERT_EQ(snaps->size(), 1u);
  ASSERT_OK(store->Restore(*svc, c, id, snaps->front().ID));
  EXPECT_EQ(repo.Read("small.txt"), "changed\n");
  EXPECT_OK(store->Discard(*svc, c, id, "small.txt").error());
  EXPECT_EQ(repo.Read("small.txt"), "small\n");
}

// An index lock that stops a discard says whether a git that is gone left it
// (the window then offers Clear locks) or something still holds it.
TEST_F(GitDeathTest, AnIndexLockNobodyHoldsIsNamedLeftOver) {
  const fs::path lock = repo / ".git" / "index.lock";
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "a live process holds the lock" : "nothing holds the lock");
    repo.Write("small.txt", "changed\n");
    fq::testing::WriteFile(lock, "");
    const pid_t holder = held ? holdOpen(lock) : -1;
    if (held) {
      ASSERT_GT(holder, 0);
    }
    auto r = store->Discard(*svc, c, id, "small.txt");
    if (holder > 0) release(holder);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(apperr::Is(r.error(), apperr::Kind::GitLocked)) << r.error().Text();
    const bool leftOver = testsupport::msgOf(r.error()).find(model::kLockLeftOver) != std::string::npos;
    EXPECT_EQ(leftOver, !held) << r.error().Text();
    EXPECT_EQ(repo.Read("small.txt"), "changed\n");
    fs::remove(lock);
  }
}

// A copy the store's share could never hold is refused before the discard
// touches the file, and says so; retention could otherwise only lose it.
TEST_F(GitDeathTest, ADiscardTooLargeForTheStoreIsRefusedFirst) {
  store->maxBytes = 1 << 20;
  const std::string head = longLines(20000);
  repo.CommitFile("big.txt", head, "big");
  const std::string changed = longLines(20000, {{3, "three"}});
  struct tc {
    const char* name;
    std::function<void()> setup;
    std::function<Err()> discard;
    std::string path;
  };
  const std::vector<tc> cases = {
      {"whole file", [&] { repo.Write("big.txt", changed); },
       [&]() -> Err { return store->Discard(*svc, c, id, "big.txt").error(); }, "big.txt"},
      {"hunk", [&] { repo.Write("big.txt", changed); },
       [&]() -> Err { return store->DiscardHunk(*svc, c, id, "big.txt", 0, "").error(); }, "big.txt"},
      {"untracked file", [&] { repo.Write("new.bin", changed); },
       [&]() -> Err { return store->Discard(*svc, c, id, "new.bin").error(); }, "new.bin"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.name);
    repo.Git({"reset", "-q", "--hard"});
    repo.Git({"clean", "-fdq"});
    t.setup();
    Err e = t.discard();
    EXPECT_TRUE(apperr::Is(e, apperr::Kind::GitSnapshot)) << e.Text();
    EXPECT_NE(e.Text().find("does not fit"), std::string::npos) << e.Text();
    EXPECT_EQ(repo.Read(t.path), changed);
    auto list = store->Snapshots(id);
    ASSERT_OK(list);
    EXPECT_TRUE(list->empty());
  }
}

}  // namespace
}  // namespace fq::service
