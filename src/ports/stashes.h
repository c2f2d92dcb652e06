// Stashes: the list, an entry's files and diff, and restoring or stashing
// parts; a commit's file restored the same way.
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

// Stashes: the list newest first, an entry's files and their number, and
// create, apply, pop or drop (a drop snapshots the entry first). Restores and
// partial stash return the snapshot that undoes them.
class StashesAPI {
 public:
  virtual ~StashesAPI() = default;
  virtual Result<std::vector<model::Stash>> Stashes(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.stash.list");
  }
  virtual Result<std::vector<model::CommitFile>> StashFiles(const ctx::Context&, const std::string& repoID,
                                                            const std::string& ref) {
    (void)repoID, (void)ref;
    return NotConfigured("git.stash.files");
  }
  virtual Result<int> StashFileCount(const ctx::Context&, const std::string& repoID, const std::string& ref) {
    (void)repoID, (void)ref;
    return NotConfigured("git.stash.files");
  }
  virtual Err CreateStash(const ctx::Context&, const model::StashRequest& req) {
    (void)req;
    return NotConfigured("git.stash.create");
  }
  // `restoreIndex` puts the entry's staged part back in the index too; a pop
  // drops the entry once it applied.
  virtual Err ApplyStash(const ctx::Context&, const std::string& repoID, const std::string& ref, bool restoreIndex) {
    (void)repoID, (void)ref, (void)restoreIndex;
    return NotConfigured("git.stash.apply");
  }
  virtual Err PopStash(const ctx::Context&, const std::string& repoID, const std::string& ref, bool restoreIndex) {
    (void)repoID, (void)ref, (void)restoreIndex;
    return NotConfigured("git.stash.apply");
  }
  // The snapshot the drop took first, which puts the entry back.
  virtual Result<model::Snapshot> DropStash(const ctx::Context&, const std::string& repoID, const std::string& ref) {
    (void)repoID, (void)ref;
    return NotConfigured("git.stash.drop");
  }
  virtual Result<model::Snapshot> RestoreStashPath(const ctx::Context&, const std::string& repoID,
                                                   const std::string& ref, const std::string& path) {
    (void)repoID, (void)ref, (void)path;
    return NotConfigured("git.stash.restore-path");
  }
  virtual Result<model::Snapshot> RestoreRevisionPath(const ctx::Context&, const std::string& repoID,
                                                      const std::string& rev, const std::string& path) {
    (void)repoID, (void)rev, (void)path;
    return NotConfigured("git.commit.restore-path");
  }
  virtual Result<std::vector<model::Snapshot>> RestoreStashPaths(const ctx::Context&, const std::string& repoID,
                                                                 const std::string& ref,
                                                                 const std::vector<std::string>& paths) {
    (void)repoID, (void)ref, (void)paths;
    return NotConfigured("git.stash.restore-paths");
  }
  // Creates `branch` at the entry's base, applies the entry there and drops it
  // when that succeeded.
  virtual Err StashBranch(const ctx::Context&, const std::string& repoID, const std::string& ref,
                          const std::string& branch) {
    (void)repoID, (void)ref, (void)branch;
    return NotConfigured("git.stash.branch");
  }
  virtual Result<model::Diff> StashDiff(const ctx::Context&, const std::string& repoID, const std::string& ref,
                                        const std::string& path) {
    (void)repoID, (void)ref, (void)path;
    return NotConfigured("git.stash.diff");
  }
  // `out` is filled as far as the call got, also when it fails.
  virtual Err RestoreStashSelection(const ctx::Context&, const std::string& repoID, const std::string& ref,
                                    const model::RestoreStashSelectionRequest& req,
                                    model::RestoreStashSelectionResult& out) {
    (void)repoID, (void)ref, (void)req, out = {};
    return NotConfigured("git.stash.restore-selection");
  }
  virtual Result<model::StashSelectionResult> StashSelection(const ctx::Context&, const std::string& repoID,
                                                             const model::StashSelectionRequest& req) {
    (void)repoID, (void)req;
    return NotConfigured("git.stash.selection");
  }
};

}  // namespace fq::ports
