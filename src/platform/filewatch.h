// Recursive folder watching with batched events.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"

namespace fq::platform {

enum class FileWatchOp { Hint, Write, Create, Remove, Rename };
// "hint", "write", "create", "remove" or "rename".
std::string_view OpName(FileWatchOp op);

struct FileWatchEvent {
  // A hint means something at or below Path changed and the caller should
  // look again; the other kinds name one entry.
  FileWatchOp Op = FileWatchOp::Hint;
  std::string Path;     // relative to the watched folder, "/"-separated, "." for the folder itself
  std::string OldPath;  // the previous path of a rename
  bool IsDir = false;

  friend bool operator==(const FileWatchEvent&, const FileWatchEvent&) = default;
};

// True keeps a path (relative, "/"-separated) out of the watch; for a folder
// that means nothing below it is watched either.
using WatchIgnoreFunc = std::function<bool(const std::string& path, bool isDir)>;

struct WatchOptions {
  std::chrono::milliseconds Quiet{50};      // a batch is delivered after this long without events
  std::chrono::milliseconds MaxDelay{500};  // or at the latest this long after its first event
  size_t MaxEntries = 100000;               // folders and files tracked (folders alone with HintsOnly); folders past it get a hint instead
  bool HintsOnly = false;
};

const Err& ErrWatchClosed();  // "file watch closed"

// A running watch. One task reads it with Next; Close may come from any task.
class FileWatcher {
 public:
  ~FileWatcher();
  FileWatcher(const FileWatcher&) = delete;
  FileWatcher& operator=(const FileWatcher&) = delete;

  // Waits for the next batch (every event delivered since the last call, at
  // least one batch). Fails when `c` ends, after Close, or once the watch has
  // ended (its context ended or the folder went away) and nothing is left.
  Result<std::vector<FileWatchEvent>> Next(const ctx::Context& c);
  // Stops the watch; a waiting Next returns with ErrWatchClosed(). Always succeeds.
  Err Close();
  // Stopped once the watch has fully wound down.
  std::stop_token Done() const;
  void WaitDone();

  struct Impl;

 private:
  friend Result<std::shared_ptr<FileWatcher>> watchFiles(const ctx::Context&, const std::string&, WatchIgnoreFunc,
                                                         WatchOptions);
  explicit FileWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Individual events of the folder and everything below it.
Result<std::shared_ptr<FileWatcher>> WatchFiles(const ctx::Context& c, const std::string& folder,
                                                WatchIgnoreFunc ignore);
// Only "hint" events, one per changed path in a batch.
Result<std::shared_ptr<FileWatcher>> WatchHints(const ctx::Context& c, const std::string& folder,
                                                WatchIgnoreFunc ignore);
Result<std::shared_ptr<FileWatcher>> watchFiles(const ctx::Context& c, const std::string& folder,
                                                WatchIgnoreFunc ignore, WatchOptions opts);

}  // namespace fq::platform
