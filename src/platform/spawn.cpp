// Starting child processes with posix_spawn, and the wait that owns them.
#include "platform/spawn.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stop_token>
#include <unordered_map>
#include <unordered_set>

#include "platform/proc.h"
#include "platform/tool.h"

extern char** environ;

namespace fq::platform {

namespace {

std::vector<char*> cStrings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  out.reserve(v.size() + 1);
  for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

struct spawnActions {
  posix_spawn_file_actions_t fa{};
  spawnActions() { posix_spawn_file_actions_init(&fa); }
  ~spawnActions() { posix_spawn_file_actions_destroy(&fa); }
};

struct spawnAttr {
  posix_spawnattr_t a{};
  spawnAttr() { posix_spawnattr_init(&a); }
  ~spawnAttr() { posix_spawnattr_destroy(&a); }
};

// One standard stream: its pipe when piped, the child's end handed to the
// file actions. `parentReads` says which end stays with us.
Err prepareStream(Stdio how, int fd, bool parentReads, const std::string& prog, spawnActions& fa,
                  base::UniqueFd& parentEnd, base::UniqueFd& childEnd) {
  switch (how) {
    case Stdio::Inherit:
      return nullptr;
    case Stdio::Null:
      posix_spawn_file_actions_addopen(&fa.fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
      return nullptr;
    case Stdio::Pipe: {
      int p[2];
      if (::pipe2(p, O_CLOEXEC) != 0) return base::NewPathError("pipe", prog, errno);
      parentEnd.reset(parentReads ? p[0] : p[1]);
      childEnd.reset(parentReads ? p[1] : p[0]);
      posix_spawn_file_actions_adddup2(&fa.fa, childEnd.get(), fd);
      return nullptr;
    }
  }
  return nullptr;
}

struct procEntry {
  pid_t pid = 0, parent = 0, group = 0;
};

// Every process /proc lists, with its parent and its group.
std::vector<procEntry> listProcesses() {
  std::vector<procEntry> out;
  DIR* dir = ::opendir("/proc");
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] < '1' || e->d_name[0] > '9') continue;
    ProcessStat st;
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (!ReadProcessStat(pid, &st)) continue;
    out.push_back({pid, static_cast<pid_t>(st.Parent), static_cast<pid_t>(st.Group)});
  }
  ::closedir(dir);
  return out;
}

// The processes below `root` outside its group, each stopped as it is found,
// so that none forks, or reaps a child whose id we hold, while the tree is
// read again for what they started before they stopped.
std::vector<procEntry> stopEscapedDescendants(pid_t root) {
  std::vector<procEntry> stopped;
  for (int round = 0; round < 16; ++round) {
    std::unordered_map<pid_t, std::vector<procEntry>> children;
    for (const procEntry& p : listProcesses()) children[p.parent].push_back(p);
    bool grew = false;
    std::vector<pid_t> queue = {root};
    std::unordered_set<pid_t> seen = {root};
    while (!queue.empty()) {
      const pid_t at = queue.back();
      queue.pop_back();
      for (const procEntry& c : children[at]) {
        if (!seen.insert(c.pid).second) continue;
        queue.push_back(c.pid);
        auto same = [&](const procEntry& p) { return p.pid == c.pid; };
        if (c.group == root || std::any_of(stopped.begin(), stopped.end(), same)) continue;
        ::kill(c.pid, SIGSTOP);
        stopped.push_back(c);
        grew = true;
      }
    }
    if (!grew) break;
  }
  return stopped;
}

}  // namespace

std::string ExitStatus::Text() const {
  if (Signal != 0) return std::string("signal: ") + ::strsignal(Signal);
  if (Code != 0) return "exit status " + std::to_string(Code);
  return {};
}

struct Process::State {
  pid_t pid = -1;
  ProcessGroup group = ProcessGroup::Own;
  base::UniqueFd in, out, err, pidfd;
  std::mutex mu;
  bool reaped = false;    // under mu; from then on the id is not ours
  ExitStatus status;
};

Process::Process() : s_(std::make_unique<State>()) {}

Process::~Process() {
  if (!s_) return;
  bool adopt = false;
  {
    std::lock_guard lock(s_->mu);
    adopt = s_->pid > 0 && !s_->reaped;
  }
  if (adopt) processReaper().Adopt(s_->pid);
}

Process::Process(Process&&) noexcept = default;

Process& Process::operator=(Process&& other) noexcept {
  if (this == &other) return *this;
  Process dropped(std::move(*this));
  s_ = std::move(other.s_);
  return *this;
}

int Process::Pid() const { return s_ ? s_->pid : -1; }
base::UniqueFd& Process::Stdin() { return s_->in; }
base::UniqueFd& Process::Stdout() { return s_->out; }
base::UniqueFd& Process::Stderr() { return s_->err; }

int Process::PidFd() {
  std::lock_guard lock(s_->mu);
  if (!s_->pidfd.open() && !s_->reaped && s_->pid > 0)
    // The raw call: glibc's <sys/pidfd.h> declares it without C linkage for C++.
    s_->pidfd.reset(static_cast<int>(::syscall(SYS_pidfd_open, s_->pid, 0)));
  return s_->pidfd.get();
}

void Process::Kill(int sig) {
  std::lock_guard lock(s_->mu);
  if (s_->pid <= 0 || s_->reaped) return;
  if (s_->group == ProcessGroup::Shared)
    ::kill(s_->pid, sig);
  else
    ::killpg(s_->pid, sig);
}

void Process::KillTree() {
  std::lock_guard lock(s_->mu);
  if (s_->pid <= 0 || s_->reaped) return;
  if (s_->group == ProcessGroup::Shared) {
    ::kill(s_->pid, SIGKILL);
    return;
  }
  // The group is stopped first: a process in it can then neither start
  // another nor reap one, so every id read from /proc stays the one we saw.
  ::killpg(s_->pid, SIGSTOP);
  for (const procEntry& p : stopEscapedDescendants(s_->pid)) {
    // One that leads a group of its own (setsid) takes what it started there with it.
    if (p.group == p.pid) ::killpg(p.pid, SIGKILL);
    ::kill(p.pid, SIGKILL);
  }
  ::killpg(s_->pid, SIGKILL);
}

bool Process::Reaped() const {
  std::lock_guard lock(s_->mu);
  return s_->reaped;
}

bool Process::Ended(bool block) {
  {
    std::lock_guard lock(s_->mu);
    if (s_->reaped || s_->pid <= 0) return true;
  }
  siginfo_t info{};
  int w;
  do w = ::waitid(P_PID, static_cast<id_t>(s_->pid), &info, WEXITED | WNOWAIT | (block ? 0 : WNOHANG));
  while (w < 0 && errno == EINTR);
  // ECHILD: nothing left to wait for, which only a foreign waitpid can cause.
  if (w < 0) return errno == ECHILD;
  return info.si_pid == s_->pid;
}

std::optional<ExitStatus> Process::TryWait() {
  if (!Ended(false)) return std::nullopt;
  return Wait();
}

ExitStatus Process::Wait() {
  Ended(true);
  std::lock_guard lock(s_->mu);
  if (s_->reaped || s_->pid <= 0) return s_->status;
  int status = 0;
  pid_t r;
  do r = ::waitpid(s_->pid, &status, 0);
  while (r < 0 && errno == EINTR);
  s_->reaped = true;
  s_->pidfd.reset();
  if (r == s_->pid) {
    if (WIFEXITED(status)) s_->status = ExitStatus{WEXITSTATUS(status), 0};
    if (WIFSIGNALED(status)) s_->status = ExitStatus{-1, WTERMSIG(status)};
  }
  return s_->status;
}

ExitStatus Process::WaitEndingGroup() {
  Ended(true);
  KillTree();
  return Wait();
}

Result<ExitStatus> Process::Wait(const ctx::Context& c) {
  ExitStatus st;
  {
    std::stop_callback onStop(c.Done(), [this] { Kill(SIGKILL); });
    st = Wait();
  }
  if (Err e = c.Error()) return e;
  return st;
}

std::optional<ExitStatus> Process::WaitUntilDone(const ctx::Context& c) {
  base::UniqueFd cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  std::stop_callback onStop(c.Done(), [&] {
    uint64_t one = 1;
    if (cancelFd.open()) [[maybe_unused]] auto n = ::write(cancelFd.get(), &one, sizeof one);
  });
  for (;;) {
    if (auto st = TryWait()) return st;
    if (c.IsDone()) return std::nullopt;
    const int pidfd = PidFd();
    if (pidfd < 0 || !cancelFd.open()) {
      // Without descriptors to sleep on, a look every few milliseconds.
      c.Sleep(std::chrono::milliseconds(20));
      continue;
    }
    pollfd fds[2] = {{pidfd, POLLIN, 0}, {cancelFd.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) c.Sleep(std::chrono::milliseconds(20));
  }
}

Result<Process> Spawn(const SpawnSpec& spec) {
  if (spec.Argv.empty()) return NewError("no program to run");
  const std::string& prog = spec.Argv[0];
  Process p;
  spawnActions fa;
  base::UniqueFd inChild, outChild, errChild;
  if (Err e = prepareStream(spec.Stdin, 0, false, prog, fa, p.s_->in, inChild)) return e;
  if (Err e = prepareStream(spec.Stdout, 1, true, prog, fa, p.s_->out, outChild)) return e;
  if (Err e = prepareStream(spec.Stderr, 2, true, prog, fa, p.s_->err, errChild)) return e;
  // The folder travels only as the working folder, never as command text.
  if (!spec.Dir.empty()) posix_spawn_file_actions_addchdir_np(&fa.fa, spec.Dir.c_str());

  spawnAttr attr;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr.a, &none);
  posix_spawnattr_setsigdefault(&attr.a, &all);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (spec.Group == ProcessGroup::Own) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr.a, 0);
  }
  if (spec.Group == ProcessGroup::Session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr.a, flags);

  auto argv = cStrings(spec.Argv);
  std::vector<char*> envp;
  if (spec.Env) envp = cStrings(*spec.Env);
  char** env = spec.Env ? envp.data() : environ;
  pid_t pid = -1;
  const bool search = spec.SearchPath && prog.find('/') == std::string::npos;
  int rc = search ? posix_spawnp(&pid, prog.c_str(), &fa.fa, &attr.a, argv.data(), env)
                  : posix_spawn(&pid, prog.c_str(), &fa.fa, &attr.a, argv.data(), env);
  if (rc != 0) return base::NewPathError("fork/exec", prog, rc);
  p.s_->pid = pid;
  p.s_->group = spec.Group;
  return p;
}

int SpawnErrno(const Err& err) {
  const auto* pe = err.As<base::PathError>();
  return pe != nullptr && (pe->Op == "fork/exec" || pe->Op == "pipe") ? pe->Errno : 0;
}

}  // namespace fq::platform
