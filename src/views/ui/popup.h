// Popups that stay inside the window: the row menus, the buttons' menus and
// the combo lists all open through these, so that each one sits below what it
// belongs to, flips above it when the room is there and not below, keeps clear
// of the window's edges and scrolls when it is taller than the window, its
// last entry always reachable and in view.
#pragma once

#include <imgui.h>

namespace fq::views {

// Clear of the window's edge, so the border and the rounding stay visible.
inline constexpr float kPopupMargin = 8;

// Where a popup of `size` goes for an anchor [anchorMin, anchorMax] (a row, a
// button, or the pointer as an empty box) in the area [areaMin, areaMax]:
// below the anchor, else above it; when it fits on neither side, on the side
// with more room, as tall as that room (it scrolls), so the anchor stays in
// view. Its left edge at the anchor's, moved left to keep its right edge in
// the area. `margin` is kept from every edge.
struct PopupPlace {
  ImVec2 pos;
  float maxHeight = 0;
};
PopupPlace placePopup(ImVec2 anchorMin, ImVec2 anchorMax, ImVec2 size, ImVec2 areaMin, ImVec2 areaMax, float margin);

// Opens popup `id` for the anchor box; `openPopupFromItem` for the item just
// drawn (the button that asked). A popup opened by ImGui::OpenPopup alone is
// anchored at the pointer where it opened.
void openPopupFrom(const char* id, ImVec2 anchorMin, ImVec2 anchorMax);
void openPopupFromItem(const char* id);
// BeginPopup, placed as above each frame (a menu whose entries change stays
// in the window too), with room inside its border for the first and last entry.
bool beginPopupInWindow(const char* id, ImGuiWindowFlags flags = 0);
// BeginPopupContextItem for the last item, opened at the pointer by its right
// click and placed the same way.
bool beginContextItemInWindow(const char* id);
// BeginCombo whose list is placed the same way and lists every entry up to the
// window's height, with room for the last one.
bool beginComboInWindow(const char* label, const char* preview, ImGuiComboFlags flags = 0);

}  // namespace fq::views
