// Edits of a paused interactive rebase's remaining plan: reorder, move, change
// a line's action and autosquash. Each writes git's todo file through the
// service; the new plan comes back with the next status.
#include "base/text.h"
#include "locales/catalog_gen.h"
#include "views/app.h"

namespace fq::views {

// The plan the user edited is the repository's, not the window's: the result
// is shown against whatever repository is on screen now.
void App::rebaseTodoEditDone(const Err& err) {
  if (err) {
    reportError(err);
  } else {
    clearError();
    refreshGit();
  }
  if (host) host->Refresh();
}

void App::reorderRebaseTodo(int from, int target) {
  // Before itself or before its own successor is where the line already is.
  if (!services.Rewriting || !repoReady() || target == from || target == from + 1) return;
  auto git = services.Rewriting;
  const std::string repoID = workbench.gitRepo.ID;
  background(
      "git.rebase.todo.reorder", {},
      [git, repoID, from, target](const ctx::Context& c) { return git->ReorderRebaseTodo(c, repoID, from, target); },
      [this](Err err) { rebaseTodoEditDone(err); });
}

void App::moveRebaseTodo(int index, int step) {
  if (!services.Rewriting || !repoReady()) return;
  auto git = services.Rewriting;
  const std::string repoID = workbench.gitRepo.ID;
  background(
      "git.rebase.todo.move", {},
      [git, repoID, index, step](const ctx::Context& c) { return git->MoveRebaseTodo(c, repoID, index, step); },
      [this](Err err) { rebaseTodoEditDone(err); });
}

void App::setRebaseTodo(int index, const std::string& action) {
  const std::string verb = base::ToLowerASCII(base::TrimSpace(action));
  if (!repoReady() || index < 0 || verb.empty()) return;
  auto git = services.Rewriting;
  const std::string repoID = workbench.gitRepo.ID;
  background(
      "git.rebase.todo." + verb, {},
      [git, repoID, index, verb](const ctx::Context& c) -> Err {
        if (!git) return window::NotConfigured("git.rebase.todo");
        return git->SetRebaseTodo(c, repoID, index, verb);
      },
      [this](Err err) { rebaseTodoEditDone(err); });
}

void App::autosquashRebaseTodos() {
  if (!repoReady() || workbench.gitStatus->Operation.Kind != "rebase") return;
  auto git = services.Rewriting;
  const std::string repoID = workbench.gitRepo.ID;
  // Its toast counts lines of the plan it was asked about.
  background<int>(
      "git.rebase.todo.autosquash", {.repo = repoID},
      [git, repoID](const ctx::Context& c) -> Result<int> {
        if (!git) return window::NotConfigured("git.rebase.todo.autosquash");
        return git->AutosquashRebaseTodo(c, repoID);
      },
      [this](Result<int> moved) {
        if (moved.ok())
          ShowToast(*moved > 0 ? locales::WorkbenchRebaseAutosquashDone(std::to_string(*moved))
                               : locales::WorkbenchRebaseAutosquashNone());
        rebaseTodoEditDone(moved.error());
      });
}

}  // namespace fq::views
