// The species table of the avatar generator (internal to the avatar package and its tests).
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "avatar/avatar.h"

namespace fq::avatar {

enum : uint16_t {
  kEyeMask = 0x1,
  kStripes = 0x2,
  kSpots = 0x4,
  kScales = 0x8,
  kWhiskers = 0x10,
  kTusks = 0x20,
  kFangs = 0x40,
  kCurls = 0x80,
  kBrows = 0x100,
  kFacePatch = 0x200,
  kRings = 0x400,
  kTongue = 0x800,
};

struct BeastInfo {
  const char* zhName;
  const char* enName;
  RGBA primary;
  RGBA secondary;  // all zero: none
  int eyeLeftX, eyeRightX, eyeY;
  int mouthX, mouthY;
  uint8_t mouth;  // 0 none, 2 flat, 255 drawn from the seed
  uint16_t extras;
  bool noMarking;
  const char* art[kSize];

  bool glassesFit() const { return eyeY >= 3; }
};

struct HintRow {
  int species;
  std::vector<std::string_view> words;
};

std::span<const BeastInfo> Beasts();
std::span<const HintRow> Hints();

}  // namespace fq::avatar
