// Operations and conflicts: a merge, rebase, cherry-pick, revert or bisect in
// progress and its conflicted files.
#pragma once

#include <functional>
#include <map>
#include <optional>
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
#include "ports/changes.h"
#include "ports/host.h"

namespace fq::ports {

// An operation in progress and what it left: conflicted files (reads of the
// file, its blocks and its index stages, and the writes that resolve blocks
// or the whole file), continue, skip, abort, bisect, cherry-pick and revert.
class OperationsAPI {
 public:
  // Each method of this class has a body that runs no git command and answers NotConfigured with
  // an operation name, so an implementation can override just the operations it supports. The
  // price is that an override whose signature has drifted still compiles unless it is marked
  // `override`, and callers then get the NotConfigured answer. The destructor is virtual so that
  // deleting an implementation through this type runs its own destructor.
  virtual ~OperationsAPI() = default;
  virtual Result<std::string> ConflictFile(const ctx::Context&, const std::string& repoID, const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("git.conflict.file");
  }
  // Answers under the same name as ConflictFile, so a NotConfigured error for "git.conflict.file"
  // does not tell whether the read or the write was called.
  virtual Result<model::ConflictResult> SaveConflictFile(const ctx::Context&, const std::string& repoID,
                                                         const std::string& path, const std::string& text) {
    (void)repoID, (void)path, (void)text;
    return NotConfigured("git.conflict.file");
  }
  virtual Result<model::ConflictSides> ConflictSides(const ctx::Context&, const std::string& repoID,
                                                     const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("git.conflict.sides");
  }
  virtual Result<std::vector<model::ConflictBlock>> ConflictBlocks(const ctx::Context&, const std::string& repoID,
                                                                   const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("git.conflict.blocks");
  }
  virtual Result<model::ConflictInfo> ConflictInfo(const ctx::Context&, const std::string& repoID,
                                                   const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("git.conflict.info");
  }
  // The map holds one choice per key, so one call cannot carry two choices for the same key.
  // Walking it goes in string order, where "10" comes before "2", so the order of the blocks in
  // the file must not be taken from it.
  virtual Result<model::ConflictResult> ApplyConflictChoices(const ctx::Context&, const std::string& repoID,
                                                             const std::string& path,
                                                             const std::map<std::string, std::string>& choices) {
    (void)repoID, (void)path, (void)choices;
    return NotConfigured("git.conflict.blocks");
  }
  virtual Result<model::ConflictResult> ApplyConflictResult(const ctx::Context&, const std::string& repoID,
                                                            const std::string& path, const std::string& block,
                                                            const std::string& text) {
    (void)repoID, (void)path, (void)block, (void)text;
    return NotConfigured("git.conflict.result");
  }
  virtual Err ResolveConflict(const ctx::Context&, const model::ResolveRequest& req) {
    (void)req;
    return NotConfigured("git.conflict");
  }
  // The outcome travels in `out` and the failure in the returned Err, so a run can report both at
  // once. Here `out` is reset first, which keeps a reused record from showing an earlier run, and
  // `onEvent` is not called. The callback comes by reference: an override that needs it after
  // returning must copy it.
  virtual Err BisectRun(const ctx::Context&, const std::string& repoID, const std::string& good, const std::string& bad,
                        const std::string& command, const std::function<void(const model::BisectEvent&)>& onEvent,
                        model::BisectRunResult& out) {
    (void)repoID, (void)good, (void)bad, (void)command, (void)onEvent, out = {};
    return NotConfigured("git.bisect.run");
  }
  virtual Err ContinueOperation(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.operation.continue");
  }
  virtual Err SkipOperation(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.operation.skip");
  }
  // The recovery snapshot taken before the abort; no id when nothing needed saving.
  virtual Result<model::Snapshot> AbortOperation(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.operation.abort");
  }
  virtual Err StartBisect(const ctx::Context&, const std::string& repoID, const std::string& bad) {
    (void)repoID, (void)bad;
    return NotConfigured("git.bisect.start");
  }
  virtual Err BisectMark(const ctx::Context&, const std::string& repoID, const std::string& mark) {
    (void)repoID;
    // The name is built from the mark, so "good" gives "git.bisect.good". The mark is not checked
    // here, and an empty one gives "git.bisect." with nothing after the dot.
    return NotConfigured("git.bisect." + mark);
  }
  // Takes the revision before the mark. Both are strings, so a swapped call compiles and the
  // revision ends up in the operation name.
  virtual Err BisectMarkRev(const ctx::Context&, const std::string& repoID, const std::string& rev,
                            const std::string& mark) {
    (void)repoID, (void)rev;
    return NotConfigured("git.bisect." + mark);
  }
  virtual Err CherryPick(const ctx::Context&, const std::string& repoID, const std::string& commit) {
    (void)repoID, (void)commit;
    return NotConfigured("git.cherry-pick");
  }
  // Shares its name with CherryPick, as RevertMany and RevertMerge do with Revert. An empty list
  // is no special case here: it gets the same error.
  virtual Err CherryPickMany(const ctx::Context&, const std::string& repoID, const std::vector<std::string>& commits) {
    (void)repoID, (void)commits;
    return NotConfigured("git.cherry-pick");
  }
  virtual Err Revert(const ctx::Context&, const std::string& repoID, const std::string& commit) {
    (void)repoID, (void)commit;
    return NotConfigured("git.revert");
  }
  virtual Err RevertMany(const ctx::Context&, const std::string& repoID, const std::vector<std::string>& commits) {
    (void)repoID, (void)commits;
    return NotConfigured("git.revert");
  }
  // Git refuses to revert a merge commit without being told which parent is the mainline, which is
  // why this takes one more argument than Revert. Git itself counts parents from 1.
  virtual Err RevertMerge(const ctx::Context&, const std::string& repoID, const std::string& commit, int parent) {
    (void)repoID, (void)commit, (void)parent;
    return NotConfigured("git.revert");
  }
};

// Takes a side of a conflicted file, answering the snapshot of what the file
// held before (the user's hand resolution) for the undo notice: an empty
// record when none was kept.
inline Result<model::Snapshot> ResolveConflictKeepingFile(const ctx::Context& c, OperationsAPI* git,
                                                          ChangesAPI* changes, const model::ResolveRequest& req) {
  // A null `git` gets the same answer as an implementation without ResolveConflict, so callers
  // handle one error for both. `changes` is not tested here but handed on as it is.
  if (!git) return NotConfigured("git.conflict");
  // A failed resolve returns at once, so no older snapshot of the path can be offered as the undo
  // of something that did not happen.
  if (Err e = git->ResolveConflict(c, req)) return e;
  // The lookup has to follow the resolve: asked earlier, it could only find a snapshot from before
  // this call. It selects by repository, the kind "resolve-conflict" and the path. An error from
  // here comes after the side was already taken, so it does not mean that the file is unresolved.
  return NewestSnapshotOf(changes, req.RepoID, "resolve-conflict", req.Path);
}

}  // namespace fq::ports
