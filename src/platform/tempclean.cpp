// The temporary-file sweep.
#include "platform/tempclean.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/os.h"
#include "base/text.h"

namespace fq::platform {

namespace {

// An empty list matches every name, which leaves age and file type as the only filters.
bool hasAnyPrefix(std::string_view name, const std::vector<std::string>& prefixes) {
  if (prefixes.empty()) return true;
  for (const auto& p : prefixes) {
    if (base::HasPrefix(name, p)) return true;
  }
  return false;
}

}  // namespace

Result<int> CleanTemp(const std::string& folder, const std::vector<std::string>& prefixes,
                      std::chrono::system_clock::duration maxAge) {
  if (maxAge <= std::chrono::system_clock::duration::zero()) maxAge = std::chrono::hours(24);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return 0;
    return base::NewPathError("open", folder, errno);
  }
  // The descriptor belongs to the directory stream and is closed by closedir, so it must not be
  // closed separately. Working relative to it keeps the sweep in the opened folder even if its
  // path is renamed meanwhile.
  const int dfd = ::dirfd(dir);
  // Taken once, so every entry is measured against the same instant.
  const auto cutoff = std::chrono::system_clock::now() - maxAge;
  int removed = 0;
  while (dirent* e = ::readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!hasAnyPrefix(name, prefixes)) continue;
    struct stat st {};
    // Details of the entry itself: a symbolic link is never followed or removed.
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    auto mtime = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    // With a 24-hour limit and a start at noon, a file last changed at noon yesterday goes, one
    // changed a second later stays.
    if (mtime > cutoff) continue;
    // A file that cannot be removed is left uncounted and the sweep goes on.
    if (::unlinkat(dfd, e->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

}  // namespace fq::platform
