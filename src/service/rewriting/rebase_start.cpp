// Interactive rebases driven through git's own sequencer: the start that
// pauses before the first step, rewording the stopped commit or any commit of
// the branch, and squashing a run of commits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "base/text.h"
#include "git/bisect.h"
#include "git/commits.h"
#include "git/opstart.h"
#include "git/opstate.h"
#include "git/revisions.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/rewriting/rewriting.h"
#include "service/core/revs.h"
#include "service/rewriting/split.h"

namespace fq::service {

namespace {


// Expects trimmed text: " -x" would pass, which is why SquashCommits trims first.
bool invalidRev(std::string_view rev) { return rev.empty() || rev.front() == '-'; }

// Takes the error number as an argument so that a caller can save errno before a cleanup call
// changes it.
Err fileError(const std::string& what, int err) { return NewError(what + ": " + std::strerror(err)); }

// The script is removed on every return.
struct scriptFile {
  // An empty path means the file has been handed on and must stay.
  std::string path;
  ~scriptFile() {
    if (!path.empty()) ::unlink(path.c_str());
  }
};

// The first entry whose second field begins the full id, by its position
// among the entries as the todo editors count them; -1 for none.
int todoIndexOf(const std::vector<std::string>& todos, const std::string& full) {
  // For "pick 1a2b3c4 c2" the second field is "1a2b3c4", and it matches when the full id begins
  // with it. The command itself is not looked at, so its abbreviated form "p" works too.
  for (size_t i = 0; i < todos.size(); ++i) {
    std::string_view line = todos[i];
    const size_t a = line.find_first_of(" \t");
    // A line without a second field, such as "break", cannot match but still takes up a position
    // in the count.
    if (a == std::string_view::npos) continue;
    const size_t b = line.find_first_not_of(" \t", a);
    if (b == std::string_view::npos) continue;
    const size_t e = line.find_first_of(" \t", b);
    const std::string_view field = line.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b);
    if (base::HasPrefix(full, field)) return static_cast<int>(i);
  }
  return -1;
}

std::string resolveCommit(const ctx::Context& c, repoState& st, const std::string& rev) {
  // The suffix makes git follow an annotated tag to its commit and refuse a tree or a blob.
  auto out = git::VerifyRevision(c, st.runner, rev + "^{commit}");
  return out.ok() ? *out : std::string();
}

bool isAncestorOfHead(const ctx::Context& c, repoState& st, const std::string& commit) {
  auto ancestor = git::IsAncestor(c, st.runner, commit, "HEAD");
  // A check that fails counts as "not an ancestor", so the callers refuse instead of rewriting on
  // a guess.
  return ancestor.ok() && *ancestor;
}

// The automatic rebase runs without --rebase-merges, so a merge after the
// rewritten commits would be flattened without the user asking for it.
Err refuseMergesAfter(const ctx::Context& c, repoState& st, std::string_view op, const std::string& base) {
  // An empty base stands for a rewrite from the root, so the whole history of HEAD is searched.
  // Otherwise the base itself is left out: RewordCommit passes its target, SquashCommits the
  // parent of its run, so a merge inside the run is found too.
  auto merges = git::HasMerges(c, st.runner, base.empty() ? std::string("HEAD") : base + "..HEAD");
  if (!merges.ok()) return classify(c, op, merges.error());
  if (*merges) return apperr::New(apperr::Kind::Validation, op, "history after the commit contains a merge");
  return nullptr;
}

struct startOptions {
  // Set by the automatic rewrites. With rebase.autoSquash on, git would otherwise also meld
  // "fixup!" commits the user never asked to touch.
  bool noAutosquash = false;
};

}  // namespace

// The editor command goes through a shell, where single quotes keep everything literal except a
// single quote. That one closes the string, adds an escaped quote and reopens it: it's becomes
// 'it'\''s'.
std::string shellQuote(std::string_view path) {
  std::string out = "'";
  for (char ch : path) {
    if (ch == '\'') {
      out += "'\\''";
      continue;
    }
    out += ch;
  }
  return out + "'";
}

// On success the caller owns the file and must remove it; on failure none is left behind.
Result<std::string> writeSequenceEditorScript() {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return NewError("temporary folder: " + ec.message());
  // mkstemps replaces the X's in place, so name then holds the real path. The 3 passed to it is
  // the length of ".sh" and must change with the suffix.
  std::string name = (dir / "fernquill-sequence-XXXXXX.sh").string();
  // mkstemps opens the new file exclusively and owner-only.
  const int fd = ::mkstemps(name.data(), 3);
  if (fd < 0) return fileError("create " + name, errno);
  scriptFile guard{name};
  std::string_view left = kSequenceEditorScript;
  while (!left.empty()) {
    // One write may take only part of the text. The loop goes on with the rest and repeats a call
    // that a signal interrupted.
    const ssize_t n = ::write(fd, left.data(), left.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      return fileError("write " + name, err);
    }
    left.remove_prefix(static_cast<size_t>(n));
  }
  // Checked because a write error may show up only at close, and a cut-off script must not reach
  // git.
  if (::close(fd) != 0) return fileError("close " + name, errno);
  // mkstemps creates the file without the execute bit, which git needs to run it as a command.
  if (::chmod(name.c_str(), 0700) != 0) return fileError("chmod " + name, errno);
  guard.path.clear();
  return name;
}

void Rewriting::abortRebase(const ctx::Context& c, repoState& st) {
  // Takes the write lock itself, so it must be called without it. The result of the abort is
  // dropped because the callers already have an error to return.
  std::lock_guard lock(st.write);
  (void)git::AbortRebase(c, st.runner);
}

namespace {

// Writes the script, then runs the one rebase command under the write lock.
Err startRebase(const ctx::Context& c, repoState& st, const std::string& base, bool root, startOptions opts) {
  auto script = writeSequenceEditorScript();
  if (!script.ok()) return apperr::New(apperr::Kind::IO, "git.rebase.start", "", script.error());
  // Covers every return from here on. Declared before the lock, so the file is removed after the
  // lock is released.
  scriptFile guard{*script};
  std::lock_guard lock(st.write);
  Err e = git::StartInteractiveRebase(c, st.runner, base, root, opts.noAutosquash, shellQuote(*script));
  if (e) return classifyWithStatus(c, st, "git.rebase.start", e);
  return nullptr;
}

}  // namespace

void gitArea::recordEndedRebase(const ctx::Context& c, repoState& st, const startedRebase& range) {
  // A rebase that is still stopped somewhere is not logged yet, nor is one without a noted range.
  // The base serves as both old and new base, since the plan does not move it.
  if (!range.noted() || !git::ReadOperation(c, st.runner).Empty()) return;
  recordRewriteAfter(c, st, "rebase", range.oldBase, range.oldTip, range.oldBase);
}

Err Rewriting::StartInteractiveRebase(const ctx::Context& c, const std::string& id, const std::string& base, bool root) {
  constexpr std::string_view kRefused = "invalid rebase base";
  // With root the base argument is ignored and b stays blank, so the text for a missing base is
  // empty as well.
  std::string b = root ? std::string() : base;
  // The rebase command takes the write lock itself, after its script is written.
  auto held = begin(id, "git.rebase.start", {{b, kRefused, root ? "" : kRefused}}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // The plan keeps the base, so the rewritten range is base..HEAD on both sides.
  const startedRebase range{root ? std::string() : rewriteRev(c, st, b), rewriteRev(c, st, "HEAD")};
  if (Err e = startRebase(c, st, b, root, {})) return e;
  // The rebase pauses before its first step, so there is no new tip to log yet. The range is kept
  // for the step that ends the rebase.
  noteStartedRebase(c, st, range);
  return nullptr;
}

Result<std::string> Rewriting::RewordRebaseHead(const ctx::Context& c, const std::string& id, const std::string& message) {
  constexpr std::string_view kOp = "git.rebase.reword";
  std::string msg = message;
  auto held = begin(id, kOp, {{msg, {}, "missing message"}}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  const git::Operation op = git::ReadOperation(c, st.runner);
  // A rebase paused before its first step has no stopped commit. Rewording HEAD there would amend
  // the base, which is not part of the plan.
  if (op.Kind != "rebase" || op.Stopped.empty()) return apperr::New(apperr::Kind::Validation, kOp, "no paused rebase commit");
  // Held until the return, so that nothing else can write between the amend and the continue.
  held->lockWrite();
  if (Err e = git::RewordHead(c, st.runner, msg)) {
    return classifyWithStatus(c, st, kOp, e);
  }
  // Read before continuing, because a rebase that finishes takes its state with it.
  const startedRebase range = notedRebase(c, st);
  if (Err e = git::ContinueRebase(c, st.runner)) {
    return classifyWithStatus(c, st, kOp, e);
  }
  recordEndedRebase(c, st, range);
  // The id from before the rewording, not that of the amended commit.
  return op.Stopped;
}

Result<std::string> Rewriting::CommitMessage(const ctx::Context& c, const std::string& id,
                                             const std::string& rawCommit) {
  std::string commit = rawCommit;
  auto held = begin(id, "git.commit-message", {{commit, "invalid commit", "missing commit"}}, opLock::none);
  if (!held.ok()) return held.error();
  auto msg = git::StoredCommitMessage(c, held->st().runner, commit);
  if (!msg.ok()) return classify(c, "git.commit-message", msg.error());
  return *msg;
}

// HEAD is amended directly. An older commit goes through a rebase whose entry for it is set to
// "edit": git stops there, RewordRebaseHead amends the message and continues to the end.
Result<std::string> Rewriting::RewordCommit(const ctx::Context& c, const std::string& id, const std::string& commit,
                                      const std::string& message) {
  constexpr std::string_view kOp = "git.commit.reword";
  std::string want = commit, msg = message;
  // No lock for the whole: each step below takes the write lock for itself.
  auto held = begin(id, kOp, {{want, "invalid commit", "invalid commit"}, {msg, {}, "missing message"}}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!git::ReadOperation(c, st.runner).Empty()) {
    return apperr::New(apperr::Kind::Conflict, kOp, "finish the operation in progress first");
  }
  const std::string target = resolveCommit(c, st, want);
  if (target.empty()) return apperr::New(apperr::Kind::Validation, kOp, "unknown commit");
  const std::string oldTip = rewriteRev(c, st, "HEAD");
  // Empty when the target is a root commit. Both ends are read now because the rewrite moves HEAD.
  const std::string oldBase = rewriteRev(c, st, target + "^");
  auto head = git::VerifyRevision(c, st.runner, "HEAD");
  if (!head.ok()) return classifyWithStatus(c, st, kOp, head.error());

  if (target == *head) {
    std::lock_guard lock(st.write);
    if (Err e = git::RewordHead(c, st.runner, msg)) {
      return classifyWithStatus(c, st, kOp, e);
    }
    recordRewriteAfter(c, st, "reword", oldBase, oldTip, oldBase);
    return target;
  }
  if (!isAncestorOfHead(c, st, target)) return apperr::New(apperr::Kind::Validation, kOp, "commit is not an ancestor of HEAD");
  if (Err e = refuseMergesAfter(c, st, kOp, target)) return e;

  // No parent means a root commit, and the empty string then turns on the root form of the rebase.
  const std::string parent = rewriteRev(c, st, target + "^");
  if (Err e = startRebase(c, st, parent, parent.empty(), {.noAutosquash = true})) return e;
  const int index = todoIndexOf(git::ReadOperation(c, st.runner).Todos, target);
  if (index < 0) {
    // The rebase has already started, so returning without an abort would leave it paused.
    abortRebase(c, st);
    return apperr::New(apperr::Kind::Validation, kOp, "commit is not in the rebase plan");
  }
  if (Err e = SetRebaseTodo(c, id, index, "edit")) {
    abortRebase(c, st);
    return e;
  }
  if (Err e = ContinueOperation(c, id)) return e;
  const git::Operation stopped = git::ReadOperation(c, st.runner);
  // A successful continue does not say where git stopped. Amending at another commit would put the
  // message on the wrong one.
  if (stopped.Kind != "rebase" || stopped.Stopped != target) {
    return apperr::New(apperr::Kind::Conflict, kOp, "rebase stopped before the target commit");
  }
  auto reworded = RewordRebaseHead(c, id, msg);
  if (!reworded.ok()) return reworded.error();
  // The start did not note a range, so RewordRebaseHead logs no "rebase" row and the rewrite
  // appears once, as "reword".
  recordRewriteAfter(c, st, "reword", oldBase, oldTip, oldBase);
  return target;
}

Result<std::string> Rewriting::SquashCommits(const ctx::Context& c, const std::string& id,
                                       const std::vector<std::string>& commits) {
  constexpr std::string_view kOp = "git.commit.squash";
  std::vector<std::string> list;
  std::set<std::string> seen;
  for (const auto& raw : commits) {
    std::string e = base::TrimSpaceCopy(raw);
    if (invalidRev(e)) return apperr::New(apperr::Kind::Validation, kOp, "invalid commit");
    // Repeats are dropped after trimming, so {c2, " c3 ", c4, c3} counts as three commits.
    if (seen.insert(e).second) list.push_back(std::move(e));
  }
  if (list.size() < 2) return apperr::New(apperr::Kind::Validation, kOp, "need at least two commits");
  // Each step below takes the write lock for itself.
  auto held = begin(id, kOp, {}, opLock::none);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (!git::ReadOperation(c, st.runner).Empty()) {
    return apperr::New(apperr::Kind::Conflict, kOp, "finish the operation in progress first");
  }
  std::vector<std::string> full;
  full.reserve(list.size());
  for (const auto& e : list) {
    std::string resolved = resolveCommit(c, st, e);
    if (resolved.empty()) return apperr::New(apperr::Kind::Validation, kOp, "unknown commit");
    full.push_back(std::move(resolved));
  }
  for (size_t i = 1; i < full.size(); ++i) {
    // The list must run from oldest to newest, each commit being the first parent of the next.
    // {c3, c2} fails because the parent of c2 is c1.
    if (rewriteRev(c, st, full[i] + "^") != full[i - 1]) {
      return apperr::New(apperr::Kind::Validation, kOp, "commits are not contiguous");
    }
  }
  // The other commits are ancestors of the last one by the loop above, so testing the last is
  // enough.
  if (!isAncestorOfHead(c, st, full.back())) return apperr::New(apperr::Kind::Validation, kOp, "commit is not an ancestor of HEAD");
  const std::string oldTip = rewriteRev(c, st, "HEAD");
  const std::string oldBase = rewriteRev(c, st, full.front() + "^");
  if (Err e = refuseMergesAfter(c, st, kOp, oldBase)) return e;

  if (Err e = startRebase(c, st, oldBase, oldBase.empty(), {.noAutosquash = true})) return e;
  // Read once: changing the command of an entry does not move it, so the positions stay valid
  // through the edits below.
  const std::vector<std::string> todos = git::ReadOperation(c, st.runner).Todos;
  std::vector<int> indexes;
  for (const auto& f : full) {
    const int index = todoIndexOf(todos, f);
    if (index < 0) {
      abortRebase(c, st);
      return apperr::New(apperr::Kind::Validation, kOp, "commit is not in the rebase plan");
    }
    indexes.push_back(index);
  }
  // The oldest keeps "pick": the result carries its message and authorship.
  for (size_t i = 1; i < indexes.size(); ++i) {
    // "fixup" melds an entry into the one before it and drops its message. As the run is
    // contiguous, that is the previous commit of the run.
    if (Err e = SetRebaseTodo(c, id, indexes[i], "fixup")) {
      abortRebase(c, st);
      return e;
    }
  }
  // No abort here: if git stops at a conflict, the rebase is left for the user to finish or abort.
  if (Err e = ContinueOperation(c, id)) return e;
  if (!git::ReadOperation(c, st.runner).Empty()) {
    return apperr::New(apperr::Kind::Conflict, kOp, "rebase stopped before finishing");
  }
  recordRewriteAfter(c, st, "squash", oldBase, oldTip, oldBase);
  return full.back();
}

}  // namespace fq::service
