// State and rules of the pieces of the workbench page that follow the
// repository's state: the welcome page, the first-run onboarding, and the
// operation banner with its rebase plan editor.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "model/change.h"
#include "views/window_context.h"

namespace fq::views {

struct WelcomePage {
  // The window it lives in; set once when the window is made.
  WindowContext* win = nullptr;
  float cardHeight = 0;  // as the last frame drew it, to centre the card
};

struct Onboarding {
  // The window it lives in; set once when the window is made.
  WindowContext* win = nullptr;
  bool onboardingOpen = false;
  bool onboardingClosed = false;  // a button of the dialog dismissed it in this window
};

// The list state of the rebase plan editor.
struct RebasePlanList {
  // The window it lives in; set once when the window is made.
  WindowContext* win = nullptr;
  int selected = -1;
  std::set<std::string> chosen;
  int anchor = -1;
};

inline constexpr size_t kRebasePlanRows = 8;

// The hint under the operation banner; empty without an operation.
std::string operationHint(const model::Operation& op, const std::string& head, bool bisectRunRunning);
// The label of the banner: the operation's name and " step/total" when a total is known.
std::string operationBannerLabel(const std::string& name, const model::Operation& op);

// The first word of a plan line, lower-cased.
std::string rebaseTodoVerb(const std::string& line);
// One verb button of a plan entry: its catalogue key and the verb it sets
// ("reword" opens the reword editor instead of setting a verb).
struct RebaseTodoAction {
  std::string key, verb;
};
std::vector<RebaseTodoAction> rebaseTodoActions(const std::string& line);

}  // namespace fq::views
