// Resets, undo of the last commit, detached checkout, operations in progress,
// rebase todo edits and bisect.
#include "base/text.h"
#include "git/bisect.h"
#include "git/index.h"
#include "git/opstart.h"
#include "git/opstate.h"
#include "git/rebasetodo.h"
#include "git/reset.h"
#include "git/revisions.h"
#include "git/sync.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/history/historyarea.h"
#include "service/operations/operations.h"
#include "service/rewriting/rewriting.h"
#include "service/core/revs.h"

namespace fq::service {

// The revision goes to begin paired with the message to report if it is refused, so a bad target
// ends here and git never runs. From then on the local copy is used, both for git and for the log
// line. held has to outlive st, which is a reference obtained from it.
Err HistoryArea::CheckoutDetached(const ctx::Context& c, const std::string& id, const std::string& rawTarget) {
  std::string target = rawTarget;
  auto held = begin(id, "git.checkout.detach", {{target, "invalid target"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (Err e = git::CheckoutDetached(c, st.runner, target)) return classify(c, "git.checkout.detach", e);
  logger_.Info("detached checkout", {{"hash", target}});
  return nullptr;
}

// Undoes whatever commit is last when the call arrives; unlike UndoAmend, it takes no expected
// hash to compare with HEAD. Both report under "git.undo-commit", so the operation name alone does
// not tell them apart.
Err Rewriting::UndoCommit(const ctx::Context& c, const std::string& id) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  if (Err e = git::UndoLastCommit(c, st.runner)) return classify(c, "git.undo-commit", e);
  logger_.Info("last commit undone");
  return nullptr;
}

// amended is the guard and previous is the destination. If an amend replaced A with B, the call
// passes B and A: with HEAD still at B the branch goes back to A, and with HEAD at a later C it
// fails with GitUndo and nothing moves. The hashes are compared as whole strings with letter case
// ignored, so amended must have the same length as what rewriteRev gives for HEAD.
Err Rewriting::UndoAmend(const ctx::Context& c, const std::string& id, const std::string& rawAmended,
                   const std::string& rawPrevious) {
  std::string amended = rawAmended, previous = rawPrevious;
  auto held = begin(id, "git.undo-commit", {{amended, "invalid commit"}, {previous, "invalid commit"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // Another commit or amend since then: resetting to the old tip would drop it.
  if (base::ToLowerASCII(rewriteRev(c, st, "HEAD")) != base::ToLowerASCII(amended))
    return apperr::New(apperr::Kind::GitUndo, "git.undo-commit", "HEAD has moved since the amend");
  // A soft reset moves only the branch tip, so what the amend added stays in the index as staged
  // changes.
  if (Err e = git::ResetSoft(c, st.runner, previous)) return classify(c, "git.undo-commit", e);
  logger_.Info("amend undone", {{"hash", previous}});
  return nullptr;
}

// Git leaves the index and the files alone in a soft reset, so no recovery snapshot is taken, in
// contrast to ResetHard.
Err Rewriting::ResetSoft(const ctx::Context& c, const std::string& id, const std::string& rawTarget) {
  std::string target = rawTarget;
  auto held = begin(id, "git.reset.soft", {{target, "invalid target"}});
  if (!held.ok()) return held.error();
  if (Err e = git::ResetSoft(c, held->st().runner, target)) return classify(c, "git.reset.soft", e);
  logger_.Info("soft reset", {{"hash", target}});
  return nullptr;
}

// Git also sets the index to the target here but leaves the files on disk. Edits in the working
// tree survive as unstaged changes, while the choice of what was staged is lost.
Err Rewriting::ResetMixed(const ctx::Context& c, const std::string& id, const std::string& rawTarget) {
  std::string target = rawTarget;
  auto held = begin(id, "git.reset.mixed", {{target, "invalid target"}});
  if (!held.ok()) return held.error();
  if (Err e = git::ResetMixed(c, held->st().runner, target)) return classify(c, "git.reset.mixed", e);
  logger_.Info("mixed reset", {{"hash", target}});
  return nullptr;
}

// Runs a destructive step behind a recovery snapshot, in a fixed order: snapshot, run, then record
// the state. dropOnFailure tells whether a failed run also removes its snapshot; pass false when
// the step may have changed files before it failed, since the snapshot is then still needed.
Result<model::Snapshot> Git::snapshotThenRun(const ctx::Context& c, repoState& st, const std::string& id,
                                             const std::string& label, const std::string& action,
                                             const std::function<Err()>& run, bool dropOnFailure) {
  // Must come before run, which may overwrite the very files being saved. If the snapshot fails,
  // run is not called at all.
  auto snap = deps_.recovery->SnapshotWorktree(c, st, id, label, false, action, {});
  if (!snap.ok()) return snap.error();
  if (!deps_.recovery->Available()) {
    // A missing store is not an error: the step still runs, with only this warning to show that it
    // cannot be recovered.
    logger_.Warn("no recovery snapshot taken", {{"action", action}, {"reason", "no snapshot store"}});
  }
  if (Err e = run()) {
    // The ID is empty when nothing was stored, so there is nothing to delete. The result of the
    // delete is discarded so that the caller gets the error from run.
    if (dropOnFailure && !snap->Snap.ID.empty()) (void)deps_.recovery->DeleteSnapshot(id, snap->Snap.ID);
    return e;
  }
  // Reached only after run succeeded, so the state recorded is the one the step left behind.
  deps_.recovery->RecordSnapshotState(st.repo.Root, snap->Folder);
  return snap->Snap;
}

Result<model::Snapshot> Rewriting::ResetHard(const ctx::Context& c, const std::string& id, const std::string& target) {
  std::string t = target;
  auto held = begin(id, "git.reset.hard", {{t, "invalid target", "missing target"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // Where HEAD goes from and to, read before the reset: its undo puts the
  // branch tip back, not only the files. A target git cannot name is left to
  // the reset to refuse in its own words.
  ResetHead head;
  // A failure here, as on a branch with no commits yet, does not stop the reset; Head just stays
  // empty.
  if (auto was = git::HeadCommit(c, st.runner); was.ok()) head.Head = *was;
  // The "^{commit}" suffix makes git follow an annotated tag to its commit: for "v1" the hash
  // stored is that of the commit, not of the tag object.
  if (auto to = git::VerifyRevision(c, st.runner, t + "^{commit}", {.quiet = true, .guarded = true}); to.ok()) {
    head.Target = *to;
  } else {
    // Keeps the pair consistent: Head is not left filled in when the target could not be resolved.
    head.Head.clear();
  }
  // On a detached HEAD there is no symbolic target, so Branch stays empty.
  if (auto branch = git::SymbolicTarget(c, st.runner, "HEAD"); branch.ok()) head.Branch = *branch;
  auto snap = deps_.recovery->SnapshotHardReset(c, st, id, "fernquill: hard reset " + t, head);
  // Without this return the reset would go on to discard changes that no snapshot holds. A missing
  // store is a different case and only warns below.
  if (!snap.ok()) return snap.error();
  if (!deps_.recovery->Available()) {
    logger_.Warn("no recovery snapshot taken", {{"action", "reset-hard"}, {"reason", "no snapshot store"}});
  }
  // A reset that ran and failed keeps its snapshot: git may have written part
  // of the tree. One refused at the index lock another process holds wrote
  // nothing, and a snapshot of it would read like a reset that happened; one
  // that could not make a ref's lock (a full disk) had written the tree already.
  if (Err e = classify(c, "git.reset.hard", git::ResetHard(c, st.runner, t))) {
    if (refusedAtIndexLock(e) && !snap->Snap.ID.empty()) (void)deps_.recovery->DeleteSnapshot(id, snap->Snap.ID);
    return e;
  }
  // Placed after the error return, so a failed reset records no state even when its snapshot is
  // kept.
  deps_.recovery->RecordSnapshotState(st.repo.Root, snap->Folder);
  logger_.Info("hard reset", {{"hash", t}, {"snapshotFiles", snap->Snap.Files}});
  return snap->Snap;
}

Operations::Operations(std::shared_ptr<Git> git) : gitArea(std::move(git)) {}

Err Operations::ContinueOperation(const ctx::Context& c, const std::string& id) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // Read first: git removes the rebase's folder, and the note in it, as it ends.
  const startedRebase range = notedRebase(c, st);
  // The error is held back instead of returned at once, because recordEndedRebase has to run after
  // a failure as well as after a success.
  Err e = classify(c, "git.operation.continue", git::ContinueOperation(c, st.runner));
  recordEndedRebase(c, st, range);
  return e;
}

Err Operations::SkipOperation(const ctx::Context& c, const std::string& id) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // Read before the skip for the same reason as in ContinueOperation: skipping the last commit can
  // end the rebase too.
  const startedRebase range = notedRebase(c, st);
  Err e = classifyWithStatus(c, st, "git.operation.skip", git::SkipOperation(c, st.runner));
  recordEndedRebase(c, st, range);
  return e;
}

Result<model::Snapshot> Operations::AbortOperation(const ctx::Context& c, const std::string& id) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  // Read before the abort, which clears it. The kind also goes into the snapshot label: "merge"
  // would give "fernquill: abort merge".
  const std::string kind = git::ReadOperation(c, st.runner).Kind;
  // Nothing to abort: the git layer refuses, and no snapshot is kept for it.
  if (kind.empty()) return classify(c, "git.operation.abort", git::AbortOperation(c, st.runner));
  // An abort that ran and failed keeps its snapshot, as a failed hard reset does.
  return snapshotThenRun(
      c, st, id, "fernquill: abort " + kind, "abort",
      [&] { return classify(c, "git.operation.abort", git::AbortOperation(c, st.runner)); },
      /*dropOnFailure=*/false);
}

// [SECTION] rebase todo

Err Rewriting::SetRebaseTodo(const ctx::Context& c, const std::string& id, int index, const std::string& command) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classify(c, "git.rebase.todo." + command, git::SetRebaseTodoCommand(c, st.runner, index, command));
}

// Takes no hold of its own, since SetRebaseTodo calls begin; calling it here as well would nest
// two holds on one repository.
Err Rewriting::DropRebaseTodo(const ctx::Context& c, const std::string& id, int index) {
  return SetRebaseTodo(c, id, index, "drop");
}

// "pick" is git's word for applying a commit as it is, so this also takes back an earlier "drop"
// on the entry.
Err Rewriting::KeepRebaseTodo(const ctx::Context& c, const std::string& id, int index) {
  return SetRebaseTodo(c, id, index, "pick");
}

// In git, autosquash moves "fixup!" and "squash!" entries behind the commits they name. The number
// returned is the git layer's own, passed on unchanged.
Result<int> Rewriting::AutosquashRebaseTodo(const ctx::Context& c, const std::string& id) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  auto n = git::AutosquashRebaseTodo(c, st.runner);
  if (!n.ok()) return classify(c, "git.rebase.todo.autosquash", n.error());
  return *n;
}

// index and step are not range-checked here; the git layer's answer decides, and classify turns a
// refusal into the reported error.
Err Rewriting::MoveRebaseTodo(const ctx::Context& c, const std::string& id, int index, int step) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classify(c, "git.rebase.todo.move", git::MoveRebaseTodo(c, st.runner, index, step));
}

// As in MoveRebaseTodo, both positions reach the git layer unchecked.
Err Rewriting::ReorderRebaseTodo(const ctx::Context& c, const std::string& id, int from, int before) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classify(c, "git.rebase.todo.reorder", git::ReorderRebaseTodo(c, st.runner, from, before));
}

// [SECTION] bisect

Err Operations::StartBisect(const ctx::Context& c, const std::string& id, const std::string& bad) {
  // Only the bad end is given here. Git needs a good revision as well before it can pick a commit
  // to test, and that arrives later through one of the mark calls.
  std::string rev = bad;
  auto held = begin(id, "git.bisect.start", {{rev, "invalid bad revision", "invalid bad revision"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classify(c, "git.bisect.start", git::StartBisect(c, st.runner, rev));
}

// Names no revision, so git applies the mark to the commit checked out now; BisectMarkRev is for
// any other commit.
Err Operations::BisectMark(const ctx::Context& c, const std::string& id, const std::string& mark) {
  auto held = begin(id);
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classify(c, "git.bisect." + mark, git::BisectMark(c, st.runner, mark));
}

Err Operations::BisectMarkRev(const ctx::Context& c, const std::string& id, const std::string& rawRev,
                       const std::string& mark) {
  // Built before begin, which needs it to report a refused revision. A mark of "good" gives
  // "git.bisect.good" for that refusal and for a failure in git alike.
  const std::string op = "git.bisect." + mark;
  std::string rev = rawRev;
  auto held = begin(id, op, {{rev, "invalid revision", "invalid revision"}});
  if (!held.ok()) return held.error();
  repoState& st = held->st();
  return classify(c, op, git::BisectMarkRev(c, st.runner, rev, mark));
}

}  // namespace fq::service
