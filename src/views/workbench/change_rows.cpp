// Change rows: the status of the shown repository turned into grouped,
// sorted and filtered rows (flat or as a compacted folder tree), their
// selection, the view options and the queue width.
#include "views/workbench/workbench.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>
#include <utility>

#include "config/settings.h"

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/agent/ai_rail_face.h"
#include "views/diff/diff_view_face.h"
#include "views/repos/repo_rail_face.h"

namespace fq::views {

// Dir is tested first because folder rows fill Header too. A folder gives "dir:1:src/app", a group
// its label and a file "1:src/a.txt", so a partly staged file has two distinct keys, one in each
// group.
std::string workbenchRow::key() const {
  if (Dir) return "dir:" + Path;
  if (!Header.empty()) return Header;
  return std::to_string(Group) + ":" + Path;
}

// A folder's Path carries its group number, which changeTreeDirTip strips along the way: "1:a/b/c"
// becomes "a/b/c/" and, without the slash, "a/b/c".
std::string workbenchRow::label() const {
  if (!Dir) return Header.empty() ? Path : Header;
  std::string tip = changeTreeDirTip(Path);
  if (!tip.empty() && tip.back() == '/') tip.pop_back();
  return tip;
}

// [SECTION] Folder tree

namespace {

// Folders are found by their full path, not by walking each folder's
// children: a status of thousands of changes in one folder stays linear.
using changeTreeDirs = std::map<std::string, size_t, std::less<>>;

// The segments must be views into path itself, since a folder's full name is cut out of path by
// pointer distance. The map holds a folder's position among its parent's children rather than a
// pointer, because push_back may move the nodes. Those positions hold only while children are
// appended, so compaction and sorting have to wait for the last insert.
void insertChangeTree(changeTreeNode& root, changeTreeDirs& dirs, std::string_view path,
                      const std::vector<std::string_view>& segs, int index) {
  changeTreeNode* node = &root;
  for (size_t at = 0; at < segs.size(); ++at) {
    if (segs[at].empty()) return;
    if (at + 1 == segs.size()) {
      changeTreeNode leaf;
      leaf.seg = std::string(segs[at]);
      leaf.file = true;
      leaf.index = index;
      node->children.push_back(std::move(leaf));
      return;
    }
    // In "src/app/main.txt" the segment "app" ends 7 characters in, so its folder is "src/app".
    const std::string_view dir = path.substr(0, static_cast<size_t>(segs[at].data() + segs[at].size() - path.data()));
    auto it = dirs.find(dir);
    if (it == dirs.end()) {
      changeTreeNode d;
      d.seg = std::string(segs[at]);
      d.dir = std::string(dir);
      node->children.push_back(std::move(d));
      it = dirs.emplace(std::string(dir), node->children.size() - 1).first;
    }
    node = &node->children[it->second];
  }
}

// Children are compacted first, so the chain a, b, c closes from the bottom: b takes in c, then a
// takes in "b/c" and ends with "a/b/c" as both seg and dir. A folder holding a single file stays
// as it is, and the root is left alone because it has no row of its own.
void compactChangeTree(changeTreeNode& node, bool root) {
  for (changeTreeNode& c : node.children) compactChangeTree(c, false);
  while (!root && !node.file && node.children.size() == 1 && !node.children[0].file) {
    // The child is moved out before node.children is overwritten, because it lives inside that
    // same vector.
    changeTreeNode child = std::move(node.children[0]);
    node.seg += "/" + child.seg;
    node.dir = std::move(child.dir);
    node.children = std::move(child.children);
  }
}

void sortChangeTree(changeTreeNode& node) {
  // Files keep the group's order; folders go first, by name in byte order.
  std::stable_sort(node.children.begin(), node.children.end(), [](const changeTreeNode& a, const changeTreeNode& b) {
    if (a.file != b.file) return !a.file;
    if (a.file) return false;
    // Byte order puts upper case first: "Zeta" comes before "alpha".
    return a.seg < b.seg;
  });
  for (changeTreeNode& c : node.children) sortChangeTree(c);
}

int countChangeTreeFiles(const changeTreeNode& node) {
  int n = 0;
  for (const changeTreeNode& c : node.children) n += c.file ? 1 : countChangeTreeFiles(c);
  return n;
}

// The result is a view into the argument, so the text behind it must outlive the result.
std::string_view trimSlashes(std::string_view s) {
  while (!s.empty() && s.front() == '/') s.remove_prefix(1);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

}  // namespace

// Each leaf keeps its position in changes, which is how a row finds its change again. Positions
// out of range are skipped, and so are paths with nothing left after trimming, such as "/".
changeTreeNode buildChangeTree(const std::vector<model::Change>& changes, const std::vector<int>& indexes) {
  changeTreeNode root;
  changeTreeDirs dirs;
  for (int i : indexes) {
    if (i < 0 || static_cast<size_t>(i) >= changes.size()) continue;
    std::string path = changes[static_cast<size_t>(i)].Path;
    std::replace(path.begin(), path.end(), '\\', '/');
    const std::string_view p = trimSlashes(path);
    if (p.empty() || p == ".") continue;
    // The segments point into the local path of this round; that is enough because
    // insertChangeTree copies the text the tree keeps.
    std::vector<std::string_view> segs;
    size_t start = 0;
    for (;;) {
      const size_t slash = p.find('/', start);
      segs.push_back(p.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
    insertChangeTree(root, dirs, p, segs, i);
  }
  // Compaction changes the folder names, so sorting comes second and compares the joined ones,
  // such as "a/b/c".
  compactChangeTree(root, true);
  sortChangeTree(root);
  return root;
}

// Walks the tree depth first, so a folder's row is followed directly by its contents one level
// deeper. A folded folder keeps its full file count and hides what lies below it. File rows take
// the path from the change as stored, backslashes included, so that it still matches the status.
void appendChangeTreeRows(workbenchRows& rows, const changeTreeNode& node, const std::vector<model::Change>& changes,
                          int group, bool staged, int depth, const std::map<std::string, bool>& collapsed) {
  for (const changeTreeNode& c : node.children) {
    if (c.file) {
      if (c.index < 0 || static_cast<size_t>(c.index) >= changes.size()) continue;
      workbenchRow r;
      r.Path = changes[static_cast<size_t>(c.index)].Path;
      r.Staged = staged;
      r.Change = c.index;
      r.Group = group;
      r.Depth = depth;
      rows.push_back(std::move(r));
      continue;
    }
    workbenchRow r;
    r.Dir = true;
    r.Header = c.seg + "/";
    r.Count = countChangeTreeFiles(c);
    r.Group = group;
    // The group number in front lets the same folder be folded in one group and open in another.
    r.Path = std::to_string(group) + ":" + c.dir;
    r.Depth = depth;
    // The fold state is looked up by r.Path, so it must be read before the row is moved into the
    // list.
    const bool folded = collapsed.count(r.Path) && collapsed.at(r.Path);
    rows.push_back(std::move(r));
    if (!folded) appendChangeTreeRows(rows, c, changes, group, staged, depth + 1, collapsed);
  }
}

// [SECTION] Path helpers

std::pair<std::string, std::string> changePathParts(const std::string& path) {
  // Both kinds of slash split the path: "a\b\c\d\f" gives "a/b/c/d" and "f". A leading "./" leaves
  // no folder, so "./x" gives "" and "x".
  const size_t cut = path.find_last_of("/\\");
  if (cut == std::string::npos) return {"", path};
  std::string dir = path.substr(0, cut + 1);
  std::replace(dir.begin(), dir.end(), '\\', '/');
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (dir == ".") dir.clear();
  return {dir, path.substr(cut + 1)};
}

std::string shortenChangeDir(const std::string& raw) {
  std::string dir = raw;
  std::replace(dir.begin(), dir.end(), '\\', '/');
  const std::string_view t = trimSlashes(dir);
  if (t.empty() || t == ".") return "";
  // Keeps the last two folders: "a/b/c/d" has its last slash at 5 and the one before at 3, which
  // gives "…/c/d". The trimmed text cannot begin with a slash, so last - 1 does not wrap around.
  const size_t last = t.rfind('/');
  if (last == std::string_view::npos) return std::string(t);
  const size_t before = t.rfind('/', last - 1);
  if (last == 0 || before == std::string_view::npos) return std::string(t);
  return "…/" + std::string(t.substr(before + 1));
}

std::string changeTreeDirTip(const std::string& path) {
  // Cuts at the first colon, so colons in the folder name survive. Text without a colon, or with
  // nothing after it, comes back unchanged.
  const size_t colon = path.find(':');
  if (colon == std::string::npos || colon + 1 >= path.size()) return path;
  return path.substr(colon + 1) + "/";
}

const std::string& changeGroupLabel(int group) {
  if (group == 0) return locales::WorkbenchStaged();
  if (group == 1) return locales::WorkbenchUnstaged();
  return locales::WorkbenchConflicts();
}

// Rebuilds the whole row list from the status, the view options, the filter and the fold states.
// It drops the chosen rows but leaves gitSelected untouched, and that index may then point at
// another row; callers that keep a selection follow up with reselectGitPath.
void Workbench::syncGitRows() {
  const WindowSettings& prefs = win->settingsView();
  gitChosen.clear();
  const std::vector<model::Change>& changes = shown().gitStatus->Changes;
  std::array<std::vector<int>, 3> groups;
  for (size_t i = 0; i < changes.size(); ++i) {
    const model::Change& c = changes[i];
    const int idx = static_cast<int>(i);
    // A conflicted change goes into the conflicts group alone, even when it is flagged staged and
    // unstaged as well. A partly staged change without a conflict lands in both other groups.
    if (c.Conflict) {
      groups[2].push_back(idx);
      continue;
    }
    if (c.Unstaged && (!c.Untracked || prefs.gitShowUntracked)) groups[1].push_back(idx);
    if (c.Staged) groups[0].push_back(idx);
  }

  auto byPath = [&](int a, int b) { return changes[a].Path < changes[b].Path; };
  auto byLetter = [&](int a, int b) {
    const model::Change &x = changes[a], &y = changes[b];
    return x.StatusLetter != y.StatusLetter ? x.StatusLetter < y.StatusLetter : x.Path < y.Path;
  };
  auto byTime = [&](int a, int b) {
    const model::Change &x = changes[a], &y = changes[b];
    // Newest first, with equal times ordered by path.
    return x.ModTime != y.ModTime ? x.ModTime > y.ModTime : x.Path < y.Path;
  };
  const std::string query = base::ToLowerASCII(base::TrimSpace(gitSearch));

  workbenchRows rows;
  rows.reserve(changes.size() + 3);
  for (int g = 0; g < 3; ++g) {
    std::vector<int>& list = groups[static_cast<size_t>(g)];
    // The status arrives sorted by path, so that order needs no sort.
    if (prefs.gitSortMode == 1)
      std::stable_sort(list.begin(), list.end(), byLetter);
    else if (prefs.gitSortMode == 2)
      std::stable_sort(list.begin(), list.end(), byTime);
    else if (!std::is_sorted(list.begin(), list.end(), byPath))
      std::stable_sort(list.begin(), list.end(), byPath);
    if (!query.empty())
      std::erase_if(list, [&](int i) { return base::ToLowerASCII(changes[i].Path).find(query) == std::string::npos; });
    if (list.empty()) continue;
    workbenchRow header;
    header.Header = changeGroupLabel(g);
    // Counted after the filter and before folding, so a folded group still tells how many files
    // match.
    header.Count = static_cast<int>(list.size());
    header.Group = g;
    // The fold key of a group, "group:1", shares the map with folder keys such as "1:src" and
    // cannot collide with them.
    header.Path = "group:" + std::to_string(g);
    const bool folded = gitCollapsedDirs.count(header.Path) && gitCollapsedDirs.at(header.Path);
    rows.push_back(std::move(header));
    if (folded) continue;
    if (prefs.gitTreeMode) {
      appendChangeTreeRows(rows, buildChangeTree(changes, list), changes, g, g == 0, 0, gitCollapsedDirs);
      continue;
    }
    for (int i : list) {
      workbenchRow r;
      r.Path = changes[i].Path;
      r.Staged = g == 0;
      r.Change = i;
      r.Group = g;
      rows.push_back(std::move(r));
    }
  }
  gitRows = std::move(rows);
}

// [SECTION] Selection

void Workbench::selectGitRow(int i) {
  const workbenchRows& rows = *gitRows;
  // Group and folder rows are refused here, so a click on one leaves the shown diff as it was.
  if (i < 0 || static_cast<size_t>(i) >= rows.size() || !rows[static_cast<size_t>(i)].isFile()) return;
  const workbenchRow& r = rows[static_cast<size_t>(i)];
  // The per-file diff state (load all, folded hunks) belongs to the change it was asked for.
  if (r.Path != shown().gitSelectedPath || r.Staged != shown().gitDiffStaged) diffFace->forgetFileDiffState();
  gitSelected = i;
  shown().gitSelectedPath = r.Path;
  shown().gitDiffStaged = r.Staged;
  diffFace->clearDiffFailed();
  diffFace->loadGitDiff();
}

// With no file row left, because the list is empty or folded away, the selection, its path and the
// shown diff are all cleared.
void Workbench::selectFirstGitRow() {
  const workbenchRows& rows = *gitRows;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].isFile()) continue;
    gitSelected = static_cast<int>(i);
    shown().gitSelectedPath = rows[i].Path;
    shown().gitDiffStaged = rows[i].Staged;
    diffFace->loadGitDiff();
    return;
  }
  gitSelected = -1;
  shown().gitSelectedPath.clear();
  diffFace->clearShownDiff();
}

// Looks for the path on the same side first, then on either side, and falls back to the first file
// row. When the path is found, no diff is loaded here; the fallback does load one through
// selectFirstGitRow.
void Workbench::reselectGitPath(const std::string& path, bool staged) {
  gitSelected = -1;
  const workbenchRows& rows = *gitRows;
  int found = -1;
  for (size_t i = 0; i < rows.size() && found < 0; ++i)
    if (rows[i].isFile() && rows[i].Path == path && rows[i].Staged == staged) found = static_cast<int>(i);
  for (size_t i = 0; i < rows.size() && found < 0; ++i)
    if (rows[i].isFile() && rows[i].Path == path) found = static_cast<int>(i);
  if (found < 0) {
    selectFirstGitRow();
    return;
  }
  const workbenchRow& r = rows[static_cast<size_t>(found)];
  gitSelected = found;
  shown().gitSelectedPath = r.Path;
  shown().gitDiffStaged = r.Staged;
}


void Workbench::showGitChange(const std::string& path, bool staged) {
  setShownWorkbenchTab(WorkbenchTab::Changes);
  shown().gitDiffStaged = staged;
  syncGitRows();
  reselectGitPath(path, staged);
  // A different path here means that the fallback ran and has already loaded its own diff.
  if (shown().gitSelectedPath == path) diffFace->loadGitDiff();
}

void Workbench::showReviewedChange(const std::string& path, bool staged) {
  setShownWorkbenchTab(WorkbenchTab::Changes);
  reselectGitPath(path, staged);
  // The review names exactly this side of this path, also when the rows
  // no longer hold it.
  shown().gitSelectedPath = path;
  shown().gitDiffStaged = staged;
  diffFace->loadGitDiffFromStart();
}

void Workbench::restoreSelectedChange() {
  if (restoreSelectedPath.empty()) return;
  // Taking the path out empties the member, so the restore is tried once. A path no longer in the
  // status is dropped, and a partly staged file opens on its staged side.
  const std::string path = std::exchange(restoreSelectedPath, std::string());
  for (const model::Change& c : shown().gitStatus->Changes) {
    if (c.Path != path) continue;
    shown().gitSelectedPath = path;
    shown().gitDiffStaged = c.Staged;
    diffFace->loadGitDiff();
    return;
  }
}

// [SECTION] View options

namespace {

// Sort mode and tree mode are written together, so a change to one also saves the current value of
// the other.
Err persistChangesLayout(config::Settings& s, int64_t sort, bool tree) {
  s.Git.ChangesSortMode = sort;
  s.Git.ChangesTreeMode = tree;
  return nullptr;
}

}  // namespace

void Workbench::setGitSortMode(int mode) {
  WindowSettings& prefs = win->settingsView();
  if (prefs.gitSortMode == mode) return;
  // Path and side are remembered because they identify the file across the rebuild, while its row
  // index does not.
  const std::string path = shown().gitSelectedPath;
  const bool staged = shown().gitDiffStaged;
  prefs.gitSortMode = mode;
  win->updateSettings([sort = prefs.gitSortMode, tree = prefs.gitTreeMode](config::Settings& s) {
    return persistChangesLayout(s, sort, tree);
  });
  syncGitRows();
  reselectGitPath(path, staged);
  win->redraw();
}

void Workbench::setGitTreeMode(bool tree) {
  WindowSettings& prefs = win->settingsView();
  if (prefs.gitTreeMode == tree) return;
  const std::string path = shown().gitSelectedPath;
  const bool staged = shown().gitDiffStaged;
  prefs.gitTreeMode = tree;
  win->updateSettings([sort = prefs.gitSortMode, tree](config::Settings& s) { return persistChangesLayout(s, sort, tree); });
  syncGitRows();
  reselectGitPath(path, staged);
  win->redraw();
}

// A key seen for the first time is inserted as false, so the first toggle folds. The key may refer
// to a Path inside the current rows, as it does when changesList calls this, so it is used before
// syncGitRows replaces them.
void Workbench::toggleCollapsedDir(const std::string& key) {
  bool& folded = gitCollapsedDirs[key];
  folded = !folded;
  const std::string path = shown().gitSelectedPath;
  const bool staged = shown().gitDiffStaged;
  syncGitRows();
  reselectGitPath(path, staged);
  win->redraw();
}

// [SECTION] Queue width

namespace {

// The width the viewer leaves the queue: W − R less the page's padding, the
// splitter and the viewer's minimum, less the inline AI rail in wide windows.
float queueRoom(float W, float R, bool aiRail) {
  // With W = 1340, R = 0 and the AI rail open this gives 1340 - 308 - 330 = 702. A window too
  // small for everything still leaves the queue its minimum.
  float m = W - R - 20 - 8 - 280;
  if (W >= 1280 && aiRail) m -= 330;
  return std::max(m, kQueueMinWidth);
}

}  // namespace

// Limits the width for this window without touching workbenchWidth, so the wider queue returns
// when the window grows. If the repository rail takes up all of W, only the fixed bounds apply.
float Workbench::displayedQueueWidth(float W) const {
  const float R = repoRailFace->width();
  const float w = std::clamp(workbenchWidth, kQueueMinWidth, kQueueMaxWidth);
  if (W - R <= 0) return w;
  float out = std::min(w, queueRoom(W, R, aiRailFace->aiRailShown()));
  if (W - R < 1024 && out > 260) out = 260;
  return out;
}

void Workbench::setQueueWidth(bool persist, float v, float W) {
  const float R = repoRailFace->width();
  float w = std::clamp(v, kQueueMinWidth, kQueueMaxWidth);
  if (W - R > 0) {
    w = std::min(w, queueRoom(W, R, aiRailFace->aiRailShown()));
    if (W - R < 1024 && w > 260) w = 260;
  }
  // Unlike displayedQueueWidth, this stores the limited width. Drag steps pass persist as false
  // and change the member alone; the settings are written when persist is set and the value
  // differs.
  workbenchWidth = w;
  if (persist && w != win->storedSettings().Git.QueueWidth)
    win->updateSettings([w](config::Settings& s) -> Err {
      s.Git.QueueWidth = w;
      return nullptr;
    });
}

// [SECTION] The list binding

SelectListBinding Workbench::gitListBinding() {
  // The rows' functions hold their snapshot, so the choice can keep a run.
  return {&gitSelected, nullptr, &gitListAnchor, &gitChosen};
}

SelectListRows Workbench::gitListRows() const {
  // The list widget copies this record each frame; the rows stay shared.
  const Shared<workbenchRows> rows = gitRows;
  SelectListRows out;
  out.count = rows->size();
  // Each function shares ownership of the rows it was made with, so an index keeps its meaning
  // after syncGitRows has put a new list in place.
  out.key = [rows](size_t i) { return i < rows->size() ? (*rows)[i].key() : std::to_string(i); };
  out.label = [rows](size_t i) { return i < rows->size() ? (*rows)[i].label() : std::string(); };
  // Folder rows have a Header as well but are not list headers, so only group rows count here.
  out.header = [rows](size_t i) { return i < rows->size() && !(*rows)[i].Header.empty() && !(*rows)[i].Dir; };
  return out;
}

}  // namespace fq::views
