// The workspace page: the local state of every catalogued, recent and open
// repository folder in one list, its tabs, the bulk fetch and pull over the
// ticked rows and their result dialog, with the plain rules behind them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/repo.h"
#include "model/workspace.h"
#include "views/frame/window_context.h"

namespace fq::views {

struct WorkbenchFace;

struct CommitDetailFace;

// [SECTION] Rules

using workspaceSortMode = int;  // 0 recent, 1 name, 2 changes
using workspaceCountKind = int;  // 0 staged, 1 changed, 2 untracked

struct workspaceCountChip {
  std::string text;
  workspaceCountKind kind = 0;
};

inline constexpr size_t kWorkspaceFolders = 30;
// A commit or match clicked for a repository still opening waits this long.
inline constexpr std::chrono::seconds kWorkspacePendingOpenLife{30};

// The one comparison of repository paths in the interface (app.cpp): both
// cleaned, then byte for byte (letter case counts).
bool projectPathsEqual(const std::string& a, const std::string& b);

// The open repository's root first, then the recent ones, then the visible
// catalogue repositories; each folder once (compared as projectPathsEqual does),
// at most 30.
std::vector<std::string> workspaceCatalogPaths(std::string_view openRoot, const std::vector<model::RecentRepo>& recent,
                                               const std::vector<std::string>& projectRepos);
// The folders joined with one NUL byte between entries.
std::string workspacePathsKey(const std::vector<std::string>& paths);
// Every term of the trimmed, lower-cased filter inside name, path and branch.
std::vector<model::WorkspaceRepo> workspaceFilter(const std::vector<model::WorkspaceRepo>& rows, std::string_view text);
std::vector<model::WorkspaceRepo> workspaceSortRows(std::vector<model::WorkspaceRepo> rows, workspaceSortMode mode);
std::vector<workspaceCountChip> workspaceCountLabels(const model::WorkspaceRepo& row);
// The message of a per-folder code; empty for none.
std::string workspaceErrorText(std::string_view code);
// Rows may be out of date: more than 300 s old, or read for another folder list.
bool workspaceIsStale(std::chrono::system_clock::time_point at, std::chrono::system_clock::time_point now,
                      const std::string& shownKey, const std::string& currentKey);

std::string workspaceBulkProgressLabel(std::string_view op, size_t n);
std::string workspaceBulkOpLabel(std::string_view op);
std::string workspaceBulkSummary(const model::BulkSyncReport& report);
std::string workspaceBulkReasonText(std::string_view reason);
std::string workspaceBulkRowDetail(const model::BulkSyncResult& result);
// The report as plain text: the summary line, the cancelled line, then the
// non-empty groups; no line feed at the end.
std::string workspaceBulkSummaryText(const model::BulkSyncReport& report);
// Succeeded, skipped and failed results, each in report order.
struct workspaceBulkGroups {
  std::vector<const model::BulkSyncResult*> ok, skipped, failed;
};
workspaceBulkGroups groupWorkspaceBulk(const model::BulkSyncReport& report);
// Ticked folders among `rows`, in row order.
std::vector<std::string> workspaceBulkTicked(const std::vector<model::WorkspaceRepo>& rows,
                                             const std::map<std::string, bool>& selected);

// The activity tab: commits grouped by local calendar day.
struct workspaceActivityDay {
  std::string Label;
  std::vector<model::WorkspaceActivityCommit> Commits;
};
// A commit to show once its repository has opened.
struct workspaceActivityTarget {
  std::string Path;
  std::string Hash;
  std::chrono::steady_clock::time_point At{};
};
// Both times in the local time zone.
bool sameCalendarDay(std::chrono::system_clock::time_point a, std::chrono::system_clock::time_point b);
// "Today", "Yesterday", else the local date as YYYY-MM-DD; "—" for the zero time.
std::string workspaceActivityDayLabel(std::chrono::system_clock::time_point t,
                                      std::chrono::system_clock::time_point now);
// Neighbouring commits of one label share a group.
std::vector<workspaceActivityDay> workspaceActivityDays(const std::vector<model::WorkspaceActivityCommit>& commits,
                                                        std::chrono::system_clock::time_point now);
// At most two refs, trimmed, without blanks and without a bare "HEAD".
std::vector<std::string> workspaceActivityRefChips(const std::vector<std::string>& refs);
std::string workspaceActivityFailedTip(const std::vector<model::WorkspaceActivityError>& errors);

// The code tab: matches grouped by repository, then by file.
struct workspaceCodeFileGroup {
  std::string File;
  std::vector<model::WorkspaceCodeMatch> Matches;
};
struct workspaceCodeRepoGroup {
  std::string Path, Name, AvatarSeed;
  std::vector<workspaceCodeFileGroup> Files;
};
// A match to show once its repository has opened.
struct workspaceCodeTarget {
  std::string Path;
  std::string File;
  int64_t Line = 0;
  std::chrono::steady_clock::time_point At{};
};
// Neighbouring matches of one folder, and of one file in it, share a group.
std::vector<workspaceCodeRepoGroup> workspaceCodeGroups(const std::vector<model::WorkspaceCodeMatch>& matches);
std::string workspaceCodeFailedTip(const std::vector<model::WorkspaceCodeError>& errors);

// [SECTION] Screen state

// The page's tabs, in their order on the strip.
enum class WorkspaceTab { Overview, Activity, Code };
constexpr int kWorkspaceTabs = 3;

struct FilesFace;
struct RepoRailFace;

struct WorkspacePageLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<CommitDetailFace> commitDetailFace;
  Link<FilesFace> filesFace;
  Link<RepoRailFace> repoRailFace;
};

struct WorkspacePage : WorkspacePageLinks {
  explicit WorkspacePage(const WorkspacePageLinks& links) : WorkspacePageLinks(links) {}

  // The overview tab.
  std::vector<model::WorkspaceRepo> workspaceRows;
  WorkspaceTab workspaceTab = WorkspaceTab::Overview;
  bool workspaceLoading = false;
  bool workspaceLoaded = false;
  std::string workspaceErr;
  std::chrono::system_clock::time_point workspaceAt{};
  std::string workspaceQuery;
  workspaceSortMode workspaceSort = 0;
  std::string workspacePathsKey;
  uint64_t workspaceSeq = 0;
  CancelFunc workspaceCancel;
  // The other tabs' running loads, cancelled on a switch and on leaving the page.
  CancelFunc workspaceActivityCancel, workspaceCodeCancel;

  // The bulk bar and its result.
  std::map<std::string, bool> bulkSyncSelected;
  bool bulkSyncBusy = false;
  std::string bulkSyncOp;
  CancelFunc bulkSyncCancel;
  uint64_t bulkSyncSeq = 0;
  std::shared_ptr<const model::BulkSyncReport> bulkSyncReport;
  bool bulkSyncOpen = false;
  // The folders waiting for the pull's confirmation or running.
  std::vector<std::string> bulkSyncPending;

  // The activity tab.
  model::WorkspaceActivity workspaceActivity;
  bool workspaceActivityLoading = false;
  bool workspaceActivityLoaded = false;
  std::string workspaceActivityErr;
  std::chrono::system_clock::time_point workspaceActivityAt{};
  std::string workspaceActivityQuery;
  std::string workspaceActivityPathsKey;
  uint64_t workspaceActivitySeq = 0;
  std::shared_ptr<workspaceActivityTarget> pendingActivityCommit;

  // The code tab.
  model::WorkspaceCodeSearch workspaceCode;
  std::string workspaceCodeQuery;
  std::string workspaceCodePath;
  bool workspaceCodeRegex = false;
  bool workspaceCodeCase = false;
  bool workspaceCodeLoading = false;
  bool workspaceCodeSearched = false;
  std::string workspaceCodeErr;
  uint64_t workspaceCodeSeq = 0;
  std::shared_ptr<workspaceCodeTarget> pendingCodeMatch;

  // The catalogue repositories the rail lists, read by the folder list.
  std::vector<std::string> projectRepos;

  // The route "/workspace".
  void workspacePage();
  void workspaceTabs();
  void onWorkspaceTabChange();
  // Leaving the page: every running read stops.
  void cancelWorkspaceReads();

  std::vector<std::string> workspaceCatalogPaths() const;
  void loadWorkspaceOverview();
  void refreshWorkspaceOverview();
  bool workspaceIsStale() const;
  std::vector<model::WorkspaceRepo> workspaceVisibleRows() const;
  void openWorkspaceRepo(const std::string& path);

  void loadWorkspaceActivity();
  void reloadWorkspaceActivity();
  void refreshWorkspaceActivity();
  void clearWorkspaceActivityQuery();
  bool workspaceActivityIsStale() const;
  void openWorkspaceActivityCommit(const model::WorkspaceActivityCommit& commit);
  // The workbench shows a repository (an open landed, or a cached tab): a
  // commit clicked in the feed for it within 30 s is shown now.
  void applyPendingActivityCommit(const std::string& path);

  // The Search button and Enter; at least two characters.
  void startWorkspaceCodeSearch();
  void openWorkspaceCodeMatch(const model::WorkspaceCodeMatch& match);
  void applyPendingCodeMatch(const std::string& path);
  std::string workspaceCodeEmptyBody() const;

  void startWorkspaceBulk(const std::string& op);
  void runWorkspaceBulk(const std::string& op, const std::vector<std::string>& paths);
  void cancelWorkspaceBulk();
  void copyWorkspaceBulkSummary();
  // The window's dialog pass, whatever page is shown.
  void workspaceBulkResultModal();


  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const WorkspaceBulkPullConfirm& p);
 private:
  void workspaceOverviewBody();
  void workspaceStatusLine();
  void workspaceSortChip(workspaceSortMode mode, const std::string& label);
  void workspaceSelectableRepoRow(const model::WorkspaceRepo& row);
  void workspaceRepoRow(const model::WorkspaceRepo& row);
  void workspaceBulkBar(const std::vector<model::WorkspaceRepo>& shown);
  void workspaceEmpty();
  void workspaceActivityBody();
  void workspaceActivityStatusLine();
  void workspaceActivityList(const std::vector<model::WorkspaceActivityCommit>& commits);
  void workspaceActivityRow(const model::WorkspaceActivityCommit& commit);
  void workspaceCodeBody();
  void workspaceCodeControls();
  void workspaceCodeStatusLine();
  void workspaceCodeToggle(const std::string& label, const std::string& hint, bool& state);
  void workspaceCodeList(const std::vector<workspaceCodeRepoGroup>& groups);
};

}  // namespace fq::views
