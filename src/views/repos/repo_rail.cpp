// The repository rail: the rules behind its rows, its operations and its
// drawing (header, filters, list or folder tree, menus, footer).
#include "views/repos/repo_rail.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cctype>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/diff_find.h"
#include "views/ui/icons.h"
#include "views/frame/palette_command.h"
#include "views/ui/select_list.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"
#include "views/tools/worktrees_panel_face.h"
#include "views/ui/popup.h"
#include "ports/services.h"

namespace fq::views {

// [SECTION] Rules

namespace {

// Cuts the lowered query at ASCII whitespace. A separator only ends a term that has letters, so
// leading, trailing and repeated blanks give no empty terms: " api  main " becomes "api" and
// "main".
std::vector<std::string> splitTerms(const std::string& lowered) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : lowered) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      if (!cur.empty()) out.push_back(std::move(cur));
      // The push moved the string out, which leaves its content unspecified, so it is cleared
      // before the next term grows in it.
      cur.clear();
      continue;
    }
    cur += c;
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// The path as CleanPath leaves it, and ASCII only.
bool asciiClean(std::string_view p) {
  // An empty path is not clean, and a trailing slash is allowed only for the root itself. A false
  // from this function costs time but not correctness: callers then take the route through
  // CleanPath or projectPathsEqual.
  if (p.empty() || p.back() == '/') return p == "/";
  if (p.starts_with("./")) return false;
  for (size_t i = 0; i < p.size(); ++i) {
    // Plain char may be signed, so without the cast a byte of 0x80 or more could compare as
    // negative and slip through.
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
    if (p[i] != '/') continue;
    const std::string_view next = p.substr(i + 1);
    // Looks at what follows each slash, which turns down "a//b", "a/./b", "a/." and "a/../b". A
    // name that only begins with dots, such as "a/.git", passes.
    if (next.starts_with('/') || next == "." || next.starts_with("./") || next == ".." || next.starts_with("../"))
      return false;
  }
  return true;
}

// projectPathsEqual without its allocations for the common case of two clean
// ASCII paths: the selection is looked for in every row on every frame.
bool samePath(const std::string& row, const std::string& open, bool openClean) {
  // Both sides must be clean for a byte comparison to stand. The caller works out openClean once,
  // so only the row's path is examined here.
  if (openClean && asciiClean(row)) return row == open;
  return projectPathsEqual(row, open);
}

// The entry that hides the cleaned path, or none.
const std::string* hidingEntry(const std::string& cleaned, const std::vector<std::string>& hidden,
                               std::string& scratch) {
  // The first entry in list order that equals the path or is a folder above it wins. The result
  // points at the caller's scratch, so it holds only until that string changes.
  const bool clean = asciiClean(cleaned);
  for (const std::string& e : hidden) {
    // Counting runs over the whole catalogue on every frame: clean ASCII
    // entries are compared in place.
    const bool fast = clean && asciiClean(e);
    // An entry that can't be compared in place is cleaned first, so the caller gets its cleaned
    // form back and not the stored spelling.
    if (!fast) scratch = base::CleanPath(e);
    const std::string& entry = fast ? e : scratch;
    if (fast ? cleaned == entry : projectPathsEqual(cleaned, entry)) {
      if (fast) scratch = e;
      return &scratch;
    }
    // The character after the prefix must be a slash, so "/work/a" hides "/work/a/b" but leaves
    // "/work/ab" alone.
    if (cleaned.size() > entry.size() && cleaned.compare(0, entry.size(), entry) == 0 &&
        cleaned[entry.size()] == '/') {
      // The fast route never filled scratch, so the matching entry is copied there before its
      // address is returned.
      if (fast) scratch = e;
      return &scratch;
    }
  }
  return nullptr;
}

// Gives "/w" for "/w/a", "/" for "/w" and "." for a bare name. "/" and "." are their own parents,
// which is what lets the climb in buildProjectTree come to an end.
std::string parentFolder(const std::string& cleaned) {
  const size_t at = cleaned.rfind('/');
  if (at == std::string::npos) return ".";
  if (at == 0) return "/";
  return cleaned.substr(0, at);
}

// The root has nothing after its slash, so it stands for its own name; otherwise its folder row
// would be blank.
std::string lastElement(const std::string& path) {
  if (path == "/") return "/";
  const size_t at = path.rfind('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

// Every term must occur in at least one field, but different terms may hit different fields: "api
// main" finds a repository named api whose branch is main. The order of the input is kept, and a
// blank query returns it whole.
std::vector<model::ProjectRepo> projectMatch(const std::vector<model::ProjectRepo>& repos, const std::string& text) {
  const std::string lowered = lowerText(base::TrimSpace(text));
  if (lowered.empty()) return repos;
  const std::vector<std::string> terms = splitTerms(lowered);
  std::vector<model::ProjectRepo> out;
  for (const model::ProjectRepo& r : repos) {
    // The fields are lowered once per repository because each of them may be searched for several
    // terms.
    const std::string fields[] = {lowerText(r.Name), lowerText(r.Path), lowerText(r.Remote), lowerText(r.Branch)};
    const bool all = std::all_of(terms.begin(), terms.end(), [&](const std::string& t) {
      return std::any_of(std::begin(fields), std::end(fields),
                         [&](const std::string& f) { return f.find(t) != std::string::npos; });
    });
    if (all) out.push_back(r);
  }
  return out;
}

// True when the path itself or a folder above it is in the hidden list.
bool projectPathHidden(const std::string& path, const std::vector<std::string>& hidden) {
  if (hidden.empty()) return false;
  std::string scratch;
  // A path that is already clean goes in as it is, which spares a CleanPath call for each
  // repository whenever the list is filtered or counted.
  if (asciiClean(path)) return hidingEntry(path, hidden, scratch) != nullptr;
  return hidingEntry(base::CleanPath(path), hidden, scratch) != nullptr;
}

// Finds the entry to remove in order to show a path again. That can be a parent: with "/work"
// hidden, the key for "/work/a" is "/work". A path that no entry hides gives its own cleaned form.
std::string projectHideKey(const std::string& path, const std::vector<std::string>& hidden) {
  std::string scratch;
  const std::string cleaned = base::CleanPath(path);
  const std::string* entry = hidingEntry(cleaned, hidden, scratch);
  return entry ? *entry : cleaned;
}

// Together with projectHiddenOnly this splits the catalogue in two: both ask projectPathHidden, so
// a repository lands in exactly one of the lists, in catalogue order.
std::vector<model::ProjectRepo> projectVisible(const std::vector<model::ProjectRepo>& repos,
                                               const std::vector<std::string>& hidden) {
  if (hidden.empty()) return repos;
  std::vector<model::ProjectRepo> out;
  for (const auto& r : repos)
    if (!projectPathHidden(r.Path, hidden)) out.push_back(r);
  return out;
}

std::vector<model::ProjectRepo> projectHiddenOnly(const std::vector<model::ProjectRepo>& repos,
                                                  const std::vector<std::string>& hidden) {
  // With no entries nothing can be hidden, so the answer is empty, where projectVisible returns
  // the whole catalogue.
  if (hidden.empty()) return {};
  std::vector<model::ProjectRepo> out;
  for (const auto& r : repos)
    if (projectPathHidden(r.Path, hidden)) out.push_back(r);
  return out;
}

// Puts the recently used repositories first, in the order of the recent list, and the others after
// them by lowered name. A recent entry that matches nothing in the given list is skipped, so this
// never adds a repository.
std::vector<model::ProjectRepo> projectOrderRecent(const std::vector<model::ProjectRepo>& repos,
                                                   const std::vector<model::RecentRepo>& recent) {
  // Without recents the catalogue's own order stands; the sort by name below doesn't run.
  if (recent.empty() || repos.empty()) return repos;
  std::vector<model::ProjectRepo> front;
  std::set<std::string> taken;
  for (const model::RecentRepo& e : recent) {
    for (const model::ProjectRepo& r : repos) {
      if (!projectPathsEqual(r.Path, e.Path)) continue;
      // A recent entry listed twice finds the same repository again.
      if (taken.insert(r.Path).second) front.push_back(r);
      // One recent entry brings forward at most one repository, the first whose path matches.
      break;
    }
  }
  // Each name is lowered once and kept beside a pointer, so sorting neither lowers again nor moves
  // whole records. The pointers are good because repos isn't changed during the call.
  std::vector<std::pair<std::string, const model::ProjectRepo*>> rest;
  for (const model::ProjectRepo& r : repos)
    if (!taken.count(r.Path)) rest.emplace_back(lowerText(r.Name), &r);
  // Stable, so repositories whose names are equal once lowered keep their catalogue order.
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [name, r] : rest) front.push_back(*r);
  return front;
}

// A folder's key ends in a slash and a repository's does not. Both can then exist for one path:
// with repositories "/w/a" and "/w/a/b", the tree holds the repository "/w/a" and the folder
// "/w/a/". The root and "." share the key "/".
std::string projectFolderKey(const std::string& folder) {
  if (folder == "/" || folder == ".") return "/";
  return folder + "/";
}

bool projectIsFolderKey(const std::string& key) { return key == "/" || (!key.empty() && key.back() == '/'); }

// Undoes projectFolderKey by dropping the slash. "/" stays as it is, so a folder that began as "."
// comes back as "/". A repository key passes through unchanged.
std::string projectFolderPath(const std::string& key) {
  if (key == "/" || key.empty() || key.back() != '/') return key;
  return key.substr(0, key.size() - 1);
}

// Climbs from each repository to its root and enters every step as a child of the folder above it.
// For "/w/a" and "/w/b" the root "/" gets the child "/w/", which gets both repositories; the chain
// is then shortened so that "/w/" is the top row.
projectTree buildProjectTree(const std::vector<model::ProjectRepo>& repos) {
  projectTree t;
  std::map<std::string, std::set<std::string>> kids;
  std::set<std::string> tops;
  for (const model::ProjectRepo& r : repos) {
    const std::string key = base::CleanPath(r.Path);
    // A path that cleans to the root or to "." has no folder above it to hang from, so it gets no
    // row in the tree.
    if (key.empty() || key == "." || key == "/") continue;
    // Two entries that clean to the same path share one node, and the later one supplies its data.
    t.repos[key] = r;
    std::string child = key, folder = parentFolder(key);
    for (;;) {
      const std::string fk = projectFolderKey(folder);
      // A set, because repositories with a common ancestor enter the same folder again on their
      // way up.
      kids[fk].insert(child);
      const std::string up = parentFolder(folder);
      // Ends at the root, at "." for relative paths, or wherever the parent no longer changes, so
      // the climb can't run forever.
      if (folder == "/" || folder == "." || up == folder) {
        tops.insert(fk);
        break;
      }
      child = fk;
      folder = up;
    }
  }
  // Orders keys by their lowered form. The set hands them over in byte order and the sort is
  // stable, so keys that differ only in case still come out in a fixed order.
  auto sorted = [](const std::set<std::string>& keys) {
    std::vector<std::pair<std::string, std::string>> v;
    for (const auto& k : keys) v.emplace_back(lowerText(k), k);
    std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> out;
    for (auto& [low, k] : v) out.push_back(std::move(k));
    return out;
  };
  for (const auto& [k, set] : kids) t.children[k] = sorted(set);
  t.top = sorted(tops);
  // Drops leading folders that hold nothing but one other folder, so a deep common prefix doesn't
  // indent every row.
  while (t.top.size() == 1 && projectIsFolderKey(t.top[0])) {
    const auto it = t.children.find(t.top[0]);
    // Stops at a folder with several children or with a repository as its only child, so a lone
    // "/w/a" still appears inside the folder "/w/".
    if (it == t.children.end() || it->second.size() != 1 || !projectIsFolderKey(it->second[0])) break;
    t.top = {it->second[0]};
  }
  return t;
}

// Walks the tree depth first, parents before children, which gives the rows in the order they are
// drawn. Depth counts from the shortened top, not from the file system's root.
std::vector<projectRow> flattenProjectTree(const std::vector<model::ProjectRepo>& repos,
                                           const std::map<std::string, bool>& collapsed) {
  const projectTree t = buildProjectTree(repos);
  std::vector<projectRow> out;
  std::function<void(const std::string&, int)> walk = [&](const std::string& key, int depth) {
    if (projectIsFolderKey(key)) {
      projectRow row;
      row.Dir = true;
      row.Path = key;
      row.Name = lastElement(projectFolderPath(key));
      row.Depth = depth;
      out.push_back(std::move(row));
      const auto fold = collapsed.find(key);
      // The folder's own row is already out at this point, so a folded folder stays visible and
      // can be opened again. A folder missing from the map counts as open.
      if (fold != collapsed.end() && fold->second) return;
      const auto it = t.children.find(key);
      if (it == t.children.end()) return;
      for (const std::string& child : it->second) walk(child, depth + 1);
      return;
    }
    const auto it = t.repos.find(key);
    if (it == t.repos.end()) return;
    // The row's path is the cleaned key, while the flat list uses the path as the catalogue has
    // it.
    out.push_back(projectRow{false, key, it->second.Name, depth, it->second});
  };
  for (const std::string& k : t.top) walk(k, 0);
  return out;
}

// Joins the inputs that decide the rows; rebuildProjectRows works again only when this string
// differs. For the folds it holds just the number of map entries, so a change of value in an
// existing entry doesn't show here.
std::string projectRowsKey(uint64_t version, bool hiddenFilter, bool tree, const std::string& query,
                           size_t collapsedCount) {
  return std::to_string(version) + "|" + (hiddenFilter ? "true" : "false") + "|" + (tree ? "true" : "false") + "|" +
         query + "|" + std::to_string(collapsedCount);
}

std::pair<int, int> projectCounts(const model::ProjectSnapshot& snap) {
  int visible = 0, hidden = 0;
  for (const auto& r : snap.Repos) {
    if (projectPathHidden(r.Path, snap.Hidden))
      ++hidden;
    else
      ++visible;
  }
  return {visible, hidden};
}

// Moves a hit to the front with one rotation and shifts the entries before it back by one, so the
// least recently used stays last. Because entries move, the returned pointer should not be kept
// past the next get or put.
const avatarItem* avatarCache::get(const std::string& name) {
  auto it = std::find_if(order_.begin(), order_.end(), [&](const avatarItem& i) { return i.name == name; });
  if (it == order_.end()) return nullptr;
  std::rotate(order_.begin(), it, it + 1);
  return &order_.front();
}

// An entry of the same name is replaced, not doubled. The new one goes to the front and the
// overflow is cut from the back, so the newcomer is the last to be evicted.
void avatarCache::put(avatarItem item) {
  auto it = std::find_if(order_.begin(), order_.end(), [&](const avatarItem& i) { return i.name == item.name; });
  if (it != order_.end()) order_.erase(it);
  order_.insert(order_.begin(), std::move(item));
  while (order_.size() > max_) order_.pop_back();
}

std::pair<const avatar::Image*, Color> RepoRail::projectAvatarSprite(const std::string& name) {
  // Built on first use, so a rail that never draws a row makes no cache.
  if (!avatars) avatars = std::make_unique<avatarCache>(512);
  if (const avatarItem* hit = avatars->get(name)) return {&hit->bm, hit->fill};
  avatar::Spec spec = avatar::FromName(name);
  avatar::RGBA b = spec.BackdropColor();
  avatars->put({name, avatar::Render(spec), Color{b.R, b.G, b.B, b.A}});
  // Fetched again because put moved the picture into the cache, and the returned pointer must
  // refer to that copy and not to a local one.
  const avatarItem* item = avatars->get(name);
  return {&item->bm, item->fill};
}

void projectAvatar(RepoRailFace& rail, ImDrawList* dl, ImVec2 at, const std::string& seed, bool selected, float size) {
  // The same seed gives the same picture and fill, since the sprite is cached under that name.
  auto [img, fill] = rail.projectAvatarSprite(seed);
  const ImVec2 end(at.x + size, at.y + size);
  dl->AddRectFilled(at, end, col(fill), 6);
  // The 14 by 14 picture scaled onto the tile, each of its pixels a square,
  // drawn a block of one colour at a time.
  const float px = size / static_cast<float>(avatar::kSize);
  // Each edge is computed from the tile's origin, so neighbouring blocks arrive at the same
  // coordinate and leave no seam. On a tile of 28 one picture pixel is 2 wide, so edge 5 lies 10
  // from the origin.
  auto edge = [px](float from, int n) { return from + static_cast<float>(n) * px; };
  for (const avatar::Block& b : avatar::Blocks(*img))
    dl->AddRectFilled(ImVec2(edge(at.x, b.X0), edge(at.y, b.Y0)), ImVec2(edge(at.x, b.X1), edge(at.y, b.Y1)),
                      IM_COL32(b.Color.R, b.Color.G, b.Color.B, b.Color.A));
  // Drawn last, so the blocks don't cover the selection outline.
  if (selected) dl->AddRect(at, end, col(frame().pal.Accent), 6, 0, 2);
}

// [SECTION] Operations

float RepoRail::width() const {
  // Without the projects service the rail takes no room at all, collapsed or not.
  if (!win->svc().Projects) return 0;
  return projRailCollapsed ? kRailCollapsedWidth : kRailWidth;
}

// Takes over a new catalogue and counts it once here. The key is emptied because a built key
// always contains separators and so never equals the empty string: the next rebuildProjectRows
// must run.
void RepoRail::ApplyProjectSnapshot(model::ProjectSnapshot snap) {
  projSnap = std::move(snap);
  projCounts = projectCounts(projSnap);
  projListKey.clear();
}

// Called on every frame, so it must return cheaply. It asks for a scan when the catalogue is
// likely to be looked at, and at most once per kProjectScanAge.
void RepoRail::ensureProjectCatalog() {
  const auto projects = win->svc().Projects;
  if (!projects) return;
  const model::Repo& open = win->shownRepo();
  const bool repoOpen = !open.Root.empty() || !open.ID.empty();
  // With a repository open, the rail collapsed and no search typed, the catalogue can wait.
  if (repoOpen && projRailCollapsed && base::TrimSpace(projQuery).empty()) return;
  const auto now = win->clocks().Steady();
  // projArmed marks that a time has been recorded, so the first request isn't held back by an
  // unset projArmedAt.
  if (projArmed && now - projArmedAt < kProjectScanAge) return;
  projArmed = true;
  projArmedAt = now;
  projects->ScanIfStale(kProjectScanAge);
}

// The state changes at once and is also written to the settings.
void RepoRail::setRepoRailCollapsed(bool collapsed) {
  projRailCollapsed = collapsed;
  win->updateSettings([collapsed](config::Settings& s) -> Err {
    s.Git.RepoRailCollapsed = collapsed;
    return nullptr;
  });
  win->redraw();
}

void RepoRail::addProjectFolder() {
  if (!win->svc().Projects) return;
  win->pickFolder(locales::ProjectsAdd(), [this](Result<std::string> picked) {
    if (!picked) return;
    // The callback may run after this function has returned, so it holds this and asks for the
    // service again; the rail has to outlive the dialog. A failed pick or a blank path ends
    // quietly.
    const std::string folder = base::TrimSpaceCopy(*picked);
    if (folder.empty()) return;
    const auto projects = win->svc().Projects;
    if (!projects) return;
    // Only listed: the root's scan catalogues every repository in it (the
    // folder too, when it is one), and opening one, which lets its own
    // configuration run, is the user's act on that row.
    projects->AddRoot(folder);
  });
}

bool RepoRail::railPathIsCurrent(const std::string& path) const {
  // The open repository may be known by its ID, its root or both, and a match with either is
  // enough. An empty value is never compared.
  const model::Repo& open = win->shownRepo();
  return (!open.ID.empty() && projectPathsEqual(path, open.ID)) ||
         (!open.Root.empty() && projectPathsEqual(path, open.Root));
}

// Finds the row of the open repository. The result is an index into projRows, so this has to run
// after rebuildProjectRows; it stays -1 when a filter or a folded folder keeps that repository out
// of the rows.
void RepoRail::syncRailSelection() {
  projSelected = -1;
  const model::Repo& open = win->shownRepo();
  if (open.Root.empty() && open.ID.empty()) return;
  // Checked once before the loop, so that samePath only has to examine the row's side.
  const bool idClean = asciiClean(open.ID), rootClean = asciiClean(open.Root);
  for (size_t i = 0; i < projRows.size(); ++i) {
    const projectRow& r = projRows[i];
    if (r.Dir) continue;
    if ((!open.ID.empty() && samePath(r.Path, open.ID, idClean)) ||
        (!open.Root.empty() && samePath(r.Path, open.Root, rootClean))) {
      projSelected = static_cast<int>(i);
      return;
    }
  }
}

void RepoRail::toggleProjectDir(const std::string& key) {
  // A folder not yet in the map is inserted as false, that is open, so its first toggle folds it.
  projCollapsed[key] = !projCollapsed[key];
  // A second toggle changes a value but not the size of the map, so the rows key would stay the
  // same and the fold wouldn't show without this.
  projListKey.clear();
  win->redraw();
}

// Filters by hidden state, then by the query, then orders by recent use, and turns the result into
// rows with their tops. When the key is unchanged only the bounds check on the selection runs.
void RepoRail::rebuildProjectRows() {
  // A collapsed rail shows avatars alone, with no room for folders or indents, so it uses the flat
  // list whatever the view toggle says.
  const bool tree = projTree && !projRailCollapsed;
  const std::string key =
      projectRowsKey(projSnap.Version, projHiddenFilter, tree, projQuery, projCollapsed.size());
  if (key != projListKey) {
    projListKey = key;
    // Filtering, matching and the recent order only change what a rebuild
    // shows, so they run with it and not on every frame.
    std::vector<model::ProjectRepo> repos = projHiddenFilter ? projectHiddenOnly(projSnap.Repos, projSnap.Hidden)
                                                             : projectVisible(projSnap.Repos, projSnap.Hidden);
    // The recent order counts for the flat list only: the tree sorts its children by path again.
    repos = projectOrderRecent(projectMatch(repos, projQuery), win->shown().recent());
    projRows.clear();
    if (tree) {
      projRows = flattenProjectTree(repos, projCollapsed);
    } else {
      projRows.reserve(repos.size());
      for (auto& r : repos) projRows.push_back(projectRow{false, r.Path, r.Name, 0, r});
    }
    const float repoH = projRailCollapsed ? 36.f : 40.f;
    projRowTops = rowTops(projRows.size(), [&](size_t i) { return projRows[i].Dir ? 28.f : repoH; });
    projListChosen.clear();
    // The cursor is a bare index and doesn't follow its repository through a rebuild. One past the
    // new end becomes "none".
    if (projCursor >= static_cast<int>(projRows.size())) projCursor = -1;
  }
  if (projSelected >= static_cast<int>(projRows.size())) projSelected = -1;
}

void RepoRail::hideProject(const std::string& path) {
  // Only tells the service. The rail's own hidden list is the one in projSnap, which changes when
  // a snapshot is applied.
  if (const auto projects = win->svc().Projects) projects->Hide(path);
}

void RepoRail::unhideProject(const std::string& path) {
  // The path may be hidden through a parent folder, so the service is given the entry that hides
  // it and not the path itself.
  if (const auto projects = win->svc().Projects) projects->Unhide(projectHideKey(path, projSnap.Hidden));
}

// Offers scan and add whenever the service exists, and adds matching repositories once something
// is typed. They come from the visible part of the catalogue, whichever filter the rail shows.
std::vector<paletteCommand> RepoRail::projectPaletteCommands(const std::string& query) {
  const auto projects = win->svc().Projects;
  if (!projects) return {};
  std::vector<paletteCommand> out;
  paletteCommand scan;
  scan.label = locales::ProjectsPaletteScan();
  scan.icon = "iconRefresh";
  scan.run = [this] {
    ensureProjectCatalog();
    // The service is looked up again when the command runs, since the command outlives this call.
    if (const auto p = win->svc().Projects) p->Scan();
  };
  out.push_back(std::move(scan));
  paletteCommand add;
  add.label = locales::ProjectsPaletteAdd();
  add.icon = "iconPlus";
  add.run = [this] { addProjectFolder(); };
  out.push_back(std::move(add));
  if (query.empty()) return out;
  const auto matches = projectMatch(projectVisible(projSnap.Repos, projSnap.Hidden), query);
  // Stops at kProjectPaletteRepos, so a short query can't flood the palette. A query of blanks
  // matches everything and is held by the same limit.
  for (size_t i = 0; i < matches.size() && i < kProjectPaletteRepos; ++i) {
    paletteCommand c;
    c.label = matches[i].Name;
    c.icon = "iconBranch";
    // The path is copied into the command because matches is gone once this function returns.
    c.run = [this, path = matches[i].Path] { win->openRepo(path); };
    out.push_back(std::move(c));
  }
  return out;
}

// [SECTION] Drawing

namespace {

// The footer spends 1 on its line, 4 on a gap and 30 on the button, so 12 of its 47 stay free
// below.
constexpr float kPocketHeight = 38, kFooterHeight = 47, kSectionHeight = 20, kFilterHeight = 28;

// Reads the rectangle of the item submitted last, so it must directly follow the item it names.
void probeLastItem(const std::string& label) { probeItem(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

}  // namespace

void RepoRail::projectRepoRail(const std::function<void()>& tabs) {
  // These three run in this order: the catalogue is requested, the rows are brought up to date,
  // and the selection is then found as an index into those rows.
  ensureProjectCatalog();
  rebuildProjectRows();
  syncRailSelection();
  const designPalette& p = frame().pal;
  const bool collapsed = projRailCollapsed;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 wmin = ImGui::GetWindowPos();
  const ImVec2 wsize = ImGui::GetWindowSize();
  dl->AddRectFilled(wmin, ImVec2(wmin.x + wsize.x, wmin.y + wsize.y), col(p.Chrome));
  dl->AddLine(ImVec2(wmin.x + wsize.x - 1, wmin.y), ImVec2(wmin.x + wsize.x - 1, wmin.y + wsize.y), col(p.Border));
  // Spacing is off for the whole rail because each section adds its own gaps. projectRailList also
  // relies on it when it works out the height left for the footer.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  if (collapsed) {
    projectRailHeader(true);
  } else {
    projectRailTrafficPocket();
    projectRailHeader(false);
    if (tabs) {
      // The tab strip measures the room left in the window: both sides inset by 6.
      ImGui::PopStyleVar();
      ImGuiWindow* w = ImGui::GetCurrentWindow();
      const float right = w->WorkRect.Max.x, content = w->ContentRegionRect.Max.x;
      // Both rectangles are narrowed because ImGui measures the available width from them. They
      // are put back after the strip, or the sections below would lose 6 as well.
      w->WorkRect.Max.x -= 6;
      w->ContentRegionRect.Max.x -= 6;
      ImGui::Indent(6);
      tabs();
      ImGui::Unindent(6);
      w->WorkRect.Max.x = right;
      w->ContentRegionRect.Max.x = content;
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    }
    // The number covers the whole catalogue, hidden repositories included; the filter chips show
    // the split.
    projectRailSectionHeader(locales::ProjectsCatalogTitle(), static_cast<int>(projSnap.Repos.size()));
    projectRailFilterBar();
  }
  projectRailList(collapsed);
  projectRailFooter(collapsed);
  ImGui::PopStyleVar();
}

void RepoRail::projectRailTrafficPocket() {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // A width of 1 is enough to move the cursor down. The probe below reports the full width of the
  // strip.
  ImGui::Dummy(ImVec2(1, kPocketHeight));
  // The shell drags the window from this strip as from the title bar.
  probeItem("railDrag", at, ImVec2(at.x + ImGui::GetWindowWidth(), at.y + kPocketHeight));
}

void RepoRail::projectRailHeader(bool collapsed) {
  const float w = ImGui::GetWindowWidth();
  if (collapsed) {
    ImGui::Dummy(ImVec2(0, 8));
    // Centres a button 26 wide, the size the expanded header also reckons with.
    ImGui::SetCursorPosX((w - 26) / 2);
    if (toolButton("iconChevronRight", "", "", false, locales::ProjectsExpand().c_str()))
      setRepoRailCollapsed(false);
    ImGui::Dummy(ImVec2(0, 8));
    return;
  }
  const float top = ImGui::GetCursorPosY();
  ImGui::SetCursorPos(ImVec2(6, top + 6));
  // Leaves 6 at each side and room for two buttons of 26, each with a gap of 4 before it: a window
  // 260 wide gives the field 188.
  const float field = w - 6 - 6 - 2 * (26 + 4);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 5));
  const bool enter = textField("##rail-search", projQuery, locales::ProjectsSearch(), field, Stack::UI, 11.5f);
  // Refers to the item submitted last, so it is read before the buttons are added.
  const bool searchActive = ImGui::IsItemActive();
  ImGui::PopStyleVar();
  // Down or Enter in the search hands the keyboard to the list.
  if (enter || (searchActive && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_DownArrow)))) projFocusList = true;
  ImGui::SameLine(0, 4);
  ImGui::SetCursorPosY(top + 6);
  if (toolButton("iconRefresh", "", "", false, locales::ProjectsScan().c_str(), !projSnap.Scanning)) {
    if (const auto projects = win->svc().Projects) projects->Scan();
  }
  ImGui::SameLine(0, 4);
  ImGui::SetCursorPosY(top + 6);
  if (toolButton("iconArrowLeft", "", "", false, locales::ProjectsCollapse().c_str())) setRepoRailCollapsed(true);
  ImGui::SetCursorPos(ImVec2(0, top + 6 + 26 + 6));
  // An empty item after moving the cursor makes ImGui count the new position in the window's
  // content size.
  ImGui::Dummy(ImVec2(0, 0));
}

void RepoRail::projectRailSectionHeader(const std::string& title, int count) {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 ts = textSize(title, 10.5f);
  // Title and count differ in size and font, so each is centred by its own height within the same
  // 18.
  const float textY = at.y + (kSectionHeight - 2 - ts.y) / 2;
  drawTextAt(dl, ImVec2(at.x + 6, textY), title, 10.5f, p.TextMuted);
  const std::string n = std::to_string(count);
  const ImVec2 ns = textSize(n, 9.5f, Stack::Mono);
  drawTextAt(dl, ImVec2(at.x + 6 + ts.x + 4, at.y + (kSectionHeight - 2 - ns.y) / 2), n, 9.5f, p.TextFaint,
             Stack::Mono);
  probeItem(title + " " + n, at, ImVec2(at.x + ImGui::GetWindowWidth(), at.y + kSectionHeight));
  ImGui::Dummy(ImVec2(ImGui::GetWindowWidth(), kSectionHeight));
}

bool RepoRail::projectFilterChip(const char* icon, const std::string& label, int count, bool active) {
  const designPalette& p = frame().pal;
  const std::string n = std::to_string(count);
  ButtonStyle st;
  // The active chip keeps its selection fill under the mouse; only the inactive one lights up on
  // hover.
  st.fill = active ? p.Selection : Color{0, 0, 0, 0};
  st.hoverFill = !active;
  st.hover = p.Hover;
  st.pressed = p.Hover;
  st.height = 22;
  st.padX = 6;
  st.radius = 4;
  const Color c = active ? p.Text : p.TextMuted;
  // The icon name serves as the id, which sets the two chips apart without depending on translated
  // text.
  return buttonBox(
      (std::string("##chip-") + icon).c_str(), label, st, true,
      [&](ImVec2 o, bool draw) {
        const ImVec2 ns = textSize(n, 10.5f, Stack::Mono, Weight::Medium);
        // The same size is returned whether or not this pass draws, so measuring and drawing
        // agree. The 17 used for the number below is the icon's 13 plus the gap of 4.
        const ImVec2 size(13 + 4 + ns.x, std::max(13.f, ns.y));
        if (draw) {
          ImDrawList* dl = ImGui::GetWindowDrawList();
          drawIcon(dl, icon, ImVec2(o.x, o.y + (size.y - 13) / 2), 13, col(c));
          drawTextAt(dl, ImVec2(o.x + 17, o.y + (size.y - ns.y) / 2), n, 10.5f, c, Stack::Mono, Weight::Medium);
        }
        return size;
      },
      label.c_str());
}

void RepoRail::projectRailFilterBar() {
  const auto [visible, hidden] = projectRepoCounts();
  const float top = ImGui::GetCursorPosY();
  ImGui::SetCursorPos(ImVec2(6, top));
  if (projectFilterChip("iconEye", locales::ProjectsVisible(), visible, !projHiddenFilter)) {
    projHiddenFilter = false;
    projListKey.clear();
    win->redraw();
  }
  ImGui::SameLine(0, 4);
  if (projectFilterChip("iconEyeOff", locales::ProjectsHidden(), hidden, projHiddenFilter)) {
    projHiddenFilter = true;
    projListKey.clear();
    win->redraw();
  }
  // The two view toggles sit at the right end.
  ImGui::SameLine(0, 0);
  // Works back from the right edge: an inset of 6, two toggles of 28 and a gap of 4 between them.
  // In a window 260 wide they start at 194.
  ImGui::SetCursorPosX(ImGui::GetWindowWidth() - 6 - 2 * 28 - 4);
  ImGui::SetCursorPosY(top - 2);
  // A click on the view already shown does nothing, so it causes no rebuild.
  if (iconChromeChip("iconList", locales::ProjectsList(), !projTree) && projTree) {
    projTree = false;
    projListKey.clear();
    win->redraw();
  }
  ImGui::SameLine(0, 4);
  ImGui::SetCursorPosY(top - 2);
  if (iconChromeChip("iconTree", locales::ProjectsTree(), projTree) && !projTree) {
    projTree = true;
    projListKey.clear();
    win->redraw();
  }
  ImGui::SetCursorPos(ImVec2(0, top + kFilterHeight));
  ImGui::Dummy(ImVec2(0, 0));
}

// Explains why the list is empty. A search takes precedence over the hidden filter, because
// clearing the text is the nearer way to see rows again.
void RepoRail::projectEmpty() {
  const designPalette& p = frame().pal;
  std::string text = locales::ProjectsEmpty();
  if (!base::TrimSpace(projQuery).empty())
    text = locales::ProjectsEmptySearch();
  else if (projHiddenFilter)
    text = locales::ProjectsEmptyHidden();
  ImGui::Dummy(ImVec2(0, 10));
  ImGui::SetCursorPosX(8);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float wrap = ImGui::GetWindowWidth() - 16;
  // Measured with the same wrap width as it is drawn with, otherwise the space reserved below
  // wouldn't fit the lines.
  const ImVec2 ts = textSize(text, 11.5f, Stack::UI, Weight::Regular, wrap);
  drawTextAt(ImGui::GetWindowDrawList(), at, text, 11.5f, p.TextMuted, Stack::UI, Weight::Regular, wrap);
  probeItem(text, at, ImVec2(at.x + ts.x, at.y + ts.y));
  ImGui::Dummy(ImVec2(wrap, ts.y + 10));
}

void RepoRail::projectRailList(bool collapsed) {
  // Takes the footer's height off first, and never goes below 0 in a very low window.
  const float avail = std::max(0.f, ImGui::GetContentRegionAvail().y - kFooterHeight);
  if (projRows.empty()) {
    const float start = ImGui::GetCursorPosY();
    if (!collapsed) projectEmpty();
    // Moves to where a filled list would have ended, so the footer stays at the bottom of the
    // window.
    ImGui::SetCursorPosY(start + avail);
    ImGui::Dummy(ImVec2(0, 0));
    return;
  }
  // The keyboard's row follows the open repository until the list has the keys.
  if (projFocusList) {
    // When the keyboard is handed over, the cursor starts on the first repository and passes over
    // folder rows. It stays -1 if there are only folders.
    projCursor = -1;
    for (size_t i = 0; i < projRows.size() && projCursor < 0; ++i)
      if (!projRows[i].Dir) projCursor = static_cast<int>(i);
  } else if (!projListKeys) {
    projCursor = projSelected;
  }
  SelectListBinding b;
  // The list moves projCursor and not projSelected, so the arrow keys don't change which
  // repository is marked as open.
  b.selected = &projCursor;
  b.chosen = &projListChosen;
  b.anchor = &projListAnchor;
  SelectListRows rows;
  rows.count = projRows.size();
  // Folder paths keep their trailing slash, so a folder and a repository at the same place still
  // get different keys.
  rows.key = [this](size_t i) { return "r:" + projRows[i].Path; };
  rows.label = [this](size_t i) { return projRows[i].Name; };
  rows.header = [this](size_t i) { return projRows[i].Dir; };
  SelectListOptions opts;
  opts.tops = &projRowTops;
  opts.size = ImVec2(0, avail);
  opts.padding = collapsed ? ImVec4(4, 0, 4, 0) : ImVec4(4, 6, 4, 6);
  opts.takeFocus = projFocusList;
  // Scrolls to the cursor only in the frame that hands over the focus, and leaves the scroll
  // position alone after that.
  opts.reveal = projFocusList ? projCursor : -1;
  // Cleared once the options have taken it, so focus is requested for one frame and not seized
  // again on each one.
  projFocusList = false;
  const auto restore = softSelection();
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  SelectListResult res = selectList("##rail-list", b, rows, opts, [&](const SelectListRow& r) {
    const projectRow& row = projRows[r.index];
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // The cursor is marked only while the list's window has the focus, so a rail not in use shows
    // just the open repository.
    const bool cursor = r.selected && ImGui::IsWindowFocused();
    if (row.Dir)
      projectRailDirRow(dl, r.min, r.max, r.hovered, cursor, row);
    else
      projectRailRow(dl, r.min, r.max, railPathIsCurrent(row.Path), collapsed, r.hovered, cursor, row);
    if (r.hovered) {
      if (row.Dir)
        listRowTooltip(projectFolderPath(row.Path));
      else
        listRowTooltip(row.Repo.Branch.empty() ? row.Path : row.Name + "\n" + row.Path + "\n" + row.Repo.Branch);
    }
  });
  ImGui::PopStyleColor();
  restore();
  // Read on the next frame, where it decides whether the cursor still follows the open repository.
  projListKeys = res.focused;
  auto act = [&](int i) {
    // Enter can arrive with no row under the cursor, which passes -1 here.
    if (i < 0 || i >= static_cast<int>(projRows.size())) return;
    // A copy, because the action may lead to projRows being rebuilt while the path is still in
    // use.
    const projectRow row = projRows[static_cast<size_t>(i)];
    if (row.Dir)
      toggleProjectDir(row.Path);
    else
      win->openRepo(row.Path);
  };
  if (res.clicked >= 0)
    act(res.clicked);
  else if (res.submitted)
    act(projCursor);
  if (res.context >= 0) {
    // The menu stays open over many frames in which the rows can change, so it keeps its own copy
    // of the row and not an index.
    projMenuRow = projRows[static_cast<size_t>(res.context)];
    ImGui::OpenPopup("##rail-menu");
  }
  if (beginPopupInWindow("##rail-menu")) {
    if (projMenuRow.Dir)
      projectDirMenu(projMenuRow);
    else
      projectRepoMenu(projMenuRow.Repo);
    ImGui::EndPopup();
  }
}

void RepoRail::projectRailRow(ImDrawList* dl, ImVec2 min, ImVec2 max, bool current, bool collapsed, bool hovered,
                              bool cursor, const projectRow& row) {
  const designPalette& p = frame().pal;
  rowBackground(dl, min, max, current, hovered || cursor, 6);
  if (cursor) dl->AddRect(min, max, col(p.Focus), 6);
  const float h = max.y - min.y;
  if (collapsed) {
    // Only the avatar fits here, so it is centred in both directions and carries the mark for the
    // open repository.
    projectAvatar(*this, dl, ImVec2(min.x + (max.x - min.x - 28) / 2, min.y + (h - 28) / 2), row.Name, current);
    return;
  }
  // Each level of the tree indents by 12, so a row at depth 2 starts 28 from the left edge. The
  // flat list has depth 0 throughout.
  const float x = min.x + 4 + static_cast<float>(row.Depth) * 12;
  projectAvatar(*this, dl, ImVec2(x, min.y + (h - 28) / 2), row.Name, current);
  const Weight w = current ? Weight::Medium : Weight::Regular;
  const ImVec2 ts = textSize(row.Name, 11.5f, Stack::UI, w);
  // The name starts 36 in, after the avatar's 28 and a gap of 8, and is clipped so that a long one
  // doesn't run past the row.
  ImGui::PushClipRect(ImVec2(x + 36, min.y), ImVec2(max.x - 4, max.y), true);
  // Names come from the file system and may hold bytes that aren't UTF-8, so they are repaired for
  // drawing only; row.Name stays as it was.
  drawTextAt(dl, ImVec2(x + 36, min.y + (h - ts.y) / 2), base::ToValidUTF8(row.Name), 11.5f, p.Text, Stack::UI, w);
  ImGui::PopClipRect();
}

void RepoRail::projectRailDirRow(ImDrawList* dl, ImVec2 min, ImVec2 max, bool hovered, bool cursor,
                                 const projectRow& row) {
  const designPalette& p = frame().pal;
  if (hovered || cursor) dl->AddRectFilled(min, max, col(p.Hover), 6);
  const float h = max.y - min.y;
  float x = min.x + 4 + static_cast<float>(row.Depth) * 12;
  // Looked up with find and not with the index operator, which would insert an entry. That would
  // change the map's size, and with it the rows key, merely by drawing.
  const auto fold = projCollapsed.find(row.Path);
  const bool folded = fold != projCollapsed.end() && fold->second;
  drawIcon(dl, folded ? "iconChevronRight" : "iconChevronDown", ImVec2(x, min.y + (h - 12) / 2), 12,
           col(p.TextFaint));
  x += 12 + 6;
  drawIcon(dl, "iconFolder", ImVec2(x, min.y + (h - 14) / 2), 14, col(p.TextMuted));
  x += 14 + 6;
  const ImVec2 ts = textSize(row.Name, 11.5f);
  ImGui::PushClipRect(ImVec2(x, min.y), ImVec2(max.x - 4, max.y), true);
  drawTextAt(dl, ImVec2(x, min.y + (h - ts.y) / 2), base::ToValidUTF8(row.Name), 11.5f, p.TextMuted);
  ImGui::PopClipRect();
}

void RepoRail::projectDirMenu(const projectRow& row) {
  // The row holds the key with its trailing slash; the actions get the plain folder path.
  const std::string folder = projectFolderPath(row.Path);
  if (ImGui::MenuItem(locales::WorkbenchReveal().c_str())) win->revealPath(folder);
  probeLastItem("menu:" + locales::WorkbenchReveal());
  if (ImGui::MenuItem(locales::WorkbenchCopyPath().c_str())) win->copyToClipboard(folder);
  probeLastItem("menu:" + locales::WorkbenchCopyPath());
}

void RepoRail::projectRepoMenu(const model::ProjectRepo& repo) {
  const std::string path = repo.Path;
  ports::Host* host = win->windowHost();
  // The item appears only when the host can open windows. A null host gives a null result from the
  // cast, so it needs no check of its own.
  if (auto* wh = dynamic_cast<ports::WindowHost*>(host)) {
    if (ImGui::MenuItem(locales::WorkbenchOpenInNewWindow().c_str())) wh->OpenRepoInNewWindow(path);
    probeLastItem("menu:" + locales::WorkbenchOpenInNewWindow());
  }
  // Also true when a parent folder hides the repository, so the menu then offers to unhide, and
  // unhideProject finds the right entry.
  if (projectPathHidden(path, projSnap.Hidden)) {
    if (ImGui::MenuItem(locales::ProjectsUnhide().c_str())) unhideProject(path);
    probeLastItem("menu:" + locales::ProjectsUnhide());
  } else {
    if (ImGui::MenuItem(locales::ProjectsHide().c_str())) hideProject(path);
    probeLastItem("menu:" + locales::ProjectsHide());
  }
  // Worktrees are offered only on the row of the open repository, since openWorktrees is given no
  // path.
  if (railPathIsCurrent(path)) {
    if (ImGui::MenuItem(locales::WorkbenchWorktrees().c_str())) worktreesFace->openWorktrees();
    probeLastItem("menu:" + locales::WorkbenchWorktrees());
  }
  ImGui::Separator();
  if (ImGui::MenuItem(locales::WorkbenchReveal().c_str())) win->revealPath(path);
  probeLastItem("menu:" + locales::WorkbenchReveal());
  // The host is tested after the item, so the entry is drawn without one too and a click then has
  // no effect.
  if (ImGui::MenuItem(locales::WorkbenchTerminal().c_str()) && host) {
    if (Err err = host->OpenTerminal(path)) win->reportError(err);
  }
  probeLastItem("menu:" + locales::WorkbenchTerminal());
  if (ImGui::MenuItem(locales::WorkbenchCopyPath().c_str())) win->copyToClipboard(path);
  probeLastItem("menu:" + locales::WorkbenchCopyPath());
  ImGui::Separator();
  if (ImGui::MenuItem(locales::WorkbenchForgetRecent().c_str())) win->shown().forgetRecent(path);
  probeLastItem("menu:" + locales::WorkbenchForgetRecent());
}

void RepoRail::projectRailFooter(bool collapsed) {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetWindowWidth();
  // Stops 1 short of the right edge, where the rail's vertical border runs.
  dl->AddLine(ImVec2(at.x, at.y), ImVec2(at.x + w - 1, at.y), col(p.Border));
  ImGui::Dummy(ImVec2(0, 1));
  ImGui::SetCursorPosX(collapsed ? 4 : 6);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::SetCursorPosX(collapsed ? 4 : 6);
  ButtonStyle st;
  st.fill = Color{0, 0, 0, 0};
  st.hoverFill = true;
  st.hover = p.Hover;
  st.pressed = p.Hover;
  st.height = 30;
  st.padX = collapsed ? 0 : 10;
  st.radius = 6;
  // Takes off the inset at both sides, 4 each when collapsed and 6 each when expanded, so the
  // button spans the rail.
  st.minWidth = w - (collapsed ? 8 : 12);
  const std::string label = locales::ProjectsAddRepo();
  const bool clicked = buttonBox(
      "##rail-add", label, st, true,
      [&](ImVec2 o, bool draw) {
        const ImVec2 ts = textSize(label, 11.5f);
        // Expanded, the content claims the whole inner width, so that icon and label start at the
        // left padding. In a window 260 wide the button is 248 and the content 228.
        const float contentW = collapsed ? 14 : st.minWidth - 2 * st.padX;
        if (draw) {
          const float x = o.x;
          drawIcon(ImGui::GetWindowDrawList(), "iconPlus", ImVec2(x, o.y), 14, col(p.TextMuted));
          if (!collapsed) drawTextAt(ImGui::GetWindowDrawList(), ImVec2(x + 22, o.y + (14 - ts.y) / 2), label, 11.5f,
                                     p.TextMuted);
        }
        return ImVec2(contentW, 14);
      },
      collapsed ? label.c_str() : nullptr);
  if (clicked) addProjectFolder();
}

void RepoRail::paletteCommands(PaletteSink& sink) {
  // The temporary vector lives until the loop ends, so its commands can be moved into the sink
  // without a copy.
  for (paletteCommand& c : projectPaletteCommands(sink.facts().query)) sink.put(paletteSlot::Projects, std::move(c));
}

}  // namespace fq::views
