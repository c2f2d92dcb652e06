// The tags panel: the shown repository's tags, their filter and chosen set,
// the create form, rename, verification, release notes, web links, pushes
// through the preflight and local and remote deletion.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/repo.h"
#include "model/repotools.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"
#include "views/history/tags_panel_face.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;

struct PushPreflightFace;

// Indexes into `tags` whose name holds the trimmed, lower-cased filter.
std::vector<int> filterTagIndexes(const std::vector<model::Tag>& tags, std::string_view search);
// The chosen names in list order, hidden by the filter or not; names no
// longer listed are dropped.
std::vector<std::string> chosenTagNames(const std::vector<model::Tag>& tags, const std::set<std::string>& chosen);
// The remote the push and remote-delete actions use: kept while the list has
// it, else the first remote, and empty without remotes.
void keepTagRemote(std::string& remote, const std::vector<model::Remote>& remotes);
std::string tagVerifyLabel(const model::TagVerification& v);

struct HistoryFace;
struct RemotesFace;

struct TagsPanelLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<HistoryFace> historyFace;
  Link<RemotesFace> remotesFace;
  Link<PushPreflightFace> pushPreflightFace;
};

struct TagsPanel : TagsFace, TagsPanelLinks {
  explicit TagsPanel(const TagsPanelLinks& links) : TagsPanelLinks(links) {}

  bool tagsOpen = false;
  std::vector<model::Tag> gitTags;
  // A row of the filtered list; out of range means none.
  int gitTagSelected = 0;
  std::set<std::string> gitTagSelection;
  int gitTagAnchor = -1;
  std::string gitTagSearch, gitTagName, gitTagMessage, gitTagTarget, gitTagRemote;
  bool gitTagAnnotate = false, gitTagSign = false;
  std::string tagVerifyName;
  bool tagVerifyBusy = false;
  model::TagVerification tagVerify;
  bool tagRenameOpen = false, tagRenameBusy = false;
  std::string tagRenameFrom, tagRenameTo;
  // git's refusal of the name each form last sent, shown under its field until the name is edited.
  std::string gitTagError, tagRenameError;

  // A repository switch: the dialogs, form, target, choice and verification
  // go; the list, filter, current row and remote stay until the next load.
  void CloseForRepo();
  // Why `name` cannot be a new tag (git's ref rules, another tag of that name
  // than `current`); empty when it can or nothing is typed.
  std::string tagNameProblem(const std::string& name, const std::string& current = "") const;

  void openTags() { openTagsAt(""); }
  void openTagsAt(const std::string& commit) override;
  void reloadTags() override;
  // After a tag is made, deleted or renamed: the tag list and the views that show refs.
  void tagsChanged();
  // Kept until the list or the filter changes, so frames do not filter 10,000 tags.
  const std::vector<int>& filteredTagIndexes();
  const model::Tag* selectedTag();
  std::vector<std::string> selectedTagNames() const { return chosenTagNames(gitTags, gitTagSelection); }
  void tagSearchChanged();
  void createTag();
  void requestDeleteTag(const std::string& name);
  void deleteTag(const std::string& name);
  void requestDeleteTags(const std::vector<std::string>& names);
  void deleteTags(const std::vector<std::string>& names);
  void openTagRename();
  void saveTagRename();
  void verifySelectedTag();
  void copyReleaseNotes();
  void pushSelectedTag();
  void pushAllTags();
  void requestDeleteRemoteTag();
  void deleteRemoteTag(const std::string& remote, const std::string& tag);
  // The selected tag's page on the forge; empty when none can be made.
  std::string tagLink();

  void tagsModal();
  void tagRenameModal();

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const DeleteTagConfirm& p);
  ConfirmEntry confirmEntry(const DeleteTagsConfirm& p);
  ConfirmEntry confirmEntry(const DeleteRemoteTagConfirm& p);
  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  // The filter cache: the list's load count and the filter it was made for.
  uint64_t tagsRev_ = 0;
  FilteredRows shown_;
  void tagsLoaded(std::vector<model::Tag> tags);
  void tagList();
  void tagDetailCard(const model::Tag& t);
  void tagActions();
};

}  // namespace fq::views
