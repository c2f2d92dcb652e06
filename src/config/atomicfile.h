// Durable whole-file writes: the one way the program replaces a file it owns
// (settings, window state, snapshot records, the batch journal), and the
// write-fault seam through which tests fill the disk.
#pragma once

#include <cerrno>
#include <string>
#include <string_view>

#include "apperr/error.h"

namespace fq::config {

// Writes `data` to `path` through a temporary file in the same folder: written
// whole, flushed to disk, renamed over the target, then the folder flushed, so
// the target is the old file or the whole new one also after a crash or a
// power loss. On failure the old file is kept and the temporary is gone. The
// folder is created when missing (mode 0700); the new file gets `mode`.
// Errors are "io" with ops `opPrefix` + ".mkdir", ".temp", ".write", ".sync",
// ".close" or ".rename".
Err WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode = 0600,
                    std::string_view opPrefix = "file");

// Writes every byte at the descriptor's position, retrying interrupted
// writes. Every durable write goes through here, so the seam below sees it.
Err WriteAll(int fd, std::string_view data, const std::string& path);

// Flushes a file or a folder to disk.
Err SyncPath(const std::string& path);

// Test seam. While one is alive, each WriteAll whose path contains `pathPart`
// is counted, and from the `nth` (1-based) on each writes half its bytes and
// fails with `errnum`: a disk that filled up refuses everything after. Only one
// may be alive at a time.
class ScopedWriteFault {
 public:
  explicit ScopedWriteFault(int nth, std::string pathPart = {}, int errnum = ENOSPC);
  ~ScopedWriteFault();
  ScopedWriteFault(const ScopedWriteFault&) = delete;
  ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;
  // Matching writes seen so far, refused ones included.
  int Writes() const;
};

}  // namespace fq::config
