// The git command runner: finds the git executable, starts every git child
// with fixed options and a controlled environment, and turns failures into
// CommandError values.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "base/text.h"
#include "ctx/context.h"
#include "platform/spawn.h"

namespace fq::git {

// Every push of the program sends only what the push gate scanned: the user's
// push.recurseSubmodules would push the submodules' own commits as well.
inline constexpr const char* kNoSubmodulePush = "--recurse-submodules=no";
// Given with "-c" to a diff of the work tree that compares contents (a patch,
// --numstat): git's porcelain diff writes the file times it refreshed back to
// the index, --no-optional-locks or not, and the repository watch sees that
// write as a change. Output that lists files without reading them (--raw,
// --name-status) needs the refresh, or a touched file reads as changed.
inline constexpr const char* kNoIndexRefresh = "diff.autoRefreshIndex=false";
// Given with "-c" to a for-each-ref of %(upstream:track): git counts each
// branch's ahead and behind by a walk set up from the two commits' hex names,
// and before that looks each name up as a ref under every rule, for a warning
// no one reads. A third of the listing's CPU with a thousand tracking
// branches. Only for output of full ref names: the setting also loosens
// git's own %(refname:short).
inline constexpr const char* kNoHexNameRefLookup = "core.warnAmbiguousRefs=false";

// Captured output of one command. ExitCode stays 0; the status of a failed
// command travels in its CommandError. Err is null on success.
struct [[nodiscard]] RunResult {
  std::string Stdout;
  std::string Stderr;
  int ExitCode = 0;
  fq::Err Err;

  bool ok() const { return !Err; }
};

// The failure of one git command.
class CommandError final : public ErrorNode {
 public:
  std::vector<std::string> Args;  // as the caller passed them, without the fixed prefix
  int64_t ExitCode = -1;          // real exit status, -1 when there was none
  std::string Stdout;             // trimmed, cut to 500 bytes + "…"
  std::string Stderr;             // whole, untrimmed
  fq::Err Err;                    // the context's error after a cancellation

  std::string Text() const override;
  fq::Err Unwrap() const override { return Err; }
};

struct CommandRecord {
  std::vector<std::string> Args;  // URL user information masked
  int64_t ExitCode = 0;
  std::string Stderr;  // trimmed, cut to 500 bytes + "…"
  std::chrono::nanoseconds Duration{0};
  base::SysTime At{};
  // The signal that ended git, when the runner did not stop it itself: a git
  // killed from outside, which may have left its lock files behind.
  int Signal = 0;
};

struct Info {
  std::string Path;
  std::string Version;
};

using ProgressFunc = std::function<void(std::string_view line)>;
using RecordFunc = std::function<void(const CommandRecord&)>;
// Returns false to stop reading.
using LineFunc = std::function<bool(std::string_view line)>;

// Stands in for the child process in command-builder tests: receives the
// caller's arguments and the standard input (null when there is none).
using ExecFunc = std::function<RunResult(const std::vector<std::string>& args, const std::string* input)>;
// The same, also given the runner's own environment entries (Env, with what
// Literal and RunOKEnv add), for fakes that check them.
using ExecEnvFunc = std::function<RunResult(const std::vector<std::string>& args, const std::string* input,
                                            const std::vector<std::string>& env)>;

struct runnerCache {
  std::mutex mu;
  std::string absGitDir;
};

class Stream;

// A plain record, copied freely; copies share the cache.
class Runner {
 public:
  std::string Path;
  std::string Dir;
  std::string GitDir;
  std::string WorkTree;
  std::vector<std::string> Env;
  ProgressFunc Progress;
  RecordFunc Record;
  // Test seams; when either is set, no process is started.
  ExecFunc Exec;
  ExecEnvFunc ExecEnv;

  RunResult Run(const ctx::Context& c, const std::vector<std::string>& args) const;
  RunResult RunStdin(const ctx::Context& c, std::string_view input,
                     const std::vector<std::string>& args) const;
  RunResult RunProgress(const ctx::Context& c, ProgressFunc progress,
                        const std::vector<std::string>& args) const;
  // Standard output; on failure only the error.
  Result<std::string> Output(const ctx::Context& c, const std::vector<std::string>& args) const;
  fq::Err RunOK(const ctx::Context& c, const std::vector<std::string>& args) const;
  fq::Err RunOKEnv(const ctx::Context& c, const std::vector<std::string>& extraEnv,
                   const std::vector<std::string>& args) const;
  // Hands standard output to `line` one line at a time; an early stop is success.
  fq::Err StreamStdout(const ctx::Context& c, const LineFunc& line,
                       const std::vector<std::string>& args) const;

  // Starts a command whose standard output is read on demand (see Stream).
  Result<std::unique_ptr<Stream>> Start(const ctx::Context& c, const std::vector<std::string>& args) const;

  // A copy whose commands read pathspecs literally, so a file the user chose
  // named "a*.txt" matches only itself.
  Runner Literal() const;

  // The cache shared by every copy of this runner.
  runnerCache& cache() const { return *cache_; }

  // The full argument list handed to the child (without the executable).
  std::vector<std::string> commandLine(const std::vector<std::string>& args) const;
  // The child's environment.
  std::vector<std::string> env() const;

 private:
  RunResult run(const ctx::Context& c, const std::string* input,
                const std::vector<std::string>& args) const;
  bool seamed() const { return Exec || ExecEnv; }
  RunResult runSeam(const std::vector<std::string>& args, const std::string* input) const {
    return ExecEnv ? ExecEnv(args, input, Env) : Exec(args, input);
  }

  std::shared_ptr<runnerCache> cache_ = std::make_shared<runnerCache>();
};

// A running git command whose standard output is read a piece at a time:
// between reads the child waits on its full pipe, so a long output costs only
// the part that is read. Destroying it ends a child that still runs.
class Stream {
 public:
  struct state;
  explicit Stream(std::unique_ptr<state> s);
  ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Waits for the next bytes of standard output and hands them to `bytes`;
  // false once the output has ended (then Finish says how the command ended).
  // A cancelled context leaves the child running and returns its error.
  Result<bool> Read(const ctx::Context& c, const std::function<void(std::string_view)>& bytes);
  // After the end of the output: waits for the child and returns its failure
  // as a CommandError, or nothing.
  fq::Err Finish(const ctx::Context& c);
  // Shrinks the pipe the child writes into to about `bytes`, for a reader
  // that takes a little at a time and may stop early: the child then waits
  // on the pipe soon after what was read, instead of producing (and being
  // ended with) a full pipe's worth more. Called before the first read.
  void LimitAhead(size_t bytes);

 private:
  std::unique_ptr<state> s_;
};

// Finds a working git: the preferred paths, then FERNQUILL_GIT, then the
// search path, then the usual install folders.
Result<Info> Detect(const ctx::Context& c, const std::vector<std::string>& preferred);
// The path Detect tries first, without running it: what a caller may start
// git with while Detect checks it, to be redone when Detect picks another.
std::string LikelyGit(const std::vector<std::string>& preferred);

// The URL without its user information ("https://u:p@h/x" -> "https://h/x"),
// which ends at the last "@" before the host ("https://u:p@ss@h/x" -> "https://h/x").
std::string StripURLCredentials(std::string_view url);
// False for an address with "://" whose host and port do not read one way
// ("https://u:p/w@h/x": a password with "/", or a host that is a port): such
// an address is refused rather than stored, as its user information cannot be
// told from its path. Addresses without "://" count as readable.
bool URLAuthorityReadable(std::string_view url);
// Why an address must not be stored or handed to git as a remote, or empty:
// the "ext::" and "fd::" transports run a command or talk over descriptors
// git inherited (git allows them only by its protocol policy, which the
// user's configuration can relax), and git or ssh would read an address, or
// a host, that begins with "-" as an option.
std::string RemoteAddressProblem(std::string_view url);
// The address with every "@" of its user information but the last written
// as "%40", so that git, which reads user information only up to the first
// "@" when it drops it from a message, drops all of it.
std::string EncodeURLUserAt(std::string_view url);
// The URL with its user information replaced by "***@"; other texts unchanged.
std::string redactURL(std::string_view arg);
std::vector<std::string> redactArgs(const std::vector<std::string>& args);
// Replaces the user information of every URL inside a free text (git's stderr
// echoes remote URLs).
std::string redactText(std::string_view text);

// Refuses a value from outside (revision, branch, remote, ...) that git would
// read as an option: a plain error "<what> must not start with \"-\"".
fq::Err CheckNotOption(std::string_view what, std::string_view value);
// CheckNotOption for each value; the first refusal.
fq::Err refuseOptionList(std::string_view what, const std::vector<std::string>& values);

// Put before positional revisions so that no revision reads as an option.
inline constexpr std::string_view kEndOfOptions = "--end-of-options";
inline constexpr std::string_view kLiteralPathspecsEnv = "GIT_LITERAL_PATHSPECS=1";

namespace detail {
// Candidate gathering of Detect, with its environment lookups injectable.
struct DetectSources {
  std::function<std::string(const std::string&)> getenv;
  std::function<std::string(const std::string&)> lookPath;  // "" when not found
  std::vector<std::string> installs;
};
// The candidates in the order they are tried, cleaned, each once.
std::vector<std::string> detectCandidates(const std::vector<std::string>& preferred, const DetectSources& src);
Result<Info> detectFrom(const ctx::Context& c, const std::vector<std::string>& preferred,
                        const DetectSources& src);
DetectSources systemSources();
// True for a command that only reads (status, diff, log, ...) and does not
// say --no-optional-locks itself: the runner adds it before the command.
bool ReadOnlyCommand(const std::vector<std::string>& args);
// Cuts a text to its first 500 bytes followed by "…".
std::string cutText(std::string_view s);
// Splits stream bytes into lines: keeps 1 MiB per line, drops trailing CR/LF.
class LineSplitter {
 public:
  explicit LineSplitter(size_t cap = 1 << 20) : cap_(cap) {}
  // Feeds bytes; calls `line` for each complete line. Returns false once
  // `line` asked to stop.
  bool Feed(std::string_view bytes, const LineFunc& line);
  // Delivers a last line without a line feed.
  bool Finish(const LineFunc& line);

 private:
  bool deliver(const LineFunc& line);
  size_t cap_;
  std::string cur_;
  size_t seen_ = 0;  // bytes of the current line, kept or not
};
// Starts git with `commandLine` as its whole argument list (commandLine()
// already applied) and the runner's program, folder and environment: standard
// input on /dev/null, output and error on non-blocking pipes, the child leading
// a process group of its own. For callers that read the streams themselves.
Result<platform::Process> startChild(const Runner& r, const std::vector<std::string>& commandLine);
// Progress line cutter over standard error.
class progressWriter {
 public:
  explicit progressWriter(ProgressFunc fn) : fn_(std::move(fn)) {}
  void Write(std::string_view bytes);
  std::string stderrText() const;

 private:
  mutable std::mutex mu_;
  ProgressFunc fn_;
  std::string buf_;
  std::string pending_;
};
}  // namespace detail

}  // namespace fq::git
