// The guarded automation HTTP server: the admission caps, the polling thread
// that waits for request heads, the workers, and the stream they answer on.
//
// Index: [SECTION] sockets, [SECTION] stream, [SECTION] guard, [SECTION] server.
#include "mcp/server.h"

#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fq::mcp {
namespace {

using Clock = std::chrono::steady_clock;

// No protocol client sends a head this long; such a connection is closed.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kChunk = 4096;

// [SECTION] sockets

int msUntil(Clock::time_point t) {
  const Clock::time_point now = Clock::now();
  if (t <= now) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(t - now).count();
  return static_cast<int>(std::min<int64_t>(ms, INT_MAX));
}

// Waits until `fd` is ready for `events` by `deadline`; false when the time
// runs out or `stopFd` (the guard's stop signal, never drained) fires first.
bool waitReady(int fd, short events, int stopFd, Clock::time_point deadline) {
  for (;;) {
    pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
    const int n = ::poll(p, 2, msUntil(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || p[1].revents != 0) return false;
    return (p[0].revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

void closeSocket(int fd) {
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
}

void raiseEvent(int efd) {
  if (efd < 0) return;
  const uint64_t one = 1;
  (void)!::write(efd, &one, sizeof one);
}

bool addressText(const sockaddr_storage& a, std::string& ip, int& port) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    if (::inet_ntop(AF_INET, &v4->sin_addr, buf, sizeof buf) == nullptr) return false;
    port = ntohs(v4->sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    if (::inet_ntop(AF_INET6, &v6->sin6_addr, buf, sizeof buf) == nullptr) return false;
    port = ntohs(v6->sin6_port);
  } else {
    return false;
  }
  ip = buf;
  return true;
}

void endpointOf(int fd, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t n = sizeof a;
  const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n)
                      : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  if (rc != 0 || !addressText(a, ip, port)) {
    ip.clear();
    port = 0;
  }
}

// [SECTION] stream

// One request's view of a connection: first the bytes the polling thread
// already read (the head, perhaps more), then the socket. All reads of the
// request share one deadline, so a body trickled in a byte at a time cannot
// keep a worker past it; a stopping server ends every wait at once.
class guardStream final : public httplib::Stream {
 public:
  guardStream(int fd, int stopFd, std::string pending, Clock::time_point readBy, ServerLimits::Duration write)
      : fd_(fd), stopFd_(stopFd), buf_(std::move(pending)), readBy_(readBy), write_(write) {}

  bool is_readable() const override { return off_ < buf_.size() || waitReady(fd_, POLLIN, stopFd_, readBy_); }
  bool is_writable() const override { return waitReady(fd_, POLLOUT, stopFd_, Clock::now() + write_); }

  ssize_t read(char* ptr, size_t size) override {
    if (off_ == buf_.size()) {
      const ssize_t n = fill();
      if (n <= 0) return n;
    }
    const size_t k = std::min(size, buf_.size() - off_);
    std::memcpy(ptr, buf_.data() + off_, k);
    off_ += k;
    return static_cast<ssize_t>(k);
  }

  using httplib::Stream::write;
  ssize_t write(const char* ptr, size_t size) override {
    for (;;) {
      if (!is_writable()) return -1;
      const ssize_t n = ::send(fd_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n >= 0) return n;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { endpointOf(fd_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { endpointOf(fd_, false, ip, port); }
  socket_t socket() const override { return fd_; }

  // What was read past the request just answered: the start of the next.
  std::string rest() && { return buf_.substr(off_); }

 private:
  ssize_t fill() {
    buf_.clear();
    off_ = 0;
    char tmp[kChunk];
    for (;;) {
      if (!waitReady(fd_, POLLIN, stopFd_, readBy_)) return -1;
      const ssize_t n = ::recv(fd_, tmp, sizeof tmp, MSG_DONTWAIT);
      if (n > 0) {
        buf_.assign(tmp, static_cast<size_t>(n));
        return n;
      }
      if (n == 0) return 0;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
    }
  }

  int fd_;
  int stopFd_;
  std::string buf_;
  size_t off_ = 0;
  Clock::time_point readBy_;
  ServerLimits::Duration write_;
};

}  // namespace

// [SECTION] guard

// The library's task queue, replaced: it runs each task (the admission of an
// accepted socket, never anything that blocks) on the accepting thread, and
// keeps the connections itself: waiting for a head on the polling thread,
// answered on a worker, and back to waiting between requests.
class GuardedServer::Guard final : public httplib::TaskQueue {
 public:
  explicit Guard(GuardedServer& server) : server_(server), limits_(server.limits_) {
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    stopFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The library listens with a backlog of five: a burst of connections
    // would wait out SYN retries before the first accept.
    if (server.svr_sock_ != INVALID_SOCKET) ::listen(server.svr_sock_, SOMAXCONN);
    size_t workers = limits_.workers;
    if (workers == 0) workers = CPPHTTPLIB_THREAD_POOL_COUNT;
    poller_ = std::thread([this] { pollHeads(); });
    for (size_t i = 0; i < workers; ++i) workers_.emplace_back([this] { work(); });
  }
  ~Guard() override {
    server_.guard_ = nullptr;
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (stopFd_ >= 0) ::close(stopFd_);
  }

  void enqueue(std::function<void()> fn) override { fn(); }

  // After the accept loop ended: every waiting connection is closed, the
  // requests being answered finish (their reads end at once) and are closed.
  void shutdown() override {
    {
      std::lock_guard lock(mu_);
      stopping_ = true;
    }
    raiseEvent(stopFd_);
    readyCv_.notify_all();
    if (poller_.joinable()) poller_.join();
    for (std::thread& t : workers_) t.join();
    std::vector<conn> left;
    {
      std::lock_guard lock(mu_);
      left.swap(incoming_);
      for (conn& c : ready_) left.push_back(std::move(c));
      ready_.clear();
    }
    for (conn& c : left) release(c);
  }

  void admit(int fd) {
    std::string peer;
    int port = 0;
    endpointOf(fd, true, peer, port);
    bool refused = peer.empty();
    if (!refused) {
      std::lock_guard lock(mu_);
      auto it = perPeer_.try_emplace(peer, 0).first;
      refused = stopping_ || total_ >= limits_.total || it->second >= limits_.perClient;
      if (refused) {
        if (it->second == 0) perPeer_.erase(it);
      } else {
        ++it->second;
        ++total_;
        conn c;
        c.fd = fd;
        c.peer = peer;
        c.deadline = Clock::now() + limits_.head;
        incoming_.push_back(std::move(c));
      }
    }
    if (refused) {
      closeSocket(fd);
      return;
    }
    raiseEvent(wakeFd_);
  }

 private:
  struct conn {
    int fd = -1;
    std::string peer;
    std::string buf;
    Clock::time_point deadline;
    // Kept alive and waiting for the first byte of its next request.
    bool idle = false;
    size_t served = 0;
  };
  enum class headState { waiting, complete, closed };

  static bool headComplete(const std::string& buf, size_t from) {
    return buf.find("\r\n\r\n", from) != std::string::npos;
  }

  void release(conn& c) {
    closeSocket(c.fd);
    std::lock_guard lock(mu_);
    auto it = perPeer_.find(c.peer);
    if (it != perPeer_.end() && --it->second == 0) perPeer_.erase(it);
    --total_;
  }

  void toReady(conn c) {
    {
      std::lock_guard lock(mu_);
      if (!stopping_) {
        ready_.push_back(std::move(c));
        readyCv_.notify_one();
        return;
      }
    }
    release(c);
  }

  void park(conn c) {
    {
      std::lock_guard lock(mu_);
      if (!stopping_) {
        incoming_.push_back(std::move(c));
        raiseEvent(wakeFd_);
        return;
      }
    }
    release(c);
  }

  // One read of what the socket holds; the head's limit starts with the
  // first byte of a kept-alive connection's next request.
  headState readHead(conn& c) {
    char tmp[kChunk];
    const ssize_t n = ::recv(c.fd, tmp, sizeof tmp, MSG_DONTWAIT);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? headState::waiting : headState::closed;
    if (n == 0) return headState::closed;
    if (c.idle) {
      c.idle = false;
      c.deadline = Clock::now() + limits_.head;
    }
    const size_t from = c.buf.size() < 3 ? 0 : c.buf.size() - 3;
    c.buf.append(tmp, static_cast<size_t>(n));
    if (headComplete(c.buf, from)) return headState::complete;
    return c.buf.size() > kMaxHead ? headState::closed : headState::waiting;
  }

  void pollHeads() {
    std::vector<conn> waiting;
    std::vector<pollfd> fds;
    for (;;) {
      std::vector<conn> fresh;
      {
        std::lock_guard lock(mu_);
        if (stopping_) break;
        fresh.swap(incoming_);
      }
      for (conn& c : fresh) {
        // Back from a worker with the whole next request already read.
        if (!c.buf.empty() && headComplete(c.buf, 0)) {
          toReady(std::move(c));
          continue;
        }
        waiting.push_back(std::move(c));
      }
      fds.clear();
      fds.push_back({wakeFd_, POLLIN, 0});
      fds.push_back({stopFd_, POLLIN, 0});
      Clock::time_point next = Clock::time_point::max();
      for (const conn& c : waiting) {
        fds.push_back({c.fd, POLLIN, 0});
        next = std::min(next, c.deadline);
      }
      // Without a wake-up descriptor new connections are found by ticking.
      int timeout = next == Clock::time_point::max() ? -1 : msUntil(next);
      if (wakeFd_ < 0 && (timeout < 0 || timeout > 20)) timeout = 20;
      const int n = ::poll(fds.data(), fds.size(), timeout);
      if (n > 0 && fds[0].revents != 0) {
        uint64_t count = 0;
        (void)!::read(wakeFd_, &count, sizeof count);
      }
      const Clock::time_point now = Clock::now();
      size_t kept = 0;
      for (size_t i = 0; i < waiting.size(); ++i) {
        conn& c = waiting[i];
        headState s = headState::waiting;
        if (n > 0 && fds[i + 2].revents != 0) s = readHead(c);
        if (s == headState::waiting && now >= c.deadline) s = headState::closed;
        if (s == headState::complete) {
          toReady(std::move(c));
        } else if (s == headState::closed) {
          release(c);
        } else {
          if (kept != i) waiting[kept] = std::move(c);
          ++kept;
        }
      }
      waiting.resize(kept);
    }
    for (conn& c : waiting) release(c);
  }

  void work() {
    for (;;) {
      conn c;
      {
        std::unique_lock lock(mu_);
        readyCv_.wait(lock, [&] { return stopping_ || !ready_.empty(); });
        if (stopping_) return;
        c = std::move(ready_.front());
        ready_.pop_front();
      }
      serve(std::move(c));
    }
  }

  void serve(conn c) {
    guardStream strm(c.fd, stopFd_, std::move(c.buf), Clock::now() + limits_.read, limits_.write);
    ++c.served;
    const bool last = c.served >= std::max<size_t>(server_.keep_alive_max_count_, 1);
    bool closedByPeer = false;
    const bool ok = server_.process_request(strm, last, closedByPeer, nullptr);
    if (!ok || closedByPeer || last) {
      release(c);
      return;
    }
    c.buf = std::move(strm).rest();
    c.idle = c.buf.empty();
    c.deadline = Clock::now() + (c.idle ? limits_.idle : limits_.head);
    park(std::move(c));
  }

  GuardedServer& server_;
  const ServerLimits limits_;
  int wakeFd_ = -1;
  int stopFd_ = -1;
  std::mutex mu_;
  std::condition_variable readyCv_;
  bool stopping_ = false;
  std::vector<conn> incoming_;
  std::deque<conn> ready_;
  std::map<std::string, size_t> perPeer_;
  size_t total_ = 0;
  std::thread poller_;
  std::vector<std::thread> workers_;
};

// [SECTION] server

namespace {

// Each worker allocates from an allocator arena of its own, and a request's
// large blocks (a zero-context diff of a big file reads megabytes from git)
// would stay in that arena once answered: after the first such block is
// freed the allocator raises its threshold for mapping blocks of their own
// to that size, and its threshold for giving the top of an arena back to
// twice that, so every worker keeps its largest request's memory for good.
// A fixed threshold keeps large blocks mapped and unmapped with their use.
void keepLargeBlocksMapped() {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] { (void)::mallopt(M_MMAP_THRESHOLD, 128 * 1024); });
#endif
}

}  // namespace

GuardedServer::GuardedServer(ServerLimits limits) : limits_(limits) {
  keepLargeBlocksMapped();
  new_task_queue = [this] {
    auto* g = new Guard(*this);
    guard_ = g;
    return g;
  };
}

GuardedServer::~GuardedServer() = default;

bool GuardedServer::process_and_close_socket(socket_t sock) {
  Guard* g = guard_.load();
  if (g == nullptr) {
    closeSocket(sock);
    return false;
  }
  g->admit(sock);
  return true;
}

}  // namespace fq::mcp
