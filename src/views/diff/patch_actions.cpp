// Patch, archive and mailbox actions: the offered file names, the exports and
// copies, and the applies with the confirmations they wait for.
//
// Index:
//   [SECTION] Names
//   [SECTION] Exports and copies
//   [SECTION] Applying
#include "views/diff/patch_actions.h"
#include "views/frame/shown_repo.h"

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/diff/diff_view.h"
#include "views/ui/format.h"
#include "views/history/history_pane_face.h"
#include "views/frame/palette_command.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// [SECTION] Names

std::string commitExportName(const std::string& shortHash, const std::string& extension) {
  // Blanks around the hash are dropped first, so " a1b2c3 " with ".zip" gives "a1b2c3.zip", while
  // an empty or all-blank hash with ".patch" gives "commit.patch". The extension is added as it
  // comes, so the caller supplies the dot.
  const std::string stem = base::TrimSpaceCopy(shortHash);
  return (stem.empty() ? std::string("commit") : stem) + extension;
}

// Reduces a repository path to the last part, to be offered as a file name: "docs/img/a.png" gives
// "a.png" and "docs/img/" gives "img". A path with no usable last part, such as "", "///" or
// "a/..", gives "file".
std::string commitFileSaveName(const std::string& path) {
  std::string_view p = path;
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  const size_t slash = p.rfind('/');
  // Without a slash the whole path is the name; the test matters because npos must not go into the
  // slash + 1 arithmetic.
  const std::string_view base = slash == std::string_view::npos ? p : p.substr(slash + 1);
  // ".." would name the folder above the chosen one.
  if (base.empty() || base == "." || base == ".." || base == "\\") return "file";
  // The views point into the caller's string, so the name is copied out before it is returned.
  return std::string(base);
}

// [SECTION] Exports and copies

void PatchActions::chooseDestination(const std::string& title, const std::string& name,
                                     const std::vector<std::string>& extensions,
                                     std::function<void(const std::string&)> then) {
  // With no host there is no dialog to show: the export ends here without an error and `then` is
  // not called.
  ports::Host* host = win->windowHost();
  if (!host) return;
  // The dialog answers through a callback that holds a bare `this`. The weak token lets that
  // callback notice that the window has gone in the meantime without keeping it alive.
  std::weak_ptr<int> alive = win->lifeToken();
  host->SaveFile(title, name, extensions, [this, alive, then = std::move(then)](Result<std::string> picked) {
    // Must stay the first statement: the lines below reach `win` through `this`, which may no
    // longer exist once the token has expired.
    if (alive.expired()) return;
    if (!picked.ok()) {
      win->reportError(picked.error());
      win->redraw();
      return;
    }
    // A blank path counts as no destination chosen: nothing is reported and nothing is written.
    if (base::IsBlank(*picked)) return;
    then(*picked);
  });
}

// The shared end of the exports and copies. It passes no refresh scope, since writing a file
// elsewhere or filling the clipboard calls for no new read of the lists.
void PatchActions::finishExport(const std::string& repoID, const Err& err, const std::string& toast) {
  win->shown().finish(err, {.repo = repoID, .toast = toast});
}

// Runs in three steps: the dialog picks a destination, a background job writes the patch there,
// and finishExport reports the outcome. Without the repository service or with a blank hash it
// returns before any dialog opens.
void PatchActions::exportCommitPatch(const std::string& hash, const std::string& shortHash) {
  if (!win->svc().RepoTools || base::IsBlank(hash)) return;
  chooseDestination(
      locales::WorkbenchSavePatchTitle(), commitExportName(shortHash, ".patch"), {"patch", "diff"},
      [this, hash](const std::string& dest) {
        // Taken after the dialog: the window may show another repository by now.
        const std::string repoID = win->shownRepo().ID;
        // The job captures this handle and its other inputs by value and does not touch `this` or
        // `win`; the completion is the part that goes back to the window.
        auto git = win->svc().RepoTools;
        // The save dialog has already asked before replacing a file.
        win->background(
            "git.patch.export", {.repo = repoID},
            [git, repoID, hash, dest](const ctx::Context& c) {
              return git->ExportCommitPatch(c, repoID, hash, dest, true);
            },
            [this, repoID](Err err) { finishExport(repoID, err, locales::WorkbenchPatchSaved()); });
      });
}

// Follows the same path as exportCommitPatch, with a zip archive of the commit as the result: for
// a short hash "a1b2c3" the dialog offers "a1b2c3.zip".
void PatchActions::exportCommitArchive(const std::string& hash, const std::string& shortHash) {
  if (!win->svc().RepoTools || base::IsBlank(hash)) return;
  chooseDestination(locales::WorkbenchExportArchiveTitle(), commitExportName(shortHash, ".zip"), {"zip"},
                    [this, hash](const std::string& dest) {
                      const std::string repoID = win->shownRepo().ID;
                      auto git = win->svc().RepoTools;
                      win->background(
                          "git.patch.archive", {.repo = repoID},
                          [git, repoID, hash, dest](const ctx::Context& c) {
                            return git->ExportCommitArchive(c, repoID, hash, dest, true);
                          },
                          [this, repoID](Err err) { finishExport(repoID, err, locales::WorkbenchArchiveSaved()); });
                    });
}

// Writes one file as it was at the commit. The service gets the full repository path, while the
// dialog and the toast use the last part: "src/app/main.cpp" is offered as "main.cpp". The empty
// extension list leaves the dialog without a filter, as the file may be of any type.
void PatchActions::saveCommitFile(const std::string& hash, const std::string& path) {
  if (!win->svc().RepoTools || base::IsBlank(hash) || base::IsBlank(path)) return;
  const std::string name = commitFileSaveName(path);
  chooseDestination(locales::WorkbenchSaveFileAtCommitTitle(), name, {},
                    [this, hash, path, name](const std::string& dest) {
                      const std::string repoID = win->shownRepo().ID;
                      auto git = win->svc().RepoTools;
                      // The toast names the file offered, whatever name was chosen.
                      win->background(
                          "git.file.commit", {.repo = repoID},
                          [git, repoID, hash, path, dest](const ctx::Context& c) {
                            return git->SaveCommitFile(c, repoID, hash, path, dest);
                          },
                          [this, repoID, name](Err err) {
                            finishExport(repoID, err, locales::WorkbenchFileVersionSaved(name));
                          });
                    });
}

// There is no commit to name this export after, so the offered name is fixed.
void PatchActions::saveWorktreeDiff() {
  if (!win->svc().RepoTools) return;
  chooseDestination(locales::WorkbenchSaveDiffTitle(), "changes.patch", {"patch", "diff"},
                    [this](const std::string& dest) {
                      const std::string repoID = win->shownRepo().ID;
                      // Read together with the repository ID once the dialog has answered, so both
                      // describe the same moment. Selecting another file while the dialog is open
                      // changes what is exported.
                      const std::string path = win->shown().selectedPath();
                      auto git = win->svc().RepoTools;
                      win->background(
                          "git.patch.worktree", {.repo = repoID},
                          [git, repoID, path, dest](const ctx::Context& c) {
                            return git->ExportWorktreePatch(c, repoID, path, dest, true);
                          },
                          [this, repoID](Err err) { finishExport(repoID, err, locales::WorkbenchDiffSaved()); });
                    });
}

// Needs no dialog, so the repository ID is taken at once. The job returns the patch text, and the
// completion puts it on the clipboard.
void PatchActions::copyCommitPatch(const std::string& hash) {
  if (!win->svc().RepoTools || base::IsBlank(hash)) return;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  win->background<std::string>(
      "git.patch.copy", {.repo = repoID},
      [git, repoID, hash](const ctx::Context& c) { return git->CommitPatch(c, repoID, hash); },
      [this, repoID](Result<std::string> text) {
        // The toast is empty here because nothing was copied; the error itself goes to finish.
        if (!text.ok()) return finishExport(repoID, text.error(), "");
        if (ports::Host* host = win->windowHost()) host->Copy(*text);
        // A null Err stands for success, so finish gets the toast to show.
        finishExport(repoID, nullptr, locales::WorkbenchPatchCopied());
      });
}

// A range needs two ends, so fewer than two hashes do nothing; copyCommitPatch handles a single
// commit.
void PatchActions::copyCommitRangePatch(const std::vector<std::string>& hashes) {
  if (!win->svc().RepoTools || hashes.size() < 2) return;
  const std::string repoID = win->shownRepo().ID;
  // The list runs newest first: its last row is the oldest, where the range starts.
  const std::string start = hashes.back(), end = hashes.front();
  // Kept as text for the toast. For the rows {c3, b2, a1} the service gets start a1 and end c3,
  // and the toast is given "3".
  const std::string count = std::to_string(hashes.size());
  auto git = win->svc().RepoTools;
  win->background<std::string>(
      "git.patch.range", {.repo = repoID},
      [git, repoID, start, end](const ctx::Context& c) { return git->CommitRangePatch(c, repoID, start, end); },
      [this, repoID, count](Result<std::string> text) {
        if (!text.ok()) return finishExport(repoID, text.error(), "");
        if (ports::Host* host = win->windowHost()) host->Copy(*text);
        finishExport(repoID, nullptr, locales::WorkbenchPatchRangeCopied(count));
      });
}

// [SECTION] Applying

bool PatchActions::canApply() const { return win->repoReady() && win->svc().RepoTools; }

// Shared by the patch file and the clipboard patch. The status is refreshed through finish; when
// that returns false, the function stops and the shown diff is not loaded again.
void PatchActions::finishApply(const std::string& repoID, const Err& err) {
  if (!win->shown().finish(err, {.repo = repoID, .toast = locales::WorkbenchPatchApplied(), .refresh = Scope::Status}))
    return;
  // An applied patch may have changed the file on show, so its diff is read again along with the
  // status.
  diffFace->loadGitDiff();
}

// A picked patch file is applied straight away, whereas the clipboard and mailbox actions store
// their input and wait for a confirmation.
void PatchActions::ApplyPatch() {
  ports::Host* host = win->windowHost();
  if (!canApply() || !host) return;
  std::weak_ptr<int> alive = win->lifeToken();
  host->PickFile(locales::WorkbenchApplyPatchTitle(), {"patch", "diff", "mbox"},
                 [this, alive](Result<std::string> picked) {
                   if (alive.expired()) return;
                   if (!picked.ok()) {
                     win->reportError(picked.error());
                     win->redraw();
                     return;
                   }
                   const std::string file = *picked;
                   if (base::IsBlank(file)) return;
                   const std::string repoID = win->shownRepo().ID;
                   auto git = win->svc().RepoTools;
                   // canApply looked at the service before the dialog opened; it is checked again
                   // because the answer comes later.
                   if (!git) return;
                   win->background(
                       "git.patch.apply", {.repo = repoID},
                       [git, repoID, file](const ctx::Context& c) { return git->ApplyPatch(c, repoID, file); },
                       [this, repoID](Err err) { finishApply(repoID, err); });
                 });
}

// The clipboard is read at once, with no dialog callback, so no life token is needed here.
void PatchActions::ApplyPatchFromClipboard() {
  ports::Host* host = win->windowHost();
  if (!canApply() || !host) return;
  std::string text = host->ClipboardText();
  if (base::IsBlank(text)) {
    // An empty clipboard is reported, unlike a blank answer from a file dialog, because otherwise
    // the command would seem to do nothing.
    win->reportError(apperr::New(apperr::Kind::Validation, "git.patch.apply", "clipboard is empty"));
    win->redraw();
    return;
  }
  // Stored before the confirmation is requested, because confirmEntry reads its size for the
  // message. The stored text is what gets applied, even if the clipboard changes while the
  // question is open.
  pendingPatchText = std::move(text);
  win->requestConfirm(ApplyClipboardPatchConfirm{});
  win->redraw();
}

// Picks the file first and asks afterwards: the path waits in pendingMailboxPath until
// runApplyMailbox takes it.
void PatchActions::ApplyMailbox() {
  ports::Host* host = win->windowHost();
  if (!canApply() || !host) return;
  std::weak_ptr<int> alive = win->lifeToken();
  host->PickFile(locales::WorkbenchApplyMailboxTitle(), {"patch", "diff", "mbox"},
                 [this, alive](Result<std::string> picked) {
                   if (alive.expired()) return;
                   if (!picked.ok()) {
                     win->reportError(picked.error());
                     win->redraw();
                     return;
                   }
                   // Returns before the pending path is touched, so a blank answer raises no
                   // confirmation.
                   if (base::IsBlank(*picked)) return;
                   pendingMailboxPath = *picked;
                   win->requestConfirm(ApplyMailboxConfirm{});
                   win->redraw();
                 });
}

// Runs once the confirmation is accepted. If Reset has emptied the pending text by then, the blank
// check ends it here.
void PatchActions::runApplyClipboardPatch() {
  if (!win->svc().RepoTools || base::IsBlank(pendingPatchText)) return;
  const std::string text = std::move(pendingPatchText);
  // A moved-from string has no guaranteed content. Clearing it makes it surely empty, so a second
  // run stops at the blank check instead of applying the patch twice.
  pendingPatchText.clear();
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  win->background(
      "git.patch.apply", {.repo = repoID},
      [git, repoID, text](const ctx::Context& c) { return git->ApplyPatchText(c, repoID, text); },
      [this, repoID](Err err) { finishApply(repoID, err); });
}

void PatchActions::runApplyMailbox() {
  if (!win->svc().RepoTools || base::IsBlank(pendingMailboxPath)) return;
  const std::string file = std::move(pendingMailboxPath);
  // Cleared after the move for the same reason as the clipboard text: one confirmation applies the
  // mailbox once.
  pendingMailboxPath.clear();
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  win->background(
      "git.patch.am", {.repo = repoID},
      [git, repoID, file](const ctx::Context& c) { return git->ApplyMailbox(c, repoID, file); },
      [this, repoID](Err err) {
        // A mailbox that stopped half-way has still made commits, or left an
        // am in progress for the banner: both lists are read again either way.
        win->shown().finish(err, {.repo = repoID,
                                  .toast = locales::WorkbenchMailboxApplied(),
                                  .refresh = Scope::Status | Scope::History,
                                  .refreshFailed = Scope::Status | Scope::History});
      });
}

// Drops whatever still waits for a confirmation. Both run functions check for blank input, so a
// confirmation accepted after this applies nothing.
void PatchActions::Reset() {
  pendingMailboxPath.clear();
  pendingPatchText.clear();
}

namespace {

// "/tmp/in/fix.mbox" gives "fix.mbox"; a path without a slash is returned whole.
std::string mailboxFileName(const std::string& path) {
  size_t at = path.find_last_of('/');
  return at == std::string::npos ? path : path.substr(at + 1);
}

}  // namespace

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry PatchActions::confirmEntry(const ApplyMailboxConfirm&) {
  // The message is built from pendingMailboxPath, so the path has to be stored before this entry
  // is asked for.
  return confirmEntryOf("iconWarning", true, ConfirmUndo::Reflog, locales::WorkbenchApplyMailboxTitle(),
                        locales::WorkbenchApplyMailboxMessage(mailboxFileName(pendingMailboxPath)),
                        locales::WorkbenchApplyMailboxNote(), locales::WorkbenchApplyMailbox(),
                        [this] { runApplyMailbox(); });
}

// Clipboard text has no file name to show, so the message gives its size in bytes, formatted for
// reading.
ConfirmEntry PatchActions::confirmEntry(const ApplyClipboardPatchConfirm&) {
  return confirmEntryOf(
      "iconWarning", true, ConfirmUndo::None, locales::WorkbenchApplyClipboardTitle(),
      locales::WorkbenchApplyClipboardMessage(formatBytes(static_cast<int64_t>(pendingPatchText.size()))),
      locales::WorkbenchApplyPatchNote(), locales::WorkbenchApplyPatch(), [this] { runApplyClipboardPatch(); });
}

// Outside a repository no patch command is offered. The actions still check canApply themselves,
// so a command run after the repository stopped being ready does nothing.
void PatchActions::paletteCommands(PaletteSink& sink) {
  if (!sink.facts().inRepo) return;
  sink.addChanging(paletteSlot::Patches, locales::WorkbenchApplyPatch(), "", "iconFolder", [this] { ApplyPatch(); });
  sink.addChanging(paletteSlot::Patches, locales::WorkbenchApplyClipboardPatch(), "", "iconFolder",
                   [this] { ApplyPatchFromClipboard(); });
  sink.addChanging(paletteSlot::Patches, locales::WorkbenchApplyMailbox(), "", "iconFolder",
                   [this] { ApplyMailbox(); });
}

}  // namespace fq::views
