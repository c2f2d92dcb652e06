// Tests of the global shortcut service and the accelerator syntax.
#include "service/process/shortcuts.h"

#include "service/process/shortcuts_x11.h"
#include "testing/testing.h"

namespace fq::service {
namespace {

// Records the order of registrar calls and lets a test press a key by hand, so the service is
// checked without a display. It keeps the press callbacks after Unregister, which lets a test
// deliver a late press. Further tests run the accelerator parser over a table and try the real
// registrar of the machine.
class FakeRegistrar : public ShortcutRegistrar {
 public:
  Err Register(const std::string& accel, std::function<void()> onPress) override {
    calls.push_back("register " + accel);
    if (refuse) return NewError("taken");
    presses[accel] = std::move(onPress);
    return nullptr;
  }
  void Unregister(const std::string& accel) override { calls.push_back("unregister " + accel); }
  void Press(const std::string& accel) {
    if (presses.count(accel)) presses[accel]();
  }
  bool refuse = false;
  std::vector<std::string> calls;
  std::map<std::string, std::function<void()>> presses;
};

TEST(Shortcuts, ApplySequences) {
  auto reg = std::make_shared<FakeRegistrar>();
  Shortcuts s({}, reg);
  int a = 0, b = 0;
  ASSERT_OK(s.Apply("Ctrl+Shift+O", true, [&] { ++a; }));
  // Applying the same text again still unregisters and registers it, and the press then reaches
  // the second handler: a stays 0 and b becomes 1.
  ASSERT_OK(s.Apply("Ctrl+Shift+O", true, [&] { ++b; }));
  reg->Press("Ctrl+Shift+O");
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  ASSERT_OK(s.Apply("Ctrl+Shift+O", false, [&] { ++a; }));
  // Nothing is held by now and the text is empty, so this adds no call and the log ends at four
  // entries.
  ASSERT_OK(s.Apply("", true, nullptr));
  EXPECT_EQ(reg->calls, (std::vector<std::string>{"register Ctrl+Shift+O", "unregister Ctrl+Shift+O",
                                                  "register Ctrl+Shift+O", "unregister Ctrl+Shift+O"}));
}

TEST(Shortcuts, RefusedRegistrationLeavesNothing) {
  auto reg = std::make_shared<FakeRegistrar>();
  Shortcuts s({}, reg);
  reg->refuse = true;
  Err e = s.Apply("Alt+X", true, [] {});
  ASSERT_TRUE(e);
  EXPECT_EQ(apperr::CodeOf(e), "shortcut");
  EXPECT_EQ(apperr::AsError(e)->Op, "shortcuts.register");
  s.Close();
  // The refused attempt is logged, but Close adds no "unregister" because nothing was applied.
  EXPECT_EQ(reg->calls, std::vector<std::string>{"register Alt+X"});
}

TEST(Shortcuts, PressAfterCloseDoesNothing) {
  auto reg = std::make_shared<FakeRegistrar>();
  int n = 0;
  {
    Shortcuts s({}, reg);
    ASSERT_OK(s.Apply("F5", true, [&] { ++n; }));
    s.Close();
    // The kept callback still points at the service, so it must be pressed while s is alive;
    // pressed() then finds no handler.
    reg->Press("F5");
    // The second Close and the destructor find applied_ empty, so "unregister F5" appears once.
    s.Close();
  }
  EXPECT_EQ(n, 0);
  EXPECT_EQ(reg->calls, (std::vector<std::string>{"register F5", "unregister F5"}));
}

TEST(ParseAccelerator, Forms) {
  struct Case {
    std::string accel;
    bool ok;
    unsigned mods;
    std::string key;
  };
  const Case cases[] = {
      {"CmdOrCtrl+Shift+O", true, kModControl | kModShift, "o"},
      {"alt+F12", true, kModAlt, "F12"},
      {"Super+Space", true, kModSuper, "space"},
      {"Ctrl+Plus", true, kModControl, "plus"},
      {"Ctrl+7", true, kModControl, "7"},
      {"Ctrl+Shift", false, 0, ""},
      {"Ctrl+A+B", false, 0, ""},
      {"Ctrl++", false, 0, ""},
      {"Ctrl+F25", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const auto& c : cases) {
    auto r = parseAccelerator(c.accel);
    ASSERT_EQ(r.ok(), c.ok) << c.accel;
    // A refused accelerator has no combination to compare.
    if (!r.ok()) continue;
    EXPECT_EQ(r->Mods, c.mods) << c.accel;
    EXPECT_EQ(r->KeySym, c.key) << c.accel;
  }
}

TEST(SystemShortcuts, AlwaysAnswers) {
  // Without a display the registrar refuses with a clear error; with one it
  // may register. Either way it must not hang or crash.
  auto reg = SystemShortcuts();
  ASSERT_TRUE(reg);
  Err e = reg->Register("Ctrl+Alt+Shift+F24", [] {});
  // Gives the key back if the desktop granted it.
  if (!e) reg->Unregister("Ctrl+Alt+Shift+F24");
  SUCCEED();
}

}  // namespace
}  // namespace fq::service
