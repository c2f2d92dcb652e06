// A git daemon on 127.0.0.1 and a free port, serving the repositories under
// one folder over git://, for tests that need a network remote. It is
// stopped, with every connection it forked, when the object goes.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace fq::testing {

class GitDaemon {
 public:
  // `accessHook`, when set, is a program the daemon runs before it serves a
  // request (a test makes it wait, for a clone slow enough to cancel).
  explicit GitDaemon(const std::filesystem::path& base, const std::filesystem::path& accessHook = {});
  ~GitDaemon();
  GitDaemon(const GitDaemon&) = delete;
  GitDaemon& operator=(const GitDaemon&) = delete;

  // Empty when the daemon could not be started (the reason is a test failure).
  bool Running() const { return pid_ > 0; }
  // The git:// address of the repository `name` under the base folder.
  std::string URL(const std::string& name) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace fq::testing
