// State and rules of the controls of the operation git has in progress
// (continue, skip, abort, bisect marks) and of the commands beside them:
// bisect start, interactive rebase start, clean untracked, delete merged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/change.h"
#include "model/sync.h"
#include "views/frame/window_context.h"
#include "views/conflicts/operation_commands_face.h"

namespace fq::views {

struct HealthFace;
struct RecoveryFace;

class PaletteSink;
struct WorkbenchFace;
struct DiffFace;

struct BranchesFace;
struct HistoryFace;

struct BisectRunFace;

struct OperationControlsLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<DiffFace> diffFace;
  Link<BranchesFace> branchesFace;
  Link<HistoryFace> historyFace;
  Link<BisectRunFace> bisectRunFace;
  Link<HealthFace> healthFace;
  Link<RecoveryFace> recoveryFace;
};

struct OperationControls : OperationFace, OperationControlsLinks {
  explicit OperationControls(const OperationControlsLinks& links) : OperationControlsLinks(links) {}

  // The interactive rebase the confirmation is asking about: its base
  // revision as given (empty from the root).
  std::string rebaseStartBase;
  bool rebaseStartRoot = false;

  // The banner's controls (continue, skip, abort, the bisect marks), then the
  // commands beside them, each with the request that raises its confirmation.
  void continueOperation();
  void skipOperation();
  void abortOperation();
  void bisectMark(const std::string& mark);
  void bisectMarkRev(const std::string& rev, const std::string& mark) override;
  void requestStartBisect(const std::string& rev) override;
  void runStartBisect(const std::string& rev);
  void requestCleanUntracked();
  void runCleanUntracked();
  void requestDeleteMergedBranches() override;
  // Deletes the merged branches among the local branches listed now.
  void deleteMergedBranches();
  // Deletes the merged branches among `confirmed`, each only while its tip
  // is still the one listed.
  void deleteMergedBranches(std::vector<model::Branch> confirmed);
  void requestInteractiveRebase(const std::vector<std::string>& parents) override;
  void runInteractiveRebase();

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const AbortOperationConfirm& p);
  ConfirmEntry confirmEntry(const StartBisectConfirm& p);
  ConfirmEntry confirmEntry(const InteractiveRebaseConfirm& p);
  ConfirmEntry confirmEntry(const DeleteMergedBranchesConfirm& p);
  ConfirmEntry confirmEntry(const CleanUntrackedConfirm& p);

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);
};

// The command a user can run by hand when the abort of this kind failed;
// empty for a kind without one.
std::string abortCommandFor(model::OperationKind kind);

// Failures of an abort whose own message says more than the generic one.
bool abortKeepsOwnMessage(std::string_view code);

}  // namespace fq::views
