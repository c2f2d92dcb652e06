// The commit log reader: pages of history of a revision, all refs or one path.
#pragma once

#include <memory>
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
// The newest commits of every branch, tag and remote branch; the stash's own
// commits are left out.
Result<std::vector<LogEntry>> LogAllRefsButStash(const ctx::Context& c, const Runner& r, int limit);
// The history of one path, following renames.
Result<std::vector<LogEntry>> LogPath(const ctx::Context& c, const Runner& r, const std::string& revision,
                                      const std::string& path, int skip, int limit, bool all,
                                      const LogFilter& filter);
std::vector<LogEntry> ParseLog(std::string_view out);

// The log read page after page from one git process left open between pages,
// so that reading deep into a long history does not make git walk the commits
// before each page again. Its records are exactly those Log (or LogPath) lists
// for the same revision, path, all flag and filter from `skip` on.
class LogReader {
 public:
  // Runs the log without a count limit; a null path is the log of the revision.
  static Result<std::unique_ptr<LogReader>> Start(const ctx::Context& c, const Runner& r,
                                                  const std::string& revision, const std::string* path, int skip,
                                                  bool all, const LogFilter& filter);
  // Up to n further records; fewer only at the end of the log, where git's
  // failure, if any, is returned instead.
  Result<std::vector<LogEntry>> Next(const ctx::Context& c, size_t n);
  // Records handed out so far, counted from the start of the log.
  int Position() const { return position_; }

 private:
  LogReader(std::unique_ptr<Stream> s, int skip) : stream_(std::move(s)), position_(skip) {}
  std::unique_ptr<Stream> stream_;
  std::string pending_;  // bytes of the record being read
  int position_;
  bool ended_ = false;
};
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
