// The submodules panel: the shown repository's submodules with their state,
// the add form, removal, address sync and the updates (to the recorded
// commits or the remote tips) that it shares with the diff viewer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/repoadmin.h"
#include "views/frame/window_context.h"
#include "views/tools/submodules_panel_face.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;

// The badge text of a submodule's state.
std::string submoduleStatusLabel(std::string_view status);
// The commit a row shows: the trimmed id's first 12 characters.
std::string submoduleCommitLabel(std::string_view sha);
// Which row buttons a submodule of that state offers.
bool submoduleOffersUpdate(std::string_view status);
bool submoduleOffersOpen(std::string_view status);

struct SubmodulesPanelLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
};

struct SubmodulesPanel : SubmodulesFace, SubmodulesPanelLinks {
  explicit SubmodulesPanel(const SubmodulesPanelLinks& links) : SubmodulesPanelLinks(links) {}

  bool submodulesOpen = false;
  std::vector<model::Submodule> gitSubmodules;
  // A load or change started here runs; the diff viewer's updates set it only while the panel is open.
  bool submodulesBusy = false;
  std::string gitSubmoduleURL, gitSubmodulePath, gitSubmoduleBranch;
  bool gitSubmoduleRemoteMerge = false;
  // Why the last add, remove, sync or update was refused, shown in the panel:
  // the window's banner lies under it.
  std::string submodulesErr;

  // A repository switch closes the panel and empties the list, the form and the merge choice.
  void CloseForRepo();

  void openSubmodules();
  void reloadSubmodules();
  void updateSubmodule(const std::string& path) override { updateSubmoduleTask(path, false); }
  void updateSubmoduleRemote(const std::string& path) override { updateSubmoduleTask(path, true); }
  void updateSubmodules() { updateSubmodule(""); }
  void openSubmodule(const std::string& path) override;
  bool submodulesPanelBusy() const override { return submodulesBusy; }
  void addSubmodule();
  // The add of the form's fields; `allowFile` only once the user chose it
  // after git refused the local path.
  void addSubmoduleWith(const std::string& url, const std::string& path, const std::string& branch, bool allowFile);
  void requestRemoveSubmodule(const std::string& path);
  // Unforced, a submodule holding work of its own is kept and the saving
  // removal is offered, naming that work; forced, it is saved first.
  void removeSubmodule(const std::string& path, bool force = false);
  void syncSubmodules();
  // Shows the first listed submodule's folder in the file manager.
  void revealFirstSubmodule();

  void submodulesModal();

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const RemoveSubmoduleConfirm& p);
  ConfirmEntry confirmEntry(const ForceRemoveSubmoduleConfirm& p);
  ConfirmEntry confirmEntry(const KeepSubmoduleCommitsConfirm& p);
  ConfirmEntry confirmEntry(const AllowFileTransportConfirm& p);
  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  // The diff viewer's updates set the busy flag only while the panel is open.
  void updateSubmoduleTask(const std::string& path, bool remote);
  // `keep`: the user chose to keep the commits a detached HEAD alone holds.
  void updateSubmodulesWith(const std::string& path, bool remote, bool merge, bool keep);
  void submoduleRows();
  void submoduleFooter();
};

}  // namespace fq::views
