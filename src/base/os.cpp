// Path errors and folder creation over the POSIX calls.
#include "base/os.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

namespace fq::base {

// The first letter is lowered because the text follows a colon in PathError's message. The cast to
// unsigned char is needed since tolower is undefined for negative values other than EOF.
std::string ErrnoText(int errnum) {
  std::string s = std::strerror(errnum);
  if (!s.empty()) s[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
  return s;
}

std::string PathError::Text() const { return Op + " " + Path + ": " + ErrnoText(Errno); }

Err NewPathError(std::string_view op, std::string_view path, int errnum) {
  return Err(std::make_shared<PathError>(std::string(op), std::string(path), errnum));
}

// False for an error that carries no PathError, as well as for one with another errno.
bool IsNotExist(const Err& err) {
  const PathError* p = err.As<PathError>();
  return p != nullptr && p->Errno == ENOENT;
}

// Creates missing parents first by calling itself on the part before the last slash, until it
// meets an existing folder. Any existing folder counts as success, whatever its mode.
Err MkdirAll(std::string_view path, unsigned mode) {
  std::string p(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (p.empty()) return NewPathError("mkdir", path, ENOENT);
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return NewPathError("mkdir", p, ENOTDIR);
  }
  size_t slash = p.rfind('/');
  // For "/a" the slash is at 0 and the parent would be an empty path, which fails with ENOENT.
  if (slash != std::string::npos && slash > 0) {
    if (Err e = MkdirAll(p.substr(0, slash), mode)) return e;
  }
  if (::mkdir(p.c_str(), static_cast<mode_t>(mode)) != 0) {
    // Saved at once, because the stat below can overwrite errno.
    int err = errno;
    // Someone else may have made it in the meantime.
    if (err == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return NewPathError("mkdir", p, err);
  }
  return {};
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// Returns 0 or an errno value. The limit is checked between reads, so out can pass it by up to one
// buffer; a size above the limit tells the caller that the input was too long. Bytes already in
// out count too.
int ReadAll(int fd, std::string& out, size_t limit) {
  char buf[64 * 1024];
  while (out.size() <= limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace fq::base
