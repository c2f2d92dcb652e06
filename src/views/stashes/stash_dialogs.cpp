// The stash detail's dialogs: a branch made from a stash entry, and the hunk
// picker that writes chosen hunks of one file of an entry into the work tree.
//
// Index:
//   [SECTION] Branch from a stash
//   [SECTION] Hunk picker
//   [SECTION] Hunk restore
//   [SECTION] Drawing
#include "views/stashes/stash_detail.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>

#include <algorithm>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/ui/select_list.h"
#include "views/stashes/stashes_pane.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

namespace {

// What a restore hands back: the service fills the result also when it fails.
struct restoreOutcome {
  // Written by the background call and read by its answer; both lambdas hold the same shared copy,
  // so it outlives the method that starts them.
  model::RestoreStashSelectionResult result;
};

// The same error for both blank-name checks: the one before the confirmation and the one just
// before the branch is made.
Err missingBranchName() { return apperr::New(apperr::Kind::Validation, "git.stash.branch", "missing branch name"); }

// Used twice, for the row heights handed to the list and for placing the text inside each card, so
// the two stay in step.
constexpr float kStashHunkHeaderHeight = 30, kStashHunkLineHeight = 16;

}  // namespace

// [SECTION] Branch from a stash

void StashDetail::openStashBranch() {
  // With no entry selected there is nothing to branch from, so the dialog stays closed.
  if (!stashesFace->selectedStash()) return;
  stashBranchName.clear();
  stashBranchOpen = true;
  win->redraw();
}

// Checks the input and raises the confirmation; the branch itself is made by createStashBranch
// once the user confirms. The confirmation carries no name: it stays in stashBranchName and is
// read again then.
void StashDetail::requestStashBranch() {
  if (!stashesFace->selectedStash()) return;
  // The dialog stays open on a blank name, so the user can type one and try again.
  if (base::IsBlank(stashBranchName)) {
    win->reportError(missingBranchName());
    win->redraw();
    return;
  }
  win->requestConfirm(StashBranchConfirm{});
  win->redraw();
}

// Runs from the confirmation, some time after requestStashBranch, so selection, service,
// repository and name are all checked again here.
void StashDetail::createStashBranch() {
  const std::optional<model::Stash> sel = stashesFace->selectedStash();
  auto git = win->svc().Stashes;
  if (!sel || stashBranchBusy || !git || win->shownRepo().Root.empty()) return;
  // The trimmed copy goes to the service and the toast; the field keeps what was typed.
  const std::string name = base::TrimSpaceCopy(stashBranchName);
  if (name.empty()) {
    win->reportError(missingBranchName());
    win->redraw();
    return;
  }
  // Stops a second run at the check above and locks the dialog's field and buttons. Its address
  // goes to finish() along with the answer.
  stashBranchBusy = true;
  // Copied now, because the shown repository and the selected entry may change while the
  // background call runs.
  const std::string repoID = win->shownRepo().ID, ref = sel->Ref;
  win->background(
      "git.stash.branch", {},
      [git, repoID, ref, name](const ctx::Context& c) -> Err { return git->StashBranch(c, repoID, ref, name); },
      [this, repoID, name](Err err) {
        // When finish() returns false the method stops here, so the dialog and the typed name are
        // still there for another try.
        if (!win->shown().finish(err, {.repo = repoID,
                                       .busy = &stashBranchBusy,
                                       .toast = locales::WorkbenchStashBranchDone(name),
                                       .refresh = Scope::Status | Scope::Stashes}))
          return;
        stashBranchOpen = false;
        stashBranchName.clear();
      });
}

// [SECTION] Hunk picker

void StashDetail::openStashHunks(const std::string& rawRef, const std::string& rawPath) {
  const std::string ref = base::TrimSpaceCopy(rawRef), path = base::TrimSpaceCopy(rawPath);
  if (win->shownRepo().Root.empty() || !win->svc().Stashes || ref.empty() || path.empty()) return;
  stashRestoreResult = {};
  // Close before setting the fields below: whatever closing resets must not land on the new ref
  // and path.
  closeStashHunks();
  stashHunksOpen = true;
  stashHunksRef = ref;
  stashHunksPath = path;
  // Comes last because the load takes its ref and path from the fields just set.
  loadStashHunkDiff();
  win->redraw();
}

// Reads the file's diff in the background for the ref and path in the fields. The answer replaces
// the diff, the ticks and the cached row tops together, since all three are matched by hunk index.
void StashDetail::loadStashHunkDiff() {
  auto git = win->svc().Stashes;
  if (win->shownRepo().Root.empty() || !git || stashHunksRef.empty() || stashHunksPath.empty()) return;
  // While this is set the dialog shows the spinner in place of the hunks and keeps the restore
  // button off.
  stashHunksLoading = true;
  const std::string repoID = win->shownRepo().ID, ref = stashHunksRef, path = stashHunksPath;
  win->background<model::Diff>(
      "git.stash.hunks", {},
      [git, repoID, ref, path](const ctx::Context& c) { return git->StashDiff(c, repoID, ref, path); },
      [this, repoID, ref, path](Result<model::Diff> diff) {
        // Drops an answer the picker no longer waits for. If a.txt is asked for and then b.txt,
        // the answer for a.txt finds b.txt in the field and returns, leaving the loading flag to
        // the load of b.txt.
        if (repoID != win->shownRepo().ID || ref != stashHunksRef || path != stashHunksPath) return;
        stashHunksLoading = false;
        if (!diff.ok()) {
          // Without a diff there is nothing to pick, so the picker closes and the error is
          // reported.
          stashHunksOpen = false;
          win->reportError(diff.error());
          win->redraw();
          return;
        }
        stashHunksDiff = std::move(*diff);
        // One flag for each hunk at the same index, all ticked at first: the user unticks what
        // should stay out.
        stashHunksChosen.assign(stashHunksDiff.Hunks.size(), true);
        // The drawing code rebuilds the tops only when their number is off. A new diff with as
        // many hunks as the old one would pass that check and keep the old heights.
        hunkTops_.clear();
        win->redraw();
      });
}

// Freezes the present choice into the confirmation: ref, path, operations and the diff's
// fingerprint travel with it, so later changes to the picker's fields don't alter what was
// confirmed.
void StashDetail::requestRestoreStashHunks() {
  if (win->shownRepo().Root.empty() || stashHunksRef.empty() || stashHunksPath.empty()) return;
  std::vector<model::DiffOp> ops = chosenStashHunkOps(stashHunksChosen, stashHunksDiff.Hunks.size());
  if (ops.empty()) {
    win->ShowToast(locales::WorkbenchStashSelectionEmpty());
    return;
  }
  // Counted before the operations are moved into the confirmation below, which leaves the vector
  // unspecified.
  const int64_t hunks = static_cast<int64_t>(ops.size());
  win->requestConfirm(RestoreStashHunksConfirm{.Ref = stashHunksRef,
                                               .Path = stashHunksPath,
                                               .Ops = std::move(ops),
                                               .Expected = stashHunksDiff.Fingerprint,
                                               .Hunks = hunks,
                                               .Files = 1});
  // Only the dialog closes: a stale answer brings it back over the same file.
  stashHunksOpen = false;
  win->redraw();
}

// [SECTION] Hunk restore

void StashDetail::runRestoreStashHunks(const RestoreStashHunksConfirm& confirmed) {
  auto git = win->svc().Stashes;
  if (win->shownRepo().Root.empty() || !git) return;
  // The answer runs after this method has returned, when the caller's reference may be gone, so it
  // captures this copy.
  const RestoreStashHunksConfirm asked = confirmed;
  if (asked.Ref.empty() || asked.Path.empty() || asked.Ops.empty()) return;
  model::RestoreStashSelectionRequest req;
  req.Paths.push_back(model::StashPathSelection{asked.Path, false, asked.Ops, asked.Expected});
  const std::string repoID = win->shownRepo().ID;
  auto out = std::make_shared<restoreOutcome>();
  win->background(
      "git.stash.restore-hunks", {.repo = repoID},
      [git, repoID, ref = asked.Ref, req, out](const ctx::Context& c) -> Err {
        return git->RestoreStashSelection(c, repoID, ref, req, out->result);
      },
      [this, repoID, asked, out](Err err) {
        const model::RestoreStashSelectionResult& r = out->result;
        // Done before looking at the error: a restore that failed may still have returned a
        // snapshot, and that has to be kept too.
        if (!r.Snapshot.ID.empty()) win->shown().keepSnapshot(r.Snapshot);
        // Must come before the general error branch, which would otherwise take this case as well.
        if (err && apperr::Is(err, apperr::Kind::GitStale)) {
          // Nothing was written: the picker comes back over what the stash holds now.
          stashesFace->reloadStashes();
          // Ref and path come from the confirmed request, since the fields may have moved on. The
          // reload ticks all hunks again, so the earlier choice has to be made anew.
          closeStashHunks();
          stashHunksOpen = true;
          stashHunksRef = asked.Ref;
          stashHunksPath = asked.Path;
          loadStashHunkDiff();
          win->reportError(err);
          win->redraw();
          return;
        }
        // Unlike the stale case, the work tree may have changed before the failure, so the
        // repository view is refreshed as well as the stash list.
        if (err) {
          win->shown().refresh();
          stashesFace->reloadStashes();
          win->reportError(err);
          // A conflict with known paths also gets a banner naming them, joined as in "a.txt,
          // b.txt".
          if (apperr::Is(err, apperr::Kind::GitConflict) && !r.Conflicts.empty())
            win->setBanner(locales::WorkbenchStashRestoreConflict(base::Join(r.Conflicts, ", ")), "git_conflict");
          win->redraw();
          return;
        }
        win->clearError();
        stashRestoreResult = r;
        // Emptied first, so it stays empty when no shown entry has the ref. The lookup runs before
        // the reload below, on the list as it stood when the answer came.
        stashRestoreStash = {};
        for (const model::Stash& s : stashesFace->shownStashes())
          if (s.Ref == asked.Ref) stashRestoreStash = s;
        // The skipped toast appears only when no file was restored and at least one was skipped.
        // Files 1 with 2 skipped reports the restore; Files 0 with 2 skipped reports "2".
        if (r.Files > 0 || r.Skipped.empty())
          win->ShowToast(
              locales::WorkbenchStashRestoreHunksDone(std::to_string(r.Hunks), asked.Ref, std::to_string(r.Files)));
        else
          win->ShowToast(locales::WorkbenchStashRestoreSkipped(std::to_string(r.Skipped.size())));
        // The picker was already closed by the request. Diff, ticks and tops are dropped together
        // so that none is left to be matched against another's indexes.
        stashHunksDiff = {};
        stashHunksChosen.clear();
        hunkTops_.clear();
        win->shown().refresh();
        stashesFace->reloadStashes();
      });
}

// [SECTION] Drawing

void StashDetail::stashBranchModal() {
  if (!stashBranchOpen) return;
  win->designModal(
      stashBranchOpen, locales::WorkbenchStashBranchTitle(),
      [this] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        const std::optional<model::Stash> sel = stashesFace->selectedStash();
        // The selection can vanish while the dialog is open; the line then shows an empty ref.
        drawText(locales::WorkbenchStashBranchBase(sel ? sel->Ref : ""), 10.5f, p.TextMuted, Stack::Mono,
                 Weight::Regular, w);
        gapY(6);
        const bool submitted = textField("##stash-branch-name", stashBranchName,
                                         locales::WorkbenchStashBranchPlaceholder(), -1, Stack::Mono, 11.5f,
                                         !stashBranchBusy, ImGui::IsWindowAppearing());
        gapY(12);
        // Governs the button only; Enter is let through below unless a branch is being made.
        const bool ready = !stashBranchBusy && !base::IsBlank(stashBranchName);
        const std::string cancel = locales::ActionCancel(), create = locales::WorkbenchStashBranchAction();
        // Width of the button row: both texts, 18 and 28 of padding, and the gap of 8 that
        // SameLine uses below. Texts 40 and 50 wide give 40 + 18 + 8 + 50 + 28 = 144.
        const float right = textSize(cancel, 11.5f, Stack::UI, Weight::Medium).x + 18 + 8 +
                            textSize(create, 11.5f, Stack::UI, Weight::Medium).x + 28;
        // The max keeps the buttons from moving left of the content start when the row is wider
        // than the dialog.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - right));
        if (secondaryButton(cancel, false, false, !stashBranchBusy)) {
          stashBranchOpen = false;
          stashBranchName.clear();
          win->redraw();
        }
        ImGui::SameLine(0, 8);
        // Enter asks even for a blank name, so the banner says what is missing.
        if (primaryActionButton(create, stashBranchBusy, ready) || (submitted && !stashBranchBusy))
          requestStashBranch();
      },
      460, 0, "stashBranch");
}

void StashDetail::stashHunksModal() {
  if (!stashHunksOpen) return;
  // Holds what a button asked for until designModal has returned. The body captures it by
  // reference, so the body has to run within that call.
  std::function<void()> run;
  win->designModal(
      stashHunksOpen, locales::WorkbenchStashHunksTitle(stashHunksRef),
      [this, &run] {
        const designPalette& p = frame().pal;
        const float w = ImGui::GetContentRegionAvail().x;
        // Made valid UTF-8 for display only; the service gets the path as stored.
        drawText(base::ToValidUTF8(stashHunksPath), 11.5f, p.Text, Stack::Mono);
        drawText(locales::WorkbenchStashHunksHint(), 10.5f, p.TextMuted, Stack::UI, Weight::Regular, w);
        gapY(6);
        const std::vector<model::Hunk>& hunks = stashHunksDiff.Hunks;
        // Three states: still loading, hunks to pick from, or a diff without hunks, where a note
        // takes the list's place.
        if (stashHunksLoading) {
          const ImVec2 at = ImGui::GetCursorScreenPos();
          spinner(ImVec2(at.x + 8, at.y + 9), 6, p.TextMuted);
          ImGui::SetCursorScreenPos(ImVec2(at.x + 22, at.y + 1));
          drawText(locales::WorkbenchStashHunksLoading(), 11.5f, p.TextMuted);
          if (win->probing())
            probeItem(locales::WorkbenchStashHunksLoading(), at, ImVec2(at.x + w, ImGui::GetItemRectMax().y));
        } else if (!hunks.empty()) {
          // Cached across frames, with one entry more than there are hunks: 3 hunks need 4. A
          // cleared cache fails this check and is rebuilt.
          if (hunkTops_.size() != hunks.size() + 1)
            hunkTops_ = rowTops(hunks.size(), [&](size_t i) {
              const size_t shown = stashHunkPreview(hunks[i], kStashHunkPreviewLines).size();
              // Header, preview lines and 10 to spare: 3 lines give 30 + 3 * 16 + 10 = 88. The
              // count must come from the same preview call as the drawing below, or text and card
              // would drift apart.
              return kStashHunkHeaderHeight + kStashHunkLineHeight * static_cast<float>(shown) + 10;
            });
          SelectListRows rows;
          rows.count = hunks.size();
          // The index can serve as key because the hunks keep their order as long as one diff is
          // shown.
          rows.key = [](size_t i) { return std::to_string(i); };
          if (win->probing())
            rows.label = [&hunks](size_t i) { return "stash-hunk:" + base::ToValidUTF8(hunks[i].Header); };
          SelectListOptions opts;
          opts.tops = &hunkTops_;
          opts.size = ImVec2(0, 300);
          // The list's own selection is separate from the checkboxes: what gets restored depends
          // on stashHunksChosen alone.
          selectList("##stash-hunks", SelectListBinding{&hunkSelected_, &hunkKeys_, nullptr}, rows, opts,
                     [&](const SelectListRow& r) {
                       const model::Hunk& h = hunks[r.index];
                       ImDrawList* dl = ImGui::GetWindowDrawList();
                       // Insets the card by 3 above and below, which leaves a gap of 6 between
                       // neighbours; a row of 88 holds a card of 82.
                       const ImVec2 min(r.min.x + 2, r.min.y + 3), max(r.max.x - 2, r.max.y - 3);
                       dl->AddRectFilled(min, max, col(p.Surface), 6);
                       dl->AddRect(min, max, col(r.hovered ? p.BorderStrong : p.BorderSoft), 6);
                       if (r.index < stashHunksChosen.size()) {
                         // ImGui wants the address of a plain bool, so the flag goes through a
                         // local and is written back only when clicked.
                         bool on = stashHunksChosen[r.index];
                         ImGui::SetCursorScreenPos(ImVec2(min.x + 8, min.y + 4));
                         if (ImGui::Checkbox("##hunk", &on)) {
                           stashHunksChosen[r.index] = on;
                           win->redraw();
                         }
                         if (win->probing())
                           probeItem("stash-hunk-check:" + std::to_string(r.index), ImGui::GetItemRectMin(),
                                     ImGui::GetItemRectMax());
                       }
                       const auto [added, removed] = stashHunkCounts(h);
                       const std::string counts = "+" + std::to_string(added) + " \u2212" + std::to_string(removed);
                       const float countsW = textSize(counts, 10.5f, Stack::Mono).x;
                       const float textX = min.x + 8 + ImGui::GetFrameHeight() + 8;
                       // The header is cut off 8 before the counts begin, so a long one can't run
                       // into them.
                       dl->PushClipRect(ImVec2(textX, min.y), ImVec2(max.x - countsW - 18, max.y), true);
                       drawTextAt(dl, ImVec2(textX, min.y + 7), base::ToValidUTF8(h.Header), 10.5f, p.TextMuted,
                                  Stack::Mono);
                       dl->PopClipRect();
                       drawTextAt(dl, ImVec2(max.x - countsW - 10, min.y + 7), counts, 10.5f, p.TextMuted,
                                  Stack::Mono);
                       // Lines start 26 below the card's top. With 3 of them the text ends at 26 +
                       // 48 = 74, inside the card's 82.
                       float y = min.y + kStashHunkHeaderHeight - 4;
                       dl->PushClipRect(min, max, true);
                       for (const model::DiffLine& l : stashHunkPreview(h, kStashHunkPreviewLines)) {
                         // The kind character is put back in front of the text; any kind other
                         // than '+' gets the colour for removals.
                         drawTextAt(dl, ImVec2(textX, y), std::string(1, l.Kind) + base::ToValidUTF8(l.Text),
                                    10.5f, l.Kind == '+' ? p.Success : p.Danger, Stack::Mono);
                         y += kStashHunkLineHeight;
                       }
                       dl->PopClipRect();
                     });
        } else {
          drawText(locales::WorkbenchStashHunksWholeOnly(), 11.5f, p.TextMuted, Stack::UI, Weight::Regular, w);
          if (win->probing())
            probeItem(locales::WorkbenchStashHunksWholeOnly(), ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
        gapY(12);
        // Worked out anew each frame, so the button follows the ticks at once. The loading check
        // beside it matters because ticks of an earlier diff may still be set.
        const bool any = !chosenStashHunkOps(stashHunksChosen, hunks.size()).empty();
        const std::string cancel = locales::ActionCancel(), restore = locales::WorkbenchStashHunksAction();
        const float right = textSize(cancel, 11.5f, Stack::UI, Weight::Medium).x + 18 + 8 +
                            textSize(restore, 11.5f, Stack::UI, Weight::Medium).x + 28;
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - right));
        if (secondaryButton(cancel, false)) run = [this] {
            stashHunksOpen = false;
            win->redraw();
          };
        ImGui::SameLine(0, 8);
        if (primaryActionButton(restore, false, !stashHunksLoading && any))
          run = [this] { requestRestoreStashHunks(); };
      },
      580, 0, "stashHunks");
  // After the dialog: the request closes it and opens the confirmation.
  if (run) run();
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry StashDetail::confirmEntry(const StashBranchConfirm&) {
  // The wording is built from the current selection and name. The action carries neither:
  // createStashBranch reads both again when it runs.
  const std::optional<model::Stash> sel = stashesFace->selectedStash();
  const std::string ref = sel ? sel->Ref : "";
  return confirmEntryOf("iconBranch", false, ConfirmUndo::NothingLost, locales::WorkbenchStashBranchTitle(),
                        locales::WorkbenchStashBranchMessage(stashBranchName, ref), locales::WorkbenchStashBranchNote(),
                        locales::WorkbenchStashBranchAction(), [this] { createStashBranch(); });
}

// The action holds its own copy of the request, so it doesn't depend on the parameter still being
// alive when the user confirms.
ConfirmEntry StashDetail::confirmEntry(const RestoreStashHunksConfirm& p) {
  return confirmEntryOf(
      "iconUndo", false, ConfirmUndo::Snapshot, locales::WorkbenchStashHunksTitle(p.Ref),
      locales::WorkbenchStashRestoreHunksMessage(std::to_string(p.Hunks), std::to_string(p.Files), p.Ref),
      locales::ModalSnapshotNote(), locales::WorkbenchStashHunksAction(), [this, p] { runRestoreStashHunks(p); });
}

}  // namespace fq::views
