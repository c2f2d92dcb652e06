// Helpers shared by the files package's sources: path joins, stats, folder
// reads, and buffered reading of files and child output.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"

namespace fq::files {

std::string lowerText(std::string_view s);  // Unicode lower case; invalid bytes kept
bool equalFoldASCII(std::string_view a, std::string_view b);
std::string parentDir(const std::string& path);
std::string joinPath(std::string_view dir, std::string_view name);
// A root-relative child path: the name alone under the root.
std::string relJoin(std::string_view relDir, std::string_view name);
Err lstatPath(const std::string& path, struct stat& st);
Err statPath(const std::string& path, struct stat& st);
std::chrono::system_clock::time_point modTime(const struct stat& st);
// The folder's entry names without "." and "..", sorted by bytes.
Result<std::vector<std::string>> readNames(const std::string& dir);
// Opens a regular file read-only, never blocking and never through a final
// link; anything but a regular file is ErrInvalidPath. The caller owns the fd.
Result<int> openRegularFile(const std::string& path);
// Each run of invalid UTF-8 bytes replaced by U+FFFD.
std::string toValidUTF8(std::string_view s);

// The end of a stream, reported only when nothing at all was read.
extern const Err errEOF;

// A buffered reader over a file descriptor it does not own, or over any
// source of bytes.
class bufReader {
 public:
  // Fills up to `room` bytes at `dst`; 0 at the end of the stream.
  using Source = std::function<Result<size_t>(char* dst, size_t room)>;
  bufReader(int fd, const std::string& name, size_t size = 64 * 1024);
  explicit bufReader(Source source, size_t size = 64 * 1024) : source_(std::move(source)), buf_(size) {}
  // The next piece up to and including `delim`, at most the buffer's size;
  // `found` tells whether it ends in `delim`. errEOF once the stream is dry.
  Err piece(char delim, std::string_view& out, bool& found);

 private:
  Source source_;
  std::vector<char> buf_;
  size_t r_ = 0, w_ = 0;
  bool eof_ = false;
};

// Reads one record up to `delim`, keeping at most `max` bytes and dropping
// the rest silently. errEOF when the stream ends before any byte.
Result<std::string> readDelimited(bufReader& r, char delim, size_t max);

struct Line {
  std::string Text;   // without its line end; a cut line ends in "…"
  bool CRLF = false;  // it ended in CR LF
  bool Cut = false;   // bytes past the cap were thrown away
  bool Ended = false; // a line feed ended it; only a file's last line may lack one
};

// Lines with a cap on the bytes kept of each one.
class lineReader {
 public:
  lineReader(bufReader& buf, size_t max) : buf_(buf), max_(max) {}
  Result<Line> next();

 private:
  bufReader& buf_;
  size_t max_;
};

// A child's error stream, capped; written on one thread, read on another.
class limitedBuffer {
 public:
  explicit limitedBuffer(size_t max) : max_(max) {}
  // Keeps what fits under the cap; the whole write always counts as done.
  size_t Write(std::string_view data);
  std::string String() const;

 private:
  mutable std::mutex mu_;
  size_t max_;
  std::string buf_;
};

}  // namespace fq::files
