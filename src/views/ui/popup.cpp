// The placement of every popup inside the window.
#include "views/ui/popup.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <vector>

namespace fq::views {

namespace {

// The box a popup was opened for, kept until it opens again. One list for
// every window context: a context's popups are found by both keys.
struct popupAnchor {
  ImGuiContext* ctx = nullptr;
  ImGuiID id = 0;
  int openedAt = 0;  // the frame of the opening, to tell a later plain opening apart
  ImRect box;
};
std::vector<popupAnchor> popupAnchors;
constexpr size_t kAnchorsKept = 64;

// The theme has no window padding: without some, the first and last entries
// sit under the popup's rounded border and the last one's descenders are cut
// off. The same room wherever the popup is opened from: a list that narrowed
// its spacing for its rows gave its row menu none. A popup that asked for a
// padding of its own keeps it.
constexpr float kPopupPadding = 8;
ImVec2 popupPadding() {
  const ImGuiStyle& st = ImGui::GetStyle();
  const bool own = st.WindowPadding.x > 0 && st.WindowPadding.y > 0;
  return own ? st.WindowPadding : ImVec2(kPopupPadding, kPopupPadding);
}

// The open popup `id` at the level the next Begin opens, or null.
ImGuiPopupData* openLevel(ImGuiID id) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const int level = g.BeginPopupStack.Size;
  if (level >= g.OpenPopupStack.Size || g.OpenPopupStack[level].PopupId != id) return nullptr;
  return &g.OpenPopupStack[level];
}

ImRect anchorOf(ImGuiID id, const ImGuiPopupData& open) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  for (const popupAnchor& a : popupAnchors)
    if (a.ctx == ctx && a.id == id && a.openedAt == open.OpenFrameCount) return a.box;
  return ImRect(open.OpenPopupPos, open.OpenPopupPos);
}

// The size the popup will take this frame: its content of the last frame with
// the padding, no taller than the window lets it be (it scrolls then).
ImVec2 expectedSize(ImGuiID id, ImVec2 pad, float maxHeight) {
  char name[32];
  std::snprintf(name, sizeof name, "##Popup_%08x", id);
  const ImGuiWindow* w = ImGui::FindWindowByName(name);
  if (!w) return ImVec2(0, 0);
  // What its entries took when it was last drawn, whatever height it was held
  // to. On the frame after its opening, the one hidden frame, only the cursor's
  // reach says so: the window's content sizes are taken at its next Begin, and
  // the program may draw no frame after that one.
  const ImVec2 start = w->DC.CursorStartPos;
  const ImVec2 content(
      std::max({w->ContentSizeIdeal.x, w->DC.IdealMaxPos.x - start.x, w->DC.CursorMaxPos.x - start.x}),
      std::max({w->ContentSizeIdeal.y, w->DC.IdealMaxPos.y - start.y, w->DC.CursorMaxPos.y - start.y}));
  if (content.x <= 0 || content.y <= 0) return w->Size;
  ImVec2 size(content.x + 2 * pad.x, content.y + 2 * pad.y);
  if (size.y > maxHeight) {
    size.y = maxHeight;
    size.x += ImGui::GetStyle().ScrollbarSize;
  }
  return size;
}

void placeNext(ImGuiID id, const ImGuiPopupData& open, ImVec2 pad) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImRect a = anchorOf(id, open);
  const ImVec2 areaMax(vp->WorkPos.x + vp->WorkSize.x, vp->WorkPos.y + vp->WorkSize.y);
  const ImVec2 size = expectedSize(id, pad, std::max(vp->WorkSize.y - 2 * kPopupMargin, 60.f));
  const PopupPlace at = placePopup(a.Min, a.Max, size, vp->WorkPos, areaMax, kPopupMargin);
  ImGui::SetNextWindowPos(at.pos);
  ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(FLT_MAX, at.maxHeight));
}

}  // namespace

PopupPlace placePopup(ImVec2 anchorMin, ImVec2 anchorMax, ImVec2 size, ImVec2 areaMin, ImVec2 areaMax, float margin) {
  const float left = areaMin.x + margin, right = areaMax.x - margin;
  const float top = areaMin.y + margin, bottom = areaMax.y - margin;
  const float x = std::max(left, std::min(anchorMin.x, right - size.x));
  const float below = bottom - anchorMax.y, above = anchorMin.y - top;
  if (size.y <= below) return {ImVec2(x, anchorMax.y), below};
  if (size.y <= above) return {ImVec2(x, anchorMin.y - size.y), above};  // flipped above what it belongs to
  // Taller than either side: the larger one, scrolled; a window too small for
  // any menu beside its anchor still shows one across it.
  constexpr float kLeast = 60;
  if (std::max(below, above) < kLeast) {
    const float h = std::max(bottom - top, kLeast);
    return {ImVec2(x, std::max(top, bottom - std::min(size.y, h))), h};
  }
  if (below >= above) return {ImVec2(x, anchorMax.y), below};
  return {ImVec2(x, top), above};
}

void openPopupFrom(const char* id, ImVec2 anchorMin, ImVec2 anchorMax) {
  ImGui::OpenPopup(id);
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  const ImGuiID pid = ImGui::GetID(id);
  popupAnchors.erase(std::remove_if(popupAnchors.begin(), popupAnchors.end(),
                                    [&](const popupAnchor& a) { return a.ctx == ctx && a.id == pid; }),
                     popupAnchors.end());
  if (popupAnchors.size() >= kAnchorsKept) popupAnchors.erase(popupAnchors.begin());
  popupAnchors.push_back({ctx, pid, ctx->FrameCount, ImRect(anchorMin, anchorMax)});
}

void openPopupFromItem(const char* id) { openPopupFrom(id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax()); }

bool beginPopupInWindow(const char* id, ImGuiWindowFlags flags) {
  const ImGuiID pid = ImGui::GetID(id);
  const ImGuiPopupData* open = openLevel(pid);
  if (!open) return ImGui::BeginPopup(id, flags);  // not open: BeginPopup only clears what was set for it
  const ImVec2 pad = popupPadding();
  placeNext(pid, *open, pad);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, pad);
  const bool shown = ImGui::BeginPopup(id, flags);
  ImGui::PopStyleVar();
  return shown;
}

bool beginContextItemInWindow(const char* id) {
  if (ImGui::IsMouseReleased(ImGuiMouseButton_Right) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup)) {
    const ImVec2 at = ImGui::GetIO().MousePos;
    openPopupFrom(id, at, at);
  }
  return beginPopupInWindow(id);
}

bool beginComboInWindow(const char* label, const char* preview, ImGuiComboFlags flags) {
  // The combo places its list below or above its field itself; it lists every
  // entry the window has room for, with the room at its ends the entries need.
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowSizeConstraints(ImVec2(ImGui::CalcItemWidth(), 0),
                                      ImVec2(FLT_MAX, std::max(vp->WorkSize.y - 2 * kPopupMargin, 60.f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, popupPadding());
  const bool open = ImGui::BeginCombo(label, preview, flags);
  ImGui::PopStyleVar();
  return open;
}

}  // namespace fq::views
