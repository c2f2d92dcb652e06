// The git daemon of the tests: started in a process group of its own so that
// stopping it also ends the connections it forked.
#include "testing/gitdaemon.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <gtest/gtest.h>

#include "testing/testing.h"

// Starts git as a daemon on a loopback port and stops it again with the object. The constructor
// asks the kernel for a free port, spawns the daemon in a new process group and returns once a
// connection is accepted or the wait gives up. The group's number is the daemon's pid, so the
// destructor can signal the daemon and the processes it forked through that one number.
extern char** environ;

namespace fq::testing {
namespace {

// A port nothing listens on now; the daemon binds it right after.
int freePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  // The port stays 0, which asks the kernel to choose one; getsockname reads the choice back. A
  // failure returns 0, which the constructor reports.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

GitDaemon::GitDaemon(const std::filesystem::path& base, const std::filesystem::path& accessHook) {
  port_ = freePort();
  if (port_ == 0) {
    ADD_FAILURE() << "no free port";
    return;
  }
  std::vector<std::string> args = {"git",
                                   "daemon",
                                   "--reuseaddr",
                                   "--listen=127.0.0.1",
                                   "--port=" + std::to_string(port_),
                                   "--export-all",
                                   "--base-path=" + base.string()};
  if (!accessHook.empty()) args.push_back("--access-hook=" + accessHook.string());
  args.push_back(base.string());
  // The pointers lead into the strings of `args`, so `args` must not change from here until the
  // spawn is done.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, "git", nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    ADD_FAILURE() << "git daemon did not start: " << rc;
    return;
  }
  // Set before the wait, so that a daemon that never listens is still stopped by the destructor.
  pid_ = pid;
  if (!WaitUntil([&] { return accepts(port_); })) ADD_FAILURE() << "git daemon does not listen on " << port_;
}

GitDaemon::~GitDaemon() {
  // Without a started daemon pid_ is -1, and the kill below would signal process 1.
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Connections still waiting in their hooks are in the same group.
  ::kill(-pid_, SIGKILL);
}

std::string GitDaemon::URL(const std::string& name) const {
  return "git://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

}  // namespace fq::testing
