// Discarding hunks and lines of the work tree from the diff: the keyboard
// path, one hunk, one line, a plan of chosen rows, and the completion that
// keeps the recovery snapshot for the commit bar's undo.
#include "views/diff/diff_view.h"
#include "views/frame/shown_repo.h"

#include <algorithm>

#include "locales/catalog_gen.h"

namespace fq::views {
namespace {

// Hunk and line discards act on the work-tree side of an open repository's selected file only.
bool canDiscardFromDiff(const DiffView& d) {
  return !d.win->shownRepo().Root.empty() && !d.win->shown().selectedPath().empty() && !d.win->shown().diffStaged();
}

// The service rebuilds the file's diff without the white-space option, so a
// hunk or line index of a diff shown without white space may name other
// lines than the ones on screen: refused before anything runs.
bool refusedWhileIgnoringWhiteSpace(DiffView& d, const char* op) {
  const std::string block = d.diffPartialStageBlock();
  if (block.empty()) return false;
  d.win->reportError(
      apperr::New(apperr::Kind::Validation, op, "hunk and line discards are unavailable while white space is ignored"));
  d.win->setBanner(block, "validation");
  d.win->redraw();
  return true;
}

}  // namespace

void DiffView::discardDiffSelection() {
  if (win->shown().rejectIfBare()) return;
  if (win->shown().diffStaged()) return;
  if (gitDiffChosen.size() >= 2) {
    discardDiffChosenRows();
    return;
  }
  const rowTarget t = cursorDiffRowTarget();
  if (!t.any()) return;
  if (t.line < 0) discardHunk(t.hunk);
  else discardLine(t.hunk, t.line);
}

void DiffView::discardHunk(int hunk) {
  if (!canDiscardFromDiff(*this) || hunk < 0) return;
  if (refusedWhileIgnoringWhiteSpace(*this, "git.discard-hunk")) return;
  const std::string id = win->shownRepo().ID, path = win->shown().selectedPath(), expected = gitDiff->Fingerprint;
  auto git = win->svc().Changes;
  win->background<model::Snapshot>(
      "git.discard-hunk", {},
      [git, id, path, hunk, expected](const ctx::Context& c) -> Result<model::Snapshot> {
        if (!git) return ports::NotConfigured("git.discard-hunk");
        return git->DiscardHunk(c, id, path, hunk, expected);
      },
      [this, path](Result<model::Snapshot> snap) { discardDiffDone(snap.error(), snap.value_or({}), path, false); });
}

void DiffView::discardLine(int hunk, int line) {
  if (!canDiscardFromDiff(*this) || line < 0) return;
  discardLinesGrouped({stageHunkOp{hunk, {line}}});
}

namespace {

// One plan task: "git.discard-lines" or "git.discard-plan".
void runDiscardPlan(DiffView& d, const char* task, std::vector<model::DiffOp> ops) {
  const std::string id = d.win->shownRepo().ID, path = d.win->shown().selectedPath(), expected = d.gitDiff->Fingerprint;
  auto git = d.win->svc().Changes;
  d.win->background<model::Snapshot>(
      task, {},
      [git, id, path, ops = std::move(ops), expected, task](const ctx::Context& c) -> Result<model::Snapshot> {
        if (!git) return ports::NotConfigured(task);
        return git->DiscardPlan(c, id, path, ops, expected);
      },
      [&d, path](Result<model::Snapshot> snap) { d.discardDiffDone(snap.error(), snap.value_or({}), path, true); });
}

}  // namespace

void DiffView::discardLinesGrouped(const std::vector<stageHunkOp>& ops) {
  if (!canDiscardFromDiff(*this) || ops.empty()) return;
  if (refusedWhileIgnoringWhiteSpace(*this, "git.discard-lines")) return;
  std::vector<model::DiffOp> plan;
  plan.reserve(ops.size());
  for (const stageHunkOp& op : ops) plan.push_back({op.hunk, op.lines});
  runDiscardPlan(*this, "git.discard-lines", std::move(plan));
}

void DiffView::discardDiffChosenRows() {
  const std::vector<stageHunkOp> ops = collectStageOpsFromChosen();
  if (ops.empty()) return;
  const bool anyLines = std::any_of(ops.begin(), ops.end(), [](const stageHunkOp& op) { return !op.lines.empty(); });
  if (anyLines) {
    discardLinesGrouped(ops);
    return;
  }
  if (!canDiscardFromDiff(*this)) return;
  if (refusedWhileIgnoringWhiteSpace(*this, "git.discard-plan")) return;
  // Collected ops come ascending by hunk.
  std::vector<model::DiffOp> plan;
  plan.reserve(ops.size());
  for (const stageHunkOp& op : ops) plan.push_back({op.hunk, {}});
  runDiscardPlan(*this, "git.discard-plan", std::move(plan));
}

// The completions compare no repository: the fingerprint the service tested
// ties them to the diff the user saw, and the toast names the path asked for.
// Past its snapshot and toast a discard lands as a staging from the diff does.
void DiffView::discardDiffDone(const Err& err, const model::Snapshot& snap, const std::string& path, bool plan) {
  if (!err) {
    if (!snap.ID.empty()) win->shown().keepSnapshot(snap);
    win->ShowToast(locales::WorkbenchDiscarded(path));
  }
  stageDiffDone(err, plan);
  if (!err) win->redraw();
}

}  // namespace fq::views
