// The Files tab's tree: its state rules, folder listings with their stale
// drops and parking, the flattening into rows, status letters, and drawing.
#include "views/files/files_browser.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include <imgui.h>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/icons.h"
#include "views/ui/select_list.h"
#include "views/ui/row_menu.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] Rules

namespace {

// Walks depth first and writes a folder's row just before the rows beneath it, each one level
// deeper. refreshFilesTreeRows relies on this order to find where a folder's block ends. A folder
// with no listing yet adds nothing.
void walkFilesTree(const filesChildrenMap& children, const std::map<std::string, bool>& expanded, const std::string& dir,
               int depth, std::vector<fileTreeRow>& out) {
  auto it = children.find(dir);
  if (it == children.end()) return;
  for (const model::FileEntry& e : it->second) {
    out.push_back({e.Path, e.Name, e.Dir, depth, e.Symlink});
    if (!e.Dir) continue;
    auto open = expanded.find(e.Path);
    // A folder missing from the map counts as closed. One marked open inside a closed folder keeps
    // its mark but gets no rows, because the walk stops at the closed one.
    if (open != expanded.end() && open->second) walkFilesTree(children, expanded, e.Path, depth + 1, out);
  }
}

// True for dir itself and for what lies beneath it. The slash test keeps "src2/a" out of "src",
// since the character at index 3 is '2', and the size test must come first so that this index
// exists.
bool filesUnder(std::string_view path, std::string_view dir) {
  return path == dir || (path.size() > dir.size() && base::HasPrefix(path, dir) && path[dir.size()] == '/');
}

}  // namespace

std::vector<fileTreeRow> flattenFilesTree(const filesChildrenMap& children,
                                          const std::map<std::string, bool>& expanded) {
  std::vector<fileTreeRow> out;
  walkFilesTree(children, expanded, "", 0, out);
  return out;
}

// Swaps only the block of rows under dir, so the other rows must already match the maps. The empty
// path is the top folder, which has no row of its own, so it needs a full flattening.
void refreshFilesTreeRows(std::vector<fileTreeRow>& rows, const filesChildrenMap& children,
                          const std::map<std::string, bool>& expanded, const std::string& dir) {
  if (dir.empty()) {
    rows = flattenFilesTree(children, expanded);
    return;
  }
  const auto at = std::find_if(rows.begin(), rows.end(), [&](const fileTreeRow& r) { return r.Dir && r.Path == dir; });
  // No row: a collapsed folder above it hides all of it.
  if (at == rows.end()) return;
  const int depth = at->Depth;
  // The block ends at the first row no deeper than the folder. With depths 0, 1, 2, 1, 0 and the
  // folder at index 0, rows 1 to 3 are replaced and row 4 stays.
  const auto end = std::find_if(at + 1, rows.end(), [depth](const fileTreeRow& r) { return r.Depth <= depth; });
  std::vector<fileTreeRow> under;
  // For a closed folder this list stays empty, so the steps below just remove the old block.
  if (auto open = expanded.find(dir); open != expanded.end() && open->second)
    walkFilesTree(children, expanded, dir, depth + 1, under);
  const auto from = rows.erase(at + 1, end);
  rows.insert(from, std::make_move_iterator(under.begin()), std::make_move_iterator(under.end()));
}

// Gives each changed file its letter and hands a letter to every folder above it. A file's own
// letter overwrites what was stored, while a folder keeps the first letter it received, so the
// order of the changes decides what a mixed folder shows.
std::map<std::string, std::string> filesBadgesFrom(
    const std::vector<model::Change>& changes,
    const std::function<std::optional<std::string>(const std::string&)>& toTree) {
  std::map<std::string, std::string> out;
  for (const model::Change& c : changes) {
    // Without a converter, the paths are taken as tree paths already. A converter answers nullopt
    // for a change outside the opened folder, and that change is skipped.
    std::optional<std::string> path = toTree ? toTree(c.Path) : std::optional<std::string>(c.Path);
    if (!path || path->empty()) continue;
    const std::string letter = c.Conflict ? "U" : (!c.StatusLetter.empty() ? c.StatusLetter : "M");
    out[*path] = letter;
    // For "src/a/x.cpp" this marks "src/a" and then "src". Stopping at index 0 skips a leading
    // slash and keeps at - 1 from wrapping around.
    for (size_t at = path->rfind('/'); at != std::string::npos && at > 0; at = path->rfind('/', at - 1))
      out.try_emplace(path->substr(0, at), letter);
  }
  return out;
}

// Depth 3 gives 40 pixels. Depth 10 would give 124 and is held at 120, so deeper rows share one
// indent and the name keeps some room.
float filesRowInset(int depth) { return std::min(4.f + 12.f * static_cast<float>(std::max(depth, 0)), 120.f); }

// The opened folder's path below the git root, without a slash at its start. With GitRoot
// "/w/repo" and Root "/w/repo/src/app" it is "src/app". Empty means no conversion is done: the two
// are equal, one is unknown, or Root does not lie under GitRoot.
std::string filesTreePrefix(const model::Repo& repo) {
  if (repo.GitRoot.empty() || repo.Root.empty()) return "";
  const std::string root = base::CleanPath(repo.Root), top = base::CleanPath(repo.GitRoot);
  if (root == top) return "";
  // The closing slash keeps "/w/repo2" from passing as a folder inside "/w/repo". A root of "/"
  // already ends in one and must not get a second.
  const std::string lead = top == "/" ? top : top + "/";
  if (!base::HasPrefix(root, lead)) return "";
  return root.substr(lead.size());
}

// With the prefix "src/app", "src/app/main.cpp" becomes "main.cpp". "src/apple.cpp" fails the
// slash test, and "src/app" itself is too short, so both give nullopt.
std::optional<std::string> treePathFromGit(const model::Repo& repo, const std::string& gitPath) {
  const std::string prefix = filesTreePrefix(repo);
  if (prefix.empty()) return gitPath;
  if (gitPath.size() <= prefix.size() + 1 || !base::HasPrefix(gitPath, prefix) || gitPath[prefix.size()] != '/')
    return std::nullopt;
  return gitPath.substr(prefix.size() + 1);
}

// The reverse of treePathFromGit. An empty tree path stands for the opened folder, which git knows
// by the prefix alone.
std::string gitPathFromTree(const model::Repo& repo, const std::string& treePath) {
  const std::string prefix = filesTreePrefix(repo);
  if (prefix.empty()) return treePath;
  return treePath.empty() ? prefix : prefix + "/" + treePath;
}

// Fills every form of a file's path from whichever one is given, and treePath wins when both are.
// If both are empty, the result is empty too. TreePath left empty while GitPath is set marks a
// file outside the opened folder.
filesShownFile filesShownFor(const model::Repo& repo, const std::string& treePath, const std::string& gitPath) {
  filesShownFile s;
  if (!treePath.empty()) {
    s.Path = s.TreePath = treePath;
    s.GitPath = gitPathFromTree(repo, treePath);
    s.Abs = filesJoinRoot(repo.Root, treePath);
    return s;
  }
  if (gitPath.empty()) return s;
  s.GitPath = gitPath;
  // Git paths count from the git root, not from the opened folder, so the absolute path is joined
  // there. Root steps in when no git root is known.
  s.Abs = filesJoinRoot(repo.GitRoot.empty() ? repo.Root : repo.GitRoot, gitPath);
  if (std::optional<std::string> tree = treePathFromGit(repo, gitPath)) {
    s.Path = s.TreePath = *tree;
    return s;
  }
  // Named from the opened folder, as every other path of the tab is.
  const std::string prefix = filesTreePrefix(repo);
  // One step up for each folder in the prefix. "src/app" has one slash, so the depth is 2 and
  // "README.md" is shown as "../../README.md". The prefix cannot be empty here, as treePathFromGit
  // would have answered above.
  const auto depth = std::count(prefix.begin(), prefix.end(), '/') + 1;
  for (long i = 0; i < depth; ++i) s.Path += "../";
  s.Path += gitPath;
  return s;
}

// Lists the folders above a path, outermost first and without the path itself: "a/b/c.txt" gives
// "a" and "a/b". A leading slash adds no empty entry.
std::vector<std::string> filesAncestors(std::string_view path) {
  std::vector<std::string> out;
  for (size_t at = path.find('/'); at != std::string_view::npos; at = path.find('/', at + 1))
    if (at > 0) out.emplace_back(path.substr(0, at));
  return out;
}

// An empty path gives the root unchanged, and an empty root gives the path unchanged rather than
// one that starts with a slash.
std::string filesJoinRoot(const std::string& root, const std::string& path) {
  if (path.empty()) return root;
  if (root.empty() || root.back() == '/') return root + path;
  return root + "/" + path;
}

bool filesIsImagePath(std::string_view path) { return model::IsImagePath(path); }

// [SECTION] State

void FilesBrowser::ensureFilesState() {
  filesStateReady = true;
  // The stored search mode is read only once, so later calls, which come with nearly every tree
  // operation, do not overwrite the mode in use.
  if (filesSearchModeLoaded) return;
  filesSearchModeLoaded = true;
  filesSearchContent = win->storedSettings().Git.FilesSearchMode == 1;
}

// Each handle is emptied before it is called, so a second call, even one made from within the
// cancel, finds nothing left to cancel.
void FilesBrowser::cancelFilesPreview() {
  if (CancelFunc c = std::exchange(filesPreviewCancel, nullptr)) c();
  if (CancelFunc c = std::exchange(filesHighlightCancel, nullptr)) c();
}

// Leaves the selection, the image and the preview line alone. selectFilesRow and
// previewRestoredSelection reset the image and the line themselves.
void FilesBrowser::clearFilesPreview() {
  cancelFilesPreview();
  filesPreview = {};
  filesPreviewGitPath.clear();
  filesPreviewLoading = false;
  filesPreviewDeleted = false;
  filesTextSel.clear();
  ++filesPreviewSeq;
}

// Returns the tab to an empty tree but leaves filesRepoID to the caller. The raised generation
// makes listings still out fail their check when they land.
void FilesBrowser::resetFilesState() {
  ++filesTreeGen;
  filesRows.clear();
  filesSelected = -1;
  filesSelectedPath.clear();
  filesSelectedDir = false;
  filesPreviewGitPath.clear();
  filesExpanded = {};
  filesChildren = {};
  filesDirLoading = {};
  filesLoading = false;
  filesPreview = {};
  filesPreviewDeleted = false;
  filesPreviewLoading = false;
  filesPreviewLine = 0;
  filesPreviewScroll = false;
  filesTextSel.clear();
  filesQuery.clear();
  filesMatches.clear();
  filesMatchSelected = -1;
  filesSearchLoading = false;
  filesSearchFailed = false;
  filesSearchError.clear();
  filesSearchFiles = 0;
  filesSearchTruncated = false;
  // Equal counters mean that no search is owed. saveFilesSession reads a difference between them
  // as a search still due.
  filesSearchDone = filesSearchWanted;
  filesSearchWake.reset();
  filesTreeTruncated = false;
  filesClipboard.clear();
  filesClipboardCut = false;
  dropFilesFollow();
  if (CancelFunc c = std::exchange(filesSearchCancel, nullptr)) c();
  cancelFilesPreview();
}

// Reads the whole tree again and keeps the expanded folders when the repository is the same one. A
// missing root or a bare repository leaves the tab empty.
void FilesBrowser::reloadFilesRoot() {
  const model::Repo& repo = win->shownRepo();
  if (repo.Root.empty()) {
    resetFilesState();
    filesRepoID.clear();
    return;
  }
  // loadFilesDir refuses to run while a repository is opening, so going on would empty the tree
  // with no read under way to fill it.
  if (win->repoOpening()) return;
  if (repo.Bare) {
    resetFilesState();
    filesRepoID = repo.ID;
    return;
  }
  ensureFilesState();
  if (!win->svc().Files) {
    filesLoading = false;
    return;
  }
  if (filesRepoID != repo.ID) {
    // Folders expanded in another repository are never carried over.
    resetFilesState();
    ensureFilesState();
    filesRepoID = repo.ID;
  }
  // Must come before the loadFilesDir calls, which remember this number. Answers to earlier
  // listings then no longer match and are dropped.
  ++filesTreeGen;
  // Everything is read afresh: a round or a notice waiting is answered by this.
  dropFilesFollow();
  filesChildren = {};
  filesDirLoading = {};
  filesTreeTruncated = false;
  filesLoading = true;
  loadFilesDir("");
  // Open folders are requested along with the top one, so a child may land before its parent. Its
  // entries are stored without rows, and the parent's later walk picks them up.
  for (const auto& [dir, open] : filesExpanded)
    if (open && !dir.empty()) loadFilesDir(dir);
  // Usually leaves no rows until the listings land. filesLoading is true while they are out, which
  // makes placeFilesSelection keep the selected path.
  rebuildFilesRows();
}

void FilesBrowser::loadFilesDir(const std::string& dir) {
  std::shared_ptr<ports::FilesAPI> files = win->svc().Files;
  const model::Repo& repo = win->shownRepo();
  if (!files || repo.Root.empty() || win->repoOpening()) return;
  ensureFilesState();
  // One request per folder at a time. The mark is cleared when the answer lands or when the whole
  // map is reset.
  if (filesDirLoading.count(dir)) return;
  const uint64_t gen = filesTreeGen;
  const std::string id = repo.ID;
  filesDirLoading[dir] = true;
  filesLoading = true;
  // No repository option: a listing for a repository no longer shown is parked, not dropped.
  win->background<model::FileListing>(
      "files.list", {.quiet = true},
      [files, id, dir](const ctx::Context& c) { return files->List(c, id, dir); },
      // The top folder's listing is the read of the tree as a whole.
      [this, gen, id, dir, read = dir.empty() ? win->shown().reading(Scope::Files) : ShownRepo::Read{}](
          Result<model::FileListing> got) {
        // Comes before all the returns below, so stale, failed and parked answers pass through it
        // as well. For folders other than the top one, read is an empty value.
        const auto landed = win->shown().landed(read);
        if (id == win->shownRepo().ID) {
          // The loading mark is left alone here: a newer generation may have its own request out
          // for the same folder, and erasing the mark would count that one as finished.
          if (gen != filesTreeGen || win->repoOpening()) return;
          // The mark has to go before the two steps that depend on it: filesLoading is worked out
          // from what remains, and followIfQueued waits for the map to be empty.
          filesDirLoading.erase(dir);
          filesLoading = !filesDirLoading.empty();
          if (!got.ok()) {
            if (apperr::Is(got.error(), apperr::Kind::Cancelled)) return followIfQueued();
            win->reportError(got.error());
            // Even without new entries the selection must be placed again, because filesLoading
            // may just have turned false and a path not found in the rows can now be let go.
            rebuildFilesRows();
            win->redraw();
            return followIfQueued();
          }
          filesChildren[dir] = std::move(got->Entries);
          if (got->Truncated) filesTreeTruncated = true;
          refreshFilesDirRows(dir);
          win->redraw();
          return followIfQueued();
        }
        if (!got.ok()) return;
        // The user has moved to another repository, so the entries go into the saved state of the
        // one they belong to. The loading mark goes too, or loadFilesDir would skip this folder
        // after the restore.
        win->patchSession(id, [&](repoSessionMemory& m) {
          m.FilesDirLoading.erase(dir);
          m.FilesChildren[dir] = std::move(got->Entries);
          m.FilesLoading = !m.FilesDirLoading.empty();
          if (got->Truncated) m.FilesTreeTruncated = true;
        });
      });
}

// Lists the top folder and the open folders again after a change on disk. It runs only while the
// Files tab shows a working tree that is already loaded for this repository.
void FilesBrowser::followOutsideChanges() {
  const model::Repo& repo = win->shownRepo();
  if (workbenchFace->shownWorkbenchTab() != WorkbenchTab::Files || !win->svc().Files || repo.Root.empty() || repo.Bare || win->repoOpening() ||
      filesRepoID != repo.ID)
    return;
  // A listing already out may have been read before the change: one round after it, whatever came meanwhile.
  if (filesFollowOut > 0 || !filesDirLoading.empty()) {
    // Any number of notices during a round set the same flag, so they cost one further round,
    // started by followIfQueued.
    filesFollowQueued = true;
    return;
  }
  filesFollowQueued = false;
  // Folders listed but collapsed are read when expanded again rather than now.
  std::vector<std::string> dirs{""};
  // The top folder is never dropped, although it has no entry of its own in filesExpanded.
  // Dropping a closed folder's entries is what makes toggleFilesDir read it again, since that
  // looks for a stored listing.
  for (auto it = filesChildren.begin(); it != filesChildren.end();) {
    auto open = filesExpanded.find(it->first);
    if (it->first.empty() || (open != filesExpanded.end() && open->second)) {
      if (!it->first.empty()) dirs.push_back(it->first);
      ++it;
      continue;
    }
    it = filesChildren.erase(it);
  }
  // No listing of an earlier round is counted at this point, so the new number only has to tell
  // this round's answers from late ones.
  ++filesFollowRound;
  for (const std::string& dir : dirs) relistFilesDir(dir);
}

// Unlike loadFilesDir, the rows shown stay until each folder's new listing
// replaces them, and nothing counts as loading: churn outside must not blink
// the tree or the preview's placeholder.
void FilesBrowser::relistFilesDir(const std::string& dir) {
  std::shared_ptr<ports::FilesAPI> files = win->svc().Files;
  const uint64_t round = filesFollowRound, gen = filesTreeGen;
  const std::string id = win->shownRepo().ID;
  ++filesFollowOut;
  win->background<model::FileListing>(
      "files.list", {.quiet = true, .awaited = false},
      [files, id, dir](const ctx::Context& c) { return files->List(c, id, dir); },
      [this, round, gen, id, dir](Result<model::FileListing> got) {
        // Must come before the count goes down. dropFilesFollow has already zeroed the count for
        // older rounds, so a late answer would otherwise be taken off a round it does not belong
        // to.
        if (round != filesFollowRound) return;
        --filesFollowOut;
        // An answer for an older generation or another repository changes nothing in the tree, but
        // it has been counted off above so that the round can still end.
        if (gen == filesTreeGen && id == win->shownRepo().ID && !win->repoOpening()) {
          if (got.ok()) {
            filesChildren[dir] = std::move(got->Entries);
            if (got->Truncated) filesTreeTruncated = true;
          } else if (apperr::Is(got.error(), apperr::Kind::NotFound) && !dir.empty()) {
            // Removed outside: the folder is gone from its parent's listing too.
            filesChildren.erase(dir);
            // Without its mark the folder is not asked for again in the next round, and it comes
            // back closed if it is created anew.
            filesExpanded.erase(dir);
          }
          // Other failures keep what was listed without a banner nobody asked
          // for; the next notice reads the folder again.
          refreshFilesDirRows(dir);
          win->redraw();
        }
        // Called for each answer, but it acts only on the last. With three listings out, the first
        // two leave counts of 2 and 1, and the third leaves 0.
        followIfQueued();
      });
}

// Does not cancel the requests. Raising the round number is enough, because relistFilesDir ignores
// answers that carry an older one.
void FilesBrowser::dropFilesFollow() {
  ++filesFollowRound;
  filesFollowOut = 0;
  filesFollowQueued = false;
}

void FilesBrowser::followIfQueued() {
  if (filesFollowQueued && filesFollowOut == 0 && filesDirLoading.empty()) followOutsideChanges();
}

void FilesBrowser::rebuildFilesRows() {
  ensureFilesState();
  filesRows = flattenFilesTree(filesChildren, filesExpanded);
  // Needed after every change to filesRows, since filesSelected is an index and may now point at a
  // different row.
  placeFilesSelection();
}

// A folder's change costs its own rows: the tree may hold a hundred thousand,
// and the interface thread copied every one of them for each listing that
// landed and each folder opened or closed.
void FilesBrowser::refreshFilesDirRows(const std::string& dir) {
  ensureFilesState();
  refreshFilesTreeRows(filesRows, filesChildren, filesExpanded, dir);
  placeFilesSelection();
}

// The path is the lasting selection and the index is worked out from it. The folder flag is read
// again as well, since a path may have turned from a file into a folder.
void FilesBrowser::placeFilesSelection() {
  filesSelected = -1;
  for (size_t i = 0; i < filesRows.size(); ++i) {
    if (filesRows[i].Path != filesSelectedPath) continue;
    filesSelected = static_cast<int>(i);
    filesSelectedDir = filesRows[i].Dir;
    break;
  }
  // A selection inside a folder still loading reappears when the folder arrives.
  if (filesSelected < 0 && !filesLoading) {
    // A file gone from the tree takes its preview along, unless that preview
    // is still on its way or is what is left of it (its committed text).
    if (!filesSelectedPath.empty() && !filesSelectedDir && !filesPreviewLoading && !filesPreviewDeleted)
      filesPreviewGitPath.clear();
    filesSelectedPath.clear();
    filesSelectedDir = false;
  }
}

// Closing removes only this folder's mark. Folders inside keep theirs, so they are open again when
// this one is.
void FilesBrowser::toggleFilesDir(const std::string& dir) {
  ensureFilesState();
  auto it = filesExpanded.find(dir);
  if (it != filesExpanded.end() && it->second) {
    filesExpanded.erase(it);
    // No hidden file stays selected.
    if (!filesSelectedPath.empty() && filesUnder(filesSelectedPath, dir)) {
      // The selection moves up to the folder being closed. filesUnder also accepts the folder
      // itself, so closing a selected folder keeps it selected and still clears the preview.
      filesSelectedPath = dir;
      filesSelectedDir = true;
      clearFilesPreview();
    }
  } else {
    filesExpanded[dir] = true;
    // A listing kept from before is shown at once. Otherwise the folder opens with no rows beneath
    // it until the answer refreshes it.
    if (!filesChildren.count(dir)) loadFilesDir(dir);
  }
  refreshFilesDirRows(dir);
  win->redraw();
}

void FilesBrowser::selectFilesRow(int index) {
  if (index < 0 || index >= static_cast<int>(filesRows.size())) return;
  filesSelected = index;
  // A copy, so the calls below may change filesRows without affecting it.
  const fileTreeRow row = filesRows[static_cast<size_t>(index)];
  filesSelectedPath = row.Path;
  filesSelectedDir = row.Dir;
  if (row.Dir) {
    clearFilesPreview();
    filesPreviewLine = 0;
    filesImage.reset();
    filesImageTooLarge = false;
    return;
  }
  workbenchFace->closeCompactQueue();
  loadFilesPreviewFrom(row.Path, 0, false);
}

// Selects the row under the menu as well as noting its path. The menu needs both: some entries
// receive filesMenuPath, while others, such as rename and duplicate, are called without a path.
void FilesBrowser::openFilesRowMenu(int index) {
  if (index < 0 || index >= static_cast<int>(filesRows.size())) return;
  const fileTreeRow row = filesRows[static_cast<size_t>(index)];
  filesMenuPath = row.Path;
  filesMenuDir = row.Dir;
  // The preview's header follows the selection, so its body must too.
  if (row.Path != filesSelectedPath || row.Dir != filesSelectedDir) {
    selectFilesRow(index);
    return;
  }
  filesSelected = index;
}

void FilesBrowser::ensureFilesBadges() {
  const model::Worktree& st = win->shown().status();
  // Building the map visits every change and its parent folders, so it is done once per scan. The
  // flag forces a build the first time and after a restore, whatever the scan time says.
  if (filesBadgesBuilt && filesBadgesAt == st.ScannedAt) return;
  const model::Repo& repo = win->shownRepo();
  filesBadges = filesBadgesFrom(st.Changes, [&repo](const std::string& p) { return treePathFromGit(repo, p); });
  filesBadgesBuilt = true;
  filesBadgesAt = st.ScannedAt;
}

std::string FilesBrowser::filesBadge(const std::string& path) const {
  auto it = filesBadges.find(path);
  return it == filesBadges.end() ? std::string() : it->second;
}

bool FilesBrowser::filesPathCut(const std::string& path) const {
  return filesClipboardCut && std::find(filesClipboard.begin(), filesClipboard.end(), path) != filesClipboard.end();
}

void FilesBrowser::copyFilesPath(const std::string& path) { win->copyToClipboard(path); }

void FilesBrowser::revealFilesPath(const std::string& path) {
  if (ports::Host* h = win->windowHost()) h->Reveal(filesJoinRoot(win->shownRepo().Root, path));
}

// Copies the tree and search state for a later return to this repository. The preview is not kept:
// previewRestoredSelection loads it again from the selected path.
void FilesBrowser::saveFilesSession(repoSessionMemory& m) const {
  m.FilesRepoID = filesRepoID;
  m.FilesRows = filesRows;
  m.FilesSelected = filesSelected;
  m.FilesSelectedPath = filesSelectedPath;
  m.FilesSelectedDir = filesSelectedDir;
  m.FilesExpanded = filesExpanded;
  m.FilesChildren = filesChildren;
  m.FilesDirLoading = filesDirLoading;
  m.FilesBadges = filesBadges;
  m.FilesLoading = filesLoading;
  m.FilesTreeTruncated = filesTreeTruncated;
  m.FilesTreeGen = filesTreeGen;
  m.FilesQuery = filesQuery;
  m.FilesMatches = filesMatches;
  m.FilesSearchFiles = filesSearchFiles;
  m.FilesSearchTruncated = filesSearchTruncated;
  m.FilesMatchSelected = filesMatchSelected;
  m.FilesSearchDue = filesSearchLoading || filesSearchDone != filesSearchWanted;
}

void FilesBrowser::restoreFilesSession(const repoSessionMemory& m) {
  filesRepoID = m.FilesRepoID;
  filesRows = m.FilesRows;
  filesSelected = m.FilesSelected;
  filesSelectedPath = m.FilesSelectedPath;
  filesSelectedDir = m.FilesSelectedDir;
  filesExpanded = m.FilesExpanded;
  filesChildren = m.FilesChildren;
  filesDirLoading = m.FilesDirLoading;
  filesBadges = m.FilesBadges;
  // Taken from another scan: read again on the next frame that shows them.
  filesBadgesBuilt = false;
  filesLoading = m.FilesLoading;
  filesTreeTruncated = m.FilesTreeTruncated;
  // The saved number returns with the tree, so a listing sent before the switch still passes the
  // check in loadFilesDir if it lands after the return.
  filesTreeGen = m.FilesTreeGen;
  // The round number is not part of the session. Raising it here keeps follow-up answers for the
  // previous repository from being counted in this one.
  dropFilesFollow();
  // The search of the repository left behind ends here; its answer would
  // name that repository's files.
  if (CancelFunc c = std::exchange(filesSearchCancel, nullptr)) c();
  ++filesSearchSeq;
  filesQuery = m.FilesQuery;
  filesMatches = m.FilesMatches;
  filesSearchFiles = m.FilesSearchFiles;
  filesSearchTruncated = m.FilesSearchTruncated;
  filesMatchSelected = m.FilesMatchSelected;
  filesMatchTopsSeq = ~uint64_t{0};
  filesMenuHit = {};
  filesSearchFailed = false;
  filesSearchError.clear();
  filesSearchLoading = m.FilesSearchDue;
  filesSearchWake.reset();
  filesSearchDone = filesSearchWanted;
  // One that had not answered runs again at once, without a new pause.
  if (m.FilesSearchDue) {
    // Puts the wanted number one ahead of the done number, which marks a search as owed. If both
    // were 7, wanted is now 8.
    ++filesSearchWanted;
    filesSearchAt = {};
  }
}

void FilesBrowser::previewRestoredSelection() {
  clearFilesPreview();
  filesPreviewLine = 0;
  filesImage.reset();
  filesImageTooLarge = false;
  if (!filesSelectedPath.empty() && !filesSelectedDir) loadFilesPreviewFrom(filesSelectedPath, 0, false);
}

// [SECTION] Drawing

namespace {

constexpr float kFilesRowHeight = 26;

// Letters not named here, "M" among them, get the muted colour.
Color filesBadgeColor(const std::string& letter, const Theme& th, const designPalette& p) {
  if (letter == "D") return th.Danger;
  if (letter == "R") return th.Accent;
  if (letter == "U") return th.Warning;
  if (letter == "?" || letter == "A") return th.Success;
  return p.TextMuted;
}

}  // namespace

void FilesBrowser::filesTreeRow(const fileTreeRow& row, bool selected, float width) {
  (void)width;
  const designPalette& p = frame().pal;
  const Theme& th = frame().theme;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const ImVec2 max(min.x + width, min.y + kFilesRowHeight);
  if (selected) dl->AddRectFilled(min, max, col(p.Hover), 4);
  const float mid = (min.y + max.y) / 2;
  float x = min.x + filesRowInset(row.Depth);
  if (row.Dir) {
    ImGui::SetCursorScreenPos(ImVec2(x, mid - 8));
    ImGui::PushID("chevron");
    // Toggled once the list is drawn: the rows are rebuilt by it.
    if (ImGui::InvisibleButton("##chevron", ImVec2(16, 16))) filesToggleWanted = row.Path;
    ImGui::PopID();
    // Dear ImGui's hover test refers to the last item submitted, so it has to follow the button
    // before any other item is added.
    if (ImGui::IsItemHovered()) dl->AddRectFilled(ImVec2(x, mid - 8), ImVec2(x + 16, mid + 8), col(p.ChromeAlt), 3);
    auto open = filesExpanded.find(row.Path);
    const bool expanded = open != filesExpanded.end() && open->second;
    drawIcon(dl, expanded ? "iconChevronDown" : "iconChevronRight", ImVec2(x + 2, mid - 6), 12, col(p.TextFaint));
  }
  // Files take this step too, although they have no chevron, so icons and names at one depth line
  // up.
  x += 16 + 5;
  drawIcon(dl, row.Dir ? "iconFolder" : "iconFile", ImVec2(x, mid - 7), 14, col(row.Dir ? p.TextMuted : p.TextFaint));
  x += 14 + 5;
  const std::string badge = filesBadge(row.Path);
  const float badgeW = badge.empty() ? 0 : textSize(badge, 9.5f, Stack::Mono).x + 5;
  const float linkW = row.Symlink ? 11 + 5 : 0;
  // The name gives way to the badge and the link icon. The lower bound keeps the clip area from
  // turning inside out when the row is too narrow.
  const float nameEnd = std::max(x, max.x - 6 - badgeW - linkW);
  dl->PushClipRect(ImVec2(x, min.y), ImVec2(nameEnd, max.y), true);
  drawTextAt(dl, ImVec2(x, mid - 7.5f), row.Name, 11.5f, filesPathCut(row.Path) ? p.TextFaint : p.Text);
  dl->PopClipRect();
  // With a right edge of 200, a link icon and a badge 6 wide, the name ends at 167, the icon spans
  // 172 to 183 and the badge 188 to 194, which leaves the 6 pixel margin.
  float rx = nameEnd + 5;
  if (row.Symlink) {
    drawIcon(dl, "iconExternal", ImVec2(rx, mid - 5.5f), 11, col(p.TextFaint));
    rx += 11 + 5;
  }
  if (!badge.empty()) drawTextAt(dl, ImVec2(rx, mid - 6.5f), badge, 9.5f, filesBadgeColor(badge, th, p), Stack::Mono);
}

void FilesBrowser::filesTree() {
  const designPalette& p = frame().pal;
  const ImGuiIO& io = ImGui::GetIO();
  const bool onlyCtrl = io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
  auto pressed = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), false); };
  // An empty tree that is still being read gets the spinner, so the empty state with its new file
  // button appears only once nothing is loading.
  if (filesRows.empty() && (filesLoading || win->repoOpening())) return paneSpinner();
  if (filesRows.empty()) {
    ImGui::BeginChild("##files-empty", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
    emptyStateActions(locales::WorkbenchFilesEmpty(), "", [this] {
      if (secondaryButton(locales::WorkbenchFilesNewFile(), false)) openFilesPathDialog("new-file");
    });
    // The shortcuts further down need the list, which is not drawn here, so pasting into an empty
    // tree is handled separately.
    if (ImGui::IsWindowFocused() && onlyCtrl && ImGui::IsKeyPressed('V', false)) pasteFilesClipboard();
    ImGui::EndChild();
    return;
  }
  const float noteH = filesTreeTruncated ? 18 : 0;
  SelectListRows rows;
  rows.count = filesRows.size();
  rows.key = [this](size_t i) { return i < filesRows.size() ? filesRows[i].Path : std::to_string(i); };
  rows.label = [this](size_t i) { return i < filesRows.size() ? "file:" + filesRows[i].Path : std::string(); };
  SelectListOptions opts;
  opts.rowHeight = kFilesRowHeight;
  opts.size = ImVec2(0, -noteH);
  // The request is used up on reading, so the list scrolls to the selection once and does not hold
  // the user there.
  if (std::exchange(filesRevealSelected, false)) opts.reveal = filesSelected;
  WorkbenchFocus& focus = workbenchFace->workbenchFocus();
  opts.takeFocus = focus.take(FocusRegion::Files);
  filesChosen.clear();
  const float width = ImGui::GetContentRegionAvail().x;
  const SelectListResult res = selectList("##files-tree", SelectListBinding{&filesSelected, &filesChosen, nullptr}, rows,
                                          opts, [&](const SelectListRow& r) {
                                            if (r.index >= filesRows.size()) return;
                                            filesTreeRow(filesRows[r.index], r.selected, r.max.x - r.min.x);
                                            if (r.hovered) listRowTooltip(filesRows[r.index].Path);
                                          });
  (void)width;
  // Leaves afterwards because res still describes the rows as they were drawn, and its indexes may
  // no longer fit.
  if (std::optional<std::string> dir = std::exchange(filesToggleWanted, std::nullopt)) {
    toggleFilesDir(*dir);
    return;
  }
  if (res.context >= 0 && static_cast<size_t>(res.context) < filesRows.size()) {
    openFilesRowMenu(res.context);
    openRowMenu("##files-row-menu", res);
  }
  // Called on every frame that reaches this point, not just on the click, because a Dear ImGui
  // popup has to be submitted again for as long as it is open.
  filesRowMenu();
  if (res.focused) {
    if (onlyCtrl && ImGui::IsKeyPressed('C', false)) copySelectedFiles();
    if (onlyCtrl && ImGui::IsKeyPressed('X', false)) cutSelectedFiles();
    if (onlyCtrl && ImGui::IsKeyPressed('V', false)) pasteFilesClipboard();
    if (!io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper &&
        (pressed(ImGuiKey_Delete) || pressed(ImGuiKey_Backspace)))
      requestDeleteSelectedFile();
    if (findKeyPressed()) {
      focus.askSearch();
      win->redraw();
    }
  }
  // The list has already written the new index through its binding. selectFilesRow brings the
  // path, the folder flag and the preview into line with it.
  if (res.selectionChanged) selectFilesRow(filesSelected);
  // The bounds are tested again because the menu and shortcut actions above may have changed the
  // rows. Submitting a file does nothing here.
  if (res.submitted && filesSelected >= 0 && static_cast<size_t>(filesSelected) < filesRows.size() &&
      filesRows[static_cast<size_t>(filesSelected)].Dir)
    toggleFilesDir(filesRows[static_cast<size_t>(filesSelected)].Path);
  if (filesTreeTruncated) {
    ImGui::SetCursorPos(ImVec2(ImGui::GetCursorPosX() + 4, ImGui::GetCursorPosY() + 2));
    drawText(locales::WorkbenchFilesEntriesTruncated(std::to_string(kFilesEntryLimit)), 9.5f, p.Warning);
  }
}

void FilesBrowser::filesRowMenu() {
  if (!beginRowMenu("##files-row-menu")) return;
  // Copied so that an action changing filesMenuPath does not alter the entries after it. Once the
  // menu has begun, EndPopup must be reached, so nothing below returns early.
  const std::string path = filesMenuPath;
  const bool dir = filesMenuDir;
  auto item = [this](const std::string& label, const char* id) {
    // Dear ImGui takes the identity from the part after "###", so an entry stays the same item
    // when its label is translated.
    const bool hit = rowMenuEntry(label + "###" + id);
    if (win->probing()) probeItem(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    return hit;
  };
  // New entries go inside a folder that was clicked, or beside a file, in its parent folder.
  const std::string target = dir ? path : filesParentDir();
  if (item(locales::WorkbenchFilesNewFile(), "files-new-file")) openFilesPathDialogAt("new-file", target);
  if (item(locales::WorkbenchFilesNewFolder(), "files-new-folder")) openFilesPathDialogAt("new-folder", target);
  ImGui::Separator();
  if (item(locales::WorkbenchFilesRename(), "files-rename")) openFilesPathDialog("rename");
  if (item(locales::WorkbenchFilesDuplicate(), "files-duplicate")) duplicateSelectedFile();
  if (item(locales::WorkbenchFilesCopy(), "files-copy")) copySelectedFiles();
  if (item(locales::WorkbenchFilesCut(), "files-cut")) cutSelectedFiles();
  if (item(locales::WorkbenchFilesPaste(), "files-paste")) pasteFilesClipboard();
  ImGui::Separator();
  if (item(locales::WorkbenchFilesDelete(), "files-delete")) requestDeleteSelectedFile();
  if (!dir) fillEditorMenu(path, 0);
  if (item(locales::WorkbenchCopyPath(), "files-copy-path")) copyFilesPath(path);
  if (item(locales::WorkbenchReveal(), "files-reveal")) revealFilesPath(path);
  ImGui::EndPopup();
}

}  // namespace fq::views
