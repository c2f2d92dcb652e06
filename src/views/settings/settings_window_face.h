// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "config/settings.h"
#include "model/ai.h"
#include "model/mcp.h"
#include "model/repo.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the settings window: it opens, on the tab they need.
struct SettingsWindowFace {
  virtual void Preferences() = 0;
  // On its Git tab, where forge tokens are kept, the banner cleared.
  virtual void openGitSettings() = 0;
  // The same, scrolled to the forge tokens and their provider choice.
  virtual void openForgeSettings() = 0;
  // On its AI tab, the banner cleared.
  virtual void openAISettings() = 0;
  // The shown repository's identity was read and lacks a name or an email,
  // as its fields hold them now.
  virtual bool identityIncomplete() const = 0;

 protected:
  ~SettingsWindowFace() = default;
};

void settingsActionRow(const std::function<void()>& children);
bool settingsButton(const char* icon, const std::string& label, bool emphasised, bool busy = false,
                    bool enabled = true);
// The width settingsButton takes for a label.
float settingsButtonWidth(const std::string& label);

}  // namespace fq::views
