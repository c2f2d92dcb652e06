// The commit log reader: pages of history of a revision, all refs or one path.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "apperr/error.h"
#include "base/text.h"
#include "ctx/context.h"
#include "git/discovery.h"
#include "git/runner.h"
#include "model/commit.h"

namespace fq::git {

using LogEntry = model::CommitInfo;

struct LogFilter {
  std::string Grep;
  std::string Author;
  std::string Content;
  std::string Since;
  std::string Until;
};

inline constexpr std::string_view kLogFormat = "--format=%H%x1f%h%x1f%an%x1f%ae%x1f%at%x1f%P%x1f%s%x1f%D%x1f%ct%x1e";

// The order of the listed commits.
enum class LogOrder {
  Git,  // git's own: newest commit time first, a parent possibly before its child
  // "--topo-order": no parent before its children, lines of history kept
  // together. Only cheap with a commit-graph file: without one git walks the
  // whole history before it lists the first commit.
  Topo,
  // git's own order with each commit held back until none of its children can
  // still follow (see ChildrenFirst): the first page stays as cheap as git's.
  ChildrenFirst,
};

// Whether the repository's objects have a commit-graph file (one file or a
// chain), shared by all its work trees.
bool HasCommitGraph(const Repo& repo);
// How many commits the commit-graph lists (every layer of a chain), read from
// its fan-out table without git; 0 without one or when a file is not one git
// wrote. Those of every ref: only a hint of how long HEAD's history is.
uint64_t CommitGraphCommits(const Repo& repo);

// The revision may be a branch, a commit id or a range "a..b"; one that starts
// with "-" is refused.
Result<std::vector<LogEntry>> Log(const ctx::Context& c, const Runner& r, const std::string& revision, int skip,
                                  int limit, bool all, const LogFilter& filter, LogOrder order = LogOrder::Git);
// The newest commits of every branch, tag and remote branch; the stash's own
// commits are left out.
Result<std::vector<LogEntry>> LogAllRefsButStash(const ctx::Context& c, const Runner& r, int limit);
// The history of one path, following renames.
Result<std::vector<LogEntry>> LogPath(const ctx::Context& c, const Runner& r, const std::string& revision,
                                      const std::string& path, int skip, int limit, bool all,
                                      const LogFilter& filter, LogOrder order = LogOrder::Git);
std::vector<LogEntry> ParseLog(std::string_view out);

// Reorders git's own order so that no commit comes before one of its
// children. git walks newest commit time first and reaches a commit only
// through its children, so once it has listed a commit older than a held
// one, every child of the held one has been listed, unless a child's time is
// older than its parent's (a skewed clock). A row is held until the last
// `window` rows are all older than it, which also covers a skewed child
// listed within that many rows; a child further behind is not seen. Held
// rows that are free go out newest first; of rows with the same time the one
// that became free last goes first, so a line of history is listed as a run.
class ChildrenFirst {
 public:
  static constexpr size_t kWindow = 64;
  explicit ChildrenFirst(size_t window = kWindow) : window_(window < 1 ? 1 : window) {}
  // The next row of git's output.
  void Add(LogEntry e);
  // git's output has ended: every held row goes out.
  void End();
  // Rows that may go out, in order.
  std::deque<LogEntry>& Out() { return out_; }
  size_t Held() const { return held_.size(); }

 private:
  struct heldRow {
    LogEntry e;
    uint64_t index = 0;  // its place in git's output
    std::multimap<base::SysTime, std::string, std::greater<>>::iterator byTime;
  };
  // Lets out the held rows newer than `limit` (all of them when `all`) whose
  // held children have gone out.
  void release(base::SysTime limit, bool all);

  std::unordered_map<std::string, heldRow> held_;
  std::multimap<base::SysTime, std::string, std::greater<>> byTime_;  // held rows, newest first
  std::unordered_map<std::string, size_t> children_;  // held children of each id
  std::deque<LogEntry> out_;
  std::deque<base::SysTime> recent_;  // times of the last `window_` rows
  size_t window_;
  uint64_t index_ = 0, freed_ = 0;
};

// The log read page after page from one git process left open between pages,
// so that reading deep into a long history does not make git walk the commits
// before each page again. Its records are exactly those Log (or LogPath) lists
// for the same revision, path, all flag and filter from `skip` on.
class LogReader {
 public:
  // Runs the log without a count limit; a null path is the log of the revision.
  static Result<std::unique_ptr<LogReader>> Start(const ctx::Context& c, const Runner& r,
                                                  const std::string& revision, const std::string* path, int skip,
                                                  bool all, const LogFilter& filter, LogOrder order = LogOrder::Git);
  // Up to n further records; fewer only at the end of the log, where git's
  // failure, if any, is returned instead.
  Result<std::vector<LogEntry>> Next(const ctx::Context& c, size_t n);
  // Records handed out so far, counted from the start of the log.
  int Position() const { return position_; }

 private:
  LogReader(std::unique_ptr<Stream> s, int skip) : stream_(std::move(s)), position_(skip) {}
  // Up to n records as git lists them; fewer only at the end.
  Result<std::vector<LogEntry>> read(const ctx::Context& c, size_t n);
  std::unique_ptr<Stream> stream_;
  std::string pending_;  // bytes of the record being read
  int position_;
  bool ended_ = false;
  // Set for LogOrder::ChildrenFirst, whose rows before `skip` are read and
  // dropped here: git's "--skip" counts rows of its own order.
  std::unique_ptr<ChildrenFirst> held_;
  size_t drop_ = 0;
};
std::vector<std::string> parseRefs(std::string_view decorations);
std::vector<std::string> logFilterArgs(const LogFilter& f);
// Full messages of the newest n commits (n outside 1..20 means 20), each cut
// to 4096 bytes.
Result<std::vector<std::string>> RecentMessages(const ctx::Context& c, const Runner& r, int n);
// "- subject (short id)" for each of the newest 500 commits of `range` that is
// no merge, a line each, trimmed.
Result<std::string> SubjectList(const ctx::Context& c, const Runner& r, const std::string& range);

// Splits at runs of white space.
std::vector<std::string> splitFields(std::string_view s);
// Seconds since the epoch as a time; the zero time when it does not parse.
base::SysTime parseUnixSeconds(std::string_view s);

}  // namespace fq::git
