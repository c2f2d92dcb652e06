// The file operations of the Files tab: the path dialog, duplicate, copy,
// cut and paste, delete, the reload after a change, the diff link, the
// external editors and quick open's landing in the tree.
//
// Index:
//   [SECTION] Target folder and the path dialog
//   [SECTION] Duplicate, copy, cut and paste
//   [SECTION] Delete and what follows every change
//   [SECTION] Editors and quick open's landing
#include "views/files/files_browser.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "model/batch.h"
#include "views/frame/confirm.h"
#include "views/files/files_ops.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] Target folder and the path dialog

std::string FilesBrowser::filesParentDir() const { return filesParentDirOf(filesSelectedPath, filesSelectedDir); }

// Paths on this platform join with "/".
std::string FilesBrowser::filesAbsPath(const std::string& rel) const { return filesJoinRoot(win->shownRepo().Root, rel); }

// The dialog starts in the folder that filesParentDir derives from the current selection; callers
// that already know the folder use openFilesPathDialogAt.
void FilesBrowser::openFilesPathDialog(const std::string& kind) { openFilesPathDialogAt(kind, filesParentDir()); }

// This only sets state. filesPathDialog draws the window from it, and submitFilesPathDialog later
// reads the same kind, draft and selection. The kind is "rename" or "new-folder"; any other value
// is handled as a new file.
void FilesBrowser::openFilesPathDialogAt(const std::string& kind, const std::string& dir) {
  filesPathDialogKind = kind;
  filesPathDraft = filesPathDraftFor(kind, dir, filesSelectedPath);
  // The dialog draws the banner's message under its field, so an error left from earlier work
  // would look like a complaint about this path.
  win->clearError();
  filesPathDialogOpen = true;
  filesPathDialogFocus = true;
  win->redraw();
}

// One task serves rename, new folder and new file. The dialog stays open while the task runs and
// closes only on success.
void FilesBrowser::submitFilesPathDialog() {
  const std::string path = filesPathDialogKind == "rename" ? filesRenameTarget(filesSelectedPath, filesPathDraft)
                                                           : cleanFilesPathDraft(filesPathDraft);
  std::shared_ptr<ports::FilesAPI> files = win->svc().Files;
  const model::Repo& repo = win->shownRepo();
  // Returning here leaves the dialog open with its draft, so a path that cleans down to nothing
  // simply does not submit.
  if (path.empty() || !files || repo.Root.empty()) return;
  // The task and its completion run after this call returns, when the dialog or the selection may
  // have changed, so both work from copies taken now.
  const std::string id = repo.ID, kind = filesPathDialogKind, selected = filesSelectedPath;
  const bool selectedDir = filesSelectedDir;
  win->background<std::string>(
      "files." + kind, {},
      [files, id, kind, path, selected](const ctx::Context& c) -> Result<std::string> {
        if (kind == "rename") {
          // With nothing selected there is nothing to rename; the empty answer is not an error,
          // and the completion then falls back to the drafted path.
          if (base::IsBlank(selected)) return std::string();
          return files->Rename(c, id, selected, path);
        }
        // Create answers only with an error, so the submitted path itself becomes the result.
        if (Err e = files->Create(c, id, path, kind == "new-folder")) return e;
        return path;
      },
      [this, kind, path, selectedDir](Result<std::string> r) {
        // The dialog is left open on failure, so the draft survives and can be corrected and
        // submitted again.
        if (!r.ok()) {
          win->reportError(r.error());
          win->redraw();
          return;
        }
        filesPathDialogOpen = false;
        win->clearError();
        if (kind == "rename") {
          // The path the service answered wins over the submitted one. For a submitted
          // "docs/a.md", an empty answer selects "docs/a.md", and any other answer is selected as
          // it stands.
          const std::string now = r->empty() ? path : *r;
          win->ShowToast(locales::WorkbenchFilesRenamed(now));
          // A rename does not change what the entry is, so the kind noted at submit time decides
          // whether a preview is loaded.
          afterFilesMutation(now, !selectedDir);
          return;
        }
        win->ShowToast(locales::WorkbenchFilesCreated(path));
        afterFilesMutation(path, kind != "new-folder");
      });
}

// Draws the dialog while its flag is set. Submission goes through submitFilesPathDialog, whose
// completion clears that flag.
void FilesBrowser::filesPathDialog() {
  if (!filesPathDialogOpen) return;
  const std::string title = filesPathDialogKind == "rename"       ? locales::WorkbenchFilesRenameTitle()
                            : filesPathDialogKind == "new-folder" ? locales::WorkbenchFilesNewFolderTitle()
                                                                  : locales::WorkbenchFilesNewFileTitle();
  const std::string action =
      filesPathDialogKind == "rename" ? locales::WorkbenchFilesRenameAction() : locales::WorkbenchFilesCreate();
  win->designModal(
      filesPathDialogOpen, title,
      [&] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        const std::string folder = filesFolderOf(filesSelectedPath);
        // A selection at the top level has an empty folder and shows as "/", while a folder "src"
        // shows as "src/".
        const std::string hint = filesPathDialogKind == "rename"
                                     ? locales::WorkbenchFilesRenameHint(folder.empty() ? "/" : folder + "/")
                                     : locales::WorkbenchFilesPathHint();
        drawText(hint, 11, p.TextMuted, Stack::UI, Weight::Regular, w);
        gapY(6);
        // The request for focus is read and cleared at once, so it reaches the field in one drawn
        // frame only. Left set, it would ask for the focus again in every frame.
        const bool focus = filesPathDialogFocus;
        filesPathDialogFocus = false;
        const bool submitted = textField("##files-path", filesPathDraft, locales::WorkbenchFilesPathLabel(), -1,
                                         Stack::Mono, 11.5f, true, focus, true);
        if (filesPathDialogKind == "rename" && !filesSelectedPath.empty()) {
          gapY(4);
          drawText(filesSelectedPath, 10, p.TextFaint, Stack::Mono);
        }
        if (!win->banner().message.empty()) {
          gapY(6);
          drawText(win->banner().message, 10.5f, p.Danger, Stack::UI, Weight::Regular, w);
        }
        gapY(12);
        // This rules out blank drafts only; submitFilesPathDialog still cleans the path and may
        // find it empty.
        const bool ready = !base::IsBlank(filesPathDraft);
        const std::string cancel = locales::ActionCancel();
        // The 8 is the gap passed to SameLine below; the two must stay equal for the buttons to
        // end at the right edge. With an edge at 480 and buttons of 70 and 90, the row is 168 wide
        // and starts at 312. The max keeps a row wider than the dialog from starting left of the
        // cursor.
        const float right = ghostButtonWidth(cancel) + 8 + primaryButtonWidth(action);
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - right));
        if (ghostButton(cancel)) {
          filesPathDialogOpen = false;
          win->redraw();
        }
        ImGui::SameLine(0, 8);
        // Submitting from the field needs the same non-blank draft as the button. The button
        // stands first in the condition so that it is drawn in every frame.
        if (primaryActionButton(action, false, ready) || (submitted && ready)) submitFilesPathDialog();
      },
      480, 0, "filesPath");
}

// [SECTION] Duplicate, copy, cut and paste

void FilesBrowser::duplicateSelectedFile() {
  // A duplicate is a copy of the entry into its own folder; the service reports the resulting
  // paths through made.
  std::shared_ptr<ports::FilesAPI> files = win->svc().Files;
  if (filesSelectedPath.empty() || !files) return;
  const std::string id = win->shownRepo().ID, selected = filesSelectedPath;
  const bool isFile = !filesSelectedDir;
  win->background<std::vector<std::string>>(
      "files.duplicate", {},
      [files, id, selected](const ctx::Context& c) -> Result<std::vector<std::string>> {
        std::vector<std::string> made;
        if (Err e = files->Copy(c, id, {selected}, filesFolderOf(selected), made)) return e;
        return made;
      },
      [this, id, selected, isFile](Result<std::vector<std::string>> r) {
        if (!win->shown().finish(r.error(), {.repo = id})) return;
        win->ShowToast(locales::WorkbenchFilesCopied(static_cast<int64_t>(r->size())));
        // If the service reports no new path, the original stays selected.
        afterFilesMutation(r->empty() ? selected : r->front(), isFile);
      });
}

// Copy and cut both only remember the path; the file itself is not touched until a paste. The path
// is held twice: relative to the root in filesClipboard, and absolute on the system clipboard,
// where pasteFilesClipboard can compare the two.
void FilesBrowser::holdSelectedFile(bool cut) {
  if (filesSelectedPath.empty()) return;
  filesClipboard = {filesSelectedPath};
  filesClipboardCut = cut;
  // Without a window host the path is still held in filesClipboard, so a paste inside the tab can
  // work from that.
  if (ports::Host* host = win->windowHost()) host->CopyFiles({filesAbsPath(filesSelectedPath)});
  win->ShowToast(cut ? locales::WorkbenchFilesClipboardCut(1) : locales::WorkbenchFilesClipboard(1));
  win->redraw();
}

void FilesBrowser::copySelectedFiles() { holdSelectedFile(false); }
void FilesBrowser::cutSelectedFiles() { holdSelectedFile(true); }

namespace {
// Carries everything read from the system clipboard from the background task to the completion,
// which picks what to paste.
struct systemClipboard {
  std::vector<std::string> files;
  std::vector<uint8_t> image;
  std::string text;
};
}  // namespace

void FilesBrowser::pasteFilesClipboard() {
  if (!win->svc().Files || win->shownRepo().Root.empty()) return;
  // The target is fixed when the paste is asked for, so selecting another folder during the reads
  // does not redirect it.
  const std::string dir = filesParentDir();
  // Each read may wait seconds on the program that owns the clipboard, too long
  // for a frame; the task holds the shell for as long as it asks it.
  std::shared_ptr<ports::Host> host = win->sharedHost();
  win->background<systemClipboard>(
      "files.clipboard", {.repo = win->shownRepo().ID},
      [host](const ctx::Context& c) -> Result<systemClipboard> {
        systemClipboard got;
        // No host counts as an empty system clipboard rather than a failure, so the choice below
        // is still made, from the held paths.
        if (!host) return got;
        // A window closed meanwhile need not wait out the remaining reads.
        got.files = host->ClipboardFiles();
        if (c.IsDone()) return c.Error();
        got.image = host->ClipboardImage();
        if (c.IsDone()) return c.Error();
        got.text = host->ClipboardText();
        return got;
      },
      [this, dir](Result<systemClipboard> r) {
        if (!r.ok()) {
          win->reportError(r.error());
          return;
        }
        std::vector<std::string> held;
        // The held paths are relative to the root and the system's are absolute; they are brought
        // to one form before they are compared.
        for (const std::string& p : filesClipboard) held.push_back(filesAbsPath(p));
        bool dropCut = false;
        const filesPaste what = filesPasteChoice(r->files, !r->image.empty(), r->text, held, filesClipboardCut, dropCut);
        // The list and the cut flag go together, so a cut that has been dropped cannot move
        // anything in a later paste.
        if (dropCut) {
          filesClipboard.clear();
          filesClipboardCut = false;
        }
        switch (what) {
          case filesPaste::MoveCut:
            transferFilesClipboard(dir, true);
            return;
          case filesPaste::ImportFiles:
            importClipboardFiles(r->files, dir);
            return;
          case filesPaste::WriteImage:
            // The string is built from the iterator range, so zero bytes inside the image are
            // kept.
            writeClipboardFile(dir, "pasted.png", std::string(r->image.begin(), r->image.end()));
            return;
          case filesPaste::WriteText:
            writeClipboardFile(dir, "pasted.txt", r->text);
            return;
          case filesPaste::CopyInternal:
            transferFilesClipboard(dir, false);
            return;
          case filesPaste::Empty:
            win->ShowToast(locales::WorkbenchFilesClipboardEmpty());
            win->redraw();
            return;
        }
      });
}

// Runs the held paths as a move or a copy into dir and hands back the task's cancel function, or
// null when there is no file service.
CancelFunc FilesBrowser::transferFilesClipboard(const std::string& dir, bool move) {
  std::shared_ptr<ports::FilesAPI> files = win->svc().Files;
  if (!files) return nullptr;
  const std::string id = win->shownRepo().ID;
  // The list is copied because the user may hold another file while the task runs.
  const std::vector<std::string> paths = filesClipboard;
  return win->background<std::vector<std::string>>(
      move ? "files.move" : "files.copy", {},
      [files, id, paths, dir, move](const ctx::Context& c) -> Result<std::vector<std::string>> {
        std::vector<std::string> made;
        Err e = move ? files->Move(c, id, paths, dir, made) : files->Copy(c, id, paths, dir, made);
        if (e) return e;
        return made;
      },
      [this, id, move](Result<std::vector<std::string>> r) {
        if (!win->shown().finish(r.error(), {.repo = id})) return;
        const auto n = static_cast<int64_t>(r->size());
        // After a move the held paths no longer name the files, so the clipboard is emptied. A
        // copy keeps it and can be pasted again. A failed move returns above, so the cut stays
        // held.
        if (move) {
          filesClipboard.clear();
          filesClipboardCut = false;
          win->ShowToast(locales::WorkbenchFilesMoved(n));
        } else {
          win->ShowToast(locales::WorkbenchFilesCopied(n));
        }
        afterFilesMutation(r->empty() ? std::string() : r->front(), false);
      });
}

// Unlike transferFilesClipboard, this takes the paths the system clipboard gave and leaves
// filesClipboard alone.
void FilesBrowser::importClipboardFiles(const std::vector<std::string>& paths, const std::string& dir) {
  std::shared_ptr<ports::FilesAPI> files = win->svc().Files;
  if (!files) return;
  const std::string id = win->shownRepo().ID;
  win->background<std::vector<std::string>>(
      "files.import", {},
      [files, id, paths, dir](const ctx::Context& c) -> Result<std::vector<std::string>> {
        std::vector<std::string> made;
        if (Err e = files->Import(c, id, paths, dir, made)) return e;
        return made;
      },
      [this, id](Result<std::vector<std::string>> r) {
        if (!win->shown().finish(r.error(), {.repo = id})) return;
        win->ShowToast(locales::WorkbenchFilesCopied(static_cast<int64_t>(r->size())));
        afterFilesMutation(r->empty() ? std::string() : r->front(), false);
      });
}

void FilesBrowser::writeClipboardFile(const std::string& dir, const std::string& name, std::string data) {
  std::shared_ptr<ports::FilesAPI> files = win->svc().Files;
  if (!files) return;
  const std::string id = win->shownRepo().ID;
  win->background<std::string>(
      "files.write", {},
      [files, id, dir, name, data = std::move(data)](const ctx::Context& c) {
        return files->WriteFile(c, id, dir, name, data);
      },
      [this, id](Result<std::string> r) {
        if (!win->shown().finish(r.error(), {.repo = id})) return;
        // The toast and the selection use the path the service answered, not the name that was
        // asked for.
        win->ShowToast(locales::WorkbenchFilesCreated(*r));
        afterFilesMutation(*r, true);
      });
}

// [SECTION] Delete and what follows every change

void FilesBrowser::requestDeleteSelectedFile() {
  if (filesSelectedPath.empty()) return;
  // Nothing is deleted here; the matching confirmEntry below runs deleteFiles once the user
  // agrees.
  win->requestConfirm(DeleteFilesConfirm{filesSelectedPath});
  win->redraw();
}

void FilesBrowser::deleteFiles(const std::vector<std::string>& paths, bool withoutCopy) {
  std::shared_ptr<ports::FilesAPI> files = win->svc().Files;
  if (!files || win->shownRepo().Root.empty() || paths.empty()) return;
  const std::string id = win->shownRepo().ID;
  const auto n = static_cast<int64_t>(paths.size());
  // The service saves what git could not bring back before it deletes. Its
  // answer is this repository's: its question of going on without a copy
  // would delete the same path in whichever repository is shown by then.
  win->background("files.delete", {.repo = id},
                  [files, id, paths, withoutCopy](const ctx::Context& c) {
                    return withoutCopy ? files->DeleteWithoutCopy(c, id, paths) : files->Delete(c, id, paths);
                  },
                  [this, id, n, paths, withoutCopy](Err e) {
                    const auto* rec = apperr::AsError(e);
                    // The second question is asked only for a first attempt on a single path that
                    // failed because its copy was too large. withoutCopy rules out asking again
                    // after the user has agreed, and the confirmation has room for one path only.
                    // Every other error, such as the same one for three paths, goes to finish
                    // below.
                    if (!withoutCopy && paths.size() == 1 && apperr::Is(e, apperr::Kind::GitSnapshot) && rec &&
                        rec->Msg.find(model::kTooLargeForStore) != std::string::npos) {
                      // Nothing was deleted; going on without a copy is asked, never assumed.
                      win->requestConfirm(DeleteFilesWithoutCopyConfirm{paths.front(), rec->Msg});
                      win->redraw();
                      return;
                    }
                    if (!win->shown().finish(e, {.repo = id, .toast = locales::WorkbenchFilesDeleted(n)})) return;
                    filesSelectedPath.clear();
                    filesSelectedDir = false;
                    afterFilesMutation("", false);
                  });
}

// Reloads the tree after a change while keeping open folders open, then selects path. An empty
// path leaves nothing selected, as after a delete.
void FilesBrowser::afterFilesMutation(const std::string& path, bool isFile) {
  ensureFilesState();
  // The map is rebuilt from the open folders only, with the root always open, which drops the
  // entries of closed ones. The ancestors of path are then opened so that its row can be shown.
  std::map<std::string, bool> expanded{{"", true}};
  for (const auto& [dir, on] : filesExpanded)
    if (on) expanded[dir] = true;
  for (const std::string& dir : filesAncestors(path)) expanded[dir] = true;
  filesExpanded = std::move(expanded);
  filesSelectedPath = path;
  // With isFile false, "docs" is selected as a folder, while an empty path gives false because
  // there is no selection.
  filesSelectedDir = !isFile && !path.empty();

  clearFilesPreview();
  filesPreviewLine = 0;

  // The number is raised and the old children are dropped before any load starts, so the loads
  // below belong to the new generation.
  ++filesTreeGen;
  filesChildren.clear();
  filesDirLoading.clear();
  filesTreeTruncated = false;
  filesLoading = true;
  loadFilesDir("");
  // The root was loaded just above and is skipped here. loadFilesDir must not erase from
  // filesExpanded, because this loop is walking it.
  for (const auto& [dir, on] : filesExpanded)
    if (on && !dir.empty()) loadFilesDir(dir);
  rebuildFilesRows();
  win->shown().refresh();
  if (isFile) loadFilesPreviewFrom(path, 0, false);
}

void FilesBrowser::openFilesDiff(const std::string& path) {
  // The status speaks in paths of the top level, which a subfolder opened as the repository lies below.
  openFilesGitDiff(gitPathFromTree(win->shownRepo(), path));
}

// Takes a path of the top level, as the status lists it; openFilesDiff converts tree paths first.
void FilesBrowser::openFilesGitDiff(const std::string& gitPath) {
  const model::Worktree& status = win->shown().status();
  const model::Change* change = nullptr;
  for (const model::Change& c : status.Changes)
    if (c.Path == gitPath) {
      change = &c;
      break;
    }
  // The staged side is shown only when nothing of the file is left unstaged. A file with both
  // kinds of change opens on the unstaged side, and so does one the status does not list.
  const bool staged = change && change->Staged && !change->Unstaged;
  workbenchFace->showGitChange(gitPath, staged);
  win->redraw();
}


// [SECTION] Editors and quick open's landing

void FilesBrowser::fillEditorMenu(const std::string& path, int line) { editorChoice.fillEditorMenu(path, line); }

void FilesBrowser::filesOpenEditorButton(const std::string& path, int line) {
  editorChoice.filesOpenEditorButton(path, line);
}

void FilesBrowser::openFilesPathAt(const std::string& path, int line) {
  const std::string p = base::TrimSpaceCopy(path);
  if (p.empty()) return;
  // The tab's own load has reset a tree of another repository by now.
  win->showWorkbenchTab(WorkbenchTab::Files);
  const model::Repo& repo = win->shownRepo();
  // Quick open gives paths of the top level; the tree is of the opened folder.
  // A file outside that folder is previewed with no row selected.
  const std::optional<std::string> tree = treePathFromGit(repo, p);
  // The tree is touched only when it can be loaded and the file lies in it. While a repository is
  // still opening, the branch below just records the selection.
  if (win->svc().Files && !repo.Root.empty() && !win->repoOpening() && tree) {
    ensureFilesState();
    for (const std::string& dir : filesAncestors(*tree)) filesExpanded[dir] = true;
    filesSelectedPath = *tree;
    filesSelectedDir = false;
    // This is set before the reload, along with the opened ancestors, so the reload already finds
    // the row it has to bring into view.
    filesRevealSelected = true;
    reloadFilesRoot();
  } else {
    filesSelectedPath = tree.value_or("");
    filesSelectedDir = false;
  }
  // The preview gets the top-level path with true, whereas afterFilesMutation passes a tree path
  // with false; the flag and the form of the path must agree.
  loadFilesPreviewFrom(p, line, true);
  win->redraw();
}

// The focus flag needs no reset, since opening the dialog sets it again.
void FilesBrowser::ResetOps() {
  filesPathDialogOpen = false;
  filesPathDialogKind.clear();
  filesPathDraft.clear();
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry FilesBrowser::confirmEntry(const DeleteFilesConfirm& p) {
  // The closure keeps its own copy of the path, because it runs only after the user has answered.
  return confirmEntryOf("iconTrash", true, ConfirmUndo::Snapshot, locales::WorkbenchFilesDeleteTitle(),
                        locales::WorkbenchFilesDeleteMessage(p.Path), locales::WorkbenchFilesDeleteNote(),
                        locales::WorkbenchFilesDelete(), [this, path = p.Path] { deleteFiles({path}); });
}

ConfirmEntry FilesBrowser::confirmEntry(const DeleteFilesWithoutCopyConfirm& p) {
  // The service's own message serves as the note. Passing true makes this attempt skip the copy,
  // and so also the question that led here.
  return confirmEntryOf("iconTrash", true, ConfirmUndo::None, locales::WorkbenchFilesDeleteNoCopyTitle(),
                        locales::WorkbenchFilesDeleteNoCopyMessage(p.Path), p.Reason,
                        locales::WorkbenchFilesDeleteNoCopy(), [this, path = p.Path] { deleteFiles({path}, true); });
}

}  // namespace fq::views
