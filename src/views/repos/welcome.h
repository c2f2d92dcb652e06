// State and rules of the pieces of the workbench page that follow the
// repository's state: the welcome page, the first-run onboarding, and the
// operation banner with its rebase plan editor.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "model/change.h"
#include "model/repo.h"
#include "views/ui/design.h"
#include "views/frame/window_context.h"
#include "views/repos/welcome_face.h"

namespace fq::views {

struct RepoCreateFace;

struct WorkbenchFace;

struct WelcomePageLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<WorkbenchFace> workbenchFace;
  Link<RepoCreateFace> repoCreateFace;
};

struct WelcomePage : WelcomeFace, WelcomePageLinks {
  explicit WelcomePage(const WelcomePageLinks& links) : WelcomePageLinks(links) {}

  float cardHeight = 0;  // as the last frame drew it, to centre the card

  void workbenchWelcome() override;
  void openRepoDialog() override;
  void welcomeRecentEntry(const model::RecentRepo& r, float width);
};

struct OnboardingLinks {
  // The window it lives in, given when the window is made.
  Link<WindowContext> win;
  Link<RepoCreateFace> repoCreateFace;
  Link<WelcomeFace> welcomeFace;
};

struct Onboarding : OnboardingLinks {
  explicit Onboarding(const OnboardingLinks& links) : OnboardingLinks(links) {}

  bool onboardingOpen = false;
  bool onboardingClosed = false;  // a button of the dialog dismissed it in this window

  // Offers the first-run dialog; the shell calls it right after RestoreRecent
  // for a window that restores the recent repositories.
  void MaybeShowOnboarding();
  void dismissOnboarding(bool openPicker);
  // The window's dialog pass.
  void onboardingModal();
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
// `rewordQueued`: the line is the edit stop a queued reword waits at, which
// the plan shows and offers as the reword it is. Every verb but pick offers
// the way back to pick.
std::vector<RebaseTodoAction> rebaseTodoActions(const std::string& line, bool rewordQueued = false);
// The plan line as the plan shows it: a queued reword's edit stop reads "reword".
std::string rebasePlanLineShown(const std::string& line, bool rewordQueued);

// Drawing pieces the welcome card shares with the banners over the workbench.
// Draws `body` over a filled, bordered rectangle that grows with what it draws.
void filledBlock(Color fill, Color border, bool borderBottom, float radius, float width,
                 const std::function<void()>& body);
// Moves the cursor `dx` right of the block's left edge for the next item.
void indent(float left, float dx);
void iconText(const char* icon, const std::string& text, float size, Color c);
// The width of a ghost button labelled `label`, to lay buttons out from the right edge.
float ghostWidth(const std::string& label);

}  // namespace fq::views
