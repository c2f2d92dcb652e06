// The single-instance lock: a file lock plus a Unix-domain socket in a private
// runtime folder, with the peer's user checked on every connection.
#include "app/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

namespace fq::app {

namespace {

// Decides by a non-blocking file lock whether this process is the running instance. The winner
// binds a socket beside the lock file and serves connections on its own thread; a loser connects
// there, sends its arguments and folder as JSON, ends its side of the stream and waits for "ok".
// The lock guards the socket file: it is replaced and removed only while the lock is held. A
// caller makes the folder first, then takes the lock, then listens.
constexpr size_t kMaxMessage = 1 << 20;
constexpr auto kHandOverWait = std::chrono::seconds(5);

Err sysErr(const std::string& what) { return NewError(what + ": " + std::strerror(errno)); }

Result<sockaddr_un> address(const std::string& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The terminating zero must fit as well: with Linux's 108-byte sun_path the longest path is 107
  // bytes.
  if (path.size() >= sizeof(a.sun_path)) return NewError("socket path too long: " + path);
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return a;
}

bool writeAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return; a plain send would raise
    // SIGPIPE, which ends the process by default.
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

// Reads until the peer shuts down its side, within the deadline.
bool readAll(int fd, std::string& out, std::chrono::steady_clock::time_point deadline) {
  char buf[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A negative timeout would make poll wait for ever, so a passed deadline has to end the read
    // here.
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buf, static_cast<size_t>(n));
    // Checked after each chunk: exactly 1,048,576 bytes still pass, one more fails.
    if (out.size() > kMaxMessage) return false;
  }
}

Err handOver(const std::string& sockPath, const std::vector<std::string>& args, const std::string& cwd) {
  auto addr = address(sockPath);
  if (!addr.ok()) return addr.error();
  const std::string msg = nlohmann::json{{"args", args}, {"cwd", cwd}}.dump();
  const auto deadline = std::chrono::steady_clock::now() + kHandOverWait;
  Err last;
  // The running instance may still be starting and not listen yet.
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return sysErr("socket");
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0) {
      // Taken before the descriptor is closed, since close may overwrite errno.
      last = sysErr("connect " + sockPath);
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      continue;
    }
    std::string ack;
    // Shutting down the write side is what ends the listener's readAll; without it the listener
    // would run into its own deadline and drop the message.
    const bool sent = writeAll(fd, msg) && ::shutdown(fd, SHUT_WR) == 0;
    const bool acked = sent && readAll(fd, ack, deadline) && ack == "ok";
    ::close(fd);
    if (acked) return nullptr;
    // Only a failed connect is retried. Once connected, the message may already have arrived, and
    // a second try could deliver it twice.
    return NewError("the running instance did not take the hand-over");
  }
  return last ? last : NewError("the running instance did not answer");
}

}  // namespace

Result<std::string> instanceDir(const std::string& name) {
  const char* rt = std::getenv("XDG_RUNTIME_DIR");
  std::string dir = (rt && rt[0] == '/') ? std::string(rt) + "/" + name
                                         : "/tmp/" + name + "-" + std::to_string(::getuid());
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return sysErr("mkdir " + dir);
  struct stat st {};
  // lstat does not follow a symbolic link, so a link in the folder's place fails the folder test
  // below.
  if (::lstat(dir.c_str(), &st) != 0) return sysErr("stat " + dir);
  if (!S_ISDIR(st.st_mode)) return NewError(dir + " is not a folder");
  if (st.st_uid != ::getuid()) return NewError(dir + " belongs to another user");
  // An existing folder keeps its old mode through mkdir: 0755 & 077 leaves 055, so it is set to
  // 0700.
  if ((st.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0) return sysErr("chmod " + dir);
  return dir;
}

Result<std::unique_ptr<singleInstance>> singleInstance::take(const std::string& dir,
                                                             const std::vector<std::string>& args,
                                                             const std::string& cwd, bool* handedOver) {
  *handedOver = false;
  const std::string lockPath = dir + "/instance.lock";
  const std::string sockPath = dir + "/instance.sock";
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return sysErr("open " + lockPath);
  // The kernel drops this lock when its descriptor is closed, also when the process dies, so a
  // lock file left on disk does not block the next start.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    if (e != EWOULDBLOCK) {
      errno = e;
      return sysErr("lock " + lockPath);
    }
    if (Err err = handOver(sockPath, args, cwd)) return err;
    *handedOver = true;
    return std::unique_ptr<singleInstance>();
  }
  // From here the object owns the lock descriptor, and each early error return releases it through
  // the destructor.
  std::unique_ptr<singleInstance> si(new singleInstance());
  si->lockFd_ = fd;
  // The lock is ours, so a socket file left behind is stale.
  ::unlink(sockPath.c_str());
  auto addr = address(sockPath);
  if (!addr.ok()) return addr.error();
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return sysErr("socket");
  // A socket file gets its mode at bind: 0777 without 0177 is 0600. The umask belongs to the whole
  // process, so it is put back straight after.
  const mode_t old = ::umask(0177);
  const int bound = ::bind(s, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un));
  ::umask(old);
  if (bound != 0 || ::chmod(sockPath.c_str(), 0600) != 0 || ::listen(s, 8) != 0) {
    Err e = sysErr("listen " + sockPath);
    ::close(s);
    return e;
  }
  si->listenFd_ = s;
  si->sockPath_ = sockPath;
  return si;
}

void singleInstance::listen(Handler handler, logging::Logger logger) {
  // A second call, or one after close(), does nothing.
  if (thread_.joinable() || listenFd_ < 0) return;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return;
  // Both are set before the thread starts, so serve() reads them without a lock.
  handler_ = std::move(handler);
  logger_ = std::move(logger);
  thread_ = std::thread([this] { serve(); });
}

void singleInstance::serve() {
  while (!stop_) {
    pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    int r = ::poll(p, 2, -1);
    // A wake from close() has no POLLIN on the listening socket, so it goes back to the loop
    // condition, which then sees stop_.
    if (r <= 0 || !(p[0].revents & POLLIN)) continue;
    int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
      logger_.Warn("second instance refused", {{"uid", static_cast<int64_t>(cred.uid)}});
      ::close(c);
      continue;
    }
    std::string body;
    // Connections are served one at a time, so a silent client holds up the others for two seconds
    // at most.
    const bool got = readAll(c, body, std::chrono::steady_clock::now() + std::chrono::seconds(2));
    std::vector<std::string> args;
    std::string cwd;
    bool parsed = false;
    if (got) {
      try {
        auto j = nlohmann::json::parse(body);
        args = j.at("args").get<std::vector<std::string>>();
        cwd = j.at("cwd").get<std::string>();
        parsed = true;
      } catch (const std::exception&) {
      }
    }
    if (!parsed) {
      logger_.Warn("second instance message unreadable");
      ::close(c);
      continue;
    }
    // Acknowledged before the handler runs: the second start learns that its message was read, not
    // that it was acted on.
    writeAll(c, "ok");
    ::close(c);
    // The next connection is accepted after this returns. The handler must not call close(), which
    // joins this very thread.
    if (handler_) handler_(std::move(args), std::move(cwd));
  }
}

void singleInstance::close() {
  // Set before the wake is written, so the woken listener finds it true.
  stop_ = true;
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
  }
  // The descriptors are closed after the join, so the listener cannot poll a number that has been
  // closed or reused.
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
  if (listenFd_ >= 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    ::unlink(sockPath_.c_str());
  }
  // Released last: had the lock gone before the unlink, a new instance could have bound its socket
  // and lost it here. Resetting each descriptor to -1 lets the destructor call close() again.
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
}

singleInstance::~singleInstance() { close(); }

}  // namespace fq::app
