// The commit log reader.
#include "git/log.h"

#include <charconv>
#include <limits>

namespace fq::git {

namespace {

// isspace of the C locale, without its call per byte: the parents of every
// listed commit pass through here.
bool asciiSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

}  // namespace

std::vector<std::string> splitFields(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && asciiSpace(s[i])) ++i;
    size_t j = i;
    while (j < s.size() && !asciiSpace(s[j])) ++j;
    if (j > i) out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

base::SysTime parseUnixSeconds(std::string_view s) {
  s = base::TrimSpace(s);
  int64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return {};
  // The clock counts nanoseconds; seconds beyond its range would overflow.
  constexpr int64_t kLimit = std::chrono::duration_cast<std::chrono::seconds>(base::SysTime::duration::max()).count();
  if (v > kLimit || v < -kLimit) return {};
  return base::SysTime(std::chrono::seconds(v));
}

std::vector<std::string> parseRefs(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  for (;;) {
    size_t sep = text.find(", ", i);
    std::string_view el = base::TrimSpace(text.substr(i, sep == std::string_view::npos ? std::string_view::npos : sep - i));
    if (!el.empty()) {
      if (base::HasPrefix(el, "HEAD -> ")) {
        out.emplace_back("HEAD");
        out.emplace_back(el.substr(8));
      } else {
        out.emplace_back(el);
      }
    }
    if (sep == std::string_view::npos) break;
    i = sep + 2;
  }
  return out;
}

namespace {

// One record of the log output without its 0x1E; false for a piece that is no record.
bool parseLogRecord(std::string_view piece, LogEntry& e) {
  while (!piece.empty() && (piece.front() == '\n' || piece.front() == '\r')) piece.remove_prefix(1);
  while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.remove_suffix(1);
  if (piece.empty()) return false;
  {
    std::string_view f[9];
    size_t n = 0;
    size_t i = 0;
    for (;;) {
      size_t sep = piece.find('\x1f', i);
      if (n < 9) f[n] = piece.substr(i, sep == std::string_view::npos ? std::string_view::npos : sep - i);
      ++n;
      if (sep == std::string_view::npos) break;
      i = sep + 1;
    }
    if (n < 7) return false;
    e.Hash = std::string(f[0]);
    e.Short = std::string(f[1]);
    e.Author = std::string(f[2]);
    e.Email = std::string(f[3]);
    e.Time = parseUnixSeconds(f[4]);
    if (!f[5].empty()) e.Parents = splitFields(f[5]);
    e.Subject = std::string(f[6]);
    if (n >= 8) e.Refs = parseRefs(f[7]);
    return true;
  }
}

}  // namespace

std::vector<LogEntry> ParseLog(std::string_view out) {
  std::vector<LogEntry> entries;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\x1e', pos);
    std::string_view piece = out.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? out.size() : end + 1;
    LogEntry e;
    if (parseLogRecord(piece, e)) entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<std::string> logFilterArgs(const LogFilter& f) {
  std::vector<std::string> out;
  auto grep = base::TrimSpace(f.Grep), author = base::TrimSpace(f.Author), content = base::TrimSpace(f.Content),
       since = base::TrimSpace(f.Since), until = base::TrimSpace(f.Until);
  if (!grep.empty()) {
    out.emplace_back("--regexp-ignore-case");
    out.push_back("--grep=" + std::string(grep));
  }
  if (!author.empty()) out.push_back("--author=" + std::string(author));
  if (!content.empty()) out.push_back("-S" + std::string(content));
  if (!since.empty()) out.push_back("--since=" + std::string(since));
  if (!until.empty()) out.push_back("--until=" + std::string(until));
  return out;
}

namespace {

// No "--max-count" at all: the log reader reads as far as its caller asks.
constexpr int kNoLimit = std::numeric_limits<int>::min();

Result<std::vector<std::string>> logArgs(const std::string& revision, const std::string* path, int skip, int limit,
                                         bool all, const LogFilter& filter) {
  std::vector<std::string> args = {"log", std::string(kLogFormat)};
  if (path) args.emplace_back("--follow");
  args.push_back("--skip=" + std::to_string(skip < 0 ? 0 : skip));
  if (limit != kNoLimit) args.push_back("--max-count=" + std::to_string(limit <= 0 ? 50 : limit));
  auto f = logFilterArgs(filter);
  args.insert(args.end(), f.begin(), f.end());
  if (all) {
    args.emplace_back("--all");
  } else if (!revision.empty()) {
    if (Err e = CheckNotOption("revision", revision)) return e;
    args.emplace_back(kEndOfOptions);
    args.push_back(revision);
  }
  if (path) {
    args.emplace_back("--");
    args.push_back(*path);
  }
  return args;
}

}  // namespace

Result<std::vector<LogEntry>> Log(const ctx::Context& c, const Runner& r, const std::string& revision, int skip,
                                  int limit, bool all, const LogFilter& filter) {
  auto args = logArgs(revision, nullptr, skip, limit, all, filter);
  if (!args) return args.error();
  auto out = r.Output(c, *args);
  if (!out) return out.error();
  return ParseLog(*out);
}

Result<std::vector<LogEntry>> LogAllRefsButStash(const ctx::Context& c, const Runner& r, int limit) {
  // --exclude applies to the --all that follows it.
  auto out = r.Output(c, {"log", std::string(kLogFormat), "--skip=0", "--max-count=" + std::to_string(limit <= 0 ? 50 : limit),
                          "--exclude=refs/stash", "--all"});
  if (!out) return out.error();
  return ParseLog(*out);
}

Result<std::vector<LogEntry>> LogPath(const ctx::Context& c, const Runner& r, const std::string& revision,
                                      const std::string& path, int skip, int limit, bool all,
                                      const LogFilter& filter) {
  auto args = logArgs(revision, &path, skip, limit, all, filter);
  if (!args) return args.error();
  auto out = r.Literal().Output(c, *args);
  if (!out) return out.error();
  return ParseLog(*out);
}

Result<std::unique_ptr<LogReader>> LogReader::Start(const ctx::Context& c, const Runner& r,
                                                   const std::string& revision, const std::string* path, int skip,
                                                   bool all, const LogFilter& filter) {
  auto args = logArgs(revision, path, skip, kNoLimit, all, filter);
  if (!args) return args.error();
  auto stream = path ? r.Literal().Start(c, *args) : r.Start(c, *args);
  if (!stream) return stream.error();
  return std::unique_ptr<LogReader>(new LogReader(std::move(*stream), skip < 0 ? 0 : skip));
}

Result<std::vector<LogEntry>> LogReader::Next(const ctx::Context& c, size_t n) {
  std::vector<LogEntry> out;
  out.reserve(n);
  // Records are cut at 0x1E exactly as ParseLog cuts the whole output.
  auto take = [&] {
    size_t pos = 0;
    for (;;) {
      if (out.size() >= n) break;
      size_t end = pending_.find('\x1e', pos);
      if (end == std::string::npos) break;
      LogEntry e;
      if (parseLogRecord(std::string_view(pending_).substr(pos, end - pos), e)) out.push_back(std::move(e));
      pos = end + 1;
    }
    pending_.erase(0, pos);
  };
  take();
  while (out.size() < n && !ended_) {
    auto more = stream_->Read(c, [&](std::string_view b) { pending_.append(b); });
    if (!more) return more.error();
    if (!*more) {
      ended_ = true;
      if (Err e = stream_->Finish(c)) return e;
      break;
    }
    take();
  }
  // The last record may lack its separator.
  if (ended_ && out.size() < n && !pending_.empty()) {
    LogEntry e;
    if (parseLogRecord(pending_, e)) out.push_back(std::move(e));
    pending_.clear();
  }
  position_ += static_cast<int>(out.size());
  return out;
}

Result<std::vector<std::string>> RecentMessages(const ctx::Context& c, const Runner& r, int n) {
  if (n < 1 || n > 20) n = 20;
  auto out = r.Output(c, {"log", "-n" + std::to_string(n), "--format=%B%x00"});
  if (!out) return out.error();
  std::vector<std::string> msgs;
  std::string_view s = *out;
  size_t i = 0;
  for (;;) {
    size_t z = s.find('\0', i);
    std::string_view m = base::TrimSpace(s.substr(i, z == std::string_view::npos ? std::string_view::npos : z - i));
    if (!m.empty()) msgs.emplace_back(m.substr(0, 4096));
    if (z == std::string_view::npos) break;
    i = z + 1;
  }
  return msgs;
}

}  // namespace fq::git
