// State of the blame dialog: the file and revision it shows, its two
// switches, the blamed lines and the list state of their rows.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "model/repotools.h"

namespace fq::views {

struct BlameView {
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

  // The rows of a new load start unselected.
  void ResetList();
  // A repository change: the dialog closes and forgets its file; the
  // white-space switch stays.
  void CloseForRepo();
};

}  // namespace fq::views
