// The confirmation registry: every kind's icon, texts and action, and the
// per-frame dispatch that closes the dialog before its action runs.
//
// Index:
//   [SECTION] Registry
//   [SECTION] Dispatch
#include "views/confirm.h"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/app.h"
#include "views/catalog.h"
#include "views/format.h"

namespace fq::views {
namespace {

// Inherits the call operator of each lambda it is built from, so std::visit picks a handler by
// ordinary overload resolution. An exact non-template match beats a generic lambda, which lets
// confirmKindName pair one special case with a catch-all. The visitor in confirmEntry has no
// catch-all, so a payload alternative that neither has a handler nor converts to one that does
// fails to compile.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
// Deduces the closure types from the braces, since lambdas have no type names that could be
// written as template arguments.
template <class... F>
overloaded(F...) -> overloaded<F...>;

template <size_t... I>
std::vector<std::string> payloadKinds(std::index_sequence<I...>) {
  // Alternative 0 is the closed dialog, which is no kind.
  return {std::string(std::variant_alternative_t<I + 1, ConfirmPayload>::Kind)...};
}

// The kinds the settings window asks and draws; the owner window draws none of them.
bool settingsWindowKind(const ConfirmPayload& p) {
  // confirm() compares this answer with the window that calls it, so a kind is drawn in one of the
  // two windows and skipped in the other. A new kind asked from the settings window has to be
  // added here, or its dialog comes up in the owner window. The closed payload gives false as
  // well, so false alone does not mean that a dialog is open.
  return std::holds_alternative<ClearNotesConfirm>(p) || std::holds_alternative<ResetSettingsConfirm>(p) ||
         std::holds_alternative<DeleteAIProfileConfirm>(p);
}

// Returns what follows the last '/': "in/box.mbox" gives "box.mbox", a path without a slash comes
// back whole, and one that ends in a slash gives an empty string. A backslash does not count as a
// separator. Only the mailbox dialog uses it, to show a file name instead of a long path.
std::string lastElement(const std::string& path) {
  size_t at = path.find_last_of('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

// Gives an empty view for the closed dialog and the alternative's Kind otherwise. std::visit needs
// the same return type from each alternative, and the closed case returns a std::string_view, so
// Kind has to be a std::string_view too. The name belongs to the type, not to the payload value.
std::string_view confirmKindName(const ConfirmPayload& payload) {
  return std::visit(overloaded{[](std::monostate) { return std::string_view(); },
                               [](const auto& p) { return std::remove_cvref_t<decltype(p)>::Kind; }},
                    payload);
}

const std::vector<std::string>& confirmKinds() {
  // Built on the first call and kept until the program ends, so callers may hold on to the
  // reference. The language makes this first initialisation safe when several threads reach it at
  // once.
  static const std::vector<std::string> kinds =
      payloadKinds(std::make_index_sequence<std::variant_size_v<ConfirmPayload> - 1>());
  // The sequence above is one shorter than the variant to match the I + 1 shift in payloadKinds.
  // With the full size the last index would run past the final alternative and the code would not
  // compile.
  return kinds;
}

// [SECTION] Registry

// Every action captures what it needs by value: the dialog, and with it the
// payload, is closed before the action runs.
std::optional<ConfirmEntry> App::confirmEntry(const ConfirmPayload& payload) {
  // A closed dialog has no entry, and confirm() draws nothing on nullopt. The visitor below still
  // needs its empty monostate handler, because std::visit demands a handler for each alternative
  // at compile time even when it cannot be reached.
  if (std::holds_alternative<std::monostate>(payload)) return std::nullopt;
  ConfirmEntry e;
  // Fills each field the handlers have in common. Title, message, note and label are all strings
  // passed by position, so two swapped arguments compile without complaint and only show up on
  // screen. ConfirmDisabled has no parameter here; a handler that needs it sets it on e after this
  // call. The lambda holds e by reference and must not outlive this function.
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
  // Turns a list's size into decimal text for the catalogue functions that take their number as a
  // string. Others take the integer itself, and their callers cast size() to std::int64_t instead,
  // so the two forms are not interchangeable.
  auto count = [](const auto& list) { return std::to_string(static_cast<int64_t>(list.size())); };
  // Fetched once per entry and shared by the handlers that show it as their note. It is const so
  // that a handler wanting to add to it has to work on its own copy.
  const std::string snapshotNote = locales::ModalSnapshotNote();
  // The row chosen in the filtered list: the dialog names what its action will act on.
  auto recoverySelection = [this] { return recoveryPanel.selectedSnapshot(); };

  // The handlers capture by reference because they run and finish inside this call, while the
  // actions they hand to set are stored and run later, so an action must not refer to p. What a
  // dialog names comes from two places: the payload, fixed when the dialog was requested, and the
  // App's own state, read anew each time confirm() rebuilds the entry. Text taken from that state
  // follows changes while the dialog is open, and an action that captures only this reads the
  // state when the button is pressed.
  std::visit(
      overloaded{
          [](std::monostate) {},
          // Workbench, banner and settings window.
          [&](const DiscardConfirm& p) {
            // The payload has a single Path and a list, Paths. With no entry or one entry in the
            // list, the dialog takes the single-file wording and names Path; with three entries it
            // states the number 3 and names no file.
            const std::vector<std::string>& paths = p.Paths;
            std::string message =
                paths.size() < 2 ? locales::WorkbenchDiscardMessage(p.Path)
                                 : locales::WorkbenchDiscardManyMessage(static_cast<std::int64_t>(paths.size()));
            // Uses the same size test as the message above, so that what is discarded is what the
            // dialog named. Changing one test without the other would let the text and the action
            // disagree.
            std::vector<std::string> targets = paths.size() < 2 ? std::vector<std::string>{p.Path} : paths;
            set("iconTrash", true, locales::WorkbenchDiscardTitle(), message, snapshotNote,
                locales::WorkbenchDiscard(), [this, targets] { discardFiles(targets); });
          },
          [&](const DiscardUnstagedConfirm& p) {
            // A copy, because the conflict sentence may be appended and snapshotNote is shared and
            // const.
            std::string note = snapshotNote;
            // With two conflicts the note becomes the snapshot text, a space and the conflict
            // sentence carrying "2". With none, the snapshot text stands alone.
            if (p.Conflicts >= 1)
              note += " " + locales::WorkbenchDiscardUnstagedConflicts(std::to_string(p.Conflicts));
            set("iconWarning", true, locales::WorkbenchDiscardUnstagedTitle(),
                locales::WorkbenchDiscardUnstagedMessage(count(p.Paths)), note,
                locales::WorkbenchDiscardUnstagedAction(), [this, paths = p.Paths] { discardUnstagedChanges(paths); });
          },
          [&](const CommitLFSConfirm&) {
            set("iconWarning", true, locales::WorkbenchCommitLFSTitle(), locales::WorkbenchCommitLFSMessage(), "",
                locales::WorkbenchCommit(), [this] { commitWithOptions(false); });
          },
          [&](const SkipHooksConfirm&) {
            set("iconWarning", true, locales::WorkbenchHookSkipTitle(), locales::WorkbenchHookSkipMessage(), "",
                locales::WorkbenchHookSkipConfirm(), [this] {
                  // Comes before the commit, so that an error the new attempt raises at once is
                  // not wiped by the clearing of the old one.
                  clearError();
                  // The LFS dialog above makes the same call with false, so this argument is what
                  // sets the two ways of committing apart.
                  commitWithOptions(true);
                });
          },
          [&](const ForcePushConfirm&) {
            set("iconWarning", true, locales::WorkbenchForcePushTitle(),
                locales::WorkbenchForcePushMessage(branchLabel()), "", locales::WorkbenchForcePushAction(), [this] {
                  // The request is built when the button is pressed, and all its other fields keep
                  // their defaults. The branch name in the message is display only and is not
                  // passed on to the push.
                  model::SyncRequest req;
                  req.ForceWithLease = true;
                  runPush(req);
                });
          },
          [&](const PushUpstreamConfirm&) {
            set("iconCloud", false, locales::WorkbenchSetUpstreamTitle(),
                locales::WorkbenchSetUpstreamMessage(branchLabel()), "", locales::WorkbenchSetUpstreamAction(),
                [this] {
                  // Takes the same push path as the force push dialog but sets the other flag;
                  // neither dialog sets both.
                  model::SyncRequest req;
                  req.SetUpstream = true;
                  runPush(req);
                });
          },
          [&](const AICommitConfirm&) {
            // The dialog can open before the scope has been measured. Until then it shows the
            // measuring text with an action that does nothing. Because the entry is rebuilt on
            // each draw, the real preview takes its place as soon as aiScopeReady turns true, with
            // no second request.
            if (!aiPane.aiScopeReady) {
              set("iconSparkles", false, locales::WorkbenchAIPreviewTitle(), locales::WorkbenchAIScopeMeasuring(), "",
                  locales::WorkbenchAIGenerate(), [] {});
              // Makes confirmPress return early, which keeps the dialog open. Without it a press
              // would close the dialog and run the empty action, and the user would have to ask
              // again.
              e.ConfirmDisabled = true;
              // Leaves the handler only, so the measuring entry is still returned. Going on would
              // overwrite it with file and byte counts that are not ready yet.
              return;
            }
            set("iconSparkles", false, locales::WorkbenchAIPreviewTitle(),
                locales::WorkbenchAIPreviewMessage(static_cast<std::int64_t>(aiPane.aiScope.Files),
                                                   formatBytes(aiPane.aiScope.Bytes)),
                aiScopeNote(), locales::WorkbenchAIGenerate(), [this] { aiGenerateCommit(); });
          },
          [&](const AIExplainSecretConfirm&) {
            set("iconWarning", true, locales::WorkbenchAISecretTitle(),
                locales::WorkbenchAISecretMessage(workbench.gitSelectedPath), "", locales::WorkbenchAISecretSend(),
                [this] { aiExplainConfirmed(); });
          },
          [&](const AbortOperationConfirm&) {
            set("iconWarning", true, locales::WorkbenchAbortTitle(), locales::WorkbenchAbortMessage(operationLabel()),
                snapshotNote, locales::WorkbenchAbort(), [this] { abortOperation(); });
          },
          [&](const ClearNotesConfirm&) {
            set("iconTrash", true, locales::SettingsClearNotesTitle(), locales::SettingsClearNotesMessage(), "",
                locales::ActionDelete(), [this] { clearNotes(); });
          },
          [&](const ResetSettingsConfirm&) {
            set("iconWarning", true, locales::SettingsResetTitle(), locales::SettingsResetMessage(), "",
                locales::ActionReset(), [this] { resetSettings(); });
          },
          [&](const DeleteAIProfileConfirm&) {
            set("iconTrash", true, locales::SettingsAIProfileDeleteTitle(),
                locales::SettingsAIProfileDeleteMessage(settingsWindow.aiProfileName), "",
                locales::SettingsAIProfileDelete(),
                [this] { deleteAIProfile(); });
          },
          [&](const NoteConfirm& p) {
            set("iconTrash", true, locales::NotesDeleteTitle(), locales::NotesDeleteMessage(data.noteTitle(p.ID)), "",
                locales::ActionDelete(), [this, id = p.ID] { data.deleteNote(id); });
          },
          // History.
          [&](const UndoCommitConfirm& p) {
            // A commit without a subject gets the wording that names just the hash and the branch,
            // so the dialog never shows an empty subject.
            std::string message = p.Subject.empty()
                                      ? locales::WorkbenchUndoCommitMessage(p.Hash, branchLabel())
                                      : locales::WorkbenchUndoCommitMessageSubject(p.Hash, p.Subject, branchLabel());
            // Trimmed so that an upstream made of whitespace counts as none in the test below.
            std::string upstream = base::TrimSpaceCopy(workbench.gitStatus->Upstream);
            // An upstream with nothing ahead of it means that the last commit is already part of
            // the upstream, so the note warns that a pushed commit is being undone. With Ahead at
            // 2, or with no upstream, the last commit is not known to be pushed and the plain note
            // is used.
            std::string note = !upstream.empty() && workbench.gitStatus->Ahead == 0
                                   ? locales::WorkbenchUndoCommitPushedNote(upstream)
                                   : locales::WorkbenchUndoCommitNote();
            set("iconUndo", true, locales::WorkbenchUndoCommitTitle(), message, note,
                locales::WorkbenchUndoCommitConfirm(), [this] { undoLastCommit(); });
          },
          [&](const HistoryHardResetConfirm& p) {
            set("iconWarning", true, locales::WorkbenchHardResetTitle(), locales::WorkbenchHardResetMessage(p.Hash),
                locales::WorkbenchHardResetNote(), locales::WorkbenchHardResetConfirm(),
                [this, h = p.Hash] { resetHardTo(h); });
          },
          [&](const HistoryMixedResetConfirm& p) {
            set("iconUndo", true, locales::WorkbenchMixedResetTitle(), locales::WorkbenchMixedResetMessage(p.Hash),
                locales::WorkbenchMixedResetNote(), locales::WorkbenchMixedResetConfirm(),
                [this, h = p.Hash] { resetMixedTo(h); });
          },
          [&](const ReflogSoftResetConfirm& p) {
            set("iconUndo", true, locales::WorkbenchReflogResetTitle(), locales::WorkbenchReflogResetMessage(p.Hash),
                locales::WorkbenchReflogResetNote(), locales::WorkbenchReflogResetConfirm(),
                [this, h = p.Hash] { resetSoftTo(h); });
          },
          [&](const CheckoutDetachConfirm& p) {
            set("iconBranch", true, locales::WorkbenchCheckoutDetachTitle(),
                locales::WorkbenchCheckoutDetachMessage(p.Hash), locales::WorkbenchCheckoutDetachNote(),
                locales::WorkbenchCheckoutDetachConfirm(), [this, h = p.Hash] { checkoutDetached(h); });
          },
          [&](const StartBisectConfirm& p) {
            set("iconBranch", false, locales::WorkbenchStartBisectTitle(),
                locales::WorkbenchStartBisectMessage(p.Hash), locales::WorkbenchStartBisectNote(),
                locales::WorkbenchStartBisect(), [this, h = p.Hash] { runStartBisect(h); });
          },
          [&](const InteractiveRebaseConfirm&) {
            // Shortens the base to 12 characters for the message; a shorter one stays whole
            // because substr stops at the end of the string. When the rebase starts from the root,
            // the other message is chosen and this text is not shown. The action takes no argument
            // and does not depend on the shortened form.
            std::string rev = base::TrimSpaceCopy(operation.rebaseStartBase).substr(0, 12);
            set("iconWarning", true, locales::WorkbenchInteractiveRebaseTitle(),
                operation.rebaseStartRoot ? locales::WorkbenchInteractiveRebaseRootMessage()
                                          : locales::WorkbenchInteractiveRebaseMessage(rev),
                locales::WorkbenchInteractiveRebaseNote(), locales::WorkbenchInteractiveRebaseAction(),
                [this] { runInteractiveRebase(); });
          },
          [&](const SquashCommitsConfirm& p) {
            set("iconWarning", true, locales::WorkbenchSquashCommitsTitle(),
                locales::WorkbenchSquashCommitsMessage(count(p.Hashes)), locales::WorkbenchSquashCommitsNote(),
                locales::WorkbenchSquashCommitsAction(), [this, hashes = p.Hashes] { squashCommits(hashes); });
          },
          // Branches.
          [&](const DeleteBranchConfirm& p) {
            set("iconTrash", true, locales::WorkbenchDeleteBranchTitle(),
                locales::WorkbenchDeleteBranchMessage(p.Branch), locales::ModalBranchNote(), locales::ActionDelete(),
                [this, b = p.Branch] { deleteBranch(b); });
          },
          [&](const DeleteBranchesConfirm& p) {
            set("iconTrash", true, locales::WorkbenchDeleteBranchesTitle(),
                locales::WorkbenchDeleteBranchesMessage(count(p.Branches)), locales::WorkbenchDeleteBranchesNote(),
                locales::WorkbenchDeleteBranchesAction(), [this, names = p.Branches] { deleteBranches(names); });
          },
          [&](const DeleteRemoteBranchConfirm& p) {
            set("iconTrash", true, locales::WorkbenchDeleteRemoteBranchTitle(),
                locales::WorkbenchDeleteRemoteBranchMessage(p.Remote + "/" + p.Branch),
                locales::WorkbenchDeleteRemoteBranchNote(), locales::WorkbenchDeleteRemoteBranchConfirm(),
                [this, r = p.Remote, b = p.Branch] { deleteRemoteBranch(r, b); });
          },
          [&](const DeleteRemoteBranchesConfirm& p) {
            set("iconTrash", true, locales::WorkbenchDeleteRemoteBranchesTitle(),
                locales::WorkbenchDeleteRemoteBranchesMessage(count(p.Branches)),
                locales::WorkbenchDeleteRemoteBranchesNote(), locales::WorkbenchDeleteBranchesAction(),
                [this, names = p.Branches] { deleteRemoteBranches(names); });
          },
          [&](const DeleteBranchAndRemoteConfirm& p) {
            set("iconTrash", true, locales::WorkbenchDeleteBranchAndRemoteTitle(),
                locales::WorkbenchDeleteBranchAndRemoteMessage(p.Branch, p.Remote + "/" + p.RemoteBranch),
                locales::WorkbenchDeleteBranchAndRemoteNote(), locales::WorkbenchDeleteBranchAndRemoteAction(),
                [this, b = p.Branch, r = p.Remote, rb = p.RemoteBranch] { deleteBranchAndRemote(b, r, rb); });
          },
          [&](const DeleteMergedBranchesConfirm& p) {
            set("iconTrash", true, locales::WorkbenchDeleteMergedTitle(), locales::WorkbenchDeleteMergedMessage(),
                locales::WorkbenchDeleteMergedNote(), locales::WorkbenchDeleteMerged(),
                [this, list = p.Branches] { deleteMergedBranches(list); });
          },
          // Stashes and restores.
          [&](const DropStashConfirm& p) {
            set("iconTrash", true, locales::WorkbenchDropStashTitle(), locales::WorkbenchDropStashMessage(p.Ref),
                snapshotNote, locales::WorkbenchDrop(), [this, ref = p.Ref] { dropStash(ref); });
          },
          [&](const DropStashesConfirm& p) {
            set("iconTrash", true, locales::WorkbenchDropStashesTitle(),
                locales::WorkbenchDropStashesMessage(count(p.Refs)), snapshotNote,
                locales::WorkbenchDropStashesAction(), [this, refs = p.Refs] { dropStashes(refs); });
          },
          [&](const StashBranchConfirm&) {
            // The selection can be empty, and the message then shows an empty reference instead of
            // reading an optional that holds nothing. The reference is for display;
            // createStashBranch is called without it.
            const std::optional<model::Stash> sel = selectedStash();
            const std::string ref = sel ? sel->Ref : "";
            set("iconBranch", false, locales::WorkbenchStashBranchTitle(),
                locales::WorkbenchStashBranchMessage(stashDetail.stashBranchName, ref),
                locales::WorkbenchStashBranchNote(), locales::WorkbenchStashBranchAction(),
                [this] { stashDetail.createStashBranch(); });
          },
          [&](const StashSelectionConfirm& p) {
            set("iconBranch", false, locales::WorkbenchStashSelectionTitle(),
                locales::WorkbenchStashSelectionMessage(std::to_string(p.Hunks), std::to_string(p.Files)) + "\n" +
                    locales::WorkbenchStashSelectionMessageLine(p.Message),
                locales::WorkbenchStashSelectionNote(), locales::WorkbenchStashSelectionAction(),
                [this, p] { runStashSelection(p); });
          },
          [&](const RestoreStashFileConfirm& p) {
            set("iconUndo", false, locales::WorkbenchRestoreStashFileTitle(),
                locales::WorkbenchRestoreStashFileMessage(p.Path, p.Ref), snapshotNote,
                locales::WorkbenchRestoreStashFile(), [this, p] { restoreStashFile(p.Ref, p.Path); });
          },
          [&](const RestoreStashFilesConfirm& p) {
            set("iconUndo", false, locales::WorkbenchRestoreStashFilesTitle(),
                locales::WorkbenchRestoreStashFilesMessage(count(p.Paths), p.Ref), snapshotNote,
                locales::WorkbenchRestoreStashFile(), [this, p] { restoreStashFiles(p.Ref, p.Paths); });
          },
          [&](const RestoreStashHunksConfirm& p) {
            set("iconUndo", false, locales::WorkbenchStashHunksTitle(p.Ref),
                locales::WorkbenchStashRestoreHunksMessage(std::to_string(p.Hunks), std::to_string(p.Files), p.Ref),
                snapshotNote, locales::WorkbenchStashHunksAction(), [this, p] { stashDetail.runRestoreStashHunks(p); });
          },
          [&](const RestoreCommitFileConfirm& p) {
            set("iconUndo", false, locales::WorkbenchRestoreCommitFileTitle(),
                locales::WorkbenchRestoreCommitFileMessage(p.Path, p.Commit), snapshotNote,
                locales::WorkbenchRestoreCommitFile(), [this, p] { restoreCommitFile(p.Commit, p.Path); });
          },
          // Recovery, locks and batches.
          [&](const RestoreSnapshotConfirm&) {
            // The pointer is null when no row is selected, so each use below tests it first and
            // falls back to an empty label. It is used only while the entry is being built and is
            // not captured by the action, which would otherwise hold a pointer into a list that
            // may have changed.
            const model::Snapshot* sel = recoverySelection();
            // A snapshot of kind "ref" gets its own title and note. Other kinds, and a missing
            // selection, share the general wording; the message and button text are the same for
            // both.
            bool ref = sel && sel->Kind == "ref";
            set("iconUndo", false,
                ref ? locales::WorkbenchRecoveryRefRestoreTitle() : locales::WorkbenchRecoveryRestoreTitle(),
                locales::WorkbenchRecoveryRestoreMessage(sel ? recoverySnapshotLabel(*sel) : ""),
                ref ? locales::WorkbenchRecoveryRefRestoreNote() : locales::WorkbenchRecoveryRestoreNote(),
                locales::WorkbenchRecoveryRestore(), [this] { restoreSnapshot(); });
          },
          [&](const DeleteSnapshotConfirm&) {
            // The same null rule as for restoring: without a selected row the dialog can still be
            // drawn, with an empty label in its message.
            const model::Snapshot* sel = recoverySelection();
            set("iconTrash", true, locales::WorkbenchRecoveryDeleteTitle(),
                locales::WorkbenchRecoveryDeleteMessage(sel ? recoverySnapshotLabel(*sel) : ""), "",
                locales::WorkbenchRecoveryDelete(), [this] { deleteSnapshot(); });
          },
          [&](const PurgeSnapshotsConfirm&) {
            set("iconTrash", true, locales::WorkbenchRecoveryPurgeTitle(), locales::WorkbenchRecoveryPurgeMessage(),
                "", locales::WorkbenchRecoveryPurge(), [this] { purgeSnapshots(); });
          },
          [&](const ClearGitLocksConfirm&) {
            // A reference is enough, since the count and the note are worked out before this
            // handler returns. The wall clock is read on each rebuild, so the note is given the
            // current time while the dialog stays open.
            const std::vector<model::GitLock>& locks = batchDialog.gitLocks;
            set("iconWarning", true, locales::WorkbenchLockTitle(), locales::WorkbenchLockMessage(count(locks)),
                lockNote(locks, clock.Wall()), locales::WorkbenchLockClear(), [this] { clearGitLocks(); });
          },
          [&](const RetryBatchLocksConfirm&) {
            // A batch without an outcome counts as zero failures, which keeps the message well
            // formed.
            int64_t failed = batchDialog.gitBatchOutcome ? static_cast<int64_t>(batchDialog.gitBatchOutcome->Failed.size()) : 0;
            const std::vector<model::GitLock>& locks = batchDialog.gitLocks;
            // With no locks and two failures only the "2" is shown; with three locks and two
            // failures the message carries both numbers. The note is built from the same list in
            // either case.
            std::string message = locks.empty()
                                      ? locales::WorkbenchBatchRetryNoLocks(std::to_string(failed))
                                      : locales::WorkbenchBatchRetryMessage(count(locks), std::to_string(failed));
            set("iconWarning", true, locales::WorkbenchBatchRetryTitle(), message, lockNote(locks, clock.Wall()),
                locales::WorkbenchBatchRetryAction(), [this] { retryBatchFailed(); });
          },
          // Repository tools.
          [&](const CleanUntrackedConfirm&) {
            set("iconTrash", true, locales::WorkbenchCleanUntrackedTitle(), locales::WorkbenchCleanUntrackedMessage(),
                snapshotNote, locales::WorkbenchCleanUntracked(), [this] { runCleanUntracked(); });
          },
          [&](const DoctorPruneRemoteConfirm& p) {
            set("iconRefresh", false, locales::WorkbenchDoctorPruneTitle(),
                locales::WorkbenchDoctorPruneMessage(p.Remote), locales::WorkbenchDoctorPruneNote(),
                locales::WorkbenchDoctorPruneAction(), [this, r = p.Remote] { pruneRemoteNamed(r); });
          },
          [&](const DeleteTagConfirm& p) {
            set("iconTrash", true, locales::WorkbenchDeleteTagTitle(), locales::WorkbenchDeleteTagMessage(p.Tag), "",
                locales::WorkbenchDeleteTag(), [this, t = p.Tag] { deleteTag(t); });
          },
          [&](const DeleteTagsConfirm& p) {
            set("iconTrash", true, locales::WorkbenchDeleteTagsTitle(),
                locales::WorkbenchDeleteTagsMessage(count(p.Tags)), locales::WorkbenchDeleteTagsNote(),
                locales::WorkbenchDeleteTagsAction(), [this, tags = p.Tags] { deleteTags(tags); });
          },
          [&](const DeleteRemoteTagConfirm& p) {
            set("iconTrash", true, locales::WorkbenchDeleteRemoteTagTitle(),
                locales::WorkbenchDeleteRemoteTagMessage(p.Remote + "/" + p.Tag),
                locales::WorkbenchDeleteRemoteTagNote(), locales::WorkbenchDeleteRemoteTagConfirm(),
                [this, r = p.Remote, t = p.Tag] { deleteRemoteTag(r, t); });
          },
          [&](const DeleteRemoteConfirm& p) {
            // Only the copy used for the note is trimmed; the message and the action use the
            // remote's name as the payload gives it.
            std::string upstream = base::TrimSpaceCopy(workbench.gitStatus->Upstream);
            // The slash is part of the prefix so that one remote's name cannot match the start of
            // another's. Deleting "origin" matches the upstream "origin/main" but not
            // "origin2/main". The note is empty when the current branch does not track the remote
            // being deleted.
            std::string note =
                base::HasPrefix(upstream, p.Remote + "/") ? locales::WorkbenchDeleteRemoteUpstreamNote(upstream) : "";
            set("iconTrash", true, locales::WorkbenchDeleteRemoteTitle(),
                locales::WorkbenchDeleteRemoteMessage(p.Remote), note, locales::WorkbenchDeleteRemote(),
                [this, r = p.Remote] { deleteRemote(r); });
          },
          [&](const RemoveWorktreeConfirm& p) {
            set("iconTrash", true, locales::WorkbenchWorktreeRemoveTitle(),
                locales::WorkbenchWorktreeRemoveMessage(p.Path), "", locales::WorkbenchWorktreeRemove(),
                [this, path = p.Path] { removeWorktree(path); });
          },
          [&](const ForceRemoveWorktreeConfirm& p) {
            set("iconTrash", true, locales::WorkbenchWorktreeForceRemoveTitle(),
                locales::WorkbenchWorktreeForceRemoveMessage(p.Path), p.Loss, locales::WorkbenchWorktreeForceRemove(),
                [this, path = p.Path] { worktrees.forceRemoveWorktree(path); });
          },
          [&](const RemoveWorktreesConfirm& p) {
            set("iconTrash", true, locales::WorkbenchRemoveWorktreesTitle(),
                locales::WorkbenchRemoveWorktreesMessage(count(p.Paths)), locales::WorkbenchRemoveWorktreesNote(),
                locales::WorkbenchWorktreeRemove(), [this, paths = p.Paths] { removeWorktrees(paths); });
          },
          [&](const RemoveSubmoduleConfirm& p) {
            set("iconTrash", true, locales::WorkbenchRemoveSubmoduleTitle(),
                locales::WorkbenchRemoveSubmoduleMessage(p.Path), locales::WorkbenchRemoveSubmoduleNote(),
                locales::WorkbenchRemove(), [this, path = p.Path] { removeSubmodule(path); });
          },
          [&](const LFSUnlockConfirm& p) {
            set("iconWarning", false, locales::WorkbenchLFSUnlockTitle(),
                locales::WorkbenchLFSUnlockMessage(p.Lock.Path), "", locales::WorkbenchLFSUnlock(),
                [this, lock = p.Lock] { unlockLFSLock(lock, false); });
          },
          [&](const LFSUnlockForceConfirm& p) {
            // An owner that is blank after trimming counts as unknown and selects the wording that
            // names only the path, so the dialog does not show an empty name. The path is shown
            // again as the note. The action passes true where the ordinary unlock dialog passes
            // false to the same method.
            std::string owner = base::TrimSpaceCopy(p.Lock.Owner);
            std::string message = owner.empty() ? locales::WorkbenchLFSForceUnlockUnknownOwner(p.Lock.Path)
                                                : locales::WorkbenchLFSForceUnlockMessage(p.Lock.Path, owner);
            set("iconWarning", true, locales::WorkbenchLFSForceUnlockTitle(), message, p.Lock.Path,
                locales::WorkbenchLFSForceUnlock(), [this, lock = p.Lock] { unlockLFSLock(lock, true); });
          },
          [&](const RerereForgetConfirm& p) {
            set("iconWarning", true, locales::WorkbenchRerereForgetTitle(),
                locales::WorkbenchRerereForgetMessage(p.Path), "", locales::WorkbenchRerereForgetAction(),
                [this, path = p.Path] { forgetRerere(path); });
          },
          [&](const ApplySparseConfirm&) {
            set("iconWarning", true, locales::WorkbenchSparseApplyTitle(),
                locales::WorkbenchSparseApplyMessage(count(splitSparsePatterns(sparsePanel.sparseText))),
                locales::WorkbenchSparseWarning(), locales::WorkbenchSparseApply(),
                [this] { sparsePanel.runSparseApply(); });
          },
          [&](const DisableSparseConfirm&) {
            set("iconWarning", true, locales::WorkbenchSparseDisableTitle(), locales::WorkbenchSparseDisableMessage(),
                locales::WorkbenchSparseWarning(), locales::WorkbenchSparseDisableConfirm(),
                [this] { sparsePanel.runSparseDisable(); });
          },
          [&](const ApplyMailboxConfirm&) {
            set("iconWarning", true, locales::WorkbenchApplyMailboxTitle(),
                locales::WorkbenchApplyMailboxMessage(lastElement(patchActions.pendingMailboxPath)),
                locales::WorkbenchApplyMailboxNote(), locales::WorkbenchApplyMailbox(),
                [this] { patchActions.runApplyMailbox(); });
          },
          [&](const ApplyClipboardPatchConfirm&) {
            set("iconWarning", true, locales::WorkbenchApplyClipboardTitle(),
                locales::WorkbenchApplyClipboardMessage(
                    formatBytes(static_cast<int64_t>(patchActions.pendingPatchText.size()))),
                locales::WorkbenchApplyPatchNote(), locales::WorkbenchApplyPatch(),
                [this] { patchActions.runApplyClipboardPatch(); });
          },
          [&](const RunGCConfirm&) {
            set("iconRefresh", false, locales::WorkbenchMaintenanceGCTitle(), locales::WorkbenchMaintenanceGCMessage(),
                locales::WorkbenchMaintenanceNote(), locales::WorkbenchMaintenanceRunGC(), [this] { runRepoGC(); });
          },
          // Files.
          [&](const DeleteFilesConfirm& p) {
            set("iconTrash", true, locales::WorkbenchFilesDeleteTitle(), locales::WorkbenchFilesDeleteMessage(p.Path),
                locales::WorkbenchFilesDeleteNote(), locales::WorkbenchFilesDelete(),
                [this, path = p.Path] { deleteFiles({path}); });
          },
          // Forge and workspace.
          [&](const CreatePullRequestConfirm&) {
            set("iconCloud", false, locales::WorkbenchCreatePullRequestTitle(),
                locales::WorkbenchCreatePullRequestConfirmMessage(pullRequests.forgeCreateSource,
                                                                   pullRequests.forgeCreateTarget),
                locales::WorkbenchCreatePullRequestNote(), locales::WorkbenchCreatePullRequest(),
                [this] { submitCreatePullRequest(); });
          },
          [&](const MergePullRequestConfirm&) {
            set("iconCloud", false, locales::WorkbenchPullRequestMergeConfirmTitle(),
                locales::WorkbenchPullRequestMergeConfirmMessage(pullRequests.forgeDetail.Title,
                                                                 std::to_string(pullRequests.forgeDetailFor),
                                                                 pullRequests.forgeDetail.Target),
                locales::WorkbenchPullRequestMergeNote(), locales::WorkbenchPullRequestMergeConfirmAction(),
                [this] { submitMergePullRequest(); });
          },
          [&](const ReviewPullRequestConfirm&) {
            // One label serves both the message and the button, so the two cannot name different
            // review events. It is read from the current state on each rebuild.
            std::string action = reviewEventLabel(pullRequests.forgeReviewEvent);
            set("iconCloud", false, locales::WorkbenchPullRequestReviewConfirmTitle(),
                locales::WorkbenchPullRequestReviewConfirmMessage(action, pullRequests.forgeDetail.Title,
                                                                  std::to_string(pullRequests.forgeDetailFor)),
                locales::WorkbenchPullRequestReviewNote(), action, [this] { submitPullRequestReview(); });
          },
          [&](const WorkspaceBulkPullConfirm&) {
            set("iconCloud", false, locales::WorkspaceBulkPullTitle(),
                locales::WorkspaceBulkPullMessage(static_cast<std::int64_t>(workspace.bulkSyncPending.size())),
                locales::WorkspaceBulkPullNote(), locales::WorkspaceBulkPullAction(),
                [this, p = workspace.bulkSyncPending] { workspace.runWorkspaceBulk("pull", p); });
          },
      },
      payload);
  // The actions hold copies of the payload values they use, so the returned entry stays usable
  // after closeConfirm() has emptied the payload.
  return e;
}

// [SECTION] Dispatch

void App::requestConfirm(ConfirmPayload payload) { confirmPayload = std::move(payload); }

// The payload is the only record of whether a dialog is open, so resetting it both closes the
// dialog and destroys the values it carried. References into the old payload are dangling after
// this line.
void App::closeConfirm() { confirmPayload = std::monostate{}; }

// Derived from the payload and not kept as a separate flag, so the open state and the content
// cannot drift apart.
bool App::confirmOpen() const { return !std::holds_alternative<std::monostate>(confirmPayload); }

// The qualified name is required: inside the class, the plain name finds this member, which takes
// no argument, and the call would not compile.
std::string_view App::confirmKindName() const { return views::confirmKindName(confirmPayload); }

// Handles a press on the confirming button: it checks that the entry may run, closes the dialog,
// runs the action and asks for a refresh. The entry must be independent of confirmPayload, because
// that is emptied before the action is called.
void App::confirmPress(const ConfirmEntry& e) {
  // Returning before closeConfirm() keeps a disabled dialog on screen, so the user can wait until
  // it becomes ready.
  if (e.ConfirmDisabled) return;
  // Closed first: the action may raise the next confirmation.
  closeConfirm();
  // Calling an empty std::function throws, so an entry without an action only closes the dialog.
  if (e.Action) e.Action();
  // Comes last so that the refresh covers whatever the action changed, a newly raised confirmation
  // included. The host is optional and is skipped when null.
  if (host) host->Refresh();
}

// Each window passes whether it is the settings window. The entry is rebuilt on each call and
// lives in the if statement below until confirmDialog returns, so a press handled in there still
// has a valid entry after the payload has been reset.
void App::confirm(bool inSettingsWindow) {
  if (!confirmOpen()) return;
  // Lets only the window that owns this kind draw it. Without the test, a dialog would appear in
  // both windows when each of them calls this method.
  if (settingsWindowKind(confirmPayload) != inSettingsWindow) return;
  // Built before drawing: the entry's actions hold their own copy of the
  // payload, which closing the dialog empties.
  if (std::optional<ConfirmEntry> e = confirmEntry(confirmPayload)) confirmDialog(*e);
}

}  // namespace fq::views
