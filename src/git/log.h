// The commit log reader: pages of history of a revision, all refs or one path.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "apperr/error.h"
#include "base/text.h"
#include "ctx/context.h"
#include "git/runner.h"

namespace fq::git {

struct LogEntry {
  std::string Hash;
  std::string Short;
  std::string Author;
  std::string Email;
  base::SysTime Time{};
  std::vector<std::string> Parents;
  std::string Subject;
  std::vector<std::string> Refs;
};

struct LogFilter {
  std::string Grep;
  std::string Author;
  std::string Content;
  std::string Since;
  std::string Until;
};

inline constexpr std::string_view kLogFormat = "--format=%H%x1f%h%x1f%an%x1f%ae%x1f%at%x1f%P%x1f%s%x1f%D%x1e";

// The revision may be a branch, a commit id or a range "a..b"; one that starts
// with "-" is refused.
Result<std::vector<LogEntry>> Log(const ctx::Context& c, const Runner& r, const std::string& revision, int skip,
                                  int limit, bool all, const LogFilter& filter);
// The history of one path, following renames.
Result<std::vector<LogEntry>> LogPath(const ctx::Context& c, const Runner& r, const std::string& revision,
                                      const std::string& path, int skip, int limit, bool all,
                                      const LogFilter& filter);
std::vector<LogEntry> ParseLog(std::string_view out);
std::vector<std::string> parseRefs(std::string_view decorations);
std::vector<std::string> logFilterArgs(const LogFilter& f);
// Full messages of the newest n commits (n outside 1..20 means 20), each cut
// to 4096 bytes.
Result<std::vector<std::string>> RecentMessages(const ctx::Context& c, const Runner& r, int n);

// Splits at runs of white space.
std::vector<std::string> splitFields(std::string_view s);
// Seconds since the epoch as a time; the zero time when it does not parse.
base::SysTime parseUnixSeconds(std::string_view s);

}  // namespace fq::git
