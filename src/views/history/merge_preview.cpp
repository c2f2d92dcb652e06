// Merges, the rebase onto a branch and the merge preview dialog.
#include "views/history/merge_preview.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>

#include <algorithm>
#include <functional>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/history/history_pane.h"
#include "views/ui/glyphs.h"
#include "views/ui/icons.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// One row takes 24 px, the step previewConflicts draws with, plus 4 px of slack. Three paths give
// 76 and seven give 172; eight would need 196, so the cap of 180 applies and the list scrolls from
// there on.
float mergePreviewListHeight(size_t paths) { return std::min(24.f * static_cast<float>(paths) + 4, 180.f); }

// [SECTION] Merge and rebase

namespace {

// The three changing actions have no stale check: whatever repository is
// shown when one ends, its outcome is reported and the lists read again.
void finishBranchChange(MergePreviewDialog& d, const Err& err, const std::string& toast) {
  WindowContext& win = *d.win;
  // A failure ends here: no toast is shown and nothing below is read again.
  if (err) {
    // A merge or rebase stopped by conflicts shows as the operation in progress.
    win.gitOpFailed(err);
    return;
  }
  win.clearError();
  win.ShowToast(toast);
  d.win->shown().refresh();
  d.branchesFace->reloadBranches();
  d.historyFace->reloadHistory();
}

}  // namespace

// Runs the plain merge, with neither the no-fast-forward nor the squash choice; mergeFromPreview
// ends here too. The repository ID and branch are copied into the work, so it keeps to the
// repository shown at the call even if the user switches before it ends.
void MergePreviewDialog::mergeBranch(const std::string& branch) {
  if (!win->repoReady() || !win->svc().History) return;
  auto git = win->svc().History;
  const std::string repoID = win->shownRepo().ID;
  win->background(
      "git.merge", {}, [git, repoID, branch](const ctx::Context& c) { return git->Merge(c, repoID, branch); },
      [this, branch](Err err) { finishBranchChange(*this, err, locales::WorkbenchMerged(branch)); });
}

void MergePreviewDialog::mergeBranchOptions(const std::string& branch, bool noFF, bool squash) {
  if (!win->repoReady() || !win->svc().History || base::TrimSpace(branch).empty()) return;
  auto git = win->svc().History;
  const std::string repoID = win->shownRepo().ID;
  win->background(
      "git.merge", {},
      [git, repoID, branch, noFF, squash](const ctx::Context& c) {
        return git->MergeInto(c, repoID, branch, noFF, squash);
      },
      [this, branch, squash, repoID](Err err) {
        // Runs for both outcomes; the squash flag only picks the text of the toast, which an error
        // never reaches.
        finishBranchChange(*this, err,
                           squash ? locales::WorkbenchSquashMerged(branch) : locales::WorkbenchMerged(branch));
        // Only a squash that succeeded has a message to fetch. The ID captured at the start is
        // passed on, so the message is read from the repository that was merged, not from
        // whichever is shown by now.
        if (!err && squash) prefillSquashMessage(repoID);
        win->redraw();
      });
}

// A convenience on top of a squash that has already succeeded, so every way it can fall short (no
// Changes service, a failed read, a blank message) leaves the commit box as it was and reports
// nothing from here.
void MergePreviewDialog::prefillSquashMessage(const std::string& repoID) {
  auto git = win->svc().Changes;
  if (!git) return;
  win->background<std::string>(
      "git.squash-message", {.quiet = true, .repo = repoID},
      [git, repoID](const ctx::Context& c) { return git->SquashMessage(c, repoID); },
      [this](Result<std::string> text) {
        // What the user typed meanwhile is theirs: only an empty box is filled.
        if (!text.ok()) return;
        const std::string message = base::TrimSpaceCopy(*text);
        // The box is looked at after the read has finished, so text typed while it ran counts. A
        // box holding only whitespace is treated as empty and gets filled.
        if (message.empty() || !base::TrimSpace(workbenchFace->commitMessage()).empty()) return;
        workbenchFace->fillCommitMessage(message);
        win->redraw();
      });
}

// Starts the rebase at once, without asking. The question comes from requestRebaseOnto, whose
// confirmed entry calls this.
void MergePreviewDialog::rebaseOnto(const std::string& branch) {
  if (!win->repoReady() || !win->svc().History || base::TrimSpace(branch).empty()) return;
  auto git = win->svc().History;
  const std::string repoID = win->shownRepo().ID;
  win->background(
      "git.rebase", {}, [git, repoID, branch](const ctx::Context& c) { return git->Rebase(c, repoID, branch); },
      [this, branch](Err err) { finishBranchChange(*this, err, locales::WorkbenchRebased(branch)); });
}

// The count is read first so the question can say what the rebase rewrites.
void MergePreviewDialog::requestRebaseOnto(const std::string& branch) {
  const std::string name = base::TrimSpaceCopy(branch);
  if (!win->repoReady() || !win->svc().History || name.empty()) return;
  auto git = win->svc().History;
  const std::string repoID = win->shownRepo().ID;
  // Used only in the wording of the question; the count below always runs against HEAD. With no
  // branch name to show, the literal HEAD stands in.
  const std::string current = win->shownRepo().Branch.empty() ? "HEAD" : win->shownRepo().Branch;
  // In Git's range notation name..HEAD covers the commits reachable from HEAD but not from name.
  // If the current branch has 3 commits of its own and the other has gained 5, the count is 3: the
  // ones a rebase would replay.
  win->background<int64_t>(
      "git.branch.count", {.repo = repoID},
      [git, repoID, name](const ctx::Context& c) { return git->BranchCount(c, repoID, name + "..HEAD"); },
      [this, name, current](Result<int64_t> count) {
        // Without a count there is no question, and so no rebase either.
        if (!count.ok()) {
          win->reportError(count.error());
          return;
        }
        win->requestConfirm(RebaseOntoConfirm{name, current, *count});
        win->redraw();
      });
}

// Turns the request stored by requestRebaseOnto into the dialog's texts and action. The action
// holds its own copy of the branch name, so it doesn't depend on p still existing when the user
// confirms.
ConfirmEntry MergePreviewDialog::confirmEntry(const RebaseOntoConfirm& p) {
  return confirmEntryOf("iconWarning", true, ConfirmUndo::Reflog, locales::WorkbenchRebaseOntoTitle(p.Current, p.Branch),
                        locales::WorkbenchRebaseOntoMessage(p.Count, p.Current, p.Branch),
                        locales::WorkbenchRebaseOntoNote(), locales::WorkbenchRebaseOntoAction(),
                        [this, branch = p.Branch] { rebaseOnto(branch); });
}

// [SECTION] Preview

void MergePreviewDialog::previewMerge(const std::string& branch) {
  const std::string name = base::TrimSpaceCopy(branch);
  if (!win->repoReady() || name.empty() || !win->svc().History) return;
  const std::string repoID = win->shownRepo().ID;
  const std::string target = branchesFace->mergePreviewTarget();
  // fetch_add returns the old value, so adding 1 gives this request its own number: a counter at 4
  // becomes 5 and seq is 5. A later preview, a cancel or Close moves the counter on, which marks
  // this answer as outdated.
  const uint64_t seq = mergePreviewSeq.fetch_add(1) + 1;
  mergePreviewOpen = true;
  mergePreviewBusy = true;
  // The old result is dropped and just the two names are set, so the dialog has its heading to
  // show while the check runs.
  mergePreview = {};
  mergePreview.Target = target;
  mergePreview.Source = name;
  win->clearError();
  win->redraw();
  auto git = win->svc().History;
  win->background<model::MergePreview>(
      "git.merge.preview", {.repo = repoID},
      [git, repoID, name](const ctx::Context& c) { return git->PreviewMerge(c, repoID, name); },
      [this, seq](Result<model::MergePreview> preview) {
        // An outdated answer must leave before touching the busy flag, which may by now belong to
        // a newer request.
        if (seq != mergePreviewSeq.load()) return;
        // Cleared ahead of the open check, so a dialog closed in the meantime doesn't stay marked
        // busy.
        mergePreviewBusy = false;
        if (!mergePreviewOpen) return;
        if (!preview.ok()) {
          mergePreviewOpen = false;
          win->reportError(preview.error());
          return;
        }
        // Replaces the whole struct, the names set above included. From here on the heading and
        // mergeFromPreview use the Source that came with the answer.
        mergePreview = std::move(*preview);
        win->redraw();
      });
}

void MergePreviewDialog::cancelMergePreview() {
  // Doesn't stop the background work; it only makes the callback in previewMerge ignore what comes
  // back.
  mergePreviewSeq.fetch_add(1);
  mergePreviewOpen = false;
  mergePreviewBusy = false;
  win->redraw();
}

void MergePreviewDialog::mergeFromPreview() {
  // A copy: the reset below empties the field it is read from.
  const std::string source = mergePreview.Source;
  mergePreviewOpen = false;
  mergePreview = {};
  mergeBranch(source);
  win->redraw();
}

// Drops a pending answer as cancelMergePreview does, but also empties the result and asks for no
// redraw.
void MergePreviewDialog::Close() {
  mergePreviewSeq.fetch_add(1);
  mergePreviewOpen = false;
  mergePreviewBusy = false;
  mergePreview = {};
}

// [SECTION] Dialog

namespace {

void previewStrip(const model::MergePreview& m, float w) {
  const designPalette& p = frame().pal;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Three equal cells: a width of 480 gives 160 each.
  const float h = 44, cellW = w / 3;
  dl->AddRectFilled(at, ImVec2(at.x + w, at.y + h), col(p.SurfaceWarm), 6);
  dl->AddRect(at, ImVec2(at.x + w, at.y + h), col(p.BorderSoft), 6);
  std::string base = base::TrimSpaceCopy(m.Base);
  // Shortens the merge base to its first seven characters; a shorter or empty one is kept as it
  // is.
  if (base.size() > 7) base.resize(7);
  const std::pair<std::string, std::string> cells[] = {
      {locales::WorkbenchPreviewMergeBase(), base},
      {locales::WorkbenchAhead(), std::to_string(m.Ahead)},
      {locales::WorkbenchBehind(), std::to_string(m.Behind)},
  };
  for (int i = 0; i < 3; ++i) {
    const float x = at.x + cellW * static_cast<float>(i);
    if (i > 0) dl->AddLine(ImVec2(x, at.y + 1), ImVec2(x, at.y + h - 1), col(p.BorderSoft), 1);
    const auto& [label, value] = cells[i];
    drawTextAt(dl, ImVec2(x + 12, at.y + 7), label, 9.5f, p.TextFaint);
    drawTextAt(dl, ImVec2(x + 12, at.y + 22), value, 12, p.Text, Stack::Mono);
    probeItem(label + ": " + value, ImVec2(x, at.y), ImVec2(x + cellW, at.y + h));
  }
  // Drawing through the draw list doesn't move the layout cursor, so the strip's space has to be
  // claimed here or the next widget would overlap it.
  ImGui::Dummy(ImVec2(w, h));
}

void previewConflicts(const std::vector<std::string>& paths, float w) {
  const designPalette& p = frame().pal;
  const std::string heading = locales::WorkbenchPreviewMergeConflicts(static_cast<int64_t>(paths.size()));
  drawText(heading, 10.5f, p.Danger, Stack::UI, Weight::SemiBold);
  ImGui::Dummy(ImVec2(0, 6));
  const float listH = mergePreviewListHeight(paths.size());
  const ImVec2 listAt = ImGui::GetCursorScreenPos();
  probeItem("merge-preview-conflicts", listAt, ImVec2(listAt.x + w, listAt.y + listH));
  // Rows must advance by exactly the 24 px given to the clipper. Any item spacing would add to
  // each row and put the drawn rows out of step with the clipper's positions.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
  ImGui::BeginChild("##merge-preview-conflicts", ImVec2(w, listH), false);
  // Measured inside the child, so a scrollbar, when there is one, is already taken off the row
  // width.
  const float rowW = ImGui::GetContentRegionAvail().x;
  ListClipper clip;
  clip.Begin(static_cast<int>(paths.size()), 24);
  while (clip.Step()) {
    for (int i = clip.DisplayStart; i < clip.DisplayEnd; ++i) {
      const std::string& path = paths[static_cast<size_t>(i)];
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImDrawList* dl = ImGui::GetWindowDrawList();
      // The fill is 22 px high in a 24 px step, which leaves a 2 px gap between rows.
      const ImVec2 max(at.x + rowW, at.y + 22);
      dl->AddRectFilled(at, max, col(p.DangerWash), 4);
      drawIcon(dl, "iconWarning", ImVec2(at.x + 8, at.y + 5), 12, col(p.Danger));
      dl->PushClipRect(at, max, true);
      drawTextAt(dl, ImVec2(at.x + 8 + 12 + 6, at.y + 4), path, 10.5f, p.TextSoft, Stack::Mono);
      dl->PopClipRect();
      probeItem("merge-conflict:" + path, at, max);
      ImGui::Dummy(ImVec2(rowW, 24));
    }
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

}  // namespace

void MergePreviewDialog::mergePreviewModal() {
  if (!mergePreviewOpen) return;
  // A click is only noted while the body is drawn and carried out after designModal returns. The
  // actions reset mergePreview and the open flag, which the body is still reading through m.
  std::function<void()> run;
  win->designModal(
      mergePreviewOpen, locales::WorkbenchPreviewMergeTitle(),
      [&] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        const model::MergePreview& m = mergePreview;

        // Source → target: the arrow points the way the commits go, and the
        // read-only badge sits at the end.
        const std::string readOnly = locales::WorkbenchPreviewMergeReadOnly();
        const float badgeW = textSize(readOnly, 10, Stack::Mono).x + 12;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // The names get what the badge and an 8 px gap leave, but at least 40 px; longer names are
        // clipped, not wrapped.
        const float namesW = std::max(w - badgeW - 8, 40.f);
        dl->PushClipRect(at, ImVec2(at.x + namesW, at.y + 20), true);
        float x = at.x;
        drawTextAt(dl, ImVec2(x, at.y + 1), m.Source, 11.5f, p.Text, Stack::Mono);
        x += textSize(m.Source, 11.5f, Stack::Mono).x + 8;
        drawTextAt(dl, ImVec2(x, at.y + 1), "\u2192", 11, p.TextMuted);
        x += textSize("\u2192", 11).x + 8;
        drawTextAt(dl, ImVec2(x, at.y + 1), m.Target, 11.5f, p.Text, Stack::Mono);
        dl->PopClipRect();
        probeItem(m.Source + " \u2192 " + m.Target, at, ImVec2(at.x + namesW, at.y + 20));
        ImGui::SetCursorScreenPos(ImVec2(at.x + w - badgeW, at.y));
        badge(readOnly);
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + 22));
        ImGui::Dummy(ImVec2(0, 4));
        drawText(locales::WorkbenchPreviewMergeNoWrite(), 10.5f, p.TextFaint, Stack::UI, Weight::Regular, w);

        const std::string cancel = locales::ActionCancel();
        const std::string merge = locales::WorkbenchPreviewMergeAction();
        const float cancelW = textSize(cancel, 12.5f).x + 7 * frame().theme.Spacing + 2;
        // While the check runs the body ends inside this branch, so the Merge button can't be
        // reached before there is a result.
        if (mergePreviewBusy) {
          ImGui::Dummy(ImVec2(0, 14));
          const ImVec2 s = ImGui::GetCursorScreenPos();
          spinner(ImVec2(s.x + 7, s.y + 8), 6, p.TextMuted);
          ImGui::SetCursorScreenPos(ImVec2(s.x + 20, s.y));
          drawText(locales::WorkbenchPreviewMergeChecking(), 11, p.TextMuted);
          ImGui::Dummy(ImVec2(0, 14));
          // Pushes the button to the right edge; the floor of 0 keeps it from moving left of the
          // content when the dialog is narrow.
          ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, w - cancelW));
          ImGui::PushID("merge-preview-cancel");
          if (secondaryButton(cancel, false)) run = [this] { cancelMergePreview(); };
          ImGui::PopID();
          return;
        }

        ImGui::Dummy(ImVec2(0, 10));
        previewStrip(m, w);
        ImGui::Dummy(ImVec2(0, 12));
        if (m.Clean) {
          const std::string clean = locales::WorkbenchPreviewMergeClean();
          const ImVec2 b = ImGui::GetCursorScreenPos();
          // Measured with the same wrap width as the draw call below, so the box fits the wrapped
          // text. With w at 480 the text starts 34 px in, wraps at 436 and ends 10 px short of the
          // edge.
          const ImVec2 ts = textSize(clean, 11.5f, Stack::UI, Weight::Medium, w - 24 - 20);
          // At least as tall as the 14 px icon, plus 12 px above and below: one short line gives
          // 38.
          const float h = std::max(ts.y, 14.f) + 24;
          ImGui::GetWindowDrawList()->AddRectFilled(b, ImVec2(b.x + w, b.y + h), col(p.AddWash), 6);
          drawIcon(ImGui::GetWindowDrawList(), "iconCheck", ImVec2(b.x + 12, b.y + 12), 14, col(p.Success));
          drawTextAt(ImGui::GetWindowDrawList(), ImVec2(b.x + 12 + 14 + 8, b.y + 12), clean, 11.5f, p.Success,
                     Stack::UI, Weight::Medium, w - 24 - 20);
          probeItem(clean, b, ImVec2(b.x + w, b.y + h), true, "Success");
          ImGui::Dummy(ImVec2(w, h));
        } else {
          previewConflicts(m.Conflicts, w);
        }

        ImGui::Dummy(ImVec2(0, 16));
        const float mergeW = textSize(merge, 12.5f, Stack::UI, Weight::Medium).x + 7 * frame().theme.Spacing;
        // Right-aligns the pair; the 8 is the gap that SameLine puts between them. With w 480,
        // cancelW 80 and mergeW 100 the offset is 292.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.f, w - cancelW - 8 - mergeW));
        ImGui::PushID("merge-preview-cancel");
        // No answer is pending at this point, so closing is enough and the request counter stays
        // as it is.
        if (secondaryButton(cancel, false)) run = [this] {
            mergePreviewOpen = false;
            win->redraw();
          };
        ImGui::PopID();
        ImGui::SameLine(0, 8);
        // Drawn for a conflicting result as well as a clean one. A merge that then fails is
        // reported through finishBranchChange.
        if (primaryActionButton(merge, false, true)) run = [this] { mergeFromPreview(); };
      },
      520, 0, "mergePreview");
  if (run) run();
}

}  // namespace fq::views
