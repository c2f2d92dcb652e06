// State of the workbench screen: repository opening and the recent list, the
// status reader and the change rows, the per-repository memory and the
// repository tabs. The shown repository's own state (what it is, its status,
// the selection, the snapshot notice) is the frame's ShownRepo.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "model/batch.h"
#include "model/change.h"
#include "model/commit.h"
#include "model/repo.h"
#include "model/sync.h"
#include "views/history/commit_detail_face.h"
#include "views/ui/design.h"
#include "views/frame/focus.h"
#include "views/ui/diff_rows.h"
#include "views/files/files_browser_face.h"
#include "views/ui/select_list.h"
#include "views/frame/shared.h"
#include "views/frame/interfaces.h"
#include "views/frame/shown_repo.h"
#include "views/frame/window_context.h"
#include "views/workbench/workbench_face.h"
#include "views/ui/row_menu.h"

namespace fq::views {

class PaletteSink;

struct BlameFace;
struct BranchDetailFace;
struct BranchesFace;
struct CommitDetailFace;
struct HistoryFace;
struct RewriteJournalFace;

struct ConflictsFace;
struct StashDetailFace;
struct StashesFace;
struct SyncFace;
struct ThreeWayFace;

// One row of the change list: a group header, a folder row or a file row.
// Draft writes of one window in the order they were asked for: they run on
// different workers (and the close's on the program's runner), so an older
// message could otherwise land after a newer one and be what a restart reads.
class CommitDraftWrites {
 public:
  uint64_t ticket() { return ++issued_; }
  // Runs `write` unless a newer ticket's write for the path has landed; false when
  // it was dropped for that reason.
  Result<bool> write(const std::string& path, uint64_t ticket, const std::function<Err()>& write);

 private:
  std::atomic<uint64_t> issued_{0};
  std::mutex mu_;
  std::map<std::string, uint64_t> landed_;
};

inline constexpr size_t kMaxRepoTabs = 8;
inline constexpr float kQueueMinWidth = 220;
inline constexpr float kQueueMaxWidth = 720;
inline constexpr float kQueueDefaultWidth = 300;
inline constexpr int kRecentMessageLimit = 12;
inline constexpr float kRepoTabsDefaultHeight = 112;

// A tab's count: the text on the tab (empty for a tab without one) and what its
// tooltip adds after the label (empty for none).
struct tabCount {
  std::string text, detail;
  bool operator==(const tabCount&) const = default;
};
tabCount countOfTab(size_t n);
// The History tab counts the rows loaded, not the commits there are: while
// more remain it says so, and names the total once that is counted.
tabCount historyTabCount(size_t loaded, bool hasMore, int64_t total);

struct AIRailFace;
struct BatchOutcomeFace;
struct BranchReviewFace;
struct ExternalEditorsFace;
struct FilesFace;
struct HealthFace;
struct RecoveryFace;
struct RepoRailFace;
struct SettingsWindowFace;
struct WorktreesFace;

// The message box across a tick and an untick of Amend: the draft it held
// before, and HEAD's message the amend put in its place.
struct AmendDraft {
  bool held = false;   // Amend is ticked and `before` is kept
  std::string before;  // the box when Amend was ticked
  std::string filled;  // what the amend put in the box; empty until HEAD's message landed
};

struct DiffFace;
struct WelcomeFace;

struct WorkbenchLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<DiffFace> diffFace;
  Link<WelcomeFace> welcomeFace;
  Link<BlameFace> blameFace;
  Link<BranchDetailFace> branchDetailFace;
  Link<BranchesFace> branchesFace;
  Link<CommitDetailFace> commitDetailFace;
  Link<HistoryFace> historyFace;
  Link<RewriteJournalFace> rewriteJournalFace;
  Link<SyncFace> syncFace;
  Link<ConflictsFace> conflictsFace;
  Link<ThreeWayFace> threeWayFace;
  Link<StashesFace> stashesFace;
  Link<StashDetailFace> stashDetailFace;
  Link<AIRailFace> aiRailFace;
  Link<BatchOutcomeFace> batchOutcomeFace;
  Link<BranchReviewFace> branchReviewFace;
  Link<ExternalEditorsFace> externalEditorsFace;
  Link<FilesFace> filesFace;
  Link<HealthFace> healthFace;
  Link<RecoveryFace> recoveryFace;
  Link<RepoRailFace> repoRailFace;
  Link<SettingsWindowFace> settingsWindowFace;
  Link<WorktreesFace> worktreesFace;
};

struct Workbench : WorkbenchFace, WorkbenchLinks {
  explicit Workbench(const WorkbenchLinks& links) : WorkbenchLinks(links) {}

  WorkbenchTab workbenchTab = WorkbenchTab::Files;
  // Opening and the recent list; the repository itself is the frame's ShownRepo.
  CancelFunc gitOpenCancel;
  std::map<std::string, CancelFunc> gitOpenCancels;  // by open path
  std::map<std::string, std::string> commitDrafts;   // by open path
  std::string commitDraftKey;
  // What the store holds for each open path, as far as this window knows, and
  // the writes on their way: a draft is written only when it differs.
  std::map<std::string, std::string> commitDraftsStored;
  std::map<std::string, std::pair<uint64_t, std::string>> commitDraftsWriting;  // the newest ticket asked
  std::shared_ptr<CommitDraftWrites> commitDraftWrites = std::make_shared<CommitDraftWrites>();
  std::string commitDraftSeen;     // the message box as the last frame left it
  std::chrono::steady_clock::time_point commitDraftEditedAt{};  // zero: nothing to write
  std::string gitCommitMessage;
  std::string commitBoxKey;  // the draft key the message box was drawn for last
  std::vector<model::RecentRepo> gitRecent;
  bool gitRecentLoaded = false;
  std::string restoreSelectedPath;

  // Status refresh.
  std::atomic<uint64_t> gitStatusSeq{0};
  std::atomic<uint32_t> gitStatusInflight{0};
  std::atomic<uint32_t> gitStatusQueued{0};
  int gitStatusRetryN = 0;
  bool gitStatusAfterOpen = false;  // the next status is the first after an open
  std::chrono::steady_clock::time_point gitStatusRetryAt{};  // zero: none due
  CancelFunc gitStatsCancel;  // the line counts being read for the applied status
  // A long status counts the rows in view first and the rest after them;
  // until the rest land the totals are not known.
  bool gitStatsCounting = false;
  std::pair<int, int> gitRowsShown{0, 0};  // the change rows drawn last: [first, end)
  std::string lfsRepoID;
  bool lfsUsed = false;
  bool lfsInstalled = true;  // nothing is reported before the answer
  int lfsPending = 0;
  std::string pendingRepoID;

  // Change rows and the selection.
  Shared<workbenchRows> gitRows;
  int gitSelected = -1;
  std::string gitSearch;
  std::map<std::string, bool> gitCollapsedDirs;
  ListChoice gitChosen;
  int gitListAnchor = -1;  // where Shift extends the choice from
  float workbenchWidth = kQueueDefaultWidth;
  bool queueSplitDragging = false;
  // The page's layout as the last frame measured it: in the compact one the
  // queue is a drawer over the viewer, open or closed.
  bool compactLayout = false;
  bool queueOpen = false;
  WorkbenchFocus focus;

  // Staging, discards and the undo of the last destructive action.
  std::string gitBatchOp;  // "stage-all", "unstage-all" or "discard-unstaged" while one runs
  int gitMenuRow = -1;  // the row whose context menu is open

  // The commit bar.
  bool gitCommitBusy = false;
  std::string commitTemplateRepo;
  std::string commitTemplateFilled;  // what the template put in the box, which a stored draft replaces
  std::vector<std::string> gitRecentMessages;
  std::string gitRecentMessageRepo;
  bool gitAmend = false;
  AmendDraft gitAmendDraft;
  bool gitSignoff = false;
  model::Commit gitLastCommit;
  std::chrono::steady_clock::time_point gitLastCommitAt{};  // zero: none, or pushed or undone
  // Taken once when the window is made and again with each repository.
  bool gitStageAll = false;

  // Memory of every repository shown, by root or open path.
  std::map<std::string, repoSessionMemory> repoMemory;

  // Repository tabs: roots, oldest first.
  std::vector<std::string> openRepoTabs;
  bool repoTabsCollapsed = false;
  float repoTabsHeight = kRepoTabsDefaultHeight;

  // The changes of the shown repository go (a switch or leaving it).
  void ResetContents();
  // The commit bar's per-repository loads run again for the next repository.
  void ResetCommitBar();
  // The once-per-repository checks run again for the next repository.
  void ResetChecks();

  // What other screens ask of the workbench (WorkbenchFace).
  WorkbenchTab shownWorkbenchTab() const override { return workbenchTab; }
  void setShownWorkbenchTab(WorkbenchTab tab) override { workbenchTab = tab; }
  // The shown repository: what it is, its status, the selection and the snapshot notice.
  ShownRepo& shown() const { return win->shown(); }
  const std::vector<model::RecentRepo>& recentRepoList() const { return gitRecent; }
  void forgetRecent(const std::string& path);
  void showGitChange(const std::string& path, bool staged) override;
  void showReviewedChange(const std::string& path, bool staged) override;
  std::string& runningBatchOp() override { return gitBatchOp; }
  const model::Commit& lastCommit() const override { return gitLastCommit; }
  void fillCommitMessage(const std::string& text) override { gitCommitMessage = text; }
  const std::string& commitMessage() const override { return gitCommitMessage; }
  void forgetLastCommitTime() override { gitLastCommitAt = {}; }
  WorkbenchFocus& workbenchFocus() override { return focus; }
  void closeQueueDrawer() override { queueOpen = false; }
  void closeCompactQueue() override {
    if (compactLayout) queueOpen = false;
  }

  // Status refresh (status_refresh.cpp).
  void refreshGit();
  void kickGitStatus();
  void maybeRetryGitStatus();
  // When the next status retry falls due; none when none is armed.
  std::optional<std::chrono::steady_clock::time_point> statusRetryWake() const;
  void scheduleGitStatusRetry();
  // Without `withStats` the line counts wait for the status that follows at once.
  void applyWorktree(model::Worktree status, bool withStats = true);
  void scheduleChangeStats();
  // The changes whose lines are counted first: those of the rows in view (the
  // list's top before it was drawn), at most `limit`.
  std::vector<model::Change> changesInView(size_t limit) const;
  void ensureLFSHealth();
  void pullLFS() override;
  void ensurePendingBatch();
  void acknowledgePendingBatch();

  // Change rows (change_rows.cpp).
  void syncGitRows() override;
  void restoreSelectedChange();
  void selectGitRow(int i);
  void selectFirstGitRow();
  void reselectGitPath(const std::string& path, bool staged);
  void setGitSortMode(int mode);
  void setGitTreeMode(bool tree);
  void toggleCollapsedDir(const std::string& key);
  float displayedQueueWidth(float W) const;
  void setQueueWidth(bool persist, float v, float W);
  SelectListBinding gitListBinding();
  SelectListRows gitListRows() const;

  // Staging, discards and batch outcomes (staging.cpp).
  void stageSelected() override;
  void stageRow(int i);
  void stageChosenChanges();
  void stageAllChanges();
  void unstageAllChanges();
  void reportBatch(const model::BatchOutcome& outcome) override;
  void requestDiscard(const std::string& path) override;
  void discardSelectedChanges();
  std::vector<std::string> chosenChangePaths() const;
  void requestDiscardUnstaged();
  // What the discard confirmations run.
  void discardFiles(const std::vector<std::string>& paths);
  void discardUnstagedChanges(const std::vector<std::string>& paths);
  void restoreLastSnapshot();
  void restoreSnapshotNotice();
  void resolveConflictPath(const std::string& path, const std::string& choice) override;
  void selectAdjacentConflict(int step) override;
  bool changesBatchIconButton(const char* icon, const std::string& label, const std::string& op, bool danger);
  void batchDetailsButton();
  void queueFooter();

  // Commit bar (commit_bar.cpp).
  void commitBar();
  void commit();
  void commitConfirmed() { commitWithOptions(false); }
  // The last commit was undone: its notice goes, and an empty message box
  // takes the undone commit's subject back.
  void commitUndone(const std::string& subject) override;
  void commitWithOptions(bool noVerify);
  void prefillAmendMessage();
  void ensureCommitTemplate();
  void ensureRecentMessages();

  // Unsent messages kept in the store across windows and restarts (commit_drafts.cpp).
  // The message box keeps what it holds under its key, in memory and the store.
  void saveCommitDraft();
  // The box becomes `key`'s: the one it held kept first, the arriving one's
  // put back, read from the store for an `opening` repository (and for one
  // whose store this window has not read yet). An empty key leaves the box
  // empty and keyless.
  void switchCommitDraft(const std::string& key, bool opening = true);
  void loadCommitDraft(const std::string& path);
  void storeCommitDraft(const std::string& path, const std::string& message);
  // Writes the message box once typing has paused.
  void storeCommitDraftWhenIdle();
  std::optional<std::chrono::steady_clock::time_point> commitDraftWake() const;
  // Every draft of this window the store does not hold yet, for the window's close.
  std::vector<std::pair<std::string, std::string>> unstoredCommitDrafts() const;
  bool commitDraftStored(const std::string& path, const std::string& kept) const;
  void undoNotice();

  // Workbench page and changes list (workbench_page.cpp, changes_list.cpp).
  // `frameBanners` draws the window's banners over the page: a bare
  // repository, an operation under way.
  void workbenchMain(const std::function<void()>& frameBanners);
  void queueSplitter(float W, float columnWidth);
  void queueDrawer();
  void changesPane();
  // The tab's filter field takes the keyboard when Ctrl+F in its list asked for it.
  void takeSearchFocus();
  void setWorkbenchTab(WorkbenchTab tab);
  void workbenchFocusKeys();
  void loadWorkbenchTab(WorkbenchTab tab);
  void queueTab(WorkbenchTab tab, const char* icon, const std::string& label, const tabCount& count);
  void sortModeChip(int mode, const char* icon, const std::string& label);
  void treeModeChip();
  void showUntrackedChip();
  void viewerPane();
  void changesList();
  void changeRow(const SelectListRow& r);
  void changeRowMenu();
  std::vector<MenuEntry> changeRowMenuEntries(int row);
  // The shown branch as the title bar and the branch pill name it.
  std::string branchLabel() const;
  std::string branchPillLabel() const;

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const DiscardConfirm& p);
  ConfirmEntry confirmEntry(const DiscardUnstagedConfirm& p);
  ConfirmEntry confirmEntry(const CommitLFSConfirm& p);
  ConfirmEntry confirmEntry(const SkipHooksConfirm& p);

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);
};

// Tab list height from the stored setting.
float repoTabsHeightFromSettings(float stored);
float clampRepoTabsHeight(float h, size_t tabs);
std::string repoTabLabel(const std::string& path);
bool gitStatusRetryable(std::string_view code);

// [SECTION] Change rows and their drawing helpers.

// A node of the folder tree of one group.
struct changeTreeNode {
  std::string seg;  // after compaction a chain of segments joined by "/"
  std::string dir;  // the folder's full path; empty for files and the root
  bool file = false;
  int index = -1;
  std::vector<changeTreeNode> children;
};
changeTreeNode buildChangeTree(const std::vector<model::Change>& changes, const std::vector<int>& indexes);
void appendChangeTreeRows(workbenchRows& rows, const changeTreeNode& node, const std::vector<model::Change>& changes,
                          int group, bool staged, int depth, const std::map<std::string, bool>& collapsed);
std::string changeTreeDirTip(const std::string& path);
// The name of a group of the changes list (0 staged, 1 unstaged, 2 conflicts)
// in the language shown.
const std::string& changeGroupLabel(int group);
void changesCountBadge(int n);
// A file row's tooltip: the path, and "+a −d" when either count is above 0.
std::string changeRowTooltip(const model::Change& c);
float changeRowIndent(int depth);
// The staged changes' "+a −d" in the commit bar; "+… −…" while the counts
// are still being read, rather than a sum of the few that are in.
std::string stagedLineTotals(const model::Worktree& st, bool counting);
// The message trimmed, up to its first line feed, trimmed again.
std::string firstMessageLine(const std::string& text);
// One entry of the Recent menu: "n. " and the first line, cut at 64 code points.
std::string recentMessageEntry(int n, const std::string& message);
// Ticking Amend keeps the box as it is, for the untick.
void amendTicked(AmendDraft& d, const std::string& box);
// HEAD's message landing takes the box, byte for byte, while it still holds
// what it held at the tick: a key typed since wins. True when the box changed.
bool amendMessageLanded(AmendDraft& d, std::string& box, const std::string& message);
// Unticking, or the amend committed: the draft from before the tick comes
// back, unless the amend's message was edited (what was typed last stays).
void amendUnticked(AmendDraft& d, std::string& box);
// Appends `src` to `dst`, as one report of both.
void mergeBatch(model::BatchOutcome& dst, const model::BatchOutcome& src);

}  // namespace fq::views
