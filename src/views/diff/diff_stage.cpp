// Staging and unstaging hunks and lines from the diff: the chosen rows as
// hunk operations, the keyboard path, the line menu and the header's button.
#include "views/diff/diff_view.h"
#include "views/frame/shown_repo.h"

#include "locales/catalog_gen.h"
#include "views/ui/icons.h"
#include "views/stashes/stashes_pane_face.h"
#include "views/ui/widgets.h"

namespace fq::views {

// gitDiffChosen keeps row positions as strings. chosenPositions gives them back as ascending
// numbers, and a position past the shown rows is dropped before the lookup, so a set left over
// from a longer list cannot index out of range.
std::vector<stageHunkOp> DiffView::collectStageOpsFromChosen() {
  const size_t n = shownDiffRowCount();
  std::vector<rowTarget> targets;
  for (int pos : chosenPositions(gitDiffChosen))
    if (static_cast<size_t>(pos) < n) targets.push_back(shownDiffRowTarget(static_cast<size_t>(pos)));
  return collectStageOps(targets);
}

// A cursor of -1 or one past the last row gives an empty target, whose any() is false. Callers
// test that instead of the row number.
rowTarget DiffView::cursorDiffRowTarget() {
  const int row = gitDiffSelected;
  if (row < 0 || static_cast<size_t>(row) >= shownDiffRowCount()) return {};
  return shownDiffRowTarget(static_cast<size_t>(row));
}

// The returned text is both the reason to show and the flag: empty means hunks and lines may be
// staged. Either condition is enough to block.
std::string DiffView::diffPartialStageBlock() const {
  // A diff read without white space has other hunks than the one a patch is
  // built from, so a hunk or line could stage something that was not shown.
  if (win->settingsView().gitDiffIgnoreWS || gitDiffShownIgnoreWS) return locales::WorkbenchDiffWSStageOff();
  return {};
}

namespace {

// Past the staleness check the service refuses every hunk or line of a diff
// read without white space; its own text would only say the value is wrong.
bool refusedForWhiteSpace(WindowContext& w, const Err& err, bool ignoredWS) {
  // True means the error is fully reported here, so the completion must not go on to
  // stageDiffDone. The banner is set after reportError so that the reason is the text left
  // standing.
  if (!ignoredWS || !apperr::Is(err, apperr::Kind::GitStageWhitespace)) return false;
  w.reportError(err);
  w.setBanner(locales::WorkbenchDiffWSStageOff(), "validation");
  w.redraw();
  return true;
}

}  // namespace

// Staging completions keep no repository check: the fingerprint the service
// tested is what ties them to the diff the user saw.
void DiffView::stageDiffDone(const Err& err, bool plan) {
  // The stale check comes first because a stale refusal is also an error: it starts its own
  // reload, and gitOpFailed must not run on top of it.
  if (handleStaleDiff(err)) return;
  if (err) {
    win->gitOpFailed(err);
    return;
  }
  win->clearError();
  // A plan has used up the chosen rows. A single hunk or line leaves them, since it may have been
  // staged from the cursor while one other row was chosen.
  if (plan) gitDiffChosen.clear();
  win->shown().refresh();
}

void DiffView::stageDiffSelection() {
  if (win->shown().rejectIfBare()) return;
  // One chosen row does not count as a selection; the cursor row is staged instead.
  if (gitDiffChosen.size() >= 2) {
    stageDiffChosenRows();
    return;
  }
  const rowTarget t = cursorDiffRowTarget();
  if (!t.any()) return;
  stageDiff(t.hunk, t.line < 0 ? std::vector<int>{} : std::vector<int>{t.line});
}

void DiffView::stageDiff(int hunk, const std::vector<int>& lines) {
  if (win->shownRepo().Root.empty() || win->shown().selectedPath().empty()) return;
  model::StageRequest req;
  req.RepoID = win->shownRepo().ID;
  req.Path = win->shown().selectedPath();
  req.Hunk = hunk;
  req.Lines = lines;
  req.Unstage = win->shown().diffStaged();
  req.Expected = gitDiff->Fingerprint;
  // The block does not stop the request. The service is told of it and refuses, and the completion
  // turns that refusal into the banner's reason.
  req.IgnoreWhitespace = !diffPartialStageBlock().empty();
  std::shared_ptr<ports::ChangesAPI> git = win->svc().Changes;
  win->background(
      lines.empty() ? "git.stage-hunk" : "git.stage-line", {},
      [git, req](const ctx::Context& c) -> Err {
        return git ? git->Stage(c, req) : ports::NotConfigured("git.stage");
      },
      [this, ignoreWS = req.IgnoreWhitespace](Err err) {
        if (!refusedForWhiteSpace(*win, err, ignoreWS)) stageDiffDone(err, false);
      });
}

void DiffView::stageDiffChosenRows() {
  const std::vector<stageHunkOp> ops = collectStageOpsFromChosen();
  // Chosen context rows stand for nothing, so a choice made up of them ends here without a task.
  if (ops.empty() || win->shownRepo().Root.empty() || win->shown().selectedPath().empty()) return;
  std::vector<model::DiffOp> plan;
  plan.reserve(ops.size());
  for (const stageHunkOp& op : ops) plan.push_back({op.hunk, op.lines});
  // Copied now, so a selection or diff that changes while the task waits cannot alter what it
  // stages.
  const std::string id = win->shownRepo().ID, path = win->shown().selectedPath(), expected = gitDiff->Fingerprint;
  const bool unstage = win->shown().diffStaged(), ignoreWS = !diffPartialStageBlock().empty();
  std::shared_ptr<ports::ChangesAPI> git = win->svc().Changes;
  win->background(
      "git.stage-plan", {},
      [git, id, path, plan, unstage, expected, ignoreWS](const ctx::Context& c) -> Err {
        return git ? git->StagePlan(c, id, path, plan, unstage, expected, ignoreWS)
                   : ports::NotConfigured("git.stage-plan");
      },
      [this, ignoreWS](Err err) {
        if (!refusedForWhiteSpace(*win, err, ignoreWS)) stageDiffDone(err, true);
      });
}

void DiffView::diffLineStageMenu(int hunk, int line) {
  if (hunk < 0 || line < 0) return;
  const bool staged = win->shown().diffStaged();
  // With two or more rows chosen the three entries act on those rows, not on the line the menu was
  // opened on.
  const bool many = gitDiffChosen.size() >= 2;
  const std::string block = diffPartialStageBlock();
  const std::string stage = staged ? locales::WorkbenchUnstageLine() : locales::WorkbenchStageLine();
  if (ImGui::MenuItem(stage.c_str(), nullptr, false, block.empty())) {
    if (many) stageDiffChosenRows();
    else stageDiff(hunk, {line});
  }
  if (!block.empty()) listRowTooltip(block, true);
  // Discard and stash are offered on the unstaged side alone.
  if (staged) return;
  if (ImGui::MenuItem(locales::WorkbenchDiscardLine().c_str(), nullptr, false, block.empty())) {
    if (many) discardDiffChosenRows();
    else discardLine(hunk, line);
  }
  if (ImGui::MenuItem(locales::WorkbenchStashSelection().c_str(), nullptr, false, block.empty())) {
    if (many) stashesFace->stashSelectedHunks();
    else stashesFace->requestStashSelection(win->shown().selectedPath(), {model::DiffOp{hunk, {line}}});
  }
}

void DiffView::diffStageButton() {
  const designPalette& p = frame().pal;
  bool conflicted = false;
  // A path that is not in the status counts as free of conflict, which leaves the button enabled.
  for (const model::Change& c : win->shown().status().Changes) {
    if (c.Path != win->shown().selectedPath()) continue;
    conflicted = c.Conflict;
    break;
  }
  const std::string name = win->shown().diffStaged() ? locales::WorkbenchUnstage() : locales::WorkbenchStage();
  const std::string tip = name + " · Space";
  const bool clicked = buttonBox(
      "##diff-stage", name, chromeChipStyle(false), !conflicted,
      [&](ImVec2 o, bool draw) {
        if (draw) drawIcon(ImGui::GetWindowDrawList(), "iconCheck", o, 14, col(conflicted ? p.TextFaint : p.TextMuted));
        return ImVec2(14, 14);
      },
      tip.c_str());
  // This goes through the workbench rather than stageDiff, so the white space block above does not
  // disable it.
  if (clicked) workbenchFace->stageSelected();
}

}  // namespace fq::views
