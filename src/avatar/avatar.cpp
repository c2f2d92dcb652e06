// Name to avatar description, and description to a 14 by 14 picture.
#include "avatar/avatar.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "avatar/species.h"

namespace fq::avatar {
namespace {

// Splits 0xRRGGBB into bytes, each cast keeping the low eight bits, and makes the colour opaque:
// 0x3d5a80 becomes R 0x3d, G 0x5a, B 0x80.
constexpr RGBA hex(uint32_t v) {
  return RGBA{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 255};
}

constexpr RGBA kBodies[3] = {hex(0xfaf9f5), hex(0xf4e8d6), hex(0xe9eef1)};
constexpr RGBA kBackdrops[12] = {hex(0x3d5a80), hex(0x4c6b8a), hex(0x5c4d7a), hex(0x2f5f66),
                                 hex(0x4a5568), hex(0x3f4d7a), hex(0x5a4a62), hex(0x355c7d),
                                 hex(0x6b5570), hex(0x2e4d5c), hex(0x5f4f56), hex(0x5d5560)};
constexpr RGBA kInk = hex(0x2b2f36);
constexpr RGBA kLine = hex(0x574b52);
constexpr RGBA kHighlight = hex(0xffffff);
constexpr RGBA kTongueColor = hex(0xd97a8a);

// Repeats act as weights: FromName picks an index evenly, so eye style 0 comes up in 4 of 11 slots
// and style 4 in 1. Each table's length must match the modulus FromName uses for it (11, 10, 10,
// 10 and 9), and reordering a table changes existing avatars.
constexpr uint8_t kEyesTable[] = {0, 0, 0, 0, 1, 1, 1, 2, 2, 3, 4};
constexpr uint8_t kMouthTable[] = {1, 1, 1, 2, 2, 2, 3, 3, 4, 4};
constexpr uint8_t kCheeksTable[] = {0, 0, 0, 0, 0, 1, 1, 1, 2, 2};
constexpr uint8_t kMarkingTable[] = {0, 0, 0, 0, 0, 1, 1, 2, 2, 3};
constexpr uint8_t kAccessoryTable[] = {0, 0, 0, 0, 0, 1, 1, 2, 3};

// kEmpty has to stay 0, since a fresh Canvas is zero-filled and counts as blank.
enum Cell : uint8_t { kEmpty, kBody, kShade, kPrimary, kSecondary, kInkCell, kLineCell, kHi, kTongueCell };

// ASCII only: the bytes of a multi-byte UTF-8 character are not word bytes, so such a character
// next to a word counts as a word boundary.
bool isWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isLatin(std::string_view w) {
  for (unsigned char c : w)
    if (c >= 128) return false;
  return true;
}

// Writes outside the picture are dropped and reads there give kEmpty, so the drawing steps can
// place parts near an edge without checking bounds.
struct Canvas {
  Grid g{};
  void set(int x, int y, uint8_t v) {
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return;
    g[static_cast<size_t>(y)][static_cast<size_t>(x)] = v;
  }
  uint8_t at(int x, int y) const {
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return kEmpty;
    return g[static_cast<size_t>(y)][static_cast<size_t>(x)];
  }
  // Both ends are inclusive, and a range whose start exceeds its end draws nothing.
  void rect(int x0, int x1, int y0, int y1, uint8_t v) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) set(x, y, v);
  }
};

// A 2 by 2 block with (x, y) as its lower right cell. The highlight replaces the upper left cell,
// so it must come after the block.
void dotEye(Canvas& c, int x, int y) {
  c.rect(x - 1, x, y - 1, y, kInkCell);
  c.set(x - 1, y - 1, kHi);
}
void sleepyEye(Canvas& c, int x, int y) { c.rect(x - 1, x + 1, y, y, kInkCell); }

// Style 3 has no case here because it needs a different shape for each eye; RenderCells handles
// it.
void drawEye(Canvas& c, int style, int x, int y) {
  switch (style) {
    case 0: dotEye(c, x, y); break;
    case 1:
      c.set(x - 1, y, kInkCell);
      c.set(x, y - 1, kInkCell);
      c.set(x + 1, y, kInkCell);
      break;
    case 2: sleepyEye(c, x, y); break;
    case 4:
      c.rect(x - 1, x, y - 1, y + 1, kInkCell);
      c.set(x - 1, y - 1, kHi);
      break;
    default: break;
  }
}

}  // namespace

// The remainder keeps a hand-filled Spec inside the table.
RGBA Spec::BackdropColor() const { return kBackdrops[Backdrop % 12]; }

// Trims Unicode white space at both ends and lower-cases the rest, so " Foo " and "foo" get the
// same avatar. The root locale keeps the result independent of the user's language settings.
std::string normalizeName(std::string_view name) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  int32_t start = 0, end = u.length();
  while (start < end && u_isUWhiteSpace(u.char32At(start))) start = u.moveIndex32(start, 1);
  while (end > start) {
    // Steps back by a whole code point, so a surrogate pair is neither split nor half trimmed.
    int32_t prev = u.moveIndex32(end, -1);
    if (!u_isUWhiteSpace(u.char32At(prev))) break;
    end = prev;
  }
  // This substring may borrow the buffer of u, so u must outlive it.
  icu::UnicodeString t = u.tempSubStringBetween(start, end);
  t.toLower(icu::Locale::getRoot());
  std::string out;
  t.toUTF8String(out);
  return out;
}

// 64-bit FNV-1a: xor the byte in first, then multiply, wrapping on overflow. An empty name gives
// the starting constant. Any change to the steps or constants gives existing names other avatars.
uint64_t hashName(std::string_view n) {
  uint64_t h = 0xcbf29ce484222325ull;
  // The unsigned type makes bytes of 128 and above hash alike whether or not plain char is signed.
  for (unsigned char c : n) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Spreads each input bit over the whole word, so that small remainders taken later depend on all
// of it. Every step is reversible, so different inputs stay different; 0 maps to 0.
uint64_t mix64(uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ull;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebull;
  x ^= x >> 31;
  return x;
}

// Derives a separate number for each k from one seed. FromName gives every trait its own k, so a
// new trait needs an unused one: sharing a k would tie two traits together, and renumbering would
// change existing avatars.
uint64_t field(uint64_t seed, uint64_t k) { return mix64(seed + k * 0x9e3779b97f4a7c15ull); }

// Finds word only where no word byte touches it. In "concat cat" the hit at 3 fails because of the
// "n" before it, and the search resumes one byte later and accepts the hit at 7. An underscore is
// a word byte, so "my_cat" does not contain "cat" but "my-cat" does.
bool latinWord(std::string_view name, std::string_view word) {
  if (word.empty()) return false;
  for (size_t pos = name.find(word); pos != std::string_view::npos; pos = name.find(word, pos + 1)) {
    bool beforeOK = pos == 0 || !isWordByte(static_cast<unsigned char>(name[pos - 1]));
    size_t after = pos + word.size();
    bool afterOK = after >= name.size() || !isWordByte(static_cast<unsigned char>(name[after]));
    if (beforeOK && afterOK) return true;
  }
  return false;
}

// The first matching row wins, so the order of the hints decides when a name contains several.
// Comparison is byte for byte against the lower-cased name, so a hint with capital ASCII letters
// cannot match.
int hintedBeast(std::string_view n) {
  if (n.empty()) return -1;
  for (const HintRow& row : Hints()) {
    for (std::string_view w : row.words) {
      if (latinWord(n, w)) return row.species;
      // Words with non-ASCII bytes match anywhere, without the boundary test, as scripts written
      // without spaces would fail it.
      if (!isLatin(w) && n.find(w) != std::string_view::npos) return row.species;
    }
  }
  return -1;
}

// Blends from a (t = 0) to b (t = 1) and keeps the alpha of a. Adding 0.5 makes the truncating
// cast round: 250 and 43 at t = 0.16 give 216.88, stored as 217. t must lie within 0 to 1 to keep
// the channels in range.
RGBA mixColor(RGBA a, RGBA b, float t) {
  auto ch = [t](uint8_t x, uint8_t y) {
    return static_cast<uint8_t>(static_cast<float>(x) * (1 - t) + static_cast<float>(y) * t + 0.5f);
  };
  return RGBA{ch(a.R, b.R), ch(a.G, b.G), ch(a.B, b.B), a.A};
}

// The same normalized name gives the same Spec, with no randomness or stored state. Since each
// trait has its own field number, a species hint or a later override does not shift the other
// draws.
Spec FromName(std::string_view name) {
  Spec s;
  std::string n = normalizeName(name);
  s.Seed = mix64(hashName(n));
  int family = static_cast<int>(field(s.Seed, 1) % 12);
  int variant = static_cast<int>(field(s.Seed, 2) % 3);
  // Twelve families of three variants give species 0 to 35: family 2, variant 1 is species 7. A
  // hint replaces this number.
  int species = family * 3 + variant;
  if (int hinted = hintedBeast(n); hinted >= 0) species = hinted;
  s.Species = static_cast<uint8_t>(species);
  // Worked out again from the final species, because a hint may have moved it to another family.
  s.Family = static_cast<uint8_t>(species / 3);
  s.Variant = static_cast<uint8_t>(species % 3);
  const BeastInfo& b = Beasts()[static_cast<size_t>(species)];
  s.Backdrop = static_cast<uint8_t>(field(s.Seed, 3) % 12);
  s.Body = kBodies[field(s.Seed, 4) % 3];
  s.Primary = b.primary;
  s.Secondary = b.secondary;
  s.Eyes = kEyesTable[field(s.Seed, 5) % 11];
  // 255 marks a species without a mouth of its own, which then draws one from the table; any other
  // value is used as it stands.
  s.Mouth = b.mouth == 255 ? kMouthTable[field(s.Seed, 6) % 10] : b.mouth;
  s.Cheeks = kCheeksTable[field(s.Seed, 7) % 10];
  s.Marking = kMarkingTable[field(s.Seed, 8) % 10];
  s.Accessory = kAccessoryTable[field(s.Seed, 9) % 9];
  if (b.noMarking) s.Marking = 0;
  // Where glasses do not fit the species, the band along row 12 (accessory 2) takes their place.
  if (s.Accessory == 3 && !b.glassesFit()) s.Accessory = 2;
  return s;
}

// Paints in layers, each overwriting what lies beneath: art, shade, species extras, marking, eyes,
// mouth, cheeks, mouth extras, accessory. Moving a step changes which part wins where two overlap.
// The result holds cell codes, which Render turns into colours.
Grid RenderCells(const Spec& spec) {
  const BeastInfo& b = Beasts()[spec.Species % 36];
  Canvas c;
  // Art.
  for (int y = 0; y < kSize; ++y) {
    std::string_view row = b.art[y];
    // A row shorter than the picture leaves the rest of its cells empty, as does any letter the
    // switch does not know.
    for (int x = 0; x < kSize && x < static_cast<int>(row.size()); ++x) {
      switch (row[static_cast<size_t>(x)]) {
        case '#': c.set(x, y, kBody); break;
        case 'a': c.set(x, y, kPrimary); break;
        case 'd': c.set(x, y, kInkCell); break;
        case 'p': c.set(x, y, kSecondary); break;
        default: break;
      }
    }
  }
  // Shade: the bottom edge of the body, judged on the art alone.
  for (int y = 0; y <= 12; ++y)
    for (int x = 0; x < kSize; ++x)
      if (c.at(x, y) == kBody && c.at(x, y + 1) == kEmpty) c.set(x, y, kShade);

  // The extras follow the shading because a mark painted on or just below a body cell would change
  // which cells count as the bottom edge.
  const int ey = b.eyeY, mx = b.mouthX, my = b.mouthY;
  if (b.extras & kEyeMask)
    for (int x : {b.eyeLeftX, b.eyeRightX}) c.rect(x - 1, x + 1, ey - 1, ey, kSecondary);
  if (b.extras & kFacePatch) c.rect(4, 9, 5, 8, kPrimary);
  if (b.extras & kStripes)
    for (auto [x, y] : {std::pair{3, 4}, {6, 4}, {7, 4}, {10, 4}, {3, 5}, {10, 5}}) c.set(x, y, kLineCell);
  if (b.extras & kSpots)
    for (auto [x, y] : {std::pair{3, 5}, {10, 5}, {3, 9}, {10, 9}}) c.set(x, y, kLineCell);
  if (b.extras & kScales)
    for (auto [x, y] : {std::pair{4, 7}, {9, 7}, {3, 8}, {5, 8}, {8, 8}, {10, 8}}) c.set(x, y, kPrimary);
  if (b.extras & kWhiskers)
    for (auto [x, y] : {std::pair{1, 8}, {2, 8}, {11, 8}, {12, 8}}) c.set(x, y, kLineCell);
  if (b.extras & kCurls)
    for (auto [x, y] : {std::pair{3, 2}, {6, 2}, {9, 2}, {2, 4}, {11, 4}}) c.set(x, y, kPrimary);
  if (b.extras & kBrows) {
    c.rect(2, 5, 4, 4, kLineCell);
    c.rect(8, 11, 4, 4, kLineCell);
  }
  if (b.extras & kRings) {
    c.rect(3, 10, 4, 4, kPrimary);
    c.rect(3, 10, 6, 6, kPrimary);
    c.rect(4, 9, 8, 8, kPrimary);
  }

  // Finds the first row filled in both middle columns, so ears at the sides alone do not count as
  // the top of the head. Row 3 is the fallback when no row qualifies.
  int top = 3;
  for (int y = 0; y < kSize; ++y)
    if (c.at(6, y) != kEmpty && c.at(7, y) != kEmpty) {
      top = y;
      break;
    }
  switch (spec.Marking) {
    case 1: c.set(6, top, kPrimary); c.set(7, top, kPrimary); break;
    case 2: c.rect(5, 8, top, top, kPrimary); break;
    case 3: c.set(3, top + 1, kPrimary); c.set(10, top + 1, kPrimary); break;
    default: break;
  }

  // Style 3 is a wink: an open left eye and a closed right one.
  if (spec.Eyes == 3) {
    dotEye(c, b.eyeLeftX, ey);
    sleepyEye(c, b.eyeRightX, ey);
  } else {
    drawEye(c, spec.Eyes, b.eyeLeftX, ey);
    drawEye(c, spec.Eyes, b.eyeRightX, ey);
  }

  // Mouths 1 and 3 draw the same three cells, with the middle one a row lower. Values outside 1 to
  // 4 draw no mouth.
  switch (spec.Mouth) {
    case 1:
    case 3:
      c.set(mx - 1, my, kLineCell);
      c.set(mx + 1, my, kLineCell);
      c.set(mx, my + 1, kLineCell);
      break;
    case 2: c.rect(mx - 1, mx + 1, my, my, kLineCell); break;
    case 4:
      c.rect(mx - 1, mx + 1, my, my, kLineCell);
      c.set(mx, my + 1, kTongueCell);
      break;
    default: break;
  }

  // Cheeks follow the mouth's height, starting one row above it, while their columns are fixed.
  const int cr = my - 1;
  if (spec.Cheeks == 1) {
    c.rect(2, 3, cr, cr, kPrimary);
    c.rect(10, 11, cr, cr, kPrimary);
  } else if (spec.Cheeks == 2) {
    c.set(2, cr, kPrimary);
    c.set(3, cr + 1, kPrimary);
    c.set(10, cr, kPrimary);
    c.set(11, cr + 1, kPrimary);
  }

  // Fangs, tusks and tongue use fixed columns instead of mx, and come after the mouth so that they
  // show where they overlap it.
  if (b.extras & kFangs) {
    c.set(5, my, kLineCell);
    c.set(8, my, kLineCell);
  }
  if (b.extras & kTusks) {
    c.set(5, my + 1, kHi);
    c.set(8, my + 1, kHi);
  }
  if (b.extras & kTongue) {
    c.set(6, my + 1, kTongueCell);
    c.set(6, my + 2, kTongueCell);
  }

  switch (spec.Accessory) {
    case 1:
      for (auto [x, y] : {std::pair{9, 1}, {11, 1}, {9, 2}, {11, 2}}) c.set(x, y, kPrimary);
      c.set(10, 1, kInkCell);
      break;
    case 2: c.rect(4, 9, 12, 12, kPrimary); break;
    case 3:
      // Each frame is a 4 by 4 outline around a dot eye. For an eye at x = 5, ey = 6 the dot fills
      // columns 4 to 5 and rows 5 to 6, and the frame runs along columns 3 to 6 and rows 4 to 7.
      // It hides the right end of a sleepy eye.
      for (int x : {b.eyeLeftX, b.eyeRightX}) {
        c.rect(x - 2, x + 1, ey - 2, ey - 2, kLineCell);
        c.rect(x - 2, x + 1, ey + 1, ey + 1, kLineCell);
        for (int y : {ey - 1, ey}) {
          c.set(x - 2, y, kLineCell);
          c.set(x + 1, y, kLineCell);
        }
      }
      // The bridge starts just past the left frame and ends on the near edge of the right one.
      // Eyes set too close make the range empty, and nothing is drawn.
      c.rect(b.eyeLeftX + 2, b.eyeRightX - 2, ey - 1, ey - 1, kLineCell);
      break;
    default: break;
  }
  return c.g;
}

// Colours the cells from the Spec. The backdrop is not painted: empty cells stay transparent, and
// a caller that wants it asks BackdropColor.
Image Render(const Spec& spec) {
  Grid g = RenderCells(spec);
  const RGBA shade = mixColor(spec.Body, kInk, 0.16f);
  Image img;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      // Starts with alpha 0, which is what kEmpty keeps; Blocks skips such pixels.
      RGBA col{};
      switch (g[static_cast<size_t>(y)][static_cast<size_t>(x)]) {
        case kBody: col = spec.Body; break;
        case kShade: col = shade; break;
        case kPrimary: col = spec.Primary; break;
        case kSecondary: col = spec.Secondary; break;
        case kInkCell: col = kInk; break;
        case kLineCell: col = kLine; break;
        case kHi: col = kHighlight; break;
        case kTongueCell: col = kTongueColor; break;
        default: break;
      }
      img.Pix[static_cast<size_t>(y * kSize + x)] = col;
    }
  return img;
}

// Cuts each row into runs of one colour and lengthens a block from the row above when both ends
// and the colour agree. Columns 3 to 10 on rows 4 and 5 make one block from (3, 4) to (11, 6); a
// run of columns 4 to 9 on row 6 starts a new one.
std::vector<Block> Blocks(const Image& img) {
  std::vector<Block> out;
  // These hold indices, not pointers, because out may reallocate as it grows.
  std::vector<size_t> open, still;  // blocks that reach the row above
  for (int y = 0; y < kSize; ++y) {
    still.clear();
    for (int x = 0; x < kSize;) {
      const RGBA c = img.At(x, y);
      int end = x + 1;
      while (end < kSize && img.At(end, y) == c) ++end;
      if (c.A != 0) {
        auto above = std::find_if(open.begin(), open.end(), [&](size_t i) {
          return out[i].X0 == x && out[i].X1 == end && out[i].Color == c;
        });
        if (above != open.end()) {
          out[*above].Y1 = y + 1;
          still.push_back(*above);
        } else {
          out.push_back({x, y, end, y + 1, c});
          still.push_back(out.size() - 1);
        }
      }
      x = end;
    }
    // Only blocks started or lengthened on this row stay open, so one that misses a row cannot be
    // resumed further down.
    open.swap(still);
  }
  return out;
}

}  // namespace fq::avatar
