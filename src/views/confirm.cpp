// The confirmation registry: every kind's icon, texts and action, and the
// per-frame dispatch that closes the dialog before its action runs.
//
// Index:
//   [SECTION] Registry
//   [SECTION] Dispatch
#include <algorithm>

#include "views/app.h"
#include "views/catalog.h"
#include "views/format.h"

#include "base/text.h"

namespace fq::views {
namespace {

using msg::Arg;
using msg::T;

std::string trimmed(std::string_view s) { return std::string(base::TrimSpace(s)); }

const std::vector<std::string> kKinds = {
    // workbench, banner and settings window
    "discard", "discard-unstaged", "commit-lfs", "skip-hooks", "force-push", "push-upstream", "ai-commit",
    "ai-explain-secret", "abort-operation", "clear-notes", "reset-settings", "delete-ai-profile",
    // history
    "undo-commit", "history-hard-reset", "history-mixed-reset", "reflog-soft-reset", "checkout-detach",
    "start-bisect", "interactive-rebase", "squash-commits",
    // branches
    "delete-branch", "delete-branches", "delete-remote-branch", "delete-remote-branches",
    "delete-branch-and-remote", "delete-merged-branches",
    // stashes and restores
    "drop-stash", "drop-stashes", "stash-branch", "stash-selection", "restore-stash-file", "restore-stash-files",
    "restore-stash-hunks", "restore-commit-file",
    // recovery, locks and batches
    "restore-snapshot", "delete-snapshot", "purge-snapshots", "clear-git-locks", "retry-batch-locks",
    // repository tools
    "clean-untracked", "doctor-prune-remote", "delete-tag", "delete-tags", "delete-remote-tag", "delete-remote",
    "remove-worktree", "remove-worktrees", "remove-submodule", "lfs-unlock", "lfs-unlock-force", "rerere-forget",
    "apply-sparse", "disable-sparse", "apply-mailbox", "apply-clipboard-patch", "run-gc",
    // files
    "delete-files",
    // forge and workspace
    "create-pull-request", "merge-pull-request", "review-pull-request", "workspace-bulk-pull"};

bool settingsWindowKind(std::string_view kind) { return kind == "clear-notes" || kind == "reset-settings"; }

std::string lastElement(const std::string& path) {
  size_t at = path.find_last_of('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

const std::vector<std::string>& confirmKinds() { return kKinds; }

// [SECTION] Registry

std::optional<ConfirmEntry> App::confirmEntry(const std::string& kind) {
  ConfirmEntry e;
  const auto paths = confirmDiscardPaths;
  const int64_t count = static_cast<int64_t>(paths.size());
  auto set = [&e](const char* icon, bool danger, std::string title, std::string message, std::string note,
                  std::string label, std::function<void()> action) {
    e.Icon = icon;
    e.Danger = danger;
    e.Title = std::move(title);
    e.Message = std::move(message);
    e.Note = std::move(note);
    e.Label = std::move(label);
    e.Action = std::move(action);
  };
  const std::string snapshotNote = T("modalSnapshotNote");

  if (kind == "discard") {
    std::string message = paths.size() < 2
                              ? T("workbenchDiscardMessage", {Arg("path", confirmDiscard)})
                              : T("workbenchDiscardManyMessage", {msg::Count("workbenchDiscardManyMessage", "n", count)});
    std::vector<std::string> targets = paths.size() < 2 ? std::vector<std::string>{confirmDiscard} : paths;
    set("iconTrash", true, T("workbenchDiscardTitle"), message, snapshotNote, T("workbenchDiscard"),
        [this, targets] { discardFiles(targets); });
  } else if (kind == "discard-unstaged") {
    std::string note = snapshotNote;
    if (confirmConflicts >= 1)
      note += " " + T("workbenchDiscardUnstagedConflicts",
                      {msg::Count("workbenchDiscardUnstagedConflicts", "n", confirmConflicts)});
    set("iconWarning", true, T("workbenchDiscardUnstagedTitle"),
        T("workbenchDiscardUnstagedMessage", {msg::Count("workbenchDiscardUnstagedMessage", "n", count)}), note,
        T("workbenchDiscardUnstagedAction"), [this, paths] { discardUnstagedChanges(paths); });
  } else if (kind == "commit-lfs") {
    set("iconWarning", true, T("workbenchCommitLFSTitle"), T("workbenchCommitLFSMessage"), "", T("workbenchCommit"),
        [this] { commitWithOptions(false); });
  } else if (kind == "skip-hooks") {
    set("iconWarning", true, T("workbenchHookSkipTitle"), T("workbenchHookSkipMessage"), "",
        T("workbenchHookSkipConfirm"), [this] {
          clearError();
          commitWithOptions(true);
        });
  } else if (kind == "force-push") {
    set("iconWarning", true, T("workbenchForcePushTitle"),
        T("workbenchForcePushMessage", {Arg("branch", branchLabel())}), "", T("workbenchForcePushAction"), [this] {
          model::SyncRequest req;
          req.ForceWithLease = true;
          runPush(req);
        });
  } else if (kind == "push-upstream") {
    set("iconCloud", false, T("workbenchSetUpstreamTitle"),
        T("workbenchSetUpstreamMessage", {Arg("branch", branchLabel())}), "", T("workbenchSetUpstreamAction"), [this] {
          model::SyncRequest req;
          req.SetUpstream = true;
          runPush(req);
        });
  } else if (kind == "ai-commit") {
    if (!aiScopeReady) {
      set("iconSparkles", false, T("workbenchAIPreviewTitle"), T("workbenchAIScopeMeasuring"), "",
          T("workbenchAIGenerate"), [] {});
      e.ConfirmDisabled = true;
    } else {
      set("iconSparkles", false, T("workbenchAIPreviewTitle"),
          T("workbenchAIPreviewMessage", {msg::Count("workbenchAIPreviewMessage", "files", aiScope.Files),
                                          Arg("size", formatBytes(aiScope.Bytes))}),
          aiScopeNote(), T("workbenchAIGenerate"), [this] {
            if (!aiScopeReady) return;
            aiRailOpen = true;
            generateAISuggestion();
          });
    }
  } else if (kind == "ai-explain-secret") {
    set("iconWarning", true, T("workbenchAISecretTitle"), T("workbenchAISecretMessage", {Arg("path", gitSelectedPath)}),
        "", T("workbenchAISecretSend"), [this] { aiExplainConfirmed(); });
  } else if (kind == "abort-operation") {
    set("iconWarning", true, T("workbenchAbortTitle"), T("workbenchAbortMessage", {Arg("operation", operationLabel())}),
        snapshotNote, T("workbenchAbort"), [this] { abortOperation(); });
  } else if (kind == "clear-notes") {
    set("iconTrash", true, T("settingsClearNotesTitle"), T("settingsClearNotesMessage"), "", T("actionDelete"),
        [this] { clearNotes(); });
  } else if (kind == "reset-settings") {
    set("iconWarning", true, T("settingsResetTitle"), T("settingsResetMessage"), "", T("actionReset"),
        [this] { resetSettings(); });
  } else if (kind == "delete-ai-profile") {
    set("iconTrash", true, T("settingsAIProfileDeleteTitle"),
        T("settingsAIProfileDeleteMessage", {Arg("name", aiProfileName)}), "", T("settingsAIProfileDelete"),
        [this] { deleteAIProfile(); });
  }
  // History.
  else if (kind == "undo-commit") {
    std::string message =
        confirmCommitSubject.empty()
            ? T("workbenchUndoCommitMessage", {Arg("hash", confirmResetHash), Arg("branch", branchLabel())})
            : T("workbenchUndoCommitMessageSubject", {Arg("hash", confirmResetHash),
                                                      Arg("subject", confirmCommitSubject), Arg("branch", branchLabel())});
    std::string upstream = trimmed(gitStatus.Upstream);
    std::string note = !upstream.empty() && gitStatus.Ahead == 0
                           ? T("workbenchUndoCommitPushedNote", {Arg("upstream", upstream)})
                           : T("workbenchUndoCommitNote");
    set("iconUndo", true, T("workbenchUndoCommitTitle"), message, note, T("workbenchUndoCommitConfirm"),
        [this] { undoLastCommit(); });
  } else if (kind == "history-hard-reset") {
    set("iconWarning", true, T("workbenchHardResetTitle"), T("workbenchHardResetMessage", {Arg("hash", confirmResetHash)}),
        T("workbenchHardResetNote"), T("workbenchHardResetConfirm"), [this, h = confirmResetHash] { resetHardTo(h); });
  } else if (kind == "history-mixed-reset") {
    set("iconUndo", true, T("workbenchMixedResetTitle"), T("workbenchMixedResetMessage", {Arg("hash", confirmResetHash)}),
        T("workbenchMixedResetNote"), T("workbenchMixedResetConfirm"), [this, h = confirmResetHash] { resetMixedTo(h); });
  } else if (kind == "reflog-soft-reset") {
    set("iconUndo", true, T("workbenchReflogResetTitle"), T("workbenchReflogResetMessage", {Arg("hash", confirmResetHash)}),
        T("workbenchReflogResetNote"), T("workbenchReflogResetConfirm"), [this, h = confirmResetHash] { resetSoftTo(h); });
  } else if (kind == "checkout-detach") {
    set("iconBranch", true, T("workbenchCheckoutDetachTitle"),
        T("workbenchCheckoutDetachMessage", {Arg("hash", confirmResetHash)}), T("workbenchCheckoutDetachNote"),
        T("workbenchCheckoutDetachConfirm"), [this, h = confirmResetHash] { checkoutDetached(h); });
  } else if (kind == "start-bisect") {
    set("iconBranch", false, T("workbenchStartBisectTitle"),
        T("workbenchStartBisectMessage", {Arg("hash", confirmResetHash)}), T("workbenchStartBisectNote"),
        T("workbenchStartBisect"), [this, h = confirmResetHash] { runStartBisect(h); });
  } else if (kind == "interactive-rebase") {
    std::string rev = trimmed(rebaseStartBase).substr(0, 12);
    set("iconWarning", true, T("workbenchInteractiveRebaseTitle"),
        rebaseStartRoot ? T("workbenchInteractiveRebaseRootMessage")
                        : T("workbenchInteractiveRebaseMessage", {Arg("rev", rev)}),
        T("workbenchInteractiveRebaseNote"), T("workbenchInteractiveRebaseAction"), [this] { runInteractiveRebase(); });
  } else if (kind == "squash-commits") {
    set("iconWarning", true, T("workbenchSquashCommitsTitle"),
        T("workbenchSquashCommitsMessage", {msg::Count("workbenchSquashCommitsMessage", "count", count)}),
        T("workbenchSquashCommitsNote"), T("workbenchSquashCommitsAction"), [this, paths] { squashCommits(paths); });
  }
  // Branches.
  else if (kind == "delete-branch") {
    set("iconTrash", true, T("workbenchDeleteBranchTitle"), T("workbenchDeleteBranchMessage", {Arg("branch", confirmBranch)}),
        T("modalBranchNote"), T("actionDelete"), [this] { deleteBranch(confirmBranch); });
  } else if (kind == "delete-branches") {
    set("iconTrash", true, T("workbenchDeleteBranchesTitle"),
        T("workbenchDeleteBranchesMessage", {msg::Count("workbenchDeleteBranchesMessage", "count", count)}),
        T("workbenchDeleteBranchesNote"), T("workbenchDeleteBranchesAction"), [this, paths] { deleteBranches(paths); });
  } else if (kind == "delete-remote-branch") {
    set("iconTrash", true, T("workbenchDeleteRemoteBranchTitle"),
        T("workbenchDeleteRemoteBranchMessage", {Arg("name", confirmRemote + "/" + confirmBranch)}),
        T("workbenchDeleteRemoteBranchNote"), T("workbenchDeleteRemoteBranchConfirm"),
        [this, r = confirmRemote, b = confirmBranch] { deleteRemoteBranch(r, b); });
  } else if (kind == "delete-remote-branches") {
    set("iconTrash", true, T("workbenchDeleteRemoteBranchesTitle"),
        T("workbenchDeleteRemoteBranchesMessage", {msg::Count("workbenchDeleteRemoteBranchesMessage", "count", count)}),
        T("workbenchDeleteRemoteBranchesNote"), T("workbenchDeleteBranchesAction"),
        [this, paths] { deleteRemoteBranches(paths); });
  } else if (kind == "delete-branch-and-remote") {
    set("iconTrash", true, T("workbenchDeleteBranchAndRemoteTitle"),
        T("workbenchDeleteBranchAndRemoteMessage",
          {Arg("branch", confirmBranch), Arg("ref", confirmRemote + "/" + confirmTag)}),
        T("workbenchDeleteBranchAndRemoteNote"), T("workbenchDeleteBranchAndRemoteAction"),
        [this, b = confirmBranch, r = confirmRemote, t = confirmTag] { deleteBranchAndRemote(b, r, t); });
  } else if (kind == "delete-merged-branches") {
    set("iconTrash", true, T("workbenchDeleteMergedTitle"), T("workbenchDeleteMergedMessage"),
        T("workbenchDeleteMergedNote"), T("workbenchDeleteMerged"), [this] { deleteMergedBranches(); });
  }
  // Stashes and restores.
  else if (kind == "drop-stash") {
    set("iconTrash", true, T("workbenchDropStashTitle"), T("workbenchDropStashMessage", {Arg("stash", confirmStash)}),
        snapshotNote, T("workbenchDrop"), [this] { dropStash(confirmStash); });
  } else if (kind == "drop-stashes") {
    set("iconTrash", true, T("workbenchDropStashesTitle"),
        T("workbenchDropStashesMessage", {msg::Count("workbenchDropStashesMessage", "count", count)}), snapshotNote,
        T("workbenchDropStashesAction"), [this, paths] { dropStashes(paths); });
  } else if (kind == "stash-branch") {
    std::string ref = gitStashSelected >= 0 && gitStashSelected < static_cast<int>(gitStashes.size())
                          ? gitStashes[static_cast<size_t>(gitStashSelected)].Ref
                          : "";
    set("iconBranch", false, T("workbenchStashBranchTitle"),
        T("workbenchStashBranchMessage", {Arg("branch", stashBranchName), Arg("ref", ref)}),
        T("workbenchStashBranchNote"), T("workbenchStashBranchAction"), [this] { createStashBranch(); });
  } else if (kind == "stash-selection") {
    set("iconBranch", false, T("workbenchStashSelectionTitle"),
        T("workbenchStashSelectionMessage",
          {msg::Count("workbenchStashSelectionMessage", "hunks", confirmStashHunks),
           msg::Count("workbenchStashSelectionMessage", "files", confirmStashFiles)}) +
            "\n" + T("workbenchStashSelectionMessageLine", {Arg("message", confirmStashMessage)}),
        T("workbenchStashSelectionNote"), T("workbenchStashSelectionAction"), [this] { runStashSelection(); });
  } else if (kind == "restore-stash-file") {
    set("iconUndo", false, T("workbenchRestoreStashFileTitle"),
        T("workbenchRestoreStashFileMessage", {Arg("path", confirmDiscard), Arg("ref", confirmStash)}), snapshotNote,
        T("workbenchRestoreStashFile"), [this] { restoreStashFile(); });
  } else if (kind == "restore-stash-files") {
    set("iconUndo", false, T("workbenchRestoreStashFilesTitle"),
        T("workbenchRestoreStashFilesMessage",
          {msg::Count("workbenchRestoreStashFilesMessage", "count", count), Arg("ref", confirmStash)}),
        snapshotNote, T("workbenchRestoreStashFile"),
        [this, ref = confirmStash, paths] { restoreStashFiles(ref, paths); });
  } else if (kind == "restore-stash-hunks") {
    set("iconUndo", false, T("workbenchStashHunksTitle", {Arg("ref", confirmStash)}),
        T("workbenchStashRestoreHunksMessage",
          {msg::Count("workbenchStashRestoreHunksMessage", "hunks", confirmStashHunks),
           msg::Count("workbenchStashRestoreHunksMessage", "files", confirmStashFiles), Arg("ref", confirmStash)}),
        snapshotNote, T("workbenchStashHunksAction"), [this] { runRestoreStashHunks(); });
  } else if (kind == "restore-commit-file") {
    set("iconUndo", false, T("workbenchRestoreCommitFileTitle"),
        T("workbenchRestoreCommitFileMessage", {Arg("path", confirmDiscard), Arg("ref", confirmStash)}), snapshotNote,
        T("workbenchRestoreCommitFile"), [this] { restoreCommitFile(); });
  }
  // Recovery, locks and batches.
  else if (kind == "restore-snapshot" || kind == "delete-snapshot") {
    const model::Snapshot* sel = recoverySelected >= 0 && recoverySelected < static_cast<int>(recoverySnapshots.size())
                                     ? &recoverySnapshots[static_cast<size_t>(recoverySelected)]
                                     : nullptr;
    std::string label = sel ? recoverySnapshotLabel(*sel) : "";
    if (kind == "restore-snapshot") {
      bool ref = sel && sel->Kind == "ref";
      set("iconUndo", false, T(ref ? "workbenchRecoveryRefRestoreTitle" : "workbenchRecoveryRestoreTitle"),
          T("workbenchRecoveryRestoreMessage", {Arg("path", label)}),
          T(ref ? "workbenchRecoveryRefRestoreNote" : "workbenchRecoveryRestoreNote"), T("workbenchRecoveryRestore"),
          [this] { restoreSnapshot(); });
    } else {
      set("iconTrash", true, T("workbenchRecoveryDeleteTitle"), T("workbenchRecoveryDeleteMessage", {Arg("path", label)}),
          "", T("workbenchRecoveryDelete"), [this] { deleteSnapshot(); });
    }
  } else if (kind == "purge-snapshots") {
    set("iconTrash", true, T("workbenchRecoveryPurgeTitle"), T("workbenchRecoveryPurgeMessage"), "",
        T("workbenchRecoveryPurge"), [this] { purgeSnapshots(); });
  } else if (kind == "clear-git-locks") {
    set("iconWarning", true, T("workbenchLockTitle"),
        T("workbenchLockMessage", {msg::Count("workbenchLockMessage", "n", static_cast<int64_t>(gitLocks.size()))}),
        lockNote(gitLocks), T("workbenchLockClear"), [this] { clearGitLocks(); });
  } else if (kind == "retry-batch-locks") {
    int64_t failed = gitBatchOutcome ? static_cast<int64_t>(gitBatchOutcome->Failed.size()) : 0;
    std::string message =
        gitLocks.empty()
            ? T("workbenchBatchRetryNoLocks", {msg::Count("workbenchBatchRetryNoLocks", "failed", failed)})
            : T("workbenchBatchRetryMessage",
                {msg::Count("workbenchBatchRetryMessage", "locks", static_cast<int64_t>(gitLocks.size())),
                 msg::Count("workbenchBatchRetryMessage", "failed", failed)});
    set("iconWarning", true, T("workbenchBatchRetryTitle"), message, lockNote(gitLocks), T("workbenchBatchRetryAction"),
        [this] { retryBatchFailed(); });
  }
  // Repository tools.
  else if (kind == "clean-untracked") {
    set("iconTrash", true, T("workbenchCleanUntrackedTitle"), T("workbenchCleanUntrackedMessage"), snapshotNote,
        T("workbenchCleanUntracked"), [this] { runCleanUntracked(); });
  } else if (kind == "doctor-prune-remote") {
    set("iconRefresh", false, T("workbenchDoctorPruneTitle"), T("workbenchDoctorPruneMessage", {Arg("remote", confirmRemote)}),
        T("workbenchDoctorPruneNote"), T("workbenchDoctorPruneAction"), [this, r = confirmRemote] { pruneRemoteNamed(r); });
  } else if (kind == "delete-tag") {
    set("iconTrash", true, T("workbenchDeleteTagTitle"), T("workbenchDeleteTagMessage", {Arg("name", confirmTag)}), "",
        T("workbenchDeleteTag"), [this] { deleteTag(confirmTag); });
  } else if (kind == "delete-tags") {
    set("iconTrash", true, T("workbenchDeleteTagsTitle"),
        T("workbenchDeleteTagsMessage", {msg::Count("workbenchDeleteTagsMessage", "count", count)}),
        T("workbenchDeleteTagsNote"), T("workbenchDeleteTagsAction"), [this, paths] { deleteTags(paths); });
  } else if (kind == "delete-remote-tag") {
    set("iconTrash", true, T("workbenchDeleteRemoteTagTitle"),
        T("workbenchDeleteRemoteTagMessage", {Arg("ref", confirmRemote + "/" + confirmTag)}),
        T("workbenchDeleteRemoteTagNote"), T("workbenchDeleteRemoteTagConfirm"),
        [this] { deleteRemoteTag(confirmRemote, confirmTag); });
  } else if (kind == "delete-remote") {
    std::string upstream = trimmed(gitStatus.Upstream);
    std::string note = base::HasPrefix(upstream, confirmRemote + "/")
                           ? T("workbenchDeleteRemoteUpstreamNote", {Arg("upstream", upstream)})
                           : "";
    set("iconTrash", true, T("workbenchDeleteRemoteTitle"), T("workbenchDeleteRemoteMessage", {Arg("name", confirmRemote)}),
        note, T("workbenchDeleteRemote"), [this] { deleteRemote(confirmRemote); });
  } else if (kind == "remove-worktree") {
    set("iconTrash", true, T("workbenchWorktreeRemoveTitle"),
        T("workbenchWorktreeRemoveMessage", {Arg("path", confirmWorktree)}), "", T("workbenchWorktreeRemove"),
        [this] { removeWorktree(confirmWorktree); });
  } else if (kind == "remove-worktrees") {
    set("iconTrash", true, T("workbenchRemoveWorktreesTitle"),
        T("workbenchRemoveWorktreesMessage", {msg::Count("workbenchRemoveWorktreesMessage", "count", count)}),
        T("workbenchRemoveWorktreesNote"), T("workbenchWorktreeRemove"), [this, paths] { removeWorktrees(paths); });
  } else if (kind == "remove-submodule") {
    set("iconTrash", true, T("workbenchRemoveSubmoduleTitle"),
        T("workbenchRemoveSubmoduleMessage", {Arg("path", confirmSubmodulePath)}), T("workbenchRemoveSubmoduleNote"),
        T("workbenchRemove"), [this] { removeSubmodule(); });
  } else if (kind == "lfs-unlock") {
    set("iconWarning", false, T("workbenchLFSUnlockTitle"),
        T("workbenchLFSUnlockMessage", {Arg("path", confirmLFSLock.Path)}), "", T("workbenchLFSUnlock"),
        [this, lock = confirmLFSLock] { unlockLFSLock(lock, false); });
  } else if (kind == "lfs-unlock-force") {
    std::string owner = trimmed(confirmLFSLock.Owner);
    std::string message =
        owner.empty() ? T("workbenchLFSForceUnlockUnknownOwner", {Arg("path", confirmLFSLock.Path)})
                      : T("workbenchLFSForceUnlockMessage", {Arg("path", confirmLFSLock.Path), Arg("owner", owner)});
    set("iconWarning", true, T("workbenchLFSForceUnlockTitle"), message, confirmLFSLock.Path, T("workbenchLFSForceUnlock"),
        [this, lock = confirmLFSLock] { unlockLFSLock(lock, true); });
  } else if (kind == "rerere-forget") {
    set("iconWarning", true, T("workbenchRerereForgetTitle"),
        T("workbenchRerereForgetMessage", {Arg("path", confirmRererePath)}), "", T("workbenchRerereForgetAction"),
        [this, p = confirmRererePath] { forgetRerere(p); });
  } else if (kind == "apply-sparse") {
    int64_t n = static_cast<int64_t>(splitSparsePatterns(sparseText).size());
    set("iconWarning", true, T("workbenchSparseApplyTitle"),
        T("workbenchSparseApplyMessage", {msg::Count("workbenchSparseApplyMessage", "count", n)}),
        T("workbenchSparseWarning"), T("workbenchSparseApply"), [this] { runSparseApply(); });
  } else if (kind == "disable-sparse") {
    set("iconWarning", true, T("workbenchSparseDisableTitle"), T("workbenchSparseDisableMessage"),
        T("workbenchSparseWarning"), T("workbenchSparseDisableConfirm"), [this] { runSparseDisable(); });
  } else if (kind == "apply-mailbox") {
    set("iconWarning", true, T("workbenchApplyMailboxTitle"),
        T("workbenchApplyMailboxMessage", {Arg("name", lastElement(pendingMailboxPath))}),
        T("workbenchApplyMailboxNote"), T("workbenchApplyMailbox"), [this] { runApplyMailbox(); });
  } else if (kind == "apply-clipboard-patch") {
    set("iconWarning", true, T("workbenchApplyClipboardTitle"),
        T("workbenchApplyClipboardMessage", {Arg("size", formatBytes(static_cast<int64_t>(pendingPatchText.size())))}),
        T("workbenchApplyPatchNote"), T("workbenchApplyPatch"), [this] { runApplyClipboardPatch(); });
  } else if (kind == "run-gc") {
    set("iconRefresh", false, T("workbenchMaintenanceGCTitle"), T("workbenchMaintenanceGCMessage"),
        T("workbenchMaintenanceNote"), T("workbenchMaintenanceRunGC"), [this] { runRepoGC(); });
  }
  // Files.
  else if (kind == "delete-files") {
    set("iconTrash", true, T("workbenchFilesDeleteTitle"), T("workbenchFilesDeleteMessage", {Arg("name", confirmDiscard)}),
        T("workbenchFilesDeleteNote"), T("workbenchFilesDelete"),
        [this, p = confirmDiscard] { deleteFiles({p}); });
  }
  // Forge and workspace.
  else if (kind == "create-pull-request") {
    set("iconCloud", false, T("workbenchCreatePullRequestTitle"),
        T("workbenchCreatePullRequestConfirmMessage", {Arg("source", forgeCreateSource), Arg("target", forgeCreateTarget)}),
        T("workbenchCreatePullRequestNote"), T("workbenchCreatePullRequest"), [this] { submitCreatePullRequest(); });
  } else if (kind == "merge-pull-request") {
    set("iconCloud", false, T("workbenchPullRequestMergeConfirmTitle"),
        T("workbenchPullRequestMergeConfirmMessage", {Arg("title", forgeDetail.Title),
                                                      Arg("number", std::to_string(forgeDetailFor)),
                                                      Arg("target", forgeDetail.Target)}),
        T("workbenchPullRequestMergeNote"), T("workbenchPullRequestMergeConfirmAction"),
        [this] { submitMergePullRequest(); });
  } else if (kind == "review-pull-request") {
    std::string action = reviewEventLabel(forgeReviewEvent);
    set("iconCloud", false, T("workbenchPullRequestReviewConfirmTitle"),
        T("workbenchPullRequestReviewConfirmMessage", {Arg("action", action), Arg("title", forgeDetail.Title),
                                                       Arg("number", std::to_string(forgeDetailFor))}),
        T("workbenchPullRequestReviewNote"), action, [this] { submitPullRequestReview(); });
  } else if (kind == "workspace-bulk-pull") {
    set("iconCloud", false, T("workspaceBulkPullTitle"),
        T("workspaceBulkPullMessage",
          {msg::Count("workspaceBulkPullMessage", "n", static_cast<int64_t>(bulkSyncPending.size()))}),
        T("workspaceBulkPullNote"), T("workspaceBulkPullAction"),
        [this, p = bulkSyncPending] { runWorkspaceBulk("pull", p); });
  } else {
    return std::nullopt;
  }
  return e;
}

// [SECTION] Dispatch

void App::confirmPress(const ConfirmEntry& e) {
  if (e.ConfirmDisabled) return;
  // Closed first: the action may raise the next confirmation.
  confirmOpen = false;
  if (e.Action) e.Action();
  if (host) host->Refresh();
}

void App::confirm(bool settingsWindow) {
  if (!confirmOpen) return;
  if (settingsWindowKind(confirmKind) != settingsWindow) return;
  std::optional<ConfirmEntry> e = confirmEntry(confirmKind);
  if (!e) return;
  confirmDialog(*e);
  if (confirmOpen) return;
  confirmKind.clear();
  confirmBranch.clear();
  confirmStash.clear();
  confirmStashPath.clear();
  confirmStashOps.clear();
  confirmStashExpected.clear();
  confirmStashMessage.clear();
  confirmDiscard.clear();
  confirmDiscardPaths.clear();
  confirmWorktree.clear();
  confirmRemote.clear();
  confirmTag.clear();
  confirmResetHash.clear();
  confirmCommitSubject.clear();
  confirmStashHunks = confirmStashFiles = confirmConflicts = 0;
}

}  // namespace fq::views
