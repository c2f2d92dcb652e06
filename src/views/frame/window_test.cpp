// Draws the frame in a real window (under Xvfb in the test run) in both themes
// and both languages, saves screenshots and checks the atlas holds the glyphs
// shown, the catalogue's and those of the other scripts a repository holds.
#include <gtest/gtest.h>

#include <imgui.h>
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>
#include <utility>

#include "base/text.h"
#include "testing/testing.h"
#include "views/frame/app.h"
#include "views/ui/catalog.h"
#include "views/diff/diff_view.h"
#include "views/tools/recovery_panel.h"
#include "views/ui/glyphs.h"
#include "views/frame/testbench.h"
#include "views/frame/testhost.h"
#include "views/frame/testwindow.h"

namespace fq::views::window_test {
namespace {

// Code points a frame showed that the font has no glyph for.
std::vector<char32_t> missingGlyphs(const App& a) {
  std::vector<char32_t> missing;
  // Each label is checked against both fonts, whichever one it was drawn in, so one code point can
  // be listed twice and the count in a failure message is not a count of distinct characters.
  for (Stack stack : {Stack::UI, Stack::Mono}) {
    ImFont* font = PickFont(stack, 12.5f).font;
    if (!font) return {U'?'};
    for (const ProbeItem& p : a.probe)
      for (size_t i = 0; i < p.Label.size();) {
        base::Rune r = base::DecodeRune(p.Label, i);
        // A rune decoded with size 0 still moves the index by one byte; otherwise the loop would
        // never end.
        i += r.size > 0 ? static_cast<size_t>(r.size) : 1;
        // Looks at the East Asian part of the basic plane, from the CJK radicals up; Cyrillic or
        // Greek labels are not judged here. The upper bound also keeps the cast lossless where
        // ImWchar is 16 bits wide. The lookup without fallback returns null for an absent glyph
        // instead of the replacement one.
        if (r.cp >= 0x2E80 && r.cp <= 0xFFFF && !font->FindGlyphNoFallback(static_cast<ImWchar>(r.cp)))
          missing.push_back(r.cp);
      }
  }
  return missing;
}

// The language shown once its glyphs have landed, as the program switches.
void showLanguage(const char* language) {
  msg::SetLanguage(language);
  // A failed ASSERT leaves this helper, not the test that called it; the failure is recorded and
  // the caller goes on to its next statement.
  ASSERT_TRUE(LandLanguageGlyphs(language)) << language;
}

// Puts the state straight into the app instead of reading a repository, and leaves a toast and an
// open confirmation behind. Tests that want the view without the confirmation call closeConfirm
// afterwards.
void populate(App& a) {
  a.shown().gitRepo.ID = a.shown().gitRepo.Root = "/home/dev/fernquill-demo";
  a.shown().gitRepo.Name = "fernquill-demo";
  a.shown().gitRepo.GitDir = a.shown().gitRepo.Root + "/.git";
  a.shown().gitRepo.Branch = "main";
  a.shown().gitRepo.GitVersion = "2.39.5";
  a.shown().gitStatus.edit().Branch = "main";
  a.shown().gitStatus.edit().Ahead = 2;
  a.shown().gitStatus.edit().Behind = 1;
  a.remotes.gitRemotes = {{"origin", "", ""}};
  a.sync.lastFetchAt = std::chrono::system_clock::now() - std::chrono::minutes(12);
  a.Navigate("/nowhere");  // the empty route
  // The text is translated at this call, so the language has to be set before populate runs; the
  // first test later looks for the toast under the same key's translation.
  a.ShowToast(msg::T("workbenchCopied"));
  a.requestConfirm(DiscardConfirm{"src/main.cpp", {}});
}

// One window serves both shots, while each shot gets a new host, settings and App, so no toast,
// dialog or theme carries over. The language is set first, then the App is made and populated,
// then drawn, and the probes are read from what was drawn.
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
    showLanguage(s.language);
    auto host = std::make_shared<testing::TestHost>();
    ports::Services services;
    services.Settings = std::make_shared<testing::MemorySettings>();
    auto app = App::New(host, ports::Meta{"0.1.0", false, true}, services);
    app->SetDarkTheme(s.dark);
    // Switched on before the first frame, because FindProbe and missingGlyphs both read the labels
    // that drawing records.
    app->probeEnabled = true;
    populate(*app);
    // A few frames: auto-sized panels settle on their second frame.
    for (int i = 0; i < 4; ++i) ASSERT_OK((*win)->Frame([&] { app->View(); }));
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE((*win)->ImGuiErrors().empty()) << (*win)->ImGuiErrors().front();
    EXPECT_TRUE(testing::FindProbe(*app, "overlay:confirm")) << s.file;
    EXPECT_TRUE(testing::FindProbe(*app, "toast:" + msg::T("workbenchCopied"))) << s.file;
    EXPECT_TRUE(testing::FindProbe(*app, msg::T("errorsNotFound"))) << s.file;
    std::vector<char32_t> missing = missingGlyphs(*app);
    EXPECT_TRUE(missing.empty()) << s.file << ": " << missing.size() << " glyphs missing, first U+" << std::hex
                                 << (missing.empty() ? 0u : static_cast<unsigned>(missing[0]));
    if (std::string(s.language) == "zh-Hans") {
      bool chinese = false;
      // Bytes E4 to E9 lead the UTF-8 form of U+4000 to U+9FFF, which holds the common Chinese
      // characters: U+4E2D is E4 B8 AD. Continuation bytes stop at BF and cannot match. The loop
      // variable is unsigned because a signed char would never reach E4.
      for (const ProbeItem& p : app->probe)
        for (unsigned char c : p.Label) chinese |= c >= 0xE4 && c <= 0xE9;
      EXPECT_TRUE(chinese) << "the Chinese frame shows Chinese text";
    }
    ASSERT_OK((*win)->Screenshot(std::string("screenshots/") + s.file));

    // The title bar's fill reached the screen (outside the scrim's shade it is Chrome).
    int w, h, n;
    // Asking for 4 channels makes each pixel 4 bytes whatever the file holds, which the offset and
    // the read of a whole pixel as one unsigned below depend on.
    unsigned char* px = stbi_load((std::string("screenshots/") + s.file).c_str(), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(w, 1280);
    // Counts colour changes along the middle row, sampling one pixel in seven. As prev starts at
    // 0, a row of one non-zero colour already counts 1, so a picture with content has to exceed 1.
    int distinct = 0;
    unsigned prev = 0;
    for (int x = 0; x < w; x += 7) {
      unsigned v = *reinterpret_cast<unsigned*>(px + (static_cast<size_t>(h / 2) * w + x) * 4);
      distinct += v != prev;
      prev = v;
    }
    EXPECT_GT(distinct, 1) << "a blank screenshot";
    stbi_image_free(px);
  }
  // The language belongs to the process and not to the App, so it is put back for the tests that
  // run after this one.
  msg::SetLanguage("en");
}

TEST(Window, BannerAndPromptOnTop) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto win = TestWindow::Open(1100, 720, "fernquill banner");
  ASSERT_OK(win);
  std::filesystem::create_directories("screenshots");
  msg::SetLanguage("en");
  auto host = std::make_shared<testing::TestHost>();
  ports::Services services;
  services.Settings = std::make_shared<testing::MemorySettings>();
  auto app = App::New(host, ports::Meta{"0.1.0", false, true}, services);
  app->probeEnabled = true;
  populate(*app);
  // Takes away the confirmation populate opened, leaving the approval prompt as the overlay this
  // test is about.
  app->closeConfirm();
  app->reportError(apperr::New(apperr::Kind::GitLocked, "git.status"));
  app->mcpApprovalOpen = true;
  app->mcpApprovalReq = {"1", "index.stage", "/home/dev/fernquill-demo", "src/main.cpp", "", ""};
  for (int i = 0; i < 4; ++i) ASSERT_OK((*win)->Frame([&] { app->View(); }));
  EXPECT_TRUE(testing::FindProbe(*app, "banner:" + msg::T("errorsGitLocked")));
  EXPECT_TRUE(testing::FindProbe(*app, "overlay:mcpApproval"));
  ASSERT_OK((*win)->Screenshot("screenshots/frame-banner-approval.png"));
  // Comes after the probes and the screenshot, which need the prompt still open.
  app->answerMCPApproval(false);
}

// The repository id equals the one populate gives the shown repository, so the snapshots belong to
// it. Size and age are the same for all; kind, action, path and file count vary.
model::Snapshot snapshotOf(std::string id, std::string kind, std::string action, std::string path, int files) {
  model::Snapshot s;
  s.ID = std::move(id);
  s.RepoID = "/home/dev/fernquill-demo";
  s.Kind = std::move(kind);
  s.Action = std::move(action);
  s.Path = std::move(path);
  s.Files = files;
  s.Bytes = 2048;
  s.CreatedAt = std::chrono::system_clock::now() - std::chrono::minutes(5);
  return s;
}

// The recovery panel's rows name each kind of snapshot in the frame's language,
// and a failure while it is open is said inside it, in both themes.
TEST(Window, RecoveryLabelsAndADialogsFailureInBothThemesAndLanguages) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  auto win = TestWindow::Open(1100, 820, "fernquill recovery");
  ASSERT_OK(win);
  std::filesystem::create_directories("screenshots");
  struct Shot {
    const char* file;
    bool dark;
    const char* language;
  } shots[] = {{"recovery-light-en.png", false, "en"},
               {"recovery-dark-en.png", true, "en"},
               {"recovery-light-zh.png", false, "zh-Hans"},
               {"recovery-dark-zh.png", true, "zh-Hans"}};
  for (const Shot& s : shots) {
    SCOPED_TRACE(s.file);
    showLanguage(s.language);
    auto host = std::make_shared<testing::TestHost>();
    ports::Services services;
    services.Settings = std::make_shared<testing::MemorySettings>();
    auto app = App::New(host, ports::Meta{"0.1.0", false, true}, services);
    app->SetDarkTheme(s.dark);
    app->probeEnabled = true;
    populate(*app);
    app->closeConfirm();
    // Seven snapshots of two kinds, "abort" and "refs", each with a different action, so the panel
    // has a different case to word for each.
    app->recoveryPanel.recovery = {
        snapshotOf("1", "abort", "remove-worktree", "fernquill: remove worktree /home/dev/wt/feature", 3),
        snapshotOf("2", "abort", "files-delete", "fernquill: delete 2 items", 4),
        snapshotOf("3", "abort", "remove-submodule", "fernquill: remove submodule lib/dep", 1),
        snapshotOf("4", "abort", "sparse-checkout", "sparse checkout", 5),
        snapshotOf("5", "refs", "delete-tag", "v1.0", 1),
        snapshotOf("6", "refs", "prune-remote", "origin", 2),
        snapshotOf("7", "abort", "discard-batch", "fernquill: discard 1 files", 1),
    };
    app->recoveryPanel.recoveryOpen = true;
    // Draws the panel open before the error is reported, so that the failure meets a dialog
    // already on screen; the second loop then draws the result.
    for (int i = 0; i < 3; ++i) ASSERT_OK((*win)->Frame([&] { app->View(); }));
    // A restore that fails while the panel is open.
    app->reportError(apperr::New(apperr::Kind::GitLocked, "git.snapshot.restore"));
    for (int i = 0; i < 3; ++i) ASSERT_OK((*win)->Frame([&] { app->View(); }));
    EXPECT_TRUE((*win)->ImGuiErrors().empty()) << (*win)->ImGuiErrors().front();
    // The same error kind gives a "banner:" probe in the test above; with the panel open it has to
    // appear under "dialog-error:" instead.
    EXPECT_TRUE(testing::FindProbe(*app, "dialog-error:" + msg::T("errorsGitLocked")));
    std::vector<char32_t> missing = missingGlyphs(*app);
    EXPECT_TRUE(missing.empty()) << missing.size() << " glyphs missing";
    ASSERT_OK((*win)->Screenshot(std::string("screenshots/") + s.file));
  }
  msg::SetLanguage("en");
}

// A repository whose subjects, names, paths and diff are in other scripts.
class ScriptsGit : public testing::OpeningGit {
 public:
  // Answers any request with a copy of `diff`, so the test has to fill that member before it
  // starts a load.
  Result<model::Diff> Diff(const ctx::Context&, const model::DiffRequest&) override { return diff; }
  model::Diff diff;
};

model::CommitInfo commitIn(const std::string& hash, const std::string& subject, const std::string& author) {
  model::CommitInfo c;
  c.Hash = hash;
  // The first seven characters: "a1b2c3d4e5f6" becomes "a1b2c3d". A shorter hash is taken whole.
  c.Short = hash.substr(0, 7);
  c.Subject = subject;
  c.Author = author;
  c.Time = std::chrono::system_clock::now() - std::chrono::hours(3);
  return c;
}

// The texture corners of the quads the window's last frame drew: a glyph was
// drawn when its corner is among them.
std::set<std::pair<float, float>> drawnCorners() {
  // Before anything has been rendered ImGui has no draw data and the set stays empty. Comparing
  // floats exactly works because the text's vertices carry the glyph's own U0 and V0 unchanged.
  std::set<std::pair<float, float>> out;
  const ImDrawData* dd = ImGui::GetDrawData();
  for (int l = 0; dd && l < dd->CmdListsCount; ++l)
    for (const ImDrawVert& v : dd->CmdLists[l]->VtxBuffer) out.insert({v.uv.x, v.uv.y});
  return out;
}

// What of `texts` the last frame did not draw with its own glyph in `font`,
// and whether any font's fallback glyph was drawn at all.
struct drawnCheck {
  std::u32string notDrawn;
  bool fallbackDrawn = false;
};
// The font must come from the atlas the last frame was drawn with, since a rebuilt atlas may place
// its glyphs elsewhere. Callers therefore pick it after framesUntilGlyphsLand has returned.
drawnCheck checkDrawn(const ImFont* font, const std::vector<std::string>& texts) {
  const auto corners = drawnCorners();
  drawnCheck out;
  for (const std::string& t : texts)
    for (size_t i = 0; i < t.size();) {
      base::Rune r = base::DecodeRune(t, i);
      i += r.size > 0 ? static_cast<size_t>(r.size) : 1;
      // ASCII is left out, and with it the spaces inside the sample lines, for which ImGui draws
      // no quad.
      if (r.cp < 0x80) continue;
      const ImFontGlyph* g = font->FindGlyphNoFallback(static_cast<ImWchar>(r.cp));
      // A glyph absent from the font and one present but not drawn both count as not drawn. A
      // character that occurs twice is listed twice.
      if (!g || !corners.count({g->U0, g->V0})) out.notDrawn += r.cp;
    }
  // Goes through all the fonts of the atlas, since a replacement glyph may have been drawn with
  // another font than the one checked above.
  for (const ImFont* f : ImGui::GetIO().Fonts->Fonts)
    out.fallbackDrawn = out.fallbackDrawn || (f->FallbackGlyph && corners.count({f->FallbackGlyph->U0, f->FallbackGlyph->V0}));
  return out;
}

// Makes a failure readable where the terminal lacks the script: U+7B80 is written as " U+7B80".
// The leading space separates the entries and follows the message's colon.
std::string hex(const std::u32string& s) {
  std::string out;
  char buf[16];
  for (char32_t cp : s) {
    std::snprintf(buf, sizeof buf, " U+%04X", static_cast<unsigned>(cp));
    out += buf;
  }
  return out;
}

// Frames of `draw` until the glyphs they noted have landed in the atlas: the
// grown atlas is built while frames go on, and each build waited for here.
Err framesUntilGlyphsLand(TestWindow& win, const std::function<void()>& draw) {
  // The limit turns glyphs that never land into an error instead of a test that hangs.
  for (int i = 0; i < 64; ++i) {
    if (Err e = win.Frame(draw)) return e;
    // Glyphs become known by being drawn, so an early frame with nothing pending proves little. At
    // least four frames are drawn, and the last one came before a check that found no build
    // running and no glyph waiting.
    if (i >= 3 && !FontsGrowing() && !FontGlyphs().Pending()) return nullptr;
    WaitFontGrowth();
  }
  return apperr::New(apperr::Kind::Internal, "window_test.frames", "the glyphs never landed");
}

TEST(Window, SubjectsAndDiffsInOtherScriptsAreDrawnWithTheirGlyphs) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display";
  if (!std::filesystem::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"))
    GTEST_SKIP() << "no CJK face installed";
  auto win = TestWindow::Open(1280, 800, "fernquill scripts");
  ASSERT_OK(win);
  std::filesystem::create_directories("screenshots");
  const std::vector<std::string> subjects = {"简化登录逻辑，修复崩溃", "Исправить падение при запуске",
                                             "ログイン画面のレイアウトを修正"};
  const std::vector<std::string> diffLines = {"登录失败时显示错误信息", "Ошибка входа: неверный пароль",
                                              "ログインに失敗しました", "שלום עולם", "Γειά σου κόσμε"};
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    testing::AppBench<ScriptsGit> b;
    b.app->SetDarkTheme(dark);
    b.app->probeEnabled = true;
    // The folder's name is Chinese too, so the repository itself brings in characters beyond those
    // of the commits.
    b.standIn("/home/dev/登录服务");
    b.app->history.gitHistory = {commitIn("a1b2c3d4e5f6", subjects[0], "张伟"),
                                 commitIn("b2c3d4e5f6a1", subjects[1], "Алексей Смирнов"),
                                 commitIn("c3d4e5f6a1b2", subjects[2], "佐藤さくら")};
    b.app->workbench.workbenchTab = WorkbenchTab::History;
    ASSERT_OK(framesUntilGlyphsLand(**win, [&] { b.app->View(); }));
    // Stack, size and weight have to match what the history rows use for subjects; the corners of
    // another font's glyphs would not be among those drawn.
    drawnCheck history = checkDrawn(PickFont(Stack::UI, 12.5f, Weight::Medium).font, subjects);
    EXPECT_EQ(history.notDrawn, U"") << "subject glyphs not drawn:" << hex(history.notDrawn);
    EXPECT_FALSE(history.fallbackDrawn) << "a replacement glyph was drawn";
    ASSERT_OK((*win)->Screenshot(std::string("screenshots/scripts-history-") + (dark ? "dark" : "light") + ".png"));

    model::Diff& d = b.git->diff;
    d.Path = "docs/说明.md";
    // The numbers agree with the header: one removed and two context lines make 3 old lines, two
    // added and two context lines make 4 new ones. Each line carries its old and new number, with
    // 0 on the side where it does not exist.
    d.Hunks = {testing::hunk("@@ -1,3 +1,4 @@", {testing::ln('-', diffLines[1], 1, 0), testing::ln('+', diffLines[0], 0, 1),
                                                  testing::ln('+', diffLines[2], 0, 2), testing::ln(' ', diffLines[3], 2, 3),
                                                  testing::ln(' ', diffLines[4], 3, 4)})};
    model::Change c;
    c.Path = d.Path;
    c.StatusLetter = "M";
    c.Unstaged = true;
    model::Worktree w;
    w.Changes = {c};
    b.app->shown().gitStatus = w;
    // The rows are synced after the new status is in place, and the path is selected before
    // loadGitDiff, which is given no path of its own.
    b.app->workbench.syncGitRows();
    b.app->shown().gitSelectedPath = d.Path;
    b.app->workbench.workbenchTab = WorkbenchTab::Changes;
    b.app->diffView.loadGitDiff();
    // The load runs as a task, so its result has to be brought in before the frames below can show
    // the diff.
    ASSERT_TRUE(b.finish("git.diff"));
    ASSERT_OK(framesUntilGlyphsLand(**win, [&] { b.app->View(); }));
    drawnCheck diff = checkDrawn(PickFont(Stack::Mono, kDiffCodeSize).font, diffLines);
    EXPECT_EQ(diff.notDrawn, U"") << "diff glyphs not drawn:" << hex(diff.notDrawn);
    EXPECT_FALSE(diff.fallbackDrawn) << "a replacement glyph was drawn";
    ASSERT_OK((*win)->Screenshot(std::string("screenshots/scripts-diff-") + (dark ? "dark" : "light") + ".png"));
    // The frames above ended with nothing pending, so this checks that the steps since then have
    // asked for no further glyphs.
    EXPECT_FALSE(FontGlyphs().Pending()) << "nothing left to add once drawn";
  }
}

}  // namespace
}  // namespace fq::views::window_test
