// State of the Files tab: the lazily listed tree with its selection by path
// and status letters, the preview pane with its text selection, the search
// pane of the queue column, and the file operations the tree reaches.
//
// Index:
//   [SECTION] Rules                       plain functions, tested headless
//   [SECTION] Text selection              line and column ranges over the preview rows
//   [SECTION] Screen state                FilesBrowser
//   files_tree.cpp                        tree state, listings, flattening, badges, tree drawing
//   files_preview.cpp                     preview and highlight tasks, the preview pane
//   files_search.cpp                      the queue column, search debounce and hits
//   [SECTION] File operations (files_ops.cpp)
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/change.h"
#include "model/files.h"
#include "model/repo.h"
#include "views/ui/markdown_doc.h"
#include "views/files/external_editors.h"
#include "views/ui/markdown.h"
#include "views/ui/textures.h"
#include "views/frame/window_context.h"
#include "views/files/files_browser_face.h"

namespace fq::views {

struct WorkbenchFace;
struct DiffFace;

// [SECTION] Rules

// The depth-first rows of the loaded folders from the root "": each entry in
// listing order, an expanded folder's rows right after its own.
std::vector<fileTreeRow> flattenFilesTree(const filesChildrenMap& children, const std::map<std::string, bool>& expanded);
// The same rows after one folder was expanded, collapsed or listed anew:
// only that folder's rows are put in place ("" flattens the whole tree).
void refreshFilesTreeRows(std::vector<fileTreeRow>& rows, const filesChildrenMap& children,
                          const std::map<std::string, bool>& expanded, const std::string& dir);
// Status letters of changed paths and of the folders above them, the paths
// already turned into tree paths by `toTree` (none: outside the tree). "U"
// for a conflict, else the change's letter, else "M"; a later change of a path
// wins, and the first change listed under a folder gives the folder its letter.
std::map<std::string, std::string> filesBadgesFrom(
    const std::vector<model::Change>& changes,
    const std::function<std::optional<std::string>(const std::string&)>& toTree);
// The left inset of a tree row at that depth.
float filesRowInset(int depth);
// The folder a repository opened below its top level stands at, relative to
// the top level with "/" ("" at the top or when unknown).
std::string filesTreePrefix(const model::Repo& repo);
// A path of the top level (status, quick open) as a path of the tree; none
// when it lies outside the opened folder.
std::optional<std::string> treePathFromGit(const model::Repo& repo, const std::string& gitPath);
// A path of the tree as a path of the top level.
std::string gitPathFromTree(const model::Repo& repo, const std::string& treePath);
// The file a preview pane shows and where its actions point.
struct filesShownFile {
  std::string Path;      // as the header names it: a tree path, or one from the opened folder ("../README.md")
  std::string TreePath;  // empty for a file outside the opened folder
  std::string GitPath;   // from the top level
  std::string Abs;
  bool empty() const { return Path.empty(); }
};
// The selected tree row `treePath`, or without one the file a preview was read
// for at `gitPath` (from the top level); empty when both are.
filesShownFile filesShownFor(const model::Repo& repo, const std::string& treePath, const std::string& gitPath);
// The ancestors of a path, outermost first ("a/b/c" gives "a", "a/b").
std::vector<std::string> filesAncestors(std::string_view path);
// A path as the file manager takes it: the root and the path joined with "/".
std::string filesJoinRoot(const std::string& root, const std::string& path);
// Whether the path names a picture (the image extensions, in any case).
bool filesIsImagePath(std::string_view path);
// The text a preview copies: its lines joined with CR LF or LF.
std::string filesPreviewText(const model::FilePreview& p);
// The row of a preview line to scroll to for a requested line.
int filesPreviewScrollRow(int line, int startLine, size_t rows);
// What a search hit shows right of its name: its folder, and a content hit's line.
std::string filesHitTail(const model::FileMatch& hit);
// The line number shown for row `i`.
inline int filesLineNumber(size_t i, int startLine) { return static_cast<int>(i) + (startLine <= 0 ? 1 : startLine); }

// [SECTION] Text selection

// A place in the preview's lines: a row and a byte offset in its text.
struct textPos {
  int Row = 0;
  int Col = 0;
  friend auto operator<=>(const textPos&, const textPos&) = default;
};

// A selection that runs from where the drag began to where it is now, over
// rows that need not all be on screen.
struct TextSelection {
  bool Active = false;    // a selection exists
  bool Dragging = false;  // the pointer is held
  textPos Anchor, Head;

  textPos first() const { return Anchor < Head ? Anchor : Head; }
  textPos last() const { return Anchor < Head ? Head : Anchor; }
  bool empty() const { return !Active || Anchor == Head; }
  void clear() { *this = {}; }
  // The byte range of row `row` the selection covers; none when it covers none.
  // `len` is the row's length; a row wholly inside runs to its end.
  std::optional<std::pair<int, int>> rowRange(int row, int len) const;
};

// The selected text of `lines`: rows joined with LF, the first and last cut
// at the selection's ends.
std::string selectedText(const TextSelection& sel, const std::vector<std::string>& lines);
// The byte offset in `text` nearest to `x` (pixels from the text's start),
// given each code point's advance; never inside a UTF-8 sequence.
int textColumnAt(std::string_view text, float x, const std::function<float(std::string_view)>& advance);

// [SECTION] Screen state

inline constexpr int kFilesSearchDebounceMs = 240;
inline constexpr int kFilesSearchMax = 500;
inline constexpr int kFilesEntryLimit = 2000;

struct FilesBrowserLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<DiffFace> diffFace;
};

struct FilesBrowser : FilesFace, FilesBrowserLinks {
  explicit FilesBrowser(const FilesBrowserLinks& links) : FilesBrowserLinks(links) {}

  // ---- tree ----
  std::string filesRepoID;  // the repository the tree belongs to
  std::vector<fileTreeRow> filesRows;
  int filesSelected = -1;  // index into filesRows, derived from the path after every rebuild
  std::string filesSelectedPath;
  bool filesSelectedDir = false;
  std::map<std::string, bool> filesExpanded;
  filesChildrenMap filesChildren;  // "" is the root; an entry, even empty, is a loaded folder
  std::map<std::string, bool> filesDirLoading;
  bool filesLoading = false;
  uint64_t filesTreeGen = 0;
  bool filesTreeTruncated = false;
  std::map<std::string, std::string> filesBadges;
  bool filesBadgesBuilt = false;
  std::chrono::system_clock::time_point filesBadgesAt{};
  bool filesStateReady = false;
  bool filesSearchModeLoaded = false;
  // The row whose menu is open.
  std::string filesMenuPath;
  bool filesMenuDir = false;
  // The list's choice; the tree chooses one row at a time.
  std::set<std::string> filesChosen;
  // A folder whose chevron was clicked, toggled after the list is drawn.
  std::optional<std::string> filesToggleWanted;
  // Scroll the tree to the selected row on the next drawing.
  bool filesRevealSelected = false;
  // Following changes made outside: the round of listings still out and
  // whether notices came meanwhile (they make one more round, however many).
  uint64_t filesFollowRound = 0;
  int filesFollowOut = 0;
  bool filesFollowQueued = false;

  // ---- preview ----
  model::FilePreview filesPreview;
  // The file the preview is read for, from the top level. With no row
  // selected (outside the opened folder, or deleted) the pane shows it by this.
  std::string filesPreviewGitPath;
  struct filesShownKey {
    std::string Selected, PreviewGitPath, Root, GitRoot;
    bool Dir = false;
    friend bool operator==(const filesShownKey&, const filesShownKey&) = default;
  };
  filesShownKey filesShownAt;
  filesShownFile filesShownMemo;
  bool filesPreviewLoading = false;
  uint64_t filesPreviewSeq = 0;
  CancelFunc filesPreviewCancel, filesHighlightCancel;
  int filesPreviewLine = 0;
  bool filesPreviewScroll = false;
  bool filesPreviewDeleted = false;
  ImageRef filesImage;
  bool filesImageTooLarge = false;
  bool filesMarkdownRendered = false;
  MarkdownOptions filesMarkdown;
  std::string filesMarkdownOwner;
  std::string filesMarkdownText;  // the preview's lines joined, made once per preview
  uint64_t filesMarkdownTextSeq = ~uint64_t{0};
  // Shared with the image tasks, which fill it while the interface thread may empty it.
  std::shared_ptr<MarkdownImageCache> filesMarkdownImages = std::make_shared<MarkdownImageCache>();
  float filesPreviewWidth = 0;
  uint64_t filesPreviewWidthSeq = ~uint64_t{0};
  // Tops of the wrapped rows, measured once per preview and width.
  std::vector<float> filesPreviewTops;
  uint64_t filesPreviewTopsSeq = ~uint64_t{0};
  float filesPreviewTopsW = -1;
  TextSelection filesTextSel;
  uint64_t filesTextSelSeq = 0;  // the preview the selection belongs to
  TextureSet filesTextures;

  // ---- search ----
  std::string filesQuery;
  bool filesSearchContent = false;
  uint64_t filesSearchWanted = 0, filesSearchDone = 0;
  std::chrono::steady_clock::time_point filesSearchAt{};
  uint64_t filesSearchSeq = 0;
  CancelFunc filesSearchCancel;
  bool filesSearchLoading = false;
  bool filesSearchFailed = false;
  std::string filesSearchError;
  std::vector<model::FileMatch> filesMatches;
  int filesSearchFiles = 0;
  bool filesSearchTruncated = false;
  int filesMatchSelected = -1;
  bool filesMatchScrollTop = false;
  // Tops of the hit rows, measured once per search.
  std::vector<float> filesMatchTops;
  uint64_t filesMatchTopsSeq = ~uint64_t{0};
  model::FileMatch filesMenuHit;  // the hit whose menu is open
  // When the debounce wants a frame without input; none when nothing waits.
  std::optional<std::chrono::steady_clock::time_point> filesSearchWake;

  // ---- tree (files_tree.cpp) ----
  void ensureFilesState();
  void resetFilesState();
  void cancelFilesPreview();
  void reloadFilesRoot() override;
  void loadFilesDir(const std::string& dir);
  // A notice of the repository watcher: while the tab shows, the listed
  // folders are read again in place, the selection kept by path.
  void followOutsideChanges();
  void relistFilesDir(const std::string& dir);
  void dropFilesFollow();
  void followIfQueued();
  void rebuildFilesRows();
  void refreshFilesDirRows(const std::string& dir);
  void placeFilesSelection();
  void toggleFilesDir(const std::string& dir);
  void selectFilesRow(int index);
  void ensureFilesBadges();
  void filesTree();
  void filesTreeRow(const fileTreeRow& row, bool selected, float width);
  void filesRowMenu();
  // A secondary click on a row: it becomes the selection, with its preview,
  // and the menu acts on it.
  void openFilesRowMenu(int index);
  // The preview and the selection of a folder are cleared together.
  void clearFilesPreview();
  // The tree fields to and from a repository's memory.
  void saveFilesSession(repoSessionMemory& m) const;
  void restoreFilesSession(const repoSessionMemory& m);
  // After a tab switch: the preview of the selected file read again, or none.
  void previewRestoredSelection();
  // The letter of a tree path; empty without one.
  std::string filesBadge(const std::string& path) const;
  bool filesPathCut(const std::string& path) const;
  void copyFilesPath(const std::string& path);
  void revealFilesPath(const std::string& path);

  // ---- preview (files_preview.cpp) ----
  void loadFilesPreviewFrom(const std::string& path, int line, bool repository);
  // `repository`: the path is of the top level, as quick open gives it.
  void loadDeletedMarkdownPreview(const std::string& path, int line, bool repository = false);
  void highlightFilesPreview(uint64_t seq, const std::string& path, const std::vector<std::string>& lines);
  // The selected row's file, or without a row the one the preview was read for;
  // made again only when one of them or the repository's folders change.
  const filesShownFile& filesShown();
  void filesPreviewPane() override;
  void filesPreviewHeader();
  void filesPreviewBody();
  void filesPreviewLines();
  void markdownPreviewPane();
  float filesPreviewRowWidth();
  // Pictures beside `path`; `repository`: the path is of the top level.
  MarkdownImageLoader markdownImageLoader(const std::string& path, const std::string& repoID, bool repository = false);
  void copyFilesPreview();

  // ---- search and queue column (files_search.cpp) ----
  void filesQueue() override;
  void filesQueueToolbar();
  void filesSearchPane();
  void filesSearchModeChip();
  void filesSearchHit(const model::FileMatch& hit, bool selected, float width);
  void onFilesQueryChanged();
  void maybeRunFilesSearch();
  void runFilesSearch();
  void openFilesSearchHit(const model::FileMatch& hit);
  void persistFilesSearchMode();

  // [SECTION] File operations (files_ops.cpp)
  // The path dialog: its kind ("new-file", "new-folder", "rename") and the draft.
  bool filesPathDialogOpen = false;
  std::string filesPathDialogKind;
  std::string filesPathDraft;
  // The browser's own clipboard: the path copied or cut last.
  std::vector<std::string> filesClipboard;
  bool filesClipboardCut = false;
  bool filesPathDialogFocus = false;  // the input takes the focus on the next drawing
  // The external editors, detected once per window, and the remembered choice.
  ExternalEditors editorChoice{{.win = win}};

  std::string filesParentDir() const;
  void openFilesPathDialog(const std::string& kind);
  void openFilesPathDialogAt(const std::string& kind, const std::string& dir);
  void filesPathDialog();
  void duplicateSelectedFile();
  void copySelectedFiles();
  void cutSelectedFiles();
  void pasteFilesClipboard();
  void requestDeleteSelectedFile();
  // `withoutCopy` only once the user chose it after the copy was refused as too large.
  void deleteFiles(const std::vector<std::string>& paths, bool withoutCopy = false);
  void submitFilesPathDialog();
  // The three kinds of paste: the browser's own clipboard moved or copied,
  // files of other programs imported, and pasted data written as a file.
  CancelFunc transferFilesClipboard(const std::string& dir, bool move);
  void importClipboardFiles(const std::vector<std::string>& paths, const std::string& dir);
  void writeClipboardFile(const std::string& dir, const std::string& name, std::string data);
  void holdSelectedFile(bool cut);
  // Entries of an open menu for opening `path` in the external editors.
  void fillEditorMenu(const std::string& path, int line);
  // The header's button that opens the file in the preferred editor.
  void filesOpenEditorButton(const std::string& path, int line);
  void afterFilesMutation(const std::string& path, bool isFile);
  void openFilesDiff(const std::string& path);
  void openFilesGitDiff(const std::string& gitPath);
  // Quick open's landing: `path` of the top level selected in the tree with
  // its folders expanded, and previewed at `line`.
  void openFilesPathAt(const std::string& path, int line) override;
  std::string filesAbsPath(const std::string& rel) const;
  // What a repository switch clears of the operations' state.
  void ResetOps();

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const DeleteFilesConfirm& p);
  ConfirmEntry confirmEntry(const DeleteFilesWithoutCopyConfirm& p);
};

}  // namespace fq::views
