// State and rules of the controls of the operation git has in progress
// (continue, skip, abort, bisect marks) and of the commands beside them:
// bisect start, interactive rebase start, clean untracked, delete merged.
#pragma once

#include <string>
#include <string_view>

#include "views/window_context.h"

namespace fq::views {

struct OperationControls {
  // The window it lives in; set once when the window is made.
  WindowContext* win = nullptr;
  // The automated bisect run of the bisect screen is running; the manual
  // marks and the banner's Abort stay away meanwhile.
  bool bisectRunRunning = false;
  // The interactive rebase the confirmation is asking about: its base
  // revision as given (empty from the root).
  std::string rebaseStartBase;
  bool rebaseStartRoot = false;
};

// The command a user can run by hand when the abort of this kind failed;
// empty for a kind without one.
std::string abortCommandFor(std::string_view kind);

// Failures of an abort whose own message says more than the generic one.
bool abortKeepsOwnMessage(std::string_view code);

}  // namespace fq::views
