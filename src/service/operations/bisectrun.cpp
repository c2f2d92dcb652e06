// The automated bisect run: git bisects between two commits while the
// user's shell command judges each step; the bisection stays for the abort.
#include "base/text.h"
#include "ctx/context.h"
#include "git/bisect.h"
#include "git/opstate.h"
#include "git/runner.h"
#include "platform/tool.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/operations/operations.h"

namespace fq::service {

namespace {

// Counted in bytes after trimming, and inclusive: 4096 bytes pass and 4097 are refused. A
// multi-byte character uses up several of them.
constexpr size_t kBisectCommandBytes = 4096;
constexpr std::string_view kBisectOp = "git.bisect.run";

Err bisectErr(apperr::Kind code, std::string_view msg, Err cause = {}) {
  return apperr::New(code, kBisectOp, msg, std::move(cause));
}

}  // namespace

Err Operations::BisectRun(const ctx::Context& c, const std::string& id, const std::string& rawGood, const std::string& rawBad,
                   const std::string& rawCommand, const std::function<void(const model::BisectEvent&)>& onEvent,
                   model::BisectRunResult& out) {
  // Cleared before the first check, so a refused call cannot leave an earlier run's findings in
  // the caller's result.
  out = {};
  // Starts without a lock, because the checks on the command, the shell and the spelling of the
  // revisions change nothing; the write lock follows once they pass.
  auto held = begin(id, {}, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!st.hasGit()) return bisectErr(apperr::Kind::GitNotRepo, "repository is not open");
  if (st.repo.Bare) return bisectErr(apperr::Kind::GitBare, "bisect run needs a working tree");
  const std::string command = base::TrimSpaceCopy(rawCommand);
  if (command.empty() || command.size() > kBisectCommandBytes || command.find('\0') != std::string::npos) {
    return bisectErr(apperr::Kind::GitBisectCommand, "command must be 1-4096 characters");
  }
  // The shell would read a leading "-" as its own options and exit 2 on every
  // commit, which git takes for a verdict.
  if (command.front() == '-') {
    return bisectErr(apperr::Kind::GitBisectCommand,
                     "command must not begin with \"-\"; run a script of that name as ./" + command);
  }
  // Looked up before the bisection starts, so a missing shell leaves no half-begun bisect behind.
  auto shell = platform::requireTool("sh");
  if (!shell.ok()) return bisectErr(apperr::Kind::GitBisectShell, "", shell.error());
  const std::string good = base::TrimSpaceCopy(rawGood), bad = base::TrimSpaceCopy(rawBad);
  if (good.empty() || bad.empty() || looksLikeOption(good) || looksLikeOption(bad)) {
    return bisectErr(apperr::Kind::GitBisectRev, "good and bad must be revisions");
  }
  // Held for the whole run, however long the command takes.
  held->lockWrite();
  // Read under the write lock that also covers the start below, so no other holder of that lock
  // can begin an operation in between.
  const git::Operation busy = git::ReadOperation(c, st.runner);
  if (!busy.Empty()) return bisectErr(apperr::Kind::GitBisectBusy, "an operation is already in progress: " + busy.Kind);
  auto resolve = [&](const std::string& rev, std::string_view msg) -> Result<std::string> {
    auto r = git::ResolveCommit(c, st.runner, rev);
    if (r.ok()) return r;
    // A cancelled lookup fails as well; without this test it would be reported as a bad revision.
    if (c.IsDone()) return classify(c, kBisectOp, r.error());
    return bisectErr(apperr::Kind::GitBisectRev, msg);
  };
  auto goodID = resolve(good, "good revision is not a commit");
  if (!goodID.ok()) return goodID.error();
  auto badID = resolve(bad, "bad revision is not a commit");
  if (!badID.ok()) return badID.error();
  // Compares resolved ids, so a branch and a tag on one commit count as equal. The ancestor check
  // would not catch this, since git counts a commit as its own ancestor.
  if (*goodID == *badID) return bisectErr(apperr::Kind::GitBisectRange, "good and bad are the same commit");
  auto ancestor = git::IsAncestor(c, st.runner, *goodID, *badID);
  if (!ancestor.ok()) return classify(c, kBisectOp, ancestor.error());
  if (!*ancestor) return bisectErr(apperr::Kind::GitBisectRange, "good is not an ancestor of bad");
  if (Err e = git::StartBisectRange(c, st.runner, *goodID, *badID)) return classify(c, kBisectOp, e);

  out.Good = *goodID;
  out.Bad = *badID;
  git::BisectLineFunc forward;
  if (onEvent) {
    // The stream and line arrive as views, so they are copied into strings the event owns. Without
    // a listener, forward stays empty.
    forward = [&](std::string_view stream, std::string_view line) {
      onEvent(model::BisectEvent{std::string(stream), std::string(line)});
    };
  }
  auto run = git::BisectRun(c, st.runner, command, forward);
  // A failed run's findings are not in its error: they are read from the log as it stands.
  git::BisectRunOutcome found;
  if (run.ok()) {
    found = *run;
  } else {
    git::fillBisectOutcome(found, git::readBisectLog(st.repo.GitDir));
    const auto* ce = run.error().As<git::CommandError>();
    // The exit code is -1 when the failure is not a git command error and so carries no code of
    // its own.
    found.ExitCode = ce ? static_cast<int>(ce->ExitCode) : -1;
  }
  out.FirstBad = found.FirstBad;
  out.Subject = found.Subject;
  out.Candidates = found.Candidates;
  out.Steps = found.Steps;
  out.Skipped = found.Skipped;
  out.ExitCode = found.ExitCode;
  // Zero unless the command itself stopped the run, so it does not mean that the command was run
  // and succeeded.
  out.CommandExitCode = found.CommandStop ? found.CommandCode : 0;
  // Read before the error return below, so the result is filled in on a failed run too.
  out.InProgress = git::ReadOperation(c, st.runner).Kind == "bisect";
  if (!run.ok()) {
    if (c.IsDone() || ctx::IsContextError(run.error())) return apperr::New(apperr::Kind::Cancelled, kBisectOp, "", run.error());
    return classify(c, kBisectOp, run.error());
  }
  // A named first bad commit takes precedence over skipped candidates. A run that ends without
  // either is no error here: the call returns null and Status carries "failed".
  if (!out.FirstBad.empty()) {
    out.Status = "found";
  } else if (found.OnlySkipped) {
    out.Status = "skipped";
  } else {
    out.Status = "failed";
    logger_.Info("automated bisect aborted by command",
                 {{"repo", id}, {"exit", out.CommandExitCode}, {"steps", out.Steps}});
  }
  return nullptr;
}

}  // namespace fq::service
