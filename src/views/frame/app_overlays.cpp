// The window's dialog frame and its toasts: the queue, the wake-up they ask
// for and the stack drawn over either window.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "locales/catalog_gen.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/ui/icons.h"
#include "views/ui/modal.h"
#include "views/ui/widgets.h"

namespace fq::views {
namespace {

constexpr std::chrono::milliseconds kAnimationStep{33};

}  // namespace

void App::designModal(bool& open, const std::string& title, const std::function<void()>& body, float width,
                      float height, const char* id) {
  titledModal(open, title, body, width, height, id, [this] {
    if (host) host->Refresh();
  });
}

std::optional<std::chrono::steady_clock::time_point> App::NextWake() const {
  // A spinner turns at about 30 frames a second, and only while it is shown.
  if (animating) return clock.Steady() + kAnimationStep;
  std::optional<Millis> soonest;
  for (const auto& s : toasts.Visible()) {
    if (s.left == Millis::max()) continue;
    // Wake when the fade starts, and again when the toast is gone.
    Millis at = s.left > Millis{200} ? s.left - Millis{200} : s.left;
    if (!soonest || at < *soonest) soonest = at;
  }
  std::optional<std::chrono::steady_clock::time_point> wake = workbench.statusRetryWake();
  if (auto draft = workbench.commitDraftWake(); draft && (!wake || *draft < *wake)) wake = draft;
  // The file search's pause ends without input.
  if (files.filesSearchWake && (!wake || *files.filesSearchWake < *wake)) wake = files.filesSearchWake;
  if (!soonest) return wake;
  auto toastWake = (lastToastTick ? *lastToastTick : clock.Steady()) + *soonest;
  return wake && *wake < toastWake ? *wake : toastWake;
}

void App::postToast(const std::string& message, ToastButton button) {
  toastMsg = message;
  if (!button.Action) return;
  toastActionLabel = std::move(button.Label);
  toastAction = std::move(button.Action);
  toastType = std::move(button.Type);
}

void App::postPendingToast() {
  if (toastMsg.empty()) return;
  Toast t;
  t.ID = t.Title = toastMsg;
  if (toastAction) {
    t.Kind = toastType;
    t.Life = Millis{8000};
    t.ActionLabel = toastActionLabel;
    t.Action = toastAction;
    toastActionLabel.clear();
    toastAction = nullptr;
    toastType.clear();
  }
  toasts.Add(std::move(t));
  toastMsg.clear();
}

void App::toastViewport(bool inSettings) {
  const designPalette& p = frame().pal;
  ImGuiViewport* vp = ImGui::GetMainViewport();
  // Age the queue by the wall time since the last frame of either window; the
  // clocks stop while the pointer is over the stack or the window drawing it
  // is not focused.
  auto now = clock.Steady();
  Millis dt = lastToastTick ? std::chrono::duration_cast<Millis>(now - *lastToastTick) : Millis{0};
  lastToastTick = now;
  // Each window's stack bounds of its previous frame, in its own coordinates.
  static ImVec4 stackRects[2];
  ImVec4& stackRect = stackRects[inSettings ? 1 : 0];
  ImVec2 mouse = ImGui::GetIO().MousePos;
  bool overStack = mouse.x >= stackRect.x && mouse.x <= stackRect.z && mouse.y >= stackRect.y && mouse.y <= stackRect.w;
  const bool paused = overStack || !(inSettings ? settingsFocused : windowFocused);
  toasts.Advance(dt, paused);
  auto shown = toasts.Visible();
  if (shown.empty()) {
    stackRect = ImVec4(0, 0, 0, 0);
    return;
  }
  float left = 16 + rail.width();
  float areaL = vp->Pos.x + left, areaR = vp->Pos.x + vp->Size.x - 16;
  float top = vp->Pos.y + 46;
  if (inSettings) {
    // The header right of its subtitle holds no control; the tab row and the
    // body under it do. One toast fits there.
    shown.erase(shown.begin(), shown.end() - 1);
    const float text = std::max(textSize(locales::SettingsTitle(), 18, Stack::Display, Weight::SemiBold).x,
                                textSize(locales::SettingsSubtitle(), 10.5f).x);
    areaL = vp->Pos.x + std::min(16 + text + 24, vp->Size.x / 2);
    top = vp->Pos.y + 10;
  }
  float y = top;
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  const float maxW = std::min(420.f, areaR - areaL);
  const ImVec2 closeSz = textSize("×", 12);
  struct toastBox {
    ImVec2 actSz, ts;
    float wrap = 0, w = 0, h = 0;
  };
  auto measure = [&](const Toast& t) {
    toastBox b;
    b.actSz = t.ActionLabel.empty() ? ImVec2() : textSize(t.ActionLabel, 11.5f);
    float fixed = 12 + 6 + 8 + (t.ActionLabel.empty() ? 0 : b.actSz.x + 12 + 8) + closeSz.x + 8 + 8 + 10;
    b.wrap = std::max(40.f, maxW - fixed);
    b.ts = textSize(t.Title, 11.5f, Stack::UI, Weight::Regular, b.wrap);
    b.w = std::min(maxW, fixed + b.ts.x);
    b.h = std::max(b.ts.y * 1.0f, 16.f) + 14;
    return b;
  };
  // The layer covers the stack alone: a window over the whole viewport would
  // take every click below it while a toast shows.
  float stackW = 0, stackH = 0;
  for (const auto& s : shown) {
    const toastBox b = measure(*s.toast);
    stackW = std::max(stackW, b.w);
    stackH += b.h + 8;
  }
  // In the settings header the stack keeps to the right edge, away from the title.
  auto leftOf = [&](float w) { return inSettings ? areaR - w : (areaL + areaR) / 2 - w / 2; };
  ImGui::SetNextWindowPos(ImVec2(leftOf(stackW), top));
  ImGui::SetNextWindowSize(ImVec2(std::max(stackW, 1.f), std::max(stackH, 1.f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin("##toasts", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(2);
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
  ImVec4 bounds(1e9f, 1e9f, -1e9f, -1e9f);
  std::vector<std::pair<std::string, int>> actions;  // 0 close, 1 action
  for (const auto& s : shown) {
    const Toast& t = *s.toast;
    // With motion off the fade completes at once: the toast stays opaque until it goes.
    float alpha = !motionOff && s.left > Millis{0} && s.left < Millis{200}
                      ? static_cast<float>(s.left.count()) / 200.f
                      : 1.f;
    // A running fade needs its frames; a paused one holds still.
    if (alpha < 1.f && !paused) frame().animated = true;
    const toastBox box = measure(t);
    const ImVec2 actSz = box.actSz, ts = box.ts;
    const float wrap = box.wrap, w = box.w, h = box.h;
    float x = leftOf(w);
    ImVec2 mn(x, y), mx(x + w, y + h);
    dropShadow(dl, mn, mx, 8, 24, -8, p.Shadow.WithAlpha(alpha), 6);
    dl->AddRectFilled(mn, mx, col(p.Surface.WithAlpha(alpha)), 6);
    dl->AddRect(mn, mx, col(p.BorderStrong.WithAlpha(alpha)), 6);
    Color dotC = t.Kind == "error" ? p.Danger : p.Success;
    dl->AddRectFilled(ImVec2(x + 12, y + h / 2 - 3), ImVec2(x + 18, y + h / 2 + 3), col(dotC.WithAlpha(alpha)), 3);
    probeItem("toastDot", ImVec2(x + 12, y + h / 2 - 3), ImVec2(x + 18, y + h / 2 + 3), true,
              t.Kind == "error" ? "Danger" : "Success");
    drawTextAt(dl, ImVec2(x + 26, y + (h - ts.y) / 2), t.Title, 11.5f, p.Text.WithAlpha(alpha), Stack::UI,
               Weight::Regular, wrap);
    probeItem("toast:" + t.Title, mn, mx);
    float bx = mx.x - 10 - closeSz.x - 8;
    ImGui::SetCursorScreenPos(ImVec2(bx, y + (h - closeSz.y - 4) / 2));
    ImGui::PushID(t.ID.c_str());
    if (ImGui::InvisibleButton("close", ImVec2(closeSz.x + 8, closeSz.y + 4))) actions.push_back({t.ID, 0});
    drawTextAt(dl, ImVec2(bx + 4, y + (h - closeSz.y) / 2), "×", 12, p.TextFaint.WithAlpha(alpha));
    if (!t.ActionLabel.empty()) {
      float ax = bx - 8 - actSz.x - 12;
      ImGui::SetCursorScreenPos(ImVec2(ax, y + (h - actSz.y - 4) / 2));
      if (ImGui::InvisibleButton("action", ImVec2(actSz.x + 12, actSz.y + 4))) actions.push_back({t.ID, 1});
      drawTextAt(dl, ImVec2(ax + 6, y + (h - actSz.y) / 2), t.ActionLabel, 11.5f, p.TextSoft.WithAlpha(alpha));
      probeItem(t.ActionLabel, ImVec2(ax, y), ImVec2(ax + actSz.x + 12, y + h));
    }
    ImGui::PopID();
    bounds = ImVec4(std::min(bounds.x, mn.x), std::min(bounds.y, mn.y), std::max(bounds.z, mx.x), std::max(bounds.w, mx.y));
    y += h + 8;
  }
  ImGui::End();
  stackRect = bounds;
  for (auto& [id, kind] : actions) {
    if (kind == 0)
      toasts.Remove(id);
    else
      toasts.RunAction(id);
  }
  for (const auto& s : toasts.Visible())
    if (!motionOff && s.left > Millis{0} && s.left < Millis{200}) {
      // Keep frames coming while a toast fades out.
      if (host) host->Refresh();
      break;
    }
}

}  // namespace fq::views
