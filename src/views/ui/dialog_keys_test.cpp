// Tests of the dialogs' keyboard rules: where it starts, where Tab and Enter
// take it.
#include "views/ui/dialog_keys.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "views/ui/headless.h"
#include "views/ui/modal.h"
#include "views/ui/widgets.h"

namespace fq::views {
namespace {

// A dialog written as one letter per stop: i a field, I a filled field, b a
// button, d a default button; a lower-case x after a stop disables it.
std::vector<KeyStop> stops(const std::string& spec) {
  std::vector<KeyStop> out;
  for (char c : spec) {
    if (c == 'x') {
      out.back().enabled = false;
      continue;
    }
    KeyStop s;
    s.kind = c == 'i' || c == 'I' ? KeyStopKind::Input : c == 'd' ? KeyStopKind::Default : KeyStopKind::Button;
    s.filled = c == 'I';
    out.push_back(s);
  }
  return out;
}

TEST(DialogKeys, WhereTheKeyboardStarts) {
  struct Case {
    const char* dialog;
    int want;
  } cases[] = {
      {"", -1},        {"bd", 1},     {"bb", 0},      {"bdi", 2},    {"ixi", 1},
      {"Iib", 1},      {"IIbd", 0},   {"bxdx", -1},   {"bdxb", 0},   {"dbd", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(firstKeyStop(stops(c.dialog)), c.want) << c.dialog;
}

TEST(DialogKeys, TabWalksEveryStopThatTakesTheKeyboardAndComesRound) {
  struct Case {
    const char* dialog;
    int from;
    bool back;
    int want;
  } cases[] = {
      {"iibd", 0, false, 1},  {"iibd", 3, false, 0},  {"iibd", 0, true, 3},  {"iibd", 2, true, 1},
      {"ibxd", 0, false, 2},  {"ibxd", 2, true, 0},   {"iibd", -1, false, 0}, {"iibd", -1, true, 3},
      {"bd", 7, false, 0},    {"bxdx", 0, false, -1}, {"", 0, false, -1},     {"d", 0, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(nextKeyStop(stops(c.dialog), c.from, c.back), c.want) << c.dialog << " from " << c.from;
}

TEST(DialogKeys, EnterMovesToTheNextFieldOrPressesTheDefault) {
  using K = EnterStep::Kind;
  struct Case {
    const char* dialog;
    int input;
    EnterStep want;
  } cases[] = {
      // Past a button to the next field; past a disabled field to the one after it.
      {"ibibd", 0, {K::Focus, 2}},
      {"iixid", 0, {K::Focus, 2}},
      // The last field presses the default button, past a plain one.
      {"iibd", 1, {K::Press, 3}},
      // A default that cannot be pressed yet ends the walk: Enter does nothing
      // rather than skip past it.
      {"idxbd", 0, {K::Press, 1}},
      // A field after the default button is another step, not the default's.
      {"idi", 0, {K::Press, 1}},
      // Nothing to move to: the dialog handles its own Enter.
      {"ib", 0, {}},
      {"i", 0, {}},
      {"bi", 5, {}},
      {"bi", -1, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(enterStep(stops(c.dialog), c.input), c.want) << c.dialog << " " << c.input;
}

TEST(DialogKeys, EnterStaysInItsForm) {
  // A panel's add form (0) with a move form (1) drawn between its fields and its button.
  std::vector<KeyStop> s = stops("iiidd");
  s[2].form = s[3].form = 1;
  EXPECT_EQ(enterStep(s, 1), (EnterStep{EnterStep::Kind::Press, 4})) << "the add form's button, past the move form";
  EXPECT_EQ(enterStep(s, 2), (EnterStep{EnterStep::Kind::Press, 3}));
  EXPECT_EQ(enterStep(s, 0), (EnterStep{EnterStep::Kind::Focus, 1}));
}

// A dialog with a list of its own above its button: a click in the list gives
// the list the keyboard, and Enter there is the list's, not the button's, until
// Tab brings the keyboard back to the buttons.
TEST(DialogKeys, AListInsideTheDialogKeepsItsEnter) {
  testing::Headless gui{1280, 800};
  std::vector<ProbeItem> probe;
  Theme theme;
  bool open = true;
  int pressed = 0, listEnter = 0;
  auto frame = [&] {
    gui.Frame([&] {
      probe.clear();
      beginWidgetFrame(theme, &probe, 0);
      beginOverlays();
      overlay("listed", open, OverlayStyle{}, [&] {
        ImGui::BeginChild("##rows", ImVec2(300, 120), true);
        ImGui::Selectable("row one");
        probeItem("row", ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        if (ImGui::IsWindowFocused() && ImGui::IsKeyPressed(257, false)) ++listEnter;
        ImGui::EndChild();
        if (primaryActionButton("Go", false, true)) ++pressed;
      });
    });
  };
  auto key = [&](int k) {
    gui.Press(k);
    for (int i = 0; i < 3; ++i) frame();
  };
  auto has = [&](const std::string& label) {
    for (const ProbeItem& p : probe)
      if (p.Label == label) return true;
    return false;
  };
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_TRUE(has("keyFocus:Go"));
  const ProbeItem row = *std::find_if(probe.begin(), probe.end(), [](const ProbeItem& p) { return p.Label == "row"; });
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(row.X + row.W / 2, row.Y + row.H / 2);
  frame();
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  EXPECT_FALSE(has("keyFocus:Go")) << "the ring left with the keyboard";
  key(257);
  EXPECT_EQ(listEnter, 1);
  EXPECT_EQ(pressed, 0) << "Enter in the list pressed the dialog's button as well";
  key(258);
  EXPECT_TRUE(has("keyFocus:Go"));
  key(257);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(listEnter, 1);
}

}  // namespace
}  // namespace fq::views
