// The commit detail's actions: the more-actions menu of the shown commit, the
// file rows' menu, and the containing-branches and file-at-commit dialogs.
//
// Index:
//   [SECTION] Menus
//   [SECTION] Branches containing a commit
//   [SECTION] A file at a commit
#include "views/history/commit_detail.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/conflicts/bisect_run_face.h"
#include "views/history/blame.h"
#include "views/ui/format.h"
#include "views/history/history_pane.h"
#include "views/conflicts/operation_commands_face.h"
#include "views/diff/patch_actions_face.h"
#include "views/history/remotes_panel.h"
#include "views/rewriting/reword_face.h"
#include "views/ui/row_menu.h"
#include "views/stashes/stashes_pane_face.h"
#include "views/history/tags_panel.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"
#include "views/tools/worktrees_panel_face.h"

namespace fq::views {

// [SECTION] Menus

std::vector<MenuEntry> CommitDetailPane::commitDetailMenu(const std::string& hash, const model::CommitDetail& detail) {
  std::vector<MenuEntry> out;
  // Without a hash there is no commit to act on, and the caller gets an empty menu.
  if (hash.empty()) return out;
  // Each entry acts on the commit as it was when the menu was drawn.
  const std::string shortHash = detail.Short, subject = detail.Subject, body = detail.Body;
  // Empty for a root commit and longer than one for a merge. The interactive rebase and the revert
  // entries receive the whole list and have to cope with both.
  const std::vector<std::string> parents = detail.Parents;
  auto add = [&out](std::string label, std::function<void()> action) {
    out.push_back({std::move(label), std::move(action)});
  };
  // An empty label with no action marks a separator. A label with no action is something else, a
  // greyed-out entry, so an entry added here needs both parts.
  auto separator = [&out] { out.push_back({"", nullptr}); };
  // Copies of the links, so the entries that use them do not capture the pane itself.
  Link<WindowContext> w = win;
  Link<RewordFace> reword = rewordFace;
  Link<OperationFace> ops = operationFace;
  add(locales::WorkbenchMarkCompare(), [this, hash, shortHash] { historyFace->markCompareBase(hash, shortHash); });
  add(locales::WorkbenchCompareWithMarked(),
      [this, hash, shortHash] { historyFace->openCompareWith(hash, shortHash); });
  add(locales::WorkbenchOpenCommit(), [this, hash] { remotesFace->openCommitOnRemote(hash); });
  add(locales::WorkbenchCopyCommitLink(), [this, hash] { remotesFace->copyCommitLink(hash); });
  separator();
  add(locales::WorkbenchBranchFromCommit(), [this, hash] { branchesFace->openCreateBranchFrom(hash); });
  add(locales::WorkbenchContainingBranches(), [this, hash] { openContainingBranches(hash); });
  add(locales::WorkbenchWorktreeAtCommit(), [wt = worktreesFace, hash] { wt->openWorktreeAt(hash); });
  add(locales::WorkbenchTagHere(), [this, hash] { tagsFace->openTagsAt(hash); });
  add(locales::WorkbenchCheckoutDetach(), [this, hash] { branchesFace->requestCheckoutDetach(hash); });
  separator();
  // Only visibility depends on the operation in progress; what is shown is
  // enabled, and an operation that refuses says why.
  const model::OperationKind op = win->shown().status().Operation.Type();
  // Both entries rewrite history and are offered only while no other operation is in progress.
  if (op == model::OperationKind::None) {
    add(locales::WorkbenchRewordCommit(), [reword, hash, subject] { reword->openCommitReword(hash, subject); });
    add(locales::WorkbenchInteractiveRebase(), [ops, parents] { ops->requestInteractiveRebase(parents); });
  }
  // Hidden only during a bisect. In the middle of a merge, for example, this entry shows while the
  // reword, rebase and marking entries do not.
  if (op != model::OperationKind::Bisect) add(locales::WorkbenchStartBisect(), [ops, hash] { ops->requestStartBisect(hash); });
  // While a bisect run is working here it does the marking, so neither the start entry nor the
  // manual marks appear.
  if (op == model::OperationKind::Bisect && !bisectRunFace->runningHere()) {
    add(locales::WorkbenchBisectMarkGood(), [ops, hash] { ops->bisectMarkRev(hash, "good"); });
    add(locales::WorkbenchBisectMarkBad(), [ops, hash] { ops->bisectMarkRev(hash, "bad"); });
  }
  add(locales::WorkbenchReflogSoftReset(), [this, hash] { historyFace->requestSoftReset(hash); });
  add(locales::WorkbenchCherryPick(), [this, hash] { historyFace->cherryPickCommit(hash); });
  // The revert entries are built elsewhere from the parents and moved in one by one; the returned
  // vector lives until the loop ends.
  for (MenuEntry& e : historyFace->revertMenu(hash, parents)) out.push_back(std::move(e));
  separator();
  add(locales::WorkbenchCopyMessage(), [w, subject] { w->copyToClipboard(subject); });
  // The subject and body are joined only when the entry is chosen, from the copies taken above.
  add(locales::WorkbenchCopyFullMessage(), [w, subject, body] { w->copyToClipboard(commitFullMessage(subject, body)); });
  add(locales::WorkbenchSavePatch(),
      [this, hash, shortHash] { patchActionsFace->exportCommitPatch(hash, shortHash); });
  add(locales::WorkbenchCopyPatch(), [this, hash] { patchActionsFace->copyCommitPatch(hash); });
  add(locales::WorkbenchExportArchive(),
      [this, hash, shortHash] { patchActionsFace->exportCommitArchive(hash, shortHash); });
  return out;
}

// The entries hold copies of both strings and stay valid after the caller's are gone. Mind the
// argument order: blame and file history take the path first, the others the hash. Both are
// strings, so the compiler would not notice a swap.
std::vector<MenuEntry> CommitDetailPane::commitFileMenu(const std::string& hash, const std::string& path) {
  Link<WindowContext> w = win;
  return {
      {locales::WorkbenchViewCommitFile(), [this, hash, path] { openCommitFile(hash, path); }},
      {locales::WorkbenchSaveFileAtCommit(), [this, hash, path] { patchActionsFace->saveCommitFile(hash, path); }},
      {locales::WorkbenchRestoreCommitFile(),
       [this, hash, path] { stashesFace->requestRestoreCommitFile(hash, path); }},
      {locales::WorkbenchBlameAtCommit(), [this, hash, path] { blameFace->openBlameRev(path, hash); }},
      {locales::WorkbenchFileHistoryAtCommit(), [this, hash, path] { historyFace->showFileHistoryAt(path, hash); }},
      {locales::WorkbenchCopyPath(), [w, path] { w->copyToClipboard(path); }},
  };
}

// [SECTION] Branches containing a commit

void CommitDetailPane::openContainingBranches(const std::string& hash) {
  // The trimmed value is used for the query, the title and the check in the reply. Comparing
  // against the untrimmed argument would make a matching reply look stale.
  const std::string h = base::TrimSpaceCopy(hash);
  if (h.empty() || !win->svc().History) return;
  containingHash = h;
  // Set before the query starts, so the dialog opens at once with a spinner. The old list is
  // cleared as well, or it could be taken for this commit's.
  containingOpen = containingBusy = true;
  containingBranches.clear();
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().History;
  win->background<std::vector<std::string>>(
      "git.branch.containing", {.repo = repoID},
      [git, repoID, h](const ctx::Context& c) { return git->ContainingBranches(c, repoID, h); },
      [this, h](Result<std::vector<std::string>> list) {
        // A reply counts only while the dialog is open on the same commit. If it was opened for A
        // and then for B, the reply for A finds B's hash and leaves, and the busy flag stays set
        // for B's own reply.
        if (!containingOpen || containingHash != h) return;
        containingBusy = false;
        if (!list.ok()) {
          // A failure closes the dialog and reports the error; left open, it would show the empty
          // text and claim that no branch contains the commit.
          containingOpen = false;
          win->reportError(list.error());
        } else {
          containingBranches = std::move(*list);
        }
        win->redraw();
      });
  win->redraw();
}

// Called while drawing, and does nothing when closed. Loading is tested before the list because
// the list is empty during loading too, and the text for no branches must wait for the answer.
void CommitDetailPane::containingBranchesModal() {
  if (!containingOpen) return;
  win->designModal(
      containingOpen, locales::WorkbenchContainingBranchesTitle(revPrefix(containingHash, 12)),
      [this] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        drawText(locales::WorkbenchContainingBranchesHint(), 11, p.TextMuted, Stack::UI, Weight::Regular, w);
        gapY(8);
        if (containingBusy) {
          paneSpinner();
        } else if (!containingBranches.empty()) {
          ImGui::BeginChild("##containing-list", ImVec2(0, 280), false);
          for (const std::string& name : containingBranches) {
            // Every row has a button with the same label. ImGui derives a widget's ID from its
            // label, so the branch name is pushed to tell the buttons apart.
            ImGui::PushID(name.c_str());
            const std::string copy = locales::ActionCopy();
            const float copyW = textSize(copy, 12.5f).x + 28;
            ImGui::AlignTextToFramePadding();
            const ImVec2 at = ImGui::GetCursorScreenPos();
            // The width left for the name once the copy button and a gap of 8 are set aside, but
            // at least 40. With 480 available and a button of 60 that is 412.
            const float room = std::max(ImGui::GetContentRegionAvail().x - copyW - 8, 40.f);
            // Cuts a long name off before the button instead of letting it run underneath.
            ImGui::PushClipRect(at, ImVec2(at.x + room, at.y + 28), true);
            drawText(name, 11.5f, p.Text, Stack::Mono);
            ImGui::PopClipRect();
            // The explicit offset lines the buttons up in one column, whatever the width of the
            // name. The clipped text still counts with its full width, so a plain SameLine would
            // push the button out.
            ImGui::SameLine(room + 8);
            if (secondaryButton(copy, false)) win->copyToClipboard(name);
            ImGui::PopID();
          }
          ImGui::EndChild();
        } else {
          drawText(locales::WorkbenchContainingBranchesEmpty(), 11.5f, p.TextMuted);
        }
        gapY(12);
        const std::string close = locales::WorkbenchClose();
        // Moves the button to the right edge, counting 28 for its padding. The lower bound of zero
        // keeps a narrow dialog from shifting it left of the content.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, w - textSize(close, 12.5f).x - 28));
        ImGui::PushID("containing-close");
        if (secondaryButton(close, false)) containingOpen = false;
        ImGui::PopID();
      },
      520, 0, "containingBranches");
}

// [SECTION] A file at a commit

namespace {

// A preview and its content as the screen shows it: the preview is cut by
// bytes and may end inside a character, while "Copy all" copies it as it came.
struct commitFileLoad {
  model::CommitFilePreview preview;
  std::string text;
};

}  // namespace

// Opens the dialog straight away and fills it when the background read returns. The revision and
// the path together identify the request, and a blank one of either stops it before any state
// changes.
void CommitDetailPane::openCommitFile(const std::string& revision, const std::string& path) {
  const std::string rev = base::TrimSpaceCopy(revision), p = base::TrimSpaceCopy(path);
  if (!win->repoReady() || rev.empty() || p.empty() || !win->svc().RepoTools) return;
  commitFileOpen = commitFileBusy = true;
  commitFileHash = rev;
  commitFilePreview = {};
  // Put back after the reset because the title shows the path and the reply is checked against it.
  commitFilePreview.Path = p;
  commitFileText.clear();
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  win->background<commitFileLoad>(
      "git.file.commit.preview", {.repo = repoID},
      [git, repoID, rev, p](const ctx::Context& c) -> Result<commitFileLoad> {
        auto preview = git->CommitFilePreview(c, repoID, rev, p);
        if (!preview.ok()) return preview.error();
        commitFileLoad out;
        // Runs in the background task, so cleaning up a large text does not hold up drawing. It
        // has to come before the move below, which takes the content away.
        out.text = base::ToValidUTF8(preview->Content);
        out.preview = std::move(*preview);
        return out;
      },
      [this, rev, p](Result<commitFileLoad> r) {
        // The dialog reopened on another file of the same commit is a new question too.
        if (!commitFileOpen || commitFileHash != rev || commitFilePreview.Path != p) return;
        commitFileBusy = false;
        if (!r.ok()) {
          // As with the branch list, an error closes the dialog, so a failed read is not shown as
          // an empty file.
          commitFileOpen = false;
          win->reportError(r.error());
        } else {
          // Replaces the placeholder as a whole, path included; from here on the title and the
          // restore button use the path that came with the reply.
          commitFilePreview = std::move(r->preview);
          commitFileText = std::move(r->text);
        }
        win->redraw();
      });
  win->redraw();
}

// Draws the facts and the copy button on one line, then the body, then the closing buttons. The
// body is chosen in the order loading, binary, text, empty: a preview still loading has no content
// and would otherwise pass for an empty file.
void CommitDetailPane::commitFileModal() {
  if (!commitFileOpen) return;
  win->designModal(
      commitFileOpen, locales::WorkbenchCommitFileTitle(commitFilePreview.Path, revPrefix(commitFileHash, 12)),
      [this] {
        const designPalette& p = frame().pal;
        const model::CommitFilePreview& f = commitFilePreview;
        const float w = ImGui::GetContentRegionAvail().x;
        ImGui::AlignTextToFramePadding();
        drawText(formatBytes(f.Size), 10.5f, p.TextFaint, Stack::Mono);
        if (f.Binary) {
          ImGui::SameLine(0, 10);
          drawText(locales::WorkbenchCommitFileBinary(), 10.5f, p.Warning);
        }
        if (f.Truncated) {
          ImGui::SameLine(0, 10);
          drawText(locales::WorkbenchCommitFileTruncated(), 10.5f, p.Warning);
        }
        if (commitFileBusy) {
          ImGui::SameLine(0, 10);
          const ImVec2 at = ImGui::GetCursorScreenPos();
          spinner(ImVec2(at.x + 6, at.y + 9), 5, p.TextMuted);
          // The spinner is painted at a fixed position and the dummy item reserves its space, so
          // that the layout accounts for it.
          ImGui::Dummy(ImVec2(12, 12));
        }
        const std::string copyAll = locales::WorkbenchCopyAll();
        // Right-aligns the button: with w at 860 and a label 60 wide it starts at 772. The maximum
        // keeps it from going left of the line's start.
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), w - textSize(copyAll, 12.5f).x - 28));
        // The last argument enables the button, which needs a finished load with non-empty text
        // content. For a truncated file just the loaded part is copied.
        if (secondaryButton(copyAll, false, false, !commitFileBusy && !f.Binary && !f.Content.empty()))
          win->copyToClipboard(f.Content);
        gapY(8);
        if (commitFileBusy) {
          paneSpinner();
        } else if (f.Binary) {
          drawText(locales::WorkbenchCommitFileBinaryHint(), 11.5f, p.TextMuted, Stack::UI, Weight::Regular, w);
        } else if (!f.Content.empty()) {
          ImGui::BeginChild("##commit-file-content", ImVec2(0, 560), false);
          // The cleaned text is drawn, wrapped to the width inside the scrolling child, which is
          // narrower than w once a scrollbar shows.
          drawText(commitFileText, 12, p.Text, Stack::Mono, Weight::Regular, ImGui::GetContentRegionAvail().x);
          ImGui::EndChild();
        } else {
          drawText(locales::WorkbenchCommitFileEmpty(), 11.5f, p.TextMuted);
        }
        gapY(12);
        const std::string restore = locales::WorkbenchRestoreCommitFile(), close = locales::WorkbenchClose();
        // Both labels with 28 of padding each and the gap of 8 between them: labels of 90 and 40
        // give 194. Keep the gap equal to the SameLine spacing below, or the pair no longer ends
        // at the right edge.
        const float buttons = textSize(restore, 12.5f).x + 28 + 8 + textSize(close, 12.5f).x + 28;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, w - buttons));
        if (secondaryButton(restore, false, false, !commitFileBusy && !f.Path.empty())) {
          // f refers to the member that openCommitFile resets, so the hash and path are copied
          // first. The dialog is then marked closed before the restore request is made.
          const std::string rev = commitFileHash, path = f.Path;
          commitFileOpen = false;
          stashesFace->requestRestoreCommitFile(rev, path);
        }
        ImGui::SameLine(0, 8);
        ImGui::PushID("commit-file-close");
        if (secondaryButton(close, false)) commitFileOpen = false;
        ImGui::PopID();
      },
      900, 0, "commitFile");
}

}  // namespace fq::views
