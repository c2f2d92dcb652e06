// What a window's interface is given: the Host of its window and the Services
// record of interfaces. The interface never sees the services' own types.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "apperr/error.h"
#include "config/settings.h"
#include "ctx/context.h"
#include "model/ai.h"
#include "model/batch.h"
#include "model/change.h"
#include "model/commit.h"
#include "model/conflict.h"
#include "model/diff.h"
#include "model/files.h"
#include "model/forge.h"
#include "model/records.h"
#include "model/repo.h"
#include "model/repoadmin.h"
#include "model/repotools.h"
#include "model/rewrite.h"
#include "model/split.h"
#include "model/stashselection.h"
#include "model/sync.h"

namespace fq::views {

// A cancel function, or none (empty).
using CancelFunc = std::function<void()>;
using WorkFunc = std::function<Err(const ctx::Context&)>;
using DoneFunc = std::function<void(Err)>;
using Step = std::function<void()>;
// Receives a chooser's answer on the interface thread: a path, an empty path when
// the user cancelled, or the error that kept the chooser from showing.
using PickedFunc = std::function<void(Result<std::string>)>;

// The failure every interface method answers while its subsystem is not wired.
Err NotConfigured(std::string_view op);

// The window host: everything the interface asks of the application shell.
class Host {
 public:
  virtual ~Host() = default;
  // Runs `work` on its own task; `done` runs afterwards on the interface
  // thread unless the window closed. Returns the task's cancel function.
  virtual CancelFunc Background(std::string name, WorkFunc work, DoneFunc done) = 0;
  // Posts a step to the interface thread, in order.
  virtual void OnMain(Step step) = 0;
  virtual void Refresh() = 0;
  virtual void Copy(const std::string& text) = 0;
  virtual void CopyImage(const std::vector<uint8_t>& bytes) = 0;
  virtual Err OpenURL(const std::string& url) = 0;
  virtual Err OpenTerminal(const std::string& folder) = 0;
  virtual void Reveal(const std::string& path) = 0;
  // Shows a folder chooser without holding the interface; done runs on the
  // interface thread with the answer, and not at all when the window closed first.
  virtual void PickFolder(const std::string& title, PickedFunc done) = 0;
  virtual void ApplyTheme(const std::string& theme) = 0;
  virtual void SetLocale(const std::string& code) = 0;
  virtual std::string Locale() = 0;
  virtual std::vector<std::string> Languages() = 0;
  virtual void ApplyLogging(const std::string& level, int64_t maxSizeMB, int64_t maxFiles,
                            const std::string& exportPath) = 0;
  virtual Err ApplyShortcut(const std::string& shortcut, bool enabled) = 0;
  virtual void ShowSettings() = 0;
  virtual void CloseSettings() = 0;
  // A language's name for itself ("English", "中文（简体）").
  virtual std::string Autonym(const std::string& code) = 0;
  // The clipboard's content; empty when it holds none of that kind or cannot be read.
  virtual std::vector<std::string> ClipboardFiles() = 0;
  virtual std::vector<uint8_t> ClipboardImage() = 0;
  virtual std::string ClipboardText() = 0;
  // An empty list leaves the clipboard as it is.
  virtual void CopyFiles(const std::vector<std::string>& paths) = 0;
  virtual bool LaunchAtLogin() = 0;
  virtual Err SetLaunchAtLogin(bool on) = 0;
  // Opens a file or folder with the desktop's default handler.
  virtual Err OpenPath(const std::string& path) = 0;
  // File dialogs, answered as PickFolder is. Extensions ("png", "txt") make a
  // single "Files" filter.
  virtual void PickFile(const std::string& title, const std::vector<std::string>& extensions, PickedFunc done) = 0;
  virtual void SaveFile(const std::string& title, const std::string& defaultPath,
                        const std::vector<std::string>& extensions, PickedFunc done) = 0;
};

// Optional capability of a host that manages several windows.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual void NewWindow() = 0;
  virtual void OpenRepoInNewWindow(const std::string& path) = 0;
};

class SettingsAPI {
 public:
  virtual ~SettingsAPI() = default;
  virtual config::Settings Snapshot() = 0;
  virtual std::pair<config::Settings, Err> Update(std::function<Err(config::Settings&)> edit) = 0;
  virtual std::pair<config::Settings, Err> Reset() = 0;
};

// What a batch discard did, with the snapshots it took first.
struct DiscardBatch {
  model::BatchOutcome Outcome;
  std::vector<model::Snapshot> Snapshots;
};

class GitAPI {
 public:
  virtual ~GitAPI() = default;
  virtual void SetOnRepoChange(std::function<void(const std::string& repoID)> cb) { (void)cb; }
  virtual void Activate(const std::string& repoID) { (void)repoID; }
  virtual Result<model::Repo> Open(const ctx::Context&, const std::string& path) {
    (void)path;
    return NotConfigured("git.open");
  }
  virtual Result<model::Worktree> Status(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.status");
  }
  // The first status after an open: the one the open already started, when
  // it started one.
  virtual Result<model::Worktree> OpenedStatus(const ctx::Context& c, const std::string& repoID) {
    return Status(c, repoID);
  }
  virtual Result<std::vector<model::RecentRepo>> Recent(const ctx::Context&) { return NotConfigured("git.recent"); }
  virtual Err ForgetRecent(const ctx::Context&, const std::string& path) {
    (void)path;
    return NotConfigured("git.recent.forget");
  }
  virtual Err ClearRecent(const ctx::Context&) { return NotConfigured("git.recent.clear"); }
  virtual Err Fetch(const ctx::Context&, const model::SyncRequest&) { return NotConfigured("git.fetch"); }
  virtual Err Pull(const ctx::Context&, const model::SyncRequest&) { return NotConfigured("git.pull"); }
  virtual Err FetchTags(const ctx::Context&, const std::string& repoID, const std::string& remote) {
    (void)repoID, (void)remote;
    return NotConfigured("git.fetch-tags");
  }
  virtual Err PruneRemote(const ctx::Context&, const std::string& repoID, const std::string& remote) {
    (void)repoID, (void)remote;
    return NotConfigured("git.remote.prune");
  }
  virtual Err Push(const ctx::Context&, const model::SyncRequest&) { return NotConfigured("git.push"); }
  virtual Result<model::PushPlan> PreparePush(const ctx::Context&, const std::string& repoID,
                                              const model::PushTarget& target) {
    (void)repoID, (void)target;
    return NotConfigured("git.push.preflight");
  }
  virtual Result<model::PushApproval> ConfirmPush(const ctx::Context&, const model::PushPlan& plan,
                                                  const model::PushConfirm& confirm) {
    (void)plan, (void)confirm;
    return NotConfigured("git.push.confirm");
  }
  virtual Err PushBranch(const ctx::Context&, const std::string& repoID, const std::string& remote,
                         const std::string& branch, const model::PushApproval& approval) {
    (void)repoID, (void)remote, (void)branch, (void)approval;
    return NotConfigured("git.push.branch");
  }
  virtual Err Stage(const ctx::Context&, const model::StageRequest&) { return NotConfigured("git.stage"); }
  virtual Result<model::Diff> Diff(const ctx::Context&, const model::DiffRequest&) { return NotConfigured("git.diff"); }
  // Refused with "validation" while `ignoreWhitespace` is set: the shown hunks are not the ones patched.
  virtual Err StagePlan(const ctx::Context&, const std::string& repoID, const std::string& path,
                        const std::vector<model::DiffOp>& ops, bool unstage, const std::string& expected,
                        bool ignoreWhitespace) {
    (void)repoID, (void)path, (void)ops, (void)unstage, (void)expected, (void)ignoreWhitespace;
    return NotConfigured("git.stage-plan");
  }
  virtual Result<model::Commit> Commit(const ctx::Context&, const model::CommitRequest&) {
    return NotConfigured("git.commit");
  }
  virtual Result<model::BatchOutcome> BatchStage(const ctx::Context&, const std::string& repoID,
                                                 const std::vector<std::string>& paths, bool unstage) {
    (void)repoID, (void)paths, (void)unstage;
    return NotConfigured("git.batch.stage");
  }
  // Refused with "git_snapshot" when the snapshot could not be written; nothing is discarded then.
  virtual Result<DiscardBatch> BatchDiscard(const ctx::Context&, const std::string& repoID,
                                            const std::vector<std::string>& paths) {
    (void)repoID, (void)paths;
    return NotConfigured("git.discard.batch");
  }
  virtual Err Restore(const ctx::Context&, const std::string& repoID, const std::string& snapshotID) {
    (void)repoID, (void)snapshotID;
    return NotConfigured("git.restore");
  }
  // Work-tree discards of one hunk or of a plan of hunks and lines, each behind
  // the snapshot they return; "git_stale" with nothing written when the file no
  // longer has the expected fingerprint.
  virtual Result<model::Snapshot> DiscardHunk(const ctx::Context&, const std::string& repoID, const std::string& path,
                                              int hunk, const std::string& expected) {
    (void)repoID, (void)path, (void)hunk, (void)expected;
    return NotConfigured("git.discard.hunk");
  }
  virtual Result<model::Snapshot> DiscardPlan(const ctx::Context&, const std::string& repoID, const std::string& path,
                                              const std::vector<model::DiffOp>& ops, const std::string& expected) {
    (void)repoID, (void)path, (void)ops, (void)expected;
    return NotConfigured("git.discard.plan");
  }
  // The configured commit message template; empty when none is configured.
  virtual Result<std::string> CommitTemplate(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.commit-template");
  }
  virtual Result<std::vector<std::string>> RecentMessages(const ctx::Context&, const std::string& repoID, int limit) {
    (void)repoID, (void)limit;
    return NotConfigured("git.recent-messages");
  }
  virtual Result<model::CommitDetail> CommitDetail(const ctx::Context&, const std::string& repoID,
                                                   const std::string& rev) {
    (void)repoID, (void)rev;
    return NotConfigured("git.commit-detail");
  }
  virtual Result<std::vector<model::Branch>> Branches(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.branches");
  }
  virtual Result<model::LFSHealth> LFSHealth(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.lfs");
  }
  virtual Err LFSPull(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.lfs.pull");
  }
  virtual Result<std::vector<model::Change>> EnrichChangeStats(const ctx::Context&, const std::string& repoID,
                                                               const std::vector<model::Change>& changes) {
    (void)repoID;
    (void)changes;
    return NotConfigured("git.stats");
  }
  // The journal of an interrupted batch discard; none when there is none.
  virtual Result<std::optional<model::BatchJournal>> PendingBatch(const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.pending-batch");
  }
  virtual Err ClearBatchJournal(const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.pending-batch.clear");
  }
  virtual Result<std::vector<model::Remote>> Remotes(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.remotes");
  }
  virtual Result<std::vector<model::WorktreeInfo>> Worktrees(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.worktrees");
  }
  // Stashes: the list newest first, an entry's files and their number, and
  // create, apply, pop or drop (a drop snapshots the entry first).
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
  virtual Err Stash(const ctx::Context&, const model::StashRequest& req) {
    (void)req;
    return NotConfigured("git.stash");
  }
  // The repository's recovery snapshots, newest first.
  virtual Result<std::vector<model::Snapshot>> Snapshots(const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.snapshots");
  }
  // Restores and partial stash; each returns the snapshot that undoes it.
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
  // Conflicted files: reads of the file, its blocks and its index stages, and
  // the writes that resolve blocks or the whole file.
  virtual Result<std::string> ConflictFile(const ctx::Context&, const std::string& repoID, const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("git.conflict.file");
  }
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
  // Repository tools: clone and init, maintenance, the doctor, cleanup,
  // blame, remotes and upstreams, tags and their signatures.
  virtual Result<model::Repo> Clone(const ctx::Context&, const model::CloneRequest& req) {
    (void)req;
    return NotConfigured("git.clone");
  }
  virtual Result<model::Repo> Init(const ctx::Context&, const std::string& path) {
    (void)path;
    return NotConfigured("git.init");
  }
  virtual Result<model::RepoStats> RepoStats(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.maintenance.stats");
  }
  virtual Err RunGC(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.maintenance.gc");
  }
  // `text` is what fsck printed, also together with an error.
  virtual Err FSCK(const ctx::Context&, const std::string& repoID, std::string& text) {
    (void)repoID, text.clear();
    return NotConfigured("git.maintenance.fsck");
  }
  virtual Result<model::DoctorReport> RepoDoctor(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.doctor");
  }
  virtual Result<std::vector<std::string>> DeleteMergedBranches(const ctx::Context&, const std::string& repoID,
                                                                const std::vector<model::Branch>& confirmed) {
    (void)repoID, (void)confirmed;
    return NotConfigured("git.branch.cleanup");
  }
  // `snap` is filled also when the clean itself fails.
  virtual Err CleanUntracked(const ctx::Context&, const std::string& repoID, model::Snapshot& snap, int& count) {
    (void)repoID, snap = {}, count = 0;
    return NotConfigured("git.clean");
  }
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
  virtual Result<std::vector<model::BlameLine>> BlameAt(const ctx::Context&, const std::string& repoID,
                                                        const std::string& revision, const std::string& path,
                                                        bool ignoreWhitespace, bool useIgnoreRevs) {
    (void)repoID, (void)revision, (void)path, (void)ignoreWhitespace, (void)useIgnoreRevs;
    return NotConfigured("git.blame");
  }
  virtual Err Remote(const ctx::Context&, const model::RemoteRequest& req) {
    (void)req;
    return NotConfigured("git.remote");
  }
  virtual Err RenameRemote(const ctx::Context&, const std::string& repoID, const std::string& oldName,
                           const std::string& newName) {
    (void)repoID, (void)oldName, (void)newName;
    return NotConfigured("git.remote.rename");
  }
  virtual Result<std::vector<std::string>> ContainingBranches(const ctx::Context&, const std::string& repoID,
                                                              const std::string& commit) {
    (void)repoID, (void)commit;
    return NotConfigured("git.branch.containing");
  }
  virtual Err SetUpstream(const ctx::Context&, const std::string& repoID, const std::string& branch,
                          const std::string& upstream) {
    (void)repoID, (void)branch, (void)upstream;
    return NotConfigured("git.branch.upstream");
  }
  virtual Err UnsetUpstream(const ctx::Context&, const std::string& repoID, const std::string& branch) {
    (void)repoID, (void)branch;
    return NotConfigured("git.branch.upstream");
  }
  virtual Result<std::vector<model::Tag>> Tags(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.tags");
  }
  virtual Result<std::string> ReleaseNotes(const ctx::Context&, const std::string& repoID,
                                           const std::string& revision) {
    (void)repoID, (void)revision;
    return NotConfigured("git.release-notes");
  }
  virtual Err Tag(const ctx::Context&, const model::TagRequest& req) {
    (void)req;
    return NotConfigured("git.tag");
  }
  virtual Err RenameTag(const ctx::Context&, const std::string& repoID, const std::string& oldName,
                        const std::string& newName) {
    (void)repoID, (void)oldName, (void)newName;
    return NotConfigured("git.tag.rename");
  }
  virtual Err PushTag(const ctx::Context&, const std::string& repoID, const std::string& tag,
                      const std::string& remote, const model::PushApproval& approval) {
    (void)repoID, (void)tag, (void)remote, (void)approval;
    return NotConfigured("git.tag.push");
  }
  virtual Err PushAllTags(const ctx::Context&, const std::string& repoID, const std::string& remote,
                          const model::PushApproval& approval) {
    (void)repoID, (void)remote, (void)approval;
    return NotConfigured("git.tag.push-all");
  }
  virtual Err DeleteRemoteTag(const ctx::Context&, const std::string& repoID, const std::string& tag,
                              const std::string& remote) {
    (void)repoID, (void)tag, (void)remote;
    return NotConfigured("git.tag.push-delete");
  }
  virtual Result<model::TagVerification> VerifyTag(const ctx::Context&, const std::string& repoID,
                                                   const std::string& tag) {
    (void)repoID, (void)tag;
    return NotConfigured("git.tag.verify");
  }
  // Worktree changes, submodules, file versions and patches, identity and
  // signing, hooks, sparse checkout, the configuration view, bundles and
  // the automated bisect run.
  virtual Err Worktree(const ctx::Context&, const model::WorktreeRequest& req) {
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
  virtual Err AddSubmodule(const ctx::Context&, const std::string& repoID, const std::string& url,
                           const std::string& path, const std::string& branch) {
    (void)repoID, (void)url, (void)path, (void)branch;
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
  virtual Err UpdateSubmodules(const ctx::Context&, const std::string& repoID, const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("git.submodule.update");
  }
  virtual Err UpdateSubmodulesRemote(const ctx::Context&, const std::string& repoID, const std::string& path,
                                     bool merge) {
    (void)repoID, (void)path, (void)merge;
    return NotConfigured("git.submodule.update-remote");
  }
  // Exports replace an existing destination only with `replace` (the screen asks first).
  virtual Err ExportCommitPatch(const ctx::Context&, const std::string& repoID, const std::string& commit,
                                const std::string& destination, bool replace) {
    (void)repoID, (void)commit, (void)destination, (void)replace;
    return NotConfigured("git.patch.export");
  }
  virtual Err ExportCommitArchive(const ctx::Context&, const std::string& repoID, const std::string& commit,
                                  const std::string& destination, bool replace) {
    (void)repoID, (void)commit, (void)destination, (void)replace;
    return NotConfigured("git.patch.archive");
  }
  virtual Err ApplyPatch(const ctx::Context&, const std::string& repoID, const std::string& patchFile) {
    (void)repoID, (void)patchFile;
    return NotConfigured("git.patch.apply");
  }
  virtual Err ApplyPatchText(const ctx::Context&, const std::string& repoID, const std::string& text) {
    (void)repoID, (void)text;
    return NotConfigured("git.patch.apply");
  }
  virtual Err SaveCommitFile(const ctx::Context&, const std::string& repoID, const std::string& commit,
                             const std::string& path, const std::string& destination) {
    (void)repoID, (void)commit, (void)path, (void)destination;
    return NotConfigured("git.file.commit");
  }
  virtual Result<std::string> CommitPatch(const ctx::Context&, const std::string& repoID, const std::string& commit) {
    (void)repoID, (void)commit;
    return NotConfigured("git.patch.copy");
  }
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
  virtual Err ApplyMailbox(const ctx::Context&, const std::string& repoID, const std::string& mailboxFile) {
    (void)repoID, (void)mailboxFile;
    return NotConfigured("git.patch.am");
  }
  virtual Err ExportWorktreePatch(const ctx::Context&, const std::string& repoID, const std::string& path,
                                  const std::string& destination, bool replace) {
    (void)repoID, (void)path, (void)destination, (void)replace;
    return NotConfigured("git.patch.worktree");
  }
  virtual Result<model::GitIdentity> Identity(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.identity");
  }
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
  virtual Err SaveHookContent(const ctx::Context&, const std::string& repoID, const std::string& name,
                              const std::string& text) {
    (void)repoID, (void)name, (void)text;
    return NotConfigured("git.hooks.save");
  }
  virtual Result<model::SparseCheckout> SparseCheckout(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.sparse");
  }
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
  virtual Result<model::BundleInfo> ExportBundle(const ctx::Context&, const std::string& repoID,
                                                 const std::string& destination, const model::BundleSpec& spec,
                                                 bool replace) {
    (void)repoID, (void)destination, (void)spec, (void)replace;
    return NotConfigured("git.bundle.export");
  }
  virtual Result<std::vector<model::BundleRef>> InspectBundle(const ctx::Context&, const std::string& repoID,
                                                              const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("git.bundle.inspect");
  }
  virtual Result<model::BundleImport> ImportBundle(const ctx::Context&, const std::string& repoID,
                                                   const std::string& path, const std::string& prefix) {
    (void)repoID, (void)path, (void)prefix;
    return NotConfigured("git.bundle.import");
  }
  virtual Err BisectRun(const ctx::Context&, const std::string& repoID, const std::string& good, const std::string& bad,
                        const std::string& command, const std::function<void(const model::BisectEvent&)>& onEvent,
                        model::BisectRunResult& out) {
    (void)repoID, (void)good, (void)bad, (void)command, (void)onEvent, out = {};
    return NotConfigured("git.bisect.run");
  }
  // History rewriting.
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
    return NotConfigured("git.bisect." + mark);
  }
  virtual Err BisectMarkRev(const ctx::Context&, const std::string& repoID, const std::string& rev,
                            const std::string& mark) {
    (void)repoID, (void)rev;
    return NotConfigured("git.bisect." + mark);
  }
  virtual Result<std::vector<model::Rewrite>> Rewrites(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.rewrites");
  }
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
    return NotConfigured("git.commit.split");
  }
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
  virtual Result<std::string> RewordRebaseHead(const ctx::Context&, const std::string& repoID,
                                               const std::string& message) {
    (void)repoID, (void)message;
    return NotConfigured("git.rebase.reword");
  }
  virtual Result<std::string> RewordCommit(const ctx::Context&, const std::string& repoID, const std::string& commit,
                                           const std::string& message) {
    (void)repoID, (void)commit, (void)message;
    return NotConfigured("git.commit.reword");
  }
  // Both sides of an image change, each read up to the service's limit.
  virtual Result<model::ImageDiff> ImageDiff(const ctx::Context&, const model::DiffRequest& req) {
    (void)req;
    return NotConfigured("git.image-diff");
  }
  virtual Result<std::string> SquashCommits(const ctx::Context&, const std::string& repoID,
                                            const std::vector<std::string>& commits) {
    (void)repoID, (void)commits;
    return NotConfigured("git.commit.squash");
  }
  // History, branches, commit commands, compare, resets and undo.
  virtual Result<model::HistoryPage> History(const ctx::Context&, const model::HistoryRequest& req) {
    (void)req;
    return NotConfigured("git.history");
  }
  virtual Err Branch(const ctx::Context&, const model::BranchRequest& req) {
    (void)req;
    return NotConfigured("git.branch");
  }
  virtual Err CheckoutDetached(const ctx::Context&, const std::string& repoID, const std::string& rev) {
    (void)repoID, (void)rev;
    return NotConfigured("git.checkout.detach");
  }
  virtual Err DeleteRemoteBranch(const ctx::Context&, const std::string& repoID, const std::string& remote,
                                 const std::string& branch) {
    (void)repoID, (void)remote, (void)branch;
    return NotConfigured("git.push.delete-branch");
  }
  virtual Result<std::vector<model::CommitCompareFile>> CompareCommits(const ctx::Context&, const std::string& repoID,
                                                                       const std::string& oldRev,
                                                                       const std::string& newRev) {
    (void)repoID, (void)oldRev, (void)newRev;
    return NotConfigured("git.compare");
  }
  virtual Result<model::CompareStats> CompareStats(const ctx::Context&, const std::string& repoID,
                                                   const std::string& oldRev, const std::string& newRev) {
    (void)repoID, (void)oldRev, (void)newRev;
    return NotConfigured("git.compare");
  }
  virtual Err ResetSoft(const ctx::Context&, const std::string& repoID, const std::string& target) {
    (void)repoID, (void)target;
    return NotConfigured("git.reset.soft");
  }
  virtual Err ResetMixed(const ctx::Context&, const std::string& repoID, const std::string& target) {
    (void)repoID, (void)target;
    return NotConfigured("git.reset.mixed");
  }
  virtual Result<model::Snapshot> ResetHard(const ctx::Context&, const std::string& repoID, const std::string& target) {
    (void)repoID, (void)target;
    return NotConfigured("git.reset.hard");
  }
  virtual Err UndoCommit(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("git.undo-commit");
  }
  virtual Err UndoAmend(const ctx::Context&, const std::string& repoID, const std::string& amended,
                        const std::string& previous) {
    (void)repoID, (void)amended, (void)previous;
    return NotConfigured("git.undo-commit");
  }
  virtual Err CherryPick(const ctx::Context&, const std::string& repoID, const std::string& commit) {
    (void)repoID, (void)commit;
    return NotConfigured("git.cherry-pick");
  }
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
  virtual Err RevertMerge(const ctx::Context&, const std::string& repoID, const std::string& commit, int parent) {
    (void)repoID, (void)commit, (void)parent;
    return NotConfigured("git.revert");
  }
};

// The window's file browser: every path is relative to the repository's
// folder and stays inside its work tree. Operations that make entries fill
// `made` with the new paths, also those made before a failure.
class FilesAPI {
 public:
  virtual ~FilesAPI() = default;
  virtual Err Copy(const ctx::Context&, const std::string& repoID, const std::vector<std::string>& paths,
                   const std::string& dest, std::vector<std::string>& made) {
    (void)repoID, (void)paths, (void)dest, made.clear();
    return NotConfigured("files.copy");
  }
  virtual Err Create(const ctx::Context&, const std::string& repoID, const std::string& path, bool folder) {
    (void)repoID, (void)path, (void)folder;
    return NotConfigured("files.create");
  }
  virtual Err Delete(const ctx::Context&, const std::string& repoID, const std::vector<std::string>& paths) {
    (void)repoID, (void)paths;
    return NotConfigured("files.delete");
  }
  // The language name and per-line spans; never fails.
  virtual std::pair<std::string, model::SyntaxLines> Highlight(const ctx::Context&, const std::string& path,
                                                               const std::vector<std::string>& lines) {
    (void)path, (void)lines;
    return {};
  }
  virtual Err Import(const ctx::Context&, const std::string& repoID, const std::vector<std::string>& sources,
                     const std::string& dest, std::vector<std::string>& made) {
    (void)repoID, (void)sources, (void)dest, made.clear();
    return NotConfigured("files.import");
  }
  virtual void InvalidateQuickFiles(const std::string& repoID) { (void)repoID; }
  virtual Result<model::FileListing> List(const ctx::Context&, const std::string& repoID, const std::string& path) {
    (void)repoID, (void)path;
    return NotConfigured("files.list");
  }
  virtual Err Move(const ctx::Context&, const std::string& repoID, const std::vector<std::string>& paths,
                   const std::string& dest, std::vector<std::string>& made) {
    (void)repoID, (void)paths, (void)dest, made.clear();
    return NotConfigured("files.move");
  }
  virtual Result<model::FilePreview> Preview(const ctx::Context&, const std::string& repoID, const std::string& path,
                                             int line) {
    (void)repoID, (void)path, (void)line;
    return NotConfigured("files.preview");
  }
  virtual Result<std::vector<std::string>> QuickFiles(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("files.quick");
  }
  virtual Result<std::string> Rename(const ctx::Context&, const std::string& repoID, const std::string& from,
                                     const std::string& to) {
    (void)repoID, (void)from, (void)to;
    return NotConfigured("files.rename");
  }
  virtual Result<model::FilePreview> RepoPreview(const ctx::Context&, const std::string& repoID,
                                                 const std::string& path, int line) {
    (void)repoID, (void)path, (void)line;
    return NotConfigured("files.repo-preview");
  }
  virtual Result<model::FileSearchResult> Search(const ctx::Context&, const model::FileSearchRequest& req) {
    (void)req;
    return NotConfigured("files.search");
  }
  virtual Result<std::string> WriteFile(const ctx::Context&, const std::string& repoID, const std::string& dest,
                                        const std::string& name, const std::string& data) {
    (void)repoID, (void)dest, (void)name, (void)data;
    return NotConfigured("files.write");
  }
};

struct PermissionOption {
  std::string ID;
  std::string Name;
  std::string Kind;
};

// A commit message suggestion: the message (on failure the reply so far)
// and the number of files its prompt held.
struct CommitSuggestion {
  std::string Message;
  int Files = 0;
};

class AIAPI {
 public:
  virtual ~AIAPI() = default;
  virtual bool Configured() { return false; }
  virtual Result<model::AIScope> PrepareCommitMessage(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("ai.commit-scope");
  }
  virtual Err GenerateCommitMessage(const ctx::Context&, const std::string& repoID, CommitSuggestion& out) {
    (void)repoID, (void)out;
    return NotConfigured("ai.commit-message");
  }
  virtual Err SetEnvSecret(const std::string& profileID, const std::string& key, const std::string& value) {
    (void)profileID, (void)key, (void)value;
    return NotConfigured("ai.secret");
  }
  virtual Err DeleteEnvSecret(const std::string& profileID, const std::string& key) {
    (void)profileID, (void)key;
    return NotConfigured("ai.secret");
  }
  virtual std::map<std::string, bool> SecretStatus(const std::string& profileID, const std::vector<std::string>& keys) {
    (void)profileID, (void)keys;
    return {};
  }
};

// Offered by an AI service that streams the agent's updates (find it with dynamic_cast).
class AIStreamAPI {
 public:
  virtual ~AIStreamAPI() = default;
  // onEvent runs on a background task, never on the interface thread.
  virtual Err GenerateCommitMessageStream(const ctx::Context&, const std::string& repoID,
                                          const std::function<void(const model::AIEvent&)>& onEvent,
                                          CommitSuggestion& out) = 0;
};

class ForgeAPI {
 public:
  virtual ~ForgeAPI() = default;
  virtual Err SetToken(const ctx::Context&, const std::string& host, const std::string& token) {
    (void)host, (void)token;
    return NotConfigured("forge.token.set");
  }
  virtual Err DeleteToken(const ctx::Context&, const std::string& host) {
    (void)host;
    return NotConfigured("forge.token.delete");
  }
  virtual bool TokenStatus(const ctx::Context&, const std::string& host) {
    (void)host;
    return false;
  }
  virtual Result<std::vector<model::ForgeHost>> Hosts(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("forge.hosts");
  }
  virtual Result<model::ForgePullRequests> ListPullRequests(const ctx::Context&, const std::string& repoID) {
    (void)repoID;
    return NotConfigured("forge.pull_requests");
  }
  virtual Result<model::ForgePullRequests> ListPullRequestsPage(const ctx::Context&, const std::string& repoID,
                                                                int page) {
    (void)repoID, (void)page;
    return NotConfigured("forge.pull_requests");
  }
  virtual Result<model::PullRequestChecks> PullRequestChecks(const ctx::Context&, const std::string& repoID,
                                                             int64_t number) {
    (void)repoID, (void)number;
    return NotConfigured("forge.checks");
  }
  virtual Result<model::PullRequest> CreatePullRequest(const ctx::Context&, const std::string& repoID,
                                                       const model::CreatePullRequestRequest& req) {
    (void)repoID, (void)req;
    return NotConfigured("forge.create");
  }
  virtual Result<model::PullRequestDetail> PullRequestDetail(const ctx::Context&, const std::string& repoID,
                                                             int64_t number) {
    (void)repoID, (void)number;
    return NotConfigured("forge.pull_request");
  }
  virtual Result<std::vector<model::PullRequestCommit>> PullRequestCommits(const ctx::Context&,
                                                                           const std::string& repoID,
                                                                           int64_t number) {
    (void)repoID, (void)number;
    return NotConfigured("forge.pull_request.commits");
  }
  virtual Result<std::vector<model::PullRequestComment>> PullRequestComments(const ctx::Context&,
                                                                             const std::string& repoID,
                                                                             int64_t number) {
    (void)repoID, (void)number;
    return NotConfigured("forge.pull_request.comments");
  }
  virtual Result<model::PullRequestMergeResult> MergePullRequest(const ctx::Context&, const std::string& repoID,
                                                                 const model::MergePullRequestRequest& req) {
    (void)repoID, (void)req;
    return NotConfigured("forge.merge");
  }
  virtual Result<model::PullRequestReviewResult> SubmitPullRequestReview(
      const ctx::Context&, const std::string& repoID, const model::PullRequestReviewRequest& req) {
    (void)repoID, (void)req;
    return NotConfigured("forge.review");
  }
};

class ProjectsAPI {
 public:
  virtual ~ProjectsAPI() = default;
};

class DiagnosticsAPI {
 public:
  virtual ~DiagnosticsAPI() = default;
  virtual Err OpenLogFolder() { return NotConfigured("diagnostics.logs"); }
  virtual Err ClearNotes(const ctx::Context&) { return NotConfigured("data.clear-notes"); }
};

class NotesAPI {
 public:
  virtual ~NotesAPI() = default;
};

class EditorsAPI {
 public:
  virtual ~EditorsAPI() = default;
};

class UpdatesAPI {
 public:
  virtual ~UpdatesAPI() = default;
};

class ShortcutsAPI {
 public:
  virtual ~ShortcutsAPI() = default;
};

struct MCPStatus {
  bool Enabled = false;
  bool Running = false;
  std::string Endpoint;
  int64_t Port = 0;
  std::string LastError;
  bool HasToken = false;
};

class MCPAPI {
 public:
  virtual ~MCPAPI() = default;
  virtual MCPStatus Status() { return {}; }
  virtual Result<MCPStatus> Start(const ctx::Context&) { return NotConfigured("mcp.start"); }
  virtual Err Stop(const ctx::Context&) { return NotConfigured("mcp.stop"); }
  // The bearer token, made and stored on first use.
  virtual Result<std::string> Token(const ctx::Context&) { return NotConfigured("mcp.token"); }
  // A new token; the old one is refused from the next request on.
  virtual Result<std::string> RotateToken(const ctx::Context&) { return NotConfigured("mcp.token"); }
};

// The twelve service interfaces of a window. An absent member means the window
// has no such service (no repository rail without Projects, and so on).
struct Services {
  std::shared_ptr<SettingsAPI> Settings;
  std::shared_ptr<GitAPI> Git;
  std::shared_ptr<FilesAPI> Files;
  std::shared_ptr<AIAPI> AI;
  std::shared_ptr<ForgeAPI> Forge;
  std::shared_ptr<ProjectsAPI> Projects;
  std::shared_ptr<DiagnosticsAPI> Diagnostics;
  std::shared_ptr<NotesAPI> Notes;
  std::shared_ptr<EditorsAPI> Editors;
  std::shared_ptr<UpdatesAPI> Updates;
  std::shared_ptr<ShortcutsAPI> Shortcuts;
  std::shared_ptr<MCPAPI> MCP;
};

struct Meta {
  std::string Version;
  bool Crash = false;
  bool SkipAutoOpenRecent = false;
};

}  // namespace fq::views
