// The reflog panel: where HEAD of the shown repository has been, its filter,
// and copying or resetting to a chosen entry.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "model/commit.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"
#include "views/tools/reflog_panel_face.h"

namespace fq::views {

class PaletteSink;

// The entries the filter lets through, as indexes into `list`.
std::vector<int> filterReflog(const std::vector<model::ReflogEntry>& list, const std::string& search);

struct ReflogPanelLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
};

struct ReflogPanel : ReflogFace, ReflogPanelLinks {
  explicit ReflogPanel(const ReflogPanelLinks& links) : ReflogPanelLinks(links) {}

  bool reflogOpen = false;
  std::vector<model::ReflogEntry> gitReflog;  // newest first
  std::string gitReflogSearch;
  // Index into the filtered entries; -1 for none.
  int gitReflogSelected = -1;
  // The repository `gitReflog` was read from: an entry of another one is
  // never offered for a reset.
  std::string gitReflogRepo;

  void openReflog();
  void closeReflog() override { reflogOpen = false; }
  const std::vector<int>& filteredReflogIndexes() const;
  const model::ReflogEntry* selectedReflogEntry() const;
  void reflogSearchChanged();
  void copyReflogEntry();
  void requestReflogSoftReset();
  void requestReflogMixedReset();
  void requestReflogHardReset();

  // The window's dialog pass.
  void reflogModal();

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  void reflogRow(const SelectListRow& r);

  std::set<std::string> chosen_;
  int anchor_ = -1;
  mutable FilteredRows filtered_;
  uint64_t listGen_ = 0;
};

}  // namespace fq::views
