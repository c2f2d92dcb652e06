// The repository tools area of the repository service: maintenance and the
// doctor, cleanup, blame, LFS, linked worktrees and submodules, file versions
// and patches, identity and signing, hooks, sparse checkout, the configuration
// view and bundles.
//
//   lfs.cpp            LFS health and pull (beside the lock files)
//   lfslocks.cpp       LFS locks on the server (lfslocks.h: readers, checks)
//   lfspatterns.cpp    the patterns LFS tracks
//   worktrees.cpp      linked worktrees: listing, changes and repair
//   submodules.cpp     submodules
//   identity.cpp       the commit identity
//   signature.cpp      commit signature checks and the signing settings
//   hooks.cpp          hook scripts
//   sparse.cpp         sparse checkout
//   configview.cpp     the effective configuration with its origins
//   bundles.cpp        bundle export, inspection and import
//   rerere.cpp         recorded conflict resolutions
//   patches.cpp        commit and range patches, archives, file versions, applies
//   maintenance.cpp    object statistics, gc and fsck
//   doctor.cpp         the repository doctor's frame; doctor_checks.cpp its checks
//   cleanup.cpp        merged-branch cleanup and the untracked clean
//   blame.cpp          blame of the work tree or a revision
#pragma once

#include <memory>
#include <mutex>

#include "service/core/git.h"
#include "service/tools/lfslocks.h"
#include "ports/repotools.h"

namespace fq::service {

class RepoTools : public ports::RepoToolsAPI, private gitArea {
 public:
  explicit RepoTools(std::shared_ptr<Git> git);

  // [SECTION] LFS
  Result<model::LFSHealth> LFSHealth(const ctx::Context& c, const std::string& id) override;
  Err LFSPull(const ctx::Context& c, const std::string& id) override;

  // [SECTION] LFS locks and tracked patterns (lfslocks.cpp, lfspatterns.cpp)
  // Locks take no write lock; each git-lfs command runs under its own
  // deadline below the caller's.
  Result<std::vector<model::LFSLock>> LFSLocks(const ctx::Context& c, const std::string& id) override;
  Result<model::LFSLock> LockLFS(const ctx::Context& c, const std::string& id, const std::string& path) override;
  Err UnlockLFS(const ctx::Context& c, const std::string& id, const std::string& path, bool force) override;
  Result<std::vector<std::string>> LFSPatterns(const ctx::Context& c, const std::string& id) override;
  Err TrackLFS(const ctx::Context& c, const std::string& id, const std::string& pattern) override;
  Err UntrackLFS(const ctx::Context& c, const std::string& id, const std::string& pattern) override;
  // Tests shorten the deadlines so that a stalled server ends in a moment.
  void SetLFSTimeLimits(const LFSTimeLimits& limits);

  // [SECTION] linked worktrees
  Result<std::vector<model::WorktreeInfo>> Worktrees(const ctx::Context& c, const std::string& id) override;

  // [SECTION] maintenance
  Result<model::RepoStats> RepoStats(const ctx::Context& c, const std::string& id) override;
  Err RunGC(const ctx::Context& c, const std::string& id) override;
  // What fsck printed, also together with an error.
  Err FSCK(const ctx::Context& c, const std::string& id, std::string& text) override;

  // [SECTION] repository doctor (takes no lock)
  Result<model::DoctorReport> RepoDoctor(const ctx::Context& c, const std::string& id) override;

  // [SECTION] merged-branch cleanup and untracked clean
  // Deletes the merged branches among `confirmed` whose tips are still the
  // ones it gives.
  Result<std::vector<std::string>> DeleteMergedBranches(const ctx::Context& c, const std::string& id,
                                                        const std::vector<model::Branch>& confirmed) override;
  // `snap` holds the untracked files' copies, also when the clean itself
  // fails; `count` the untracked paths the status listed.
  Err CleanUntracked(const ctx::Context& c, const std::string& id, model::Snapshot& snap, int& count) override;

  // [SECTION] blame
  Result<bool> BlameIgnoreRevs(const ctx::Context& c, const std::string& id) override;
  Result<std::vector<model::BlameLine>> Blame(const ctx::Context& c, const std::string& id, const std::string& path,
                                              bool ignoreWhitespace, bool useIgnoreRevs) override;
  Result<std::vector<model::BlameLine>> BlameAt(const ctx::Context& c, const std::string& id,
                                                const std::string& revision, const std::string& path,
                                                bool ignoreWhitespace, bool useIgnoreRevs) override;
  // An empty revision blames the work tree.
  Result<std::vector<model::BlameLine>> blame(const ctx::Context& c, const std::string& id,
                                              const std::string& revision, const std::string& path,
                                              bool ignoreWhitespace, bool useIgnoreRevs);

  // [SECTION] worktree changes, submodules, identity, hooks, sparse checkout
  // and the configuration view (worktrees.cpp, submodules.cpp, identity.cpp,
  // signature.cpp, hooks.cpp, sparse.cpp, configview.cpp)
  Err Worktree(const ctx::Context& c, model::WorktreeRequest req) override;
  Err RepairWorktree(const ctx::Context& c, const std::string& id, const std::string& path) override;
  Result<std::vector<model::Submodule>> Submodules(const ctx::Context& c, const std::string& id) override;
  // A failed add leaves nothing behind: neither the folder made for it nor
  // git's copy of the submodule's repository.
  Err AddSubmodule(const ctx::Context& c, const std::string& id, const std::string& url, const std::string& path,
                   const std::string& branch) override;
  Err AddSubmoduleAllowingFileTransport(const ctx::Context& c, const std::string& id, const std::string& url,
                                        const std::string& path, const std::string& branch) override;
  // Refuses a submodule with work that only its work tree holds, unless
  // `force`, which first saves that work as a recovery snapshot.
  Err RemoveSubmodule(const ctx::Context& c, const std::string& id, const std::string& path,
                      bool force = false) override;
  Err SyncSubmodules(const ctx::Context& c, const std::string& id) override;
  // An empty path updates every submodule. A submodule whose detached HEAD
  // holds commits no ref of its own holds is refused, naming them; the
  // keeping form first keeps them under a recovery snapshot in that
  // submodule's repository.
  Err UpdateSubmodules(const ctx::Context& c, const std::string& id, const std::string& path) override;
  Err UpdateSubmodulesRemote(const ctx::Context& c, const std::string& id, const std::string& path,
                             bool merge) override;
  Err UpdateSubmodulesKeepingCommits(const ctx::Context& c, const std::string& id, const std::string& path,
                                     bool remote, bool merge) override;
  // Never a git error: unset values read as empty.
  Result<model::GitBinary> DetectBinary(const ctx::Context& c, const std::string& path) override;
  Result<model::GitIdentity> Identity(const ctx::Context& c, const std::string& id) override;
  Err SetIdentity(const ctx::Context& c, const std::string& id, const std::string& name, const std::string& email,
                  bool global) override;
  // A bad or unverifiable signature is a verdict, not an error.
  Result<model::CommitSignature> CommitSignature(const ctx::Context& c, const std::string& id,
                                                 const std::string& commit) override;
  // Never a git error: unreadable values count as unset.
  Result<model::CommitSigning> SigningConfig(const ctx::Context& c, const std::string& id) override;
  Err SetSigningConfig(const ctx::Context& c, const std::string& id, const model::CommitSigning& signing,
                       bool global) override;
  Result<std::vector<model::Hook>> Hooks(const ctx::Context& c, const std::string& id) override;
  Result<std::vector<std::string>> HookSamples(const ctx::Context& c, const std::string& id) override;
  Result<std::string> InstallHookSample(const ctx::Context& c, const std::string& id,
                                        const std::string& sample) override;
  Err SetHookEnabled(const ctx::Context& c, const std::string& id, const std::string& name, bool enabled) override;
  Result<std::string> HookContent(const ctx::Context& c, const std::string& id, const std::string& name) override;
  Err SaveHookContent(const ctx::Context& c, const std::string& id, const std::string& name,
                      const std::string& text) override;
  Result<model::SparseCheckout> SparseCheckout(const ctx::Context& c, const std::string& id) override;
  Result<model::SparseCheckout> SetSparseCheckout(const ctx::Context& c, const std::string& id,
                                                  const std::vector<std::string>& patterns, bool cone) override;
  Err DisableSparseCheckout(const ctx::Context& c, const std::string& id) override;
  // Secrets and URL user information masked.
  Result<std::vector<model::GitConfigEntry>> ConfigEntries(const ctx::Context& c, const std::string& id) override;

  // [SECTION] recorded conflict resolutions (rerere.cpp; the reads take no lock)
  Result<model::RerereStatus> RerereStatus(const ctx::Context& c, const std::string& id) override;
  Err SetRerereEnabled(const ctx::Context& c, const std::string& id, bool enabled, bool autoUpdate) override;
  Err ApplyRerere(const ctx::Context& c, const std::string& id) override;
  // The path is one git listed: "/" separates, nothing in it is a pattern.
  Result<bool> ForgetRererePath(const ctx::Context& c, const std::string& id, const std::string& path) override;
  // At most the first 256 KiB, which may end inside a character.
  Result<std::string> RerereDiff(const ctx::Context& c, const std::string& id) override;

  // [SECTION] bundles (bundles.cpp; only the import's fetch holds the write lock)
  // Exports write nothing inside a git folder and replace an existing
  // destination only when `replace` says so (exportfile.h).
  Result<model::BundleInfo> ExportBundle(const ctx::Context& c, const std::string& id, const std::string& destination,
                                         const model::BundleSpec& spec, bool replace = false) override;
  Result<std::vector<model::BundleRef>> InspectBundle(const ctx::Context& c, const std::string& id,
                                                      const std::string& path) override;
  // Branches land under refs/remotes/bundle/<prefix>/; existing tags never move.
  Result<model::BundleImport> ImportBundle(const ctx::Context& c, const std::string& id, const std::string& path,
                                           const std::string& prefix) override;

  // [SECTION] patches and archives (patches.cpp; only the applies take the
  // write lock, after every check and read)
  Err ExportCommitPatch(const ctx::Context& c, const std::string& id, const std::string& commit,
                        const std::string& destination, bool replace = false) override;
  Err ExportCommitArchive(const ctx::Context& c, const std::string& id, const std::string& commit,
                          const std::string& destination, bool replace = false) override;
  Err ApplyPatch(const ctx::Context& c, const std::string& id, const std::string& patchFile) override;
  Err ApplyPatchText(const ctx::Context& c, const std::string& id, const std::string& text) override;
  Err SaveCommitFile(const ctx::Context& c, const std::string& id, const std::string& commit, const std::string& path,
                     const std::string& destination) override;
  Result<std::string> CommitPatch(const ctx::Context& c, const std::string& id, const std::string& commit) override;
  // `start` is the older commit.
  Result<std::string> CommitRangePatch(const ctx::Context& c, const std::string& id, const std::string& start,
                                       const std::string& end) override;
  Result<model::CommitFilePreview> CommitFilePreview(const ctx::Context& c, const std::string& id,
                                                     const std::string& commit, const std::string& path) override;
  Err ApplyMailbox(const ctx::Context& c, const std::string& id, const std::string& mailboxFile) override;
  // An empty path exports every file.
  Err ExportWorktreePatch(const ctx::Context& c, const std::string& id, const std::string& path,
                          const std::string& destination, bool replace = false) override;

 private:
  Err updateSubmodules(const ctx::Context& c, const std::string& id, const std::string& path, bool remote, bool merge,
                       bool keep);
  Err addSubmodule(const ctx::Context& c, const std::string& id, const std::string& url, const std::string& path,
                   const std::string& branch, bool allowFile);
  Result<StatePtr> state(const std::string& id) const { return git_->state(id); }

  Err applyPatchData(const ctx::Context& c, repoState& st, std::string_view data);
  Err removeWorktree(const ctx::Context& c, repoState& st, const std::string& id, const std::string& path,
                     bool force);
  LFSTimeLimits lfsTimeLimits() const;
  Err requireLFSOp(const ctx::Context& c, repoState& st, std::string_view op) const;
  Err changeLFSPattern(const ctx::Context& c, const std::string& id, std::string_view pattern, bool track);
  Result<std::vector<model::DoctorFinding>> doctorObjects(const ctx::Context& c, repoState& st);
  Result<std::vector<model::DoctorFinding>> doctorLargest(const ctx::Context& c, repoState& st,
                                                          model::DoctorReport& report);
  Result<std::vector<model::DoctorFinding>> doctorBranches(const ctx::Context& c, repoState& st);
  Result<std::vector<model::DoctorFinding>> doctorRefs(const ctx::Context& c, repoState& st);
  Result<std::vector<model::DoctorFinding>> doctorClone(const ctx::Context& c, repoState& st);
  Result<std::vector<model::DoctorFinding>> doctorLFS(const ctx::Context& c, repoState& st);
  Result<std::vector<model::DoctorFinding>> doctorUntracked(const ctx::Context& c, repoState& st);
  // Lock files older than a command holds one, and linked worktrees whose folder is gone.
  Result<std::vector<model::DoctorFinding>> doctorWorktrees(const ctx::Context& c, repoState& st,
                                                            std::chrono::system_clock::time_point now);

  mutable std::mutex lfsLimitsMu_;
  LFSTimeLimits lfsLimits_;

};

// A recorded path made plain for "rerere forget": trimmed and cleaned with
// "/" as the only separator (git's listing is where it comes from, and there
// a backslash is part of a name); refused when empty or outside the work tree.
Result<std::string> cleanRererePath(std::string_view path);

// What only a work tree holds, relative to it: files changed or untracked
// there, and ignored ones (git keeps no copy of those either).
struct treeWork {
  std::vector<std::string> changed, untracked, ignored;
  bool unborn = false;  // no commit checked out yet
  bool none() const { return changed.empty() && untracked.empty() && ignored.empty(); }
  std::vector<std::string> all() const;
};
// Read by a runner that works in that tree.
Result<treeWork> readTreeWork(const ctx::Context& c, const git::Runner& in);
// "removing <what> would lose uncommitted changes in a.txt; untracked files b.txt; ignored files c.log"
// with `extra` parts after the files.
std::string treeLossText(std::string_view what, const treeWork& w, std::vector<std::string> extra = {});

}  // namespace fq::service
