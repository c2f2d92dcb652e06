// The folder watcher the repository watch arms, as a seam: the platform's
// recursive watcher in the program, a scripted one in tests.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"

namespace fq::service {

// One file event as the platform watcher reports it.
struct WatchEvent {
  std::string Op;  // "hint", "write", "create", "remove" or "rename"
  std::string Path;
  std::string OldPath;
  bool IsDir = false;
};

// A running recursive watch of one folder.
class FolderWatcher {
 public:
  virtual ~FolderWatcher() = default;
  // The next batch; fails once the watcher has failed or been closed.
  virtual Result<std::vector<WatchEvent>> Next(const ctx::Context& c) = 0;
  virtual void Close() = 0;
  // Blocks until the watcher has wound down after Close or a failure.
  virtual void WaitDone() = 0;
};

// Returns true to ignore a path (relative to the watched folder, "/"-separated).
using WatchFilter = std::function<bool(const std::string& path, bool isDir)>;
using WatchFilesFunc =
    std::function<Result<std::shared_ptr<FolderWatcher>>(const std::string& folder, WatchFilter filter, bool hint)>;

}  // namespace fq::service
