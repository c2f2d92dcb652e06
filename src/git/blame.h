// Blame, HEAD's reflog and the three resets, with their output readers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "base/text.h"
#include "ctx/context.h"
#include "git/runner.h"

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

// The ignore-revs file is relative to the runner's working folder.
Result<std::vector<BlameLine>> Blame(const ctx::Context& c, const Runner& r, const std::string& path,
                                     bool ignoreWhitespace, bool ignoreRevs);
Result<std::vector<BlameLine>> BlameRev(const ctx::Context& c, const Runner& r, const std::string& revision,
                                        const std::string& path, bool ignoreWhitespace, bool ignoreRevs);
// The newest entries of HEAD's reflog.
Result<std::vector<ReflogEntry>> Reflog(const ctx::Context& c, const Runner& r, int n);
Err ResetSoft(const ctx::Context& c, const Runner& r, const std::string& target);
Err ResetMixed(const ctx::Context& c, const Runner& r, const std::string& target);
Err ResetHard(const ctx::Context& c, const Runner& r, const std::string& target);

}  // namespace fq::git
