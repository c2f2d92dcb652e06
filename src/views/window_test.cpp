// Draws the frame in a real window (under Xvfb in the test run) in both themes
// and both languages, saves screenshots and checks the atlas holds the glyphs shown.
#include <gtest/gtest.h>

#include <imgui.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>

#include "base/text.h"
#include "testing/testing.h"
#include "views/app.h"
#include "views/catalog.h"
#include "views/testhost.h"
#include "views/testwindow.h"

namespace fq::views::window_test {
namespace {

// Code points a frame showed that the font has no glyph for.
std::vector<char32_t> missingGlyphs(const App& a) {
  std::vector<char32_t> missing;
  for (Stack stack : {Stack::UI, Stack::Mono}) {
    ImFont* font = PickFont(stack, 12.5f).font;
    // A null font yields one placeholder entry, so the caller's emptiness check fails instead of
    // the lookup below dereferencing null.
    if (!font) return {U'?'};
    for (const ProbeItem& p : a.probe)
      for (size_t i = 0; i < p.Label.size();) {
        base::Rune r = base::DecodeRune(p.Label, i);
        // A decoded size of zero still advances by one byte, so the loop ends on any label.
        i += r.size > 0 ? static_cast<size_t>(r.size) : 1;
        // Only U+2E80 to U+FFFF is looked up, so a Latin label such as "main" adds nothing. The
        // no-fallback lookup returns null for an absent glyph, where the ordinary one would hand
        // back the fallback glyph and hide the gap.
        if (r.cp >= 0x2E80 && r.cp <= 0xFFFF && !font->FindGlyphNoFallback(static_cast<ImWchar>(r.cp)))
          missing.push_back(r.cp);
      }
  }
  return missing;
}

// Gives both tests the same contents by writing the state directly: a repository two commits ahead
// and one behind, a toast and an open discard confirmation.
void populate(App& a) {
  a.workbench.gitRepo.ID = a.workbench.gitRepo.Root = "/home/dev/fernquill-demo";
  a.workbench.gitRepo.Name = "fernquill-demo";
  a.workbench.gitRepo.GitDir = a.workbench.gitRepo.Root + "/.git";
  a.workbench.gitRepo.Branch = "main";
  a.workbench.gitRepo.GitVersion = "2.39.5";
  // A default status points at one static empty value. The first edit() therefore makes a private
  // copy, and the two calls after it write to that same copy.
  a.workbench.gitStatus.edit().Branch = "main";
  a.workbench.gitStatus.edit().Ahead = 2;
  a.workbench.gitStatus.edit().Behind = 1;
  a.remotes.gitRemotes = {{"origin", "", ""}};
  a.sync.lastFetchAt = std::chrono::system_clock::now() - std::chrono::minutes(12);
  a.Navigate("/nowhere");  // the empty route
  a.ShowToast(msg::T("workbenchCopied"));
  a.requestConfirm(DiscardConfirm{"src/main.cpp", {}});
}

TEST(Window, FrameInBothThemesAndLanguages) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto win = TestWindow::Open(1280, 800, "fernquill test");
  ASSERT_OK(win);
  std::filesystem::create_directories("screenshots");

  struct Shot {
    const char* file;
    bool dark;
    const char* language;
  } shots[] = {{"frame-light-en.png", false, "en"}, {"frame-dark-zh.png", true, "zh-Hans"}};
  for (const Shot& s : shots) {
    // The language is set before populate, which resolves the toast's text at once; the
    // expectations below look the same texts up again.
    msg::SetLanguage(s.language);
    auto host = std::make_shared<testing::TestHost>();
    window::Services services;
    services.Settings = std::make_shared<testing::MemorySettings>();
    auto app = App::New(host, window::Meta{"0.1.0", false, true}, services);
    app->SetDarkTheme(s.dark);
    // The checks below read the labels recorded in the probe list, so recording is switched on
    // before the first frame.
    app->probeEnabled = true;
    populate(*app);
    // A few frames: auto-sized panels settle on their second frame.
    for (int i = 0; i < 4; ++i) ASSERT_OK((*win)->Frame([&] { app->View(); }));
    EXPECT_TRUE((*win)->ImGuiErrors().empty()) << (*win)->ImGuiErrors().front();
    EXPECT_TRUE(testing::FindProbe(*app, "overlay:confirm")) << s.file;
    EXPECT_TRUE(testing::FindProbe(*app, "toast:" + msg::T("workbenchCopied"))) << s.file;
    EXPECT_TRUE(testing::FindProbe(*app, msg::T("errorsNotFound"))) << s.file;
    std::vector<char32_t> missing = missingGlyphs(*app);
    EXPECT_TRUE(missing.empty()) << s.file << ": " << missing.size() << " glyphs missing, first U+" << std::hex
                                 << (missing.empty() ? 0u : static_cast<unsigned>(missing[0]));
    if (std::string(s.language) == "zh-Hans") {
      // UTF-8 lead bytes 0xE4 to 0xE9 cover U+4000 to U+9FFF and cannot be continuation bytes, so
      // a single one in any label is enough.
      bool chinese = false;
      for (const ProbeItem& p : app->probe)
        for (unsigned char c : p.Label) chinese |= c >= 0xE4 && c <= 0xE9;
      EXPECT_TRUE(chinese) << "the Chinese frame shows Chinese text";
    }
    ASSERT_OK((*win)->Screenshot(std::string("screenshots/") + s.file));

    // The title bar's fill reached the screen (outside the scrim's shade it is Chrome).
    int w, h, n;
    unsigned char* px = stbi_load((std::string("screenshots/") + s.file).c_str(), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 1280);
    int distinct = 0;
    unsigned prev = 0;
    // Samples every seventh pixel of the middle row and counts changes of colour, not different
    // colours. As prev starts at 0, a picture of one opaque colour already counts 1, which is why
    // the check asks for more.
    for (int x = 0; x < w; x += 7) {
      unsigned v = *reinterpret_cast<unsigned*>(px + (static_cast<size_t>(h / 2) * w + x) * 4);
      distinct += v != prev;
      prev = v;
    }
    EXPECT_GT(distinct, 1) << "a blank screenshot";
    stbi_image_free(px);
  }
  // The last shot leaves Chinese selected; tests that run afterwards start in English again.
  msg::SetLanguage("en");
}

TEST(Window, BannerAndPromptOnTop) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto win = TestWindow::Open(1100, 720, "fernquill banner");
  ASSERT_OK(win);
  std::filesystem::create_directories("screenshots");
  msg::SetLanguage("en");
  auto host = std::make_shared<testing::TestHost>();
  window::Services services;
  services.Settings = std::make_shared<testing::MemorySettings>();
  auto app = App::New(host, window::Meta{"0.1.0", false, true}, services);
  app->probeEnabled = true;
  populate(*app);
  // The confirmation opened by populate is closed first, leaving the banner and the approval
  // prompt to be shown.
  app->closeConfirm();
  app->reportError(apperr::New("git_locked", "git.status"));
  app->mcpApprovalOpen = true;
  app->mcpApprovalReq = {"1", "index.stage", "/home/dev/fernquill-demo", "src/main.cpp", "", ""};
  for (int i = 0; i < 4; ++i) ASSERT_OK((*win)->Frame([&] { app->View(); }));
  EXPECT_TRUE(testing::FindProbe(*app, "banner:" + msg::T("errorsGitLocked")));
  EXPECT_TRUE(testing::FindProbe(*app, "overlay:mcpApproval"));
  ASSERT_OK((*win)->Screenshot("screenshots/frame-banner-approval.png"));
  app->answerMCPApproval(false);
}

}  // namespace
}  // namespace fq::views::window_test
