// The git output panel: the last commands the window's repository service
// ran for the shown repository, with their exit codes and error output.
#pragma once

#include <string>
#include <vector>

#include "model/repo.h"
#include "views/frame/window_context.h"
#include "views/tools/output_panel_face.h"

namespace fq::views {

class PaletteSink;

// The records the filter lets through, as indexes into `list`.
std::vector<int> filterOutput(const std::vector<model::CommandRecord>& list, const std::string& search);
// "git " and the arguments, as the row shows the command.
std::string outputCommandLine(const model::CommandRecord& r);
std::string outputStatusText(const model::CommandRecord& r);

struct OutputPanelLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
};

struct OutputPanel : OutputFace, OutputPanelLinks {
  explicit OutputPanel(const OutputPanelLinks& links) : OutputPanelLinks(links) {}

  bool outputOpen = false;
  std::vector<model::CommandRecord> gitOutput;  // oldest first
  std::string gitOutputSearch;

  // Opens the panel and reads the records again.
  void openOutput() override;
  void loadOutput();
  const std::vector<int>& filteredOutputIndexes() const;

  // The window's dialog pass.
  void outputModal();

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  mutable std::vector<int> filtered_;
  mutable std::string filteredFor_;
  mutable uint64_t filteredGen_ = ~uint64_t{0};
  mutable size_t filteredSize_ = 0;
  uint64_t listGen_ = 0;
  // A load landed: the list shows its end, where the newest command is.
  bool scrollToNewest_ = false;
};

}  // namespace fq::views
