// Recursive file watching on inotify: one watch per folder, added as folders
// appear, with events gathered into batches on the watch's own thread.
//
// Index: [SECTION] Shared state · [SECTION] Watch thread · [SECTION] Public calls
#include "platform/filewatch.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>

#include "base/os.h"

namespace fq::platform {

namespace {

constexpr uint32_t kDirMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
// Undelivered events beyond this collapse into one hint for the whole folder.
constexpr size_t kMaxQueued = 100000;

using Clock = std::chrono::steady_clock;

std::string joinRel(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  out.push_back('/');
  out.append(name);
  return out;
}

std::string shown(const std::string& rel) { return rel.empty() ? "." : rel; }

bool under(const std::string& path, const std::string& dir) {
  if (dir.empty()) return true;
  return path == dir || (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 && path[dir.size()] == '/');
}

}  // namespace

const Err& ErrWatchClosed() {
  static const Err e = NewError("file watch closed");
  return e;
}

std::string_view OpName(FileWatchOp op) {
  switch (op) {
    case FileWatchOp::Hint: return "hint";
    case FileWatchOp::Write: return "write";
    case FileWatchOp::Create: return "create";
    case FileWatchOp::Remove: return "remove";
    case FileWatchOp::Rename: return "rename";
  }
  return "hint";
}

// [SECTION] Shared state

struct FileWatcher::Impl {
  // Fixed at start.
  std::string root;
  WatchIgnoreFunc ignore;
  WatchOptions opts;
  ctx::Context ctx;

  // Shared with readers, under mu.
  std::mutex mu;
  std::condition_variable_any cv;
  std::vector<FileWatchEvent> queued;
  std::set<std::string> queuedHints;
  bool closed = false;   // Close was called
  bool ended = false;    // the thread has stopped producing
  Err endErr;
  bool exited = false;   // the thread has released everything
  std::stop_source done;

  int stopFd = -1;
  std::thread thread;
  std::once_flag closeOnce;

  // Owned by the watch thread.
  struct Dir {
    std::string rel;
    size_t files = 0;
  };
  struct PendingMove {
    std::string rel;
    bool isDir = false;
    int fromWd = -1;
  };
  int fd = -1;
  int rootWd = -1;
  std::unordered_map<int, Dir> dirs;
  size_t entries = 0;
  std::map<uint32_t, PendingMove> moves;
  std::vector<FileWatchEvent> batch;
  std::set<std::string> batchHints;
  std::unordered_map<std::string, FileWatchOp> lastOp;
  Clock::time_point batchStart{}, lastEvent{};
  bool rootGone = false;
  int rootErrno = 0;

  // [SECTION] Watch thread

  bool ignored(const std::string& rel, bool isDir) const { return !rel.empty() && ignore && ignore(rel, isDir); }

  // Opens the batch's clock on its first event and restarts the quiet time.
  void touch() {
    auto now = Clock::now();
    if (!batchOpen()) batchStart = now;
    lastEvent = now;
  }

  void emit(FileWatchOp op, const std::string& rel, bool isDir, const std::string& oldRel = {}) {
    touch();
    if (opts.HintsOnly || op == FileWatchOp::Hint) {
      if (op == FileWatchOp::Rename && batchHints.insert(shown(oldRel)).second)
        batch.push_back({FileWatchOp::Hint, shown(oldRel), "", false});
      if (batchHints.insert(shown(rel)).second) batch.push_back({FileWatchOp::Hint, shown(rel), "", false});
      return;
    }
    // Repeated writes (or a write right after the create) tell nothing new,
    // and a new folder's scan may meet entries its own watch reports too.
    if (auto it = lastOp.find(rel); it != lastOp.end()) {
      if (op == FileWatchOp::Write && (it->second == FileWatchOp::Write || it->second == FileWatchOp::Create)) return;
      if (op == FileWatchOp::Create && it->second == FileWatchOp::Create) return;
    }
    if (op == FileWatchOp::Rename) lastOp.erase(oldRel);
    lastOp[rel] = op;
    batch.push_back({op, shown(rel), op == FileWatchOp::Rename ? shown(oldRel) : std::string(), isDir});
  }

  // Watches `rel` and every folder below it. With `announce`, entries found
  // are reported as created: they may have appeared before the watch did.
  void addTree(const std::string& rel, bool announce) {
    if (ctx.IsDone()) return;
    if (entries + 1 > opts.MaxEntries) {
      emit(FileWatchOp::Hint, rel, true);
      return;
    }
    const std::string full = rel.empty() ? root : root + "/" + rel;
    int wd = ::inotify_add_watch(fd, full.c_str(), kDirMask);
    if (wd < 0) {
      if (rel.empty()) rootErrno = errno;
      // Too many watches for the system: the caller learns to look itself.
      if (errno == ENOSPC) emit(FileWatchOp::Hint, rel, true);
      return;
    }
    auto existing = dirs.find(wd);
    if (existing != dirs.end()) {
      // The same folder under a new name (a move we saw only half of).
      renameDirs(existing->second.rel, rel);
    } else {
      dirs[wd] = Dir{rel, 0};
      ++entries;
    }
    if (rel.empty()) rootWd = wd;
    DIR* d = ::opendir(full.c_str());
    if (d == nullptr) return;
    std::vector<std::pair<std::string, bool>> children;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      bool isDir = e->d_type == DT_DIR;
      if (e->d_type == DT_UNKNOWN) {
        struct stat st {};
        isDir = ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      }
      children.emplace_back(std::string(name), isDir);
    }
    ::closedir(d);
    for (const auto& [name, isDir] : children) {
      // A watch of hints neither counts nor announces a file its scan finds,
      // so whether the file is ignored changes nothing: asking cost a work
      // tree of 100,000 files as many calls of the filter.
      if (!isDir && opts.HintsOnly && !announce) continue;
      std::string childRel = joinRel(rel, name);
      if (ignored(childRel, isDir)) continue;
      if (announce) emit(FileWatchOp::Create, childRel, isDir);
      if (isDir) {
        addTree(childRel, announce);
      } else {
        auto it = dirs.find(wd);
        if (it != dirs.end()) ++it->second.files;
        if (!opts.HintsOnly) ++entries;
      }
    }
  }

  void renameDirs(const std::string& from, const std::string& to) {
    for (auto& [wd, dir] : dirs) {
      if (under(dir.rel, from)) dir.rel = to + dir.rel.substr(from.size());
    }
  }

  void forgetDir(int wd) {
    auto it = dirs.find(wd);
    if (it == dirs.end()) return;
    size_t gone = 1 + (opts.HintsOnly ? 0 : it->second.files);
    entries = entries > gone ? entries - gone : 0;
    dirs.erase(it);
  }

  // Stops watching a folder that left the tree, and everything below it.
  void unwatchTree(const std::string& rel) {
    std::vector<int> wds;
    for (const auto& [wd, dir] : dirs) {
      if (under(dir.rel, rel)) wds.push_back(wd);
    }
    for (int wd : wds) {
      ::inotify_rm_watch(fd, wd);
      forgetDir(wd);
    }
  }

  // A watch of hints keeps nothing per file, so only its folders count
  // against the cap: a work tree of 100,000 files in 1,000 folders is watched
  // whole, and its arming reports no folder as past the cap (which would
  // read as a change).
  void countFile(int wd, int delta) {
    auto it = dirs.find(wd);
    if (it == dirs.end()) return;
    const size_t counted = opts.HintsOnly ? 0 : 1;
    if (delta > 0) {
      ++it->second.files;
      entries += counted;
    } else if (it->second.files > 0) {
      --it->second.files;
      if (entries >= counted) entries -= counted;
    }
  }

  // A move whose other half never came: the entry left the tree.
  void settleMoves() {
    for (auto& [cookie, m] : moves) {
      emit(FileWatchOp::Remove, m.rel, m.isDir);
      if (m.isDir) {
        unwatchTree(m.rel);
      } else {
        countFile(m.fromWd, -1);
      }
    }
    moves.clear();
  }

  void handle(const inotify_event& ev) {
    if (ev.mask & IN_Q_OVERFLOW) {
      emit(FileWatchOp::Hint, "", true);
      return;
    }
    auto it = dirs.find(ev.wd);
    if (it == dirs.end()) return;
    if (ev.mask & IN_IGNORED) {
      if (ev.wd == rootWd) rootGone = true;
      forgetDir(ev.wd);
      return;
    }
    if (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
      // Folders below the root are reported by their parent.
      if (ev.wd == rootWd) {
        emit(FileWatchOp::Hint, "", true);
        rootGone = true;
      }
      return;
    }
    const std::string dirRel = it->second.rel;
    const std::string name = ev.len > 0 ? std::string(ev.name) : std::string();
    if (name.empty()) return;
    const std::string rel = joinRel(dirRel, name);
    const bool isDir = (ev.mask & IN_ISDIR) != 0;

    if (ev.mask & IN_MOVED_FROM) {
      if (ignored(rel, isDir)) return;
      touch();
      moves[ev.cookie] = PendingMove{rel, isDir, ev.wd};
      return;
    }
    if (ev.mask & IN_MOVED_TO) {
      auto m = moves.find(ev.cookie);
      if (ignored(rel, isDir)) return;  // an unmatched origin settles as a removal
      if (m == moves.end()) {
        emit(FileWatchOp::Create, rel, isDir);
        if (isDir) {
          addTree(rel, !opts.HintsOnly);
        } else {
          countFile(ev.wd, +1);
        }
        return;
      }
      PendingMove from = m->second;
      moves.erase(m);
      emit(FileWatchOp::Rename, rel, isDir, from.rel);
      if (isDir) {
        renameDirs(from.rel, rel);
      } else {
        countFile(from.fromWd, -1);
        countFile(ev.wd, +1);
      }
      return;
    }
    if (ignored(rel, isDir)) return;
    if (ev.mask & IN_CREATE) {
      emit(FileWatchOp::Create, rel, isDir);
      if (isDir) {
        addTree(rel, !opts.HintsOnly);
      } else {
        countFile(ev.wd, +1);
      }
      return;
    }
    if (ev.mask & IN_DELETE) {
      emit(FileWatchOp::Remove, rel, isDir);
      if (!isDir) countFile(ev.wd, -1);
      return;
    }
    if ((ev.mask & IN_MODIFY) && !isDir) emit(FileWatchOp::Write, rel, false);
  }

  void deliver() {
    settleMoves();
    if (batch.empty()) return;
    {
      std::lock_guard lock(mu);
      for (auto& e : batch) {
        if (opts.HintsOnly || e.Op == FileWatchOp::Hint) {
          if (!queuedHints.insert(e.Path).second) continue;
        }
        queued.push_back(std::move(e));
      }
      if (queued.size() > kMaxQueued) {
        queued.assign(1, FileWatchEvent{FileWatchOp::Hint, ".", "", true});
        queuedHints = {"."};
      }
    }
    cv.notify_all();
    batch.clear();
    batchHints.clear();
    lastOp.clear();
  }

  bool batchOpen() const { return !batch.empty() || !moves.empty(); }

  void run() {
    alignas(inotify_event) char buf[64 * 1024];
    while (!rootGone && !ctx.IsDone()) {
      int timeout = -1;
      if (batchOpen()) {
        auto now = Clock::now();
        auto due = std::min(lastEvent + opts.Quiet, batchStart + opts.MaxDelay);
        timeout = static_cast<int>(std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count() + 1));
      }
      pollfd fds[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
      int pr = ::poll(fds, 2, timeout);
      if (pr < 0 && errno != EINTR) break;
      if (fds[1].revents != 0) break;
      if (pr > 0 && (fds[0].revents & POLLIN)) {
        while (true) {
          ssize_t n = ::read(fd, buf, sizeof buf);
          if (n <= 0) break;
          for (ssize_t off = 0; off < n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            handle(*ev);
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
          }
        }
      }
      if (!batchOpen()) continue;
      auto now = Clock::now();
      if (now - lastEvent >= opts.Quiet || now - batchStart >= opts.MaxDelay || rootGone) deliver();
    }
    deliver();
  }

  void finish(Err why) {
    {
      std::lock_guard lock(mu);
      ended = true;
      if (!endErr) endErr = why;
    }
    cv.notify_all();
    if (fd >= 0) ::close(fd);
    fd = -1;
    {
      std::lock_guard lock(mu);
      exited = true;
    }
    done.request_stop();
    cv.notify_all();
  }
};

// [SECTION] Public calls

FileWatcher::FileWatcher(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

FileWatcher::~FileWatcher() {
  (void)Close();
  if (impl_->thread.joinable()) impl_->thread.join();
  if (impl_->stopFd >= 0) ::close(impl_->stopFd);
}

Result<std::vector<FileWatchEvent>> FileWatcher::Next(const ctx::Context& c) {
  Impl& s = *impl_;
  std::unique_lock lock(s.mu);
  s.cv.wait(lock, c.Done(), [&] { return s.closed || !s.queued.empty() || s.ended; });
  if (s.closed) return ErrWatchClosed();
  if (!s.queued.empty()) {
    std::vector<FileWatchEvent> out;
    out.swap(s.queued);
    s.queuedHints.clear();
    return out;
  }
  if (s.ended) return s.endErr ? s.endErr : ErrWatchClosed();
  if (Err err = c.Error()) return err;
  return ErrWatchClosed();
}

Err FileWatcher::Close() {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mu);
    s.closed = true;
  }
  s.cv.notify_all();
  std::call_once(s.closeOnce, [&] {
    uint64_t one = 1;
    if (s.stopFd >= 0) (void)!::write(s.stopFd, &one, sizeof one);
  });
  if (s.thread.joinable() && s.thread.get_id() != std::this_thread::get_id()) s.thread.join();
  return nullptr;
}

std::stop_token FileWatcher::Done() const { return impl_->done.get_token(); }

void FileWatcher::WaitDone() {
  Impl& s = *impl_;
  std::unique_lock lock(s.mu);
  s.cv.wait(lock, [&] { return s.exited; });
}

Result<std::shared_ptr<FileWatcher>> watchFiles(const ctx::Context& c, const std::string& folder,
                                                WatchIgnoreFunc ignore, WatchOptions opts) {
  if (Err err = c.Error()) return err;
  auto impl = std::make_unique<FileWatcher::Impl>();
  impl->root = folder;
  while (impl->root.size() > 1 && impl->root.back() == '/') impl->root.pop_back();
  impl->ignore = std::move(ignore);
  impl->opts = opts;
  impl->ctx = c;
  struct stat st {};
  if (::stat(impl->root.c_str(), &st) != 0) return base::NewPathError("watch", folder, errno);
  if (!S_ISDIR(st.st_mode)) return base::NewPathError("watch", folder, ENOTDIR);
  impl->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (impl->stopFd < 0) return base::NewPathError("eventfd", folder, errno);

  FileWatcher::Impl* s = impl.get();
  std::shared_ptr<FileWatcher> w(new FileWatcher(std::move(impl)));
  // The watch starts on its own thread; its first answer comes through this
  // one-slot channel.
  std::promise<Err> started;
  auto answer = started.get_future();
  s->thread = std::thread([s, &started] {
    s->fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s->fd < 0) {
      Err err = base::NewPathError("inotify", s->root, errno);
      started.set_value(err);
      s->finish(err);
      return;
    }
    s->addTree("", false);
    if (s->rootWd < 0) {
      Err err = base::NewPathError("watch", s->root, s->rootErrno != 0 ? s->rootErrno : ENOSPC);
      started.set_value(err);
      s->finish(err);
      return;
    }
    if (Err err = s->ctx.Error()) {
      started.set_value(err);
      s->finish(err);
      return;
    }
    started.set_value(nullptr);
    std::optional<std::stop_callback<std::function<void()>>> onCancel;
    onCancel.emplace(s->ctx.Done(), std::function<void()>([s] {
                       uint64_t one = 1;
                       (void)!::write(s->stopFd, &one, sizeof one);
                     }));
    s->run();
    Err why = s->ctx.Error();
    if (!why && s->rootGone) why = NewError("watched folder " + s->root + " is gone");
    s->finish(why ? why : ErrWatchClosed());
  });
  Err err = answer.get();
  if (err) return err;
  return w;
}

Result<std::shared_ptr<FileWatcher>> WatchFiles(const ctx::Context& c, const std::string& folder,
                                                WatchIgnoreFunc ignore) {
  return watchFiles(c, folder, std::move(ignore), WatchOptions{});
}

Result<std::shared_ptr<FileWatcher>> WatchHints(const ctx::Context& c, const std::string& folder,
                                                WatchIgnoreFunc ignore) {
  WatchOptions opts;
  opts.HintsOnly = true;
  return watchFiles(c, folder, std::move(ignore), opts);
}

}  // namespace fq::platform
