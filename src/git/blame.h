// Porcelain blame and HEAD reflog output readers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace fq::git {

struct BlameLine {
  int Line = 0;
  std::string Hash;
  std::string Author;
  std::string Email;
  base::SysTime Time{};  // author time, UTC
  std::string Summary;
  std::string Text;
};

struct ReflogEntry {
  std::string Hash;
  std::string Short;
  std::string Selector;
  std::string Message;
  base::SysTime Time{};  // committer time; zero when missing
};

// The format argument whose output ParseReflog reads.
inline constexpr std::string_view kReflogFormat = "--format=%H%x1f%h%x1f%gd%x1f%gs%x1f%ct%x1e";

std::vector<BlameLine> ParseBlame(std::string_view out);
std::vector<ReflogEntry> ParseReflog(std::string_view out);
// The number of reflog entries to ask for: 40 for 0 or less, at most 200.
int clampReflogCount(int n);

}  // namespace fq::git
