// Repository tools: maintenance, the doctor, cleanup, blame, LFS, worktrees,
// submodules, patches, identity and signing, hooks, sparse checkout, the
// configuration view and bundles.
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
#include "ports/host.h"

namespace fq::ports {

// Repository tools: maintenance and the doctor, cleanup, blame, LFS, linked
// worktrees and submodules, file versions and patches, identity and signing,
// hooks, sparse checkout, the configuration view and bundles.
class RepoToolsAPI {
 public:
  // The bodies below stand in until an implementation overrides them: they touch no repository and
  // answer with an error that names the operation. Methods that hand results back through
  // reference parameters also reset those first, so a caller's reused variable does not keep an
  // old value.
  virtual ~RepoToolsAPI() = default;
  // The method has the name of its result type, as several others here do. Inside the class the
  // bare name means the method, so the type has to keep its `model::` prefix.
  virtual Result<model::LFSHealth> LFSHealth(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.lfs");
  }
  virtual Err LFSPull(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.lfs.pull");
  }
  // LFS locks on the repository's LFS server, sorted by path.
  virtual Result<std::vector<model::LFSLock>> LFSLocks(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.lfs.locks");
  }
  // Answers the lock record itself, while UnlockLFS answers just success or failure.
  virtual Result<model::LFSLock> LockLFS(const ctx::Context&, const std::string& repoID, const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("git.lfs.lock");
  }
  // `force` releases a lock someone else holds.
  virtual Err UnlockLFS(const ctx::Context&, const std::string& repoID, const std::string& path, bool force) {
    (void)repoID, (void)path, (void)force;
    return NotConfigured("git.lfs.unlock");
  }
  // The patterns LFS tracks, in the order git-lfs lists them.
  virtual Result<std::vector<std::string>> LFSPatterns(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.lfs.patterns");
  }
  // Takes a pattern, not the path of one file, and the same goes for UntrackLFS. LFSPatterns lists
  // patterns, which LockLFS and UnlockLFS do not accept: those two work on paths.
  virtual Err TrackLFS(const ctx::Context&, const std::string& repoID, const std::string& pattern) {
    (void)repoID, (void)pattern;
    return NotConfigured("git.lfs.track");
  }
  virtual Err UntrackLFS(const ctx::Context&, const std::string& repoID, const std::string& pattern) {
    (void)repoID, (void)pattern;
    return NotConfigured("git.lfs.untrack");
  }
  // "git.worktrees" names this listing, while "git.worktree" in the singular names the request
  // made through Worktree. The two differ by one letter, so match them whole, not by prefix.
  virtual Result<std::vector<model::WorktreeInfo>> Worktrees(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.worktrees");
  }
  virtual Result<model::RepoStats> RepoStats(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.maintenance.stats");
  }
  // Success or failure is the whole answer. The figures come from RepoStats, so a caller that
  // shows them has to ask again after the run.
  virtual Err RunGC(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.maintenance.gc");
  }
  // `text` is what fsck printed, also together with an error.
  virtual Err FSCK(const ctx::Context&, const std::string& repoID, std::string& text) {
    (void)repoID, text.clear();
    // The text was cleared just before, so a caller that shows it next to the error shows nothing
    // left over from an earlier check.
    return NotConfigured("git.maintenance.fsck");
  }
  virtual Result<model::DoctorReport> RepoDoctor(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.doctor");
  }
  // Takes whole branch records, not just names, so an override can see what the caller had in hand
  // when the deletion was confirmed. An error is distinct from an empty list, which is a
  // successful answer with no names in it.
  virtual Result<std::vector<std::string>> DeleteMergedBranches(const ctx::Context&, const std::string& repoID,
                                                                const std::vector<model::Branch>& confirmed) {
    (void)repoID, (void)confirmed;
    return NotConfigured("git.branch.cleanup");
  }
  // `snap` is filled also when the clean itself fails.
  virtual Err CleanUntracked(const ctx::Context&, const std::string& repoID, model::Snapshot& snap, int& count) {
    (void)repoID, snap = {}, count = 0;
    // By now `snap` is empty and `count` is 0, so a caller that reads them despite the error finds
    // no snapshot to restore and no files counted.
    return NotConfigured("git.clean");
  }
  // The error and the bool are separate answers: a failure to find out must not be read as false.
  // The flag of a similar name in Blame and BlameAt is passed by the caller, and neither default
  // asks this method for it.
  virtual Result<bool> BlameIgnoreRevs(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.blame");
  }
  virtual Result<std::vector<model::BlameLine>> Blame(const ctx::Context&, const std::string& repoID,
                                                      const std::string& path, bool ignoreWhitespace,
                                                      bool useIgnoreRevs) {
    (void)repoID, (void)path, (void)ignoreWhitespace, (void)useIgnoreRevs;
    return NotConfigured("git.blame");
  }
  // The revision goes before the path, where Blame has the path directly after the repository.
  // Both are strings, as are the two flags both bools, so swapped arguments compile. All three
  // blame methods report "git.blame".
  virtual Result<std::vector<model::BlameLine>> BlameAt(const ctx::Context&, const std::string& repoID,
                                                        const std::string& revision, const std::string& path,
                                                        bool ignoreWhitespace, bool useIgnoreRevs) {
    (void)repoID, (void)revision, (void)path, (void)ignoreWhitespace, (void)useIgnoreRevs;
    return NotConfigured("git.blame");
  }
  // The request comes by value, so an override may change its own copy without the caller
  // noticing. An override has to take it by value too: one with a const reference would be a
  // different method and would not be reached through this class.
  virtual Err Worktree(const ctx::Context&, model::WorktreeRequest req) {
    (void)req;
    return NotConfigured("git.worktree");
  }
  virtual Err RepairWorktree(const ctx::Context&, const std::string& repoID, const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("git.worktree.repair");
  }
  virtual Result<std::vector<model::Submodule>> Submodules(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.submodules");
  }
  // Address, path and branch are three strings in a row that the compiler cannot tell apart. Keep
  // the order the same in AddSubmoduleAllowingFileTransport, since a caller may repeat a refused
  // add there with the same arguments.
  virtual Err AddSubmodule(const ctx::Context&, const std::string& repoID, const std::string& url,
                           const std::string& path, const std::string& branch) {
    (void)repoID, (void)url, (void)path, (void)branch;
    return NotConfigured("git.submodule.add");
  }
  // The add with git's file transport allowed for this one command, which
  // git turns off for submodules by default: the user chose it for a local path.
  virtual Err AddSubmoduleAllowingFileTransport(const ctx::Context&, const std::string& repoID,
                                                const std::string& url, const std::string& path,
                                                const std::string& branch) {
    (void)repoID, (void)url, (void)path, (void)branch;
    // The plain add reports this name as well, so the name in the error does not show which of the
    // two was called.
    return NotConfigured("git.submodule.add");
  }
  // `force` removes a submodule whose own work would be lost, after a recovery snapshot of it.
  virtual Err RemoveSubmodule(const ctx::Context&, const std::string& repoID, const std::string& path, bool force) {
    (void)repoID, (void)path, (void)force;
    return NotConfigured("git.submodule.remove");
  }
  virtual Err SyncSubmodules(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.submodule.sync");
  }
  // Unlike UpdateSubmodulesRemote this has no `merge` flag. In git the plain update checks out the
  // commit the parent repository records, while the remote one takes the tip of the submodule's
  // tracked branch.
  virtual Err UpdateSubmodules(const ctx::Context&, const std::string& repoID, const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("git.submodule.update");
  }
  virtual Err UpdateSubmodulesRemote(const ctx::Context&, const std::string& repoID, const std::string& path,
                                     bool merge) {
    (void)repoID, (void)path, (void)merge;
    return NotConfigured("git.submodule.update-remote");
  }
  // Either update after the user chose to keep the commits that a detached
  // submodule HEAD alone holds (the plain update refuses with them named).
  virtual Err UpdateSubmodulesKeepingCommits(const ctx::Context&, const std::string& repoID, const std::string& path,
                                             bool remote, bool merge) {
    (void)repoID, (void)path, (void)remote, (void)merge;
    // The name follows the update that was asked for: `remote` true gives
    // "git.submodule.update-remote" and false gives "git.submodule.update", the same names the two
    // plain methods use. `merge` has no part in the choice.
    return NotConfigured(remote ? "git.submodule.update-remote" : "git.submodule.update");
  }
  // Exports replace an existing destination only with `replace` (the screen asks first).
  virtual Err ExportCommitPatch(const ctx::Context&, const std::string& repoID, const std::string& commit,
                                const std::string& destination, bool replace) {
    (void)repoID, (void)commit, (void)destination, (void)replace;
    return NotConfigured("git.patch.export");
  }
  // Has the same parameters as ExportCommitPatch, so calling one for the other compiles. Only the
  // operation name, "git.patch.archive" against "git.patch.export", tells them apart in an error.
  virtual Err ExportCommitArchive(const ctx::Context&, const std::string& repoID, const std::string& commit,
                                  const std::string& destination, bool replace) {
    (void)repoID, (void)commit, (void)destination, (void)replace;
    return NotConfigured("git.patch.archive");
  }
  virtual Err ApplyPatch(const ctx::Context&, const std::string& repoID, const std::string& patchFile) {
    (void)repoID, (void)patchFile;
    return NotConfigured("git.patch.apply");
  }
  // Takes the patch itself where ApplyPatch takes the name of a file that holds it. Both
  // parameters are strings, so a file name passed here compiles and would be taken as patch text.
  // Both report "git.patch.apply".
  virtual Err ApplyPatchText(const ctx::Context&, const std::string& repoID, const std::string& text) {
    (void)repoID, (void)text;
    return NotConfigured("git.patch.apply");
  }
  // There is no `replace` flag here, unlike the exports, so a caller cannot say through this call
  // whether an existing destination may be overwritten.
  virtual Err SaveCommitFile(const ctx::Context&, const std::string& repoID, const std::string& commit,
                             const std::string& path, const std::string& destination) {
    (void)repoID, (void)commit, (void)path, (void)destination;
    return NotConfigured("git.file.commit");
  }
  virtual Result<std::string> CommitPatch(const ctx::Context&, const std::string& repoID, const std::string& commit) {
    (void)repoID, (void)commit;
    return NotConfigured("git.patch.copy");
  }
  // The two ends are plain strings in the order start, end. The signature does not say whether the
  // start commit itself belongs to the range, so check the override before relying on it.
  virtual Result<std::string> CommitRangePatch(const ctx::Context&, const std::string& repoID, const std::string& start,
                                               const std::string& end) {
    (void)repoID, (void)start, (void)end;
    return NotConfigured("git.patch.range");
  }
  virtual Result<model::CommitFilePreview> CommitFilePreview(const ctx::Context&, const std::string& repoID,
                                                             const std::string& commit, const std::string& path) {
    (void)repoID, (void)commit, (void)path;
    return NotConfigured("git.file.commit");
  }
  // Reported as "git.patch.am", apart from "git.patch.apply": git am makes commits out of the
  // mails in the file, while git apply changes files without committing.
  virtual Err ApplyMailbox(const ctx::Context&, const std::string& repoID, const std::string& mailboxFile) {
    (void)repoID, (void)mailboxFile;
    return NotConfigured("git.patch.am");
  }
  // The path comes before the destination. Swapping the two strings compiles, and the file meant
  // as the source would then be named as the one to write.
  virtual Err ExportWorktreePatch(const ctx::Context&, const std::string& repoID, const std::string& path,
                                  const std::string& destination, bool replace) {
    (void)repoID, (void)path, (void)destination, (void)replace;
    return NotConfigured("git.patch.worktree");
  }
  // The git executable the window would use: `path` first (empty: none
  // given), then the usual places; it needs no open repository.
  virtual Result<model::GitBinary> DetectBinary(const ctx::Context&, const std::string& path) {
    (void)path;
    return NotConfigured("git.detect");
  }
  virtual Result<model::GitIdentity> Identity(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.identity");
  }
  // `global` separates git's two usual places for the identity: the user's configuration, which
  // reaches the user's other repositories, and that of this repository. The read and the write
  // both report "git.identity".
  virtual Err SetIdentity(const ctx::Context&, const std::string& repoID, const std::string& name,
                          const std::string& email, bool global) {
    (void)repoID, (void)name, (void)email, (void)global;
    return NotConfigured("git.identity");
  }
  virtual Result<model::CommitSignature> CommitSignature(const ctx::Context&, const std::string& repoID,
                                                         const std::string& commit) {
    (void)repoID, (void)commit;
    return NotConfigured("git.signature");
  }
  virtual Result<model::CommitSigning> SigningConfig(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.signing");
  }
  // Takes the whole signing record that SigningConfig answers, so a caller that wants to change
  // one field can read the record, edit it and hand it back.
  virtual Err SetSigningConfig(const ctx::Context&, const std::string& repoID, const model::CommitSigning& signing,
                               bool global) {
    (void)repoID, (void)signing, (void)global;
    return NotConfigured("git.signing");
  }
  virtual Result<std::vector<model::Hook>> Hooks(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.hooks");
  }
  virtual Result<std::vector<std::string>> HookSamples(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.hooks");
  }
  // `sample` is a plain string, and HookSamples answers strings as well. Listing, samples,
  // installing and enabling share the name "git.hooks", while reading and saving a hook's content
  // have names of their own.
  virtual Result<std::string> InstallHookSample(const ctx::Context&, const std::string& repoID,
                                                const std::string& sample) {
    (void)repoID, (void)sample;
    return NotConfigured("git.hooks");
  }
  virtual Err SetHookEnabled(const ctx::Context&, const std::string& repoID, const std::string& name, bool enabled) {
    (void)repoID, (void)name, (void)enabled;
    return NotConfigured("git.hooks");
  }
  virtual Result<std::string> HookContent(const ctx::Context&, const std::string& repoID, const std::string& name) {
    (void)repoID, (void)name;
    return NotConfigured("git.hooks.content");
  }
  // The name comes before the text, and both are strings. Saving has no flag for enabling the
  // hook; that is the separate call SetHookEnabled.
  virtual Err SaveHookContent(const ctx::Context&, const std::string& repoID, const std::string& name,
                              const std::string& text) {
    (void)repoID, (void)name, (void)text;
    return NotConfigured("git.hooks.save");
  }
  virtual Result<model::SparseCheckout> SparseCheckout(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.sparse");
  }
  // Answers the same type of record as SparseCheckout, so the caller can show the outcome without
  // a second read. Turning the feature off is a call of its own, DisableSparseCheckout, and not an
  // empty pattern list by any rule stated here.
  virtual Result<model::SparseCheckout> SetSparseCheckout(const ctx::Context&, const std::string& repoID,
                                                          const std::vector<std::string>& patterns, bool cone) {
    (void)repoID, (void)patterns, (void)cone;
    return NotConfigured("git.sparse");
  }
  virtual Err DisableSparseCheckout(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.sparse");
  }
  virtual Result<std::vector<model::GitConfigEntry>> ConfigEntries(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.config.list");
  }
  // Recorded conflict resolutions. Paths go back as the status listed them.
  virtual Result<model::RerereStatus> RerereStatus(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.rerere.status");
  }
  // Two bools side by side: `enabled` first, then `autoUpdate`. In git the second is
  // rerere.autoUpdate, which stages a file once a recorded resolution has settled it cleanly.
  virtual Err SetRerereEnabled(const ctx::Context&, const std::string& repoID, bool enabled, bool autoUpdate) {
    (void)repoID, (void)enabled, (void)autoUpdate;
    return NotConfigured("git.rerere.config");
  }
  virtual Err ApplyRerere(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.rerere.apply");
  }
  // Whether git had a recorded resolution for the path to forget.
  virtual Result<bool> ForgetRererePath(const ctx::Context&, const std::string& repoID, const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("git.rerere.forget");
  }
  virtual Result<std::string> RerereDiff(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.rerere.diff");
  }
  // The destination comes before the spec and `replace` last, as in the other exports. The answer
  // is a record instead of a bare Err, so the caller learns about the written bundle from the same
  // call.
  virtual Result<model::BundleInfo> ExportBundle(const ctx::Context&, const std::string& repoID,
                                                 const std::string& destination, const model::BundleSpec& spec,
                                                 bool replace) {
    (void)repoID, (void)destination, (void)spec, (void)replace;
    return NotConfigured("git.bundle.export");
  }
  // Answers a list of refs, so a caller can show what a bundle holds before it calls ImportBundle.
  // Nothing in this class enforces that order.
  virtual Result<std::vector<model::BundleRef>> InspectBundle(const ctx::Context&, const std::string& repoID,
                                                              const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("git.bundle.inspect");
  }
  // Path and prefix are both strings and stand next to each other, so a swap compiles. An empty
  // prefix is passed on like any other here; what it leads to is up to the override.
  virtual Result<model::BundleImport> ImportBundle(const ctx::Context&, const std::string& repoID,
                                                   const std::string& path, const std::string& prefix) {
    (void)repoID, (void)path, (void)prefix;
    return NotConfigured("git.bundle.import");
  }
};

}  // namespace fq::ports
