// The sparse checkout panel: whether the shown repository checks out only
// part of its tree, the pattern list as editable text, cone or non-cone mode,
// and applying the list or turning sparse checkout off after a confirmation.
#pragma once

#include <string>
#include <vector>

#include "views/frame/window_context.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;

// The patterns a text holds, one a line: each trimmed, empty lines and
// repeats dropped, in the order first seen. The panel, its confirmation's
// count and the apply all read the text through this.
std::vector<std::string> splitSparsePatterns(const std::string& text);

struct SparsePanelLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
};

struct SparsePanel : SparsePanelLinks {
  explicit SparsePanel(const SparsePanelLinks& links) : SparsePanelLinks(links) {}

  bool sparseOpen = false;
  bool sparseBusy = false;     // a load, apply or disable runs
  bool sparseEnabled = false;  // as last read
  bool sparseCone = false;     // set by each load, then the user's
  std::string sparseText;      // the patterns as edited, one a line

  void openSparseCheckout();
  void loadSparseCheckout();
  void requestSparseApply();
  void requestSparseDisable();
  // The confirmations' actions.
  void runSparseApply();
  void runSparseDisable();

  // A repository switch closes the panel and forgets what it read.
  void Reset();

  // The window's dialog pass.
  void sparseModal();


  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const ApplySparseConfirm& p);
  ConfirmEntry confirmEntry(const DisableSparseConfirm& p);
  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  // Refuses an empty list in the banner; true when it refused.
  bool refuseEmpty(const std::vector<std::string>& patterns);
  // What a successful apply or disable does: the panel shows git's state again.
  void changed(const std::string& toast);
};

}  // namespace fq::views
