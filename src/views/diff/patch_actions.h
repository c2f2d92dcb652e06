// Patch, archive and mailbox actions: a commit's patch saved or copied, a run
// of commits copied as one patch, a commit's tree exported as a ZIP archive,
// one file saved as it was at a commit, the working tree's diff saved, and a
// patch file, a clipboard patch or a mailbox applied. They own no dialog of
// their own: the host's file choosers and the window's confirmation ask.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "views/frame/window_context.h"
#include "views/diff/patch_actions_face.h"

namespace fq::views {

class PaletteSink;
struct WorkbenchFace;
struct DiffFace;

// The name a save dialog offers for a commit's export: the short hash, or
// "commit" without one, followed by `extension` (".patch", ".zip").
std::string commitExportName(const std::string& shortHash, const std::string& extension);
// The name offered for a file saved at a commit: the repository path's last
// element, or "file" when that names no file ("", ".", "..", a lone "\").
std::string commitFileSaveName(const std::string& path);

struct HistoryFace;

struct PatchActionsLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<DiffFace> diffFace;
  Link<HistoryFace> historyFace;
};

struct PatchActions : PatchActionsFace, PatchActionsLinks {
  explicit PatchActions(const PatchActionsLinks& links) : PatchActionsLinks(links) {}

  // The mailbox chosen and the clipboard text read, each waiting for its
  // confirmation; the confirmed action takes it and clears it first.
  std::string pendingMailboxPath;
  std::string pendingPatchText;  // as read, untrimmed

  // From the commit detail's menus and the history's.
  void exportCommitPatch(const std::string& hash, const std::string& shortHash) override;
  void copyCommitPatch(const std::string& hash) override;
  // `hashes` top (newest) row first; the last one starts the range.
  void copyCommitRangePatch(const std::vector<std::string>& hashes) override;
  void exportCommitArchive(const std::string& hash, const std::string& shortHash) override;
  void saveCommitFile(const std::string& hash, const std::string& path) override;
  // The diff header's: the selected file's diff, or every change without one.
  void saveWorktreeDiff() override;

  // From the application menu and the palette.
  void ApplyPatch();
  void ApplyPatchFromClipboard();
  void ApplyMailbox();
  // The confirmations' actions.
  void runApplyClipboardPatch();
  void runApplyMailbox();

  // A repository switch: what waited for a confirmation goes.
  void Reset();

  // The entries of the confirmations this screen raises; App::confirmEntry dispatches to them.
  ConfirmEntry confirmEntry(const ApplyMailboxConfirm& p);
  ConfirmEntry confirmEntry(const ApplyClipboardPatchConfirm& p);
  // Its commands in the window's command palette.
  void paletteCommands(PaletteSink& sink);

 private:
  // Whether a repository is shown that the apply actions may change.
  bool canApply() const;
  // Shows the save dialog and hands a chosen, non-blank path to `then`.
  void chooseDestination(const std::string& title, const std::string& name,
                         const std::vector<std::string>& extensions, std::function<void(const std::string&)> then);
  // The common completion of the exports: the banner, or the toast.
  void finishExport(const std::string& repoID, const Err& err, const std::string& toast);
  void finishApply(const std::string& repoID, const Err& err);
};

}  // namespace fq::views
