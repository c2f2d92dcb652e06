// The dialog frame, toasts and the overlay stacking they share.
#include "views/ui/modal.h"

#include <imgui_internal.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "locales/catalog_gen.h"
#include "views/ui/catalog.h"
#include "views/ui/dialog_keys.h"
#include "views/ui/icons.h"
#include "views/ui/widgets.h"

namespace fq::views {
namespace {

// Overlays drawn in the previous frame, bottom first: the last one owns Escape.
// Each window has its own toolkit context and its own stack: the windows are
// drawn one after another on one thread.
struct OverlayStacks {
  std::vector<ImGuiID> last, cur;
};
std::unordered_map<const ImGuiContext*, OverlayStacks> gStacks;
OverlayStacks& stacks() { return gStacks[ImGui::GetCurrentContext()]; }

// What an overlay draws under its body: the window's failure of an action
// started in that dialog.
ImGuiID gNoticeID = 0;
std::function<void()> gNotice;

// Keeps the content region of the current window `px` short of its right edge
// while alive, so bodies that fill "the available width" respect the padding.
struct RightInset {
  explicit RightInset(float px) : win(ImGui::GetCurrentWindow()), saved(win->ContentRegionRect.Max.x) {
    win->ContentRegionRect.Max.x -= px;
    win->WorkRect.Max.x -= px;
  }
  ~RightInset() {
    win->ContentRegionRect.Max.x = saved;
    win->WorkRect.Max.x = saved;
  }
  ImGuiWindow* win;
  float saved;
};

// Whether the window holding the keyboard lies outside every overlay and the
// lists opened from them: the page took the focus (and the front) from under
// a dialog, which must rise again.
bool pageTookTheFront() {
  const ImGuiContext* g = ImGui::GetCurrentContext();
  const ImGuiWindow* focused = g && g->NavWindow ? g->NavWindow->RootWindow : nullptr;
  if (!focused) return false;
  if (focused->Flags & (ImGuiWindowFlags_Popup | ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_ChildMenu)) return false;
  const std::string_view name = focused->Name;
  return !name.starts_with("##scrim_") && name.find("##panel") == std::string_view::npos;
}

}  // namespace

void beginOverlays() {
  OverlayStacks& st = stacks();
  st.last.swap(st.cur);
  st.cur.clear();
  dialogKeysNewFrame();
}

bool anyOverlayShown() {
  const OverlayStacks& st = stacks();
  return !st.last.empty() || !st.cur.empty();
}

ImGuiID topOverlay() {
  const OverlayStacks& st = stacks();
  return st.last.empty() ? 0 : st.last.back();
}

void setOverlayNotice(ImGuiID id, std::function<void()> notice) {
  gNoticeID = id;
  gNotice = std::move(notice);
}

void overlay(const char* id, bool& open, const OverlayStyle& st, const std::function<void()>& body) {
  if (!open) return;
  const designPalette& p = frame().pal;
  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGuiID key = ImGui::GetID(id);
  OverlayStacks& stack = stacks();
  const bool top = !stack.last.empty() && stack.last.back() == key;
  stack.cur.push_back(key);

  const ImGuiWindowFlags base = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav;
  // Scrim.
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(20 / 255.f, 20 / 255.f, 19 / 255.f, 66 / 255.f));
  std::string scrimId = std::string("##scrim_") + id;
  // Raised when it appears, not every frame: raised every frame, the panel
  // would cover the lists its combos and menus open, and the press meant for
  // an entry would land on the panel and close the list. An overlay opened
  // later rises above it by appearing; the page, which would otherwise stay
  // under the scrim, is caught when it takes the focus.
  const bool raise = pageTookTheFront();
  ImGui::Begin(scrimId.c_str(), nullptr, base | ImGuiWindowFlags_NoFocusOnAppearing);
  if (raise || ImGui::IsWindowAppearing()) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  bool scrimPressed = ImGui::IsWindowHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  ImGui::End();
  ImGui::PopStyleColor();

  // Panel.
  float w = std::min(st.width, vp->Size.x * st.maxWidthShare);
  ImGui::SetNextWindowSize(ImVec2(w, st.height > 0 ? std::min(st.height, vp->Size.y * 0.88f) : 0));
  if (st.top >= 0)
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + std::max(st.minLeft, (vp->Size.x - st.width) / 2), vp->Pos.y + st.top));
  else
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  std::string panelId = std::string(id) + "##panel";
  ImGuiWindowFlags flags = base | (st.height > 0 ? 0 : ImGuiWindowFlags_AlwaysAutoResize);
  ImGui::Begin(panelId.c_str(), nullptr, flags);
  if (raise || ImGui::IsWindowAppearing()) ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImGuiWindow* win = ImGui::GetCurrentWindow();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->ChannelsSplit(2);
  dl->ChannelsSetCurrent(1);
  ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(origin.x + st.padLeft, origin.y + st.padTop));
  ImGui::PushItemWidth(w - st.padLeft - st.padRight);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(w - st.padLeft - st.padRight, 0));
  {
    RightInset inset(st.padRight);
    DialogKeysScope keys(key, top);
    body();
    if (gNoticeID != 0 && gNoticeID == key && gNotice) gNotice();
  }
  ImGui::EndGroup();
  ImGui::PopItemWidth();
  ImGui::Dummy(ImVec2(0, st.padBottom));
  dl->ChannelsSetCurrent(0);
  ImVec2 pmin = win->Pos, pmax(win->Pos.x + win->Size.x, win->Pos.y + win->Size.y);
  dl->PushClipRectFullScreen();
  dropShadow(dl, pmin, pmax, st.shadowDY, st.shadowBlur, st.shadowSpread, p.Shadow, st.radius);
  dl->PopClipRect();
  dl->AddRectFilled(pmin, pmax, col(p.Surface), st.radius);
  dl->AddRect(pmin, pmax, col(p.BorderStrong), st.radius);
  dl->ChannelsMerge();
  probeItem(std::string("overlay:") + id, pmin, pmax);
  ImGui::End();
  ImGui::PopStyleVar();
  ImGui::PopStyleColor();

  if (scrimPressed) open = false;
  if (top && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) open = false;
}

bool modalCloseButton() {
  ButtonStyle s;
  s.height = 24;
  s.padX = 6;
  s.radius = frame().theme.Radius;
  nextKeyStopKind(KeyStopKind::None);
  return buttonBox("modalClose", locales::ActionClose(), s, true, [](ImVec2 o, bool draw) {
    if (draw) drawIcon(ImGui::GetWindowDrawList(), "iconClose", o, 14, col(frame().pal.TextMuted));
    return ImVec2(14, 14);
  });
}

void titledModal(bool& open, const std::string& title, const std::function<void()>& body, float width, float height,
                 const char* id, const std::function<void()>& closed) {
  if (!open) return;
  OverlayStyle st;
  st.width = width;
  st.height = height;
  overlay(id, open, st, [&] {
    const designPalette& p = frame().pal;
    ImVec2 pos = ImGui::GetCursorScreenPos();
    float w = ImGui::GetContentRegionAvail().x;
    // Title bar.
    ImVec2 ts = textSize(title, 19, Stack::Display, Weight::Medium);
    float barH = std::max(ts.y, 24.f) + 28;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    drawTextAt(dl, ImVec2(pos.x + 20, pos.y + (barH - ts.y) / 2), title, 19, p.Text, Stack::Display, Weight::Medium);
    probeItem(title, ImVec2(pos.x + 20, pos.y), ImVec2(pos.x + 20 + ts.x, pos.y + barH), true, "Text");
    ImGui::SetCursorScreenPos(ImVec2(pos.x + w - 20 - 26, pos.y + (barH - 24) / 2));
    if (modalCloseButton()) {
      open = false;
      if (closed) closed();
    }
    dl->AddLine(ImVec2(pos.x, pos.y + barH - 0.5f), ImVec2(pos.x + w, pos.y + barH - 0.5f), col(p.Border));
    // Body.
    ImGui::SetCursorScreenPos(ImVec2(pos.x + 20, pos.y + barH + 14));
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(pos.x + w - 20);
    ImGui::Dummy(ImVec2(w - 40, 0));
    {
      RightInset inset(20);
      body();
    }
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 16));
  });
}

}  // namespace fq::views
