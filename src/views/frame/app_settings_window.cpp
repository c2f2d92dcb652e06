// The settings window's frame: drawn by the owner window's App into the
// second window's own context, with the owner's theme, banner, toasts and
// the confirmations that belong to it.
#include <imgui.h>

#include "views/frame/app.h"
#include "views/ui/modal.h"
#include "views/ui/widgets.h"

namespace fq::views {

void App::SettingsView() {
  if (userActedInFrame()) settingsActing = true;
  // The owner's dialogs are not drawn here, nor their notice.
  setOverlayNotice(0, {});
  probe.clear();
  beginWidgetFrame(theme, probeEnabled ? &probe : nullptr, ImGui::GetTime());
  theme = applyTheme(theme, settings);
  frame().theme = theme;
  frame().pal = palette(theme);
  motionOff = settings.Motion == "off";

  ImGuiIO& io = ImGui::GetIO();
  const bool plainEscape = !io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper;
  // A drop-down open in this window takes its own Escape first.
  if (plainEscape && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) &&
      !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId))
    leaveSettings();

  // The owner's toast without emptying it: the queue keeps one toast per
  // identifier, so the owner's own frame adds the same one, not a second.
  if (!toastMsg.empty()) {
    bool queued = false;
    for (const Toast& t : toasts.Items()) queued = queued || t.ID == toastMsg;
    // Added once: adding again each frame would restart its life while the owner sleeps.
    if (!queued) {
      Toast t;
      t.ID = t.Title = toastMsg;
      toasts.Add(std::move(t));
    }
  }

  ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImGui::ColorConvertU32ToFloat4(col(frame().pal.Background)));
  ImGui::Begin("##settings", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
  // The owner's banner for what failed there stays in the owner's window.
  if (!errorMsg.empty() && errorInSettings) errorBanner();
  settingsWindow.settingsPage();
  ImGui::End();

  toastViewport(true);
  confirm(true);
  animating = animating || frame().animated;
}

void App::leaveSettings() {
  if (confirmOpen()) return;
  settingsWindow.forget();
  if (host) {
    host->CloseSettings();
    host->Refresh();
  }
}

}  // namespace fq::views
