// The sparse checkout panel: the pattern rule, the load, the confirmed apply
// and disable, and the dialog.
#include "views/tools/sparse_panel.h"
#include "views/frame/shown_repo.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <set>
#include <string_view>

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "model/repoadmin.h"
#include "views/frame/palette_command.h"
#include "views/ui/widgets.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// Holds the state and actions of the sparse checkout dialog. Opening it starts a load whose result
// overwrites the enabled flag, the cone flag and the text; apply and disable each pass through a
// confirmation, run a background task, and on success go through changed(), which loads again. One
// busy flag covers all three tasks, so apply and disable do nothing while it is set. Lists are
// always read from the text through splitSparsePatterns, so the count in the question and the list
// sent follow the same rule.
std::vector<std::string> splitSparsePatterns(const std::string& text) {
  std::vector<std::string> out;
  std::set<std::string_view> seen;
  for (std::string_view piece : base::Split(text, '\n')) {
    const std::string_view line = base::TrimSpace(piece);
    // The insert both tests and records the line, so a repeat fails it and is skipped.
    // "b\na\nb\na" keeps b, then a, and drops the last two.
    if (line.empty() || !seen.insert(line).second) continue;
    out.emplace_back(line);
  }
  return out;
}

void SparsePanel::openSparseCheckout() {
  if (!win->repoReady() || !win->svc().RepoTools) return;
  sparseOpen = true;
  loadSparseCheckout();
  win->redraw();
}

void SparsePanel::loadSparseCheckout() {
  if (!win->svc().RepoTools) return;
  sparseBusy = true;
  // The id and the service are copied into the task, so it keeps working on the repository shown
  // when it started.
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  win->background<model::SparseCheckout>(
      "git.sparse", {.repo = repoID}, [git, repoID](const ctx::Context& c) { return git->SparseCheckout(c, repoID); },
      [this](Result<model::SparseCheckout> state) {
        // Cleared before the result is looked at, so a failed load also frees the buttons.
        sparseBusy = false;
        if (!state.ok()) {
          win->reportError(state.error());
          win->redraw();
          return;
        }
        // What git reports replaces whatever was typed meanwhile.
        sparseEnabled = state->Enabled;
        sparseCone = state->Cone;
        // Join adds no newline at the end: "src" and "docs/api" become "src\ndocs/api", and no
        // patterns leave the text empty.
        sparseText = base::Join(state->Patterns, "\n");
        win->redraw();
      });
}

bool SparsePanel::refuseEmpty(const std::vector<std::string>& patterns) {
  if (!patterns.empty()) return false;
  win->reportError(apperr::New(apperr::Kind::Validation, "git.sparse", "at least one pattern is required"));
  win->redraw();
  return true;
}

void SparsePanel::requestSparseApply() {
  if (!win->svc().RepoTools || sparseBusy) return;
  // The list is only checked here, not stored: runSparseApply splits the text again once the user
  // agrees.
  if (refuseEmpty(splitSparsePatterns(sparseText))) return;
  win->requestConfirm(ApplySparseConfirm{});
  win->redraw();
}

void SparsePanel::requestSparseDisable() {
  if (!win->svc().RepoTools || sparseBusy) return;
  win->requestConfirm(DisableSparseConfirm{});
  win->redraw();
}

// Both callers clear sparseBusy first; the load started here sets it again, so the buttons stay
// off until git's state has been read back.
void SparsePanel::changed(const std::string& toast) {
  win->clearError();
  win->ShowToast(toast);
  // Closed while the task ran: it comes back with what git now reports.
  sparseOpen = true;
  win->shown().refresh();
  loadSparseCheckout();
  win->redraw();
}

void SparsePanel::runSparseApply() {
  if (!win->svc().RepoTools || sparseBusy) return;
  const std::vector<std::string> patterns = splitSparsePatterns(sparseText);
  if (refuseEmpty(patterns)) return;
  // Copied so that ticking the box while the task runs can't change the mode being sent.
  const bool cone = sparseCone;
  sparseBusy = true;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  win->background<model::SparseCheckout>(
      "git.sparse.set", {.repo = repoID},
      [git, repoID, patterns, cone](const ctx::Context& c) { return git->SetSparseCheckout(c, repoID, patterns, cone); },
      [this](Result<model::SparseCheckout> state) {
        // The callback never compares repositories itself. It relies on the .repo given to
        // background to keep a result away from another repository's panel.
        sparseBusy = false;
        if (!state.ok()) {
          win->reportError(state.error());
          win->redraw();
          return;
        }
        changed(locales::WorkbenchSparseApplied());
      });
}

void SparsePanel::runSparseDisable() {
  if (!win->svc().RepoTools || sparseBusy) return;
  sparseBusy = true;
  const std::string repoID = win->shownRepo().ID;
  auto git = win->svc().RepoTools;
  win->background(
      "git.sparse.disable", {.repo = repoID},
      [git, repoID](const ctx::Context& c) { return git->DisableSparseCheckout(c, repoID); },
      [this](Err err) {
        sparseBusy = false;
        if (err) {
          win->reportError(err);
          win->redraw();
          return;
        }
        changed(locales::WorkbenchSparseDisabledToast());
      });
}

void SparsePanel::Reset() {
  sparseOpen = false;
  // A task of the old repository may still be running, so the flag is dropped here rather than
  // left to its callback.
  sparseBusy = false;
  sparseEnabled = false;
  sparseCone = false;
  sparseText.clear();
}

void SparsePanel::sparseModal() {
  if (!sparseOpen) return;
  // Actions run after the body: a confirmation they raise lies above the dialog.
  std::function<void()> run;
  win->designModal(
      sparseOpen, locales::WorkbenchSparseCheckout(),
      [&] {
        const designPalette& p = frame().pal;
        badge(sparseEnabled ? locales::WorkbenchSparseEnabled() : locales::WorkbenchSparseDisabled());
        if (sparseBusy) {
          ImGui::SameLine(0, 8);
          const ImVec2 at = ImGui::GetCursorScreenPos();
          // The centre at (7, 9) with radius 6 fits the 14 by 18 space that the Dummy then
          // reserves, since the spinner is drawn at a point.
          spinner(ImVec2(at.x + 7, at.y + 9), 6, p.TextMuted);
          ImGui::Dummy(ImVec2(14, 18));
        }
        gapY(4);
        drawWrapped(locales::WorkbenchSparseHint(), 10, p.TextFaint);
        drawWrapped(locales::WorkbenchSparseWarning(), 10, p.Warning);
        gapY(4);
        // ImGui takes the ID from the part after "###", so the box keeps its identity whatever the
        // translated label says.
        ImGui::Checkbox((locales::WorkbenchSparseCone() + "###sparse-cone").c_str(), &sparseCone);
        gapY(4);
        {
          FontScope mono(Stack::Mono, 11);
          const ImVec2 at = ImGui::GetCursorScreenPos();
          ImGui::InputTextMultiline("##sparse-patterns", &sparseText, ImVec2(-1, 260));
          if (win->probing()) probeItem("sparse-patterns", at, ImGui::GetItemRectMax());
        }
        gapY(10);
        if (sparseEnabled) {
          if (ghostButton(locales::WorkbenchSparseDisable(), !sparseBusy)) run = [this] { requestSparseDisable(); };
          ImGui::SameLine(0, 8);
        }
        const std::string close = locales::WorkbenchClose(), apply = locales::WorkbenchSparseApply();
        const float right = ghostButtonWidth(close) + 8 + textSize(apply, 12.5f).x + 40;
        const float avail = ImGui::GetContentRegionAvail().x;
        // An empty item pushes the two buttons to the right edge: with 680 available and 200
        // needed it is 480 wide, and it stops at 0 when the room is too small.
        ImGui::Dummy(ImVec2(std::max(0.f, avail - right), 1));
        ImGui::SameLine(0, 0);
        if (ghostButton(close)) {
          sparseOpen = false;
          win->redraw();
        }
        ImGui::SameLine(0, 8);
        if (secondaryButton(apply, true, sparseBusy)) run = [this] { requestSparseApply(); };
      },
      720, 0, "sparse");
  if (run) run();
}

// The confirmations raised here: their wording, and what each runs once confirmed.

ConfirmEntry SparsePanel::confirmEntry(const ApplySparseConfirm&) {
  // The count is taken from the text when the entry is built, so " src/", "src/" and "docs" on
  // three lines are asked about as 2.
  return confirmEntryOf("iconWarning", true, ConfirmUndo::Snapshot, locales::WorkbenchSparseApplyTitle(),
                        locales::WorkbenchSparseApplyMessage(confirmCount(splitSparsePatterns(sparseText))),
                        locales::WorkbenchSparseWarning(), locales::WorkbenchSparseApply(),
                        [this] { runSparseApply(); });
}

ConfirmEntry SparsePanel::confirmEntry(const DisableSparseConfirm&) {
  return confirmEntryOf("iconWarning", true, ConfirmUndo::NothingLost, locales::WorkbenchSparseDisableTitle(),
                        locales::WorkbenchSparseDisableMessage(), locales::WorkbenchSparseWarning(),
                        locales::WorkbenchSparseDisableConfirm(), [this] { runSparseDisable(); });
}

void SparsePanel::paletteCommands(PaletteSink& sink) {
  if (sink.facts().inRepo)
    sink.add(paletteSlot::Sparse, locales::WorkbenchSparseCheckout(), "", "iconFolder",
             [this] { openSparseCheckout(); });
}

}  // namespace fq::views
