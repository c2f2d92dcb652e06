// Frame prints: equal for frames that draw the same, apart for any change a
// window would show; the gate shows a frame once, and again after a loss.
#include "views/ui/frame_print.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <string>

#include "views/ui/headless.h"

namespace fq::views {
namespace {

// The defaults are the reference frame; each field drives one visible thing in drawScene, so a
// test can change a single input at a time.
struct scene {
  float spinner = 0;  // the arc's start, in radians
  ImU32 colour = IM_COL32(40, 120, 200, 255);
  float scroll = 0;
  uintptr_t texture = 7;
  float clipRight = 300;
  std::string label = "status: 11,000 changes";
};

void drawScene(const scene& s, bool scroll) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(400, 300));
  ImGui::Begin("scene", nullptr, ImGuiWindowFlags_NoDecoration);
  ImGui::TextUnformatted(s.label.c_str());
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(ImVec2(10, 40), ImVec2(60, 60), s.colour);
  // The segment count is fixed at 16, so turning the spinner moves vertices without depending on a
  // different tessellation.
  dl->PathArcTo(ImVec2(100, 50), 8, s.spinner, s.spinner + 4.4f, 16);
  dl->PathStroke(IM_COL32(0, 0, 0, 255), ImDrawFlags_None, 1.5f);
  dl->AddImage(reinterpret_cast<ImTextureID>(s.texture), ImVec2(150, 40), ImVec2(182, 72));
  // The clip rectangle travels in the draw command rather than in the vertices, which is why
  // DrawPrint has to mix ClipRect in.
  dl->PushClipRect(ImVec2(0, 80), ImVec2(s.clipRight, 120));
  dl->AddText(ImVec2(4, 90), IM_COL32(0, 0, 0, 255), "clipped line of text");
  dl->PopClipRect();
  ImGui::SetCursorPos(ImVec2(0, 130));
  ImGui::BeginChild("##rows", ImVec2(200, 100));
  // Forty rows overflow the 100 pixel child, which gives the scroll something to move.
  for (int i = 0; i < 40; ++i) ImGui::Text("row %d", i);
  if (scroll) ImGui::SetScrollY(s.scroll);
  ImGui::EndChild();
  ImGui::End();
}

// Builds `s` and prints it with the window's state `state`; a scroll set in
// one frame moves the rows in the next, as on screen.
uint64_t printOf(testing::Headless& gui, const scene& s, std::initializer_list<uint64_t> state = {640, 480}) {
  // Every scene sets its scroll here, 0 included. The child window keeps its scroll between
  // frames, so without this a scene would inherit the position left by the one before.
  gui.Frame([&] { drawScene(s, true); });
  gui.Frame([&] { drawScene(s, false); });
  // The draw data belongs to ImGui and lasts until the next frame begins, so it is printed at
  // once.
  return DrawPrint(*ImGui::GetDrawData(), state);
}

TEST(DrawPrint, EqualForTheSameFrameApartForAnythingShownDifferently) {
  testing::Headless gui(640, 480);
  const scene base;
  // All scenes share one context, so this print also serves to show that nothing carried over from
  // an earlier frame alters a later one.
  const uint64_t first = printOf(gui, base);
  EXPECT_EQ(printOf(gui, base), first) << "built again with nothing changed";

  struct change {
    const char* name;
    scene s;
  };
  // Copies the base scene and edits the copy, so changes never add up from case to case.
  auto with = [&](auto edit) {
    scene s = base;
    edit(s);
    return s;
  };
  const change changes[] = {
      {"a spinner a step further", with([](scene& s) { s.spinner = 0.2f; })},
      {"a colour", with([](scene& s) { s.colour = IM_COL32(40, 120, 200, 254); })},
      {"a list scrolled", with([](scene& s) { s.scroll = 26; })},
      {"another texture in the same place", with([](scene& s) { s.texture = 8; })},
      {"the same vertices clipped elsewhere", with([](scene& s) { s.clipRight = 200; })},
      {"one letter of a label", with([](scene& s) { s.label = "status: 11,001 changes"; })},
  };
  // EXPECT rather than ASSERT, so one missed change does not hide the others.
  for (const change& c : changes) EXPECT_NE(printOf(gui, c.s), first) << c.name;
  // The scene is the same here and only the state words differ, by one pixel of height and then by
  // one extra word.
  EXPECT_NE(printOf(gui, base, {640, 481}), first) << "the window's own state: a framebuffer of a new size";
  EXPECT_NE(printOf(gui, base, {640, 480, 1}), first) << "the window's own state: a texture made again";
}

TEST(FrameGate, ShowsAFrameOnceAndAgainAfterTheWindowLostIt) {
  // A new gate holds no print at all, so the first frame passes whatever its number is.
  FrameGate gate;
  EXPECT_TRUE(gate.Show(1)) << "the first frame";
  EXPECT_FALSE(gate.Show(1)) << "the frames that settle a layout and draw the same";
  EXPECT_FALSE(gate.Show(1));
  EXPECT_TRUE(gate.Show(2)) << "something changed";
  // The gate remembers only the last print shown, not a history, so an earlier print counts as new
  // once another has replaced it.
  EXPECT_TRUE(gate.Show(1)) << "and back: the window shows 2";
  gate.Lost();
  EXPECT_TRUE(gate.Show(1)) << "an expose: the pixels are gone";
  // The frame shown after the loss is remembered again, so a repeat is held back as before.
  EXPECT_FALSE(gate.Show(1));
}

}  // namespace
}  // namespace fq::views
