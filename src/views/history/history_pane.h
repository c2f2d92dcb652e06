// The history and branches tabs, their state and their
// operations, with the plain rules they are built from: the filter language,
// the lane graph's spans and colours, the selection lists, upstream names and
// worktrees.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/change.h"
#include "model/commit.h"
#include "model/diff.h"
#include "model/graph.h"
#include "model/repo.h"
#include "model/sync.h"
#include "views/ui/design.h"
#include "views/ui/select_list.h"
#include "views/frame/window_context.h"
#include "views/history/history_pane_face.h"
#include "views/ui/row_menu.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;

struct SplitCommitFace;
struct SyncFace;

// [SECTION] History rules

// The parsed history search text; all empty means no filter.
struct historyFilter {
  std::string Grep, Author, Content, Since, Until;
  bool operator==(const historyFilter&) const = default;
};
historyFilter splitHistoryFilter(std::string_view text);
// A file-history revision wins over the chosen branch.
std::string historyBranchFor(std::string_view ref, std::string_view branch);
// "*", "|", "/" and "\" as box-drawing characters.
std::string graphGlyph(std::string_view text);
// One piece of a row's lane graph: a lane's glyphs or, with lane -1, the blank between lanes.
struct graphSpan {
  std::string text;
  int lane = -1;
  bool operator==(const graphSpan&) const = default;
};
std::vector<graphSpan> historyGraphSpans(std::string_view graph);
// How much of a row's graph is drawn: the graph takes at most a third of the
// row, so the subject and hash always show; lanes past that are elided behind
// one marker in the last place.
struct graphFit {
  size_t shown = 0;     // lanes drawn from the left
  bool elided = false;  // a marker stands after them for the rest
  bool operator==(const graphFit&) const = default;
};
graphFit historyGraphFit(size_t lanes, float rowWidth, float laneWidth);
Color historyLaneColor(int position, bool dark);

// The loaded rows whose hash is chosen, in list order (newest first).
std::vector<std::string> selectedHashesIn(const std::vector<model::CommitInfo>& rows, const std::set<std::string>& chosen);
// Those hashes when there are two or more and they are adjacent rows.
std::optional<std::vector<std::string>> contiguousHashesIn(const std::vector<model::CommitInfo>& rows,
                                                           const std::set<std::string>& chosen);
// Whether the request lists a revision's whole history, so that one count of
// that revision says how many rows it would load in all.
bool countableHistory(const model::HistoryRequest& req);

// Whether two revisions name the same commit for the compare mark.
bool sameGitRev(std::string_view a, std::string_view b);
// Whether `commit` is the status head that can be undone.
bool undoableHead(std::string_view commit, std::string_view head, bool repoOpen, bool bare,
                  std::string_view operation);

// [SECTION] Branch rules

// The folder name of another live worktree that has the branch checked out; empty when none.
std::string worktreeHoldingBranchIn(const std::vector<model::WorktreeInfo>& worktrees, std::string_view name);

// What Delete on a branch row asks to delete, as the row's menu offers it:
// the chosen local branches when two or more are chosen, else the row's own;
// on a remote-tracking row, the chosen remote branches or the row's. Nothing
// for the current branch or one another worktree has checked out.
enum class BranchDeleteKey { None, Local, Locals, Remote, Remotes };
BranchDeleteKey branchDeleteKey(const model::Branch& row, size_t chosenLocal, size_t chosenRemote, bool held);

// One row of the branch list: a group header or a branch.
struct branchListRow {
  std::string Header;
  int Count = 0;
  model::Branch Branch;
  int Src = -1;
  bool isHeader() const { return !Header.empty(); }
  std::string key() const { return isHeader() ? "hdr:" + Header : Branch.Name; }
};
std::vector<branchListRow> buildBranchRows(const std::vector<model::Branch>& branches, std::string_view search,
                                           const std::string& localLabel, const std::string& remoteLabel);

// [SECTION] Screen state

// The panes reach each other as any other screen does, through the faces
// handed to them when the window is made, so none holds another.

struct ReflogFace;
struct WorktreesFace;

struct BranchDetailFace;
struct CommitDetailFace;
struct CompareFace;
struct PatchActionsFace;
struct RemotesFace;
struct MergeFace;
struct StashesFace;

struct HistoryPaneLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<BranchesFace> branchesFace;
  Link<CommitDetailFace> commitDetailFace;
  Link<CompareFace> compareFace;
  Link<PatchActionsFace> patchActionsFace;
  Link<RemotesFace> remotesFace;
  Link<StashesFace> stashesFace;
  Link<SplitCommitFace> splitCommitFace;
  Link<ReflogFace> reflogFace;
  Link<WorktreesFace> worktreesFace;
};

struct HistoryPane : HistoryFace, HistoryPaneLinks {
  explicit HistoryPane(const HistoryPaneLinks& links) : HistoryPaneLinks(links) {}

  std::vector<model::CommitInfo> gitHistory;
  // The lanes after the last loaded row: a next page continues them.
  model::GraphLanes gitHistoryLanes;
  // Set when the filter changes: the list opens at its top again.
  bool gitHistoryScrollTop = false;
  bool gitHistoryHasMore = false;
  // Commits the unfiltered history holds in all, counted in the background
  // once a first page shows there are more; -1 until known.
  int64_t gitHistoryTotal = -1;
  // Raised by every first page; completions compare it before touching anything.
  std::atomic<uint64_t> gitHistorySeq{0};
  bool gitHistoryReloading = false, gitHistoryLoadingMore = false, gitHistoryLoadMoreFailed = false;
  bool gitHistoryStale = false;
  std::string gitHistoryBranch, gitHistoryBranchLabel;
  std::string gitHistoryPath, gitHistoryRef;  // file-history mode
  int gitCommitSelected = -1;
  std::set<std::string> gitCommitSelection;
  int gitCommitAnchor = -1;
  int menuRow = -1;  // the row whose context menu is open
  model::CommitInfo menuCommit;  // its commit, taken when the menu opened
  // The commit marked as the old side of later comparisons.
  std::string gitCompareBase, gitCompareBaseShort;
  // A commit opened from elsewhere (blame): the next first page selects its
  // row and leaves the detail pane to it instead of showing the first commit.
  std::string gitCommitFocus;

  // What a repository switch clears.
  void Reset();

  void clearCompareMark() override {
    gitCompareBase.clear();
    gitCompareBaseShort.clear();
  }
  void clearCommitSelection() override { gitCommitSelection.clear(); }
  const std::vector<model::CommitInfo>& shownHistory() const override { return gitHistory; }
  bool historyReloading() const override { return gitHistoryReloading; }
  bool historyHasMore() const override { return gitHistoryHasMore; }
  int64_t historyTotal() const override { return gitHistoryTotal; }

  // The history tab (history_pane.cpp).
  void reloadHistory() override;
  void loadMoreHistory();
  void countHistory(const model::HistoryRequest& req, uint64_t seq);
  void maybeLoadMoreHistory(bool endInView);
  void stashRepoHistory(const std::string& repoID, const model::HistoryPage& page);
  void historyPane() override;
  void historyHeader();
  void historyLoadMoreFooter();
  std::vector<std::string> historyBranchLabels() const;
  void reconcileHistoryBranchFilter() override;
  // Draws one row's lane graph at `min`, `height` tall; returns its width.
  float historyGraphRich(const std::string& graph, ImVec2 min, float height, float maxWidth);
  void historyRow(const SelectListRow& r);
  void historyRowMenu();
  std::vector<MenuEntry> historyRowMenuEntries(int row);
  std::vector<MenuEntry> historyMenuEntriesFor(const model::CommitInfo& c);
  // Runs `step` once the repository confirms the commit is still on the branch shown.
  void guardHistoryStep(const model::CommitInfo& c, std::function<void()> step);
  // The queue card's search field of this tab.
  std::string gitHistorySearch;
  std::string& historySearchText() override { return gitHistorySearch; }
  void historySearchChanged() override;
  // The history, branch and worktree lists again, after the refs moved.
  void reloadRefViews() override;
  SelectListBinding historyListBinding();
  SelectListRows historyListRows() const;
  model::HistoryRequest historyRequest(int skip) const;

  // File history, and a commit shown from other screens (history_pane.cpp).
  void showFileHistory(const std::string& path) override;
  void showFileHistoryAt(const std::string& path, const std::string& rev) override;
  void showCommit(const std::string& hash) override;

  // Commit commands (history_commands.cpp).
  std::vector<model::CommitInfo> selectedCommitInfos() const;
  std::vector<std::string> selectedCommitHashes() const;
  std::optional<std::vector<std::string>> selectedContiguousHashes() const;
  void compareSelectedCommits();
  void requestSquashCommits(const std::vector<std::string>& hashes);
  void squashCommits(const std::vector<std::string>& hashes);
  void cherryPickSelected();
  void revertSelected();
  void cherryPickCommit(const std::string& hash) override;
  void revertCommit(const std::string& hash);
  void revertMergeCommit(const std::string& hash, int parent);
  std::vector<MenuEntry> revertMenu(const std::string& hash, const std::vector<std::string>& parents) override;

  // The compare mark, resets and undo (history_commands.cpp).
  void markCompareBase(const std::string& rev, const std::string& label) override;
  void openCompareWith(const std::string& rev, const std::string& label) override;
  void compareBranchWithCurrent(const std::string& branch) override;
  void requestSoftReset(const std::string& target) override;
  void requestMixedReset(const std::string& target);
  void requestHardReset(const std::string& target);
  void resetSoftTo(const std::string& target);
  void resetMixedTo(const std::string& target);
  void resetSoftOrMixed(const std::string& target, bool soft);
  void resetHardTo(const std::string& target);
  bool canUndoHead(const std::string& commit) const;
  std::string headCommitSubject(const std::string& commit) const;
  void requestUndoCommit(const std::string& commit, const std::string& shortHash, const std::string& subject);
  void requestUndoCommitHead();
  void undoLastCommit() override;

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const UndoCommitConfirm& p);
  ConfirmEntry confirmEntry(const HistoryHardResetConfirm& p);
  ConfirmEntry confirmEntry(const HistoryMixedResetConfirm& p);
  ConfirmEntry confirmEntry(const ReflogSoftResetConfirm& p);
  ConfirmEntry confirmEntry(const SquashCommitsConfirm& p);

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);
};

struct BranchesPaneLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<HistoryFace> historyFace;
  Link<BranchDetailFace> branchDetailFace;
  Link<RemotesFace> remotesFace;
  Link<MergeFace> mergeFace;
  Link<SyncFace> syncFace;
  Link<WorktreesFace> worktreesFace;
};

struct BranchesPane : BranchesFace, BranchesPaneLinks {
  explicit BranchesPane(const BranchesPaneLinks& links) : BranchesPaneLinks(links) {}

  std::vector<model::Branch> gitBranches;
  std::vector<branchListRow> gitBranchRows;
  int gitBranchSelected = -1;     // index into gitBranches
  int gitBranchRowSelected = -1;  // index into gitBranchRows
  std::set<std::string> gitBranchSelection;
  int gitBranchAnchor = -1;
  int menuRow = -1;
  // The new-branch dialog; `branchCreateError` is git's refusal of the name it was sent.
  std::string gitNewBranch, gitNewBranchStart, branchCreateError;
  bool branchCreateOpen = false, branchCreateBusy = false;

  void Reset();

  // The branches tab (branches_pane.cpp).
  void reloadBranches() override;
  // The queue card's search field of this tab.
  std::string gitBranchSearch;
  std::string& branchSearchText() override { return gitBranchSearch; }
  const std::vector<model::Branch>& shownBranches() const override { return gitBranches; }
  void rebuildBranchRows();
  void branchesPane() override;
  void branchRow(const SelectListRow& r);
  void branchRowMenu();
  std::vector<MenuEntry> branchRowMenuEntries(int row);
  SelectListBinding branchListBinding();
  SelectListRows branchListRows() const;
  std::string mergePreviewTarget() const override;
  // The branch the list has chosen, or null.
  const model::Branch* selectedBranch() const override {
    const int i = gitBranchSelected;
    return i >= 0 && static_cast<size_t>(i) < gitBranches.size() ? &gitBranches[static_cast<size_t>(i)] : nullptr;
  }

  // Branch commands (branch_commands.cpp).
  upstreamParts splitUpstream(const std::string& name) const;
  std::string worktreeHoldingBranch(const std::string& name) const;
  void openCreateBranchFrom(const std::string& start) override;
  // Why the typed name cannot be a new branch (git's ref rules, a branch of
  // that name); empty when it can or nothing is typed.
  std::string newBranchProblem(const std::string& name) const;
  void createBranch();
  void newBranchModal();
  void switchBranch(const std::string& name) override;
  void requestCheckoutDetach(const std::string& rev) override;
  void checkoutDetached(const std::string& rev);
  void setUpstreamTo(const std::string& upstream);
  void unsetUpstream();
  void requestDeleteRemoteBranch(const std::string& remote, const std::string& branch);
  void deleteRemoteBranch(const std::string& remote, const std::string& branch);
  std::vector<std::string> selectedRemoteBranchesForDelete() const;
  void requestDeleteRemoteBranches(const std::vector<std::string>& names);
  void deleteRemoteBranches(const std::vector<std::string>& names);
  // The confirmation waits for the merged check, so it can say what the delete loses.
  void requestDeleteBranch(const std::string& name) override { requestDeleteBranch(name, false); }
  void requestDeleteBranch(const std::string& name, bool refused);
  void deleteBranch(const std::string& name, bool force = false);
  std::vector<std::string> selectedLocalBranchesForDelete() const;
  void requestDeleteBranches(const std::vector<std::string>& names);
  void requestDeleteBranchAndRemote(const std::string& branch, const std::string& remote,
                                    const std::string& remoteBranch);
  void deleteBranchAndRemote(const std::string& branch, const std::string& remote, const std::string& remoteBranch);
  void deleteBranches(const std::vector<std::string>& names);
  // Delete in the focused list: the confirmation of what branchDeleteKey names.
  void requestDeleteFromKey(int row);

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const CheckoutDetachConfirm& p);
  ConfirmEntry confirmEntry(const DeleteBranchConfirm& p);
  ConfirmEntry confirmEntry(const DeleteBranchesConfirm& p);
  ConfirmEntry confirmEntry(const DeleteRemoteBranchConfirm& p);
  ConfirmEntry confirmEntry(const DeleteRemoteBranchesConfirm& p);
  ConfirmEntry confirmEntry(const DeleteBranchAndRemoteConfirm& p);

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);
};

}  // namespace fq::views
