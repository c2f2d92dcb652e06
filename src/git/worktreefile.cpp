// Confined, non-blocking reads of work-tree files.
#include "git/worktreefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "base/text.h"

namespace fq::git {

namespace {

// Compares text by whole path components: "/srv/repo" contains "/srv/repo/a" but not "/srv/repo2",
// because the character right after the root has to be a slash. Both arguments must already be in
// the same cleaned form, since nothing here resolves dots or links.
bool within(std::string_view path, std::string_view root) {
  if (path == root) return true;
  // "/" already ends in the slash that the general test looks for one position later, so "/etc"
  // would fail there at 'e'.
  if (root == "/") return !path.empty() && path[0] == '/';
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// Empty stands for every realpath failure, so callers cannot tell a missing folder from an
// unreadable one.
std::string realDir(const std::string& p) {
  char buf[PATH_MAX];
  if (::realpath(p.c_str(), buf) == nullptr) return {};
  return buf;
}

}  // namespace

WorktreeFile readWorktreeFile(const std::string& root, const std::string& rel, int64_t cap) {
  WorktreeFile out;
  std::string cleanRoot = base::CleanPath(root);
  std::string joined = base::CleanPath(root + "/" + rel);
  if (!within(joined, cleanRoot)) {
    out.outcome = WorktreeFile::Escapes;
    return out;
  }
  // A symbolic link among the folders could still lead outside.
  size_t slash = joined.rfind('/');
  std::string parent = slash == 0 || slash == std::string::npos ? std::string(1, '/') : joined.substr(0, slash);
  std::string realRoot = realDir(cleanRoot);
  // The parent of the root lies outside it, so when rel names the root itself, the root is what
  // gets checked.
  std::string realParent = realDir(joined == cleanRoot ? joined : parent);
  if (realParent.empty()) {
    out.outcome = WorktreeFile::Missing;
    return out;
  }
  if (realRoot.empty() || !within(realParent, realRoot)) {
    out.outcome = WorktreeFile::Escapes;
    return out;
  }
  // The parent check covers only the folders; O_NOFOLLOW makes a link in the last component fail
  // with ELOOP. O_NONBLOCK keeps the open of a FIFO from waiting for a writer.
  int fd = ::open(joined.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) {
      out.outcome = WorktreeFile::Missing;
    } else if (e == ELOOP) {
      out.outcome = WorktreeFile::NotRegular;
    } else {
      // outcome keeps its initial Failed here, as in the stat and read errors below.
      out.err = NewError("open " + joined + ": " + std::strerror(e));
    }
    return out;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    out.err = NewError("stat " + joined + ": " + std::strerror(errno));
    ::close(fd);
    return out;
  }
  out.mode = st.st_mode;
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    out.outcome = WorktreeFile::Directory;
    return out;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    out.outcome = WorktreeFile::NotRegular;
    return out;
  }
  if (cap >= 0 && st.st_size > cap) {
    ::close(fd);
    out.outcome = WorktreeFile::TooLarge;
    return out;
  }
  out.data.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  char extra[4096];
  for (;;) {
    // Once data is full, reads go to extra to find the end or any growth: a 10-byte file gives 10,
    // then 0.
    ssize_t n = got < out.data.size() ? ::read(fd, out.data.data() + got, out.data.size() - got)
                                      : ::read(fd, extra, sizeof extra);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out.err = NewError("read " + joined + ": " + std::strerror(errno));
      ::close(fd);
      return out;
    }
    if (n == 0) break;
    if (got < out.data.size()) {
      got += n;
    } else {
      // The file grew while we read it.
      if (cap >= 0 && static_cast<int64_t>(got + n) > cap) {
        ::close(fd);
        out.data.clear();
        out.outcome = WorktreeFile::TooLarge;
        return out;
      }
      out.data.append(extra, n);
      got += n;
    }
  }
  ::close(fd);
  // A file that shrank during the read would otherwise leave zero bytes at the tail.
  out.data.resize(got);
  out.outcome = WorktreeFile::Ok;
  return out;
}

}  // namespace fq::git
