// The key releases held back for the frame that shows their press.
#include "app/keys.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "gtest/gtest.h"

namespace fq::app {
namespace {

std::vector<int> keysOf(const std::vector<keyEvent>& events) {
  std::vector<int> out;
  for (const keyEvent& e : events) out.push_back(e.key);
  return out;
}

// Ctrl+3 from a quick keystroke, all four events before the next frame: the
// frame sees both keys down, the next one both up.
TEST(KeyReleases, AKeystrokeWithinOneFrameIsDownForThatFrame) {
  keyReleases k;
  EXPECT_TRUE(k.pass(GLFW_KEY_LEFT_CONTROL, 37, GLFW_PRESS, 0));
  EXPECT_TRUE(k.pass(GLFW_KEY_3, 12, GLFW_PRESS, GLFW_MOD_CONTROL));
  EXPECT_FALSE(k.pass(GLFW_KEY_3, 12, GLFW_RELEASE, GLFW_MOD_CONTROL));
  EXPECT_FALSE(k.pass(GLFW_KEY_LEFT_CONTROL, 37, GLFW_RELEASE, GLFW_MOD_CONTROL));
  const std::vector<keyEvent> held = k.frameBuilt();
  EXPECT_EQ(keysOf(held), (std::vector<int>{GLFW_KEY_3, GLFW_KEY_LEFT_CONTROL}));
  EXPECT_EQ(held[0].scancode, 12);
  EXPECT_EQ(held[0].mods, GLFW_MOD_CONTROL);
  EXPECT_TRUE(k.frameBuilt().empty()) << "handed on once";
}

TEST(KeyReleases, AKeyHeldAcrossFramesIsReleasedAtOnce) {
  keyReleases k;
  EXPECT_TRUE(k.pass(GLFW_KEY_A, 38, GLFW_PRESS, 0));
  EXPECT_TRUE(k.frameBuilt().empty());
  EXPECT_TRUE(k.pass(GLFW_KEY_A, 38, GLFW_REPEAT, 0));
  EXPECT_TRUE(k.pass(GLFW_KEY_A, 38, GLFW_RELEASE, 0)) << "its press was in an earlier frame";
  EXPECT_TRUE(k.pass(GLFW_KEY_B, 56, GLFW_RELEASE, 0)) << "pressed before the window had the focus";
  EXPECT_TRUE(k.frameBuilt().empty());
}

// A quick chord on an idle window: Ctrl's press wakes it and is seen by a
// frame of its own, then 2 goes down and Ctrl comes up before 2 does (the
// order a rolled release and xdotool's "key ctrl+2" give). The next frame still
// sees Ctrl with the 2.
TEST(KeyReleases, AModifierLetGoBeforeItsKeyStillAppliesToIt) {
  keyReleases k;
  EXPECT_TRUE(k.pass(GLFW_KEY_LEFT_CONTROL, 37, GLFW_PRESS, 0));
  EXPECT_TRUE(k.frameBuilt().empty()) << "the frame that saw Ctrl alone";
  EXPECT_TRUE(k.pass(GLFW_KEY_2, 11, GLFW_PRESS, GLFW_MOD_CONTROL));
  EXPECT_FALSE(k.pass(GLFW_KEY_LEFT_CONTROL, 37, GLFW_RELEASE, GLFW_MOD_CONTROL)) << "its press was seen, the 2's not yet";
  EXPECT_FALSE(k.pass(GLFW_KEY_2, 11, GLFW_RELEASE, 0));
  EXPECT_EQ(keysOf(k.frameBuilt()), (std::vector<int>{GLFW_KEY_LEFT_CONTROL, GLFW_KEY_2}));
  EXPECT_TRUE(k.pass(GLFW_KEY_LEFT_CONTROL, 37, GLFW_RELEASE, 0)) << "nothing pressed since that frame";
}

TEST(KeyReleases, APressAgainBeforeTheFrameLeavesTheKeyDown) {
  keyReleases k;
  EXPECT_TRUE(k.pass(GLFW_KEY_J, 44, GLFW_PRESS, 0));
  EXPECT_FALSE(k.pass(GLFW_KEY_J, 44, GLFW_RELEASE, 0));
  EXPECT_TRUE(k.pass(GLFW_KEY_J, 44, GLFW_PRESS, 0));
  EXPECT_TRUE(k.frameBuilt().empty()) << "down when the frame was built, down still";
  EXPECT_TRUE(k.pass(GLFW_KEY_J, 44, GLFW_RELEASE, 0));
}

}  // namespace
}  // namespace fq::app
