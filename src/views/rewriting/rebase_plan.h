// The rebase plan editor's list: its selection and the edits it writes into
// git's plan of a paused rebase.
#pragma once

#include <functional>
#include <set>
#include <string>

#include "apperr/error.h"
#include "views/frame/window_context.h"

namespace fq::views {

struct WorkbenchFace;

struct RebasePlanListLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
};

// The list state of the rebase plan editor and the edits of the plan.
struct RebasePlanList : RebasePlanListLinks {
  explicit RebasePlanList(const RebasePlanListLinks& links) : RebasePlanListLinks(links) {}

  int selected = -1;
  std::set<std::string> chosen;
  int anchor = -1;

  // What a repository switch clears: the list state, not the window.
  void Reset() {
    selected = anchor = -1;
    chosen.clear();
  }

  // Each edit writes git's todo file; the new plan comes with the next status.
  void reorderRebaseTodo(int from, int target);
  void moveRebaseTodo(int index, int step);
  // `then` runs once git's plan holds the new action.
  void setRebaseTodo(int index, const std::string& action, std::function<void()> then = {});
  void autosquashRebaseTodos();
  void rebaseTodoEditDone(const Err& err);
};

}  // namespace fq::views
