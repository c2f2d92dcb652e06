// Keyboard focus of the workbench: the order of the Changes tab's regions.
#include "views/frame/focus.h"

#include "views/frame/window_context.h"

#include <imgui.h>

namespace fq::views {

FocusRegion nextFocusRegion(FocusRegion from, bool backwards, uint8_t drawn) {
  constexpr FocusRegion kOrder[] = {FocusRegion::List, FocusRegion::Diff, FocusRegion::Message, FocusRegion::Undo};
  constexpr int kCount = 4;
  int at = -1;
  for (int i = 0; i < kCount; ++i)
    if (kOrder[i] == from) at = i;
  if (at < 0) at = backwards ? 0 : kCount - 1;  // the first step lands on the list, or on the last stop backwards
  for (int step = 1; step <= kCount; ++step) {
    const int i = ((at + (backwards ? -step : step)) % kCount + kCount) % kCount;
    if (drawn & focusBit(kOrder[i])) return kOrder[i];
  }
  return FocusRegion::None;
}

FocusRegion tabListRegion(WorkbenchTab tab) {
  switch (tab) {
    case WorkbenchTab::Files: return FocusRegion::Files;
    case WorkbenchTab::Changes: return FocusRegion::List;
    case WorkbenchTab::History: return FocusRegion::History;
    case WorkbenchTab::Branches: return FocusRegion::Branches;
    case WorkbenchTab::Stashes: return FocusRegion::Stashes;
  }
  return FocusRegion::None;
}

bool findKeyPressed() {
  const ImGuiIO& io = ImGui::GetIO();
  return io.KeyCtrl && !io.KeyShift && !io.KeyAlt && !io.KeySuper && ImGui::IsKeyPressed('F', false);
}

}  // namespace fq::views
