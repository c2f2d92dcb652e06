// Staging and unstaging hunks and lines from the diff: the chosen rows as
// hunk operations, the keyboard path, the line menu and the header's button.
#include "locales/catalog_gen.h"
#include "views/app.h"
#include "views/icons.h"
#include "views/widgets.h"

namespace fq::views {

// Turns rows of the diff list into stage or unstage requests and hands them to the changes service
// in a background task. Two or more chosen rows go out together as one plan; otherwise the
// cursor's row, or the line whose menu is open, goes out alone. Both ways copy what the task needs
// before it starts and end in stageDiffDone, which refreshes the git state on success. Whether a
// request stages or unstages depends on the side the diff shows.
std::vector<stageHunkOp> App::collectStageOpsFromChosen() {
  const size_t n = shownDiffRowCount();
  std::vector<rowTarget> targets;
  // A negative position becomes a huge size_t, so this one comparison drops it together with
  // positions past the last row.
  for (int pos : chosenPositions(diffView.gitDiffChosen))
    if (static_cast<size_t>(pos) < n) targets.push_back(shownDiffRowTarget(static_cast<size_t>(pos)));
  return collectStageOps(targets);
}

rowTarget App::cursorDiffRowTarget() {
  const int row = diffView.gitDiffSelected;
  if (row < 0 || static_cast<size_t>(row) >= shownDiffRowCount()) return {};
  return shownDiffRowTarget(static_cast<size_t>(row));
}

// Gives the reason to show, or an empty string when parts may be staged. The setting and the
// loaded diff are both tested: after the setting is turned off, the diff on screen may still be
// the one read without white space.
std::string App::diffPartialStageBlock() const {
  // A diff read without white space has other hunks than the one a patch is
  // built from, so a hunk or line could stage something that was not shown.
  if (prefs.gitDiffIgnoreWS || diffView.gitDiffShownIgnoreWS) return locales::WorkbenchDiffWSStageOff();
  return {};
}

// Staging completions keep no repository check: the fingerprint the service
// tested is what ties them to the diff the user saw.
void App::stageDiffDone(const Err& err, bool plan) {
  // A stale diff also arrives as an error, so it has to be tested before the general failure
  // below.
  if (handleStaleDiff(err)) return;
  if (err) {
    gitOpFailed(err);
    return;
  }
  clearError();
  // The positions belong to the rows shown before the refresh and would point at other rows
  // afterwards. A failed plan returns above and does not reach this.
  if (plan) diffView.gitDiffChosen.clear();
  refreshGit();
}

void App::stageDiffSelection() {
  if (rejectIfBare()) return;
  // One chosen row is not enough for a plan: the cursor's row is taken then, even if it is a
  // different one.
  if (diffView.gitDiffChosen.size() >= 2) {
    stageDiffChosenRows();
    return;
  }
  const rowTarget t = cursorDiffRowTarget();
  if (!t.any()) return;
  stageDiff(t.hunk, t.line < 0 ? std::vector<int>{} : std::vector<int>{t.line});
}

void App::stageDiff(int hunk, const std::vector<int>& lines) {
  const Workbench& wb = workbench;
  if (wb.gitRepo.Root.empty() || wb.gitSelectedPath.empty()) return;
  model::StageRequest req;
  req.RepoID = wb.gitRepo.ID;
  req.Path = wb.gitSelectedPath;
  req.Hunk = hunk;
  req.Lines = lines;
  req.Unstage = wb.gitDiffStaged;
  req.Expected = diffView.gitDiff->Fingerprint;
  // The keyboard path does not test the block itself, so the request carries it to the service.
  req.IgnoreWhitespace = !diffPartialStageBlock().empty();
  std::shared_ptr<window::ChangesAPI> git = services.Changes;
  background(
      lines.empty() ? "git.stage-hunk" : "git.stage-line", {},
      [git, req](const ctx::Context& c) -> Err {
        return git ? git->Stage(c, req) : window::NotConfigured("git.stage");
      },
      [this](Err err) { stageDiffDone(err, false); });
}

void App::stageDiffChosenRows() {
  const Workbench& wb = workbench;
  const std::vector<stageHunkOp> ops = collectStageOpsFromChosen();
  if (ops.empty() || wb.gitRepo.Root.empty() || wb.gitSelectedPath.empty()) return;
  std::vector<model::DiffOp> plan;
  plan.reserve(ops.size());
  for (const stageHunkOp& op : ops) plan.push_back({op.hunk, op.lines});
  // Copied by value because another file may be selected while the task runs.
  const std::string id = wb.gitRepo.ID, path = wb.gitSelectedPath, expected = diffView.gitDiff->Fingerprint;
  const bool unstage = wb.gitDiffStaged, ignoreWS = !diffPartialStageBlock().empty();
  std::shared_ptr<window::ChangesAPI> git = services.Changes;
  background(
      "git.stage-plan", {},
      [git, id, path, plan, unstage, expected, ignoreWS](const ctx::Context& c) -> Err {
        return git ? git->StagePlan(c, id, path, plan, unstage, expected, ignoreWS)
                   : window::NotConfigured("git.stage-plan");
      },
      [this](Err err) { stageDiffDone(err, true); });
}

// With two or more rows chosen, the entries act on that choice and not on the row that was
// clicked.
void App::diffLineStageMenu(int hunk, int line) {
  if (hunk < 0 || line < 0) return;
  const bool staged = workbench.gitDiffStaged;
  const bool many = diffView.gitDiffChosen.size() >= 2;
  const std::string block = diffPartialStageBlock();
  const std::string stage = staged ? locales::WorkbenchUnstageLine() : locales::WorkbenchStageLine();
  if (ImGui::MenuItem(stage.c_str(), nullptr, false, block.empty())) {
    if (many) stageDiffChosenRows();
    else stageDiff(hunk, {line});
  }
  // ImGui reports no hover for a disabled item without this flag. The "%s" keeps a percent sign in
  // the text from being read as a format.
  if (!block.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", block.c_str());
  // Discarding and stashing are offered for the unstaged side alone.
  if (staged) return;
  if (ImGui::MenuItem(locales::WorkbenchDiscardLine().c_str(), nullptr, false, block.empty())) {
    if (many) discardDiffChosenRows();
    else discardLine(hunk, line);
  }
  if (ImGui::MenuItem(locales::WorkbenchStashSelection().c_str(), nullptr, false, block.empty())) {
    if (many) stashSelectedHunks();
    else requestStashSelection(workbench.gitSelectedPath, {model::DiffOp{hunk, {line}}});
  }
}

void App::diffStageButton() {
  const Workbench& wb = workbench;
  const designPalette& p = frame().pal;
  bool conflicted = false;
  // The first change with the selected path decides. A path missing from the status leaves the
  // button enabled.
  for (const model::Change& c : wb.gitStatus->Changes) {
    if (c.Path != wb.gitSelectedPath) continue;
    conflicted = c.Conflict;
    break;
  }
  const std::string name = wb.gitDiffStaged ? locales::WorkbenchUnstage() : locales::WorkbenchStage();
  const std::string tip = name + " · Space";
  const bool clicked = buttonBox(
      "##diff-stage", name, chromeChipStyle(false), !conflicted,
      [&](ImVec2 o, bool draw) {
        // The size is returned whether or not the icon is painted, so the same callback serves a
        // call with draw unset.
        if (draw) drawIcon(ImGui::GetWindowDrawList(), "iconCheck", o, 14, col(conflicted ? p.TextFaint : p.TextMuted));
        return ImVec2(14, 14);
      },
      tip.c_str());
  if (clicked) stageSelected();
}

}  // namespace fq::views
