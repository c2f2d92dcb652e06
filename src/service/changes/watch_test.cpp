// Tests of the repository watcher: the filters, and one notice per burst on a real tree.
#include "service/changes/watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "service/assembly/fixture_test.h"

namespace fq::service {
namespace {

TEST(WatchFilters, Table) {
  struct Case {
    bool (*filter)(const std::string&, bool);
    const char* path;
    bool isDir;
    bool ignored;
  } cases[] = {
      {watchWorktreeIgnored, ".", true, false},
      {watchWorktreeIgnored, ".git", true, true},
      {watchWorktreeIgnored, ".git/index", false, true},
      {watchWorktreeIgnored, ".gitignore", false, false},
      {watchWorktreeIgnored, "node_modules/x/y.js", false, true},
      {watchWorktreeIgnored, "src/build/out.o", false, true},
      {watchWorktreeIgnored, "web/.next/cache", true, true},
      {watchWorktreeIgnored, "Node_Modules/x", false, false},
      {watchWorktreeIgnored, "sub/.git/HEAD", false, false},
      {watchWorktreeIgnored, "a/.DS_Store", false, true},
      {watchWorktreeIgnored, "a/.DS_Store", true, false},
      {watchWorktreeIgnored, "./src//x.c", false, false},
      {watchGitIgnored, "objects/ab/cdef", false, true},
      {watchGitIgnored, "lfs", true, true},
      {watchGitIgnored, "logs/HEAD", false, true},
      {watchGitIgnored, "objectsx", false, false},
      {watchGitIgnored, "refs/heads/main", false, false},
      {watchGitIgnored, "HEAD", false, false},
      {watchGitIgnored, ".DS_Store", false, true},
      {watchGitIgnored, ".DS_Store", true, false},
  };
  for (const auto& k : cases) EXPECT_EQ(k.filter(k.path, k.isDir), k.ignored) << k.path;

  // A read takes and drops the index lock without changing anything; a
  // committed lock is seen on the file it becomes.
  for (const char* op : {"create", "write", "remove", "rename"}) {
    EXPECT_TRUE(watchEventIgnored("/r/.git/index.lock", op)) << op;
    EXPECT_TRUE(watchEventIgnored("/r/.git/HEAD.lock", op)) << op;
  }
  EXPECT_FALSE(watchEventIgnored("/r/.git/index", "rename"));
  EXPECT_FALSE(watchEventIgnored("/r/.git/refs/heads/main.lock", "create"));
}

// A scripted watcher: batches are pushed by the test.
class scriptedWatcher : public FolderWatcher {
 public:
  Result<std::vector<WatchEvent>> Next(const ctx::Context&) override {
    std::unique_lock lock(mu);
    ++inside;
    cv.wait(lock, [this] { return closed || !queue.empty(); });
    if (queue.empty()) {
      // A platform watcher can take a while to wind down after Close.
      lock.unlock();
      std::this_thread::sleep_for(lingerAfterClose);
      lock.lock();
      --inside;
      return NewError("closed");
    }
    --inside;
    auto b = queue.front();
    queue.erase(queue.begin());
    return b;
  }
  void Close() override {
    std::lock_guard lock(mu);
    closed = true;
    cv.notify_all();
  }
  void WaitDone() override {}
  void push(std::vector<WatchEvent> b) {
    std::lock_guard lock(mu);
    queue.push_back(std::move(b));
    cv.notify_all();
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::vector<WatchEvent>> queue;
  bool closed = false;
  int inside = 0;  // readers inside Next
  std::chrono::milliseconds lingerAfterClose{0};
  bool isClosed() {
    std::lock_guard lock(mu);
    return closed;
  }
  int readers() {
    std::lock_guard lock(mu);
    return inside;
  }
};

WatchFilesFunc scriptedWatchFiles(std::shared_ptr<scriptedWatcher> wt, std::shared_ptr<scriptedWatcher> gd) {
  return [wt, gd](const std::string&, WatchFilter, bool hint) -> Result<std::shared_ptr<FolderWatcher>> {
    return std::shared_ptr<FolderWatcher>(hint ? wt : gd);
  };
}

// The watch's thread belongs to the watch: stopping it, or dropping the last
// reference, returns only once the thread has ended and let go of what it held.
TEST(RepoWatch, StopAndDestructionJoinTheWatchThread) {
  struct Case {
    const char* name;
    bool destroy;  // drop the reference instead of calling stop()
  } cases[] = {{"stop", false}, {"last reference", true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto wt = std::make_shared<scriptedWatcher>();
    auto gd = std::make_shared<scriptedWatcher>();
    // Longer than any bounded wait would be patient for.
    wt->lingerAfterClose = std::chrono::milliseconds(2500);
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> observed = held;
    auto w = repoWatch::newRepoWatch("/r", "/r/.git", "id", [held](const std::string&) {}, scriptedWatchFiles(wt, gd));
    held.reset();
    ASSERT_OK(w);
    ASSERT_TRUE(fq::testing::WaitUntil([&] { return wt->readers() == 1 && gd->readers() == 1; }));
    std::shared_ptr<repoWatch> watch = std::move(*w);
    if (k.destroy)
      watch.reset();
    else
      watch->stop();
    EXPECT_TRUE(wt->isClosed());
    EXPECT_TRUE(gd->isClosed());
    EXPECT_EQ(wt->readers(), 0) << "returned while a reader still waited";
    EXPECT_EQ(gd->readers(), 0);
    if (k.destroy) {
      EXPECT_TRUE(observed.expired()) << "the callback outlived its watch";
    }
  }
}

TEST(RepoWatch, DebounceAndGitFolderRules) {
  auto wt = std::make_shared<scriptedWatcher>();
  auto gd = std::make_shared<scriptedWatcher>();
  int calls = 0;
  WatchFilesFunc fake = [&](const std::string&, WatchFilter, bool hint) -> Result<std::shared_ptr<FolderWatcher>> {
    ++calls;
    return std::shared_ptr<FolderWatcher>(hint ? wt : gd);
  };
  std::atomic<int> notices{0};
  auto w = repoWatch::newRepoWatch("/r", "/r/.git", "id", [&](const std::string& id) {
    EXPECT_EQ(id, "id");
    ++notices;
  }, fake);
  ASSERT_OK(w);
  EXPECT_EQ(calls, 2);

  // Ignored git-folder events, and a rename between two ignored paths.
  gd->push({{"create", "index.lock", "", false}, {"write", "objects/ab/cd", "", false}});
  gd->push({{"rename", "logs/x", "objects/y", false}});
  wt->push({{"hint", "node_modules/x", "", true}});
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  EXPECT_EQ(notices.load(), 0);

  // Three relevant batches 150 ms apart give one notice after the last.
  for (int i = 0; i < 3; ++i) {
    wt->push({{"hint", "src", "", true}});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  EXPECT_EQ(notices.load(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(notices.load(), 1);

  // A rename from an ignored path to a relevant one counts; a later callback wins.
  std::atomic<int> second{0};
  (*w)->setOnChange([&](const std::string&) { ++second; });
  gd->push({{"rename", "refs/heads/main", "objects/tmp", false}});
  std::this_thread::sleep_for(std::chrono::milliseconds(450));
  EXPECT_EQ(second.load(), 1);
  EXPECT_EQ(notices.load(), 1);

  // A burst still in its quiet period when the watch stops gives nothing.
  wt->push({{"hint", ".", "", true}});
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  (*w)->stop();
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(second.load(), 1);
}

class WatchRealTest : public testsupport::ServiceTest {};

TEST_F(WatchRealTest, OneNoticePerBurstOnARealTree) {
  repo.CommitFile("a.txt", "a\n", "first");
  std::filesystem::create_directories(repo / "node_modules/pkg");
  std::atomic<int> notices{0};
  repositories->SetOnRepoChange([&](const std::string&) { ++notices; });
  const std::string id = open();
  repositories->Activate(id);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // The burst's writes come closer together than the quiet period; on a
  // loaded machine a pause can outlast it, and then the burst is two, as it
  // should be, so the gaps it really had are measured.
  auto longestGap = std::chrono::steady_clock::duration::zero();
  std::optional<std::chrono::steady_clock::time_point> previous;
  for (int i = 0; i < 5; ++i) {
    repo.Write("a.txt", "v" + std::to_string(i) + "\n");
    const auto now = std::chrono::steady_clock::now();
    if (previous) longestGap = std::max(longestGap, now - *previous);
    previous = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
  }
  // A notice comes when it comes; that no second one follows (or none for an
  // ignored folder) can only be seen by letting two quiet periods pass.
  const auto quietTwice = 2 * repoWatch::kQuiet;
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return notices.load() >= 1; }));
  std::this_thread::sleep_for(quietTwice);
  if (longestGap >= repoWatch::kQuiet) GTEST_SKIP() << "the machine held a write of the burst past the quiet period";
  EXPECT_EQ(notices.load(), 1);

  repo.Write("node_modules/pkg/x.js", "x");
  std::this_thread::sleep_for(quietTwice);
  EXPECT_EQ(notices.load(), 1);

  repo.Git({"add", "a.txt"});
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return notices.load() >= 2; }));
  std::this_thread::sleep_for(quietTwice);
  EXPECT_EQ(notices.load(), 2);
  svc->Close();
}

// Arming walks the whole work tree, so an open hands it to the watch's own
// thread. Each arming here waits for the test's release, and every folder
// watcher made is kept by its folder, the work tree's and the git folder's.
class WatchArmingTest : public testsupport::ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    repo.CommitFile("a.txt", "a\n", "first");
    watchFiles = [this](const std::string& folder, WatchFilter, bool hint) -> Result<std::shared_ptr<FolderWatcher>> {
      std::unique_lock lock(mu);
      auto w = std::make_shared<scriptedWatcher>();
      (hint ? worktrees : gitDirs)[folder] = w;
      ++entered;
      cv.notify_all();
      // Bounded, so an open that waited for its arming fails instead of hanging.
      EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [this] { return released; }));
      return std::shared_ptr<FolderWatcher>(w);
    };
    rebuild();
  }
  void TearDown() override {
    release();
    svc->Close();
  }
  Result<model::Repo> openOnly(const std::string& path) { return repositories->Open(c, path); }
  bool armingStarted(int n) {
    return fq::testing::WaitUntil([&] {
      std::lock_guard lock(mu);
      return entered >= n;
    });
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  std::shared_ptr<scriptedWatcher> worktreeOf(const std::string& root) {
    std::lock_guard lock(mu);
    return worktrees.count(root) ? worktrees[root] : nullptr;
  }

  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  int entered = 0;
  std::map<std::string, std::shared_ptr<scriptedWatcher>> worktrees, gitDirs;
};

TEST_F(WatchArmingTest, TheOpenReturnsBeforeTheWatchIsArmedWhichThenReportsToTheCallbackSetMeanwhile) {
  std::atomic<int> early{0}, late{0};
  repositories->SetOnRepoChange([&](const std::string&) { ++early; });
  auto opened = openOnly(repo.Str());
  ASSERT_OK(opened);
  // Returning at all says the open did not wait: its arming is still held.
  ASSERT_TRUE(armingStarted(1));

  repositories->SetOnRepoChange([&](const std::string& id) {
    EXPECT_EQ(id, opened->ID);
    ++late;
  });
  release();
  svc->waitRepoWatch();
  auto wt = worktreeOf(opened->GitRoot);
  ASSERT_NE(wt, nullptr);
  wt->push({{"hint", "a.txt", "", false}});
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return late.load() == 1; }));
  EXPECT_EQ(early.load(), 0);
}

TEST_F(WatchArmingTest, ARepositoryActivatedWhileAnotherIsArmedIsTheOneWatched) {
  fq::testing::GitRepo other;
  other.Init();
  other.CommitFile("b.txt", "b\n", "first");
  std::atomic<int> firstNotices{0}, otherNotices{0};
  auto first = openOnly(repo.Str());
  ASSERT_OK(first);
  ASSERT_TRUE(armingStarted(1));
  auto second = openOnly(other.Str());
  ASSERT_OK(second);
  repositories->Activate(second->ID);
  repositories->SetOnRepoChange([&](const std::string& id) { ++(id == second->ID ? otherNotices : firstNotices); });
  release();
  svc->waitRepoWatch();

  auto firstWatch = worktreeOf(first->GitRoot);
  auto otherWatch = worktreeOf(second->GitRoot);
  ASSERT_NE(firstWatch, nullptr);
  ASSERT_NE(otherWatch, nullptr);
  EXPECT_TRUE(firstWatch->isClosed()) << "the first repository's watch kept running";
  otherWatch->push({{"hint", "b.txt", "", false}});
  EXPECT_TRUE(fq::testing::WaitUntil([&] { return otherNotices.load() == 1; }));
  EXPECT_EQ(firstNotices.load(), 0);
}

TEST_F(WatchArmingTest, CloseWaitsForAnArmingInProgressAndLeavesNoWatch) {
  auto opened = openOnly(repo.Str());
  ASSERT_OK(opened);
  ASSERT_TRUE(armingStarted(1));
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    svc->Close();
    closed = true;
  });
  // Close cannot end a walk of the tree; it ends what the walk armed.
  EXPECT_FALSE(fq::testing::WaitUntil([&] { return closed.load(); }, std::chrono::milliseconds(100)));
  release();
  closer.join();
  auto wt = worktreeOf(opened->GitRoot);
  ASSERT_NE(wt, nullptr);
  EXPECT_TRUE(wt->isClosed());
  std::lock_guard lock(mu);
  for (const auto& [folder, w] : gitDirs) EXPECT_TRUE(w->isClosed()) << folder;
}

}  // namespace
}  // namespace fq::service
