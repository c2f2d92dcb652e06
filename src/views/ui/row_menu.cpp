// The row menus' opening, their size limit and their keyboard entries.
#include "views/ui/row_menu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "views/ui/popup.h"
#include "views/ui/widgets.h"

namespace fq::views {

namespace {

// A menu opened by a key waits for its popup's first frame to take the
// focus; there is one per window context (one frame draws at a time).
struct keyedMenu {
  ImGuiContext* ctx = nullptr;
  ImGuiID popup = 0;
};
keyedMenu pendingKeyedMenu;

}  // namespace

void openRowMenu(const char* id, const SelectListResult& res) {
  if (!res.contextAt) {
    const ImVec2 at = ImGui::GetIO().MousePos;
    openPopupFrom(id, at, at);
    return;
  }
  // A menu asked for by a key belongs to its row: below it, or above it near the window's end.
  const ImVec2 below = *res.contextAt;
  openPopupFrom(id, ImVec2(below.x, below.y - res.contextHeight), below);
  pendingKeyedMenu = {ImGui::GetCurrentContext(), ImGui::GetID(id)};
}

bool beginRowMenu(const char* id) {
  const ImGuiID popup = ImGui::GetID(id);
  const bool keyed = pendingKeyedMenu.ctx == ImGui::GetCurrentContext() && pendingKeyedMenu.popup == popup;
  if (!beginPopupInWindow(id)) return false;
  if (keyed) {
    pendingKeyedMenu = {};
    // The focus shows on the first entry at once, as a desktop menu opened by a key.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
  }
  return true;
}

bool rowMenuEntry(const std::string& label, bool enabled) {
  bool chosen = ImGui::MenuItem(label.c_str(), nullptr, false, enabled);
  if (!chosen && enabled && ImGui::IsItemFocused() && !ImGui::GetCurrentContext()->NavDisableHighlight &&
      (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
       ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false))) {
    chosen = true;
    ImGui::CloseCurrentPopup();
  }
  return chosen;
}

std::function<void()> drawMenuEntries(const std::vector<MenuEntry>& entries, const std::string& probePrefix) {
  std::function<void()> run;
  for (size_t k = 0; k < entries.size(); ++k) {
    if (entries[k].Label.empty()) {
      ImGui::Separator();
      continue;
    }
    ImGui::PushID(static_cast<int>(k));
    const bool enabled = static_cast<bool>(entries[k].Action);
    if (rowMenuEntry(entries[k].Label, enabled)) run = entries[k].Action;
    probeItem(probePrefix + entries[k].Label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
    ImGui::PopID();
  }
  return run;
}

std::function<void()> rowMenu(const char* id, const std::function<std::vector<MenuEntry>()>& entries,
                              const std::string& probePrefix) {
  if (!beginRowMenu(id)) return nullptr;
  const std::vector<MenuEntry> shown = entries();
  if (shown.empty()) ImGui::CloseCurrentPopup();
  std::function<void()> run = drawMenuEntries(shown, probePrefix);
  ImGui::EndPopup();
  return run;
}

}  // namespace fq::views
