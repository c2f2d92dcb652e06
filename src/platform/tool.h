// Running the desktop's helper programs (xclip, notify-send, xdg-open, ...) as argument lists.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"

namespace fq::platform {

// The executable's full path from PATH (or `name` itself when it holds a
// slash and is executable); empty when there is none.
std::string LookPath(std::string_view name);
// LookPath, or an error naming the missing program.
Result<std::string> requireTool(std::string_view name);

// write(2) that fails with EPIPE when the reader went away instead of ending
// the process, whatever the process-wide SIGPIPE disposition is.
long writeNoSigpipe(int fd, const void* data, size_t size);

struct ToolOutput {
  int ExitCode = 0;
  std::string Stdout;
  std::string Stderr;
};

// Runs argv (never through a shell), feeds `input` to its standard input and
// waits at most `timeout`, killing it after that. With capture off, output
// goes to /dev/null and only the direct child is waited for, which suits
// helpers that leave a daemon behind (xclip serving a selection).
Result<ToolOutput> runTool(const std::vector<std::string>& argv, std::string_view input,
                           std::chrono::milliseconds timeout, bool capture = true);

// Waits for the programs that nobody else waits for (a terminal, a file
// manager), so that none stays behind as a zombie while we run. One thread,
// started with the first child, waits for all of them; destroying the reaper
// ends and joins it. Children still running then are left alone: they pass to
// init once this process exits.
class ChildReaper {
 public:
  ChildReaper();
  ~ChildReaper();
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  // Takes over the wait for `pid`, a child of this process.
  void Adopt(int pid);
  // Children adopted and not yet reaped.
  int Pending() const;

  struct State;

 private:
  std::unique_ptr<State> s_;
};

// The reaper of startDetached; joined by the static destructors at exit.
ChildReaper& processReaper();

// Starts argv in its own session with `cwd` as working folder and all
// standard streams on /dev/null; processReaper() reaps it. Returns once the
// program was started.
Err startDetached(const std::vector<std::string>& argv, const std::string& cwd = {});

}  // namespace fq::platform
