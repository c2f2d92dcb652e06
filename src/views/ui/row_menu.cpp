// The row menus' opening, their size limit and their keyboard entries.
#include "views/ui/row_menu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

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

// Clear of the window's edge, so the border and the rounding stay visible.
constexpr float kMenuMargin = 8;

}  // namespace

void openRowMenu(const char* id, const SelectListResult& res) {
  ImGui::OpenPopup(id);
  if (!res.contextAt) return;
  // ImGui places a new popup at the pointer, then keeps it on screen; a menu
  // asked for by a key starts below its row instead, and is kept on screen alike.
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.BeginPopupStack.Size < g.OpenPopupStack.Size) g.OpenPopupStack[g.BeginPopupStack.Size].OpenPopupPos = *res.contextAt;
  pendingKeyedMenu = {&g, ImGui::GetID(id)};
}

bool beginRowMenu(const char* id) {
  const ImGuiID popup = ImGui::GetID(id);
  const bool keyed = pendingKeyedMenu.ctx == ImGui::GetCurrentContext() && pendingKeyedMenu.popup == popup;
  // A menu taller than the window scrolls inside it rather than running past its edge.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, std::max(vp->WorkSize.y - 2 * kMenuMargin, 60.f)));
  // The theme has no window padding: without some, the first and last entries
  // sit under the popup's rounded border and the last one shows cut off.
  const ImGuiStyle& st = ImGui::GetStyle();
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(st.ItemSpacing.x, st.ItemSpacing.x));
  const bool open = ImGui::BeginPopup(id);
  ImGui::PopStyleVar();
  if (!open) return false;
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
