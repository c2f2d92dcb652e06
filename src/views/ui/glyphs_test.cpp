// The glyph collector (what it notes, when it asks for a rebuild, what it
// remembers) and the shared fonts growing by the text a frame drew.
#include "views/ui/glyphs.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/text.h"
#include "views/ui/catalog.h"
#include "views/ui/design.h"
#include "views/ui/font_atlas.h"
#include "views/ui/select_list.h"
#include "views/ui/headless.h"
#include "views/ui/widgets.h"

namespace fq::views::glyphs_test {
namespace {

std::vector<char32_t> codePoints(std::string_view utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const base::Rune r = base::DecodeRune(utf8, i);
    i += r.size > 0 ? static_cast<size_t>(r.size) : 1;
    out.push_back(r.cp);
  }
  return out;
}

// Settles `g`, answering "covered" for every code point but those in
// `without`; returns what each font was asked about, in the order noted.
std::map<size_t, std::u32string> settle(GlyphCollector& g, std::u32string_view without = U"") {
  std::map<size_t, std::u32string> asked;
  g.Settle([&](size_t font, char32_t cp) {
    asked[font] += cp;
    return without.find(cp) == std::u32string_view::npos;
  });
  return asked;
}

TEST(GlyphCollector, NotesEachCodePointAFontLacksOnce) {
  struct Case {
    const char* name;
    std::string text;
    std::u32string want;
  } cases[] = {
      {"ASCII", "fix: crash on empty path\n\t~", U""},
      {"what the base holds", "修复，café", U""},
      {"Chinese beside the base", "简化登录逻辑，修复崩溃", U"简化登录逻辑崩溃"},
      {"repeats", "Привет, привет", U"Приветп"},
      {"past the BMP", "ok 😀 𠀀 done", U""},
      {"invalid UTF-8", "a\xff\xfe b \xe4\xb8", U""},
      {"mixed scripts", "Ωμέγα עב عر 한 かナ", U"Ωμέγαעבعر한かナ"},
  };
  for (const Case& c : cases) {
    GlyphCollector g;
    g.SetBase(codePoints("修复，é"));
    g.Note(0, c.text);
    g.Note(0, c.text);
    EXPECT_EQ(g.Pending(), !c.want.empty()) << c.name;
    std::map<size_t, std::u32string> asked = settle(g);
    EXPECT_EQ(asked[0], c.want) << c.name;
    g.Note(0, c.text);
    EXPECT_FALSE(g.Pending()) << c.name << ": settled code points are not noted again";
  }
}

TEST(GlyphCollector, EachFontGrowsOnItsOwn) {
  GlyphCollector g;
  g.Note(2, "简化");
  g.Note(0, "化");
  EXPECT_EQ(settle(g), (std::map<size_t, std::u32string>{{0, U"化"}, {2, U"简化"}}));
  EXPECT_EQ(g.Added(2), (std::vector<char32_t>{U'化', U'简'})) << "sorted";
  EXPECT_EQ(g.Added(0), std::vector<char32_t>{U'化'});
  EXPECT_TRUE(g.Added(1).empty());
  g.Note(1, "简");
  EXPECT_TRUE(g.Pending()) << "font 2 holding it does not hold it for font 1";
}

TEST(GlyphCollector, CodePointsNoFaceHasAreRememberedAndCostNoRebuild) {
  GlyphCollector g;
  g.Note(0, "\uE000\uE001");
  EXPECT_TRUE(g.Tick());
  EXPECT_FALSE(g.Settle([](size_t, char32_t) { return false; })) << "nothing to bake";
  EXPECT_TRUE(g.NoGlyph(0, U'\uE000'));
  EXPECT_TRUE(g.NoGlyph(0, U'\uE001'));
  EXPECT_FALSE(g.NoGlyph(1, U'\uE000'));
  EXPECT_TRUE(g.Added(0).empty());
  g.Note(0, "\uE000 again");
  EXPECT_FALSE(g.Pending()) << "not retried";

  // A batch with one drawable code point grows the font and settles the rest.
  g.Note(0, "я\uE002");
  EXPECT_TRUE(g.Settle([](size_t, char32_t cp) { return cp == U'я'; }));
  EXPECT_EQ(g.Added(0), std::vector<char32_t>{U'я'});
  EXPECT_TRUE(g.NoGlyph(0, U'\uE002'));
  EXPECT_FALSE(g.NoGlyph(0, U'я'));
}

TEST(GlyphCollector, RebuildsComeNoOftenerThanEveryFewFrames) {
  GlyphCollector g;
  EXPECT_FALSE(g.Tick()) << "nothing noted";
  g.Note(0, "一");
  EXPECT_TRUE(g.Tick()) << "the first rebuild comes at once";
  EXPECT_TRUE(g.Settle([](size_t, char32_t) { return true; }));
  // Text arriving over the next frames waits for the batch.
  uint64_t waited = 0;
  for (const char* text : {"二", "三", "四", "五", "六", "七", "八"}) {
    g.Note(0, text);
    if (g.Tick()) break;
    ++waited;
  }
  EXPECT_EQ(waited, GlyphCollector::kFramesBetweenRebuilds - 1);
  EXPECT_TRUE(g.Settle([](size_t, char32_t) { return true; }));
  EXPECT_EQ(g.Added(0).size(), GlyphCollector::kFramesBetweenRebuilds + 1) << "one rebuild took the whole batch";

  // A settle that baked nothing does not hold the next rebuild back.
  for (uint64_t i = 0; i < GlyphCollector::kFramesBetweenRebuilds; ++i) g.Tick();
  g.Note(0, "\uE000");
  EXPECT_TRUE(g.Tick());
  EXPECT_FALSE(g.Settle([](size_t, char32_t) { return false; }));
  g.Note(0, "九");
  EXPECT_TRUE(g.Tick());
}

// [SECTION] The shared fonts

bool facesInstalled() {
  return std::filesystem::exists("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc") &&
         std::filesystem::exists("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
}

// Subjects, names and labels in the scripts a repository holds.
const std::vector<std::string> kScripts = {
    "简化登录逻辑，修复崩溃", "Исправить падение при входе", "ログイン処理をリファクタリング",
    "로그인 오류 수정",       "Διόρθωση σφάλματος",          "תיקון באג",
    "إصلاح الخطأ",
};

// Code points of `texts` that `font` has no glyph for (blanks aside).
std::u32string missingIn(const ImFont* font, const std::vector<std::string>& texts) {
  std::u32string missing;
  for (const std::string& t : texts)
    for (char32_t cp : codePoints(t))
      if (cp > 0x20 && !font->FindGlyphNoFallback(static_cast<ImWchar>(cp))) missing += cp;
  return missing;
}

class FontGrowth : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!facesInstalled()) GTEST_SKIP() << "the CJK or the wide face is not installed";
    testing::LoadCatalogue();
    FontGlyphs().Clear();
    // Each case starts from the start atlas, also after another case grew it.
    if (FontGeneration() > 0) BuildFonts(SharedFontAtlas());
    gui_ = std::make_unique<testing::Headless>(1280, 800, true);
  }
  void TearDown() override {
    // A build still running lands here, not in the next case.
    FontGlyphs().Clear();
    while (FontsGrowing()) {
      WaitFontGrowth();
      GrowFonts(atlas());
    }
    gui_.reset();
  }
  ImFontAtlas* atlas() { return ImGui::GetIO().Fonts; }
  // Starts the build the noted glyphs call for and lands it, as the frame
  // loop does over its next turns; true when a grown atlas landed.
  bool grow() {
    if (GrowFonts(atlas())) return true;
    if (!FontsGrowing()) return false;
    WaitFontGrowth();
    return GrowFonts(atlas());
  }
  void frame(const std::function<void()>& draw) {
    gui_->Frame([&] {
      beginWidgetFrame(Theme{}, nullptr, 0);
      BeginLabelCapture();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(1200, 760));
      ImGui::Begin("scripts");
      draw();
      ImGui::End();
      FlushLabelCapture();
    });
  }
  std::unique_ptr<testing::Headless> gui_;
};

TEST_F(FontGrowth, TextDrawnInAFontJoinsThatFontAtTheNextGrowth) {
  const ImFont* subject = PickFont(Stack::UI, 12.5f, Weight::Medium).font;
  ASSERT_NE(subject, nullptr);
  ASSERT_FALSE(missingIn(subject, kScripts).empty()) << "the start atlas already holds these";
  frame([] {
    for (const std::string& t : kScripts) drawText(t, 12.5f, lightPalette().Text, Stack::UI, Weight::Medium);
  });
  const uint64_t generation = FontGeneration();
  ASSERT_TRUE(grow());
  EXPECT_EQ(FontGeneration(), generation + 1);
  subject = PickFont(Stack::UI, 12.5f, Weight::Medium).font;
  EXPECT_EQ(missingIn(subject, kScripts), U"");
  EXPECT_EQ(subject->FallbackChar, 0xFFFD) << "what no face has is drawn as the replacement character";
  EXPECT_NE(missingIn(PickFont(Stack::Mono, 11).font, kScripts), U"") << "the monospace font drew none of it";

  // Drawn again, nothing is missing: no further rebuild.
  frame([] {
    for (const std::string& t : kScripts) drawText(t, 12.5f, lightPalette().Text, Stack::UI, Weight::Medium);
  });
  EXPECT_FALSE(FontGlyphs().Pending());
  for (uint64_t i = 0; i <= GlyphCollector::kFramesBetweenRebuilds; ++i) EXPECT_FALSE(GrowFonts(atlas()));
  EXPECT_EQ(FontGeneration(), generation + 1);
}

TEST_F(FontGrowth, ImGuiWidgetsAndLongTextReportWhatTheyDraw) {
  std::string field = "Сообщение коммита";
  std::string longText(5000, 'x');
  longText += "\n末尾的行";
  frame([&] {
    ImGui::TextUnformatted("中文（简体）");
    ImGui::MenuItem("メニュー");
    ImGui::InputText("##field", field.data(), field.size() + 1);
    {
      FontScope mono(Stack::Mono, 11);
      ImGui::TextUnformatted("Ελληνικά");
    }
    drawText(longText, 12.5f, lightPalette().Text);
  });
  ASSERT_TRUE(grow());
  const ImFont* regular = PickFont(Stack::UI, 12.5f).font;
  EXPECT_EQ(missingIn(regular, {"中文（简体）", "メニュー", field, "末尾的行"}), U"");
  EXPECT_EQ(missingIn(PickFont(Stack::Mono, 11).font, {"Ελληνικά"}), U"") << "noted in the font it was drawn in";
}

TEST_F(FontGrowth, ACodePointNoFaceHasIsSettledWithoutARebuild) {
  const uint64_t generation = FontGeneration();
  // Unassigned in the Greek block: no face has it.
  frame([] { drawText("\u0378 unassigned", 12.5f, lightPalette().Text); });
  EXPECT_TRUE(FontGlyphs().Pending());
  EXPECT_FALSE(GrowFonts(atlas()));
  EXPECT_FALSE(FontsGrowing()) << "no build started";
  EXPECT_EQ(FontGeneration(), generation);
  frame([] { drawText("\u0378 unassigned", 12.5f, lightPalette().Text); });
  EXPECT_FALSE(FontGlyphs().Pending()) << "not retried";
}

TEST_F(FontGrowth, FramesDrawWithTheOldAtlasUntilTheGrownOneLandsBetweenFrames) {
  const std::vector<std::string> subject = {kScripts[1]};
  auto draw = [&] { drawText(subject[0], 12.5f, lightPalette().Text); };
  frame(draw);
  const uint64_t generation = FontGeneration();
  const ImFont* old = PickFont(Stack::UI, 12.5f).font;
  const int oldHeight = atlas()->TexHeight;
  ASSERT_NE(missingIn(old, subject), U"");
  EXPECT_FALSE(GrowFonts(atlas())) << "the build starts on its worker; nothing lands yet";
  ASSERT_TRUE(FontsGrowing());

  // Frames drawn while it builds, and once it is ready, keep the atlas they had.
  auto drawnWithOld = [&](const char* when) {
    const ImFont* inFrame = nullptr;
    frame([&] {
      draw();
      inFrame = PickFont(Stack::UI, 12.5f).font;
    });
    EXPECT_EQ(inFrame, old) << when;
    EXPECT_NE(missingIn(inFrame, subject), U"") << when;
    EXPECT_EQ(atlas()->TexHeight, oldHeight) << when;
    EXPECT_EQ(FontGeneration(), generation) << when;
  };
  drawnWithOld("while it builds");
  WaitFontGrowth();
  drawnWithOld("once it is ready");
  EXPECT_TRUE(FontsGrowing()) << "ready, not landed";

  // It lands at the next turn between frames.
  ASSERT_TRUE(GrowFonts(atlas()));
  EXPECT_FALSE(FontsGrowing());
  EXPECT_EQ(FontGeneration(), generation + 1);
  const ImFont* grown = PickFont(Stack::UI, 12.5f).font;
  EXPECT_EQ(missingIn(grown, subject), U"");
  EXPECT_EQ(grown->ContainerAtlas, atlas()) << "the fonts belong to the atlas every context holds";
  EXPECT_GT(LastFontBuild().Build, 0);
  frame(draw);
  EXPECT_FALSE(FontGlyphs().Pending());
}

TEST_F(FontGrowth, GlyphsNotedWhileABuildRunsAreBuiltNextOnceItLanded) {
  const std::vector<std::string> first = {kScripts[4]}, second = {kScripts[5]};
  frame([&] { drawText(first[0], 12.5f, lightPalette().Text); });
  EXPECT_FALSE(GrowFonts(atlas()));
  ASSERT_TRUE(FontsGrowing());
  frame([&] { drawText(second[0], 12.5f, lightPalette().Text); });
  EXPECT_TRUE(FontGlyphs().Pending());
  WaitFontGrowth();

  ASSERT_TRUE(GrowFonts(atlas())) << "the first build lands";
  EXPECT_EQ(missingIn(PickFont(Stack::UI, 12.5f).font, first), U"");
  EXPECT_NE(missingIn(PickFont(Stack::UI, 12.5f).font, second), U"") << "not in the build that was running";
  // The next build starts once the batch is due, a few frames after the last one began.
  uint64_t turns = 1;
  while (!FontsGrowing() && turns <= GlyphCollector::kFramesBetweenRebuilds) {
    EXPECT_FALSE(GrowFonts(atlas()));
    ++turns;
  }
  ASSERT_TRUE(FontsGrowing()) << "the glyphs noted meanwhile are built next";
  EXPECT_EQ(turns, GlyphCollector::kFramesBetweenRebuilds);
  EXPECT_FALSE(FontGlyphs().Pending());
  WaitFontGrowth();
  ASSERT_TRUE(GrowFonts(atlas()));
  EXPECT_EQ(missingIn(PickFont(Stack::UI, 12.5f).font, first), U"");
  EXPECT_EQ(missingIn(PickFont(Stack::UI, 12.5f).font, second), U"");
}

TEST_F(FontGrowth, LabelsInsideAndAfterAPopupOrTooltipAreNoted) {
  // ImGui ends its text log at each top-level window's end: the text before,
  // inside and after one, in the same frame, must all reach the atlas.
  struct Case {
    const char* name;
    std::string before, inside, after;
    std::function<void(const char*)> between;
  } cases[] = {
      {"a tooltip", "甲", "乙", "丙",
       [](const char* t) {
         ImGui::BeginTooltip();
         ImGui::TextUnformatted(t);
         ImGui::EndTooltip();
       }},
      {"SetTooltip", "辰", "戊", "巳", [](const char* t) { ImGui::SetTooltip("%s", t); }},
      {"a popup", "庚", "辛", "壬",
       [](const char* t) {
         ImGui::OpenPopup("menu");
         if (ImGui::BeginPopup("menu")) {
           ImGui::TextUnformatted(t);
           ImGui::EndPopup();
         }
       }},
      {"another window", "癸", "寅", "卯",
       [](const char* t) {
         ImGui::Begin("another");
         ImGui::TextUnformatted(t);
         ImGui::End();
       }},
  };
  const ImFont* regular = PickFont(Stack::UI, 12.5f).font;
  for (const Case& c : cases)
    ASSERT_EQ(missingIn(regular, {c.before, c.inside, c.after}).size(), 3u) << c.name << ": held from the start";
  frame([&] {
    for (const Case& c : cases) {
      ImGui::TextUnformatted(c.before.c_str());
      c.between(c.inside.c_str());
      ImGui::TextUnformatted(c.after.c_str());
    }
  });
  ASSERT_TRUE(grow());
  regular = PickFont(Stack::UI, 12.5f).font;
  for (const Case& c : cases) {
    EXPECT_EQ(missingIn(regular, {c.before}), U"") << c.name << ": before";
    EXPECT_EQ(missingIn(regular, {c.inside}), U"") << c.name << ": inside";
    EXPECT_EQ(missingIn(regular, {c.after}), U"") << c.name << ": after";
  }
}

TEST_F(FontGrowth, ClippedListsDrawOnlyTheirRowsInViewWhileLabelsAreCaptured) {
  // The capture holds ImGui's text log open; a clipper that saw it would hand
  // out every row, each frame. What the rows in view draw is still noted.
  constexpr size_t kRows = 1000;
  auto label = [](size_t i) { return i == 2 ? std::string("鹦 row") : i == 900 ? std::string("鹉 row") : "row " + std::to_string(i); };
  const ImFont* regular = PickFont(Stack::UI, 12.5f).font;
  ASSERT_EQ(missingIn(regular, {"鹦鹉"}).size(), 2u) << "held from the start";
  int selected = -1;
  std::set<std::string> chosen;
  SelectListRows rows;
  rows.count = kRows;
  rows.key = [](size_t i) { return std::to_string(i); };
  SelectListOptions opts;
  opts.rowHeight = 24;
  opts.size = ImVec2(400, 240);
  size_t listDrawn = 0, clipperDrawn = 0;
  SelectListResult res;
  for (int f = 0; f < 2; ++f) {
    listDrawn = clipperDrawn = 0;
    frame([&] {
      res = selectList("##rows", SelectListBinding{&selected, &chosen, nullptr}, rows, opts, [&](const SelectListRow& r) {
        ++listDrawn;
        ImGui::TextUnformatted(label(r.index).c_str());
      });
      ImGui::BeginChild("##clipped", ImVec2(400, 240));
      ListClipper clipper;
      clipper.Begin(static_cast<int>(kRows), 24);
      while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i, ++clipperDrawn)
          ImGui::Selectable(label(static_cast<size_t>(i)).c_str(), false, 0, ImVec2(0, 24));
      ImGui::EndChild();
    });
  }
  EXPECT_LE(listDrawn, 12u) << "ten rows in view";
  EXPECT_LE(clipperDrawn, 12u);
  EXPECT_FALSE(res.endInView) << "the list's end is far below";
  EXPECT_LT(res.endShown, 12);
  ASSERT_TRUE(grow());
  regular = PickFont(Stack::UI, 12.5f).font;
  EXPECT_EQ(missingIn(regular, {"鹦"}), U"") << "a row in view";
  EXPECT_EQ(missingIn(regular, {"鹉"}), U"鹉") << "a row never drawn";
}

// An English start bakes no Chinese; a switch to Chinese waits for its glyphs,
// and a later switch replaces one still waiting; a shown language switches at once.
TEST_F(FontGrowth, ASwitchedLanguageIsShownOnceItsGlyphsLanded) {
  auto missingOf = [](std::string_view language) {
    const ImFont* f = PickFont(Stack::UI, 12.5f).font;
    size_t missing = 0;
    for (char32_t cp : msg::CodePoints(language))
      if (cp > 0xFF && cp <= 0xFFFF && !(cp >= 0xFE00 && cp <= 0xFE0F) && !f->FindGlyphNoFallback(static_cast<ImWchar>(cp)))
        ++missing;
    return missing;
  };
  ASSERT_EQ(msg::Language(), "en");
  EXPECT_EQ(missingOf("en"), 0u);
  ASSERT_GT(missingOf("zh-Hans"), 100u) << "the start baked Chinese it does not show";

  bool first = false, second = false, english = false;
  WhenGlyphsHold("zh-Hans", [&] { first = true; });
  EXPECT_FALSE(first) << "its glyphs have not landed";
  EXPECT_FALSE(GrowFonts(atlas()));
  EXPECT_TRUE(FontsGrowing()) << "their build needs no text to note them";
  WhenGlyphsHold("zh-Hans", [&] { second = true; });
  WaitFontGrowth();
  ASSERT_TRUE(GrowFonts(atlas()));
  EXPECT_FALSE(first) << "the later switch replaced it";
  EXPECT_TRUE(second);
  EXPECT_EQ(missingOf("zh-Hans"), 0u);
  WhenGlyphsHold("en", [&] { english = true; });
  EXPECT_TRUE(english);
}

}  // namespace
}  // namespace fq::views::glyphs_test
