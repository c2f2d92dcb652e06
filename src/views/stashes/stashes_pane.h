// State of the stashes tab and the plain rules it is built from: the filter,
// the counts that survive a reload, stash ref indexes, the stashable changes
// and the list height.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/change.h"
#include "model/commit.h"
#include "model/diff.h"
#include "model/sync.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"
#include "views/stashes/stashes_pane_face.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;
struct DiffFace;

// [SECTION] Stash rules

// Positions into `list` whose message, or else whose ref, holds the trimmed
// search text without regard to case; every position for an empty search.
std::vector<int> filterStashes(const std::vector<model::Stash>& list, std::string_view search);
// The old counts when the new list is the same entries at the same
// positions; otherwise none, since a new stash shifts every ref.
std::map<std::string, int> reusableStashCounts(const std::vector<model::Stash>& oldList,
                                               const std::map<std::string, int>& oldCounts,
                                               const std::vector<model::Stash>& newList);
// The index N of a ref "stash@{N}" (possibly negative); -1 for any other text.
int stashRefIndex(std::string_view ref);
// The changes a stash with these options would take: never a conflicted one;
// with staged only those with a staged part; untracked ones only when included.
int stashableChangeCount(const std::vector<model::Change>& changes, bool stagedOnly, bool includeUntracked);
// A row's tooltip: the ref, and its file count when one above 0 is known.
std::string stashRowTooltip(const std::string& ref, const std::map<std::string, int>& counts);
// Height of the list for `rows` entries: five show whole, more scroll.
float stashListHeight(size_t rows);

// [SECTION] Screen state

struct WorktreesFace;

struct StashDetailFace;

struct StashesPaneLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<DiffFace> diffFace;
  Link<StashDetailFace> stashDetailFace;
  Link<WorktreesFace> worktreesFace;
};

struct StashesPane : StashesFace, StashesPaneLinks {
  explicit StashesPane(const StashesPaneLinks& links) : StashesPaneLinks(links) {}

  // The entries as git lists them, newest ("stash@{0}") first.
  std::vector<model::Stash> gitStashes;
  // A position in the filtered list; -1 for none.
  int gitStashSelected = -1;
  // The multi-selection, by ref.
  std::set<std::string> gitStashSelection;
  int gitStashAnchor = -1;
  // The row whose menu is open.
  std::string gitStashMenuRef;
  // Selected by the next reload, then cleared.
  std::string gitStashSelectRef;
  // Files per ref; a missing ref is not counted yet.
  std::map<std::string, int> gitStashCounts;
  // Raised by every reload; a count result started under another value is dropped.
  std::atomic<uint64_t> gitStashCountsSeq{0};
  // The create form.
  std::string gitStashMessage;
  bool gitStashIncludeUntracked = false, gitStashStagedOnly = false;

  // The create button's count, kept until the status or the options change:
  // counting every change each frame would cost the size of the repository.
  struct stashableKey {
    const void* status = nullptr;
    size_t changes = 0;
    int64_t scanned = 0;
    bool stagedOnly = false, includeUntracked = false;
    bool operator==(const stashableKey&) const = default;
  };
  stashableKey stashableFor;
  int stashableN = 0;

  // The filtered positions as drawn; rebuilt only when the list or the search changes.
  std::vector<int> shownIdx;
  std::string shownSearch;
  uint64_t shownRev = ~uint64_t{0};
  uint64_t listRev = 0;  // raised whenever gitStashes is replaced

  void setList(std::vector<model::Stash> list) {
    gitStashes = std::move(list);
    ++listRev;
  }
  // What a repository switch clears.
  void Reset();

  // The list and its loading (stashes_pane.cpp).
  std::vector<int> filteredStashIndexes() const;
  // The entry at the selected filtered position; none when nothing is selected.
  std::optional<model::Stash> selectedStash() const override;
  const std::vector<model::Stash>& shownStashes() const override { return gitStashes; }
  int stashableChanges() const;
  void reloadStashes() override;
  void stashRepoStashes(const std::string& repoID, const std::vector<model::Stash>& list,
                        const std::map<std::string, int>& counts);
  void loadStashCounts(const std::string& repoID, const std::vector<model::Stash>& list);
  // The selected entry's files are the stash detail's; it reads them again.
  void loadStashFiles();
  // The queue card's search field of this tab.
  std::string gitStashSearch;
  std::string& stashSearchText() override { return gitStashSearch; }
  void stashSearchChanged() override;
  // The tab as the workbench draws it.
  void stashesPane() override;
  void stashCreateForm();
  void stashRow(const SelectListRow& r);
  SelectListBinding stashListBinding();
  SelectListRows stashListRows() const;
  void stashWorktreeSection();
  void openWorktreeTab(const std::string& path);

  // The stash commands (stash_commands.cpp).
  void createStash();
  void createStashPath(const std::string& path) override;
  // The white-space refusal of the hunk and line stashes; true when it refused.
  bool refuseStashIgnoringWS();
  void stashSelectedHunks() override;
  void stashHunk(int hunk) override;
  void requestStashSelection(const std::string& path, const std::vector<model::DiffOp>& ops) override;
  void runStashSelection(const StashSelectionConfirm& selection);
  void applyStash(bool pop) override;
  void requestRestoreStashFile(const std::string& ref, const std::string& path) override;
  void restoreStashFile(const std::string& ref, const std::string& path);
  void requestRestoreCommitFile(const std::string& commit, const std::string& path) override;
  void restoreCommitFile(const std::string& commit, const std::string& path);
  void requestRestoreStashFiles(const std::string& ref, const std::vector<std::string>& paths) override;
  void restoreStashFiles(const std::string& ref, const std::vector<std::string>& paths);
  void dropStash(const std::string& ref);
  std::vector<std::string> selectedStashRefs() const override;
  void requestDropStashes(const std::vector<std::string>& refs) override;
  void requestDropStash(const std::string& ref) override;
  void requestDropChosenStashes();
  void stashRowMenu();
  void dropStashes(const std::vector<std::string>& refs);

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const DropStashConfirm& p);
  ConfirmEntry confirmEntry(const DropStashesConfirm& p);
  ConfirmEntry confirmEntry(const StashSelectionConfirm& p);
  ConfirmEntry confirmEntry(const RestoreStashFileConfirm& p);
  ConfirmEntry confirmEntry(const RestoreStashFilesConfirm& p);
  ConfirmEntry confirmEntry(const RestoreCommitFileConfirm& p);

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);
};

}  // namespace fq::views
