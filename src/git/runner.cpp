// The git command runner: child processes, environment, cancellation, records.
//
// [SECTION] text helpers   [SECTION] process   [SECTION] runner   [SECTION] streams   [SECTION] detection
#include "git/runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <stop_token>
#include <unordered_set>

#include "base/os.h"
#include "base/text.h"
#include "platform/spawn.h"

// Runs git as a child process and turns its output, exit status and cancellation into results,
// errors and records. A Runner builds the argument list and environment, then takes one of two
// paths: run and StreamStdout go through execute, a poll loop that lives until the child ends,
// while Start hands out a Stream that the caller reads piece by piece and then finishes. When the
// test seam is set, these paths answer from it without a process. Addresses are masked before
// arguments and messages reach a record or an error text. Detection probes candidate programs with
// the same execute loop.
extern char** environ;

namespace fq::git {

namespace {

// Counted in bytes, after trimming; cutText applies it to the output kept in records and errors.
constexpr size_t kCut = 500;
constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
// How long execute goes on after the child has ended or was killed. A grandchild may have
// inherited the pipes and keep them open, so end of file alone cannot be waited for.
constexpr auto kWaitDelay = std::chrono::seconds(2);
// Applies to each candidate separately, as probe makes a new timeout context for every program it
// tries.
constexpr auto kProbeLimit = std::chrono::seconds(5);
constexpr size_t kReadBuf = 64 * 1024;

// Placed before the command, where git expects "-c". They keep the output parseable whatever the
// user's configuration says: paths with non-ASCII characters unquoted, no colour codes, no
// detached HEAD advice. The editor is the command "true", which succeeds at once, so a command
// that opens one does not hang.
const std::vector<std::string>& fixedOptions() {
  static const std::vector<std::string> opts = {
      "-c", "core.quotepath=false", "-c", "color.ui=false", "-c", "advice.detachedHead=false",
      "-c", "core.editor=true",     "-c", "core.longpaths=true"};
  return opts;
}

// Inherited variables that would point git at another repository, index or object store than the
// directory the runner was given, and those that forcedEntries sets again. A caller can still pass
// any of them through Env, as the filter looks at the inherited environment alone.
const std::unordered_set<std::string>& droppedNames() {
  static const std::unordered_set<std::string> names = {
      "GIT_DIR",          "GIT_WORK_TREE",
      "GIT_COMMON_DIR",   "GIT_INDEX_FILE",
      "GIT_OBJECT_DIRECTORY", "GIT_ALTERNATE_OBJECT_DIRECTORIES",
      "GIT_PREFIX",       "GIT_CEILING_DIRECTORIES",
      "GIT_TERMINAL_PROMPT", "GIT_PAGER",
      "LC_ALL",           "LANG"};
  return names;
}

// No password prompt and no pager, as nobody sits at a terminal to answer them, and the C locale,
// so messages come in the untranslated wording.
const std::vector<std::string>& forcedEntries() {
  static const std::vector<std::string> e = {"GIT_TERMINAL_PROMPT=0", "GIT_PAGER=cat", "LC_ALL=C",
                                             "LANG=C"};
  return e;
}

// The runner writes patches to git's standard input; a git that exits early
// must give us EPIPE, not kill the whole program.
void ignoreSigpipe() {
  // The setting holds for the whole process, and once is enough: execute and Start call this again
  // at no cost.
  static std::once_flag once;
  std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}
// Runs the call during static initialisation, so the signal is normally ignored before the first
// command; the variable exists for that effect alone.
[[maybe_unused]] const bool kSigpipeIgnored = (ignoreSigpipe(), true);

// An entry without "=" is its own name: find gives npos, and substr then takes the whole text.
std::string envName(std::string_view entry) {
  auto eq = entry.find('=');
  return std::string(entry.substr(0, eq));
}

// Later entries win; names compared exactly, as the Linux environment does.
std::vector<std::string> dedupEnv(const std::vector<std::string>& in) {
  // Walks from the back so the last entry of a name is met first, then restores the order. {"A=1",
  // "B=2", "A=3"} is collected as A=3, B=2 and comes out as {"B=2", "A=3"}.
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (auto it = in.rbegin(); it != in.rend(); ++it) {
    if (seen.insert(envName(*it)).second) out.push_back(*it);
  }
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace

// [SECTION] text helpers

namespace detail {

// Trims before measuring, so blanks at the ends do not count. A 600-byte text comes out as 503
// bytes: the first 500 and the three of the mark.
std::string cutText(std::string_view s) {
  s = base::TrimSpace(s);
  if (s.size() <= kCut) return std::string(s);
  std::string out(s.substr(0, kCut));
  out += kEllipsis;
  return out;
}

// Ends the line gathered in cur_ across several feeds and resets both fields for the next one. The
// result is the callback's: false means it wants no more lines.
bool LineSplitter::deliver(const LineFunc& line) {
  while (!cur_.empty() && (cur_.back() == '\r' || cur_.back() == '\n')) cur_.pop_back();
  bool more = line(cur_);
  cur_.clear();
  seen_ = 0;
  return more;
}

// Splits chunks that may break anywhere, keeping an unfinished line in cur_ for the next call. Fed
// "ab\ncd" and then "e\n", it delivers "ab" and then "cde". The views given to the callback are
// valid during the call alone. After a false return the rest of the chunk is dropped, so feeding
// must not go on.
bool LineSplitter::Feed(std::string_view bytes, const LineFunc& line) {
  while (!bytes.empty()) {
    auto nl = bytes.find('\n');
    std::string_view part = nl == std::string_view::npos ? bytes : bytes.substr(0, nl);
    // The direct path needs a finished line that starts in this chunk (seen_ is 0) and fits the
    // cap; any other line is gathered below.
    if (nl != std::string_view::npos && seen_ == 0 && part.size() <= cap_) {
      // A whole line inside the bytes goes out as it lies there: a scan reads
      // millions of them, and each copy cost it as much as its own checks.
      while (!part.empty() && part.back() == '\r') part.remove_suffix(1);
      if (!line(part)) return false;
      bytes.remove_prefix(nl + 1);
      continue;
    }
    // Keeps the first cap_ bytes of a line and discards the rest, so one endless line cannot fill
    // the memory. With a cap of 10, parts of 8 and 5 bytes store 8 and then 2.
    if (cur_.size() < cap_) cur_.append(part.substr(0, std::min(part.size(), cap_ - cur_.size())));
    // Counts dropped bytes as well, so a line already begun is not mistaken for a new one, even
    // when nothing of it was stored.
    seen_ += part.size();
    if (nl == std::string_view::npos) return true;
    if (!deliver(line)) return false;
    bytes.remove_prefix(nl + 1);
  }
  return true;
}

// Delivers a last line that had no newline. Output that ended in "\n" leaves nothing pending, so
// no empty extra line appears.
bool LineSplitter::Finish(const LineFunc& line) {
  if (seen_ == 0 && cur_.empty()) return true;
  return deliver(line);
}

// Keeps the whole text for a later error message while passing each finished piece to the
// callback. Git redraws progress with "\r", so that ends a piece as "\n" does: "10%\r20%\r30"
// reports 10% and 20%, and 30 waits in pending_ for its separator. The callback runs with the lock
// held.
void progressWriter::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  buf_.append(bytes);
  pending_.append(bytes);
  for (;;) {
    auto sep = pending_.find_first_of("\r\n");
    if (sep == std::string::npos) break;
    std::string text(base::TrimSpace(std::string_view(pending_).substr(0, sep)));
    pending_.erase(0, sep + 1);
    // "\r\n" yields an empty piece between its two characters, which is skipped here.
    if (!text.empty() && fn_) fn_(text);
  }
}

std::string progressWriter::stderrText() const {
  std::lock_guard lock(mu_);
  return buf_;
}

}  // namespace detail

namespace {

// Host and port as one reading gives them: a name or a bracketed address,
// then nothing or ":" and digits, or nothing at all ("file:///x").
bool hostPortReadable(std::string_view hp) {
  if (hp.empty()) return true;
  for (unsigned char ch : hp) {
    if (ch <= 0x20 || ch == 0x7F || ch == '\\') return false;
  }
  std::string_view port;
  // A bracketed address holds colons of its own, so the port is looked for only after the closing
  // bracket: "[::1]:80" gives the port 80.
  if (hp.front() == '[') {
    const auto close = hp.find(']');
    if (close == std::string_view::npos) return false;
    const std::string_view rest = hp.substr(close + 1);
    if (rest.empty()) return true;
    if (rest.front() != ':') return false;
    port = rest.substr(1);
  } else {
    if (hp.find_first_of("[]") != std::string_view::npos) return false;
    const auto colon = hp.find(':');
    if (colon == std::string_view::npos) return true;
    // A port without a host, as in ":80", does not count as readable.
    if (colon == 0) return false;
    port = hp.substr(colon + 1);
  }
  // An empty port passes, so "host:" reads the same way as "host". A second colon fails, because
  // it lands in the port text.
  return std::all_of(port.begin(), port.end(), [](unsigned char ch) { return ch >= '0' && ch <= '9'; });
}

// The user information of an address with "://": from `start` up to `at`,
// the last "@" before the end of the authority (the first "/", "?" or "#"),
// as a password may hold "@" but a host never does. An authority whose host
// and port do not read one way may hide user information past a "/" of a
// password: `at` is then the last "@" of the whole address.
struct urlAuthority {
  // False without "://", and then the other fields keep their defaults; callers check it, together
  // with `at`, before they cut the text.
  bool found = false;
  size_t start = 0;
  // Stays npos when there is no user information.
  size_t at = std::string_view::npos;
  bool readable = true;
};

urlAuthority readAuthority(std::string_view url) {
  urlAuthority a;
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return a;
  a.found = true;
  a.start = scheme + 3;
  size_t end = url.find_first_of("/?#", a.start);
  if (end == std::string_view::npos) end = url.size();
  const std::string_view auth = url.substr(a.start, end - a.start);
  const auto at = auth.rfind('@');
  if (at != std::string_view::npos) a.at = a.start + at;
  a.readable = hostPortReadable(at == std::string_view::npos ? auth : auth.substr(at + 1));
  if (!a.readable) {
    const auto last = url.rfind('@');
    // An "@" before the authority is no user information of it, and taking it would put `at` ahead
    // of `start`.
    if (last != std::string_view::npos && last >= a.start) a.at = last;
  }
  return a;
}

}  // namespace

std::string redactURL(std::string_view arg) {
  const urlAuthority a = readAuthority(arg);
  if (!a.found || a.at == std::string_view::npos) return std::string(arg);
  std::string out(arg.substr(0, a.start));
  out += "***@";
  out += arg.substr(a.at + 1);
  return out;
}

std::string StripURLCredentials(std::string_view url) {
  const urlAuthority a = readAuthority(url);
  if (!a.found || a.at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, a.start));
  out += url.substr(a.at + 1);
  return out;
}

// Also true for text without "://", as there is no authority to misread.
bool URLAuthorityReadable(std::string_view url) { return readAuthority(url).readable; }

namespace {

// The transport an address names the way git reads it: a scheme of letters,
// digits, "+", "-" and "." followed by "::" (a remote helper) or "://".
std::string_view addressTransport(std::string_view url) {
  // A scheme has to begin with a letter, so paths such as "/srv/x" and "./x" name no transport.
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url.front()))) return {};
  size_t n = 1;
  while (n < url.size()) {
    const unsigned char ch = static_cast<unsigned char>(url[n]);
    if (!std::isalnum(ch) && ch != '+' && ch != '-' && ch != '.') break;
    ++n;
  }
  const std::string_view rest = url.substr(n);
  // A single colon is the "host:path" form and names no transport, so "host:path" gives an empty
  // view while "ext::x" gives "ext".
  if (rest.substr(0, 2) == "::" || rest.substr(0, 3) == "://") return url.substr(0, n);
  return {};
}

// The host of a "scheme://" or "[user@]host:path" address; empty for a local path.
std::string_view addressHost(std::string_view url) {
  std::string_view rest;
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
  } else {
    const auto colon = url.find(':');
    // A slash before the first colon makes it a local path, as in "./a:b", which is how git tells
    // the two apart.
    if (colon == std::string_view::npos || url.substr(0, colon).find('/') != std::string_view::npos) return {};
    rest = url.substr(0, colon);
  }
  // The name before the "@" is not part of the host: "git@h:p" gives "h". For the "host:path" form
  // the port or path is already cut off; with a scheme a ":port" stays on the end, which does not
  // matter for looking at the first character.
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') rest.remove_prefix(1);
  return rest;
}

}  // namespace

std::string RemoteAddressProblem(std::string_view url) {
  const std::string transport = base::ToLowerASCII(addressTransport(url));
  if (transport == "ext" || transport == "fd") {
    return "the " + transport + ":: transport runs commands: such addresses are not allowed";
  }
  if (!url.empty() && url.front() == '-') return "an address cannot begin with \"-\"";
  const std::string_view host = addressHost(url);
  if (!host.empty() && host.front() == '-') return "the host of an address cannot begin with \"-\"";
  return {};
}

std::string EncodeURLUserAt(std::string_view url) {
  const urlAuthority a = readAuthority(url);
  if (!a.found || !a.readable || a.at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, a.start));
  for (char ch : url.substr(a.start, a.at - a.start)) {
    if (ch == '@') {
      out += "%40";
    } else {
      out += ch;
    }
  }
  // Starts at the separator itself, so that "@" is copied unencoded.
  out += url.substr(a.at);
  return out;
}

std::vector<std::string> redactArgs(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const auto& a : args) out.push_back(redactURL(a));
  return out;
}

std::string redactText(std::string_view text) {
  std::string out;
  size_t i = 0;
  for (;;) {
    auto scheme = text.find("://", i);
    if (scheme == std::string_view::npos) break;
    size_t start = scheme + 3;
    // User information ends at the last "@" before any character that ends
    // a host: a password may hold "@" itself.
    size_t j = start, at = std::string_view::npos;
    // Quotes and blanks end the search too, since git's messages often put an address between
    // quotes and an "@" further along the sentence is no part of it.
    while (j < text.size() && text[j] != '/' && text[j] != '\'' && text[j] != '"' &&
           !std::isspace(static_cast<unsigned char>(text[j]))) {
      if (text[j] == '@') at = j;
      ++j;
    }
    out.append(text.substr(i, start - i));
    if (at != std::string_view::npos && at > start) {
      out += "***@";
      i = at + 1;
    } else {
      i = start;
    }
  }
  out.append(text.substr(i));
  return out;
}

// Trims before looking, so " -x" is refused as well. Null means the value may be used; `what`
// opens the message the user reads.
Err CheckNotOption(std::string_view what, std::string_view value) {
  if (base::HasPrefix(base::TrimSpace(value), "-"))
    return NewError(std::string(what) + " must not start with \"-\"");
  return nullptr;
}

// Stops at the first offending value, and an empty list passes.
Err refuseOptionList(std::string_view what, const std::vector<std::string>& values) {
  for (const auto& v : values) {
    if (Err e = CheckNotOption(what, v)) return e;
  }
  return nullptr;
}

// Picks the first source that says something: standard error, then standard output (some git
// commands explain a failure there), then the cause, such as "exit status 1". Args is stored as it
// was given, so masking happens here, when the text is made.
std::string CommandError::Text() const {
  std::string detail(base::TrimSpace(Stderr));
  if (detail.empty()) detail = Stdout;
  if (detail.empty() && Err) detail = Err.Text();
  return "git " + base::Join(redactArgs(Args), " ") + ": " + redactText(detail);
}

// [SECTION] process

namespace {

// What spawnChild and execute need for one child. The callbacks get views into a read buffer that
// the next read overwrites, so they must copy what they keep.
struct spawnSpec {
  std::string path;
  std::vector<std::string> args;  // without the program name
  std::vector<std::string> env;
  std::string dir;
  // Not owned: the text must outlive execute. Null means /dev/null, while an empty string means a
  // pipe that is closed at once.
  const std::string* input = nullptr;
  bool killGroup = true;
  std::function<bool(std::string_view)> onStdout;  // false: stop reading
  std::function<void(std::string_view)> onStderr;
};

// What execute saw, with no judgement of it; outcomeError turns it into a cause. `started` false
// means startErr is the reason and the rest holds defaults.
struct execOutcome {
  bool started = false;
  Err startErr;
  bool exited = false;    // exited normally
  int exitCode = -1;      // -1 without an exit status
  int signal = 0;
  // The child ended, but a pipe was still open when the wait ran out, so the output may be
  // incomplete.
  bool waitDelay = false;
  bool stoppedEarly = false;
  bool readFailed = false;
};

using Fd = base::UniqueFd;

Err errnoError(const std::string& prefix, int e) { return NewError(prefix + ": " + std::strerror(e)); }

// Adds the flag to those already set. Without it a read in the poll loops could block and leave
// cancellation unnoticed.
void setNonBlocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// The spawner's start failure in the runner's own words.
Err startError(const Err& e, const std::string& path) {
  // Code 0 means the error carries no errno, so it is passed on as it came.
  const int code = platform::SpawnErrno(e);
  if (code == 0) return e;
  const auto* pe = e.As<base::PathError>();
  return errnoError(pe->Op == "pipe" ? std::string("pipe") : "fork/exec " + path, code);
}

// Starts the child with its standard streams on pipes (standard input on
// /dev/null without an input) and the read ends non-blocking.
Err spawnChild(const spawnSpec& spec, platform::Process& child) {
  platform::SpawnSpec ps;
  ps.Argv.reserve(spec.args.size() + 1);
  // The program path is also the first argument, as programs expect; spec.args leaves it out.
  ps.Argv.push_back(spec.path);
  ps.Argv.insert(ps.Argv.end(), spec.args.begin(), spec.args.end());
  ps.Env = spec.env;
  ps.Dir = spec.dir;
  ps.Stdin = spec.input ? platform::Stdio::Pipe : platform::Stdio::Null;
  ps.Stdout = platform::Stdio::Pipe;
  ps.Stderr = platform::Stdio::Pipe;
  ps.Group = spec.killGroup ? platform::ProcessGroup::Own : platform::ProcessGroup::Shared;
  auto started = platform::Spawn(ps);
  if (!started.ok()) return startError(started.error(), spec.path);
  child = std::move(*started);
  setNonBlocking(child.Stdout().get());
  setNonBlocking(child.Stderr().get());
  // The write end too: a large input written in one blocking call could fill the pipe while git
  // itself waits for its output to be read, and neither side would move.
  if (child.Stdin().open()) setNonBlocking(child.Stdin().get());
  return nullptr;
}

// The exit code is copied for a normal exit alone, so a killed child keeps the default -1.
void fillOutcome(execOutcome& o, const platform::ExitStatus& st) {
  o.exited = st.Exited();
  if (o.exited) o.exitCode = st.Code;
  o.signal = st.Signal;
}

// Feeds standard input, reads both outputs and watches for the child's end and for cancellation in
// one loop. Both outputs have to be served together, since a child blocked on a full standard
// error pipe would stop writing standard output too. The loop ends when the child is reaped and
// both outputs are closed, or when the deadline passes.
execOutcome execute(const ctx::Context& c, const spawnSpec& spec) {
  ignoreSigpipe();
  execOutcome out;
  // A context that is already over starts no child.
  if (Err e = c.Error()) {
    out.startErr = e;
    return out;
  }
  platform::Process child;
  if (Err e = spawnChild(spec, child)) {
    out.startErr = e;
    return out;
  }
  out.started = true;
  Fd& outR = child.Stdout();
  Fd& errR = child.Stderr();
  Fd& inW = child.Stdin();

  const int pidfd = child.PidFd();
  // A stop request comes from another thread and cannot interrupt poll by itself; writing to this
  // descriptor wakes it.
  Fd cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // Declared after cancelFd, so it is destroyed first: its destructor waits for a running
  // callback, which therefore does not meet a closed descriptor.
  std::stop_callback onStop(c.Done(), [&] {
    uint64_t one = 1;
    if (cancelFd.open()) [[maybe_unused]] auto n = ::write(cancelFd.get(), &one, sizeof one);
  });

  auto kill = [&] { child.Kill(SIGKILL); };

  bool reaped = false;
  platform::ExitStatus status;
  bool cancelled = false;
  // Unset while the child runs normally, so a long command has no time limit of its own. The end
  // of the child or a cancel sets it, whichever comes first, and it is not moved afterwards.
  std::optional<ctx::Clock::time_point> deadline;
  size_t inOff = 0;
  char buf[kReadBuf];

  // Collects the exit status, either waiting for it or just asking. Once the child is gone nobody
  // reads its input, so that pipe is closed, and the time for draining the outputs starts.
  auto reap = [&](bool block) {
    std::optional<platform::ExitStatus> ended = block ? child.Wait() : child.TryWait();
    if (ended) {
      status = *ended;
      reaped = true;
      if (inW.open()) inW.reset();
      if (!deadline) deadline = ctx::Clock::now() + kWaitDelay;
    }
  };

  // Goes on after the child has ended, because the pipes can still hold its last output.
  while (!reaped || outR.open() || errR.open()) {
    if (deadline && ctx::Clock::now() >= *deadline) {
      // Reached after a cancel when the child has not been collected within the delay; the
      // blocking wait then makes sure that a status exists.
      if (!reaped) {
        kill();
        reap(true);
      }
      if (outR.open() || errR.open()) out.waitDelay = true;
      outR.reset();
      errR.reset();
      break;
    }
    // At most five entries: two outputs, the input, the process and the cancel descriptor. The
    // index of an entry left out stays -1, and the checks below test for that.
    pollfd fds[5];
    int n = 0;
    int iOut = -1, iErr = -1, iIn = -1, iPid = -1, iCancel = -1;
    if (outR.open()) fds[iOut = n++] = {outR.get(), POLLIN, 0};
    if (errR.open()) fds[iErr = n++] = {errR.get(), POLLIN, 0};
    if (inW.open()) fds[iIn = n++] = {inW.get(), POLLOUT, 0};
    if (!reaped && pidfd >= 0) fds[iPid = n++] = {pidfd, POLLIN, 0};
    if (!cancelled && cancelFd.open()) fds[iCancel = n++] = {cancelFd.get(), POLLIN, 0};
    int timeout = -1;
    // Without a process descriptor poll cannot report the child's end, so the loop wakes every 10
    // ms to ask.
    if (!reaped && pidfd < 0) timeout = 10;
    if (deadline) {
      // The cast rounds down, so 0.4 ms left would become 0 and the loop would spin; adding 1
      // makes it sleep past the deadline instead.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - ctx::Clock::now()).count() + 1;
      timeout = timeout < 0 ? static_cast<int>(left) : std::min(timeout, static_cast<int>(left));
    }
    int pr = ::poll(fds, n, timeout);
    if (pr < 0 && errno != EINTR) break;
    // Looked at before the reads, so a child that writes without pause cannot delay its own kill.
    // `cancelled` keeps this to one time and takes the descriptor, which stays readable, out of
    // the next polls.
    if (!cancelled && (c.IsDone() || (iCancel >= 0 && fds[iCancel].revents))) {
      cancelled = true;
      kill();
      if (!deadline) deadline = ctx::Clock::now() + kWaitDelay;
    }
    if (iOut >= 0 && fds[iOut].revents) {
      ssize_t r = ::read(outR.get(), buf, sizeof buf);
      if (r > 0) {
        // A false answer closes the pipe but does not kill: git notices at its next write, and the
        // loop still waits for it to end.
        if (spec.onStdout && !spec.onStdout(std::string_view(buf, r))) {
          out.stoppedEarly = true;
          outR.reset();
        }
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        // End of file and a failed read both close the pipe, but after a failure the last piece
        // may be torn; StreamStdout then leaves its unfinished line out.
        if (r < 0) out.readFailed = true;
        outR.reset();
      }
    }
    if (iErr >= 0 && fds[iErr].revents) {
      ssize_t r = ::read(errR.get(), buf, sizeof buf);
      if (r > 0) {
        if (spec.onStderr) spec.onStderr(std::string_view(buf, r));
      } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
        errR.reset();
      }
    }
    if (iIn >= 0 && inW.open() && fds[iIn].revents) {
      // The reader has closed its end, so the rest of the input is dropped. That is no failure by
      // itself; the exit status decides.
      if (fds[iIn].revents & (POLLERR | POLLHUP)) {
        inW.reset();
      } else {
        const std::string& in = *spec.input;
        ssize_t w = inOff < in.size() ? ::write(inW.get(), in.data() + inOff, in.size() - inOff) : 0;
        // A write may take only part, so the offset moves by what was accepted and the next round
        // goes on from there.
        if (w > 0) inOff += w;
        // Closing the pipe is what tells git that the input is complete; a command reading to the
        // end would wait forever without it.
        if (inOff >= in.size() || (w < 0 && errno != EAGAIN && errno != EINTR)) inW.reset();
      }
    }
    // Comes after the reads. With a process descriptor it asks only once that has fired, without
    // one on every round.
    if (!reaped && (iPid < 0 || fds[iPid].revents)) reap(false);
    if (inW.open() && spec.input->empty()) inW.reset();
  }
  // Needed after the break on a failed poll, so that a status is there to report.
  if (!reaped) reap(true);
  fillOutcome(out, status);
  return out;
}

// The cause of a failed run, or none.
Err outcomeError(const execOutcome& o) {
  if (!o.started) return o.startErr;
  if (o.signal) return NewError(std::string("signal: ") + ::strsignal(o.signal));
  if (o.exited && o.exitCode != 0) return NewError("exit status " + std::to_string(o.exitCode));
  if (o.waitDelay) return NewError("wait delay expired before git closed its output");
  return nullptr;
}

// Gives -1 for a child that never started or was ended by a signal.
int64_t outcomeExitCode(const execOutcome& o) {
  if (o.started && o.exited) return o.exitCode;
  return -1;
}

}  // namespace

// [SECTION] runner

namespace {

// Commands that only read, in every form the program runs them. Some of them
// refresh the index on the side when they can take its lock (status, diff,
// describe): that write is a change the repository watch sees, and the
// reload it causes reads again and writes again.
bool readsOnly(std::string_view cmd, std::string_view sub) {
  static const std::unordered_set<std::string_view> reads = {
      "status",   "diff",         "diff-files", "diff-index", "diff-tree",  "describe",     "log",
      "show",     "whatchanged",  "shortlog",   "blame",      "grep",       "ls-files",     "ls-tree",
      "rev-parse", "rev-list",    "cat-file",   "for-each-ref", "show-ref", "name-rev",     "merge-base",
      "range-diff", "cherry",     "check-ignore", "check-attr", "count-objects"};
  if (reads.count(cmd)) return true;
  // These commands read or write depending on the word after them: "stash list" reads, while a
  // bare "stash" changes the working tree and so gives false.
  if (cmd == "stash") return sub == "list" || sub == "show";
  if (cmd == "worktree") return sub == "list";
  if (cmd == "submodule") return sub == "status" || sub == "summary";
  return false;
}

}  // namespace

// Skips the global options to find the command word. For {"-c", "a=b", "status"} the index goes
// from 0 to 2 and lands on "status". Only options to skip, or no arguments at all, give false,
// which leaves the command line as it is.
bool detail::ReadOnlyCommand(const std::vector<std::string>& args) {
  size_t i = 0;
  while (i < args.size() && !args[i].empty() && args[i][0] == '-') {
    if (args[i] == "--no-optional-locks") return false;  // the caller said so already
    // The options before the command that take their value as the next argument.
    i += args[i] == "-c" || args[i] == "-C" ? 2 : 1;
  }
  if (i >= args.size()) return false;
  const std::string_view sub = i + 1 < args.size() ? std::string_view(args[i + 1]) : std::string_view();
  return readsOnly(args[i], sub);
}

// The order matters: global options must come before the command, so the caller's arguments go
// last and may begin with global options of their own.
std::vector<std::string> Runner::commandLine(const std::vector<std::string>& args) const {
  std::vector<std::string> out;
  // 13 is the most that can be added: two directories, ten fixed words and the lock option.
  out.reserve(args.size() + 13);
  if (!GitDir.empty()) out.push_back("--git-dir=" + GitDir);
  if (!WorkTree.empty()) out.push_back("--work-tree=" + WorkTree);
  const auto& fixed = fixedOptions();
  out.insert(out.end(), fixed.begin(), fixed.end());
  // Commands that write take their locks as before; only the side writes of a
  // read are left out.
  if (detail::ReadOnlyCommand(args)) out.emplace_back("--no-optional-locks");
  out.insert(out.end(), args.begin(), args.end());
  return out;
}

std::vector<std::string> Runner::env() const {
  std::vector<std::string> out;
  const auto& dropped = droppedNames();
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (dropped.count(envName(entry))) continue;
    out.emplace_back(entry);
  }
  const auto& forced = forcedEntries();
  out.insert(out.end(), forced.begin(), forced.end());
  // Added last, and dedupEnv keeps the last of a name, so the runner's own Env wins over the
  // forced entries as well.
  out.insert(out.end(), Env.begin(), Env.end());
  return dedupEnv(out);
}

// The common path of the Run, Output and RunOK families: it collects both outputs in memory and
// returns them even when the command failed, with the cause in Err.
RunResult Runner::run(const ctx::Context& c, const std::string* input,
                      const std::vector<std::string>& args) const {
  // The seam's answer does not look at the context, so a finished one is checked here and wrapped
  // in a CommandError, as a real run would do it.
  if (seamed()) {
    if (Err e = c.Error()) {
      RunResult r;
      auto ce = std::make_shared<CommandError>();
      ce->Args = args;
      ce->Err = e;
      r.Err = fq::Err(std::move(ce));
      return r;
    }
    return runSeam(args, input);
  }
  RunResult res;
  spawnSpec spec;
  spec.path = Path.empty() ? "git" : Path;
  spec.args = commandLine(args);
  spec.env = env();
  spec.dir = Dir;
  spec.input = input;
  spec.onStdout = [&](std::string_view b) {
    res.Stdout.append(b);
    return true;
  };
  // Lives outside the branch because the callback refers to it for as long as execute runs.
  std::optional<detail::progressWriter> pw;
  if (Progress) {
    pw.emplace(Progress);
    spec.onStderr = [&](std::string_view b) { pw->Write(b); };
  } else {
    spec.onStderr = [&](std::string_view b) { res.Stderr.append(b); };
  }
  auto start = std::chrono::steady_clock::now();
  execOutcome o = execute(c, spec);
  auto elapsed = std::chrono::steady_clock::now() - start;
  if (pw) res.Stderr = pw->stderrText();

  Err cause = outcomeError(o);
  int64_t code = cause ? outcomeExitCode(o) : 0;
  // A cancelled child ends by SIGKILL; the context's own error replaces that, so callers see the
  // cancel or timeout. A command that succeeded before the cancel took effect stays a success.
  if (cause && c.IsDone()) cause = c.Error();
  // Commands cut short by their context leave no record, as their status says nothing about git.
  if (Record && !c.IsDone()) {
    CommandRecord rec;
    rec.Args = redactArgs(args);
    rec.ExitCode = code;
    rec.Stderr = redactText(detail::cutText(res.Stderr));
    rec.Duration = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
    rec.At = std::chrono::system_clock::now();
    // SIGPIPE means that the reader went away first, which is an ordinary end for a command whose
    // output was not wanted to the last byte.
    rec.Signal = o.stoppedEarly || o.signal == SIGPIPE ? 0 : o.signal;
    Record(rec);
  }
  if (cause) {
    auto ce = std::make_shared<CommandError>();
    ce->Args = args;
    ce->ExitCode = code;
    ce->Stdout = redactText(detail::cutText(res.Stdout));
    ce->Stderr = redactText(res.Stderr);
    ce->Err = cause;
    res.Err = fq::Err(std::move(ce));
  }
  return res;
}

RunResult Runner::Run(const ctx::Context& c, const std::vector<std::string>& args) const {
  return run(c, nullptr, args);
}

RunResult Runner::RunStdin(const ctx::Context& c, std::string_view input,
                           const std::vector<std::string>& args) const {
  // The view becomes a string that lives until run returns, because execute keeps a pointer to it.
  std::string in(input);
  return run(c, &in, args);
}

RunResult Runner::RunProgress(const ctx::Context& c, ProgressFunc progress,
                              const std::vector<std::string>& args) const {
  // The method is const, so the callback goes on a copy and does not stay with this runner.
  Runner copy = *this;
  copy.Progress = std::move(progress);
  return copy.run(c, nullptr, args);
}

Result<std::string> Runner::Output(const ctx::Context& c, const std::vector<std::string>& args) const {
  RunResult r = run(c, nullptr, args);
  if (r.Err) return r.Err;
  return std::move(r.Stdout);
}

Err Runner::RunOK(const ctx::Context& c, const std::vector<std::string>& args) const {
  return run(c, nullptr, args).Err;
}

Err Runner::RunOKEnv(const ctx::Context& c, const std::vector<std::string>& extraEnv,
                     const std::vector<std::string>& args) const {
  Runner copy = *this;
  // Appended behind the runner's own entries, so an extra variable wins over one of the same name.
  copy.Env.insert(copy.Env.end(), extraEnv.begin(), extraEnv.end());
  return copy.run(c, nullptr, args).Err;
}

Runner Runner::Literal() const {
  Runner copy = *this;
  copy.Env.emplace_back(kLiteralPathspecsEnv);
  return copy;
}

// Hands out standard output line by line without keeping it. A callback that returns false ends
// the run with success, whatever git's status is, since closing the pipe early can itself make git
// fail.
Err Runner::StreamStdout(const ctx::Context& c, const LineFunc& line,
                         const std::vector<std::string>& args) const {
  if (seamed()) {
    if (Err e = c.Error()) return e;
    RunResult r = runSeam(args, nullptr);
    detail::LineSplitter sp;
    if (sp.Feed(r.Stdout, line)) {
      if (!sp.Finish(line)) return nullptr;
    } else {
      return nullptr;
    }
    return r.Err;
  }
  std::string stderrBuf;
  detail::LineSplitter splitter;
  bool stopped = false;
  spawnSpec spec;
  spec.path = Path.empty() ? "git" : Path;
  spec.args = commandLine(args);
  spec.env = env();
  spec.dir = Dir;
  spec.onStdout = [&](std::string_view b) {
    // `stopped` separates the caller's wish to end from a real failure further down.
    if (!splitter.Feed(b, line)) stopped = true;
    return !stopped;
  };
  spec.onStderr = [&](std::string_view b) { stderrBuf.append(b); };
  auto start = std::chrono::steady_clock::now();
  execOutcome o = execute(c, spec);
  if (!o.started) return o.startErr;
  // The unfinished last line is delivered only after a full read; after a stop, a failed read or a
  // cancel it could be half a line.
  if (!stopped && !o.readFailed && !c.IsDone()) stopped = !splitter.Finish(line);
  auto elapsed = std::chrono::steady_clock::now() - start;

  Err cause = outcomeError(o);
  int64_t code = cause ? outcomeExitCode(o) : 0;
  if (Record && !c.IsDone()) {
    CommandRecord rec;
    rec.Args = redactArgs(args);
    rec.ExitCode = code;
    rec.Stderr = redactText(detail::cutText(stderrBuf));
    rec.Duration = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
    rec.At = std::chrono::system_clock::now();
    rec.Signal = o.stoppedEarly || o.signal == SIGPIPE ? 0 : o.signal;
    Record(rec);
  }
  // Cancellation goes before every other result: the lines delivered so far may not be all of
  // them.
  if (c.IsDone()) return c.Error();
  if (stopped || !cause) return nullptr;
  auto ce = std::make_shared<CommandError>();
  ce->Args = args;
  ce->ExitCode = code;
  ce->Stderr = redactText(stderrBuf);
  ce->Err = cause;
  return fq::Err(std::move(ce));
}

namespace detail {

// Takes the complete command line as given, without adding the fixed options, and leaves reading
// and waiting to the caller. The environment is still the runner's filtered one.
Result<platform::Process> startChild(const Runner& r, const std::vector<std::string>& commandLine) {
  spawnSpec spec;
  spec.path = r.Path.empty() ? "git" : r.Path;
  spec.args = commandLine;
  spec.env = r.env();
  spec.dir = r.Dir;
  platform::Process child;
  if (Err e = spawnChild(spec, child)) return e;
  return child;
}

}  // namespace detail

// [SECTION] streams

struct Stream::state {
  std::vector<std::string> args;
  RecordFunc record;
  std::optional<RunResult> fake;  // the test seam's whole answer, not yet handed out
  platform::Process child;
  bool ended = false;
  Fd outR, errR;
  // The descriptor a cancelled context wakes the wait on, made at the first
  // wait and kept: a log read page after page waits thousands of times, and
  // a descriptor made and closed for each wait cost as much as the reading.
  Fd cancelFd;
  std::string stderrText;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  // Reads until the pipe is empty (EAGAIN) or closed. In Finish the descriptor is made blocking
  // first, so the same loop then runs to the end of file.
  void drainStderr() {
    char buf[kReadBuf];
    while (errR.open()) {
      ssize_t r = ::read(errR.get(), buf, sizeof buf);
      if (r > 0) {
        stderrText.append(buf, static_cast<size_t>(r));
        continue;
      }
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 && errno == EAGAIN) return;
      errR.reset();
    }
  }
  void kill() {
    // Nothing to do when no child was started, as with the seam, or when Finish has already
    // collected it.
    if (child.Pid() <= 0 || child.Reaped()) return;
    child.Kill(SIGKILL);
    // Waits after the kill so that no zombie process stays behind.
    child.Wait();
  }
};

Stream::Stream(std::unique_ptr<state> s) : s_(std::move(s)) {}

// Sets the capacity of the pipe, and with it how far git can run ahead of a slow reader before it
// blocks. It does nothing once the output is closed.
void Stream::LimitAhead(size_t bytes) {
  // Refused (EBUSY) when the pipe already holds more: then it stays as it is.
  if (s_->outR.open()) (void)::fcntl(s_->outR.get(), F_SETPIPE_SZ, static_cast<int>(bytes));
}

// A stream dropped halfway kills its child, so leaving early needs no call to Finish; a moved-from
// stream has no state to end.
Stream::~Stream() {
  if (s_) s_->kill();
}

// Gives one chunk per call: true after handing bytes over, false at the end, and false again on
// later calls. Chunks break anywhere, not at line ends. False does not say whether git succeeded;
// Finish does. The context belongs to this call, so another read may bring another one.
Result<bool> Stream::Read(const ctx::Context& c, const std::function<void(std::string_view)>& bytes) {
  state& s = *s_;
  if (s.ended) return false;
  if (s.fake) {
    s.ended = true;
    if (Err e = c.Error()) return e;
    if (!s.fake->Stdout.empty()) {
      bytes(s.fake->Stdout);
      return true;
    }
    return false;
  }
  char buf[kReadBuf];
  // What the pipe already holds is read without a poll: a reader that keeps
  // a log open page after page mostly finds its bytes waiting, and a wait
  // (the cancel descriptor, the poll) is set up only when there are none.
  for (;;) {
    if (Err e = c.Error()) return e;
    ssize_t r = ::read(s.outR.get(), buf, sizeof buf);
    if (r > 0) {
      bytes(std::string_view(buf, static_cast<size_t>(r)));
      return true;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno == EAGAIN) break;
    // End of file or a read error: both end the stream.
    s.ended = true;
    s.outR.reset();
    return false;
  }
  if (!s.cancelFd.open()) s.cancelFd.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  Fd& cancelFd = s.cancelFd;
  std::stop_callback onStop(c.Done(), [&] {
    uint64_t one = 1;
    if (cancelFd.open()) [[maybe_unused]] auto n = ::write(cancelFd.get(), &one, sizeof one);
  });
  for (;;) {
    if (Err e = c.Error()) return e;
    pollfd fds[3];
    int n = 0, iOut = -1, iErr = -1, iCancel = -1;
    fds[iOut = n++] = {s.outR.get(), POLLIN, 0};
    // Standard error is watched as well: if it filled up, git would block and its standard output
    // would never come.
    if (s.errR.open()) fds[iErr = n++] = {s.errR.get(), POLLIN, 0};
    if (cancelFd.open()) fds[iCancel = n++] = {cancelFd.get(), POLLIN, 0};
    // Without a cancel descriptor the wait ends every 50 ms, so the context is still checked.
    if (::poll(fds, n, cancelFd.open() ? -1 : 50) < 0 && errno != EINTR) return errnoError("poll", errno);
    if (iCancel >= 0 && fds[iCancel].revents) {
      // Emptied, so the next read's context (a page's own) does not wake on
      // the cancel of the one before; this one's end is seen above.
      uint64_t count = 0;
      [[maybe_unused]] auto r = ::read(cancelFd.get(), &count, sizeof count);
      continue;
    }
    if (iErr >= 0 && fds[iErr].revents) s.drainStderr();
    if (!fds[iOut].revents) continue;
    ssize_t r = ::read(s.outR.get(), buf, sizeof buf);
    if (r > 0) {
      bytes(std::string_view(buf, static_cast<size_t>(r)));
      return true;
    }
    if (r < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    s.ended = true;
    s.outR.reset();
    return false;
  }
}

// Ends the stream, collects the child and reports how git ended, once reading is over.
Err Stream::Finish(const ctx::Context& c) {
  state& s = *s_;
  if (s.fake) return s.fake->Err;
  // Closed before the wait: a git that is still writing then fails at its next write instead of
  // blocking on a full pipe while this waits for it.
  s.outR.reset();
  if (s.errR.open()) {
    ::fcntl(s.errR.get(), F_SETFL, ::fcntl(s.errR.get(), F_GETFL) & ~O_NONBLOCK);
    s.drainStderr();
  }
  execOutcome o;
  o.started = true;
  fillOutcome(o, s.child.Wait());
  Err cause = outcomeError(o);
  int64_t code = cause ? outcomeExitCode(o) : 0;
  if (s.record && !c.IsDone()) {
    CommandRecord rec;
    rec.Args = redactArgs(s.args);
    rec.ExitCode = code;
    rec.Stderr = redactText(detail::cutText(s.stderrText));
    rec.Duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - s.start);
    rec.At = std::chrono::system_clock::now();
    rec.Signal = o.stoppedEarly || o.signal == SIGPIPE ? 0 : o.signal;
    s.record(rec);
  }
  if (!cause) return nullptr;
  auto ce = std::make_shared<CommandError>();
  ce->Args = s.args;
  ce->ExitCode = code;
  ce->Stderr = redactText(s.stderrText);
  ce->Err = cause;
  return fq::Err(std::move(ce));
}

// The context is checked at the start and not kept: later cancels come through the one given to
// Read. The returned stream owns the child.
Result<std::unique_ptr<Stream>> Runner::Start(const ctx::Context& c, const std::vector<std::string>& args) const {
  if (Err e = c.Error()) return e;
  auto s = std::make_unique<Stream::state>();
  s->args = args;
  s->record = Record;
  if (seamed()) {
    s->fake = runSeam(args, nullptr);
    return std::make_unique<Stream>(std::move(s));
  }
  ignoreSigpipe();
  spawnSpec spec;
  spec.path = Path.empty() ? "git" : Path;
  spec.args = commandLine(args);
  spec.env = env();
  spec.dir = Dir;
  if (Err e = spawnChild(spec, s->child)) return e;
  // The read ends move from the process object to the stream, which can then close them at its own
  // time; the child is kept for killing and waiting.
  s->outR.reset(s->child.Stdout().release());
  s->errR.reset(s->child.Stderr().release());
  return std::make_unique<Stream>(std::move(s));
}

// [SECTION] detection

namespace {

// Runs "--version" and takes the word after "version" from the answer: "git version X" gives X.
// Null means that `version` is filled.
Err probe(const ctx::Context& parent, const std::string& path, std::string& version) {
  struct stat st;
  // Gives a missing file an error that names its path, before any process is started.
  if (::stat(path.c_str(), &st) != 0) return errnoError("stat " + path, errno);
  ctx::Context c = ctx::WithTimeout(parent, kProbeLimit);
  std::string out, err;
  spawnSpec spec;
  spec.path = path;
  spec.args = {"--version"};
  // The inherited environment is passed unfiltered, as this question concerns no repository.
  for (char** e = environ; e && *e; ++e) spec.env.emplace_back(*e);
  spec.killGroup = false;
  spec.onStdout = [&](std::string_view b) {
    out.append(b);
    return true;
  };
  spec.onStderr = [&](std::string_view b) { err.append(b); };
  execOutcome o = execute(c, spec);
  c.Cancel();
  if (Err e = outcomeError(o)) return e;
  std::string trimmed(base::TrimSpace(out));
  // Checked on both outputs and before the parsing, so a stub that exits with success is still
  // told apart from git.
  if (base::ToLowerASCII(trimmed + err).find("xcode-select") != std::string::npos)
    return NewError("git is the Xcode command line tools stub");
  std::vector<std::string> words;
  size_t i = 0;
  while (i < trimmed.size()) {
    while (i < trimmed.size() && std::isspace(static_cast<unsigned char>(trimmed[i]))) ++i;
    size_t j = i;
    while (j < trimmed.size() && !std::isspace(static_cast<unsigned char>(trimmed[j]))) ++j;
    if (j > i) words.push_back(trimmed.substr(i, j - i));
    i = j;
  }
  // The bound k + 1 leaves out the last word, so "version" with nothing after it falls through to
  // the error.
  for (size_t k = 0; k + 1 < words.size(); ++k) {
    if (words[k] == "version") {
      version = words[k + 1];
      return nullptr;
    }
  }
  return NewError("unexpected git version output " + base::Quote(trimmed));
}

std::string lookPathGit(const std::string& name) {
  const char* p = std::getenv("PATH");
  if (!p) return {};
  std::string_view path(p);
  size_t i = 0;
  for (;;) {
    auto colon = path.find(':', i);
    std::string dir(path.substr(i, colon == std::string_view::npos ? std::string_view::npos : colon - i));
    // An empty entry in PATH means the current directory: "/a::/b" is searched as /a, "." and /b.
    if (dir.empty()) dir = ".";
    std::string full = dir + "/" + name;
    struct stat st;
    // A directory named git, or a file without execute permission, is passed over and the search
    // goes on.
    if (::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(full.c_str(), X_OK) == 0)
      return full;
    if (colon == std::string_view::npos) return {};
    i = colon + 1;
  }
}

}  // namespace

namespace detail {

// The real environment, PATH search and install places, bundled so that detection can be run with
// other sources.
DetectSources systemSources() {
  DetectSources s;
  s.getenv = [](const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
  };
  s.lookPath = lookPathGit;
  s.installs = {"/usr/local/bin/git", "/usr/bin/git"};
  return s;
}

// Order is preference: the caller's paths, the FERNQUILL_GIT variable, PATH, then the usual
// install places. Blank preferred entries are skipped.
std::vector<std::string> detectCandidates(const std::vector<std::string>& preferred, const DetectSources& src) {
  std::vector<std::string> candidates;
  for (const auto& p : preferred) {
    if (!base::TrimSpace(p).empty()) candidates.push_back(p);
  }
  if (std::string v = src.getenv("FERNQUILL_GIT"); !v.empty()) candidates.push_back(v);
  if (std::string v = src.lookPath("git"); !v.empty()) candidates.push_back(v);
  for (const auto& p : src.installs) candidates.push_back(p);
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& cand : candidates) {
    std::string clean = base::CleanPath(cand);
    // Compares cleaned paths and keeps the first, so a git found in PATH and listed again as an
    // install place is probed once, at its earlier rank.
    if (seen.insert(clean).second) out.push_back(std::move(clean));
  }
  return out;
}

Result<Info> detectFrom(const ctx::Context& c, const std::vector<std::string>& preferred,
                        const DetectSources& src) {
  std::vector<std::string> tried;
  for (const auto& clean : detectCandidates(preferred, src)) {
    tried.push_back(clean);
    std::string version;
    // The first candidate that answers wins. The error of one that fails is dropped; the final
    // message names the paths tried, not the reasons.
    if (!probe(c, clean, version)) return Info{clean, version};
  }
  if (tried.empty()) return NewError("git not found");
  return NewError("git not found (tried " + base::Join(tried, ", ") + ")");
}

}  // namespace detail

Result<Info> Detect(const ctx::Context& c, const std::vector<std::string>& preferred) {
  return detail::detectFrom(c, preferred, detail::systemSources());
}

// Starts no process: it gives the first candidate without checking that it exists or runs. Detect
// gives the tested answer.
std::string LikelyGit(const std::vector<std::string>& preferred) {
  auto candidates = detail::detectCandidates(preferred, detail::systemSources());
  return candidates.empty() ? std::string() : candidates.front();
}

}  // namespace fq::git
