// Tests of the recursive file watch on a real temporary tree.
#include "platform/filewatch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "testing/testing.h"

namespace fq::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fq::testing::TempDir;
using fq::testing::WriteFile;

// Puts one event on one line for failure messages, such as "rename a/b/renamed.txt <-
// a/b/old.txt", with " (dir)" added for folders.
std::string describe(const FileWatchEvent& e) {
  std::string s = std::string(OpName(e.Op)) + " " + e.Path;
  if (!e.OldPath.empty()) s += " <- " + e.OldPath;
  if (e.IsDir) s += " (dir)";
  return s;
}

// Reads batches until `want` matches every collected event, or a deadline.
class Collector {
 public:
  explicit Collector(std::shared_ptr<FileWatcher> w) : w_(std::move(w)) {}

  // Collects until `done` holds or 3 s pass; returns every event seen.
  std::vector<FileWatchEvent> until(const std::function<bool(const std::vector<FileWatchEvent>&)>& done) {
    // One deadline covers the whole loop: each Next gets only the time that is left, so a steady
    // trickle of batches can't stretch the wait past 3 s. Events already in seen_ are tested
    // first, so a condition met earlier returns without reading.
    auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!done(seen_) && std::chrono::steady_clock::now() < deadline) {
      auto c = ctx::WithTimeout(ctx::Background(), deadline - std::chrono::steady_clock::now());
      auto batch = w_->Next(c);
      // A timeout or an ended watch isn't reported here. The caller gets whatever was collected
      // and has to check it again itself.
      if (!batch.ok()) break;
      ++batches_;
      seen_.insert(seen_.end(), batch->begin(), batch->end());
    }
    return seen_;
  }
  // Equality covers all four fields. Hints carry IsDir false even when they name a folder, because
  // emit builds them that way, so expected hints must say false too.
  bool has(const FileWatchEvent& e) const { return std::find(seen_.begin(), seen_.end(), e) != seen_.end(); }
  // Forgets only what was already read. Events still on their way from the watcher show up after
  // the reset, so later checks must tolerate leftovers.
  void reset() {
    seen_.clear();
    batches_ = 0;
  }
  int batches() const { return batches_; }
  std::string dump() const {
    std::string s;
    for (const auto& e : seen_) s += describe(e) + "\n";
    return s;
  }

 private:
  std::shared_ptr<FileWatcher> w_;
  std::vector<FileWatchEvent> seen_;
  int batches_ = 0;
};

// Builds a condition for until that ignores order, repeats and extra events. The wanted list is
// captured by value, so the condition can outlive the argument.
auto contains(std::vector<FileWatchEvent> want) {
  return [want](const std::vector<FileWatchEvent>& got) {
    for (const auto& w : want) {
      if (std::find(got.begin(), got.end(), w) == got.end()) return false;
    }
    return true;
  };
}

TEST(FileWatch, ReportsChangesInNestedFolders) {
  TempDir tmp;
  WriteFile(tmp / "a/b/old.txt", "x");
  WriteFile(tmp / "skip/inner.txt", "x");
  // The filter matches the folder "skip" alone, not the paths inside it. They stay silent because
  // an ignored folder is never given a watch.
  auto w = WatchFiles(ctx::Background(), tmp.str(), [](const std::string& p, bool) { return p == "skip"; });
  ASSERT_OK(w);
  Collector col(*w);

  WriteFile(tmp / "a/b/new.txt", "hello");
  // "a/c/d" may exist before the watch on "a/c" does. The scan in addTree then announces it, and
  // lastOp drops a second create for the same path within a batch.
  fs::create_directories(tmp / "a/c/d");
  WriteFile(tmp / "a/c/d/deep.txt", "1");
  {
    // The write stays listed under the old name although the rename follows at once, since events
    // are handled in the order they happened.
    std::ofstream out(tmp / "a/b/old.txt", std::ios::app);
    out << "more";
  }
  fs::rename(tmp / "a/b/old.txt", tmp / "a/b/renamed.txt");
  WriteFile(tmp / "skip/ignored.txt", "x");
  std::vector<FileWatchEvent> want = {
      {FileWatchOp::Create, "a/b/new.txt", "", false},
      {FileWatchOp::Create, "a/c", "", true},
      {FileWatchOp::Create, "a/c/d/deep.txt", "", false},
      {FileWatchOp::Write, "a/b/old.txt", "", false},
      {FileWatchOp::Rename, "a/b/renamed.txt", "a/b/old.txt", false},
  };
  auto got = col.until(contains(want));
  EXPECT_TRUE(contains(want)(got)) << col.dump();

  // A folder made after the watch started is watched too.
  col.reset();
  WriteFile(tmp / "a/c/d/later.txt", "x");
  fs::remove(tmp / "a/b/new.txt");
  // The folders keep their inotify watches through the move. renameDirs only rewrites the stored
  // paths, "a/c/d" becoming "a/moved/d", which is why the next file is expected under the new
  // name.
  fs::rename(tmp / "a/c", tmp / "a/moved");
  WriteFile(tmp / "a/moved/d/after-move.txt", "x");
  fs::remove_all(tmp / "a/moved/d");
  want = {
      {FileWatchOp::Create, "a/c/d/later.txt", "", false},
      {FileWatchOp::Remove, "a/b/new.txt", "", false},
      {FileWatchOp::Rename, "a/moved", "a/c", true},
      {FileWatchOp::Create, "a/moved/d/after-move.txt", "", false},
      {FileWatchOp::Remove, "a/moved/d", "", true},
  };
  got = col.until(contains(want));
  EXPECT_TRUE(contains(want)(got)) << col.dump();
  for (const auto& e : got) EXPECT_NE(e.Path.rfind("skip", 0), 0u) << describe(e);

  // Moving a file out of the tree is a removal.
  col.reset();
  TempDir outside;
  // Only the moved-from half reaches the watch. It waits in moves until the batch is due, and
  // settleMoves then turns it into a removal.
  fs::rename(tmp / "a/b/renamed.txt", outside / "gone.txt");
  want = {{FileWatchOp::Remove, "a/b/renamed.txt", "", false}};
  got = col.until(contains(want));
  EXPECT_TRUE(contains(want)(got)) << col.dump();
}

TEST(FileWatch, BurstIsCoalescedIntoFewBatches) {
  TempDir tmp;
  auto w = WatchFiles(ctx::Background(), tmp.str(), nullptr);
  ASSERT_OK(w);
  Collector col(*w);
  {
    std::ofstream out(tmp / "log.txt");
    // Each flush can raise its own modify event. Those that follow the create in the same batch
    // are dropped by emit; deliver clears lastOp, so folding doesn't reach across batches.
    for (int i = 0; i < 200; ++i) {
      out << "line " << i << "\n";
      out.flush();
    }
  }
  for (int i = 0; i < 50; ++i) WriteFile(tmp / ("f" + std::to_string(i)), "x");
  auto got = col.until([](const std::vector<FileWatchEvent>& got) { return got.size() >= 51; });
  // One create for the log (its writes fold into it) and one per file.
  EXPECT_EQ(got.size(), 51u) << col.dump();
  EXPECT_EQ(got[0], (FileWatchEvent{FileWatchOp::Create, "log.txt", "", false}));
  // Events closer together than the 50 ms quiet time keep a batch open, up to the 500 ms limit.
  EXPECT_LE(col.batches(), 3);
}

TEST(FileWatch, HintModeAndEntryCap) {
  TempDir tmp;
  fs::create_directories(tmp / "x");
  fs::create_directories(tmp / "y");
  WatchOptions opts;
  opts.HintsOnly = true;
  auto w = watchFiles(ctx::Background(), tmp.str(), nullptr, opts);
  ASSERT_OK(w);
  Collector col(*w);
  for (int i = 0; i < 5; ++i) WriteFile(tmp / "x/file.txt", std::to_string(i));
  // Hint mode scans new folders without announcing, so "deeper" may get no hint of its own. Only
  // "y/new" is waited for, and the write below it then shows that "deeper" is watched.
  fs::create_directories(tmp / "y/new/deeper");
  auto got = col.until(contains({{FileWatchOp::Hint, "x/file.txt", "", false}, {FileWatchOp::Hint, "y/new", "", false}}));
  for (const auto& e : got) EXPECT_EQ(e.Op, FileWatchOp::Hint) << describe(e);
  EXPECT_EQ(std::count(got.begin(), got.end(), FileWatchEvent{FileWatchOp::Hint, "x/file.txt", "", false}), 1)
      << col.dump();
  col.reset();
  WriteFile(tmp / "y/new/deeper/f", "x");
  got = col.until(contains({{FileWatchOp::Hint, "y/new/deeper/f", "", false}}));
  EXPECT_TRUE(col.has({FileWatchOp::Hint, "y/new/deeper/f", "", false})) << col.dump();

  // Past the cap a new folder is not watched; a hint names it instead.
  TempDir small;
  fs::create_directories(small / "a");
  WatchOptions capped;
  // Arming brings the count to 2. For "b", emit reports the create first, then addTree finds 2 + 1
  // > 2 and adds a hint in place of a watch.
  capped.MaxEntries = 2;  // the root and "a"
  auto cw = watchFiles(ctx::Background(), small.str(), nullptr, capped);
  ASSERT_OK(cw);
  Collector ccol(*cw);
  fs::create_directories(small / "b");
  got = ccol.until(contains({{FileWatchOp::Hint, "b", "", false}}));
  EXPECT_TRUE(ccol.has({FileWatchOp::Create, "b", "", true})) << ccol.dump();
  EXPECT_TRUE(ccol.has({FileWatchOp::Hint, "b", "", false})) << ccol.dump();

  // A watch of hints counts its folders alone: files beyond the cap arm no
  // hint (a repository watch would take it for a change), and every folder
  // is still watched.
  TempDir many;
  fs::create_directories(many / "a");
  fs::create_directories(many / "b");
  for (int i = 0; i < 6; ++i) {
    WriteFile(many / "a" / ("f" + std::to_string(i)), "x");
    WriteFile(many / "b" / ("f" + std::to_string(i)), "x");
  }
  WatchOptions folders;
  folders.HintsOnly = true;
  // If files counted, the first subfolder scanned would bring the total to 8 (root, folder, six
  // files), and the second would get a hint instead of a watch.
  folders.MaxEntries = 3;  // the root, "a" and "b"
  auto hw = watchFiles(ctx::Background(), many.str(), nullptr, folders);
  ASSERT_OK(hw);
  Collector hcol(*hw);
  WriteFile(many / "b/late.txt", "x");
  got = hcol.until(contains({{FileWatchOp::Hint, "b/late.txt", "", false}}));
  EXPECT_TRUE(hcol.has({FileWatchOp::Hint, "b/late.txt", "", false})) << hcol.dump();
  for (const auto& e : got) EXPECT_EQ(e.Path, "b/late.txt") << "nothing was reported past the cap: " << hcol.dump();
}

TEST(FileWatch, NextCloseDoneAndCancellation) {
  TempDir tmp;
  auto w = WatchFiles(ctx::Background(), tmp.str(), nullptr);
  ASSERT_OK(w);

  auto shortCtx = ctx::WithTimeout(ctx::Background(), 50ms);
  // This context bounds the one call only; the watch runs on its own context and carries on after
  // the timeout.
  auto r = (*w)->Next(shortCtx);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(ctx::IsDeadlineExceeded(r.error()));

  std::thread closer([&] {
    std::this_thread::sleep_for(50ms);
    EXPECT_OK((*w)->Close());
  });
  auto waiting = (*w)->Next(ctx::Background());
  // Close joins the watch thread, so once closer is joined the stop behind Done has been
  // requested. WaitDone alone waits for exited, which finish sets just before that request.
  closer.join();
  ASSERT_FALSE(waiting.ok());
  EXPECT_TRUE(ErrIs(waiting.error(), ErrWatchClosed()));
  (*w)->WaitDone();
  EXPECT_TRUE((*w)->Done().stop_requested());

  // Ending the watch's own context stops it as well.
  auto c = ctx::WithCancel(ctx::Background());
  auto w2 = WatchFiles(c, tmp.str(), nullptr);
  ASSERT_OK(w2);
  c.Cancel();
  (*w2)->WaitDone();
  // Next gets a live context here, so the cancellation error must come from endErr, which the
  // watch thread stored as it ended.
  auto after = (*w2)->Next(ctx::Background());
  ASSERT_FALSE(after.ok());
  EXPECT_TRUE(ctx::IsCanceled(after.error()));

  // Removing the watched folder ends the watch after its last batch.
  TempDir parent;
  fs::create_directories(parent / "root");
  auto w3 = WatchFiles(ctx::Background(), (parent / "root").string(), nullptr);
  ASSERT_OK(w3);
  fs::remove_all(parent / "root");
  (*w3)->WaitDone();
  // Queued events are handed out before the end is reported: the first call returns the hint for
  // ".", and the one after it fails.
  auto last = (*w3)->Next(ctx::Background());
  ASSERT_OK(last);
  EXPECT_NE(std::find(last->begin(), last->end(), FileWatchEvent{FileWatchOp::Hint, ".", "", false}), last->end());
  EXPECT_FALSE((*w3)->Next(ctx::Background()).ok());

  // The stat in watchFiles fails before any thread starts, so the error names the folder as it was
  // passed in.
  auto missing = WatchFiles(ctx::Background(), (tmp / "nope").string(), nullptr);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "watch " + (tmp / "nope").string() + ": no such file or directory");
}

}  // namespace
}  // namespace fq::platform
