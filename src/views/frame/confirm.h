// The confirmation dialog's payload: one record per confirmation kind, held as
// one variant so that a kind reads only the data its own raise stored.
//
// Index:
//   [SECTION] Workbench, banner and settings window
//   [SECTION] History
//   [SECTION] Branches
//   [SECTION] Stashes and restores
//   [SECTION] Recovery, locks and batches
//   [SECTION] Repository tools
//   [SECTION] Files, forge and workspace
//   [SECTION] The payload and its entry
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/change.h"
#include "model/repoadmin.h"
#include "model/sync.h"

namespace fq::views {

// Each record names its kind: the kebab-case text tests, the catalogue check
// and readers outside the dialog know it by. Kinds whose texts come from the
// window's own state carry no data.

// [SECTION] Workbench, banner and settings window

// One path, or the chosen rows when two or more were chosen.
struct DiscardConfirm {
  static constexpr std::string_view Kind = "discard";
  std::string Path;
  std::vector<std::string> Paths;
};
struct DiscardUnstagedConfirm {
  static constexpr std::string_view Kind = "discard-unstaged";
  std::vector<std::string> Paths;
  int64_t Conflicts = 0;  // conflicted changes left out, named in the note
};
struct CommitLFSConfirm {
  static constexpr std::string_view Kind = "commit-lfs";
};
struct SkipHooksConfirm {
  static constexpr std::string_view Kind = "skip-hooks";
};
struct ForcePushConfirm {
  static constexpr std::string_view Kind = "force-push";
};
struct PushUpstreamConfirm {
  static constexpr std::string_view Kind = "push-upstream";
};
struct AICommitConfirm {
  static constexpr std::string_view Kind = "ai-commit";
};
struct AIExplainSecretConfirm {
  static constexpr std::string_view Kind = "ai-explain-secret";
};
struct AbortOperationConfirm {
  static constexpr std::string_view Kind = "abort-operation";
};
// The window is closed while one of its operations runs.
struct CloseWindowConfirm {
  static constexpr std::string_view Kind = "close-window";
};
struct ClearNotesConfirm {
  static constexpr std::string_view Kind = "clear-notes";
};
struct ResetSettingsConfirm {
  static constexpr std::string_view Kind = "reset-settings";
};
struct DeleteAIProfileConfirm {
  static constexpr std::string_view Kind = "delete-ai-profile";
};
struct NoteConfirm {
  static constexpr std::string_view Kind = "note";
  int64_t ID = 0;  // the note to delete
};

// [SECTION] History

struct UndoCommitConfirm {
  static constexpr std::string_view Kind = "undo-commit";
  std::string Hash;  // short
  std::string Subject;
};
struct HistoryHardResetConfirm {
  static constexpr std::string_view Kind = "history-hard-reset";
  std::string Hash;
};
struct HistoryMixedResetConfirm {
  static constexpr std::string_view Kind = "history-mixed-reset";
  std::string Hash;
};
struct ReflogSoftResetConfirm {
  static constexpr std::string_view Kind = "reflog-soft-reset";
  std::string Hash;
};
struct CheckoutDetachConfirm {
  static constexpr std::string_view Kind = "checkout-detach";
  std::string Hash;
};
struct StartBisectConfirm {
  static constexpr std::string_view Kind = "start-bisect";
  std::string Hash;
};
struct InteractiveRebaseConfirm {
  static constexpr std::string_view Kind = "interactive-rebase";
};
struct SquashCommitsConfirm {
  static constexpr std::string_view Kind = "squash-commits";
  std::vector<std::string> Hashes;  // oldest first
};

// [SECTION] Branches

// With what the merged check found: the tip, where git's safe delete looks
// for it, and whether it is missing there (the forced delete is then offered).
struct DeleteBranchConfirm {
  static constexpr std::string_view Kind = "delete-branch";
  std::string Branch;
  std::string Hash, Target;
  bool Unmerged = false;
};
struct DeleteBranchesConfirm {
  static constexpr std::string_view Kind = "delete-branches";
  std::vector<std::string> Branches;
};
struct DeleteRemoteBranchConfirm {
  static constexpr std::string_view Kind = "delete-remote-branch";
  std::string Remote, Branch;
};
struct DeleteRemoteBranchesConfirm {
  static constexpr std::string_view Kind = "delete-remote-branches";
  std::vector<std::string> Branches;
};
struct DeleteBranchAndRemoteConfirm {
  static constexpr std::string_view Kind = "delete-branch-and-remote";
  std::string Branch, Remote, RemoteBranch;
};
// The current branch's commits that the rebase would rewrite, counted when asked.
struct RebaseOntoConfirm {
  static constexpr std::string_view Kind = "rebase-onto";
  std::string Branch, Current;
  int64_t Count = 0;
};
// The tips as they were when asked: a branch that moved since is kept.
struct DeleteMergedBranchesConfirm {
  static constexpr std::string_view Kind = "delete-merged-branches";
  std::vector<model::Branch> Branches;
};

// [SECTION] Stashes and restores

struct DropStashConfirm {
  static constexpr std::string_view Kind = "drop-stash";
  std::string Ref;
};
struct DropStashesConfirm {
  static constexpr std::string_view Kind = "drop-stashes";
  std::vector<std::string> Refs;
};
struct StashBranchConfirm {
  static constexpr std::string_view Kind = "stash-branch";
};
// A partial stash of one file; `Expected` is the fingerprint of the diff the
// operations were chosen on, so a file changed since is refused.
struct StashSelectionConfirm {
  static constexpr std::string_view Kind = "stash-selection";
  std::string Path;
  std::vector<model::DiffOp> Ops;
  std::string Expected;
  std::string Message;
  int64_t Hunks = 0, Files = 0;
};
struct RestoreStashFileConfirm {
  static constexpr std::string_view Kind = "restore-stash-file";
  std::string Ref, Path;
};
struct RestoreStashFilesConfirm {
  static constexpr std::string_view Kind = "restore-stash-files";
  std::string Ref;
  std::vector<std::string> Paths;
};
// Chosen hunks of one file of a stash; `Expected` is the fingerprint of the
// diff they were chosen on, so a stash changed since writes nothing.
struct RestoreStashHunksConfirm {
  static constexpr std::string_view Kind = "restore-stash-hunks";
  std::string Ref, Path;
  std::vector<model::DiffOp> Ops;
  std::string Expected;
  int64_t Hunks = 0, Files = 0;
};
struct RestoreCommitFileConfirm {
  static constexpr std::string_view Kind = "restore-commit-file";
  std::string Commit, Path;
};

// [SECTION] Recovery, locks and batches

struct RestoreSnapshotConfirm {
  static constexpr std::string_view Kind = "restore-snapshot";
};
struct DeleteSnapshotConfirm {
  static constexpr std::string_view Kind = "delete-snapshot";
};
struct PurgeSnapshotsConfirm {
  static constexpr std::string_view Kind = "purge-snapshots";
};
struct ClearGitLocksConfirm {
  static constexpr std::string_view Kind = "clear-git-locks";
};
struct RetryBatchLocksConfirm {
  static constexpr std::string_view Kind = "retry-batch-locks";
};

// [SECTION] Repository tools

struct CleanUntrackedConfirm {
  static constexpr std::string_view Kind = "clean-untracked";
};
struct DoctorPruneRemoteConfirm {
  static constexpr std::string_view Kind = "doctor-prune-remote";
  std::string Remote;
  std::vector<std::string> Refs;  // as the finding shows them ("origin/gone"); the prune stays within them
};
struct DeleteTagConfirm {
  static constexpr std::string_view Kind = "delete-tag";
  std::string Tag;
};
struct DeleteTagsConfirm {
  static constexpr std::string_view Kind = "delete-tags";
  std::vector<std::string> Tags;
};
struct DeleteRemoteTagConfirm {
  static constexpr std::string_view Kind = "delete-remote-tag";
  std::string Remote, Tag;
};
struct DeleteRemoteConfirm {
  static constexpr std::string_view Kind = "delete-remote";
  std::string Remote;
};
struct RemoveWorktreeConfirm {
  static constexpr std::string_view Kind = "remove-worktree";
  std::string Path;
};
// A worktree that a plain removal kept for what it holds; `Loss` names it.
struct ForceRemoveWorktreeConfirm {
  static constexpr std::string_view Kind = "force-remove-worktree";
  std::string Path, Loss;
};
// A locked worktree asked to be removed: git keeps it until it is unlocked.
struct UnlockWorktreeConfirm {
  static constexpr std::string_view Kind = "unlock-worktree";
  std::string Path, Reason;
};
struct RemoveWorktreesConfirm {
  static constexpr std::string_view Kind = "remove-worktrees";
  std::vector<std::string> Paths;
};
struct RemoveSubmoduleConfirm {
  static constexpr std::string_view Kind = "remove-submodule";
  std::string Path;
};
// A submodule add from a local path that git refused: its file transport is
// off by default, and the user may allow it for this one add.
struct AllowFileTransportConfirm {
  static constexpr std::string_view Kind = "allow-file-transport";
  std::string URL, Path, Branch;
};
// A submodule that a plain removal kept for what it holds; `Loss` names it.
struct ForceRemoveSubmoduleConfirm {
  static constexpr std::string_view Kind = "force-remove-submodule";
  std::string Path, Loss;
};
// An update that a detached submodule HEAD stopped: `Loss` names the commits
// no ref holds, which the chosen update keeps under a recovery snapshot.
struct KeepSubmoduleCommitsConfirm {
  static constexpr std::string_view Kind = "keep-submodule-commits";
  std::string Path, Loss;
  bool Remote = false, Merge = false;
};
struct LFSUnlockConfirm {
  static constexpr std::string_view Kind = "lfs-unlock";
  model::LFSLock Lock;
};
struct LFSUnlockForceConfirm {
  static constexpr std::string_view Kind = "lfs-unlock-force";
  model::LFSLock Lock;
};
struct RerereForgetConfirm {
  static constexpr std::string_view Kind = "rerere-forget";
  std::string Path;
};
struct ApplySparseConfirm {
  static constexpr std::string_view Kind = "apply-sparse";
};
struct DisableSparseConfirm {
  static constexpr std::string_view Kind = "disable-sparse";
};
struct ApplyMailboxConfirm {
  static constexpr std::string_view Kind = "apply-mailbox";
};
struct ApplyClipboardPatchConfirm {
  static constexpr std::string_view Kind = "apply-clipboard-patch";
};
struct RunGCConfirm {
  static constexpr std::string_view Kind = "run-gc";
};

// [SECTION] Files, forge and workspace

struct DeleteFilesConfirm {
  static constexpr std::string_view Kind = "delete-files";
  std::string Path;
};
// A delete refused because its copy would not fit the recovery store: going
// on keeps no copy at all, which is the user's choice to make.
struct DeleteFilesWithoutCopyConfirm {
  static constexpr std::string_view Kind = "delete-files-without-copy";
  std::string Path, Reason;
};
struct CreatePullRequestConfirm {
  static constexpr std::string_view Kind = "create-pull-request";
  // Set when the remote has never received the source branch: the
  // confirmation pushes it there first.
  std::string UnpushedRemote;
};
struct MergePullRequestConfirm {
  static constexpr std::string_view Kind = "merge-pull-request";
};
struct ReviewPullRequestConfirm {
  static constexpr std::string_view Kind = "review-pull-request";
};
struct WorkspaceBulkPullConfirm {
  static constexpr std::string_view Kind = "workspace-bulk-pull";
};

// [SECTION] The payload and its entry

// Empty (std::monostate) while no confirmation is open: the dialog is open
// exactly while the payload holds a kind.
using ConfirmPayload = std::variant<
    std::monostate,
    // workbench, banner and settings window
    DiscardConfirm, DiscardUnstagedConfirm, CommitLFSConfirm, SkipHooksConfirm, ForcePushConfirm, PushUpstreamConfirm,
    AICommitConfirm, AIExplainSecretConfirm, AbortOperationConfirm, ClearNotesConfirm, ResetSettingsConfirm,
    DeleteAIProfileConfirm, NoteConfirm, CloseWindowConfirm,
    // history
    UndoCommitConfirm, HistoryHardResetConfirm, HistoryMixedResetConfirm, ReflogSoftResetConfirm,
    CheckoutDetachConfirm, StartBisectConfirm, InteractiveRebaseConfirm, SquashCommitsConfirm,
    // branches
    DeleteBranchConfirm, DeleteBranchesConfirm, DeleteRemoteBranchConfirm, DeleteRemoteBranchesConfirm,
    DeleteBranchAndRemoteConfirm, DeleteMergedBranchesConfirm, RebaseOntoConfirm,
    // stashes and restores
    DropStashConfirm, DropStashesConfirm, StashBranchConfirm, StashSelectionConfirm, RestoreStashFileConfirm,
    RestoreStashFilesConfirm, RestoreStashHunksConfirm, RestoreCommitFileConfirm,
    // recovery, locks and batches
    RestoreSnapshotConfirm, DeleteSnapshotConfirm, PurgeSnapshotsConfirm, ClearGitLocksConfirm,
    RetryBatchLocksConfirm,
    // repository tools
    CleanUntrackedConfirm, DoctorPruneRemoteConfirm, DeleteTagConfirm, DeleteTagsConfirm, DeleteRemoteTagConfirm,
    DeleteRemoteConfirm, RemoveWorktreeConfirm, ForceRemoveWorktreeConfirm, UnlockWorktreeConfirm, RemoveWorktreesConfirm,
    RemoveSubmoduleConfirm, ForceRemoveSubmoduleConfirm, KeepSubmoduleCommitsConfirm, AllowFileTransportConfirm, LFSUnlockConfirm,
    LFSUnlockForceConfirm, RerereForgetConfirm, ApplySparseConfirm, DisableSparseConfirm, ApplyMailboxConfirm,
    ApplyClipboardPatchConfirm, RunGCConfirm,
    // files
    DeleteFilesConfirm, DeleteFilesWithoutCopyConfirm,
    // forge and workspace
    CreatePullRequestConfirm, MergePullRequestConfirm, ReviewPullRequestConfirm, WorkspaceBulkPullConfirm>;

// The kind of a payload; empty when none is open.
std::string_view confirmKindName(const ConfirmPayload& payload);

// Every kind the registry knows, in the order of the payload.
const std::vector<std::string>& confirmKinds();

// What a confirmed action leaves to take it back. A kind that leaves nothing
// is dangerous: its dialog starts with the keyboard on Cancel, so an Enter
// meant for the screen behind it cannot run it.
enum class ConfirmUndo : uint8_t {
  None,         // nothing: what it removes or sends is gone
  Snapshot,     // a recovery record, restorable from the recovery panel or its notice
  Reflog,       // git keeps the prior tip in the reflog (or an abort), which the reflog panel resets back to
  NothingLost,  // it only adds; whatever was there stays
};

// One entry of the confirmation registry, built for the current payload.
struct ConfirmEntry {
  std::string Icon;
  bool Danger = false;  // drawn in the danger colours
  ConfirmUndo Undo = ConfirmUndo::None;
  std::string Title;
  std::string Message;
  std::string Note;
  std::string Label;
  std::function<void()> Action;
  bool ConfirmDisabled = false;
};

// A kind's entry. Each screen builds the entries of the kinds it raises beside
// the operations they confirm (`StashesPane::confirmEntry(const DropStashConfirm&)`);
// its colours and what it leaves to take it back are declared there with its texts.
ConfirmEntry confirmEntryOf(const char* icon, bool danger, ConfirmUndo undo, std::string title, std::string message,
                            std::string note, std::string label, std::function<void()> action);

// Whether Enter is kept from taking the confirmation: one that leaves nothing to take it back.
constexpr bool confirmDangerous(ConfirmUndo u) { return u == ConfirmUndo::None; }

// What the dialog says takes a confirmed action back; empty where nothing
// does, or nothing is lost.
std::string confirmUndoText(ConfirmUndo undo);

// The number of items a message names.
template <class List>
std::string confirmCount(const List& list) {
  return std::to_string(static_cast<int64_t>(list.size()));
}

}  // namespace fq::views
