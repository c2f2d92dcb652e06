// Tests of the notifications service over a stand-in desktop.
#include "service/process/notifications.h"

#include "platform/desktop.h"
#include "testing/testing.h"

namespace fq::service {
namespace {

// Stands in for the platform's desktop and records what a notification asks of it, while its other
// methods return fixed empty or false answers. The test installs it with SetDesktop before calling
// Show, then reads the recorded title, body and click action to see that they arrived unchanged.
// The fail switch makes the next call report the "unavailable" error.
class NotifyDesktop final : public platform::Desktop {
 public:
  Err Copy(std::string_view) override { return nullptr; }
  Err CopyFiles(const std::vector<std::string>&) override { return nullptr; }
  Err CopyPNG(std::string_view) override { return nullptr; }
  Result<std::string> ClipboardText() override { return std::string(); }
  Result<std::vector<std::string>> ClipboardFiles() override { return std::vector<std::string>{}; }
  Result<std::string> ClipboardImage() override { return std::string(); }
  Err Notify(std::string_view title, std::string_view body, std::function<void()> onClick) override {
    // Joining both with a bar lets one comparison check the texts and their order.
    shown = std::string(title) + "|" + std::string(body);
    click = std::move(onClick);
    // Text and click are recorded before the switch is looked at, so a refused call overwrites
    // them too.
    return fail ? NewError(std::string(platform::kNotificationsUnavailable)) : Err();
  }
  Err OpenURL(std::string_view) override { return nullptr; }
  Err OpenPath(std::string_view) override { return nullptr; }
  Err Reveal(std::string_view) override { return nullptr; }
  Err OpenTerminal(const std::string&) override { return nullptr; }
  bool SystemPrefersDark() override { return false; }
  std::string SystemLanguage() override { return {}; }
  bool LaunchAtLogin() override { return false; }
  Err SetLaunchAtLogin(bool) override { return nullptr; }

  bool fail = false;
  std::string shown;
  std::function<void()> click;
};

TEST(Notifications, ShowHandsAllThreeToTheDesktop) {
  auto desk = std::make_shared<NotifyDesktop>();
  platform::SetDesktop(desk);
  Notifications n;
  int clicks = 0;
  ASSERT_OK(n.Show("Title", "Body", [&] { ++clicks; }));
  EXPECT_EQ(desk->shown, "Title|Body");
  // Checked first because calling an empty std::function throws.
  ASSERT_TRUE(desk->click);
  desk->click();
  EXPECT_EQ(clicks, 1);

  desk->fail = true;
  Err e = n.Show("t", "b", nullptr);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text(), platform::kNotificationsUnavailable);
  // Takes this desktop out again so it does not outlast the test.
  platform::SetDesktop(nullptr);
}

}  // namespace
}  // namespace fq::service
