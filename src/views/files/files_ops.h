// The rules of the file operations in the browser, as plain functions: the
// target folder, the path dialog's draft, whether a cut still stands, what a
// paste does, and which editor opens a file without asking.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "model/editor.h"

namespace fq::views {

// The folder of a path: the part before its last "/", the root ("") without one.
inline std::string filesFolderOf(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

// Where new entries and pastes go for a selection: a selected folder itself,
// a file's folder, the root without a selection.
inline std::string filesParentDirOf(std::string_view selectedPath, bool selectedDir) {
  const std::string sel = base::TrimSpaceCopy(selectedPath);
  if (sel.empty()) return "";
  if (selectedDir) return sel;
  return filesFolderOf(sel);
}

// The draft a new path dialog starts from: the folder with one "/" at its end.
// A rename's draft is the entry's name alone: its folder stays, so a new
// name typed over the whole draft does not move the entry to the root.
inline std::string filesPathDraftFor(std::string_view kind, std::string_view dir, std::string_view selectedPath) {
  if (kind == "rename") {
    std::string_view sel = selectedPath;
    while (sel.size() > 1 && sel.back() == '/') sel.remove_suffix(1);
    const size_t slash = sel.rfind('/');
    return std::string(slash == std::string_view::npos ? sel : sel.substr(slash + 1));
  }
  if (dir.empty()) return "";
  std::string d(dir);
  if (d.back() == '/') d.pop_back();
  return d + "/";
}

// A typed path as the service gets it: "/" for "\", trimmed, one leading "./" dropped.
inline std::string cleanFilesPathDraft(std::string_view draft) {
  std::string p(draft);
  for (char& c : p)
    if (c == '\\') c = '/';
  p = base::TrimSpaceCopy(p);
  if (p.starts_with("./")) p.erase(0, 2);
  return p;
}

// Where a rename moves `selectedPath` to: the typed name in the entry's own
// folder (a name with folders in it goes below that folder).
inline std::string filesRenameTarget(std::string_view selectedPath, std::string_view typed) {
  const std::string name = cleanFilesPathDraft(typed);
  if (name.empty()) return "";
  std::string_view sel = selectedPath;
  while (sel.size() > 1 && sel.back() == '/') sel.remove_suffix(1);
  const std::string folder = filesFolderOf(sel);
  return folder.empty() ? name : folder + "/" + name;
}

// A cut stands while the system clipboard lists no files, or still lists one of the cut ones.
inline bool filesClipboardStillHeld(const std::vector<std::string>& system, const std::vector<std::string>& cut) {
  if (system.empty()) return true;
  for (const std::string& s : system) {
    const std::string a = base::CleanPath(s);
    for (const std::string& c : cut)
      if (a == base::CleanPath(c)) return true;
  }
  return false;
}

enum class filesPaste { MoveCut, ImportFiles, WriteImage, WriteText, CopyInternal, Empty };

// What a paste does, first match wins: a standing cut, the system's files, its
// image, its text, then the browser's own copy. `dropCut` says a cut that no
// longer stands is to be forgotten.
inline filesPaste filesPasteChoice(const std::vector<std::string>& systemFiles, bool hasImage, std::string_view text,
                                   const std::vector<std::string>& clipboardAbs, bool cut, bool& dropCut) {
  dropCut = false;
  if (cut && !clipboardAbs.empty()) {
    if (filesClipboardStillHeld(systemFiles, clipboardAbs)) return filesPaste::MoveCut;
  }
  if (cut) dropCut = true;
  if (!systemFiles.empty()) return filesPaste::ImportFiles;
  if (hasImage) return filesPaste::WriteImage;
  if (!text.empty()) return filesPaste::WriteText;
  if (!cut && !clipboardAbs.empty()) return filesPaste::CopyInternal;
  return filesPaste::Empty;
}

// The editor a file opens in without asking: none for "system" or when none
// was found, the remembered one while it is installed, else the first found.
inline const model::Editor* preferredEditor(std::string_view remembered, const std::vector<model::Editor>& editors) {
  if (remembered == "system" || editors.empty()) return nullptr;
  for (const model::Editor& e : editors)
    if (e.ID == remembered) return &e;
  return &editors.front();
}

}  // namespace fq::views
