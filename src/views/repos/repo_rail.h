// The repository rail at the window's left edge: the project catalogue as a
// list or a folder tree, its search, filters and menus, and the plain rules
// that turn a catalogue snapshot into its rows.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "avatar/avatar.h"
#include "model/project.h"
#include "model/repo.h"
#include "views/frame/palette_command.h"
#include "views/frame/window_context.h"
#include "views/repos/repo_rail_face.h"

struct ImDrawList;
struct ImVec2;

namespace fq::views {

struct WorkbenchFace;

// [SECTION] Rules

// One row of the rail: a repository, or a folder of the tree whose Path is its
// folder key (ending in "/").
struct projectRow {
  bool Dir = false;
  std::string Path;
  std::string Name;
  int Depth = 0;
  model::ProjectRepo Repo;

  friend bool operator==(const projectRow&, const projectRow&) = default;
};

inline constexpr float kRailWidth = 220, kRailCollapsedWidth = 52;
// A window asks the catalogue for a stale scan at most this often.
inline constexpr std::chrono::seconds kProjectScanAge{300};
inline constexpr size_t kProjectPaletteRepos = 8;

// Both paths cleaned, letter case folded (app.cpp).
bool projectPathsEqual(const std::string& a, const std::string& b);
// Every term of the trimmed, lower-cased text inside the lower-cased name,
// path, remote or branch; the input unchanged for a blank text.
std::vector<model::ProjectRepo> projectMatch(const std::vector<model::ProjectRepo>& repos, const std::string& text);
// An entry hides a path equal to it (letter case ignored) and every path below
// it (bytes compared exactly).
bool projectPathHidden(const std::string& path, const std::vector<std::string>& hidden);
// The first cleaned entry that hides the path, else the cleaned path.
std::string projectHideKey(const std::string& path, const std::vector<std::string>& hidden);
std::vector<model::ProjectRepo> projectVisible(const std::vector<model::ProjectRepo>& repos,
                                               const std::vector<std::string>& hidden);
std::vector<model::ProjectRepo> projectHiddenOnly(const std::vector<model::ProjectRepo>& repos,
                                                  const std::vector<std::string>& hidden);
// The recent repositories first, newest first, then the rest by lower-cased
// name (stable).
std::vector<model::ProjectRepo> projectOrderRecent(const std::vector<model::ProjectRepo>& repos,
                                                   const std::vector<model::RecentRepo>& recent);

// The folder tree: a repository's key is its cleaned path, a folder's its
// cleaned path and "/" ("/" for the root).
struct projectTree {
  std::vector<std::string> top;
  std::map<std::string, std::vector<std::string>> children;
  std::map<std::string, model::ProjectRepo> repos;
};
std::string projectFolderKey(const std::string& folder);
bool projectIsFolderKey(const std::string& key);
// The folder a key names: the key without its final "/", the root kept.
std::string projectFolderPath(const std::string& key);
projectTree buildProjectTree(const std::vector<model::ProjectRepo>& repos);
// Depth first; a folder folded in `collapsed` shows without its children.
std::vector<projectRow> flattenProjectTree(const std::vector<model::ProjectRepo>& repos,
                                           const std::map<std::string, bool>& collapsed);
// The key the rows were built for: version, filter, view, query and the
// number of fold entries.
std::string projectRowsKey(uint64_t version, bool hiddenFilter, bool tree, const std::string& query,
                           size_t collapsedCount);
// The visible and the hidden repositories of the snapshot.
std::pair<int, int> projectCounts(const model::ProjectSnapshot& snap);

// A cached avatar: the 14 by 14 image and its backdrop.
struct avatarItem {
  std::string name;
  avatar::Image bm;
  Color fill;
};

class avatarCache {
 public:
  explicit avatarCache(size_t max) : max_(max) {}
  const avatarItem* get(const std::string& name);
  void put(avatarItem item);
  size_t size() const { return order_.size(); }

 private:
  size_t max_;
  std::vector<avatarItem> order_;  // most recently used first
};

// [SECTION] Screen state

struct WorktreesFace;

struct RepoRailLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<WorktreesFace> worktreesFace;
};

struct RepoRail : RepoRailFace, RepoRailLinks {
  explicit RepoRail(const RepoRailLinks& links) : RepoRailLinks(links) {}

  model::ProjectSnapshot projSnap;
  std::pair<int, int> projCounts{0, 0};  // visible and hidden, of projSnap
  std::string projQuery;
  bool projHiddenFilter = false;
  bool projTree = false;
  bool projArmed = false;
  std::chrono::steady_clock::time_point projArmedAt{};
  // The list: the keyboard's row, the chosen keys and the anchor it is bound to.
  int projCursor = -1;
  std::set<std::string> projListChosen;
  int projListAnchor = -1;
  int projSelected = -1;
  std::vector<projectRow> projRows;
  std::vector<float> projRowTops;
  std::string projListKey;
  std::map<std::string, bool> projCollapsed;
  bool projRailCollapsed = false;
  // The list takes the keyboard at the next frame (Down or Enter in the search),
  // and had it in the last one.
  bool projFocusList = false;
  bool projListKeys = false;
  // The row whose menu is open.
  projectRow projMenuRow;

  void ApplyProjectSnapshot(model::ProjectSnapshot snap);
  void ensureProjectCatalog() override;
  void setRepoRailCollapsed(bool collapsed);
  void addProjectFolder() override;
  std::pair<const avatar::Image*, Color> projectAvatarSprite(const std::string& seed) override;
  // The avatars' pictures, made on first need.
  std::unique_ptr<avatarCache> avatars;
  bool railPathIsCurrent(const std::string& path) const;
  void syncRailSelection();
  // Counted once per snapshot: the filter bar shows them on every frame.
  std::pair<int, int> projectRepoCounts() const { return projCounts; }
  void toggleProjectDir(const std::string& key);
  void rebuildProjectRows();
  std::vector<paletteCommand> projectPaletteCommands(const std::string& query);
  float width() const override;

  // Draws the rail; `tabs` draws the repository tab strip, empty when at most
  // one tab is open.
  void projectRepoRail(const std::function<void()>& tabs);

  void hideProject(const std::string& path);
  void unhideProject(const std::string& path);

  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  void projectRailTrafficPocket();
  void projectRailHeader(bool collapsed);
  void projectRailFooter(bool collapsed);
  void projectRailSectionHeader(const std::string& title, int count);
  void projectRailFilterBar();
  bool projectFilterChip(const char* icon, const std::string& label, int count, bool active);
  void projectEmpty();
  void projectRailList(bool collapsed);
  void projectRailRow(ImDrawList* dl, ImVec2 min, ImVec2 max, bool current, bool collapsed, bool hovered,
                      bool cursor, const projectRow& row);
  void projectRailDirRow(ImDrawList* dl, ImVec2 min, ImVec2 max, bool hovered, bool cursor, const projectRow& row);
  void projectDirMenu(const projectRow& row);
  void projectRepoMenu(const model::ProjectRepo& repo);
};

}  // namespace fq::views
