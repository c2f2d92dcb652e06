// The repository watcher: one debounced change notice per burst of relevant file events.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "service/core/folderwatch.h"

namespace fq::service {

// The platform's recursive watcher.
WatchFilesFunc platformWatchFiles();

std::string cleanWatchPath(const std::string& path);
bool watchWorktreeIgnored(const std::string& path, bool isDir);
bool watchTreeIgnored(const std::string& path, bool isDir);
bool watchGitIgnored(const std::string& path, bool isDir);
bool watchEventIgnored(const std::string& fullPath, const std::string& op);

class repoWatch : public std::enable_shared_from_this<repoWatch> {
 public:
  static constexpr std::chrono::milliseconds kQuiet{300};

  static Result<std::shared_ptr<repoWatch>> newRepoWatch(const std::string& root, const std::string& gitDir,
                                                         const std::string& repoID,
                                                         std::function<void(const std::string&)> callback,
                                                         const WatchFilesFunc& watchFiles);
  // Stops the watch and joins its thread. The change callback runs on the
  // watch's own thread, so it must never drop the last reference.
  ~repoWatch();

  const std::string& repoID() const { return repoID_; }
  void setOnChange(std::function<void(const std::string&)> callback);
  // Closes both watchers once, then waits for the watch's threads to end
  // (from the change callback it only closes them: the callback's thread is
  // one the loop waits for).
  void stop();
  void schedule();

 private:
  repoWatch() = default;
  bool onWatchThread();
  void loop();
  void readWorktree();
  void readGit();
  void timerLoop();

  std::string repoID_;
  std::string root_;
  std::string gitDir_;
  std::shared_ptr<FolderWatcher> worktree_;
  std::shared_ptr<FolderWatcher> git_;
  std::once_flag stopOnce_;

  std::mutex doneMu_;
  std::condition_variable doneCv_;
  bool done_ = false;
  // Owned and joined by stop() or the destructor, never detached: a watch
  // thread still tearing itself down while the process exits races the
  // exit's own work. It refers to the watch without owning it, so dropping
  // the last reference is what ends it.
  std::thread thread_;
  std::thread::id timerThread_;  // the thread that runs the change callback

  std::mutex mu_;
  std::condition_variable timerCv_;
  bool timerArmed_ = false;
  std::chrono::steady_clock::time_point fireAt_{};
  bool pending_ = false;
  bool windDown_ = false;
  std::function<void(const std::string&)> onChange_;
};

}  // namespace fq::service
