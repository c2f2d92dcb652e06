// The project catalogue service: owner task, command queue, snapshots,
// scans with generations, and statistics sweeps in batches.
//
// Index:
//   [SECTION] helper tasks
//   [SECTION] owner task and queue
//   [SECTION] restore, publish, persist
//   [SECTION] scans
//   [SECTION] catalogue edits
//   [SECTION] statistics
#include "projects/service.h"

#include <algorithm>
#include <chrono>
#include <future>

#include <sys/resource.h>
#include <unistd.h>

#include "logging/logging.h"
#include "projects/scan.h"

namespace fq::projects {

namespace {

constexpr auto kSweepInterval = std::chrono::seconds(120);
// Other repositories' readings yield to the one the user works in: two at a
// time, each at a lower priority than the program's own git.
constexpr int kStatSlots = 2;
constexpr int kStatNice = 10;
constexpr auto kStatTimeout = std::chrono::seconds(5);
constexpr auto kFlushEvery = std::chrono::milliseconds(300);

int64_t msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

std::string lastElement(const std::string& p) {
  auto slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

}  // namespace

bool sameRepos(const std::vector<Repo>& a, const std::vector<Repo>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Path != b[i].Path || a[i].Name != b[i].Name || a[i].Branch != b[i].Branch ||
        a[i].Remote != b[i].Remote || a[i].Mtime != b[i].Mtime)
      return false;
  }
  return true;
}

// [SECTION] helper tasks

// The scan and statistics tasks. They are joined when the catalogue closes,
// so none outlives the service it reports to.
class Service::Tasks {
 public:
  void Go(std::function<void()> fn) {
    std::lock_guard lk(mu_);
    reapLocked();
    auto done = std::make_shared<std::atomic<bool>>(false);
    running_.push_back({std::thread([fn = std::move(fn), done] {
                          fn();
                          done->store(true);
                        }),
                        done});
  }
  void Wait() {
    for (;;) {
      std::vector<Entry> all;
      {
        std::lock_guard lk(mu_);
        all.swap(running_);
      }
      if (all.empty()) return;
      for (auto& e : all) e.t.join();
    }
  }

 private:
  struct Entry {
    std::thread t;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void reapLocked() {
    for (auto it = running_.begin(); it != running_.end();) {
      if (it->done->load()) {
        it->t.join();
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
  }
  std::mutex mu_;
  std::vector<Entry> running_;
};

// [SECTION] owner task and queue

Service::Service(Deps deps)
    : deps_(std::move(deps)), root_(ctx::WithCancel(ctx::Background())), tasks_(std::make_unique<Tasks>()) {
  if (deps_.Home.empty()) deps_.Home = homeDir();
  owner_ = std::thread([this] { run(); });
}

Service::~Service() { Close(); }

void Service::run() {
  for (;;) {
    Command c;
    {
      std::unique_lock lk(qmu_);
      qcv_.wait(lk, [&] { return !cmds_.empty() || qclosed_; });
      if (cmds_.empty()) return;
      c = std::move(cmds_.front());
      cmds_.pop_front();
    }
    qcv_.notify_all();
    c();
  }
}

// Enqueues under closeMu_ so nothing lands in a closed queue. A full queue
// makes the caller wait with the lock held; the owner task therefore never
// enqueues, it calls the step directly.
void Service::do_(Command cmd) {
  std::lock_guard cl(closeMu_);
  if (closed_) return;
  std::unique_lock lk(qmu_);
  qcv_.wait(lk, [&] { return cmds_.size() < kQueueCapacity; });
  cmds_.push_back(std::move(cmd));
  lk.unlock();
  qcv_.notify_all();
}

void Service::Close() {
  std::call_once(closeOnce_, [&] {
    {
      std::lock_guard cl(closeMu_);
      closed_ = true;
      // The scan contexts derive from root_, so this cancels the latest scan too.
      root_.Cancel();
      std::lock_guard lk(qmu_);
      qclosed_ = true;
    }
    qcv_.notify_all();
    if (owner_.joinable()) owner_.join();
    tasks_->Wait();
  });
}

SnapshotPtr Service::Snapshot() const {
  static const SnapshotPtr empty = std::make_shared<const projects::Snapshot>();
  SnapshotPtr s = cur_.load();
  return s ? s : empty;
}

void Service::Subscribe(std::function<void(const SnapshotPtr&)> callback) {
  std::lock_guard lk(subMu_);
  subs_.push_back(std::move(callback));
}

base::SysTime Service::now() const { return deps_.Now ? deps_.Now() : std::chrono::system_clock::now(); }

// [SECTION] restore, publish, persist

void Service::Restore() {
  std::promise<void> finished;
  auto wait = finished.get_future();
  {
    std::lock_guard cl(closeMu_);
    if (closed_) return;
    std::unique_lock lk(qmu_);
    qcv_.wait(lk, [&] { return cmds_.size() < kQueueCapacity; });
    cmds_.push_back([this, &finished] {
      auto log = logging::Default();
      if (deps_.Store) {
        auto idx = deps_.Store->LoadIndex(ctx::Background());
        if (!idx.ok()) {
          log.Warn("projects.cache", {{"outcome", "load-failed"}, {"err", idx.error()}});
        } else {
          repos_ = std::move(idx->Repos);
          roots_ = std::move(idx->Roots);
          hidden_ = std::move(idx->Hidden);
          std::sort(hidden_.begin(), hidden_.end());
          scannedAt_ = idx->ScannedAt;
          stats_ = std::move(idx->Stats);
          stale_ = true;
          log.Info("projects.cache",
                   {{"outcome", "restored"}, {"n", repos_.size()}, {"hidden", hidden_.size()}});
        }
      }
      if (roots_.empty()) roots_ = DefaultRoots(deps_.Home);
      publish();
      finished.set_value();
    });
  }
  qcv_.notify_all();
  wait.wait();
  if (!deps_.WaitForSettle) return;
  // A window that never settles (no repository shown) still gets its figures.
  tasks_->Go([this] {
    if (root_.Sleep(deps_.SettleFallback)) Settled();
  });
}

void Service::publish() {
  ++version_;
  auto s = std::make_shared<projects::Snapshot>();
  s->Repos = repos_;
  s->Roots = roots_;
  s->Hidden = hidden_;
  s->Scanning = scanning_;
  s->Stale = stale_;
  s->ScannedAt = scannedAt_;
  s->Err = err_;
  s->Version = version_;
  s->Stats = stats_;
  SnapshotPtr snap = std::move(s);
  cur_.store(snap);
  std::vector<std::function<void(const SnapshotPtr&)>> subs;
  {
    std::lock_guard lk(subMu_);
    subs = subs_;
  }
  for (const auto& cb : subs) cb(snap);
}

Err Service::persistIndex() {
  if (!deps_.Store) return nullptr;
  Index idx{repos_, roots_, hidden_, scannedAt_, stats_};
  return deps_.Store->SaveIndex(ctx::Background(), idx);
}

// [SECTION] scans

std::vector<std::string> Service::scanRoots() const {
  std::vector<std::string> out;
  auto add = [&](const std::string& r) {
    if (r.empty()) return;
    std::string p = base::CleanPath(expandHome(r));
    if (p == "." || containsPath(out, p)) return;
    out.push_back(p);
  };
  for (const auto& r : roots_) add(r);
  if (deps_.ExtraRoots)
    for (const auto& r : deps_.ExtraRoots()) add(r);
  return out;
}

void Service::startScan(bool force) {
  if (scanning_) {
    scanAgain_ = true;
    return;
  }
  scanning_ = true;
  scanAgain_ = false;
  err_.clear();
  uint64_t gen = ++scanGen_;
  publish();
  std::vector<std::string> roots = scanRoots();
  ctx::Context c = ctx::WithCancel(root_);
  if (scanCancel_) scanCancel_->Cancel();
  scanCancel_ = c;
  tasks_->Go([this, c, roots = std::move(roots), gen, force, exe = gitExe()] {
    auto start = std::chrono::steady_clock::now();
    auto [found, err] = projects::Scan(c, roots, exe);
    (void)err;
    int64_t ms = msSince(start);
    do_([this, gen, c, found = std::move(found), ms, force]() mutable {
      finishScan(gen, c, std::move(found), ms, force);
    });
  });
}

void Service::finishScan(uint64_t gen, const ctx::Context& scanCtx, std::vector<Repo> found, int64_t ms,
                         bool force) {
  if (gen != scanGen_) return;
  scanning_ = false;
  auto log = logging::Default();
  if (scanCtx.IsDone()) {
    log.Info("projects.scan", {{"outcome", "canceled"}, {"n", found.size()}, {"ms", ms}});
    publish();
    return;
  }
  auto [merged, pinned] = mergeCatalog(repos_, found);
  bool unchanged = sameRepos(repos_, merged);
  repos_ = std::move(merged);
  stale_ = false;
  scannedAt_ = now();
  err_.clear();
  if (unchanged) {
    log.Info("projects.scan", {{"outcome", "unchanged"}, {"n", repos_.size()}, {"pinned", pinned}, {"ms", ms}});
  } else if (Err e = persistIndex()) {
    err_ = "save-failed";
    log.Warn("projects.scan", {{"outcome", "save-failed"}, {"err", e}});
  } else {
    log.Info("projects.scan", {{"outcome", "succeeded"}, {"n", repos_.size()}, {"pinned", pinned}, {"ms", ms}});
  }
  publish();
  sweepStats(unchanged ? force : true);
  if (scanAgain_) {
    scanAgain_ = false;
    startScan(force);
  }
}

void Service::Scan() {
  do_([this] { startScan(true); });
}

void Service::ScanIfStale(std::chrono::seconds maxAge) {
  do_([this, maxAge] {
    if (scanning_) return;
    if (stale_ || scannedAt_ == base::SysTime{} || now() - scannedAt_ >= maxAge) startScan(stale_);
  });
}

// [SECTION] catalogue edits

namespace {

// An edit stays in memory and is published even when saving it fails; the log
// says which of the two happened.
void logEdit(const char* msg, const Err& saveErr, logging::Attrs attrs) {
  auto log = logging::Default();
  if (saveErr) {
    attrs.push_back({"outcome", "save-failed"});
    attrs.push_back({"err", saveErr});
    log.Warn(msg, attrs);
    return;
  }
  attrs.push_back({"outcome", "succeeded"});
  log.Info(msg, attrs);
}

}  // namespace

void Service::AddRoot(const std::string& path) {
  std::string p = base::CleanPath(expandHome(path));
  do_([this, p] {
    if (containsPath(roots_, p)) return;
    roots_.push_back(p);
    logEdit("projects.add", persistIndex(), {{"what", "root"}});
    publish();
  });
  do_([this] { startScan(true); });
}

void Service::AddRepo(const std::string& path) {
  if (base::TrimSpace(path).empty()) return;
  std::string p = normPath(path);
  if (p.empty()) return;
  do_([this, p] {
    for (const auto& r : repos_)
      if (samePath(r.Path, p)) return;
    Repo rec = inspect(p, gitExe());
    rec.Path = p;
    rec.Name = lastElement(p);
    if (!isGitRepo(p)) {
      std::string top = GitToplevel(p, gitExe());
      if (!top.empty()) {
        Repo t = inspect(top, gitExe());
        rec.Branch = t.Branch;
        rec.Remote = t.Remote;
      }
    }
    repos_.push_back(std::move(rec));
    logEdit("projects.add", persistIndex(), {{"what", "repo"}});
    publish();
    readStats({p}, nullptr);
  });
}

std::string Service::canonRepoPath(const std::string& path) const {
  std::string n = normPath(path);
  for (const auto& r : repos_)
    if (r.Path == n || samePath(r.Path, n)) return r.Path;
  return n;
}

void Service::Hide(const std::string& path) {
  if (base::TrimSpace(path).empty()) return;
  std::string p = normPath(path);
  do_([this, p] {
    std::string c = canonRepoPath(p);
    if (containsPath(hidden_, c)) return;
    hidden_.push_back(c);
    logEdit("projects.hide", persistIndex(), {});
    publish();
  });
}

void Service::Unhide(const std::string& path) {
  std::string p = normPath(path);
  do_([this, p] {
    auto keep = std::remove_if(hidden_.begin(), hidden_.end(), [&](const std::string& h) { return samePath(h, p); });
    if (keep == hidden_.end()) return;
    hidden_.erase(keep, hidden_.end());
    logEdit("projects.unhide", persistIndex(), {});
    publish();
  });
}

// [SECTION] statistics

void Service::RefreshStats() {
  do_([this] { sweepStats(false); });
}

void Service::Settled() {
  do_([this] {
    if (settled_) return;
    settled_ = true;
    if (!sweepHeld_) return;
    sweepHeld_ = false;
    sweepStats(true);
  });
}

std::string Service::gitExe() const {
  std::string exe = deps_.GitBinary ? deps_.GitBinary() : std::string();
  return exe.empty() ? defaultGit() : exe;
}

void Service::sweepStats(bool force) {
  if (deps_.WaitForSettle && !settled_) {
    sweepHeld_ = true;
    return;
  }
  if (statsRunning_) {
    if (force) statsAgain_ = true;
    return;
  }
  if (!force && statsAt_ != base::SysTime{} && now() - statsAt_ < kSweepInterval) return;
  std::vector<std::string> paths;
  paths.reserve(repos_.size());
  for (const auto& r : repos_) paths.push_back(r.Path);
  statsRunning_ = true;
  statsAt_ = now();
  readStats(std::move(paths), [this] {
    statsRunning_ = false;
    if (statsAgain_) {
      statsAgain_ = false;
      sweepStats(true);
    }
  });
}

void Service::readStats(std::vector<std::string> paths, std::function<void()> done) {
  // A second status of an open repository would cost as much as the window's
  // own and tell nothing new.
  if (deps_.IsOpen) std::erase_if(paths, [&](const std::string& p) { return deps_.IsOpen(p); });
  if (paths.empty()) {
    if (done) done();
    return;
  }
  // A reading is redone only where the repository's stamp moved since it.
  std::map<std::string, std::string> known;
  for (const auto& p : paths)
    if (auto it = stats_.find(p); it != stats_.end()) known[p] = it->second.Stamp;
  tasks_->Go([this, paths = std::move(paths), known = std::move(known), exe = gitExe(), done = std::move(done)] {
    auto start = std::chrono::steady_clock::now();
    std::mutex mu;
    std::map<std::string, RepoStat> pending;
    int read = 0, dirty = 0, behind = 0, kept = 0;

    auto flush = [&](bool final) {
      std::map<std::string, RepoStat> batch;
      {
        std::lock_guard lk(mu);
        batch.swap(pending);
      }
      do_([this, batch = std::move(batch), final, done]() mutable { mergeStats(std::move(batch), final, done); });
    };

    std::mutex tickMu;
    std::condition_variable tickCv;
    bool stop = false;
    std::thread ticker([&] {
      std::unique_lock lk(tickMu);
      while (!tickCv.wait_for(lk, kFlushEvery, [&] { return stop; })) {
        lk.unlock();
        flush(false);
        lk.lock();
      }
    });

    // Eight workers take the paths in order, so at most eight commands run.
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kStatSlots && static_cast<size_t>(w) < paths.size(); ++w) {
      workers.emplace_back([&] {
        // The niceness is the thread's own on Linux and a child spawned from
        // it inherits it.
        (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kStatNice);
        for (size_t i = next++; i < paths.size(); i = next++) {
          // Taken before the reading: a change while it runs moves the stamp
          // again and is read next time.
          std::string stamp = repoStamp(paths[i]);
          if (auto it = known.find(paths[i]); it != known.end() && !stamp.empty() && it->second == stamp) {
            std::lock_guard lk(mu);
            ++kept;
            continue;
          }
          auto c = ctx::WithTimeout(root_, kStatTimeout);
          auto [st, ok] = statOf(c, exe, paths[i]);
          if (!ok) continue;
          st.Stamp = std::move(stamp);
          std::lock_guard lk(mu);
          pending[paths[i]] = st;
          ++read;
          if (st.Dirty > 0) ++dirty;
          if (st.Behind > 0) ++behind;
        }
      });
    }
    for (auto& w : workers) w.join();
    {
      std::lock_guard lk(tickMu);
      stop = true;
    }
    tickCv.notify_all();
    ticker.join();
    logging::Default().Info("projects.stats", {{"outcome", "succeeded"},
                                               {"n", paths.size()},
                                               {"read", read},
                                               {"kept", kept},
                                               {"dirty", dirty},
                                               {"behind", behind},
                                               {"ms", msSince(start)}});
    flush(true);
  });
}

void Service::mergeStats(std::map<std::string, RepoStat> batch, bool final, const std::function<void()>& done) {
  if (!batch.empty()) {
    for (auto& [path, st] : batch) {
      auto it = stats_.find(path);
      // A reading that started later than this one stays.
      if (it != stats_.end() && it->second.Read > st.Read) continue;
      stats_[path] = st;
    }
    statsDirty_ = true;
    publish();
  }
  // Kept once per sweep, not per batch: the next start shows these figures
  // without reading them again.
  if (final && statsDirty_) {
    statsDirty_ = false;
    if (Err e = persistIndex()) logging::Default().Warn("projects.stats", {{"outcome", "save-failed"}, {"err", e}});
  }
  if (final && done) done();
}

}  // namespace fq::projects
