// Resets, undo of the last commit, detached checkout, operations in progress,
// rebase todo edits and bisect.
#include "base/text.h"
#include "git/blame.h"
#include "git/index.h"
#include "git/opstate.h"
#include "git/rebasetodo.h"
#include "git/sync.h"
#include "service/classify.h"
#include "service/git.h"

namespace fq::service {

namespace {

// The command of each kind in progress; empty where the kind has none.
std::vector<std::string> operationCommand(const std::string& kind, std::string_view action) {
  // Here action picks the git flag and kind the git subcommand. A kind without a continue form,
  // such as "bisect", gives an empty list, which the callers must turn into an error instead of
  // running it.
  if (action == "continue") {
    if (kind == "am" || kind == "merge" || kind == "rebase" || kind == "revert" || kind == "cherry-pick") {
      return {kind, "--continue"};
    }
    return {};
  }
  // A merge is a single step with nothing to pass over, so it is missing from this list, though
  // continue and abort know it.
  if (action == "skip") {
    if (kind == "am" || kind == "rebase" || kind == "revert" || kind == "cherry-pick") return {kind, "--skip"};
    return {};
  }
  // Anything that is neither "continue" nor "skip" is taken as abort. A bisect has no --abort;
  // "bisect reset" is what ends it.
  if (kind == "bisect") return {"bisect", "reset"};
  if (kind == "am" || kind == "merge" || kind == "rebase" || kind == "revert" || kind == "cherry-pick") {
    return {kind, "--abort"};
  }
  return {};
}

// Every step but a merge's continue may open an editor; "true" accepts the text.
std::vector<std::string> operationEnv(const std::string& kind, std::string_view action) {
  if (action == "continue" && kind != "merge") return {"GIT_EDITOR=true"};
  // Skipping a rebase step goes on to the steps after it, and one of those may ask for a message.
  if (action == "skip" && kind == "rebase") return {"GIT_EDITOR=true"};
  return {};
}

// Reads what is in progress and runs the matching command. With a bisect in progress, "continue"
// finds no command and ends as "no operation to continue" before any is started.
Err runOperation(const ctx::Context& c, repoState& st, std::string_view action, std::string* kindOut = nullptr) {
  const git::Operation op = git::ReadOperation(c, st.runner);
  if (kindOut) *kindOut = op.Kind;
  auto args = operationCommand(op.Kind, action);
  if (args.empty()) return NewError("no operation to " + std::string(action));
  return st.runner.RunOKEnv(c, operationEnv(op.Kind, action), args);
}

}  // namespace

Err Git::CheckoutDetached(const ctx::Context& c, const std::string& id, const std::string& rawTarget) {
  std::string target = rawTarget;
  // The local copy is both what begin checks and what git gets below, so the two cannot differ.
  auto held = begin(id, "git.checkout.detach", {{target, "invalid target"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (Err e = git::CheckoutDetached(c, st.runner, target)) return classify(c, "git.checkout.detach", e);
  logger_.Info("detached checkout", {{"hash", target}});
  return nullptr;
}

Err Git::UndoCommit(const ctx::Context& c, const std::string& id) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // The early return keeps the log line below for an undo that git really finished.
  if (Err e = git::UndoLastCommit(c, st.runner)) return classify(c, "git.undo-commit", e);
  logger_.Info("last commit undone");
  return nullptr;
}

// Takes no snapshot, unlike ResetHard: a soft reset in git moves the branch and leaves the index
// and the files alone.
Err Git::ResetSoft(const ctx::Context& c, const std::string& id, const std::string& rawTarget) {
  std::string target = rawTarget;
  auto held = begin(id, "git.reset.soft", {{target, "invalid target"}});
  if (!held.ok()) return held.error();
  if (Err e = git::ResetSoft(c, held->st().runner, target)) return classify(c, "git.reset.soft", e);
  logger_.Info("soft reset", {{"hash", target}});
  return nullptr;
}

// Needs no snapshot of the files either: a mixed reset in git rewrites the index but not the
// working tree.
Err Git::ResetMixed(const ctx::Context& c, const std::string& id, const std::string& rawTarget) {
  std::string target = rawTarget;
  auto held = begin(id, "git.reset.mixed", {{target, "invalid target"}});
  if (!held.ok()) return held.error();
  if (Err e = git::ResetMixed(c, held->st().runner, target)) return classify(c, "git.reset.mixed", e);
  logger_.Info("mixed reset", {{"hash", target}});
  return nullptr;
}

Result<model::Snapshot> Git::snapshotThenRun(const ctx::Context& c, repoState& st, const std::string& id,
                                             const std::string& label, const std::string& action,
                                             const std::function<Err()>& run, bool dropOnFailure) {
  // The snapshot comes first because run may discard the very changes it saves. If it fails, run
  // is not called and the repository stays as it was.
  auto snap = deps_.recovery->SnapshotWorktree(c, st, id, label, false, action, {});
  if (!snap.ok()) return snap.error();
  // A missing snapshot store does not stop the action. It goes ahead with a warning, whereas a
  // snapshot that fails with an error has already returned above.
  if (!deps_.recovery->Available()) {
    logger_.Warn("no recovery snapshot taken", {{"action", action}, {"reason", "no snapshot store"}});
  }
  if (Err e = run()) {
    // An empty ID means nothing was stored, so there is nothing to delete. The result of the
    // delete is dropped, because the caller needs the error of run.
    if (dropOnFailure && !snap->Snap.ID.empty()) (void)deps_.recovery->DeleteSnapshot(id, snap->Snap.ID);
    return e;
  }
  // Reached only when run succeeded, so a failed action does not record the folder's state.
  deps_.recovery->RecordSnapshotState(st.repo.Root, snap->Folder);
  return snap->Snap;
}

Result<model::Snapshot> Git::ResetHard(const ctx::Context& c, const std::string& id, const std::string& target) {
  std::string t = target;
  // The third text answers a blank target: a hard reset must be told where to go.
  auto held = begin(id, "git.reset.hard", {{t, "invalid target", "missing target"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // The lambda captures locals by reference, which holds because snapshotThenRun calls it before
  // returning. It classifies its own error, so the error is passed on unchanged below.
  auto snap = snapshotThenRun(
      c, st, id, "fernquill: hard reset " + t, "reset-hard",
      [&] { return classify(c, "git.reset.hard", git::ResetHard(c, st.runner, t)); },
      /*dropOnFailure=*/false);
  if (!snap.ok()) return snap.error();
  logger_.Info("hard reset", {{"hash", t}, {"snapshotFiles", snap->Files}});
  return *snap;
}

Err Git::ContinueOperation(const ctx::Context& c, const std::string& id) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // A success reaches classify as a null error and must come out as null, since this return is
  // also the success path.
  return classify(c, "git.operation.continue", runOperation(c, st, "continue"));
}

Err Git::SkipOperation(const ctx::Context& c, const std::string& id) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // With a merge in progress there is no skip command, so the answer is "no operation to skip".
  return classifyWithStatus(c, st, "git.operation.skip", runOperation(c, st, "skip"));
}

Result<model::Snapshot> Git::AbortOperation(const ctx::Context& c, const std::string& id) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // Does not go through runOperation: the command must be known before a snapshot is taken, and
  // the kind becomes part of the snapshot's label, as in "abort rebase".
  const git::Operation op = git::ReadOperation(c, st.runner);
  auto args = operationCommand(op.Kind, "abort");
  if (args.empty()) {
    // Nothing to abort: no snapshot is kept for it.
    return classify(c, "git.operation.abort", NewError("no operation to abort"));
  }
  // An abort that ran and failed keeps its snapshot, as a failed hard reset does.
  return snapshotThenRun(
      c, st, id, "fernquill: abort " + op.Kind, "abort",
      [&] { return classify(c, "git.operation.abort", st.runner.RunOK(c, args)); }, /*dropOnFailure=*/false);
}

// [SECTION] rebase todo

Err Git::SetRebaseTodo(const ctx::Context& c, const std::string& id, int index, const std::string& command) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classify(c, "git.rebase.todo." + command, git::SetRebaseTodoCommand(c, st.runner, index, command));
}

// Leaves begin to SetRebaseTodo. Calling it here as well would ask for the same repository twice.
Err Git::DropRebaseTodo(const ctx::Context& c, const std::string& id, int index) {
  return SetRebaseTodo(c, id, index, "drop");
}

// Writing "pick" replaces whatever command the entry had, so this also takes back an earlier drop.
Err Git::KeepRebaseTodo(const ctx::Context& c, const std::string& id, int index) {
  return SetRebaseTodo(c, id, index, "pick");
}

Result<int> Git::AutosquashRebaseTodo(const ctx::Context& c, const std::string& id) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  auto n = git::AutosquashRebaseTodo(c, st.runner);
  // Classified apart from the return below because a success carries a number here, not a null
  // error.
  if (!n.ok()) return classify(c, "git.rebase.todo.autosquash", n.error());
  return *n;
}

Err Git::MoveRebaseTodo(const ctx::Context& c, const std::string& id, int index, int step) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classify(c, "git.rebase.todo.move", git::MoveRebaseTodo(c, st.runner, index, step));
}

Err Git::ReorderRebaseTodo(const ctx::Context& c, const std::string& id, int from, int before) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classify(c, "git.rebase.todo.reorder", git::ReorderRebaseTodo(c, st.runner, from, before));
}

// [SECTION] bisect

Err Git::StartBisect(const ctx::Context& c, const std::string& id, const std::string& bad) {
  std::string rev = bad;
  // Blank and malformed revisions get the same refusal. Without a revision, "git bisect start"
  // would begin with no bad commit marked.
  auto held = begin(id, "git.bisect.start", {{rev, "invalid bad revision", "invalid bad revision"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classify(c, "git.bisect.start", st.runner.RunOK(c, {"bisect", "start", rev}));
}

namespace {

// The mark becomes a subcommand of "git bisect", so only these three words may pass: "reset", for
// example, would end the bisect instead of marking a commit.
Err checkBisectMark(const ctx::Context& c, repoState& st, const std::string& mark) {
  if (git::ReadOperation(c, st.runner).Kind != "bisect") return NewError("no bisect in progress");
  if (mark != "good" && mark != "bad" && mark != "skip") return NewError("bisect mark must be good, bad, or skip");
  return nullptr;
}

}  // namespace

Err Git::BisectMark(const ctx::Context& c, const std::string& id, const std::string& mark) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // Built before the mark is checked, so a refused mark such as "x" is reported under
  // "git.bisect.x".
  const std::string op = "git.bisect." + mark;
  if (Err e = checkBisectMark(c, st, mark)) return classify(c, op, e);
  // With no revision given, git marks the commit that is checked out.
  return classify(c, op, st.runner.RunOK(c, {"bisect", mark}));
}

Err Git::BisectMarkRev(const ctx::Context& c, const std::string& id, const std::string& rawRev,
                       const std::string& mark) {
  const std::string op = "git.bisect." + mark;
  std::string rev = rawRev;
  // The revision is checked before the bisect state, which can only be read once begin has given
  // the repository.
  auto held = begin(id, op, {{rev, "invalid revision", "invalid revision"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (Err e = checkBisectMark(c, st, mark)) return classify(c, op, e);
  return classify(c, op, st.runner.RunOK(c, {"bisect", mark, rev}));
}

}  // namespace fq::service
