// Bisect: resolving and comparing commits, starting, marking by hand, and the
// automated run in which a shell command judges each commit.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

struct BisectRunOutcome {
  std::string FirstBad;
  std::string Subject;
  std::vector<std::string> Candidates;
  int Steps = 0;
  int Skipped = 0;
  int ExitCode = 0;  // -1 when there was no exit status
  bool OnlySkipped = false;
  bool CommandStop = false;
  int CommandCode = 0;
};

// Receives ("stdout" or "stderr", line); calls never overlap.
using BisectLineFunc = std::function<void(std::string_view stream, std::string_view line)>;

inline constexpr size_t kBisectCapture = 65536;
inline constexpr size_t kBisectLineLimit = 16384;

const Err& ErrNotACommit();

Result<std::string> ResolveCommit(const ctx::Context& c, const Runner& r, const std::string& revision);
Result<bool> IsAncestor(const ctx::Context& c, const Runner& r, const std::string& ancestor,
                        const std::string& descendant);
Err StartBisectRange(const ctx::Context& c, const Runner& r, const std::string& good, const std::string& bad);
Err StartBisect(const ctx::Context& c, const Runner& r, const std::string& bad);
Err BisectMark(const ctx::Context& c, const Runner& r, const std::string& mark);
Err BisectMarkRev(const ctx::Context& c, const Runner& r, const std::string& revision, const std::string& mark);
// Blocks until git's bisect run ends or the context does; the bisect stays in
// progress either way.
Result<BisectRunOutcome> BisectRun(const ctx::Context& c, const Runner& r, const std::string& command,
                                   const BisectLineFunc& onLine);

std::string readBisectLog(const std::string& gitDir);
void fillBisectOutcome(BisectRunOutcome& o, std::string_view log);
std::pair<std::string, std::string> bisectBracket(std::string_view line);
// The line as the callback gets it: at most kBisectLineLimit bytes, cut on a
// character boundary, then "…".
std::string cutBisectLine(std::string_view line);

// The last kBisectCapture bytes of the run's output lines.
class bisectCapture {
 public:
  void Add(std::string_view line);
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace fq::git
