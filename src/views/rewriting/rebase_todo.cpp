// Edits of a paused interactive rebase's remaining plan: reorder, move, change
// a line's action and autosquash. Each writes git's todo file through the
// service; the new plan comes back with the next status.
#include "views/rewriting/rebase_plan.h"
#include "views/frame/shown_repo.h"

#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/workbench/workbench_face.h"

namespace fq::views {

// The plan the user edited is the repository's, not the window's: the result
// is shown against whatever repository is on screen now.
void RebasePlanList::rebaseTodoEditDone(const Err& err) {
  if (err) {
    win->reportError(err);
  } else {
    win->clearError();
    win->shown().refresh();
  }
  win->redraw();
}

void RebasePlanList::reorderRebaseTodo(int from, int target) {
  // Before itself or before its own successor is where the line already is.
  if (!win->svc().Rewriting || !win->repoReady() || target == from || target == from + 1) return;
  auto git = win->svc().Rewriting;
  const std::string repoID = win->shownRepo().ID;
  win->background(
      "git.rebase.todo.reorder", {},
      [git, repoID, from, target](const ctx::Context& c) { return git->ReorderRebaseTodo(c, repoID, from, target); },
      [this](Err err) { rebaseTodoEditDone(err); });
}

void RebasePlanList::moveRebaseTodo(int index, int step) {
  if (!win->svc().Rewriting || !win->repoReady()) return;
  auto git = win->svc().Rewriting;
  const std::string repoID = win->shownRepo().ID;
  win->background(
      "git.rebase.todo.move", {},
      [git, repoID, index, step](const ctx::Context& c) { return git->MoveRebaseTodo(c, repoID, index, step); },
      [this](Err err) { rebaseTodoEditDone(err); });
}

void RebasePlanList::setRebaseTodo(int index, const std::string& action, std::function<void()> then) {
  const std::string verb = base::ToLowerASCII(base::TrimSpace(action));
  if (!win->repoReady() || index < 0 || verb.empty()) return;
  auto git = win->svc().Rewriting;
  const std::string repoID = win->shownRepo().ID;
  win->background(
      "git.rebase.todo." + verb, {},
      [git, repoID, index, verb](const ctx::Context& c) -> Err {
        if (!git) return ports::NotConfigured("git.rebase.todo");
        return git->SetRebaseTodo(c, repoID, index, verb);
      },
      [this, then = std::move(then)](Err err) {
        if (!err && then) then();
        rebaseTodoEditDone(err);
      });
}

void RebasePlanList::autosquashRebaseTodos() {
  if (!win->repoReady() || win->shown().status().Operation.Type() != model::OperationKind::Rebase) return;
  auto git = win->svc().Rewriting;
  const std::string repoID = win->shownRepo().ID;
  // Its toast counts lines of the plan it was asked about.
  win->background<int>(
      "git.rebase.todo.autosquash", {.repo = repoID},
      [git, repoID](const ctx::Context& c) -> Result<int> {
        if (!git) return ports::NotConfigured("git.rebase.todo.autosquash");
        return git->AutosquashRebaseTodo(c, repoID);
      },
      [this](Result<int> moved) {
        if (moved.ok())
          win->ShowToast(*moved > 0 ? locales::WorkbenchRebaseAutosquashDone(std::to_string(*moved))
                                    : locales::WorkbenchRebaseAutosquashNone());
        rebaseTodoEditDone(moved.error());
      });
}

}  // namespace fq::views
