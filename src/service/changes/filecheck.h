// Careful reads of work-tree files for the checks made before staging.
#pragma once

#include <string>

#include "apperr/error.h"

namespace fq::service {

// A line that begins with seven '<'. Only regular files are read (a FIFO or
// device behind a path could block or never end), streamed in chunks; a
// missing or unreadable file has none.
bool fileHasConflictMarkers(const std::string& path);

// Whether the bytes mix CRLF and lone LF line ends.
class lineEndingScan {
 public:
  void feed(const char* data, size_t n);
  bool mixed() const { return crlf_ && lf_; }

 private:
  bool prevCR_ = false;
  bool crlf_ = false;
  bool lf_ = false;
};

// Scans a regular file; a missing file is not mixed. Other failures are errors.
Result<bool> fileMixedLineEndings(const std::string& path);

// The file (1 to 1023 bytes, regular) looks like a Git LFS pointer; at most
// 1 KiB is read.
bool fileLooksLikeLFSPointer(const std::string& path);
// The first `limit` bytes of a regular file, opened without blocking (a FIFO
// or device is refused); false when it cannot be read.
bool readSmallRegularFile(const std::string& path, size_t limit, std::string* out);
// Content check of an LFS pointer text.
bool isLFSPointer(const std::string& content);

}  // namespace fq::service
