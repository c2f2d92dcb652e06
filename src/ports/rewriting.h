// Rewriting: the rewrite log, split, interactive rebase, reword, squash,
// resets and undo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apperr/error.h"
#include "ctx/context.h"
#include "model/batch.h"
#include "model/change.h"
#include "model/commit.h"
#include "model/conflict.h"
#include "model/diff.h"
#include "model/records.h"
#include "model/repo.h"
#include "model/repoadmin.h"
#include "model/repotools.h"
#include "model/rewrite.h"
#include "model/split.h"
#include "model/stashselection.h"
#include "model/sync.h"
#include "ports/host.h"

namespace fq::ports {

// History rewriting: the log of rewrites with their range-diffs, splitting the
// head commit, the interactive rebase and its plan, resets and undo.
class RewritingAPI {
 public:
  // An implementation may leave out what it does not support, since each method here has a body
  // that changes no history and answers NotConfigured. Mark overrides with `override`: a changed
  // parameter type would otherwise leave the body here in place without a compile error.
  virtual ~RewritingAPI() = default;
  virtual Result<std::vector<model::Rewrite>> Rewrites(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.rewrites");
  }
  // The id is a 64-bit integer, the same type DeleteRewrite takes. Keep that width on the way
  // here, as an int would cut off large ids.
  virtual Result<model::RangeDiff> RangeDiffFor(const ctx::Context&, const std::string& repoID, int64_t rewriteID) {
    (void)repoID, (void)rewriteID;
    return NotConfigured("git.range-diff");
  }
  virtual Err DeleteRewrite(const ctx::Context&, const std::string& repoID, int64_t rewriteID) {
    (void)repoID, (void)rewriteID;
    return NotConfigured("git.rewrite.delete");
  }
  // `out` is filled as far as the split got, also when it fails.
  virtual Err SplitHeadCommit(const ctx::Context&, const std::string& repoID, const model::SplitPlan& plan,
                              model::SplitResult& out) {
    (void)repoID, (void)plan, out = {};
    // `out` was reset before this return, so a caller that reads it after the error does not take
    // the commits of an earlier split for new ones.
    return NotConfigured("git.commit.split");
  }
  // With `root` git rebases everything down to the first commit, which has no parent that could
  // serve as a base. This signature still carries `base` in that case, so an override has to
  // decide which of the two wins.
  virtual Err StartInteractiveRebase(const ctx::Context&, const std::string& repoID, const std::string& base,
                                     bool root) {
    (void)repoID, (void)base, (void)root;
    return NotConfigured("git.rebase.start");
  }
  // The remaining plan of a paused interactive rebase; indexes count the todo
  // file's lines as the status lists them.
  virtual Err SetRebaseTodo(const ctx::Context&, const std::string& repoID, int index, const std::string& action) {
    (void)repoID, (void)index, (void)action;
    return NotConfigured("git.rebase.todo.set");
  }
  // Has the same parameter types as ReorderRebaseTodo, so one called for the other compiles. The
  // second number is a step here and a target there: with index 3, a 1 means different things to
  // the two.
  virtual Err MoveRebaseTodo(const ctx::Context&, const std::string& repoID, int index, int step) {
    (void)repoID, (void)index, (void)step;
    return NotConfigured("git.rebase.todo.move");
  }
  virtual Err ReorderRebaseTodo(const ctx::Context&, const std::string& repoID, int from, int target) {
    (void)repoID, (void)from, (void)target;
    return NotConfigured("git.rebase.todo.reorder");
  }
  // How many lines it moved.
  virtual Result<int> AutosquashRebaseTodo(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.rebase.todo.autosquash");
  }
  // Takes no commit, because it works on the head of the rebase; RewordCommit is the one that
  // names its commit.
  virtual Result<std::string> RewordRebaseHead(const ctx::Context&, const std::string& repoID,
                                               const std::string& message) {
    (void)repoID, (void)message;
    return NotConfigured("git.rebase.reword");
  }
  // A commit's message byte for byte, as the reword box starts.
  virtual Result<std::string> CommitMessage(const ctx::Context&, const std::string& repoID, const std::string& commit) {
    (void)repoID, (void)commit;
    return NotConfigured("git.commit-message");
  }
  virtual Result<std::string> RewordCommit(const ctx::Context&, const std::string& repoID, const std::string& commit,
                                           const std::string& message) {
    (void)repoID, (void)commit, (void)message;
    return NotConfigured("git.commit.reword");
  }
  virtual Result<std::string> SquashCommits(const ctx::Context&, const std::string& repoID,
                                            const std::vector<std::string>& commits) {
    (void)repoID, (void)commits;
    return NotConfigured("git.commit.squash");
  }
  virtual Err ResetSoft(const ctx::Context&, const std::string& repoID, const std::string& target) {
    (void)repoID, (void)target;
    return NotConfigured("git.reset.soft");
  }
  virtual Err ResetMixed(const ctx::Context&, const std::string& repoID, const std::string& target) {
    (void)repoID, (void)target;
    return NotConfigured("git.reset.mixed");
  }
  // Answers a snapshot where the soft and mixed resets answer just an Err. In git those two leave
  // the files of the working tree alone, while a hard reset overwrites uncommitted changes to
  // tracked files.
  virtual Result<model::Snapshot> ResetHard(const ctx::Context&, const std::string& repoID, const std::string& target) {
    (void)repoID, (void)target;
    return NotConfigured("git.reset.hard");
  }
  virtual Err UndoCommit(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.undo-commit");
  }
  // Names both commits, the amended one first and the one before it second, while UndoCommit names
  // none. Swapped ids compile. Both methods report "git.undo-commit".
  virtual Err UndoAmend(const ctx::Context&, const std::string& repoID, const std::string& amended,
                        const std::string& previous) {
    (void)repoID, (void)amended, (void)previous;
    return NotConfigured("git.undo-commit");
  }
};

}  // namespace fq::ports
