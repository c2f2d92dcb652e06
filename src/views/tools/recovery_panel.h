// The recovery panel: the shown repository's snapshots, their filter and the
// chosen one's preview, and restoring, exporting, revealing and deleting them;
// with the plain text rules its rows, dialogs and the undo notice share.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "model/batch.h"
#include "model/snapshot.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"
#include "views/tools/recovery_panel_face.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;

struct HistoryFace;

struct StashesFace;

// [SECTION] Text rules

// A kind or action without a label of its own reads as itself, or as "Discarded".
std::string recoveryKindLabel(const std::string& kind);
std::string recoveryActionLabel(const std::string& action);
std::string recoveryActionLabel(const model::Snapshot& s);
std::string recoveryMetaLine(const model::Snapshot& s);
// The retention line over the listed snapshots.
std::string recoveryNote(const std::vector<model::Snapshot>& list);
// The rows the filter lets through, as indexes into `list`.
std::vector<int> filterRecovery(const std::vector<model::Snapshot>& list, const std::string& search);
// The file name the export offers: the path's last element, else "snapshot".
std::string recoveryExportName(const model::Snapshot& s);

// [SECTION] The panel

struct RecoveryPanelLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<HistoryFace> historyFace;
  Link<StashesFace> stashesFace;
};

struct RecoveryPanel : RecoveryFace, RecoveryPanelLinks {
  explicit RecoveryPanel(const RecoveryPanelLinks& links) : RecoveryPanelLinks(links) {}

  bool recoveryOpen = false;
  std::vector<model::Snapshot> recovery;
  // Index into the filtered rows; -1 for none.
  int recoverySelected = -1;
  std::string recoverySearch;
  model::SnapshotDetail recoveryDetail;  // an empty ID: none
  bool recoveryDetailLoading = false;
  bool recoveryBusy = false;

  void openRecovery() override;
  void reloadRecovery() override;
  const std::vector<int>& filteredRecoveryIndexes() const;
  // Null when nothing is chosen or the choice fell outside the filtered rows.
  const model::Snapshot* selectedSnapshot() const;
  void ensureRecoveryDetail();
  void requestRestoreSnapshot();
  void requestDeleteSnapshot();
  void requestPurgeSnapshots();
  void restoreSnapshot();
  void deleteSnapshot();
  void purgeSnapshots();
  void exportSnapshot();
  void revealSnapshotSource();
  // After an edit of the filter the choice falls to the last row left.
  void recoverySearchChanged();

  // The window's dialog pass.
  void recoveryModal();

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const RestoreSnapshotConfirm& p);
  ConfirmEntry confirmEntry(const DeleteSnapshotConfirm& p);
  ConfirmEntry confirmEntry(const PurgeSnapshotsConfirm& p);
  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  void recoveryPreview();
  void recoveryFooter();
  void recoveryRow(const SelectListRow& r);
  void setDetailEmpty() { recoveryDetail = {}; }

  // The list binding's chosen set and anchor; the panel acts on one row.
  std::set<std::string> chosen_;
  int anchor_ = -1;
  // A detail that failed to load is not asked for again until the choice or the list changes.
  std::string failedDetail_;
  // The filtered rows, kept until the list or the filter changes.
  mutable FilteredRows filtered_;
  uint64_t listGen_ = 0;
};

}  // namespace fq::views
