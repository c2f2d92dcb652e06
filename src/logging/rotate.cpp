// Log file rotation, pruning, listing and tail reading.
#include "logging/rotate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "base/os.h"

namespace fq::logging {

namespace {

struct entryInfo {
  std::string name;
  int64_t size;
  base::SysTime modTime;
};

// Joins both parts of the file time into nanoseconds: 1700000000 s and 120000000 ns give
// 1700000000120000000.
base::SysTime modTimeOf(const struct stat& st) {
  return base::FromUnixNanos(static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec);
}

// Entries that are not folders (symbolic links are not followed) and end in
// ".log", in name order; entries whose details cannot be read are skipped.
Result<std::vector<entryInfo>> listLogEntries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return base::NewPathError("open", dir, errno);
  std::vector<entryInfo> out;
  // This descriptor belongs to the directory stream and ends with closedir, so it must not be
  // closed separately. Looking entries up through it avoids building a path for each one.
  int dfd = ::dirfd(d);
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == ".." || !base::HasSuffix(name, ".log")) continue;
    struct stat st {};
    if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) continue;
    out.push_back({std::string(name), static_cast<int64_t>(st.st_size), modTimeOf(st)});
  }
  ::closedir(d);
  // readdir gives no fixed order. Sorting by name here also settles ties later, because
  // sortNewestFirst is stable.
  std::sort(out.begin(), out.end(), [](const entryInfo& a, const entryInfo& b) { return a.name < b.name; });
  return out;
}

// Entries with equal times keep the name order that listLogEntries gave them.
void sortNewestFirst(std::vector<entryInfo>& v) {
  std::stable_sort(v.begin(), v.end(), [](const entryInfo& a, const entryInfo& b) { return a.modTime > b.modTime; });
}

std::string fileStamp(base::SysTime t) {
  // The remainder is negative for times before 1970, so -1 ms becomes 999. This keeps the fraction
  // at exactly three digits.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  char frac[8];
  std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms));
  return base::FormatLocal(t, "%Y%m%d-%H%M%S") + frac;
}

}  // namespace

nlohmann::ordered_json ToJSON(const LogFile& f) {
  return nlohmann::ordered_json{{"name", f.Name}, {"size", f.Size}, {"modTime", base::FormatRFC3339Nano(f.ModTime)}};
}

Result<std::vector<LogFile>> ListLogFiles(const std::string& dir) {
  auto entries = listLogEntries(dir);
  if (!entries) return entries.error();
  sortNewestFirst(*entries);
  std::vector<LogFile> out;
  out.reserve(entries->size());
  for (auto& e : *entries) out.push_back({std::move(e.name), e.size, e.modTime});
  return out;
}

// An empty prefix, an empty clock and limits of zero or less are replaced here, so the other
// methods need no checks of their own. No file is open yet; NewRotatingWriter opens the first one.
RotatingWriter::RotatingWriter(std::string dir, std::string prefix, int64_t maxBytes, int maxFiles, Clock clock)
    : dir_(std::move(dir)),
      prefix_(prefix.empty() ? "app" : std::move(prefix)),
      clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })),
      maxBytes_(maxBytes > 0 ? maxBytes : kDefaultMaxBytes),
      maxFiles_(maxFiles > 0 ? maxFiles : kDefaultMaxFiles) {}

RotatingWriter::~RotatingWriter() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::shared_ptr<RotatingWriter>> NewRotatingWriter(const std::string& dir, const std::string& prefix,
                                                          int64_t maxBytes, int maxFiles, RotatingWriter::Clock clock) {
  if (Err e = base::MkdirAll(dir, 0700)) return e;
  // The constructor is private, so make_shared could not call it; this friend function uses new
  // instead.
  std::shared_ptr<RotatingWriter> w(new RotatingWriter(dir, prefix, maxBytes, maxFiles, std::move(clock)));
  // rotateLocked expects the lock to be held. The guard is declared after w, so on failure it
  // unlocks the mutex before w, and the mutex with it, is destroyed.
  std::lock_guard lock(w->mu_);
  if (Err e = w->rotateLocked()) return e;
  return w;
}

// Closes the current file, if there is one, and opens a new one. The caller must hold mu_. On
// failure no file stays open, and the next Write tries again.
Err RotatingWriter::rotateLocked() {
  if (fd_ >= 0) {
    int fd = fd_;
    // Cleared before close, so a failed close cannot leave a stale descriptor that would later be
    // written to or closed twice.
    fd_ = -1;
    name_.clear();
    if (::close(fd) != 0) return base::NewPathError("close", dir_, errno);
  }
  std::string stamp = fileStamp(clock_());
  // The first try has no counter, then come "-1" to "-999", so one millisecond stamp allows 1000
  // names.
  for (int n = 0; n <= 999; ++n) {
    std::string name = prefix_ + "-" + stamp + (n == 0 ? "" : "-" + std::to_string(n)) + ".log";
    std::string path = dir_ + "/" + name;
    // O_EXCL makes the open fail when the name is taken, so an existing file is never appended to.
    // Only that failure moves on to the next counter.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return base::NewPathError("open", path, errno);
    }
    fd_ = fd;
    name_ = std::move(name);
    size_ = 0;
    (void)pruneLocked();
    return {};
  }
  return NewError("cannot create a unique log file in " + dir_);
}

// Deletes the oldest log files beyond the limit. The caller must hold mu_. Any prefix counts,
// since the listing looks only at the ".log" ending.
Err RotatingWriter::pruneLocked() {
  auto entries = listLogEntries(dir_);
  if (!entries) return entries.error();
  // The current file is taken out by name, not by age, so it survives even when another file has a
  // later time.
  std::erase_if(*entries, [&](const entryInfo& e) { return e.name == name_; });
  sortNewestFirst(*entries);
  // One place is reserved for the current file: with a limit of 3, the two newest others stay and
  // deletion starts at index 2.
  size_t keep = static_cast<size_t>(std::max(maxFiles_ - 1, 0));
  for (size_t i = keep; i < entries->size(); ++i) ::unlink((dir_ + "/" + (*entries)[i].name).c_str());
  return {};
}

Result<size_t> RotatingWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  // No file is open after Close or after a failed rotation.
  if (fd_ < 0) {
    if (Err e = rotateLocked()) return e;
  }
  // A record longer than the limit still goes whole into an empty file.
  if (size_ > 0 && size_ + static_cast<int64_t>(bytes.size()) > maxBytes_) {
    // With a limit of 10, 5 bytes added to 5 stay in the same file, while one more byte would make
    // 11 and rotates first.
    if (Err e = rotateLocked()) return e;
  }
  size_t done = 0;
  // write may take only part of the bytes, so the loop goes on from where it stopped. An
  // interrupted call is repeated.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved at once, because the string work below could change errno.
      int err = errno;
      // Bytes written before the failure are in the file and must count towards its size limit.
      size_ += static_cast<int64_t>(done);
      return base::NewPathError("write", dir_ + "/" + name_, err);
    }
    done += static_cast<size_t>(n);
  }
  size_ += static_cast<int64_t>(done);
  return done;
}

void RotatingWriter::SetLimits(int64_t maxBytes, int maxFiles) {
  std::lock_guard lock(mu_);
  maxBytes_ = maxBytes > 0 ? maxBytes : kDefaultMaxBytes;
  maxFiles_ = maxFiles > 0 ? maxFiles : kDefaultMaxFiles;
  (void)pruneLocked();
}

Err RotatingWriter::Close() {
  std::lock_guard lock(mu_);
  // Closing again is a success that does nothing.
  if (fd_ < 0) return {};
  int fd = fd_;
  fd_ = -1;
  // The path is built before the name is cleared, because the error message needs it.
  std::string path = dir_ + "/" + name_;
  name_.clear();
  if (::close(fd) != 0) return base::NewPathError("close", path, errno);
  return {};
}

std::string RotatingWriter::CurrentPath() const {
  std::lock_guard lock(mu_);
  if (fd_ < 0) return {};
  return dir_ + "/" + name_;
}

int64_t RotatingWriter::MaxBytes() const {
  std::lock_guard lock(mu_);
  return maxBytes_;
}

int RotatingWriter::MaxFiles() const {
  std::lock_guard lock(mu_);
  return maxFiles_;
}

Result<std::vector<std::string>> Tail(const std::string& path, int64_t maxBytes, int lines) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return base::NewPathError("open", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return base::NewPathError("stat", path, err);
  }
  int64_t window = maxBytes > 0 ? maxBytes : kTailWindow;
  // A 15-byte file with a 10-byte window starts at offset 5; a file no larger than the window is
  // read from 0.
  int64_t start = st.st_size > window ? st.st_size - window : 0;
  std::string data;
  char buf[64 * 1024];
  off_t off = static_cast<off_t>(start);
  // Reads to the end of the file rather than to the size seen above, so lines appended meanwhile
  // are included.
  for (;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, off);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      // A read error is reported only when nothing was read; otherwise the lines gathered so far
      // are returned.
      if (data.empty()) {
        ::close(fd);
        return base::NewPathError("read", path, err);
      }
      break;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    off += n;
  }
  ::close(fd);

  std::vector<std::string> pieces;
  size_t pos = 0;
  for (;;) {
    size_t nl = data.find('\n', pos);
    if (nl == std::string::npos) {
      // The text after the last line feed is a piece too. It is empty when the file ends with a
      // line feed, and is then removed below.
      pieces.push_back(data.substr(pos));
      break;
    }
    pieces.push_back(data.substr(pos, nl - pos));
    pos = nl + 1;
  }
  if (start > 0 && !pieces.empty()) pieces.erase(pieces.begin());
  while (!pieces.empty() && pieces.back().empty()) pieces.pop_back();
  size_t keep = static_cast<size_t>(lines > 0 ? lines : kTailLines);
  // Cuts from the front, so the newest lines remain.
  if (pieces.size() > keep) pieces.erase(pieces.begin(), pieces.end() - static_cast<std::ptrdiff_t>(keep));
  return pieces;
}

}  // namespace fq::logging
