// Tests of the avatar generator: hashing, hints, the species table and exact pictures.
#include "avatar/avatar.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "avatar/species.h"

namespace fq::avatar {
namespace {

// Turns one grid row into a string with one digit per cell, so a failed comparison prints the
// whole row. The digit is '0' plus the cell's value, which reads properly only for values 0 to 9.
std::string cells(const Grid& g, int row) {
  std::string s;
  for (int x = 0; x < kSize; ++x) s += static_cast<char>('0' + g[static_cast<size_t>(row)][static_cast<size_t>(x)]);
  return s;
}

// Splits a 0xRRGGBB number by shifting and keeping the low byte each time: 0x2f5f66 gives 0x2f,
// 0x5f and 0x66. Alpha is fixed at 255, so a transparent pixel has to be written out as an RGBA.
RGBA hex(uint32_t v) { return RGBA{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255}; }

// Pins every step from name to pixels for one name. A change to the hash, the seed's use, a
// palette or the table's order shows up here as a changed avatar.
TEST(Avatar, RepoIsAnExactRabbit) {
  EXPECT_EQ(hashName("repo"), 0x4cac581fbfac663dull);
  Spec s = FromName("repo");
  EXPECT_EQ(s.Seed, 0xbf03fbfb00108c64ull);
  EXPECT_EQ(s.Family, 3);
  EXPECT_EQ(s.Variant, 1);
  // The species index is family times three plus variant: 3 * 3 + 1 = 10.
  EXPECT_EQ(s.Species, 10);
  EXPECT_EQ(s.Backdrop, 3);
  EXPECT_EQ(s.BackdropColor(), hex(0x2f5f66));
  EXPECT_EQ(s.Body, hex(0xe9eef1));
  EXPECT_EQ(s.Eyes, 1);
  EXPECT_EQ(s.Mouth, 4);
  EXPECT_EQ(s.Cheeks, 2);
  EXPECT_EQ(s.Marking, 1);
  EXPECT_EQ(s.Accessory, 2);
  const char* want[kSize] = {"00000000000000", "00110000001100", "00110000001100", "00110000001100",
                             "00111133111100", "00111111111100", "00115111151100", "00151511515100",
                             "00111111111100", "00311111113100", "00231666111300", "00021181112000",
                             "00003333330000", "00000000000000"};
  Grid g = RenderCells(s);
  for (int y = 0; y < kSize; ++y) EXPECT_EQ(cells(g, y), want[y]) << "row " << y;

  Image img = Render(s);
  // The five samples cover five different cell values of the drawing above: 0 at (0, 0), 1 at (2,
  // 1), 2 at (2, 10), 8 at (6, 11) and 3 at (6, 4).
  EXPECT_EQ(img.At(0, 0), (RGBA{0, 0, 0, 0}));
  EXPECT_EQ(img.At(2, 1), s.Body);
  EXPECT_EQ(img.At(2, 10), mixColor(s.Body, hex(0x2b2f36), 0.16f));
  EXPECT_EQ(img.At(6, 11), hex(0xd97a8a));
  EXPECT_EQ(img.At(6, 4), hex(0xefc3cf));
}

TEST(Avatar, HintWordsAndSeeds) {
  Spec rat = FromName("rat");
  EXPECT_EQ(rat.Seed, 0xf326023debfd9f2eull);
  // Family is 0 to 11 and variant 0 to 2, so the sum spans 0 to 35. Here 30 means family 10,
  // variant 0; the name's hint replaces it with species 1.
  EXPECT_EQ(field(rat.Seed, 1) % 12 * 3 + field(rat.Seed, 2) % 3, 30u) << "the seed alone gives the dog";
  EXPECT_EQ(rat.Species, 1);
  EXPECT_EQ(rat.Mouth, 2);
  EXPECT_EQ(rat.Backdrop, 7);
  EXPECT_EQ(rat.Body, hex(0xf4e8d6));

  Spec kernel = FromName("kernel");
  EXPECT_EQ(kernel.Species, 17);
  EXPECT_EQ(kernel.Backdrop, 0);
  EXPECT_EQ(kernel.Body, hex(0xfaf9f5));
  EXPECT_EQ(kernel.Eyes, 1);
  EXPECT_EQ(kernel.Mouth, 2);
  EXPECT_EQ(kernel.Cheeks, 0);
  EXPECT_EQ(kernel.Marking, 0);
  EXPECT_EQ(kernel.Accessory, 0);

  for (const char* same : {"  rat \t", "RAT"}) {
    Spec s = FromName(same);
    EXPECT_EQ(s.Seed, rat.Seed) << same;
    EXPECT_EQ(s.Species, rat.Species) << same;
  }
  // Hyphen, space and dot separate words, while an underscore, a digit or another letter joined to
  // the word prevents a match. The Chinese word is found inside a longer run. Position does not
  // settle a tie: "rat-dog" takes its first word, "pig-dog" its second.
  struct Case {
    const char* name;
    int species;  // -1 no hint
  } cases[] = {{"rat-dog", 1}, {"pig-dog", 30}, {"ratdog", -1}, {"rat_dog", -1}, {"rat2", -1},
               {"the-rat", 1}, {"my rat", 1},   {"rat.js", 1},  {"ratatouille", -1}, {"pirate", -1},
               {"rat_tools", -1}, {"我的龙项目", 12}, {"", -1}};
  for (const Case& c : cases) EXPECT_EQ(hintedBeast(normalizeName(c.name)), c.species) << c.name;
  // The ideographic space and the no-break space are trimmed like ASCII blanks, and lower-casing
  // reaches beyond ASCII.
  EXPECT_EQ(normalizeName("\u3000Ünïcode\u00a0"), "ünïcode");
}

TEST(Avatar, SpeciesRules) {
  // Pictures keep the outer ring empty, and the table agrees with its own indexes.
  auto beasts = Beasts();
  // An assertion that stops the test, because species numbers index this table further down.
  ASSERT_EQ(beasts.size(), 36u);
  for (size_t i = 0; i < beasts.size(); ++i) {
    for (int y = 0; y < kSize; ++y) {
      std::string_view row = beasts[i].art[y];
      // The row must be full length before the loop below reads it up to index 13.
      ASSERT_EQ(row.size(), 14u) << beasts[i].enName << " row " << y;
      for (int x = 0; x < kSize; ++x) {
        bool ring = x == 0 || y == 0 || x == 13 || y == 13;
        if (ring) {
          EXPECT_EQ(row[static_cast<size_t>(x)], '.') << beasts[i].enName << " " << x << "," << y;
        }
      }
    }
  }
  std::set<int> hinted;
  for (const HintRow& h : Hints()) hinted.insert(h.species);
  EXPECT_EQ(Hints().size(), 34u);
  EXPECT_FALSE(hinted.count(13));
  EXPECT_FALSE(hinted.count(35));

  // Over many names: no marking on the noMarking species, no glasses on the crab.
  for (int i = 0; i < 4000; ++i) {
    // The names are fixed, so each run checks the same avatars. An even spread would give about
    // 111 names to each of the 36 species.
    Spec s = FromName("project-" + std::to_string(i));
    if (beasts[s.Species].noMarking) {
      EXPECT_EQ(s.Marking, 0) << i;
    }
    if (s.Species == 4) {
      EXPECT_NE(s.Accessory, 3) << i;
    }
    EXPECT_EQ(s.Family, s.Species / 3);
  }
  // Ties the number 4 used in the loop above to the crab, so reordering the table cannot quietly
  // aim the glasses rule at another species.
  Spec crab = FromName("crab");
  EXPECT_EQ(crab.Species, 4);
}

// The blocks an avatar is drawn with paint each visible pixel once in its own
// colour and nothing else, in far fewer steps than one a pixel.
TEST(Avatar, BlocksPaintEachVisiblePixelOnce) {
  for (const char* name : {"repo", "fernquill", "a", "worktrees", "日本語", "x-y_z.git"}) {
    const Image img = Render(FromName(name));
    // The counter reveals pixels painted twice or not at all, which the redrawn picture alone
    // would hide when the colours agree.
    std::array<int, kSize * kSize> painted{};
    Image drawn;
    for (const Block& b : Blocks(img)) {
      // Blocks are half-open, with X1 and Y1 just outside. The bounds are asserted first because
      // they index both arrays below.
      ASSERT_TRUE(b.X0 >= 0 && b.X0 < b.X1 && b.X1 <= kSize && b.Y0 >= 0 && b.Y0 < b.Y1 && b.Y1 <= kSize) << name;
      for (int y = b.Y0; y < b.Y1; ++y)
        for (int x = b.X0; x < b.X1; ++x) {
          ++painted[static_cast<size_t>(y * kSize + x)];
          drawn.Pix[static_cast<size_t>(y * kSize + x)] = b.Color;
        }
    }
    int visible = 0;
    for (int i = 0; i < kSize * kSize; ++i) {
      const bool shown = img.Pix[static_cast<size_t>(i)].A != 0;
      visible += shown;
      EXPECT_EQ(painted[static_cast<size_t>(i)], shown ? 1 : 0) << name << " pixel " << i;
      if (shown) {
        EXPECT_EQ(drawn.Pix[static_cast<size_t>(i)], img.Pix[static_cast<size_t>(i)]) << name << " pixel " << i;
      }
    }
    // Fewer than half as many blocks as visible pixels: 100 visible pixels allow at most 49
    // blocks.
    EXPECT_LT(Blocks(img).size() * 2, static_cast<size_t>(visible)) << name;
  }
}

}  // namespace
}  // namespace fq::avatar
