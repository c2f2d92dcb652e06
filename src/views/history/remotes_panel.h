// The remotes panel: the shown repository's remote list (which the links, the
// tags panel, the pull and push dialogs and the branch panes read), its
// filter and add-or-edit form, rename and delete, and the web links made
// from the preferred remote.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/repo.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"
#include "views/history/remotes_panel_face.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;

struct SyncFace;

// Indexes into `remotes` whose name or either address holds the trimmed,
// lower-cased filter, in list order.
std::vector<int> filterRemoteIndexes(const std::vector<model::Remote>& remotes, std::string_view search);
// The current row after a reload: lowered to the last remote of the whole
// list when it lies beyond it (-1 for an empty list), never raised.
int clampRemoteSelection(int selected, size_t count);

struct RemotesPanelLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<SyncFace> syncFace;
};

struct RemotesPanel : RemotesFace, RemotesPanelLinks {
  explicit RemotesPanel(const RemotesPanelLinks& links) : RemotesPanelLinks(links) {}

  bool remotesOpen = false;
  std::vector<model::Remote> gitRemotes;
  // A position among the filtered rows; beyond them or -1 means none.
  int gitRemoteSelected = 0;
  std::string gitRemoteSearch, gitRemoteName, gitRemoteURL;
  bool remoteRenameOpen = false, remoteRenameBusy = false;
  std::string remoteRenameFrom, remoteRenameTo;
  // The list widget's chosen set and anchor; the panel acts on one remote only.
  std::set<std::string> gitRemoteChosen;
  int gitRemoteAnchor = -1;

  // A repository switch closes the dialogs; the list, filter and form stay.
  void CloseForRepo();

  void openRemotes();
  void reloadRemotes() override;
  const std::vector<model::Remote>& shownRemotes() const override { return gitRemotes; }
  std::vector<int> filteredRemoteIndexes() const { return filterRemoteIndexes(gitRemotes, gitRemoteSearch); }
  std::optional<model::Remote> selectedRemote() const;
  std::optional<model::Remote> chosenRemote() const override { return selectedRemote(); }
  void remoteSearchChanged();
  // The list's current row changed: the form edits that remote.
  void remoteRowChosen();
  void saveRemote();
  void requestDeleteRemote(const std::string& name);
  void deleteRemote(const std::string& name);
  void openRemoteRename();
  void saveRemoteRename();
  void openSelectedRemoteInBrowser();

  // Web links of the preferred remote.
  std::string preferredRemoteFetchURL() const override;
  // Opens a built link through the host, or says none could be made.
  void openBrowserLink(const std::string& url) override;
  void copyBrowserLink(const std::string& url);
  void copyCommitLink(const std::string& commit) override;
  void openCommitOnRemote(const std::string& commit) override;
  void copyBranchLink(const std::string& branch) override;
  void openBranchOnRemote(const std::string& branch) override;
  void openPullRequestForBranch(const std::string& branch) override;

  void remotesModal();
  void remoteRenameModal();

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const DeleteRemoteConfirm& p);

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);
};

}  // namespace fq::views
