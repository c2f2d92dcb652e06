// The confirmation registry: every kind's icon, texts and action, and the
// per-frame dispatch that closes the dialog before its action runs.
//
// Index:
//   [SECTION] Registry
//   [SECTION] Dispatch
#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/app.h"
#include "views/catalog.h"
#include "views/format.h"

namespace fq::views {
namespace {

const std::vector<std::string> kKinds = {
    // workbench, banner and settings window
    "discard", "discard-unstaged", "commit-lfs", "skip-hooks", "force-push", "push-upstream", "ai-commit",
    "ai-explain-secret", "abort-operation", "clear-notes", "reset-settings", "delete-ai-profile",
    // history
    "undo-commit", "history-hard-reset", "history-mixed-reset", "reflog-soft-reset", "checkout-detach", "start-bisect",
    "interactive-rebase", "squash-commits",
    // branches
    "delete-branch", "delete-branches", "delete-remote-branch", "delete-remote-branches", "delete-branch-and-remote",
    "delete-merged-branches",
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
  const std::string snapshotNote = locales::ModalSnapshotNote();

  if (kind == "discard") {
    std::string message = paths.size() < 2 ? locales::WorkbenchDiscardMessage(confirmDiscard)
                                           : locales::WorkbenchDiscardManyMessage(static_cast<std::int64_t>(count));
    std::vector<std::string> targets = paths.size() < 2 ? std::vector<std::string>{confirmDiscard} : paths;
    set("iconTrash", true, locales::WorkbenchDiscardTitle(), message, snapshotNote, locales::WorkbenchDiscard(),
        [this, targets] { discardFiles(targets); });
  } else if (kind == "discard-unstaged") {
    std::string note = snapshotNote;
    if (confirmConflicts >= 1)
      note += " " + locales::WorkbenchDiscardUnstagedConflicts(std::to_string(confirmConflicts));
    set("iconWarning", true, locales::WorkbenchDiscardUnstagedTitle(),
        locales::WorkbenchDiscardUnstagedMessage(std::to_string(count)), note,
        locales::WorkbenchDiscardUnstagedAction(), [this, paths] { discardUnstagedChanges(paths); });
  } else if (kind == "commit-lfs") {
    set("iconWarning", true, locales::WorkbenchCommitLFSTitle(), locales::WorkbenchCommitLFSMessage(), "",
        locales::WorkbenchCommit(), [this] { commitWithOptions(false); });
  } else if (kind == "skip-hooks") {
    set("iconWarning", true, locales::WorkbenchHookSkipTitle(), locales::WorkbenchHookSkipMessage(), "",
        locales::WorkbenchHookSkipConfirm(), [this] {
          clearError();
          commitWithOptions(true);
        });
  } else if (kind == "force-push") {
    set("iconWarning", true, locales::WorkbenchForcePushTitle(), locales::WorkbenchForcePushMessage(branchLabel()), "",
        locales::WorkbenchForcePushAction(), [this] {
          model::SyncRequest req;
          req.ForceWithLease = true;
          runPush(req);
        });
  } else if (kind == "push-upstream") {
    set("iconCloud", false, locales::WorkbenchSetUpstreamTitle(), locales::WorkbenchSetUpstreamMessage(branchLabel()),
        "", locales::WorkbenchSetUpstreamAction(), [this] {
          model::SyncRequest req;
          req.SetUpstream = true;
          runPush(req);
        });
  } else if (kind == "ai-commit") {
    if (!aiScopeReady) {
      set("iconSparkles", false, locales::WorkbenchAIPreviewTitle(), locales::WorkbenchAIScopeMeasuring(), "",
          locales::WorkbenchAIGenerate(), [] {});
      e.ConfirmDisabled = true;
    } else {
      set("iconSparkles", false, locales::WorkbenchAIPreviewTitle(),
          locales::WorkbenchAIPreviewMessage(static_cast<std::int64_t>(aiScope.Files), formatBytes(aiScope.Bytes)),
          aiScopeNote(), locales::WorkbenchAIGenerate(), [this] {
            if (!aiScopeReady) return;
            aiRailOpen = true;
            generateAISuggestion();
          });
    }
  } else if (kind == "ai-explain-secret") {
    set("iconWarning", true, locales::WorkbenchAISecretTitle(), locales::WorkbenchAISecretMessage(workbench.gitSelectedPath), "",
        locales::WorkbenchAISecretSend(), [this] { aiExplainConfirmed(); });
  } else if (kind == "abort-operation") {
    set("iconWarning", true, locales::WorkbenchAbortTitle(), locales::WorkbenchAbortMessage(operationLabel()),
        snapshotNote, locales::WorkbenchAbort(), [this] { abortOperation(); });
  } else if (kind == "clear-notes") {
    set("iconTrash", true, locales::SettingsClearNotesTitle(), locales::SettingsClearNotesMessage(), "",
        locales::ActionDelete(), [this] { clearNotes(); });
  } else if (kind == "reset-settings") {
    set("iconWarning", true, locales::SettingsResetTitle(), locales::SettingsResetMessage(), "", locales::ActionReset(),
        [this] { resetSettings(); });
  } else if (kind == "delete-ai-profile") {
    set("iconTrash", true, locales::SettingsAIProfileDeleteTitle(),
        locales::SettingsAIProfileDeleteMessage(prefs.agent.aiProfileName), "", locales::SettingsAIProfileDelete(),
        [this] { deleteAIProfile(); });
  }
  // History.
  else if (kind == "undo-commit") {
    std::string message =
        confirmCommitSubject.empty()
            ? locales::WorkbenchUndoCommitMessage(confirmResetHash, branchLabel())
            : locales::WorkbenchUndoCommitMessageSubject(confirmResetHash, confirmCommitSubject, branchLabel());
    std::string upstream = base::TrimSpaceCopy(workbench.gitStatus->Upstream);
    std::string note = !upstream.empty() && workbench.gitStatus->Ahead == 0 ? locales::WorkbenchUndoCommitPushedNote(upstream)
                                                                 : locales::WorkbenchUndoCommitNote();
    set("iconUndo", true, locales::WorkbenchUndoCommitTitle(), message, note, locales::WorkbenchUndoCommitConfirm(),
        [this] { undoLastCommit(); });
  } else if (kind == "history-hard-reset") {
    set("iconWarning", true, locales::WorkbenchHardResetTitle(), locales::WorkbenchHardResetMessage(confirmResetHash),
        locales::WorkbenchHardResetNote(), locales::WorkbenchHardResetConfirm(),
        [this, h = confirmResetHash] { resetHardTo(h); });
  } else if (kind == "history-mixed-reset") {
    set("iconUndo", true, locales::WorkbenchMixedResetTitle(), locales::WorkbenchMixedResetMessage(confirmResetHash),
        locales::WorkbenchMixedResetNote(), locales::WorkbenchMixedResetConfirm(),
        [this, h = confirmResetHash] { resetMixedTo(h); });
  } else if (kind == "reflog-soft-reset") {
    set("iconUndo", true, locales::WorkbenchReflogResetTitle(), locales::WorkbenchReflogResetMessage(confirmResetHash),
        locales::WorkbenchReflogResetNote(), locales::WorkbenchReflogResetConfirm(),
        [this, h = confirmResetHash] { resetSoftTo(h); });
  } else if (kind == "checkout-detach") {
    set("iconBranch", true, locales::WorkbenchCheckoutDetachTitle(),
        locales::WorkbenchCheckoutDetachMessage(confirmResetHash), locales::WorkbenchCheckoutDetachNote(),
        locales::WorkbenchCheckoutDetachConfirm(), [this, h = confirmResetHash] { checkoutDetached(h); });
  } else if (kind == "start-bisect") {
    set("iconBranch", false, locales::WorkbenchStartBisectTitle(),
        locales::WorkbenchStartBisectMessage(confirmResetHash), locales::WorkbenchStartBisectNote(),
        locales::WorkbenchStartBisect(), [this, h = confirmResetHash] { runStartBisect(h); });
  } else if (kind == "interactive-rebase") {
    std::string rev = base::TrimSpaceCopy(operation.rebaseStartBase).substr(0, 12);
    set("iconWarning", true, locales::WorkbenchInteractiveRebaseTitle(),
        operation.rebaseStartRoot ? locales::WorkbenchInteractiveRebaseRootMessage()
                        : locales::WorkbenchInteractiveRebaseMessage(rev),
        locales::WorkbenchInteractiveRebaseNote(), locales::WorkbenchInteractiveRebaseAction(),
        [this] { runInteractiveRebase(); });
  } else if (kind == "squash-commits") {
    set("iconWarning", true, locales::WorkbenchSquashCommitsTitle(),
        locales::WorkbenchSquashCommitsMessage(std::to_string(count)), locales::WorkbenchSquashCommitsNote(),
        locales::WorkbenchSquashCommitsAction(), [this, paths] { squashCommits(paths); });
  }
  // Branches.
  else if (kind == "delete-branch") {
    set("iconTrash", true, locales::WorkbenchDeleteBranchTitle(), locales::WorkbenchDeleteBranchMessage(confirmBranch),
        locales::ModalBranchNote(), locales::ActionDelete(), [this] { deleteBranch(confirmBranch); });
  } else if (kind == "delete-branches") {
    set("iconTrash", true, locales::WorkbenchDeleteBranchesTitle(),
        locales::WorkbenchDeleteBranchesMessage(std::to_string(count)), locales::WorkbenchDeleteBranchesNote(),
        locales::WorkbenchDeleteBranchesAction(), [this, paths] { deleteBranches(paths); });
  } else if (kind == "delete-remote-branch") {
    set("iconTrash", true, locales::WorkbenchDeleteRemoteBranchTitle(),
        locales::WorkbenchDeleteRemoteBranchMessage(confirmRemote + "/" + confirmBranch),
        locales::WorkbenchDeleteRemoteBranchNote(), locales::WorkbenchDeleteRemoteBranchConfirm(),
        [this, r = confirmRemote, b = confirmBranch] { deleteRemoteBranch(r, b); });
  } else if (kind == "delete-remote-branches") {
    set("iconTrash", true, locales::WorkbenchDeleteRemoteBranchesTitle(),
        locales::WorkbenchDeleteRemoteBranchesMessage(std::to_string(count)),
        locales::WorkbenchDeleteRemoteBranchesNote(), locales::WorkbenchDeleteBranchesAction(),
        [this, paths] { deleteRemoteBranches(paths); });
  } else if (kind == "delete-branch-and-remote") {
    set("iconTrash", true, locales::WorkbenchDeleteBranchAndRemoteTitle(),
        locales::WorkbenchDeleteBranchAndRemoteMessage(confirmBranch, confirmRemote + "/" + confirmTag),
        locales::WorkbenchDeleteBranchAndRemoteNote(), locales::WorkbenchDeleteBranchAndRemoteAction(),
        [this, b = confirmBranch, r = confirmRemote, t = confirmTag] { deleteBranchAndRemote(b, r, t); });
  } else if (kind == "delete-merged-branches") {
    set("iconTrash", true, locales::WorkbenchDeleteMergedTitle(), locales::WorkbenchDeleteMergedMessage(),
        locales::WorkbenchDeleteMergedNote(), locales::WorkbenchDeleteMerged(),
        [this, list = confirmMergedBranches] { deleteMergedBranches(list); });
  }
  // Stashes and restores.
  else if (kind == "drop-stash") {
    set("iconTrash", true, locales::WorkbenchDropStashTitle(), locales::WorkbenchDropStashMessage(confirmStash),
        snapshotNote, locales::WorkbenchDrop(), [this] { dropStash(confirmStash); });
  } else if (kind == "drop-stashes") {
    set("iconTrash", true, locales::WorkbenchDropStashesTitle(),
        locales::WorkbenchDropStashesMessage(std::to_string(count)), snapshotNote,
        locales::WorkbenchDropStashesAction(), [this, paths] { dropStashes(paths); });
  } else if (kind == "stash-branch") {
    const std::optional<model::Stash> sel = selectedStash();
    const std::string ref = sel ? sel->Ref : "";
    set("iconBranch", false, locales::WorkbenchStashBranchTitle(),
        locales::WorkbenchStashBranchMessage(stashes.stashBranchName, ref), locales::WorkbenchStashBranchNote(),
        locales::WorkbenchStashBranchAction(), [this] { createStashBranch(); });
  } else if (kind == "stash-selection") {
    set("iconBranch", false, locales::WorkbenchStashSelectionTitle(),
        locales::WorkbenchStashSelectionMessage(std::to_string(confirmStashHunks), std::to_string(confirmStashFiles)) +
            "\n" + locales::WorkbenchStashSelectionMessageLine(confirmStashMessage),
        locales::WorkbenchStashSelectionNote(), locales::WorkbenchStashSelectionAction(),
        [this] { runStashSelection(); });
  } else if (kind == "restore-stash-file") {
    set("iconUndo", false, locales::WorkbenchRestoreStashFileTitle(),
        locales::WorkbenchRestoreStashFileMessage(confirmDiscard, confirmStash), snapshotNote,
        locales::WorkbenchRestoreStashFile(), [this] { restoreStashFile(); });
  } else if (kind == "restore-stash-files") {
    set("iconUndo", false, locales::WorkbenchRestoreStashFilesTitle(),
        locales::WorkbenchRestoreStashFilesMessage(std::to_string(count), confirmStash), snapshotNote,
        locales::WorkbenchRestoreStashFile(), [this, ref = confirmStash, paths] { restoreStashFiles(ref, paths); });
  } else if (kind == "restore-stash-hunks") {
    set("iconUndo", false, locales::WorkbenchStashHunksTitle(confirmStash),
        locales::WorkbenchStashRestoreHunksMessage(std::to_string(confirmStashHunks), std::to_string(confirmStashFiles),
                                                   confirmStash),
        snapshotNote, locales::WorkbenchStashHunksAction(), [this] { runRestoreStashHunks(); });
  } else if (kind == "restore-commit-file") {
    set("iconUndo", false, locales::WorkbenchRestoreCommitFileTitle(),
        locales::WorkbenchRestoreCommitFileMessage(confirmDiscard, confirmStash), snapshotNote,
        locales::WorkbenchRestoreCommitFile(), [this] { restoreCommitFile(); });
  }
  // Recovery, locks and batches.
  else if (kind == "restore-snapshot" || kind == "delete-snapshot") {
    const model::Snapshot* sel = recoverySelected >= 0 && recoverySelected < static_cast<int>(recoverySnapshots.size())
                                     ? &recoverySnapshots[static_cast<size_t>(recoverySelected)]
                                     : nullptr;
    std::string label = sel ? recoverySnapshotLabel(*sel) : "";
    if (kind == "restore-snapshot") {
      bool ref = sel && sel->Kind == "ref";
      set("iconUndo", false,
          ref ? locales::WorkbenchRecoveryRefRestoreTitle() : locales::WorkbenchRecoveryRestoreTitle(),
          locales::WorkbenchRecoveryRestoreMessage(label),
          ref ? locales::WorkbenchRecoveryRefRestoreNote() : locales::WorkbenchRecoveryRestoreNote(),
          locales::WorkbenchRecoveryRestore(), [this] { restoreSnapshot(); });
    } else {
      set("iconTrash", true, locales::WorkbenchRecoveryDeleteTitle(), locales::WorkbenchRecoveryDeleteMessage(label),
          "", locales::WorkbenchRecoveryDelete(), [this] { deleteSnapshot(); });
    }
  } else if (kind == "purge-snapshots") {
    set("iconTrash", true, locales::WorkbenchRecoveryPurgeTitle(), locales::WorkbenchRecoveryPurgeMessage(), "",
        locales::WorkbenchRecoveryPurge(), [this] { purgeSnapshots(); });
  } else if (kind == "clear-git-locks") {
    set("iconWarning", true, locales::WorkbenchLockTitle(),
        locales::WorkbenchLockMessage(std::to_string(static_cast<int64_t>(gitLocks.size()))), lockNote(gitLocks),
        locales::WorkbenchLockClear(), [this] { clearGitLocks(); });
  } else if (kind == "retry-batch-locks") {
    int64_t failed = gitBatchOutcome ? static_cast<int64_t>(gitBatchOutcome->Failed.size()) : 0;
    std::string message = gitLocks.empty()
                              ? locales::WorkbenchBatchRetryNoLocks(std::to_string(failed))
                              : locales::WorkbenchBatchRetryMessage(
                                    std::to_string(static_cast<int64_t>(gitLocks.size())), std::to_string(failed));
    set("iconWarning", true, locales::WorkbenchBatchRetryTitle(), message, lockNote(gitLocks),
        locales::WorkbenchBatchRetryAction(), [this] { retryBatchFailed(); });
  }
  // Repository tools.
  else if (kind == "clean-untracked") {
    set("iconTrash", true, locales::WorkbenchCleanUntrackedTitle(), locales::WorkbenchCleanUntrackedMessage(),
        snapshotNote, locales::WorkbenchCleanUntracked(), [this] { runCleanUntracked(); });
  } else if (kind == "doctor-prune-remote") {
    set("iconRefresh", false, locales::WorkbenchDoctorPruneTitle(), locales::WorkbenchDoctorPruneMessage(confirmRemote),
        locales::WorkbenchDoctorPruneNote(), locales::WorkbenchDoctorPruneAction(),
        [this, r = confirmRemote] { pruneRemoteNamed(r); });
  } else if (kind == "delete-tag") {
    set("iconTrash", true, locales::WorkbenchDeleteTagTitle(), locales::WorkbenchDeleteTagMessage(confirmTag), "",
        locales::WorkbenchDeleteTag(), [this] { deleteTag(confirmTag); });
  } else if (kind == "delete-tags") {
    set("iconTrash", true, locales::WorkbenchDeleteTagsTitle(),
        locales::WorkbenchDeleteTagsMessage(std::to_string(count)), locales::WorkbenchDeleteTagsNote(),
        locales::WorkbenchDeleteTagsAction(), [this, paths] { deleteTags(paths); });
  } else if (kind == "delete-remote-tag") {
    set("iconTrash", true, locales::WorkbenchDeleteRemoteTagTitle(),
        locales::WorkbenchDeleteRemoteTagMessage(confirmRemote + "/" + confirmTag),
        locales::WorkbenchDeleteRemoteTagNote(), locales::WorkbenchDeleteRemoteTagConfirm(),
        [this] { deleteRemoteTag(confirmRemote, confirmTag); });
  } else if (kind == "delete-remote") {
    std::string upstream = base::TrimSpaceCopy(workbench.gitStatus->Upstream);
    std::string note =
        base::HasPrefix(upstream, confirmRemote + "/") ? locales::WorkbenchDeleteRemoteUpstreamNote(upstream) : "";
    set("iconTrash", true, locales::WorkbenchDeleteRemoteTitle(), locales::WorkbenchDeleteRemoteMessage(confirmRemote),
        note, locales::WorkbenchDeleteRemote(), [this] { deleteRemote(confirmRemote); });
  } else if (kind == "remove-worktree") {
    set("iconTrash", true, locales::WorkbenchWorktreeRemoveTitle(),
        locales::WorkbenchWorktreeRemoveMessage(confirmWorktree), "", locales::WorkbenchWorktreeRemove(),
        [this] { removeWorktree(confirmWorktree); });
  } else if (kind == "remove-worktrees") {
    set("iconTrash", true, locales::WorkbenchRemoveWorktreesTitle(),
        locales::WorkbenchRemoveWorktreesMessage(std::to_string(count)), locales::WorkbenchRemoveWorktreesNote(),
        locales::WorkbenchWorktreeRemove(), [this, paths] { removeWorktrees(paths); });
  } else if (kind == "remove-submodule") {
    set("iconTrash", true, locales::WorkbenchRemoveSubmoduleTitle(),
        locales::WorkbenchRemoveSubmoduleMessage(confirmSubmodulePath), locales::WorkbenchRemoveSubmoduleNote(),
        locales::WorkbenchRemove(), [this] { removeSubmodule(); });
  } else if (kind == "lfs-unlock") {
    set("iconWarning", false, locales::WorkbenchLFSUnlockTitle(),
        locales::WorkbenchLFSUnlockMessage(confirmLFSLock.Path), "", locales::WorkbenchLFSUnlock(),
        [this, lock = confirmLFSLock] { unlockLFSLock(lock, false); });
  } else if (kind == "lfs-unlock-force") {
    std::string owner = base::TrimSpaceCopy(confirmLFSLock.Owner);
    std::string message = owner.empty() ? locales::WorkbenchLFSForceUnlockUnknownOwner(confirmLFSLock.Path)
                                        : locales::WorkbenchLFSForceUnlockMessage(confirmLFSLock.Path, owner);
    set("iconWarning", true, locales::WorkbenchLFSForceUnlockTitle(), message, confirmLFSLock.Path,
        locales::WorkbenchLFSForceUnlock(), [this, lock = confirmLFSLock] { unlockLFSLock(lock, true); });
  } else if (kind == "rerere-forget") {
    set("iconWarning", true, locales::WorkbenchRerereForgetTitle(),
        locales::WorkbenchRerereForgetMessage(confirmRererePath), "", locales::WorkbenchRerereForgetAction(),
        [this, p = confirmRererePath] { forgetRerere(p); });
  } else if (kind == "apply-sparse") {
    int64_t n = static_cast<int64_t>(splitSparsePatterns(sparseText).size());
    set("iconWarning", true, locales::WorkbenchSparseApplyTitle(),
        locales::WorkbenchSparseApplyMessage(std::to_string(n)), locales::WorkbenchSparseWarning(),
        locales::WorkbenchSparseApply(), [this] { runSparseApply(); });
  } else if (kind == "disable-sparse") {
    set("iconWarning", true, locales::WorkbenchSparseDisableTitle(), locales::WorkbenchSparseDisableMessage(),
        locales::WorkbenchSparseWarning(), locales::WorkbenchSparseDisableConfirm(), [this] { runSparseDisable(); });
  } else if (kind == "apply-mailbox") {
    set("iconWarning", true, locales::WorkbenchApplyMailboxTitle(),
        locales::WorkbenchApplyMailboxMessage(lastElement(pendingMailboxPath)), locales::WorkbenchApplyMailboxNote(),
        locales::WorkbenchApplyMailbox(), [this] { runApplyMailbox(); });
  } else if (kind == "apply-clipboard-patch") {
    set("iconWarning", true, locales::WorkbenchApplyClipboardTitle(),
        locales::WorkbenchApplyClipboardMessage(formatBytes(static_cast<int64_t>(pendingPatchText.size()))),
        locales::WorkbenchApplyPatchNote(), locales::WorkbenchApplyPatch(), [this] { runApplyClipboardPatch(); });
  } else if (kind == "run-gc") {
    set("iconRefresh", false, locales::WorkbenchMaintenanceGCTitle(), locales::WorkbenchMaintenanceGCMessage(),
        locales::WorkbenchMaintenanceNote(), locales::WorkbenchMaintenanceRunGC(), [this] { runRepoGC(); });
  }
  // Files.
  else if (kind == "delete-files") {
    set("iconTrash", true, locales::WorkbenchFilesDeleteTitle(), locales::WorkbenchFilesDeleteMessage(confirmDiscard),
        locales::WorkbenchFilesDeleteNote(), locales::WorkbenchFilesDelete(),
        [this, p = confirmDiscard] { deleteFiles({p}); });
  }
  // Forge and workspace.
  else if (kind == "create-pull-request") {
    set("iconCloud", false, locales::WorkbenchCreatePullRequestTitle(),
        locales::WorkbenchCreatePullRequestConfirmMessage(forgeCreateSource, forgeCreateTarget),
        locales::WorkbenchCreatePullRequestNote(), locales::WorkbenchCreatePullRequest(),
        [this] { submitCreatePullRequest(); });
  } else if (kind == "merge-pull-request") {
    set("iconCloud", false, locales::WorkbenchPullRequestMergeConfirmTitle(),
        locales::WorkbenchPullRequestMergeConfirmMessage(forgeDetail.Title, std::to_string(forgeDetailFor),
                                                         forgeDetail.Target),
        locales::WorkbenchPullRequestMergeNote(), locales::WorkbenchPullRequestMergeConfirmAction(),
        [this] { submitMergePullRequest(); });
  } else if (kind == "review-pull-request") {
    std::string action = reviewEventLabel(forgeReviewEvent);
    set("iconCloud", false, locales::WorkbenchPullRequestReviewConfirmTitle(),
        locales::WorkbenchPullRequestReviewConfirmMessage(action, forgeDetail.Title, std::to_string(forgeDetailFor)),
        locales::WorkbenchPullRequestReviewNote(), action, [this] { submitPullRequestReview(); });
  } else if (kind == "workspace-bulk-pull") {
    set("iconCloud", false, locales::WorkspaceBulkPullTitle(),
        locales::WorkspaceBulkPullMessage(static_cast<std::int64_t>(static_cast<int64_t>(bulkSyncPending.size()))),
        locales::WorkspaceBulkPullNote(), locales::WorkspaceBulkPullAction(),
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
  confirmMergedBranches.clear();
  confirmCommitSubject.clear();
  confirmStashHunks = confirmStashFiles = confirmConflicts = 0;
}

}  // namespace fq::views
