// The file operations of the Files tab: the path dialog, duplicate, copy,
// cut and paste, delete, the reload after a change, the diff link, the
// external editors and quick open's landing in the tree.
#include "views/files_browser.h"

#include <imgui.h>

#include "locales/catalog_gen.h"
#include "views/confirm.h"
#include "views/widgets.h"

namespace fq::views {

// Works from the browser's selection, held as a path relative to the repository root, empty for
// none, and a flag that tells a folder from a file. The target folder is the selected folder
// itself or the selected file's parent, with the empty text for the root; it seeds the path
// dialog's draft. Deleting hands the selected path to a confirmation request. Landing on a path
// goes the other way and writes the selection, after opening the folders above it and before the
// rows are rebuilt.
std::string FilesBrowser::filesParentDir() const {
  if (filesSelectedPath.empty()) return "";
  if (filesSelectedDir) return filesSelectedPath;
  const size_t at = filesSelectedPath.rfind('/');
  return at == std::string::npos ? "" : filesSelectedPath.substr(0, at);
}

std::string FilesBrowser::filesAbsPath(const std::string& rel) const {
  return filesJoinRoot(win->shownRepo().Root, rel);
}

void FilesBrowser::openFilesPathDialog(const std::string& kind) { openFilesPathDialogAt(kind, filesParentDir()); }

void FilesBrowser::openFilesPathDialogAt(const std::string& kind, const std::string& dir) {
  filesPathDialogKind = kind;
  // A rename starts from the whole selected path and ignores `dir`. Other kinds start inside the
  // folder, "docs" giving "docs/", while the root stays empty so that the draft never begins with
  // a slash.
  filesPathDraft = kind == "rename" ? filesSelectedPath : (dir.empty() ? "" : dir + "/");
  win->unbuilt("openFilesPathDialog");
}

void FilesBrowser::filesPathDialog() {}

void FilesBrowser::duplicateSelectedFile() { win->unbuilt("duplicateSelectedFile"); }
void FilesBrowser::copySelectedFiles() { win->unbuilt("copySelectedFiles"); }
void FilesBrowser::cutSelectedFiles() { win->unbuilt("cutSelectedFiles"); }
void FilesBrowser::pasteFilesClipboard() { win->unbuilt("pasteFilesClipboard"); }

void FilesBrowser::requestDeleteSelectedFile() {
  if (filesSelectedPath.empty()) return;
  win->requestConfirm(DeleteFilesConfirm{filesSelectedPath});
}

void FilesBrowser::deleteFiles(const std::vector<std::string>&) { win->unbuilt("deleteFiles"); }

void FilesBrowser::fillEditorMenu(const std::string&, int) {}

void FilesBrowser::filesOpenEditorButton(const std::string& path, int) {
  if (toolButton("iconExternal", "", "", false, locales::WorkbenchOpenExternal().c_str()))
    win->openPathExternal(filesAbsPath(path));
}

void FilesBrowser::afterFilesMutation(const std::string&, bool) { win->unbuilt("afterFilesMutation"); }

void FilesBrowser::openFilesDiff(const std::string&) { win->unbuilt("openFilesDiff"); }

void FilesBrowser::openFilesPathAt(const std::string& path, int line) {
  // Without a tree path the tree and its selection stay as they are, and only the preview below is
  // loaded.
  const std::optional<std::string> tree = treePathFromGit(win->shownRepo(), path);
  if (tree) {
    for (const std::string& dir : filesAncestors(*tree)) {
      if (filesExpanded[dir]) continue;
      filesExpanded[dir] = true;
      // Children already held are not loaded again when a closed folder is reopened.
      if (!filesChildren.count(dir)) loadFilesDir(dir);
    }
    filesSelectedPath = *tree;
    filesSelectedDir = false;
    // Comes after the expansion and the selection so that the rebuild works from both.
    rebuildFilesRows();
    filesRevealSelected = true;
  }
  // Takes the path as it was given, not the converted tree path.
  loadFilesPreviewFrom(path, line, true);
}

void FilesBrowser::ResetOps() {
  filesPathDialogOpen = false;
  filesPathDialogKind.clear();
  filesPathDraft.clear();
}

}  // namespace fq::views
