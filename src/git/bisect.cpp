// Bisect commands and the automated run.
#include "git/bisect.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <re2/re2.h>

#include <cerrno>
#include <cstring>
#include <stop_token>

#include "base/os.h"
#include "base/text.h"
#include "git/opstate.h"
#include "git/revisions.h"
#include "git/sync.h"

namespace fq::git {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";
constexpr auto kPipeWait = std::chrono::seconds(2);

const RE2& exitCodeRe() {
  static const RE2 re(R"((?i)exit code (-?\d+) from)");
  return re;
}

// Runs the judge. A command the shell cannot parse (2 on every commit) and
// the codes 126 and 127 mean it could not run at all, not that a commit is bad.
constexpr std::string_view kJudgeWrapper =
    "if ! sh -n -c -- \"$1\" 2>/dev/null; then "
    "echo \"fernquill: the bisect command could not be run (exit 2)\" >&2; exit 255; fi; "
    "sh -c -- \"$1\"; s=$?; if [ \"$s\" -eq 126 ] || [ \"$s\" -eq 127 ]; then "
    "echo \"fernquill: the bisect command could not be run (exit $s)\" >&2; exit 255; fi; exit \"$s\"";

const RE2& unrunnableRe() {
  // At the start of a line: git's own "running" line quotes the wrapper.
  static const RE2 re(R"((?m)^fernquill: the bisect command could not be run \(exit (\d+)\)$)");
  return re;
}

constexpr std::string_view kJudgeName = "fernquill-judge";

// git's "running  'sh' '-c' '<wrapper>' 'fernquill-judge' '<command>'".
bool isJudgeRunningLine(std::string_view line) {
  return line.starts_with("running ") && line.find(" 'sh' '-c' ") != std::string_view::npos &&
         line.find(std::string("'") + std::string(kJudgeName) + "'") != std::string_view::npos;
}

Err checkMark(const ctx::Context& c, const Runner& r, const std::string& mark) {
  if (ReadOperation(c, r).Kind != "bisect") return NewError("no bisect in progress");
  if (mark != "good" && mark != "bad" && mark != "skip") return NewError("bisect mark must be good, bad, or skip");
  return nullptr;
}

using Fd = base::UniqueFd;

}  // namespace

// [SECTION] plain commands

const Err& ErrNotACommit() {
  static const Err e = NewError("revision is not a commit");
  return e;
}

Result<std::string> ResolveCommit(const ctx::Context& c, const Runner& r, const std::string& revision) {
  auto id = VerifyRevision(c, r, revision + "^{commit}", {.quiet = true, .guarded = true});
  if (id.ok() && id->empty()) return ErrNotACommit();
  return id;
}

Result<bool> IsAncestor(const ctx::Context& c, const Runner& r, const std::string& ancestor,
                        const std::string& descendant) {
  if (Err e = CheckNotOption("commit", ancestor)) return e;
  if (Err e = CheckNotOption("commit", descendant)) return e;
  RunResult res = r.Run(c, {"merge-base", "--is-ancestor", ancestor, descendant});
  if (!res.Err) return true;
  if (const auto* ce = res.Err.As<CommandError>(); ce && ce->ExitCode == 1) return false;
  return res.Err;
}

Err StartBisectRange(const ctx::Context& c, const Runner& r, const std::string& good, const std::string& bad) {
  if (Err e = CheckNotOption("bad revision", bad)) return e;
  if (Err e = CheckNotOption("good revision", good)) return e;
  return r.RunOK(c, {"bisect", "start", bad, good});
}

Err StartBisect(const ctx::Context& c, const Runner& r, const std::string& bad) {
  if (Err e = CheckNotOption("bad revision", bad)) return e;
  std::vector<std::string> args = {"bisect", "start"};
  if (!base::TrimSpace(bad).empty()) args.push_back(bad);
  return r.RunOK(c, args);
}

Err BisectMark(const ctx::Context& c, const Runner& r, const std::string& mark) {
  if (Err e = checkMark(c, r, mark)) return e;
  return r.RunOK(c, {"bisect", mark});
}

Err BisectMarkRev(const ctx::Context& c, const Runner& r, const std::string& revision, const std::string& mark) {
  if (Err e = checkMark(c, r, mark)) return e;
  if (Err e = CheckNotOption("revision", revision)) return e;
  return r.RunOK(c, {"bisect", mark, revision});
}

// [SECTION] the bisect log

std::string readBisectLog(const std::string& gitDir) {
  if (gitDir.empty()) return {};
  int fd = ::open((gitDir + "/BISECT_LOG").c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::string out;
  (void)base::ReadAll(fd, out);
  ::close(fd);
  return out;
}

std::pair<std::string, std::string> bisectBracket(std::string_view line) {
  size_t open = line.find('[');
  size_t close = line.find(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + 2) return {};
  return {std::string(base::TrimSpace(line.substr(open + 1, close - open - 1))),
          std::string(base::TrimSpace(line.substr(close + 1)))};
}

void fillBisectOutcome(BisectRunOutcome& o, std::string_view log) {
  for (std::string_view raw : base::Split(log, '\n')) {
    std::string_view line = base::TrimSpace(raw);
    bool skip = base::HasPrefix(line, "git bisect skip ");
    if (base::HasPrefix(line, "git bisect good ") || base::HasPrefix(line, "git bisect bad ") || skip) {
      ++o.Steps;
      if (skip) ++o.Skipped;
    } else if (base::HasPrefix(line, "# first bad commit: [")) {
      auto [id, rest] = bisectBracket(line);
      if (!id.empty()) {
        o.FirstBad = id;
        o.Subject = rest;
      }
    } else if (base::HasPrefix(line, "# possible first bad commit: [")) {
      auto [id, rest] = bisectBracket(line);
      if (!id.empty()) o.Candidates.push_back(id);
    } else if (line.find("only 'skip'ped commits left to test") != std::string_view::npos) {
      o.OnlySkipped = true;
    }
  }
}

// [SECTION] the automated run

std::string cutBisectLine(std::string_view line) {
  if (line.size() <= kBisectLineLimit) return std::string(line);
  size_t cut = kBisectLineLimit;
  // Step back over continuation bytes so that no character is split.
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return std::string(line.substr(0, cut)) + std::string(kEllipsis);
}

void bisectCapture::Add(std::string_view line) {
  text_.append(line);
  text_ += '\n';
  if (text_.size() > kBisectCapture) text_.erase(0, text_.size() - kBisectCapture);
}

Result<BisectRunOutcome> BisectRun(const ctx::Context& c, const Runner& r, const std::string& command,
                                   const BisectLineFunc& onLine) {
  const std::string gitDir = AbsoluteGitDir(c, r);
  BisectRunOutcome o;
  if (Err e = c.Error()) return e;
  // git would count the shell's "cannot run" codes as a verdict of bad: the
  // judge is run by a small wrapper that turns them into a stop of the run.
  std::vector<std::string> tail = {"bisect", "run", "sh", "-c", std::string(kJudgeWrapper), std::string(kJudgeName),
                                   command};
  // The child leads a process group of its own, so that a cancellation
  // reaches the test command and everything it started; a judge's child that
  // went to a session of its own is reached through the process tree.
  auto child = detail::startChild(r, r.commandLine(tail));
  if (!child) return child.error();
  platform::Process& proc = *child;
  Fd& outR = proc.Stdout();
  Fd& errR = proc.Stderr();

  bisectCapture capture;
  // git announces each step by quoting what it runs, which is the judge's
  // wrapper: the line names the user's command instead.
  const std::string running = "running " + command;
  auto handle = [&](std::string_view stream, std::string_view line) {
    if (isJudgeRunningLine(line)) line = running;
    std::string cut = cutBisectLine(line);
    capture.Add(cut);
    if (onLine) onLine(stream, cut);
  };
  detail::LineSplitter outLines, errLines;
  LineFunc outFn = [&](std::string_view l) {
    handle("stdout", l);
    return true;
  };
  LineFunc errFn = [&](std::string_view l) {
    handle("stderr", l);
    return true;
  };

  Fd cancelFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  std::stop_callback onStop(c.Done(), [&] {
    uint64_t one = 1;
    if (cancelFd.open()) [[maybe_unused]] auto n = ::write(cancelFd.get(), &one, sizeof one);
  });
  bool cancelled = false;
  // Ended, not reaped: until the end of the run the group's id stays ours.
  bool ended = false;
  std::optional<ctx::Clock::time_point> pipeDeadline;
  auto checkEnded = [&](bool block) { ended = proc.Ended(block); };
  char buf[64 * 1024];
  while (outR.open() || errR.open()) {
    if (!ended) checkEnded(false);
    // A test command may leave a background process holding the pipes.
    if (ended && !pipeDeadline) pipeDeadline = ctx::Clock::now() + kPipeWait;
    if (pipeDeadline && ctx::Clock::now() >= *pipeDeadline) break;
    pollfd fds[3];
    int n = 0, iOut = -1, iErr = -1, iCancel = -1;
    if (outR.open()) fds[iOut = n++] = {outR.get(), POLLIN, 0};
    if (errR.open()) fds[iErr = n++] = {errR.get(), POLLIN, 0};
    if (!cancelled && cancelFd.open()) fds[iCancel = n++] = {cancelFd.get(), POLLIN, 0};
    int pr = ::poll(fds, n, ended ? 50 : 200);
    if (pr < 0 && errno != EINTR) break;
    if (!cancelled && (c.IsDone() || (iCancel >= 0 && fds[iCancel].revents))) {
      cancelled = true;
      proc.KillTree();
      break;
    }
    struct stream {
      int idx;
      Fd* fd;
      detail::LineSplitter* splitter;
      const LineFunc* fn;
    };
    for (const stream& st : {stream{iOut, &outR, &outLines, &outFn}, stream{iErr, &errR, &errLines, &errFn}}) {
      auto [idx, fd, splitter, fn] = st;
      if (idx < 0 || !fds[idx].revents) continue;
      ssize_t got = ::read(fd->get(), buf, sizeof buf);
      if (got > 0) {
        splitter->Feed(std::string_view(buf, static_cast<size_t>(got)), *fn);
      } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
        splitter->Finish(*fn);
        fd->reset();
      }
    }
  }
  outR.reset();
  errR.reset();
  if (!ended) {
    if (cancelled || c.IsDone()) proc.KillTree();
    checkEnded(true);
  }
  // Whatever is left of the group now is the judge's own: a background job
  // it started, or a judge git did not wait for. None of it may go on
  // running in the repository after the run, whether it ended or was cancelled.
  proc.KillTree();
  const platform::ExitStatus status = proc.Wait();

  Err waitErr;
  if (status.Exited()) {
    o.ExitCode = status.Code;
    if (o.ExitCode != 0) waitErr = NewError("exit status " + std::to_string(o.ExitCode));
  } else {
    o.ExitCode = -1;
    waitErr = status.Signal != 0 ? NewError(std::string("signal: ") + ::strsignal(status.Signal))
                                 : NewError("wait failed");
  }

  std::string log = readBisectLog(gitDir);
  if (!log.empty()) fillBisectOutcome(o, log);
  const std::string& cap = capture.Text();
  if (cap.find("only 'skip'ped commits left to test") != std::string::npos ||
      cap.find("We cannot bisect more") != std::string::npos)
    o.OnlySkipped = true;
  if (o.ExitCode != 0 && !o.OnlySkipped && o.FirstBad.empty()) {
    std::string code;
    if (RE2::PartialMatch(cap, exitCodeRe(), &code)) {
      o.CommandStop = true;
      o.CommandCode = std::atoi(code.c_str());
      if (RE2::PartialMatch(cap, unrunnableRe(), &code)) o.CommandCode = std::atoi(code.c_str());
    }
  }
  if (cancelled || c.IsDone()) {
    if (Err e = c.Error()) return e;
  }
  if (waitErr && o.FirstBad.empty() && !o.OnlySkipped && !o.CommandStop) {
    auto ce = std::make_shared<CommandError>();
    ce->Args = {"bisect", "run"};
    ce->ExitCode = o.ExitCode;
    ce->Stderr = detail::cutText(base::TrimSpace(cap));
    ce->Err = waitErr;
    return Err(std::move(ce));
  }
  return o;
}

}  // namespace fq::git
