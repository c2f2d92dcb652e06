// The glyph collector (what it notes, when it asks for a rebuild, what it
// remembers) and the shared fonts growing by the text a frame drew.
#include "views/glyphs.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "views/design.h"
#include "views/testhost.h"
#include "views/widgets.h"

namespace fq::views::glyphs_test {
namespace {

// Walks the string with base::DecodeRune and appends one code point per step, in text order and
// with repeats kept.
std::vector<char32_t> codePoints(std::string_view utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const base::Rune r = base::DecodeRune(utf8, i);
    // Steps at least one byte, since a rune size of zero would leave i in place and the loop would
    // never end.
    i += r.size > 0 ? static_cast<size_t>(r.size) : 1;
    out.push_back(r.cp);
  }
  return out;
}

// Settles `g`, answering "covered" for every code point but those in
// `without`; returns what each font was asked about, in the order noted.
std::map<size_t, std::u32string> settle(GlyphCollector& g, std::u32string_view without = U"") {
  // A font that Settle does not ask about gets no entry here, so comparing the whole map also
  // checks which fonts were left alone.
  std::map<size_t, std::u32string> asked;
  g.Settle([&](size_t font, char32_t cp) {
    asked[font] += cp;
    return without.find(cp) == std::u32string_view::npos;
  });
  return asked;
}

// The base holds no ASCII, yet the ASCII case wants nothing, so the collector itself must pass
// ASCII over. In the Chinese case 修, 复 and ， are in the base and drop out, which leaves 简化登录逻辑 and
// 崩溃. In the repeats case the second word differs from the first only by its small п, so that is
// the one letter it adds.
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
    // The second call must add nothing; a duplicate would show up in the string gathered by the
    // settle callback.
    g.Note(0, c.text);
    EXPECT_EQ(g.Pending(), !c.want.empty()) << c.name;
    std::map<size_t, std::u32string> asked = settle(g);
    // For a case that notes nothing, asked has no entry and operator[] makes an empty string,
    // which equals the empty want.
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
  // Settle asks in the order noted, 简 then 化, while Added is ascending by code point: 化 is U+5316
  // and 简 is U+7B80.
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
  // A refusal is kept per font: font 1 was not asked about U+E000, so it is not marked there.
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

// Each round stands for one frame: Note, then Tick, which says whether a rebuild is due, then
// Settle to carry it out.
TEST(GlyphCollector, RebuildsComeNoOftenerThanEveryFewFrames) {
  GlyphCollector g;
  EXPECT_FALSE(g.Tick()) << "nothing noted";
  g.Note(0, "一");
  EXPECT_TRUE(g.Tick()) << "the first rebuild comes at once";
  EXPECT_TRUE(g.Settle([](size_t, char32_t) { return true; }));
  // Text arriving over the next frames waits for the batch.
  uint64_t waited = 0;
  // Seven texts are enough only while kFramesBetweenRebuilds is at most 7. With a value of 5, for
  // example, 二 to 五 wait and 六 breaks out, so waited ends at 4.
  for (const char* text : {"二", "三", "四", "五", "六", "七", "八"}) {
    g.Note(0, text);
    if (g.Tick()) break;
    ++waited;
  }
  EXPECT_EQ(waited, GlyphCollector::kFramesBetweenRebuilds - 1);
  EXPECT_TRUE(g.Settle([](size_t, char32_t) { return true; }));
  // The sum is 一 from the first rebuild, the texts that waited and the one noted when Tick came
  // due: with a value of 5, that is 1 + 4 + 1 = 6.
  EXPECT_EQ(g.Added(0).size(), GlyphCollector::kFramesBetweenRebuilds + 1) << "one rebuild took the whole batch";

  // A settle that baked nothing does not hold the next rebuild back.
  for (uint64_t i = 0; i < GlyphCollector::kFramesBetweenRebuilds; ++i) g.Tick();
  g.Note(0, "\uE000");
  EXPECT_TRUE(g.Tick());
  EXPECT_FALSE(g.Settle([](size_t, char32_t) { return false; }));
  g.Note(0, "九");
  // Had the refused settle counted as a rebuild, this Tick would still have to wait.
  EXPECT_TRUE(g.Tick());
}

// [SECTION] The shared fonts

bool facesInstalled() {
  // Both files must exist at these paths; on a system that keeps its fonts elsewhere the font
  // tests skip instead of failing.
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
  // FindGlyphNoFallback returns null for an absent glyph, where FindGlyph would hand back the
  // fallback and hide the gap.
  std::u32string missing;
  for (const std::string& t : texts)
    for (char32_t cp : codePoints(t))
      if (cp > 0x20 && !font->FindGlyphNoFallback(static_cast<ImWchar>(cp))) missing += cp;
  return missing;
}

// FontGlyphs() is shared by the whole process, so the fixture clears it before and after each test
// to keep noted code points from carrying over.
class FontGrowth : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip here leaves gui_ null and the test body unrun, but googletest still calls TearDown,
    // where resetting a null pointer does nothing.
    if (!facesInstalled()) GTEST_SKIP() << "the CJK or the wide face is not installed";
    testing::LoadCatalogue();
    FontGlyphs().Clear();
    gui_ = std::make_unique<testing::Headless>(1280, 800, true);
  }
  void TearDown() override {
    gui_.reset();
    FontGlyphs().Clear();
  }
  ImFontAtlas* atlas() { return ImGui::GetIO().Fonts; }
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
  ASSERT_TRUE(GrowFonts(atlas()));
  EXPECT_EQ(FontGeneration(), generation + 1);
  // Picked again because growth rebuilds the atlas, and the pointer taken earlier may no longer
  // name the current font.
  subject = PickFont(Stack::UI, 12.5f, Weight::Medium).font;
  EXPECT_EQ(missingIn(subject, kScripts), U"");
  EXPECT_EQ(subject->FallbackChar, 0xFFFD) << "what no face has is drawn as the replacement character";
  EXPECT_NE(missingIn(PickFont(Stack::Mono, 11).font, kScripts), U"") << "the monospace font drew none of it";

  // Drawn again, nothing is missing: no further rebuild.
  frame([] {
    for (const std::string& t : kScripts) drawText(t, 12.5f, lightPalette().Text, Stack::UI, Weight::Medium);
  });
  EXPECT_FALSE(FontGlyphs().Pending());
  // Runs one call past the wait between rebuilds, so the refusals cannot be explained by the wait
  // alone.
  for (uint64_t i = 0; i <= GlyphCollector::kFramesBetweenRebuilds; ++i) EXPECT_FALSE(GrowFonts(atlas()));
  EXPECT_EQ(FontGeneration(), generation + 1);
}

TEST_F(FontGrowth, ImGuiWidgetsAndLongTextReportWhatTheyDraw) {
  std::string field = "Сообщение коммита";
  std::string longText(5000, 'x');
  // The only non-ASCII text sits behind 5000 plain letters, so noting just the start of a long
  // string would fail the test.
  longText += "\n末尾的行";
  frame([&] {
    ImGui::TextUnformatted("中文（简体）");
    ImGui::MenuItem("メニュー");
    // InputText takes the buffer size with its terminator: the field is 33 bytes of UTF-8, so it
    // passes 34.
    ImGui::InputText("##field", field.data(), field.size() + 1);
    {
      FontScope mono(Stack::Mono, 11);
      ImGui::TextUnformatted("Ελληνικά");
    }
    drawText(longText, 12.5f, lightPalette().Text);
  });
  ASSERT_TRUE(GrowFonts(atlas()));
  const ImFont* regular = PickFont(Stack::UI, 12.5f).font;
  EXPECT_EQ(missingIn(regular, {"中文（简体）", "メニュー", field, "末尾的行"}), U"");
  EXPECT_EQ(missingIn(PickFont(Stack::Mono, 11).font, {"Ελληνικά"}), U"") << "noted in the font it was drawn in";
}

TEST_F(FontGrowth, ACodePointNoFaceHasIsSettledWithoutARebuild) {
  const uint64_t generation = FontGeneration();
  // Unassigned in the Greek block: no face has it.
  frame([] { drawText("\u0378 unassigned", 12.5f, lightPalette().Text); });
  EXPECT_TRUE(FontGlyphs().Pending());
  // The pending code point is asked about and refused, so the fonts stay as they are and the
  // generation does not move.
  EXPECT_FALSE(GrowFonts(atlas()));
  EXPECT_EQ(FontGeneration(), generation);
  frame([] { drawText("\u0378 unassigned", 12.5f, lightPalette().Text); });
  EXPECT_FALSE(FontGlyphs().Pending()) << "not retried";
}

}  // namespace
}  // namespace fq::views::glyphs_test
