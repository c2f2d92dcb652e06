// Repository avatars: a pixel-art creature derived from a name alone, as a
// description (FromName) and as a 14 by 14 RGBA image (Render).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fq::avatar {

struct RGBA {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  friend bool operator==(const RGBA&, const RGBA&) = default;
};

inline constexpr int kSize = 14;

// One 14 by 14 image, row-major, not premultiplied.
struct Image {
  std::array<RGBA, kSize * kSize> Pix{};
  RGBA At(int x, int y) const { return Pix[static_cast<size_t>(y * kSize + x)]; }
};

struct Spec {
  uint64_t Seed = 0;
  uint8_t Family = 0;
  uint8_t Variant = 0;
  uint8_t Species = 0;
  uint8_t Backdrop = 0;
  RGBA Body;
  RGBA Primary;
  RGBA Secondary;
  uint8_t Eyes = 0;
  uint8_t Mouth = 0;
  uint8_t Cheeks = 0;
  uint8_t Marking = 0;
  uint8_t Accessory = 0;

  RGBA BackdropColor() const;
};

Spec FromName(std::string_view name);
Image Render(const Spec& spec);

// A rectangle of one colour, in pixels, its end exclusive.
struct Block {
  int X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
  RGBA Color;
};
// The image's visible pixels as few rectangles, each drawn in one step: runs
// of one colour along a row, joined with the same run on the rows below. They
// cover each visible pixel once and no other.
std::vector<Block> Blocks(const Image& img);

// The cell values of a render before colouring (0 empty … 8 tongue); tests and
// the image step share it.
using Grid = std::array<std::array<uint8_t, kSize>, kSize>;  // [row][column]
Grid RenderCells(const Spec& spec);

// Internals exposed for tests.
std::string normalizeName(std::string_view name);
uint64_t hashName(std::string_view normalized);
uint64_t mix64(uint64_t x);
uint64_t field(uint64_t seed, uint64_t k);
int hintedBeast(std::string_view normalized);  // species, or -1
bool latinWord(std::string_view name, std::string_view word);
RGBA mixColor(RGBA a, RGBA b, float t);

}  // namespace fq::avatar
