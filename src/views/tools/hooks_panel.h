// The hooks panel and the hook editor: the shown repository's hook scripts
// with their enabled state, the sample scripts git ships with an install
// button, and one hook's text edited and saved in place.
#pragma once

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/repoadmin.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"

namespace fq::views {

class PaletteSink;

// The most text the editor holds: what the service reads and writes at most.
inline constexpr size_t kHookEditorLimit = 256 * 1024;

// A sample's name as listed: without its ".sample" ending.
std::string hookSampleLabel(const std::string& sample);

struct HooksPanelLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
};

struct HooksPanel : HooksPanelLinks {
  explicit HooksPanel(const HooksPanelLinks& links) : HooksPanelLinks(links) {}

  bool hooksOpen = false;
  bool hooksBusy = false;  // a load, toggle, install or read for the editor runs
  std::vector<model::Hook> gitHooks;
  std::vector<std::string> gitHookSamples;
  // Why the last toggle, install or edit was refused, shown in the dialog the
  // user acted in: the window's banner lies under it.
  std::string hooksErr;
  bool hookEditorOpen = false;
  std::string hookEditorName, hookEditorText;
  bool hookEditorBusy = false;  // a save runs

  void openHooks();
  void reloadHooks();
  void toggleHook(const std::string& name, const std::string& path, bool enabled);
  void installHookSample(const std::string& sample);
  void openHookEditor(const std::string& name, const std::string& path, bool enabled);
  void saveHookEditor();
  void cancelHookEditor();

  // A repository switch closes both dialogs and forgets what they held.
  void Reset();

  // The window's dialog pass: the list, then the editor that replaces it.
  void hooksModal();
  void hookEditorModal();

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  // An open repository, none being opened, and the service.
  bool ready() const;
  void hookRow(const SelectListRow& r, std::function<void()>& run);
  void sampleRow(const SelectListRow& r, std::function<void()>& run);

  // The lists have no selection of their own; these only take the clicks.
  int hookRow_ = -1, sampleRow_ = -1;
  std::set<std::string> hookChosen_, sampleChosen_;
};

}  // namespace fq::views
