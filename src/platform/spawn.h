// The one way this program starts a child process: posix_spawn with the
// streams, environment, folder and process group asked for, and a handle that
// owns the wait for it.
#pragma once

#include <signal.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "base/os.h"
#include "ctx/context.h"

namespace fq::platform {

// Where one standard stream of the child goes.
enum class Stdio {
  Null,     // /dev/null
  Pipe,     // a pipe whose other end the Process holds
  Inherit,  // ours
};

// Which process group the child joins; it decides what Kill reaches.
enum class ProcessGroup {
  Own,      // leads a group of its own: Kill ends it with everything it started
  Session,  // leads a session of its own, so it outlives our terminal too
  Shared,   // stays in ours: Kill ends the child alone
};

struct SpawnSpec {
  // Argv[0] is the program: a path, or with SearchPath a bare name looked up
  // on our PATH.
  std::vector<std::string> Argv;
  bool SearchPath = true;
  std::string Dir;                              // working folder; empty: ours
  std::optional<std::vector<std::string>> Env;  // the whole environment; none: ours
  Stdio Stdin = Stdio::Null;
  Stdio Stdout = Stdio::Null;
  Stdio Stderr = Stdio::Null;
  ProcessGroup Group = ProcessGroup::Own;
};

// How a child ended.
struct ExitStatus {
  int Code = -1;   // the exit code, -1 when it did not exit
  int Signal = 0;  // the signal that ended it, 0 when it exited

  bool Exited() const { return Signal == 0 && Code >= 0; }
  bool Success() const { return Code == 0; }
  // "exit status 3", "signal: Killed"; empty for a clean exit.
  std::string Text() const;
};

// A started child. Kill never reaches another process: it is a no-op once the
// child was reaped, and the reap happens only after a wait that leaves the id
// held (WNOWAIT), so a Kill from another thread cannot race it onto a reused id.
// A Process dropped before its child was reaped hands the child to the
// process-wide reaper (a joined thread): it runs on and is never a zombie.
class Process {
 public:
  Process();
  ~Process();
  Process(Process&&) noexcept;
  Process& operator=(Process&&) noexcept;

  int Pid() const;
  // The parent's ends of the piped streams (closed when not piped).
  base::UniqueFd& Stdin();
  base::UniqueFd& Stdout();
  base::UniqueFd& Stderr();
  // A descriptor that polls readable once the child has ended, for callers that
  // wait on it beside their pipes; -1 when none could be had.
  int PidFd();

  // Sends `sig` to the child's group, or to the child alone in ProcessGroup::Shared.
  void Kill(int sig = SIGKILL);
  // Kills the child's group and every process below the child that left it
  // (setsid, setpgid) while its parent is still in the tree; one that was
  // orphaned first is past reach. Reads /proc: for the end of a child that
  // runs the user's own commands, not for every cancel.
  void KillTree();
  // Whether the child has ended, without reaping it: its id and its group's
  // stay held, so Kill after this reaches only what is left of its group.
  bool Ended(bool block);
  // Reaps the child if it has ended.
  std::optional<ExitStatus> TryWait();
  // Waits for the end and reaps.
  ExitStatus Wait();
  // Waits for the end, kills what is left of the child's group (and what left
  // it that the child's end did not orphan) while the child's id still holds
  // the group, then reaps: for a child whose helpers must not outlive it.
  ExitStatus WaitEndingGroup();
  // Waits for the end; a context that ends first kills the child (its group)
  // and the wait goes on until it is reaped, then returns the context's error.
  Result<ExitStatus> Wait(const ctx::Context& c);
  // Waits until the child ends or the context does, whichever comes first;
  // none when the context ended first and the child runs on.
  std::optional<ExitStatus> WaitUntilDone(const ctx::Context& c);
  bool Reaped() const;

  struct State;

 private:
  friend Result<Process> Spawn(const SpawnSpec& spec);
  std::unique_ptr<State> s_;
};

// Starts the child. The signal mask is emptied and every signal reset to its
// default: this program ignores SIGPIPE and blocks SIGINT and SIGTERM in its
// threads, and no child may inherit either. The error of a failed start is a
// base::PathError with Op "pipe" or "fork/exec", the program and the errno.
Result<Process> Spawn(const SpawnSpec& spec);

// The errno of a failed Spawn, 0 when the error is of another kind.
int SpawnErrno(const Err& err);

}  // namespace fq::platform
