// Child processes for the desktop helpers, started through the spawner.
#include "platform/tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/os.h"
#include "platform/spawn.h"

namespace fq::platform {

namespace {

bool isExecutable(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

}  // namespace

long writeNoSigpipe(int fd, const void* data, size_t size) {
  sigset_t pipeOnly, old;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  const bool alreadyPending = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  ssize_t n = ::write(fd, data, size);
  int saved = errno;
  if (n < 0 && saved == EPIPE && !alreadyPending) {
    timespec zero{0, 0};
    while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

std::string LookPath(std::string_view name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string_view::npos) {
    std::string p(name);
    return isExecutable(p) ? p : std::string();
  }
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // An empty entry means the current folder, which we never search: a
    // repository could plant a helper of the same name there.
    if (!dir.empty() && dir[0] == '/') {
      std::string candidate = std::string(dir) + "/" + std::string(name);
      if (isExecutable(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  return {};
}

Result<std::string> requireTool(std::string_view name) {
  std::string p = LookPath(name);
  if (p.empty()) return NewError(std::string(name) + " is not installed (not found in PATH)");
  return p;
}

Result<ToolOutput> runTool(const std::vector<std::string>& argv, std::string_view input,
                           std::chrono::milliseconds timeout, bool capture) {
  SpawnSpec spec;
  spec.Argv = argv;
  spec.SearchPath = false;
  spec.Stdin = Stdio::Pipe;
  spec.Stdout = capture ? Stdio::Pipe : Stdio::Null;
  spec.Stderr = capture ? Stdio::Pipe : Stdio::Null;
  // Only the direct child is ever ended: a helper may leave a daemon behind.
  spec.Group = ProcessGroup::Shared;
  auto child = Spawn(spec);
  if (!child.ok()) return child.error();
  Process& p = *child;

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ToolOutput result;
  base::UniqueFd& in = p.Stdin();
  base::UniqueFd& out = p.Stdout();
  base::UniqueFd& err = p.Stderr();
  if (input.empty())
    in.reset();
  else
    ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) | O_NONBLOCK);
  bool timedOut = false;
  while (in.open() || out.open() || err.open()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (in.open()) fds[n++] = {in.get(), POLLOUT, 0};
    if (out.open()) fds[n++] = {out.get(), POLLIN, 0};
    if (err.open()) fds[n++] = {err.get(), POLLIN, 0};
    int pr = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count()));
    if (pr < 0 && errno != EINTR) break;
    for (int i = 0; i < n && pr > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.get()) {
        ssize_t w = writeNoSigpipe(in.get(), input.data(), input.size());
        if (w > 0) input.remove_prefix(static_cast<size_t>(w));
        if (w < 0 && errno != EAGAIN && errno != EINTR) input = {};
        if (input.empty()) in.reset();
        continue;
      }
      const bool isOut = fds[i].fd == out.get();
      char buf[65536];
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (isOut ? result.Stdout : result.Stderr).append(buf, static_cast<size_t>(r));
        continue;
      }
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      (isOut ? out : err).reset();
    }
  }
  in.reset();
  out.reset();
  err.reset();
  if (timedOut) p.Kill(SIGKILL);
  std::optional<ExitStatus> status;
  // Without capture the loop above ends at once; the deadline still bounds the wait.
  while (!timedOut) {
    status = p.TryWait();
    if (status) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      p.Kill(SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (timedOut) {
    p.Wait();
    return NewError(argv[0] + " did not finish in time");
  }
  result.ExitCode = status->Exited() ? status->Code : -1;
  return result;
}

Err startDetached(const std::vector<std::string>& argv, const std::string& cwd) {
  SpawnSpec spec;
  spec.Argv = argv;
  spec.SearchPath = false;
  spec.Dir = cwd;
  spec.Group = ProcessGroup::Session;
  // Dropping the handle hands the child to processReaper().
  auto child = Spawn(spec);
  if (!child.ok()) return child.error();
  return nullptr;
}

// [SECTION] the reaper

// The thread sleeps in poll() on one pidfd per child and an eventfd that
// Adopt and the destructor write to, so a terminal left open for hours costs
// no wake-ups. A child whose pidfd cannot be had (no descriptors left) is
// looked at once a second instead.
struct ChildReaper::State {
  struct Child {
    pid_t pid = -1;
    int fd = -1;  // its pidfd, or -1
  };
  mutable std::mutex mu;
  std::vector<Child> children;
  bool stopping = false;
  int wake = -1;
  std::thread thread;

  void signal() const {
    const uint64_t one = 1;
    (void)!::write(wake, &one, sizeof one);
  }

  // Reaps the children that have ended; true while any is left without a pidfd.
  bool reapEnded() {
    std::lock_guard lock(mu);
    bool blind = false;
    for (auto it = children.begin(); it != children.end();) {
      int status = 0;
      pid_t r = ::waitpid(it->pid, &status, WNOHANG);
      if (r == it->pid || (r < 0 && errno == ECHILD)) {
        if (it->fd >= 0) ::close(it->fd);
        it = children.erase(it);
        continue;
      }
      blind = blind || it->fd < 0;
      ++it;
    }
    return blind;
  }

  void run() {
    std::vector<pollfd> fds;
    for (;;) {
      const bool blind = reapEnded();
      fds.assign(1, pollfd{wake, POLLIN, 0});
      {
        std::lock_guard lock(mu);
        if (stopping) return;
        for (const auto& c : children)
          if (c.fd >= 0) fds.push_back(pollfd{c.fd, POLLIN, 0});
      }
      int pr = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), blind ? 1000 : -1);
      if (pr < 0 && errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (fds[0].revents != 0) {
        uint64_t n = 0;
        (void)!::read(wake, &n, sizeof n);
      }
    }
  }
};

ChildReaper::ChildReaper() : s_(std::make_unique<State>()) {}

ChildReaper::~ChildReaper() {
  std::thread t;
  {
    std::lock_guard lock(s_->mu);
    s_->stopping = true;
    t = std::move(s_->thread);
  }
  if (t.joinable()) {
    s_->signal();
    t.join();
  }
  for (const auto& c : s_->children)
    if (c.fd >= 0) ::close(c.fd);
  if (s_->wake >= 0) ::close(s_->wake);
}

void ChildReaper::Adopt(int pid) {
  std::lock_guard lock(s_->mu);
  if (s_->stopping) return;
  if (s_->wake < 0) {
    s_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (s_->wake < 0) return;
  }
  // The raw call: glibc's <sys/pidfd.h> declares it without C linkage for C++.
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  s_->children.push_back({pid, fd >= 0 ? fd : -1});
  if (!s_->thread.joinable()) {
    try {
      s_->thread = std::thread([s = s_.get()] {
        // Named so that a look at the process's threads tells it apart.
        ::pthread_setname_np(::pthread_self(), "fq-reaper");
        s->run();
      });
    } catch (const std::system_error&) {
      // Without a thread the child becomes a zombie until we exit; the next
      // Adopt tries again.
    }
    return;
  }
  s_->signal();
}

int ChildReaper::Pending() const {
  std::lock_guard lock(s_->mu);
  return static_cast<int>(s_->children.size());
}

ChildReaper& processReaper() {
  static ChildReaper reaper;
  return reaper;
}

}  // namespace fq::platform
