// The rewriting area of the repository service: the rewrite log with its
// range-diffs, splitting the head commit, the interactive rebase and its plan,
// reword and squash, resets and undo.
//
//   rewrites.cpp      the rewrite log and its range-diffs
//   split.cpp         splitting the head commit; split_steps.cpp its plan checks and patches
//   rebase_start.cpp  interactive rebase start, reword and squash
//   reset.cpp         resets, undo and the rebase plan (beside the operations in progress)
#pragma once

#include <memory>

#include "service/core/git.h"
#include "service/operations/operations.h"
#include "ports/rewriting.h"

namespace fq::service {

class Rewriting : public ports::RewritingAPI, private gitArea {
 public:
  explicit Rewriting(std::shared_ptr<Git> git);

  Result<std::vector<model::Rewrite>> Rewrites(const ctx::Context& c, const std::string& id) override;
  Result<model::RangeDiff> RangeDiffFor(const ctx::Context& c, const std::string& id, int64_t rewriteID) override;
  Err DeleteRewrite(const ctx::Context& c, const std::string& id, int64_t rewriteID) override;
  // `out` is filled as far as the split got, also beside an error.
  Err SplitHeadCommit(const ctx::Context& c, const std::string& id, const model::SplitPlan& plan,
                      model::SplitResult& out) override;
  Err StartInteractiveRebase(const ctx::Context& c, const std::string& id, const std::string& base, bool root) override;
  Result<std::string> RewordRebaseHead(const ctx::Context& c, const std::string& id,
                                       const std::string& message) override;
  Result<std::string> CommitMessage(const ctx::Context& c, const std::string& id, const std::string& commit) override;
  Result<std::string> RewordCommit(const ctx::Context& c, const std::string& id, const std::string& commit,
                                   const std::string& message) override;
  Result<std::string> SquashCommits(const ctx::Context& c, const std::string& id,
                                    const std::vector<std::string>& commits) override;

  Err UndoCommit(const ctx::Context& c, const std::string& id) override;
  // Undoes an amend: while HEAD is still `amended`, the branch returns to
  // `previous` with the amended changes staged.
  Err UndoAmend(const ctx::Context& c, const std::string& id, const std::string& amended,
                const std::string& previous) override;
  Err ResetSoft(const ctx::Context& c, const std::string& id, const std::string& target) override;
  Err ResetMixed(const ctx::Context& c, const std::string& id, const std::string& target) override;
  Result<model::Snapshot> ResetHard(const ctx::Context& c, const std::string& id, const std::string& target) override;
  Err SetRebaseTodo(const ctx::Context& c, const std::string& id, int index, const std::string& command) override;
  Err DropRebaseTodo(const ctx::Context& c, const std::string& id, int index);
  Err KeepRebaseTodo(const ctx::Context& c, const std::string& id, int index);
  Result<int> AutosquashRebaseTodo(const ctx::Context& c, const std::string& id) override;
  Err MoveRebaseTodo(const ctx::Context& c, const std::string& id, int index, int step) override;
  Err ReorderRebaseTodo(const ctx::Context& c, const std::string& id, int from, int before) override;

  Result<std::vector<splitCommitStep>> prepareSplitSteps(const ctx::Context& c, repoState& st,
                                                         const std::string& parent, const std::string& commit,
                                                         const model::CommitDetail& detail,
                                                         const std::vector<model::SplitGroup>& groups);

 private:
  // A reword or squash runs on through the operations area's continue.
  Err ContinueOperation(const ctx::Context& c, const std::string& id) { return Operations(git_).ContinueOperation(c, id); }

  // An empty `remainderMessage` keeps the original commit's message.
  Err splitHeadCommit(const ctx::Context& c, const std::string& id, const std::vector<model::SplitGroup>& groups,
                      const std::string& remainderMessage, const splitApplier& applier, model::SplitResult& out);
  Result<std::string> splitRemainderPatch(const ctx::Context& c, repoState& st, const std::string& parent,
                                          const std::string& commit, const model::CommitDetail& detail,
                                          const std::vector<model::SplitGroup>& groups);
  // The rollback after the backup ref exists; `out` keeps the partial result.
  Err splitFailed(const ctx::Context& c, repoState& st, Err err, const model::SplitResult& out);
  void abortRebase(const ctx::Context& c, repoState& st);

};

}  // namespace fq::service
