// Test support for the drawing ground: an ImGui context without a renderer
// and the catalogue the tests start in. Linked only into tests.
#pragma once

#include <imgui.h>

#include <functional>
#include <string_view>
#include <vector>

#include "views/ui/catalog.h"
#include "views/ui/font_atlas.h"
#include "views/ui/keyboard.h"
#include "views/ui/modal.h"
#include "views/ui/widgets.h"

namespace fq::views::testing {

// Tests start in English.
inline void LoadCatalogue() { msg::SetLanguage("en"); }

// An ImGui context without a renderer: a built atlas, a display size and input
// fed by the test.
class Headless {
 public:
  explicit Headless(float w = 1280, float h = 800, bool fonts = false) {
    // The real fonts are the process's shared atlas, as in a real window: the
    // picked fonts are kept past this context, so an atlas of its own would
    // leave them pointing into freed memory for every later window.
    ctx_ = ImGui::CreateContext(fonts ? SharedFontAtlas() : nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(w, h);
    io.IniFilename = nullptr;
    enableKeyboardNavigation(io);
    if (io.Fonts->Fonts.empty()) io.Fonts->AddFontDefault();
    unsigned char* px;
    int tw, th;
    io.Fonts->GetTexDataAsRGBA32(&px, &tw, &th);
    // The key numbers of the GLFW back end, so shortcut code sees the same indexes.
    io.KeyMap[ImGuiKey_Tab] = 258;
    io.KeyMap[ImGuiKey_Escape] = 256;
    io.KeyMap[ImGuiKey_Enter] = 257;
    io.KeyMap[ImGuiKey_Backspace] = 259;
    io.KeyMap[ImGuiKey_LeftArrow] = 263;
    io.KeyMap[ImGuiKey_RightArrow] = 262;
    io.KeyMap[ImGuiKey_UpArrow] = 265;
    io.KeyMap[ImGuiKey_DownArrow] = 264;
    io.KeyMap[ImGuiKey_Space] = 32;
    io.KeyMap[ImGuiKey_A] = 'A';
    io.KeyMap[ImGuiKey_Delete] = 261;
    io.KeyMap[ImGuiKey_PageUp] = 266;
    io.KeyMap[ImGuiKey_PageDown] = 267;
    io.KeyMap[ImGuiKey_Home] = 268;
    io.KeyMap[ImGuiKey_End] = 269;
  }
  ~Headless() { ImGui::DestroyContext(ctx_); }
  // One frame around `draw`.
  void Frame(const std::function<void()>& draw, float dt = 1.f / 60) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = dt;
    ImGui::NewFrame();
    draw();
    ImGui::Render();
    for (bool& k : io.KeysDown) k = false;
    io.KeyCtrl = io.KeyShift = io.KeyAlt = false;
    io.MouseDown[0] = false;
  }
  void Press(int key, bool ctrl = false, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    io.KeyCtrl = ctrl;
    io.KeyShift = shift;
  }
  void Size(float w, float h) { ImGui::GetIO().DisplaySize = ImVec2(w, h); }

 private:
  ImGuiContext* ctx_;
};

// Widgets drawn in one plain window of a headless context, with what they
// probed each frame.
struct WidgetBench {
  Headless gui{1280, 800};
  std::vector<ProbeItem> probe;
  Theme theme;
  void Frame(const std::function<void()>& body) {
    gui.Frame([&] {
      probe.clear();
      beginWidgetFrame(theme, &probe, 0);
      beginOverlays();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1280, 800));
      ImGui::Begin("##w", nullptr, ImGuiWindowFlags_NoDecoration);
      body();
      ImGui::End();
    });
  }
  const ProbeItem* Find(std::string_view label) const {
    for (const ProbeItem& p : probe)
      if (p.Label == label) return &p;
    return nullptr;
  }
};

}  // namespace fq::views::testing
