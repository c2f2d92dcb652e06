// Tests of the shared widgets and the overlay frame in a headless context.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "views/ui/catalog.h"
#include "views/ui/modal.h"
#include "views/ui/headless.h"
#include "views/ui/widgets.h"

namespace fq::views::widgets_test {
namespace {

struct Gui : testing::WidgetBench {
  // Clicks the centre of the probe item; returns how often `body` reported a click.
  int Click(std::string_view label, const std::function<bool()>& body) {
    int clicks = 0;
    auto run = [&] { Frame([&] { clicks += body(); }); };
    run();
    const ProbeItem* p = Find(label);
    if (!p) return -1;
    ImVec2 at(p->X + p->W / 2, p->Y + p->H / 2);
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    run();
    io.MousePos = at;
    io.MouseDown[0] = true;
    run();
    io.MousePos = at;
    io.MouseDown[0] = false;
    run();
    return clicks;
  }
};

// A font pushed at another size must leave the default size to what is begun
// after it: the menu bar, drawn last, would otherwise take the size of
// whatever dialog or palette field was drawn before it.
TEST(Widgets, FontSizesEndWithTheirScope) {
  Gui g;
  const struct {
    const char* name;
    std::function<void()> draw;
  } cases[] = {
      {"font scope", [] { FontScope small(Stack::UI, ImGui::GetFontSize() * 0.6f); }},
      {"search field",
       [] {
         std::string text;
         queueSearchField(text, "find", nullptr, nullptr, {}, 200);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    float before = 0, after = 0;
    g.Frame([&] {
      ImGui::BeginChild("##before", ImVec2(10, 10));
      before = ImGui::GetFontSize();
      ImGui::EndChild();
      c.draw();
      ImGui::BeginChild("##after", ImVec2(10, 10));
      after = ImGui::GetFontSize();
      ImGui::EndChild();
    });
    EXPECT_GT(before, 0);
    EXPECT_FLOAT_EQ(after, before);
  }
}

// A name that is not UTF-8 is drawn with one mark per bad byte and the rest
// of it whole: ImGui alone would let a lead byte take the next two characters.
TEST(Widgets, ABadByteIsOneMarkAndKeepsTheRest) {
  Gui g;
  const std::string mark = "\xEF\xBF\xBD";
  struct Case {
    std::string raw, shown;
  };
  for (const Case& c : std::vector<Case>{{"caf\xe9.txt", "caf" + mark + ".txt"},
                                         {"\xe4\xb8notes.md", mark + mark + "notes.md"},
                                         {"ok.txt", "ok.txt"}}) {
    SCOPED_TRACE(c.shown);
    int rawVerts = 0, shownVerts = 0;
    ImVec2 rawSize, shownSize;
    g.Frame([&] {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      const int start = dl->VtxBuffer.Size;
      drawTextAt(dl, ImVec2(10, 10), c.raw, 13, frame().pal.Text);
      rawVerts = dl->VtxBuffer.Size - start;
      drawTextAt(dl, ImVec2(10, 40), c.shown, 13, frame().pal.Text);
      shownVerts = dl->VtxBuffer.Size - start - rawVerts;
      rawSize = textSize(c.raw, 13);
      shownSize = textSize(c.shown, 13);
    });
    EXPECT_GT(shownVerts, 0);
    EXPECT_EQ(rawVerts, shownVerts);
    EXPECT_EQ(rawSize.x, shownSize.x);
  }
}

// A tooltip goes below its item from the pointer's column, stays inside the
// window, and turns above the item where below has no room.
TEST(Widgets, TooltipsStayInsideTheWindowAndOffTheirItem) {
  const ImVec2 viewMin(0, 0), viewMax(1000, 800), size(200, 40);
  struct Case {
    const char* what;
    ImVec2 itemMin, itemMax, pointer, want;
  } cases[] = {
      {"below, from the pointer", {100, 100}, {900, 126}, {300, 110}, {300, 132}},
      {"the right edge shifts it left", {100, 100}, {990, 126}, {950, 110}, {800, 132}},
      {"never left of the window", {-50, 100}, {10, 126}, {-20, 110}, {0, 132}},
      {"a small item: from its left", {500, 300}, {520, 320}, {600, 310}, {520, 326}},
      {"no room below: above", {100, 760}, {900, 786}, {300, 770}, {300, 714}},
      {"a tall item: under the pointer", {100, 10}, {900, 790}, {300, 400}, {300, 412}},
      {"a tall item near the bottom: inside", {100, 10}, {900, 790}, {300, 780}, {300, 760}},
  };
  for (const Case& c : cases) {
    const ImVec2 at = tooltipPlacement(c.itemMin, c.itemMax, c.pointer, size, viewMin, viewMax, 6);
    EXPECT_EQ(at.x, c.want.x) << c.what;
    EXPECT_EQ(at.y, c.want.y) << c.what;
    EXPECT_GE(at.x, viewMin.x) << c.what;
    EXPECT_LE(at.x + size.x, viewMax.x) << c.what;
    EXPECT_LE(at.y + size.y, viewMax.y) << c.what;
  }
}

// The tooltip shows while the pointer rests on its item and goes with a
// press, until the pointer moves on: what the click brings up stays clear.
TEST(Widgets, APressPutsTheTooltipAwayUntilThePointerMoves) {
  Gui g;
  auto body = [] {
    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    ImGui::InvisibleButton("##row", ImVec2(400, 26));
    listRowTooltip("A row's whole path");
  };
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(200, 110);
  g.Frame(body);
  g.Frame(body);
  const ProbeItem* shown = g.Find("tooltip:A row's whole path");
  ASSERT_TRUE(shown);
  EXPECT_GE(shown->Y, 126.f) << "below the row";
  io.MouseDown[0] = true;
  g.Frame(body);
  io.MouseDown[0] = false;
  g.Frame(body);
  g.Frame(body);
  EXPECT_FALSE(g.Find("tooltip:A row's whole path")) << "after the press";
  io.MousePos = ImVec2(230, 112);
  g.Frame(body);
  EXPECT_TRUE(g.Find("tooltip:A row's whole path")) << "the pointer moved on";
}

TEST(Widgets, BusyAndDisabledButtons) {
  testing::LoadCatalogue();
  Gui g;
  EXPECT_EQ(g.Click("Sync", [] { return toolButton("iconRefresh", "Sync", "", true); }), 1)
      << "a busy tool button still reacts";
  EXPECT_EQ(g.Click("Save", [] { return secondaryButton("Save", false, true); }), 0);
  EXPECT_FALSE(g.Find("Save")->Enabled);
  EXPECT_EQ(g.Click("Go", [] { return actionButton("Go", true, true); }), 0);
  EXPECT_EQ(g.Click("More", [] { return linkButton("More", true); }), 0);
  EXPECT_EQ(g.Click("Apply", [] { return primaryActionButton("Apply", false, false); }), 0);
  EXPECT_EQ(g.Click("Apply", [] { return primaryActionButton("Apply", false, true); }), 1);
  EXPECT_EQ(g.Click("Close", [] { return ghostButton("Close"); }), 1);
  g.Frame([] { toolButton(nullptr, "", "", false); });
  EXPECT_NE(g.Find(""), nullptr) << "an unlabelled tool button has no accessible label";
}

// The most opaque colour drawn inside a probed item of the last frame.
int widgetsOpacityInside(const ProbeItem& p) {
  int most = 0;
  ImDrawData* dd = ImGui::GetDrawData();
  for (int l = 0; l < dd->CmdListsCount; ++l)
    for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer)
      if (v.pos.x > p.X && v.pos.x < p.X + p.W && v.pos.y > p.Y && v.pos.y < p.Y + p.H)
        most = std::max(most, static_cast<int>(v.col >> IM_COL32_A_SHIFT & 0xFF));
  return most;
}

// A disabled button fades as a whole, its fill and outline with its label,
// whether its own flag or an enclosing disabled block disables it.
TEST(Widgets, DisabledButtonsLookDisabled) {
  testing::LoadCatalogue();
  struct row {
    const char* label;
    std::function<void()> draw;
    bool disabled;
  } rows[] = {
      {"Push", [] { primaryActionButton("Push", false, true); }, false},
      {"Push", [] { primaryActionButton("Push", false, false); }, true},
      {"Save", [] { secondaryButton("Save", true, false, false); }, true},
      {"Close", [] { ghostButton("Close", false); }, true},
      {"Sync", [] { toolButton("iconRefresh", "Sync", "", false, nullptr, false); }, true},
      {"Create",
       [] {
         ImGui::BeginDisabled();
         primaryActionButton("Create", false, true);
         ImGui::EndDisabled();
       },
       true},
  };
  for (bool dark : {false, true}) {
    Gui g;
    g.theme.Dark = dark;
    for (const row& r : rows) {
      g.Frame(r.draw);
      const ProbeItem* p = g.Find(r.label);
      ASSERT_TRUE(p) << r.label;
      const int opacity = widgetsOpacityInside(*p);
      // At most ImGui's own disabled strength (0.6) when no theme is installed.
      if (r.disabled)
        EXPECT_LE(opacity, 153) << r.label << " drawn at full strength while disabled (dark " << dark << ")";
      else
        EXPECT_EQ(opacity, 255) << r.label;
    }
  }
}

TEST(Widgets, AheadBehindColours) {
  Gui g;
  g.Frame([] { aheadBehind(0, 0); });
  EXPECT_EQ(g.Find("ahead 0")->Color, "TextFaint");
  EXPECT_EQ(g.Find("behind 0")->Color, "TextFaint");
  g.theme.Dark = true;
  g.Frame([] { aheadBehind(3, 0); });
  EXPECT_EQ(g.Find("ahead 3")->Color, "TextMuted");
  EXPECT_EQ(g.Find("behind 0")->Color, "TextFaint");
}

TEST(Widgets, EmptyStatesAndSearchField) {
  Gui g;
  g.Frame([] { emptyState("Nothing here", ""); });
  EXPECT_NE(g.Find("Nothing here"), nullptr);
  EXPECT_EQ(g.probe.size(), 1u) << "no message line for an empty message";
  bool actions = false;
  g.Frame([&] { emptyStateActions("All clean", "No changes", [&] { actions = true; }); });
  EXPECT_TRUE(actions);
  EXPECT_NE(g.Find("No changes"), nullptr);

  std::string text = "ab";
  int changes = 0, extra = 0;
  g.Frame([&] { queueSearchField(text, "Filter", [&] { ++changes; }, nullptr, {[&] { ++extra; }, nullptr}); });
  EXPECT_EQ(extra, 1);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(text, "ab");

  std::function<void()> undo;
  g.Frame([&] {
    Theme before = frame().theme;
    undo = softSelection();
    EXPECT_EQ(frame().theme.Accent, frame().pal.Selection);
    EXPECT_EQ(frame().theme.AccentText, frame().pal.Text);
    undo();
    EXPECT_EQ(frame().theme.Accent, before.Accent);
  });
}

TEST(Widgets, OverlayClosesOnEscapeAndScrimOnly) {
  Gui g;
  bool open = true;
  OverlayStyle st;
  st.width = 420;
  auto draw = [&] { overlay("dlg", open, st, [] { ImGui::Dummy(ImVec2(100, 120)); }); };
  g.Frame(draw);
  g.Frame(draw);
  const ProbeItem* panel = g.Find("overlay:dlg");
  ASSERT_NE(panel, nullptr);
  EXPECT_NEAR(panel->W, 420, 1);
  // A press inside the panel keeps it open.
  ImGuiIO& io = ImGui::GetIO();
  ImVec2 inside(panel->X + 20, panel->Y + 20);
  io.MousePos = inside;
  g.Frame(draw);
  io.MousePos = inside;
  io.MouseDown[0] = true;
  g.Frame(draw);
  g.Frame(draw);
  EXPECT_TRUE(open);
  // A press on the scrim closes it.
  io.MousePos = ImVec2(5, 5);
  g.Frame(draw);
  io.MousePos = ImVec2(5, 5);
  io.MouseDown[0] = true;
  g.Frame(draw);
  EXPECT_FALSE(open);

  // Escape closes only the topmost of two.
  bool lower = true, upper = true;
  io.MousePos = ImVec2(-1, -1);
  auto two = [&] {
    overlay("lower", lower, st, [] { ImGui::Dummy(ImVec2(10, 10)); });
    overlay("upper", upper, st, [] { ImGui::Dummy(ImVec2(10, 10)); });
  };
  g.Frame(two);
  g.gui.Press(256);
  g.Frame(two);
  EXPECT_TRUE(lower);
  EXPECT_FALSE(upper);
}

// A list opened from inside a dialog must draw above the dialog's panel and
// take the pointer and the keys: a panel raised again each frame covers it,
// and the press meant for an entry lands on the panel and closes the list.
TEST(Widgets, ACombosListInsideAnOverlayOpensAndChooses) {
  Gui g;
  bool open = true;
  OverlayStyle st;
  st.width = 420;
  const char* names[] = {"Merge commit", "Squash and merge", "Rebase and merge"};
  int chosen = 0;
  auto draw = [&] {
    overlay("dlg", open, st, [&] {
      ImGui::BeginChild("##body", ImVec2(400, 160));
      ImGui::SetNextItemWidth(200);
      if (ImGui::BeginCombo("###method", names[chosen])) {
        for (int i = 0; i < 3; ++i) {
          const bool current = i == chosen;
          if (ImGui::Selectable(names[i], current)) chosen = i;
          if (current) ImGui::SetItemDefaultFocus();
          probeItem(std::string("entry:") + names[i], ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
        ImGui::EndCombo();
      }
      probeItem("combo", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
      ImGui::SameLine();
      ImGui::Button("next");
      ImGui::EndChild();
    });
  };
  auto keyPress = [&](int key) {
    g.gui.Press(key);
    g.Frame(draw);
    g.Frame(draw);
  };
  g.Frame(draw);
  g.Frame(draw);
  ASSERT_GE(g.Click("combo", [&] { draw(); return false; }), 0);
  g.Frame(draw);
  ASSERT_NE(g.Find("entry:Squash and merge"), nullptr) << "the list did not open";
  ASSERT_GE(g.Click("entry:Squash and merge", [&] { draw(); return false; }), 0);
  g.Frame(draw);
  EXPECT_EQ(chosen, 1) << "a click on an entry chose nothing";
  EXPECT_EQ(g.Find("entry:Merge commit"), nullptr) << "the list stays open after a choice";
  EXPECT_TRUE(open);

  // The keyboard reaches the combo (Right, then Left back), Space opens it on
  // the entry in force, Down moves to the next and Space takes it.
  keyPress(262);
  keyPress(263);
  keyPress(32);
  ASSERT_NE(g.Find("entry:Rebase and merge"), nullptr) << "Space did not open the list";
  keyPress(264);
  keyPress(32);
  EXPECT_EQ(chosen, 2) << "Down and Space chose nothing";
  EXPECT_EQ(g.Find("entry:Merge commit"), nullptr);
  EXPECT_TRUE(open);
}

}  // namespace
}  // namespace fq::views::widgets_test
