/*
 * Builds the same font atlas twice, once with ImGui's stb_truetype builder and once with the
 * parallel one, and requires equal results. Each case fills two fresh atlases with the same fonts
 * and settings, and only the builder differs. The comparison goes from the pixels through the
 * custom rectangles to each font's metrics, glyphs and advance table, checking sizes before
 * contents.
 */
#include "views/ui/font_atlas.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <string>

#include "views/ui/design.h"

namespace fq::views {
namespace {

// Everything a frame reads of an atlas: the pixels, the custom rectangles'
// places, and each font's metrics and glyphs.
void expectSameAtlas(ImFontAtlas& want, ImFontAtlas& got) {
  unsigned char *a, *b;
  int aw, ah, bw, bh;
  want.GetTexDataAsAlpha8(&a, &aw, &ah);
  got.GetTexDataAsAlpha8(&b, &bw, &bh);
  // A failed ASSERT leaves only this helper, and the size checks have to come first: the memcmp
  // below reads aw * ah bytes from both buffers and would run past a smaller one.
  ASSERT_EQ(aw, bw);
  ASSERT_EQ(ah, bh);
  EXPECT_EQ(std::memcmp(a, b, static_cast<size_t>(aw) * static_cast<size_t>(ah)), 0) << "the pixels";
  EXPECT_EQ(want.TexUvWhitePixel.x, got.TexUvWhitePixel.x);
  EXPECT_EQ(want.TexUvWhitePixel.y, got.TexUvWhitePixel.y);
  ASSERT_EQ(want.CustomRects.Size, got.CustomRects.Size);
  for (int i = 0; i < want.CustomRects.Size; ++i) {
    EXPECT_EQ(want.CustomRects[i].X, got.CustomRects[i].X) << "custom rectangle " << i;
    EXPECT_EQ(want.CustomRects[i].Y, got.CustomRects[i].Y) << "custom rectangle " << i;
  }
  ASSERT_EQ(want.Fonts.Size, got.Fonts.Size);
  for (int f = 0; f < want.Fonts.Size; ++f) {
    const ImFont& x = *want.Fonts[f];
    const ImFont& y = *got.Fonts[f];
    EXPECT_EQ(x.FontSize, y.FontSize) << "font " << f;
    EXPECT_EQ(x.Ascent, y.Ascent) << "font " << f;
    EXPECT_EQ(x.Descent, y.Descent) << "font " << f;
    EXPECT_EQ(x.FallbackAdvanceX, y.FallbackAdvanceX) << "font " << f;
    EXPECT_EQ(x.ConfigDataCount, y.ConfigDataCount) << "font " << f;
    ASSERT_EQ(x.Glyphs.Size, y.Glyphs.Size) << "font " << f;
    for (int g = 0; g < x.Glyphs.Size; ++g) {
      const ImFontGlyph& p = x.Glyphs[g];
      const ImFontGlyph& q = y.Glyphs[g];
      const std::string where = "font " + std::to_string(f) + " glyph U+" + std::to_string(p.Codepoint);
      ASSERT_EQ(p.Codepoint, q.Codepoint) << where;
      EXPECT_EQ(p.Visible, q.Visible) << where;
      EXPECT_EQ(p.AdvanceX, q.AdvanceX) << where;
      // Compares eight consecutive floats from X0 on, the four box corners and then the four
      // texture coordinates, bit for bit, so even a last-digit rounding difference fails.
      EXPECT_EQ(std::memcmp(&p.X0, &q.X0, sizeof(float) * 8), 0) << where << ": its box or texture place";
    }
    ASSERT_EQ(x.IndexAdvanceX.Size, y.IndexAdvanceX.Size) << "font " << f;
    EXPECT_EQ(std::memcmp(x.IndexAdvanceX.Data, y.IndexAdvanceX.Data, static_cast<size_t>(x.IndexAdvanceX.size_in_bytes())), 0)
        << "font " << f;
  }
}

// fill runs once for each builder, so it must ask for the same things in the same order both
// times.
struct atlasCase {
  const char* name;
  std::function<bool(ImFontAtlas&)> fill;  // false: the case cannot be built here
};

TEST(FontAtlas, TheParallelBuilderMakesTheAtlasImGuisOwnMakes) {
  const atlasCase cases[] = {
      // The program's faces, merged CJK and wide fallback faces, several sizes.
      {"the program's fonts", [](ImFontAtlas& a) { return BuildFonts(&a); }},
      // The built-in face, a merged second copy over a range it partly has,
      // a multiplied rasteriser, oversampling both ways, ranges that overlap,
      // custom rectangles and a width asked for.
      {"built-in face, merged and multiplied",
       [](ImFontAtlas& a) {
         // Pairs of first and last code point, ended by 0. 0x41 to 0x5A lies inside 0x20 to 0x7E,
         // so those letters are requested twice. It is static because ImGui keeps the pointer and
         // reads it in Build(), after this lambda has returned.
         static const ImWchar overlapping[] = {0x20, 0x7E, 0x41, 0x5A, 0x2500, 0x25FF, 0};
         ImFontConfig c;
         c.OversampleH = 3;
         c.OversampleV = 2;
         c.RasterizerMultiply = 1.6f;
         a.AddFontDefault(&c);
         ImFontConfig m;
         // Merging adds to the font added last, so this must follow the first AddFontDefault; the
         // case ends with three configurations but two fonts.
         m.MergeMode = true;
         m.SizePixels = 19.f;
         m.GlyphRanges = overlapping;
         m.GlyphOffset = ImVec2(0.5f, -1.f);
         a.AddFontDefault(&m);
         ImFontConfig second;
         second.SizePixels = 26.f;
         a.AddFontDefault(&second);
         a.AddCustomRectRegular(40, 17);
         a.AddCustomRectFontGlyph(a.Fonts[0], 0xE000, 13, 13, 14.f);
         a.TexDesiredWidth = 256;
         return true;
       }},
  };
  for (const atlasCase& c : cases) {
    SCOPED_TRACE(c.name);
    ImFontAtlas imguis, ours;
    imguis.FontBuilderIO = ImFontAtlasGetBuilderForStbTruetype();
    ours.FontBuilderIO = ParallelFontBuilder();
    if (!c.fill(imguis)) {
      // Counts as a failure rather than a skip, yet the remaining cases still run.
      ADD_FAILURE() << "no interface face installed";
      continue;
    }
    ASSERT_TRUE(c.fill(ours));
    ASSERT_TRUE(imguis.Build());
    ASSERT_TRUE(ours.Build());
    expectSameAtlas(imguis, ours);
  }
}

}  // namespace
}  // namespace fq::views
