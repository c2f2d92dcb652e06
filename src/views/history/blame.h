// The blame dialog: the file and revision it shows, its two switches, the
// blamed lines with the list state of their rows, and its operations.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "model/repotools.h"
#include "views/ui/select_list.h"
#include "views/ui/text_selection.h"
#include "views/frame/window_context.h"
#include "views/history/blame_face.h"
#include "views/ui/row_menu.h"

namespace fq::views {

struct HistoryFace;

struct BlameViewLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<HistoryFace> historyFace;
};

struct BlameView : BlameFace, BlameViewLinks {
  explicit BlameView(const BlameViewLinks& links) : BlameViewLinks(links) {}

  bool blameOpen = false;
  std::string blamePath;  // repository-relative, trimmed
  std::string blameRev;   // trimmed; empty blames the work-tree file
  bool blameIgnoreWS = false;  // kept across dialogs for the life of the window
  bool blameIgnoreRevs = false;
  bool blameHasIgnoreRevs = false;  // learned by the last load
  std::vector<model::BlameLine> blameLines;
  bool blameLoading = false;
  // The list state of the rows (keyed by line number).
  int blameSelected = -1;
  std::set<std::string> blameChosen;
  int blameAnchor = -1;
  int menuRow = -1;  // the row whose context menu is open
  std::string blameOpenHash;  // the commit column clicked this frame
  TextSelector textSelection;  // over the text cells, by row

  // The rows of a new load start unselected.
  void ResetList();
  // A repository change: the dialog closes and forgets its file; the
  // white-space switch stays.
  void CloseForRepo();


  // For other screens: the dialog on `path` of the work tree or at `rev`.
  void openBlameAt(const std::string& path, const std::string& rev);
  void openBlameRev(const std::string& path, const std::string& rev) override;
  // The window's dialog pass.
  void blameModal();

  void reloadBlame();
  void blameRow(const SelectListRow& r);
  std::vector<MenuEntry> blameRowMenuEntries(int row);
  void openCommitFromBlame(const std::string& hash);
};

}  // namespace fq::views
