// Tests of the catalogue service: restore, scans and their collapse, staleness,
// edits, saving failures, statistics sweeps and closing.
#include "projects/service.h"

#include <sys/stat.h>

#include <condition_variable>
#include <filesystem>

#include "logging/logging.h"
#include "projects/scan.h"
#include "testing/gitrepo.h"
#include "testing/testing.h"

namespace fq::projects {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// These tests run a real Service over git repositories in temporary folders, with an in-memory
// index store, a captured log and a clock that moves by hand. Changes are queued and take effect
// later, so tests learn of them through the Recorder, which keeps published snapshots and blocks
// until one matches, or through counted log lines. To show that something did not happen, a test
// queues a barrier edit behind it and then looks. The Recorder is declared before the Service and
// attached before Restore, so it outlives the callbacks and sees the first publication.
class FakeStore : public IndexStore {
 public:
  // Hands out a copy of toLoad under the lock; failLoad takes precedence over any prepared index.
  Result<Index> LoadIndex(const ctx::Context&) override {
    std::lock_guard lk(mu);
    if (failLoad) return NewError("load broke");
    return toLoad;
  }
  // Counts every attempt, refused ones included, while saved keeps the last index that was
  // accepted.
  Err SaveIndex(const ctx::Context&, const Index& index) override {
    std::lock_guard lk(mu);
    ++saves;
    if (failSave) return NewError("disk full");
    saved = index;
    return nullptr;
  }
  // Held by tests as well whenever they read the counters or the saved index, because the service
  // may be saving from its own thread at that moment.
  std::mutex mu;
  Index toLoad;
  Index saved;
  int saves = 0;
  bool failLoad = false;
  bool failSave = false;
};

class Capture : public logging::Handler {
 public:
  // Accepts every level so that no record is dropped before Handle can keep it.
  bool Enabled(logging::Level) const override { return true; }
  // Flattens a record into one comparable line: message, space, outcome, and " WARN" at warning
  // level. Message "projects.scan" with outcome "save-failed" at that level becomes "projects.scan
  // save-failed WARN". The outcome attribute must hold a string, or std::get throws.
  Err Handle(const logging::Record& r) override {
    std::lock_guard lk(mu);
    std::string outcome;
    for (const auto& a : r.attrs)
      if (a.key == "outcome") outcome = std::get<std::string>(a.value);
    lines.push_back(r.msg + " " + outcome + (r.level == logging::Level::Warn ? " WARN" : ""));
    return nullptr;
  }
  // Compares whole lines, so asking for "projects.scan save-failed" does not count the same line
  // ending in " WARN".
  int Count(const std::string& line) {
    std::lock_guard lk(mu);
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  std::mutex mu;
  std::vector<std::string> lines;
};

// Records every published snapshot and lets the test wait for one.
class Recorder {
 public:
  // The callback keeps a pointer to this recorder, so the recorder has to outlive the service it
  // is attached to.
  void Attach(Service& s) {
    s.Subscribe([this](const SnapshotPtr& snap) {
      {
        std::lock_guard lk(mu_);
        all_.push_back(snap);
      }
      cv_.notify_all();
    });
  }
  // Looks through everything recorded so far, newest first, so a match published before the call
  // counts too; a predicate must therefore rule out older snapshots itself. Returns null when the
  // limit passes. The predicate runs with mu_ held and must not call back into the recorder, which
  // would lock the same mutex again.
  SnapshotPtr WaitFor(const std::function<bool(const Snapshot&)>& pred, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lk(mu_);
    SnapshotPtr hit;
    cv_.wait_for(lk, limit, [&] {
      for (auto it = all_.rbegin(); it != all_.rend(); ++it)
        if (pred(**it)) return static_cast<bool>(hit = *it);
      return false;
    });
    return hit;
  }
  std::vector<SnapshotPtr> All() {
    std::lock_guard lk(mu_);
    return all_;
  }
  // Waits until the scans started so far number `n`.
  bool WaitScanStarts(int n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lk(mu_);
    // The count must equal n exactly: if it has already gone past n, the wait runs to its limit
    // and returns false.
    return cv_.wait_for(lk, limit, [&] { return starts(all_) == n; });
  }
  int ScanStarts() { return starts(All()); }

 private:
  // Counts the changes from idle to scanning rather than the scanning snapshots, since edits made
  // during a scan publish too. Scanning values of false, true, true, false, true give 2.
  static int starts(const std::vector<SnapshotPtr>& all) {
    int n = 0;
    bool prev = false;
    for (const auto& s : all) {
      if (s->Scanning && !prev) ++n;
      prev = s->Scanning;
    }
    return n;
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<SnapshotPtr> all_;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logging::SetDefault(logging::Logger(log));
    // The scanned root lies beside the fixture's own repository, not around it, so a scan finds
    // just what the test puts there.
    root = repo.Root().parent_path() / "projects";
    fs::create_directories(root);
  }
  // Puts an empty logger back so that later records do not land in this fixture's capture.
  void TearDown() override { logging::SetDefault({}); }

  // Home points to a temporary folder, which keeps the default roots away from the real home
  // folder. WaitForSettle stays false, so a scan's sweep follows without a call to Settled.
  Deps deps() {
    Deps d;
    d.Store = &store;
    d.Home = home.str();
    d.Now = [this] { return clock.load(); };
    return d;
  }
  // A real repository below the root.
  std::string addRepo(const std::string& name) {
    fs::path p = root / name;
    fs::create_directories(p);
    repo.GitIn(p, {"init", "-q", "-b", "main"});
    // Returned in resolved form because that is how the catalogue lists it; tests compare this
    // string with Repo::Path and use it as the key into Stats.
    return fs::canonical(p).string();
  }
  // Enqueues a change that always publishes and waits for it, so that every
  // command queued before it has run.
  SnapshotPtr barrier(Service& s, Recorder& rec) {
    // A fresh number each time makes the edit a real change, as hiding a path that is already
    // hidden publishes nothing. The marker stays in Hidden, raises the version and causes a save,
    // which tests must allow for. It waits for queued commands only, not for a scan or sweep still
    // working elsewhere.
    std::string marker = "/barrier/" + std::to_string(++barriers);
    s.Hide(marker);
    return rec.WaitFor([&](const Snapshot& snap) {
      return std::find(snap.Hidden.begin(), snap.Hidden.end(), marker) != snap.Hidden.end();
    });
  }
  SnapshotPtr waitIdleWith(Recorder& rec, size_t repos) {
    // The zero time check rules out idle snapshots published before the first scan ended, which
    // matters when zero repositories are expected.
    return rec.WaitFor([&](const Snapshot& s) { return !s.Scanning && s.ScannedAt != base::SysTime{} && s.Repos.size() == repos; });
  }

  testing::GitRepo repo;
  testing::TempDir home;
  fs::path root;
  FakeStore store;
  std::shared_ptr<Capture> log = std::make_shared<Capture>();
  // Moves only when a test assigns it, so ages are exact to the second; atomic because the service
  // reads it from other threads.
  std::atomic<base::SysTime> clock{base::FromUnixMillis(1'700'000'000'000)};
  int barriers = 0;
};

TEST_F(ServiceTest, SnapshotBeforeRestoreIsEmptyAndRestoreUsesDefaultRoots) {
  // With no roots in the loaded index, the default ones are taken from the home folder, and these
  // two are the ones expected in the snapshot.
  fs::create_directories(home / "src");
  fs::create_directories(home / "work");
  Service s(deps());
  EXPECT_EQ(s.Snapshot()->Version, 0u);
  EXPECT_TRUE(s.Snapshot()->Roots.empty());
  s.Restore();
  // No wait is needed here, as Restore returns only after its snapshot is published.
  auto snap = s.Snapshot();
  EXPECT_EQ(snap->Version, 1u);
  EXPECT_EQ(snap->Roots, (std::vector<std::string>{(home / "src").string(), (home / "work").string()}));
  // An index that loaded counts as stale even when it is empty; the next test shows that a failed
  // load does not.
  EXPECT_TRUE(snap->Stale);
  EXPECT_EQ(log->Count("projects.cache restored"), 1);
}

TEST_F(ServiceTest, FailedLoadStartsEmptyAndIsNotStale) {
  store.failLoad = true;
  Service s(deps());
  s.Restore();
  EXPECT_FALSE(s.Snapshot()->Stale);
  EXPECT_EQ(log->Count("projects.cache load-failed WARN"), 1);
}

TEST_F(ServiceTest, ScanSavesPublishesAndReadsStatistics) {
  std::string a = addRepo("a");
  store.toLoad.Roots = {root.string()};
  Recorder rec;
  Service s(deps());
  rec.Attach(s);
  s.Restore();
  s.Scan();
  // Readings arrive after the scan's own publication, so waiting for a's entry covers both the
  // scan and the sweep behind it.
  auto snap = rec.WaitFor([&](const Snapshot& x) { return x.Stats.count(a) > 0; });
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->Repos.size(), 1u);
  EXPECT_EQ(snap->Repos[0].Path, a);
  EXPECT_EQ(snap->Repos[0].Branch, "main");
  EXPECT_FALSE(snap->Stale);
  EXPECT_EQ(snap->ScannedAt, clock.load());
  // One save for the scan, one for the readings it was followed by.
  ASSERT_TRUE(testing::WaitUntil([&] {
    // Locked anew on each poll, which leaves the service free to save in between.
    std::lock_guard lk(store.mu);
    return store.saves == 2;
  }));
  {
    std::lock_guard lk(store.mu);
    EXPECT_EQ(store.saved.Repos.size(), 1u);
    EXPECT_EQ(store.saved.Roots, store.toLoad.Roots);
    EXPECT_EQ(store.saved.Stats.count(a), 1u);
  }
  EXPECT_EQ(log->Count("projects.scan succeeded"), 1);

  // Versions rise by one with every publication.
  auto all = rec.All();
  // Holds because the recorder was attached before Restore: all[0] has version 1, all[1] version
  // 2. A lost, repeated or reordered publication breaks the sequence.
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i]->Version, i + 1);

  // A second scan that finds the same saves nothing but still publishes.
  clock = clock.load() + 10s;
  s.Scan();
  auto again = rec.WaitFor([&](const Snapshot& x) { return !x.Scanning && x.ScannedAt == clock.load(); });
  ASSERT_TRUE(again);
  EXPECT_EQ(log->Count("projects.scan unchanged"), 1);
  // Its sweep finds every stamp where it was and reads nothing anew: the
  // only save after it is the barrier's own edit.
  ASSERT_TRUE(testing::WaitUntil([&] { return log->Count("projects.stats succeeded") == 2; }));
  barrier(s, rec);
  std::lock_guard lk(store.mu);
  // Two saves from the first scan and its sweep plus one from the barrier make 3.
  EXPECT_EQ(store.saves, 3);
}

TEST_F(ServiceTest, FailedSaveKeepsTheNewCatalogue) {
  std::string a = addRepo("a");
  store.toLoad.Roots = {root.string()};
  store.failSave = true;
  Recorder rec;
  Service s(deps());
  rec.Attach(s);
  s.Restore();
  s.Scan();
  auto snap = waitIdleWith(rec, 1);
  ASSERT_TRUE(snap);
  // The repository found is in the same snapshot as the error word: a refused save takes nothing
  // back in memory.
  EXPECT_EQ(snap->Err, "save-failed");
  // One scan logs one outcome, so the warning and "succeeded" exclude each other.
  EXPECT_EQ(log->Count("projects.scan save-failed WARN"), 1);
  EXPECT_EQ(log->Count("projects.scan succeeded"), 0);

  // Edits whose save fails stay too, and say so in the log.
  s.Hide(a);
  ASSERT_TRUE(rec.WaitFor([&](const Snapshot& x) { return x.Hidden.size() == 1; }));
  EXPECT_EQ(log->Count("projects.hide save-failed WARN"), 1);
  EXPECT_EQ(log->Count("projects.hide succeeded"), 0);

  // The next scan clears the failure word when it starts.
  store.failSave = false;
  s.Scan();
  ASSERT_TRUE(rec.WaitFor([&](const Snapshot& x) { return x.Scanning && x.Err.empty(); }));
}

TEST_F(ServiceTest, RequestsDuringAScanCollapseIntoOneMore) {
  addRepo("a");
  // Enough folders that a scan outlasts the enqueuing of three requests.
  for (int i = 0; i < 3000; ++i) fs::create_directories(root / "pad" / std::to_string(i));
  store.toLoad.Roots = {root.string()};
  Recorder rec;
  Service s(deps());
  rec.Attach(s);
  s.Restore();
  // The first request starts a scan; the other two arrive while it runs and together leave one
  // follow-up, so three calls give two starts.
  s.Scan();
  s.Scan();
  s.Scan();
  ASSERT_TRUE(rec.WaitScanStarts(2));
  // Polls for up to 1000 times 10 ms, about 10 s, until the follow-up scan is over.
  for (int i = 0; i < 1000 && s.Snapshot()->Scanning; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(s.Snapshot()->Scanning);
  // Without this flush, a third start still on its way could be missed by the count.
  barrier(s, rec);
  EXPECT_EQ(rec.ScanStarts(), 2);
}

TEST_F(ServiceTest, ScanIfStaleFollowsTheAgeRule) {
  addRepo("a");
  store.failLoad = true;  // a failed load is not stale; only the zero scan time makes it scan
  Recorder rec;
  Service s(deps());
  rec.Attach(s);
  s.Restore();
  s.AddRoot(root.string());
  ASSERT_TRUE(waitIdleWith(rec, 1));
  int starts = rec.ScanStarts();

  // The age is now 299 s, one second short of the limit, so the request must do nothing.
  clock = clock.load() + 299s;
  s.ScanIfStale(300s);
  barrier(s, rec);
  // The barrier was queued after ScanIfStale, so that command has run by now and any start it made
  // is already recorded.
  EXPECT_EQ(rec.ScanStarts(), starts);

  // The age is now exactly 300 s, which already counts as too old: the limit itself is included.
  clock = clock.load() + 1s;
  s.ScanIfStale(300s);
  barrier(s, rec);
  EXPECT_EQ(rec.ScanStarts(), starts + 1);
}

TEST_F(ServiceTest, RestoredCatalogueIsStaleUntilScanned) {
  std::string a = addRepo("a");
  store.toLoad.Roots = {root.string()};
  // The stored branch "old" differs from the real one, so finding "main" later proves that the
  // entry was read afresh by the scan.
  store.toLoad.Repos = {{a, "a", "", "old", {}}};
  // Makes the stored scan zero seconds old. The 24 hour rule alone would then refuse to scan, so
  // only the stale flag can bring the scan about.
  store.toLoad.ScannedAt = clock.load();
  Recorder rec;
  Service s(deps());
  rec.Attach(s);
  s.Restore();
  EXPECT_TRUE(s.Snapshot()->Stale);
  s.ScanIfStale(std::chrono::hours(24));
  auto snap = rec.WaitFor([&](const Snapshot& x) { return !x.Scanning && !x.Stale; });
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->Repos.at(0).Branch, "main");
}

TEST_F(ServiceTest, HideAndUnhideUseTheCataloguedForm) {
  std::string a = addRepo("a");
  fs::create_directory_symlink(a, home / "alias");
  const std::string alias = (home / "alias").string();
  store.toLoad.Repos = {{a, "a", "", "", {}}};
  store.toLoad.Roots = {root.string()};
  Recorder rec;
  Service s(deps());
  rec.Attach(s);
  s.Restore();

  // Hidden through a symbolic link, yet listed under the folder the link leads to, which is the
  // path the catalogue holds.
  s.Hide(alias);
  auto hidden = rec.WaitFor([&](const Snapshot& x) { return !x.Hidden.empty(); });
  ASSERT_TRUE(hidden);
  EXPECT_EQ(hidden->Hidden, std::vector<std::string>{a});
  uint64_t v = hidden->Version;
  // Neither hiding a path twice nor unhiding one that is not hidden changes anything, so neither
  // publishes; the next version, v + 1, belongs to the barrier.
  s.Hide(a);
  s.Unhide((home / "nothing").string());
  auto b = barrier(s, rec);
  EXPECT_EQ(b->Version, v + 1);

  s.Unhide(alias);
  // The barrier's marker is still hidden, so success is one remaining entry that is not a. Earlier
  // snapshots held nothing, a alone, or both, and cannot match.
  auto shown = rec.WaitFor([&](const Snapshot& x) { return x.Hidden.size() == 1 && x.Hidden[0] != a; });
  ASSERT_TRUE(shown);
  // The earlier Unhide that changed nothing logged no success, which leaves one line.
  EXPECT_EQ(log->Count("projects.unhide succeeded"), 1);
}

TEST_F(ServiceTest, AddRepoIgnoresKnownFoldersAndReadsTheTopOfSubfolders) {
  std::string a = addRepo("a");
  repo.GitIn(a, {"remote", "add", "origin", "https://u:p@example.com/a.git"});
  fs::create_directories(fs::path(a) / "sub");
  fs::create_directory_symlink(a, home / "alias");
  Recorder rec;
  Service s(deps());
  rec.Attach(s);
  s.Restore();
  // Three spellings of one folder, direct, through a link and with "..", come down to the same
  // path; only the first adds an entry and logs success.
  s.AddRepo(a);
  s.AddRepo((home / "alias").string());
  s.AddRepo(a + "/sub/..");
  auto b = barrier(s, rec);
  ASSERT_EQ(b->Repos.size(), 1u);
  EXPECT_EQ(b->Repos[0].Path, a);
  EXPECT_EQ(log->Count("projects.add succeeded"), 1);

  // A subfolder of a known repository is a new entry with its own path and name, while branch and
  // remote come from the repository around it.
  s.AddRepo(a + "/sub");
  auto snap = rec.WaitFor([&](const Snapshot& x) { return x.Repos.size() == 2; });
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->Repos[1].Path, a + "/sub");
  EXPECT_EQ(snap->Repos[1].Name, "sub");
  EXPECT_EQ(snap->Repos[1].Branch, "main");
  // The user and password part of the configured remote, "u:p@", is left out of the catalogue.
  EXPECT_EQ(snap->Repos[1].Remote, "https://example.com/a.git");
  // The added repository is read on its own.
  EXPECT_TRUE(rec.WaitFor([&](const Snapshot& x) { return x.Stats.count(a + "/sub") > 0; }));
}

TEST_F(ServiceTest, AddRootTwiceStillScans) {
  addRepo("a");
  Recorder rec;
  Service s(deps());
  rec.Attach(s);
  s.Restore();
  s.AddRoot(root.string());
  ASSERT_TRUE(waitIdleWith(rec, 1));
  int starts = rec.ScanStarts();
  // The trailing slash names the root already listed, so the list stays at one entry, yet the
  // request still starts a scan.
  s.AddRoot(root.string() + "/");
  ASSERT_TRUE(rec.WaitScanStarts(starts + 1));
  auto b = barrier(s, rec);
  EXPECT_EQ(b->Roots, std::vector<std::string>{root.string()});
}

TEST_F(ServiceTest, StatisticsUseTheConfiguredGitAndOutliveRemoval) {
  std::string a = addRepo("a");
  std::string b = addRepo("b");
  const fs::path marker = home / "used";
  const fs::path script = home / "mygit";
  // The script leaves a marker file and then becomes the real git, so the readings stay genuine
  // while the marker proves which binary was run.
  testing::WriteFile(script, "#!/bin/sh\ntouch '" + marker.string() + "'\nexec git \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  Deps d = deps();
  d.GitBinary = [&] { return script.string(); };
  store.toLoad.Roots = {root.string()};
  Recorder rec;
  Service s(d);
  rec.Attach(s);
  s.Restore();
  s.Scan();
  auto snap = rec.WaitFor([&](const Snapshot& x) { return x.Stats.count(a) && x.Stats.count(b); });
  ASSERT_TRUE(snap);
  EXPECT_TRUE(fs::exists(marker));
  // Read comes from the system clock in statOf, not from the test's clock, so a new reading gets a
  // new time whatever the test clock says.
  auto readA = snap->Stats.at(a).Read;

  // Not forced and within 120 s of the last sweep: nothing is read.
  clock = clock.load() + 60s;
  s.RefreshStats();
  barrier(s, rec);
  // The barrier shows only that the command ran; the pause gives a sweep started by mistake time
  // to deliver a changed reading.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(s.Snapshot()->Stats.at(a).Read, readA);

  // Past the interval only a repository whose git files moved is read again.
  auto readB = snap->Stats.at(b).Read;
  repo.GitIn(a, {"commit", "-q", "--allow-empty", "-m", "moved"});
  // 60 s and 61 s make 121 s since the last sweep, just past the 120 s interval.
  clock = clock.load() + 61s;
  s.RefreshStats();
  ASSERT_TRUE(rec.WaitFor([&](const Snapshot& x) { return x.Stats.count(a) && x.Stats.at(a).Read > readA; }));
  // The refresh that came too early logs no sweep, so the second line marks the end of this one
  // and b can be checked.
  ASSERT_TRUE(testing::WaitUntil([&] { return log->Count("projects.stats succeeded") == 2; }));
  barrier(s, rec);
  EXPECT_EQ(s.Snapshot()->Stats.at(b).Read, readB);

  // A repository that left the catalogue keeps its reading.
  fs::remove_all(b);
  s.Scan();
  auto after = rec.WaitFor([&](const Snapshot& x) { return !x.Scanning && x.Repos.size() == 1; });
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Stats.count(b), 1u);
}

// A repository a window has open is read by that window; the sweep leaves it
// out.
TEST_F(ServiceTest, StatisticsLeaveOpenRepositoriesOut) {
  std::string open = addRepo("open");
  std::string other = addRepo("other");
  const fs::path seen = home / "seen";
  const fs::path script = home / "mygit";
  // Appends the working folder of each git run to a file, which lists the repositories that were
  // actually visited.
  testing::WriteFile(script, "#!/bin/sh\npwd -P >> '" + seen.string() + "'\nexec git \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  Deps d = deps();
  d.GitBinary = [&] { return script.string(); };
  // Compares with the resolved path from addRepo, the same form the sweep asks about.
  d.IsOpen = [&](const std::string& p) { return p == open; };
  store.toLoad.Roots = {root.string()};
  Recorder rec;
  Service s(d);
  rec.Attach(s);
  s.Restore();
  s.Scan();
  ASSERT_TRUE(rec.WaitFor([&](const Snapshot& x) { return x.Stats.count(other) > 0; }));
  // The workers have all ended when the sweep logs.
  ASSERT_TRUE(testing::WaitUntil([&] { return log->Count("projects.stats succeeded") == 1; }));
  barrier(s, rec);
  EXPECT_EQ(s.Snapshot()->Stats.count(open), 0u);
  const std::string lines = testing::ReadFile(seen);
  // The newline is part of the search so that a longer path starting with the same text cannot
  // match.
  EXPECT_NE(lines.find(other + "\n"), std::string::npos) << lines;
  EXPECT_EQ(lines.find(open + "\n"), std::string::npos) << lines;
}

// A start runs git in no catalogued repository until the shown one has
// settled; its figures come from the stored readings, and afterwards only a
// repository whose git files moved is read again.
TEST_F(ServiceTest, AStartReadsOtherRepositoriesOnlyAfterSettlingAndOnlyWhereAStampMoved) {
  const std::string a = addRepo("a"), b = addRepo("b"), c = addRepo("c");
  const fs::path runs = home / "runs";
  const fs::path script = home / "chosen-git";
  testing::WriteFile(script, "#!/bin/sh\necho \"$(pwd -P) $*\" >> '" + runs.string() + "'\nexec git \"$@\"\n");
  fs::permissions(script, fs::perms::owner_all);
  // The script writes the folder, a space and the arguments, so the space ends the path in the
  // search. A file that does not exist means git was not run through the script.
  auto ranIn = [&](const std::string& repo) {
    const std::string text = fs::exists(runs) ? testing::ReadFile(runs) : "";
    return text.find(repo + " ") != std::string::npos;
  };
  Deps d = deps();
  d.GitBinary = [&] { return script.string(); };
  d.WaitForSettle = true;
  // Far longer than the test runs, so only the call to Settled can release the held sweep.
  d.SettleFallback = std::chrono::hours(1);
  store.toLoad.Roots = {root.string()};
  {
    Recorder rec;
    Service s(d);
    rec.Attach(s);
    s.Restore();
    s.Scan();
    ASSERT_TRUE(waitIdleWith(rec, 3));
    // Time for a sweep that wrongly ignored the hold to leave a trace in the runs file.
    std::this_thread::sleep_for(300ms);
    barrier(s, rec);
    EXPECT_FALSE(fs::exists(runs)) << testing::ReadFile(runs);
    EXPECT_TRUE(s.Snapshot()->Stats.empty());
    s.Settled();
    ASSERT_TRUE(rec.WaitFor([&](const Snapshot& x) { return x.Stats.size() == 3; }));
    ASSERT_TRUE(testing::WaitUntil([&] { return log->Count("projects.stats succeeded") == 1; }));
    EXPECT_TRUE(ranIn(a) && ranIn(b) && ranIn(c)) << testing::ReadFile(runs);
  }
  {
    std::lock_guard lk(store.mu);
    ASSERT_EQ(store.saved.Stats.size(), 3u);
    // The next start shows the stored figures at once and reads only b,
    // whose branch moved.
    store.toLoad = store.saved;
  }
  fs::remove(runs);
  repo.GitIn(root / "b", {"commit", "-q", "--allow-empty", "-m", "moved"});
  fs::remove(runs);
  Recorder rec;
  Service s(d);
  rec.Attach(s);
  s.Restore();
  // The figures are there right after Restore, before any scan or sweep of this second service.
  EXPECT_EQ(s.Snapshot()->Stats.size(), 3u);
  s.Scan();
  ASSERT_TRUE(waitIdleWith(rec, 3));
  s.Settled();
  // Both services log to the same capture, so the first one's sweep is line one and this sweep is
  // line two.
  ASSERT_TRUE(testing::WaitUntil([&] { return log->Count("projects.stats succeeded") == 2; }));
  EXPECT_TRUE(ranIn(b)) << (fs::exists(runs) ? testing::ReadFile(runs) : "");
  // The stamps stored with the readings of a and c still match, so git is not started there at
  // all.
  EXPECT_FALSE(ranIn(a) || ranIn(c)) << testing::ReadFile(runs);
}

TEST_F(ServiceTest, EmptyCatalogueSweepFinishesAtOnce) {
  Recorder rec;
  Service s(deps());
  rec.Attach(s);
  s.Restore();
  s.AddRoot(root.string());
  ASSERT_TRUE(waitIdleWith(rec, 0));
  // A later forced scan must sweep again, which it can only do if the first
  // sweep left the running flag cleared; adding a repository shows it.
  addRepo("late");
  s.Scan();
  EXPECT_TRUE(rec.WaitFor([&](const Snapshot& x) { return !x.Stats.empty(); }));
}

TEST_F(ServiceTest, CloseCancelsTheScanAndDropsLaterCommands) {
  // Enough folders to keep the scan busy until Close reaches it.
  for (int i = 0; i < 3000; ++i) fs::create_directories(root / "pad" / std::to_string(i));
  store.toLoad.Roots = {root.string()};
  Recorder rec;
  auto s = std::make_unique<Service>(deps());
  rec.Attach(*s);
  s->Restore();
  s->Scan();
  ASSERT_TRUE(rec.WaitFor([&](const Snapshot& x) { return x.Scanning; }));
  s->Close();
  // Counted after Close, so whatever is published from here on would show as a difference.
  size_t n = rec.All().size();
  s->Scan();
  s->Hide("/x");
  // Restore normally waits for its command to finish; after Close it must return although that
  // command is dropped.
  s->Restore();
  s->Close();
  EXPECT_EQ(rec.All().size(), n);
  s.reset();
  std::lock_guard lk(store.mu);
  // The cancelled scan must not store its partial result, nor may the dropped edit save anything.
  EXPECT_EQ(store.saves, 0);
}

}  // namespace
}  // namespace fq::projects
