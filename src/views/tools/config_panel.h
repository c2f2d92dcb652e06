// The git configuration panel: the shown repository's effective configuration
// with the origin of every value, read only, filtered and copied.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/repoadmin.h"
#include "views/frame/window_context.h"

namespace fq::views {

class PaletteSink;

// Indexes into `entries` whose key, value or origin holds the trimmed,
// lower-cased filter, in list order; an empty filter keeps all.
std::vector<int> filterGitConfigEntries(const std::vector<model::GitConfigEntry>& entries, std::string_view search);
// One "key=value" line per listed entry, the key alone for an empty value,
// joined by line feeds; origins are left out.
std::string gitConfigCopyText(const std::vector<model::GitConfigEntry>& entries, const std::vector<int>& rows);

struct ConfigPanelLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
};

struct ConfigPanel : ConfigPanelLinks {
  explicit ConfigPanel(const ConfigPanelLinks& links) : ConfigPanelLinks(links) {}

  bool gitConfigOpen = false;
  bool gitConfigBusy = false;
  std::vector<model::GitConfigEntry> gitConfigEntries;  // in git's order, masked by the service
  std::string gitConfigSearch;

  void openGitConfig();
  void loadGitConfig();
  void copyGitConfig();
  // Kept until the list or the filter changes, so frames do not filter 5,000 entries.
  const std::vector<int>& filteredGitConfigEntries();

  // A repository switch closes the panel and forgets the entries.
  void Reset();

  // The window's dialog pass.
  void gitConfigModal();

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  uint64_t entriesRev_ = 0, shownRev_ = UINT64_MAX;
  std::string shownSearch_;
  std::vector<int> shown_;
  // The list has no selection; these only take its clicks.
  int listRow_ = -1;
  std::set<std::string> listChosen_;
};

}  // namespace fq::views
