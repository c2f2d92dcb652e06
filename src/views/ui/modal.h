// The window-level overlay frame shared by every dialog: a scrim and a panel,
// stacked in the order they are drawn.
#pragma once

#include <functional>
#include <string>

#include <imgui.h>

namespace fq::views {

struct OverlayStyle {
  float width = 460;
  float height = 0;  // 0: as tall as its content
  float padTop = 0, padRight = 0, padBottom = 0, padLeft = 0;
  float radius = 10;
  float maxWidthShare = 0.92f;  // of the window's width
  float top = -1;               // from the window's top; below 0 centred
  float minLeft = 0;            // with `top`: the least distance from the left edge
  float shadowDY = 24, shadowBlur = 56, shadowSpread = -20;
};

// Draws an overlay while `open` is set; Escape (for the topmost overlay) and a
// press on the scrim clear `open`. `body` draws inside the panel.
void overlay(const char* id, bool& open, const OverlayStyle& st, const std::function<void()>& body);
// Called once per frame before any overlay is drawn.
void beginOverlays();
// Whether an overlay was drawn in the last frame or so far in this one.
bool anyOverlayShown();
// The overlay on top in the last frame, as overlay() names it; 0 when none.
ImGuiID topOverlay();
// Draws `notice` at the foot of the overlay `id`, under its body, while set;
// with 0 no overlay draws one.
void setOverlayNotice(ImGuiID id, std::function<void()> notice);

bool modalCloseButton();

// The design's dialog: a title bar with its close button over `body`, in an
// overlay of the given size; `closed` runs when the close button shuts it.
void titledModal(bool& open, const std::string& title, const std::function<void()>& body, float width, float height,
                 const char* id, const std::function<void()>& closed);

}  // namespace fq::views
