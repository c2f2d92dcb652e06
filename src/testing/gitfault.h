// Making the git that the code under test starts die, or find its disk full, at one chosen moment.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/testing.h"

namespace fq::testing {

// While it lives, every git the process starts carries a preloaded library
// that fails the first git to reach the armed moment (and no other). Declare
// it after the fixtures; arm it right before the action under test, since a
// fixture's own git commands would reach the moment as well.
class GitFault {
 public:
  // Point: the Nth write point of the run, over every git it starts: a
  // write to a file, an open that may create one, or a rename.
  enum class On { Write, Open, Rename, Point, Unlink };
  // Count: nothing fails; the write points are counted and listed.
  enum class Do { Kill, NoSpace, Count };
  struct Moment {
    On on = On::Write;
    std::string path;  // text the path git names contains
    // Write: the bytes git may write to matching files first. Open, Rename,
    // Unlink: the matching call (from 1) after which git fails (an unlink
    // under NoSpace fails in its place instead). Point: the point (from 1) at
    // which git fails.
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
  // The write points passed since the last Arm, each "<kind> <path>" (kind
  // write, create or rename), in the order they came; listed under Do::Count only.
  std::vector<std::string> Points() const;
  void Disarm();

 private:
  TempDir tmp_;
  std::filesystem::path file_;
  std::optional<std::string> oldPreload_, oldFault_;
};

// Whether a git process still works in `root` or below it (a killed git may
// take a moment to go).
bool GitRunsBelow(const std::string& root);

}  // namespace fq::testing
