// The framework's keyboard navigation, its window switcher and its Escape.
#include "views/ui/keyboard.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace fq::views {

// Turns on ImGui's key navigation and undoes two of its key habits by changing the current context
// each frame. `End` stores the focused child window's ID and `Begin` of the next frame uses it, so
// the two calls must enclose the frame's windows.
void enableKeyboardNavigation(ImGuiIO& io) { io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard; }

void suppressWindowSwitcher() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || !g->NavWindowingTarget) return;
  g->NavWindowingTarget = nullptr;
  g->NavWindowingTargetAnim = nullptr;
  g->NavWindowingTimer = 0;
  g->NavWindowingHighlightAlpha = 0;
}

void EscapeKeepsFocus::Begin() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  if (!g || held_ == 0 || !ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) return;
  ImGuiWindow* was = ImGui::FindWindowByID(held_);
  // Restores focus only if it went to the direct parent; a move elsewhere on the same key press
  // stays.
  if (was && g->NavWindow && g->NavWindow != was && g->NavWindow == was->ParentWindow) ImGui::FocusWindow(was);
}

void EscapeKeepsFocus::End() {
  ImGuiContext* g = ImGui::GetCurrentContext();
  held_ = g && g->NavWindow && (g->NavWindow->Flags & ImGuiWindowFlags_ChildWindow) ? g->NavWindow->ID : 0;
}

}  // namespace fq::views
