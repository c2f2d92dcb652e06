// The stashes area of the repository service: the stash list, an entry's
// files and diff, creating, applying and dropping entries, whole files
// restored from an entry or a commit, restoring chosen parts of an entry and
// the partial stash of chosen files, hunks and lines.
//
//   stash.cpp            the list, an entry's files and the stash commands
//   stash_path.cpp       whole files restored from a stash entry or a commit
//   stash_restore.cpp    a stash entry's diff and restoring chosen parts of it
//   stash_selection.cpp  the partial stash of chosen files, hunks and lines
#pragma once

#include <memory>

#include "service/core/git.h"
#include "ports/stashes.h"

namespace fq::service {

// Named for its area, as a class cannot share its name with the list
// operation it declares.
class StashesArea : public ports::StashesAPI, private gitArea {
 public:
  explicit StashesArea(std::shared_ptr<Git> git);

  // [SECTION] stashes
  Result<std::vector<model::Stash>> Stashes(const ctx::Context& c, const std::string& id) override;
  Result<std::vector<model::CommitFile>> StashFiles(const ctx::Context& c, const std::string& id,
                                                    const std::string& ref) override;
  Result<int> StashFileCount(const ctx::Context& c, const std::string& id, const std::string& ref) override;
  Err CreateStash(const ctx::Context& c, const model::StashRequest& req) override;
  Err ApplyStash(const ctx::Context& c, const std::string& id, const std::string& ref, bool restoreIndex) override;
  Err PopStash(const ctx::Context& c, const std::string& id, const std::string& ref, bool restoreIndex) override;
  Result<model::Snapshot> DropStash(const ctx::Context& c, const std::string& id, const std::string& ref) override;
  Err StashBranch(const ctx::Context& c, const std::string& id, const std::string& ref,
                  const std::string& branch) override;

  // [SECTION] restores from stashes and commits, partial stash (each saves a
  // recovery snapshot before it writes; without a store: "not_configured")
  Result<model::Snapshot> RestoreStashPath(const ctx::Context& c, const std::string& id, const std::string& ref,
                                           const std::string& path) override;
  Result<model::Snapshot> RestoreRevisionPath(const ctx::Context& c, const std::string& id, const std::string& rev,
                                              const std::string& path) override;
  Result<std::vector<model::Snapshot>> RestoreStashPaths(const ctx::Context& c, const std::string& id,
                                                         const std::string& ref,
                                                         const std::vector<std::string>& paths) override;
  Result<model::Diff> StashDiff(const ctx::Context& c, const std::string& id, const std::string& ref,
                                const std::string& path) override;
  // The result is filled as far as the call got, also on failure.
  Err RestoreStashSelection(const ctx::Context& c, const std::string& id, const std::string& ref,
                            const model::RestoreStashSelectionRequest& req,
                            model::RestoreStashSelectionResult& out) override;
  Result<model::StashSelectionResult> StashSelection(const ctx::Context& c, const std::string& id,
                                                     const model::StashSelectionRequest& req) override;

 private:
  // The git executable the sessions run.
  Result<git::Info> binary(const ctx::Context& c) { return git_->binary(c); }

  Result<model::Snapshot> restorePathFrom(const ctx::Context& c, const std::string& id, const std::string& rev,
                                          const std::string& path, const std::string& op, const std::string& action,
                                          bool fromStash);
  Err requireStashRestoreSupport(const ctx::Context& c);
  Err requirePartialStashSupport(const ctx::Context& c);
  Err requireCleanIndex(const ctx::Context& c, repoState& st);
  Err applyStash(const ctx::Context& c, const std::string& id, const std::string& ref, bool pop, bool restoreIndex);
};

}  // namespace fq::service
