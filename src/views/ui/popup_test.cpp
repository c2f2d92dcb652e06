// Popups placed inside the window: the placement rule, and menus and combo
// lists drawn near the window's edges in a headless context.
#include "views/ui/popup.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "views/ui/headless.h"
#include "views/ui/headless.h"
#include "views/ui/widgets.h"

namespace fq::views::popup_test {
namespace {

TEST(PopupPlacement, BelowAboveOrTheLargerSideScrolled) {
  const ImVec2 areaMin(0, 30), areaMax(1280, 800);
  struct Case {
    const char* what;
    ImVec2 anchorMin, anchorMax, size, want;
    float maxHeight;
  };
  const Case cases[] = {
      {"room below: under the row", {100, 200}, {400, 224}, {200, 300}, {100, 224}, 568},
      {"near the bottom: flipped above the row", {100, 700}, {400, 724}, {200, 300}, {100, 400}, 662},
      {"no room on either side: below, scrolled", {100, 300}, {400, 324}, {200, 600}, {100, 324}, 468},
      {"no room on either side: above, scrolled", {100, 500}, {400, 524}, {200, 600}, {100, 38}, 462},
      {"at the right edge: moved left", {1200, 100}, {1260, 124}, {200, 100}, {1072, 124}, 668},
      {"wider than the window: from the left margin", {50, 100}, {60, 124}, {1400, 100}, {8, 124}, 668},
      {"a pointer near the bottom corner", {1270, 790}, {1270, 790}, {180, 120}, {1092, 670}, 752},
      {"a window too short for either side", {100, 40}, {400, 780}, {200, 300}, {100, 492}, 754},
  };
  for (const Case& c : cases) {
    const PopupPlace at = placePopup(c.anchorMin, c.anchorMax, c.size, areaMin, areaMax, kPopupMargin);
    EXPECT_FLOAT_EQ(at.pos.x, c.want.x) << c.what;
    EXPECT_FLOAT_EQ(at.pos.y, c.want.y) << c.what;
    EXPECT_FLOAT_EQ(at.maxHeight, c.maxHeight) << c.what;
  }
}

using Gui = testing::WidgetBench;

// The popup window a frame drew last, found by the entry probed in it.
const ImGuiWindow* popupWindow() {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  for (int i = g.Windows.Size - 1; i >= 0; --i)
    if ((g.Windows[i]->Flags & ImGuiWindowFlags_Popup) && g.Windows[i]->Active) return g.Windows[i];
  return nullptr;
}

// Every entry lies inside the popup's border, which lies inside the window.
void expectInside(const Gui& g, const std::vector<std::string>& entries, const char* what) {
  const ImGuiWindow* w = popupWindow();
  ASSERT_NE(w, nullptr) << what;
  EXPECT_GE(w->Pos.y, 0) << what;
  EXPECT_LE(w->Pos.y + w->Size.y, 800) << what;
  for (const std::string& e : entries) {
    const ProbeItem* p = g.Find(e);
    ASSERT_NE(p, nullptr) << what << ": " << e;
    EXPECT_GT(p->Y, w->Pos.y) << what << ": " << e << " under the top border";
    EXPECT_LT(p->Y + p->H, w->Pos.y + w->Size.y) << what << ": " << e << " under the bottom border";
  }
}

// A menu's entries, each probed by its label.
void menuEntries(const std::vector<std::string>& entries) {
  for (const std::string& e : entries) {
    ImGui::MenuItem(e.c_str());
    probeItem(e, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
  }
}

TEST(PopupInWindow, AMenuAtTheBottomFlipsAboveItsButtonWithEveryEntryInside) {
  Gui g;
  std::vector<std::string> entries;
  for (int i = 0; i < 10; ++i) entries.push_back("entry " + std::to_string(i));
  bool open = true;
  ImRect button;
  auto draw = [&] {
    ImGui::SetCursorScreenPos(ImVec2(40, 770));
    ImGui::Button("More", ImVec2(80, 24));
    button = ImRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (std::exchange(open, false)) openPopupFromItem("##menu");
    if (beginPopupInWindow("##menu")) {
      menuEntries(entries);
      ImGui::EndPopup();
    }
  };
  // The program may draw only two frames after the click that opens a menu:
  // the hidden one that measures it, and the one it is seen in.
  for (int i = 0; i < 2; ++i) g.Frame(draw);
  expectInside(g, entries, "a short menu");
  const ImGuiWindow* w = popupWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_LE(w->Pos.y + w->Size.y, button.Min.y + 0.5f) << "the menu covers the button it belongs to";
  EXPECT_NEAR(w->Pos.x, button.Min.x, 0.5f);
}

// A row menu opened from inside a list that drew its rows with narrow
// spacing has the room inside its border that any other menu has.
TEST(PopupInWindow, AMenuKeepsItsRoomWhateverSpacingItsCallerSet) {
  struct Case {
    const char* what;
    bool narrow;
  } cases[] = {{"the theme's spacing", false}, {"a list's narrow spacing", true}};
  for (const Case& c : cases) {
    Gui g;
    const std::vector<std::string> entries{"first", "middle", "last"};
    bool open = true;
    auto draw = [&] {
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, c.narrow ? ImVec2(3, 0) : ImGui::GetStyle().ItemSpacing);
      ImGui::SetCursorScreenPos(ImVec2(40, 100));
      ImGui::Button("Row", ImVec2(200, 24));
      if (std::exchange(open, false)) openPopupFromItem("##row-menu");
      if (beginPopupInWindow("##row-menu")) {
        menuEntries(entries);
        ImGui::EndPopup();
      }
      ImGui::PopStyleVar();
    };
    for (int i = 0; i < 2; ++i) g.Frame(draw);
    const ImGuiWindow* w = popupWindow();
    ASSERT_NE(w, nullptr) << c.what;
    const ProbeItem *first = g.Find("first"), *last = g.Find("last");
    ASSERT_TRUE(first && last) << c.what;
    // An entry's box takes half the spacing on either side: the room is read
    // from the box, so 6 of the popup's 8 in the theme's spacing.
    EXPECT_GE(first->Y - w->Pos.y, 6) << c.what << ": the first entry sits under the border";
    EXPECT_GE(w->Pos.y + w->Size.y - (last->Y + last->H), 6) << c.what << ": the last entry is cut by the border";
  }
}

TEST(PopupInWindow, AMenuTallerThanTheWindowScrollsToItsLastEntry) {
  Gui g;
  std::vector<std::string> entries;
  for (int i = 0; i < 60; ++i) entries.push_back("entry " + std::to_string(i));
  bool open = true;
  auto draw = [&] {
    ImGui::SetCursorScreenPos(ImVec2(40, 400));
    ImGui::Button("More", ImVec2(80, 24));
    if (std::exchange(open, false)) openPopupFromItem("##tall");
    if (beginPopupInWindow("##tall")) {
      menuEntries(entries);
      ImGui::SetScrollHereY(1.0f);  // the last entry, as the keyboard brings it into view
      ImGui::EndPopup();
    }
  };
  for (int i = 0; i < 2; ++i) g.Frame(draw);
  const ImGuiWindow* w = popupWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_GE(w->Pos.y, kPopupMargin - 0.5f);
  EXPECT_LE(w->Pos.y + w->Size.y, 800 - kPopupMargin + 0.5f) << "the menu runs past the window";
  EXPECT_GT(w->ScrollMax.y, 0) << "the menu does not scroll";
  expectInside(g, {entries.back()}, "the last entry");
}

TEST(PopupInWindow, AComboListsEveryEntryInsideItsBorder) {
  Gui g;
  std::vector<std::string> entries;
  for (int i = 0; i < 12; ++i) entries.push_back("choice " + std::to_string(i));
  int chosen = 0;
  auto draw = [&] {
    ImGui::SetCursorScreenPos(ImVec2(40, 700));
    ImGui::SetNextItemWidth(200);
    if (beginComboInWindow("##combo", entries[static_cast<size_t>(chosen)].c_str())) {
      for (size_t i = 0; i < entries.size(); ++i) {
        if (ImGui::Selectable(entries[i].c_str(), chosen == static_cast<int>(i))) chosen = static_cast<int>(i);
        probeItem(entries[i], ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      }
      ImGui::EndCombo();
    }
  };
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(100, 710);
  g.Frame(draw);
  io.MousePos = ImVec2(100, 710);
  io.MouseDown[0] = true;
  g.Frame(draw);
  io.MousePos = ImVec2(100, 710);
  io.MouseDown[0] = false;
  for (int i = 0; i < 4; ++i) g.Frame(draw);
  expectInside(g, entries, "the combo list");
}

}  // namespace
}  // namespace fq::views::popup_test
