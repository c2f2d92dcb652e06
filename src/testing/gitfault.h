// Making the git that the code under test starts die, or find its disk full, at one chosen moment.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testing/testing.h"

namespace fq::testing {

// While it lives, every git the process starts carries a preloaded library
// that fails the first git to reach the armed moment (and no other). Declare
// it after the fixtures; arm it right before the action under test, since a
// fixture's own git commands would reach the moment as well.
class GitFault {
 public:
  enum class On { Write, Open, Rename, Unlink };
  enum class Do { Kill, NoSpace };
  struct Moment {
    On on = On::Write;
    std::string path;  // text the path git names contains
    // Write: the bytes git may write to matching files first. Open, Rename,
    // Unlink: the matching call (from 1) after which git fails (an unlink
    // under NoSpace fails in its place instead).
    long long after = 0;
    Do what = Do::Kill;
    pid_t alsoKill = 0;  // killed with git: the program that started it
  };

  GitFault();
  ~GitFault();
  GitFault(const GitFault&) = delete;
  GitFault& operator=(const GitFault&) = delete;

  void Arm(const Moment& m);
  // Whether a git reached the moment since the last Arm (from any process).
  bool Fired() const;
  void Disarm();

 private:
  TempDir tmp_;
  std::filesystem::path file_;
  std::optional<std::string> oldPreload_, oldFault_;
};

}  // namespace fq::testing
