// Operating-system errors in Go's "op path: reason" form, and folder creation.
#pragma once

#include <string>
#include <string_view>

#include "apperr/error.h"

namespace fq::base {

// A failed system call on a path: "open /x/y: permission denied".
class PathError final : public ErrorNode {
 public:
  PathError(std::string op, std::string path, int errnum)
      : Op(std::move(op)), Path(std::move(path)), Errno(errnum) {}
  std::string Text() const override;

  std::string Op;
  std::string Path;
  int Errno;
};

Err NewPathError(std::string_view op, std::string_view path, int errnum);
// The lower-case reason text for an errno value ("no such file or directory").
std::string ErrnoText(int errnum);
// The chain holds a PathError for a missing file or folder.
bool IsNotExist(const Err& err);

// Creates `path` and its missing parents with `mode` (umask applies); an
// existing folder is fine and keeps its mode.
Err MkdirAll(std::string_view path, unsigned mode);

// An owned file descriptor, closed when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  bool open() const { return fd_ >= 0; }
  void reset(int fd = -1);
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Reads `fd` to its end (or until more than `limit` bytes are held) into
// `out`, retrying interrupted reads. Returns 0, or the errno of a failed read.
int ReadAll(int fd, std::string& out, size_t limit = static_cast<size_t>(-1));

}  // namespace fq::base
