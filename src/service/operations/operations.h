// The operations area of the repository service: an operation in progress
// (continue, skip, abort), bisect and its automated run, cherry-pick and
// revert, and the conflicted files an operation leaves.
//
//   reset.cpp      continue, skip and abort, bisect start and marks (beside the resets)
//   bisectrun.cpp  the automated bisect run
//   branches.cpp   cherry-pick and revert (beside branches and merges)
//   conflicts.cpp  conflicted files: blocks, stages, block and whole-file writes
#pragma once

#include <memory>

#include "service/core/git.h"
#include "ports/operations.h"

namespace fq::service {

class Operations : public ports::OperationsAPI, private gitArea {
 public:
  explicit Operations(std::shared_ptr<Git> git);

  Err CherryPick(const ctx::Context& c, const std::string& id, const std::string& commit) override;
  Err CherryPickMany(const ctx::Context& c, const std::string& id, const std::vector<std::string>& commits) override;
  Err Revert(const ctx::Context& c, const std::string& id, const std::string& commit) override;
  Err RevertMany(const ctx::Context& c, const std::string& id, const std::vector<std::string>& commits) override;
  Err RevertMerge(const ctx::Context& c, const std::string& id, const std::string& commit, int parent) override;

  // [SECTION] automated bisect run (bisectrun.cpp): holds the write lock for
  // the whole run and leaves the bisection for AbortOperation. `onEvent`
  // (may be empty) gets each line on a reader task, never two at once; `out`
  // is filled as far as the run got, also beside an error.
  Err BisectRun(const ctx::Context& c, const std::string& id, const std::string& good, const std::string& bad,
                const std::string& command, const std::function<void(const model::BisectEvent&)>& onEvent,
                model::BisectRunResult& out) override;

  // [SECTION] operations in progress
  Err ContinueOperation(const ctx::Context& c, const std::string& id) override;
  Err SkipOperation(const ctx::Context& c, const std::string& id) override;
  Result<model::Snapshot> AbortOperation(const ctx::Context& c, const std::string& id) override;
  Err StartBisect(const ctx::Context& c, const std::string& id, const std::string& bad) override;
  Err BisectMark(const ctx::Context& c, const std::string& id, const std::string& mark) override;
  Err BisectMarkRev(const ctx::Context& c, const std::string& id, const std::string& rev,
                    const std::string& mark) override;

  // [SECTION] conflicted files (reads take no lock; writes hold the write lock
  // from before the read until the file is staged)
  Result<std::string> ConflictFile(const ctx::Context& c, const std::string& id, const std::string& path) override;
  Result<model::ConflictResult> SaveConflictFile(const ctx::Context& c, const std::string& id, const std::string& path,
                                                 const std::string& text) override;
  Result<model::ConflictSides> ConflictSides(const ctx::Context& c, const std::string& id,
                                             const std::string& path) override;
  Result<std::vector<model::ConflictBlock>> ConflictBlocks(const ctx::Context& c, const std::string& id,
                                                           const std::string& path) override;
  Result<model::ConflictInfo> ConflictInfo(const ctx::Context& c, const std::string& id,
                                           const std::string& path) override;
  Result<model::ConflictResult> ApplyConflictChoices(const ctx::Context& c, const std::string& id,
                                                     const std::string& path,
                                                     const std::map<std::string, std::string>& choices) override;
  Result<model::ConflictResult> ApplyConflictResult(const ctx::Context& c, const std::string& id,
                                                    const std::string& path, const std::string& block,
                                                    const std::string& text) override;
  Err ResolveConflict(const ctx::Context& c, const model::ResolveRequest& req) override;

 private:
  // After a write, under the caller's lock: the blocks left in `written`, and
  // the file staged when none is. `out` holds them also when staging failed.
  Err finishConflictWrite(const ctx::Context& c, repoState& st, const std::string& path, std::string_view written,
                          model::ConflictResult& out);

};

}  // namespace fq::service
