// Careful reads of work-tree files for the checks made before staging.
#include "service/changes/filecheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <system_error>

#include "base/text.h"

namespace fq::service {

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr std::string_view kLFSVersion = "version https://git-lfs.github.com/spec/v1";

// Opens without blocking on a FIFO and refuses anything but a regular file.
int openRegular(const std::string& path, int* err) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    *err = errno;
    return -1;
  }
  struct stat sb {};
  // The check is made on the open descriptor, so the file judged here is the one later read, even
  // if the path is replaced meanwhile. When fstat itself fails, sb is still zeroed and the error
  // becomes EINVAL.
  if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    *err = S_ISDIR(sb.st_mode) ? EISDIR : EINVAL;
    ::close(fd);
    return -1;
  }
  return fd;
}

// Owns one descriptor and closes it on every return path; -1 from a failed open is skipped. A copy
// would close the same number twice.
struct FD {
  int fd;
  ~FD() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

bool fileHasConflictMarkers(const std::string& path) {
  int err = 0;
  FD f{openRegular(path, &err)};
  if (f.fd < 0) return false;
  // Not zero-filled: a stage of thousands of files reads each once.
  auto buf = std::make_unique_for_overwrite<char[]>(kChunk);
  // Count '<' at the start of the current line across chunk borders.
  int run = 0;
  bool atLineStart = true;
  for (;;) {
    ssize_t n = ::read(f.fd, buf.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the scan like end of file: no markers reported.
    if (n <= 0) return false;
    for (ssize_t i = 0; i < n; ++i) {
      const char ch = buf[static_cast<size_t>(i)];
      if (ch == '\n') {
        atLineStart = true;
        run = 0;
        continue;
      }
      if (!atLineStart) continue;
      if (ch == '<') {
        if (++run == 7) return true;
        continue;
      }
      // Six '<' and then 'x' leave run at 6, which does no harm: nothing is counted until a
      // newline resets it.
      atLineStart = false;
    }
  }
}

// State carries over between calls, so "a\r" followed by "\nb" in the next chunk counts as one
// CRLF. A '\r' without '\n' after it sets neither flag.
void lineEndingScan::feed(const char* data, size_t n) {
  for (size_t i = 0; i < n && !mixed(); ++i) {
    if (data[i] == '\n') {
      (prevCR_ ? crlf_ : lf_) = true;
    }
    prevCR_ = data[i] == '\r';
  }
}

Result<bool> fileMixedLineEndings(const std::string& path) {
  int err = 0;
  FD f{openRegular(path, &err)};
  if (f.fd < 0) {
    // ENOTDIR means a parent of the path is no longer a folder, so the file is missing too.
    if (err == ENOENT || err == ENOTDIR) return false;
    return NewError("open " + path + ": " + std::generic_category().message(err));
  }
  lineEndingScan scan;
  std::string buf(kChunk, '\0');
  for (;;) {
    ssize_t n = ::read(f.fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return NewError("read " + path + ": " + std::generic_category().message(errno));
    if (n == 0) return scan.mixed();
    scan.feed(buf.data(), static_cast<size_t>(n));
    if (scan.mixed()) return true;
  }
}

bool isLFSPointer(const std::string& content) {
  std::string_view t = base::TrimSpace(content);
  // The version line is 42 bytes long, so that line alone already passes; the oid and size lines
  // are left to fileLooksLikeLFSPointer.
  return t.size() > 41 && t.substr(0, kLFSVersion.size()) == kLFSVersion;
}

bool readSmallRegularFile(const std::string& path, size_t limit, std::string* out) {
  int err = 0;
  FD f{openRegular(path, &err)};
  if (f.fd < 0) return false;
  std::string buf(limit, '\0');
  size_t got = 0;
  // One read may return less than asked, so it repeats until the limit or end of file. `out` is
  // assigned only on success.
  while (got < buf.size()) {
    ssize_t n = ::read(f.fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  buf.resize(got);
  *out = std::move(buf);
  return true;
}

bool fileLooksLikeLFSPointer(const std::string& path) {
  std::string buf;
  if (!readSmallRegularFile(path, 1024, &buf)) return false;
  // A pointer is under 1 KiB: a file that fills the read is content that
  // merely begins like one.
  if (buf.size() >= 1024 || !isLFSPointer(buf)) return false;
  std::string_view t = base::TrimSpace(buf);
  // The leading newline makes each key match only at the start of a later line.
  return t.find("\noid sha256:") != std::string_view::npos && t.find("\nsize ") != std::string_view::npos;
}

}  // namespace fq::service
