// Child processes for the desktop helpers, started with posix_spawn.
#include "platform/tool.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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

extern char** environ;

namespace fq::platform {

namespace {

bool isExecutable(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

std::vector<char*> argvOf(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

struct FileActions {
  posix_spawn_file_actions_t fa{};
  FileActions() { posix_spawn_file_actions_init(&fa); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct Attr {
  posix_spawnattr_t a{};
  Attr() { posix_spawnattr_init(&a); }
  ~Attr() { posix_spawnattr_destroy(&a); }
};

// Signal mask and dispositions are reset in the child: the program ignores
// SIGPIPE for itself, and helpers must not inherit that.
void resetSignals(Attr& attr, short extraFlags) {
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr.a, &none);
  posix_spawnattr_setsigdefault(&attr.a, &all);
  posix_spawnattr_setflags(&attr.a, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extraFlags));
}

void closePair(int p[2]) {
  if (p[0] >= 0) ::close(p[0]);
  if (p[1] >= 0) ::close(p[1]);
}

Err spawnErr(const std::string& prog, int rc) { return base::NewPathError("fork/exec", prog, rc); }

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
  if (argv.empty()) return NewError("no program to run");
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0) return base::NewPathError("pipe", argv[0], errno);
  if (capture && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)) {
    int e = errno;
    closePair(in);
    closePair(out);
    closePair(err);
    return base::NewPathError("pipe", argv[0], e);
  }
  FileActions fa;
  posix_spawn_file_actions_adddup2(&fa.fa, in[0], 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&fa.fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa.fa, err[1], 2);
  } else {
    posix_spawn_file_actions_addopen(&fa.fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa.fa, 2, "/dev/null", O_WRONLY, 0);
  }
  Attr attr;
  resetSignals(attr, 0);
  pid_t pid = -1;
  auto args = argvOf(argv);
  int rc = posix_spawn(&pid, argv[0].c_str(), &fa.fa, &attr.a, args.data(), environ);
  ::close(in[0]);
  if (capture) {
    ::close(out[1]);
    ::close(err[1]);
  }
  if (rc != 0) {
    ::close(in[1]);
    if (capture) {
      ::close(out[0]);
      ::close(err[0]);
    }
    return spawnErr(argv[0], rc);
  }

  const auto deadline = std::chrono::steady_clock::now() + timeout;
  ToolOutput result;
  int inFd = in[1];
  if (input.empty()) {
    ::close(inFd);
    inFd = -1;
  } else {
    ::fcntl(inFd, F_SETFL, ::fcntl(inFd, F_GETFL) | O_NONBLOCK);
  }
  int outFd = capture ? out[0] : -1;
  int errFd = capture ? err[0] : -1;
  bool timedOut = false;
  while (inFd >= 0 || outFd >= 0 || errFd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    pollfd fds[3];
    int n = 0;
    if (inFd >= 0) fds[n++] = {inFd, POLLOUT, 0};
    if (outFd >= 0) fds[n++] = {outFd, POLLIN, 0};
    if (errFd >= 0) fds[n++] = {errFd, POLLIN, 0};
    int pr = ::poll(fds, static_cast<nfds_t>(n), static_cast<int>(left.count()));
    if (pr < 0 && errno != EINTR) break;
    for (int i = 0; i < n && pr > 0; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == inFd) {
        ssize_t w = writeNoSigpipe(inFd, input.data(), input.size());
        if (w > 0) input.remove_prefix(static_cast<size_t>(w));
        if (w < 0 && errno != EAGAIN && errno != EINTR) input = {};
        if (input.empty()) {
          ::close(inFd);
          inFd = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t r = ::read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == outFd ? result.Stdout : result.Stderr).append(buf, static_cast<size_t>(r));
        continue;
      }
      if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (fds[i].fd == outFd) {
        ::close(outFd);
        outFd = -1;
      } else {
        ::close(errFd);
        errFd = -1;
      }
    }
  }
  for (int fd : {inFd, outFd, errFd}) {
    if (fd >= 0) ::close(fd);
  }
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  // Without capture the loop above ends at once; the deadline still bounds the wait.
  while (!timedOut) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (timedOut) {
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return NewError(argv[0] + " did not finish in time");
  }
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

Err startDetached(const std::vector<std::string>& argv, const std::string& cwd) {
  if (argv.empty()) return NewError("no program to run");
  FileActions fa;
  posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa.fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa.fa, 2, "/dev/null", O_WRONLY, 0);
  // The folder travels only as the working folder, never as command text.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa.fa, cwd.c_str());
  Attr attr;
  resetSignals(attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  auto args = argvOf(argv);
  int rc = posix_spawn(&pid, argv[0].c_str(), &fa.fa, &attr.a, args.data(), environ);
  if (rc != 0) return spawnErr(argv[0], rc);
  processReaper().Adopt(pid);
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

Result<SpawnedPipe> spawnWithStdout(const std::vector<std::string>& argv) {
  return spawnWithStdout(argv, SpawnOptions{});
}

Result<SpawnedPipe> spawnWithStdout(const std::vector<std::string>& argv, const SpawnOptions& opts) {
  if (argv.empty()) return NewError("no program to run");
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int in[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) return base::NewPathError("pipe", argv[0], errno);
  if (opts.PipeStderr && ::pipe2(err, O_CLOEXEC) != 0) {
    int e = errno;
    closePair(out);
    return base::NewPathError("pipe", argv[0], e);
  }
  if (opts.PipeStdin && ::pipe2(in, O_CLOEXEC) != 0) {
    int e = errno;
    closePair(out);
    if (err[0] >= 0) closePair(err);
    return base::NewPathError("pipe", argv[0], e);
  }
  FileActions fa;
  if (opts.PipeStdin)
    posix_spawn_file_actions_adddup2(&fa.fa, in[0], 0);
  else
    posix_spawn_file_actions_addopen(&fa.fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa.fa, out[1], 1);
  if (opts.PipeStderr)
    posix_spawn_file_actions_adddup2(&fa.fa, err[1], 2);
  else
    posix_spawn_file_actions_addopen(&fa.fa, 2, "/dev/null", O_WRONLY, 0);
  if (!opts.Dir.empty()) posix_spawn_file_actions_addchdir_np(&fa.fa, opts.Dir.c_str());
  Attr attr;
  resetSignals(attr, opts.OwnGroup ? POSIX_SPAWN_SETPGROUP : 0);
  if (opts.OwnGroup) posix_spawnattr_setpgroup(&attr.a, 0);
  std::vector<char*> envp;
  if (opts.UseEnv) envp = argvOf(opts.Env);
  pid_t pid = -1;
  auto args = argvOf(argv);
  int rc = posix_spawn(&pid, argv[0].c_str(), &fa.fa, &attr.a, args.data(), opts.UseEnv ? envp.data() : environ);
  ::close(out[1]);
  if (err[1] >= 0) ::close(err[1]);
  if (in[0] >= 0) ::close(in[0]);
  if (rc != 0) {
    ::close(out[0]);
    if (err[0] >= 0) ::close(err[0]);
    if (in[1] >= 0) ::close(in[1]);
    return spawnErr(argv[0], rc);
  }
  return SpawnedPipe{pid, out[0], err[0], in[1]};
}

}  // namespace fq::platform
