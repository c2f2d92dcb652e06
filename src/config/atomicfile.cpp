// Whole-file writes that survive a crash, a power loss or a full disk.
#include "config/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cassert>
#include <mutex>
#include <vector>

#include "base/os.h"

namespace fq::config {

namespace {

struct faultState {
  int nth = 0;
  std::string pathPart;
  int errnum = 0;
  int seen = 0;
};

std::mutex faultMu;
faultState* activeFault = nullptr;

// The errno the seam wants this write to fail with, 0 for none.
int injectedFault(const std::string& path) {
  std::lock_guard lock(faultMu);
  if (!activeFault) return 0;
  if (!activeFault->pathPart.empty() && path.find(activeFault->pathPart) == std::string::npos) return 0;
  return ++activeFault->seen >= activeFault->nth ? activeFault->errnum : 0;
}

std::string dirOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Err ioErr(std::string_view prefix, std::string_view step, Err cause) {
  return apperr::New(apperr::Kind::IO, std::string(prefix) + "." + std::string(step), "", std::move(cause));
}

}  // namespace

Err WriteAll(int fd, std::string_view data, const std::string& path) {
  if (int injected = injectedFault(path); injected != 0) {
    // Part of the bytes land, as on a disk that fills up mid-write.
    (void)!::write(fd, data.data(), data.size() / 2);
    return base::NewPathError("write", path, injected);
  }
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::NewPathError("write", path, errno);
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return nullptr;
}

Err SyncPath(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return base::NewPathError("open", path, errno);
  Err e;
  if (::fsync(fd) != 0) e = base::NewPathError("sync", path, errno);
  ::close(fd);
  return e;
}

Err WriteFileAtomic(const std::string& path, std::string_view data, unsigned mode, std::string_view opPrefix) {
  const std::string dir = dirOf(path);
  if (Err e = base::MkdirAll(dir, 0700)) return ioErr(opPrefix, "mkdir", e);

  // A leading dot and a ".tmp" ending keep the temporary out of every listing
  // that looks for the target's ending.
  std::string tmpl = dir + "/." + baseOf(path) + "-XXXXXX.tmp";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemps(name.data(), 4, O_CLOEXEC);
  if (fd < 0) return ioErr(opPrefix, "temp", base::NewPathError("open", tmpl, errno));
  const std::string tmp(name.data());
  // The temporary never outlives this call; after the rename the removal
  // finds nothing.
  struct removeTmp {
    const std::string& p;
    ~removeTmp() { ::unlink(p.c_str()); }
  } cleanup{tmp};

  auto failClosed = [&](std::string_view step, Err cause) {
    ::close(fd);
    return ioErr(opPrefix, step, std::move(cause));
  };
  if (::fchmod(fd, static_cast<mode_t>(mode)) != 0) return failClosed("write", base::NewPathError("chmod", tmp, errno));
  if (Err e = WriteAll(fd, data, tmp)) return failClosed("write", e);
  if (::fsync(fd) != 0) return failClosed("sync", base::NewPathError("sync", tmp, errno));
  if (::close(fd) != 0) return ioErr(opPrefix, "close", base::NewPathError("close", tmp, errno));

  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Err first = base::NewPathError("rename", tmp + " " + path, errno);
    // An empty folder in the target's place blocks the rename: clear it and
    // try once more. A file is never removed here, so the old one stays.
    struct stat sb {};
    if (::lstat(path.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode) || ::rmdir(path.c_str()) != 0)
      return ioErr(opPrefix, "rename", first);
    if (::rename(tmp.c_str(), path.c_str()) != 0)
      return ioErr(opPrefix, "rename", base::NewPathError("rename", tmp + " " + path, errno));
  }
  // Makes the rename itself durable. A failure here cannot undo the write,
  // which is in place: it is not reported.
  (void)SyncPath(dir);
  return nullptr;
}

ScopedWriteFault::ScopedWriteFault(int nth, std::string pathPart, int errnum) {
  std::lock_guard lock(faultMu);
  assert(!activeFault && "one write fault at a time");
  activeFault = new faultState{nth, std::move(pathPart), errnum, 0};
}

ScopedWriteFault::~ScopedWriteFault() {
  std::lock_guard lock(faultMu);
  delete activeFault;
  activeFault = nullptr;
}

int ScopedWriteFault::Writes() const {
  std::lock_guard lock(faultMu);
  return activeFault ? activeFault->seen : 0;
}

}  // namespace fq::config
