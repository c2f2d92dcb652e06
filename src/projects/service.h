// The project catalogue: one owner task holds the state and runs every change
// as a queued command; readers get immutable snapshots.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "ctx/context.h"
#include "projects/index.h"
#include "projects/stats.h"

namespace fq::projects {

struct Deps {
  IndexStore* Store = nullptr;  // may be absent; must outlive the service
  std::function<std::vector<std::string>()> ExtraRoots;
  std::string Home;  // the user's home folder when empty
  std::function<std::string()> GitBinary;
  // Whether a window has the repository open: its state is that window's own
  // read, so the statistics leave it out. May be absent.
  std::function<bool(const std::string&)> IsOpen;
  // The clock of the staleness and sweep rules; the system clock when absent.
  std::function<base::SysTime()> Now;
  // Whether sweeps wait for Settled (or SettleFallback after Restore): the
  // shown repository's own work comes first at a start.
  bool WaitForSettle = false;
  std::chrono::milliseconds SettleFallback{15000};
};

struct Snapshot {
  std::vector<Repo> Repos;
  std::vector<std::string> Roots;
  std::vector<std::string> Hidden;
  bool Scanning = false;
  bool Stale = false;
  base::SysTime ScannedAt{};
  std::string Err;  // "save-failed" or empty
  uint64_t Version = 0;
  std::map<std::string, RepoStat> Stats;
};

using SnapshotPtr = std::shared_ptr<const Snapshot>;

class Service {
 public:
  static constexpr size_t kQueueCapacity = 64;

  explicit Service(Deps deps);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Loads the index and publishes; returns once that is done.
  void Restore();
  // The current snapshot; an empty one before the first publication.
  SnapshotPtr Snapshot() const;
  void Subscribe(std::function<void(const SnapshotPtr&)> callback);
  void Scan();
  void ScanIfStale(std::chrono::seconds maxAge);
  void AddRoot(const std::string& path);
  void AddRepo(const std::string& path);
  void Hide(const std::string& path);
  void Unhide(const std::string& path);
  void RefreshStats();
  // The shown repository has settled: the sweep a start held back may run.
  void Settled();
  void Close();

 private:
  using Command = std::function<void()>;
  struct StatsBatch;
  class Tasks;

  void run();
  void do_(Command cmd);
  void publish();
  Err persistIndex();
  std::vector<std::string> scanRoots() const;
  void startScan(bool force);
  void finishScan(uint64_t gen, const ctx::Context& scanCtx, std::vector<Repo> found, int64_t ms, bool force);
  std::string canonRepoPath(const std::string& path) const;
  base::SysTime now() const;
  void sweepStats(bool force);
  void readStats(std::vector<std::string> paths, std::function<void()> done);
  void mergeStats(std::map<std::string, RepoStat> batch, bool final, const std::function<void()>& done);
  std::string gitExe() const;

  Deps deps_;

  std::mutex qmu_;
  std::condition_variable qcv_;
  std::deque<Command> cmds_;
  bool qclosed_ = false;

  std::atomic<SnapshotPtr> cur_;

  // Owner task only.
  std::vector<Repo> repos_;
  std::vector<std::string> roots_;
  std::vector<std::string> hidden_;
  std::map<std::string, RepoStat> stats_;
  bool scanning_ = false;
  bool scanAgain_ = false;
  bool stale_ = false;
  base::SysTime scannedAt_{};
  std::string err_;
  uint64_t version_ = 0;
  uint64_t scanGen_ = 0;
  bool settled_ = false;
  bool statsDirty_ = false;
  bool sweepHeld_ = false;
  bool statsRunning_ = false;
  bool statsAgain_ = false;
  base::SysTime statsAt_{};
  std::optional<ctx::Context> scanCancel_;

  std::mutex subMu_;
  std::vector<std::function<void(const SnapshotPtr&)>> subs_;

  std::mutex closeMu_;
  bool closed_ = false;
  std::once_flag closeOnce_;

  // Cancels the helper tasks' work when the catalogue closes.
  ctx::Context root_;
  std::unique_ptr<Tasks> tasks_;
  std::thread owner_;
};

// Whether two catalogues list the same repositories with the same facts.
bool sameRepos(const std::vector<Repo>& a, const std::vector<Repo>& b);

}  // namespace fq::projects
