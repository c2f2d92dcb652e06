// The commit log reader.
#include "git/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <limits>
#include <queue>
#include <tuple>

#include "base/os.h"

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
    if (n >= 9) e.Committed = parseUnixSeconds(f[8]);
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
// How far a log reader's git may write ahead of what was read, in bytes: a
// page of 50 records is about 8 KB. A git that writes whole buffers holds one
// of its own (4 KB) on top of what the pipe holds.
constexpr size_t kLogAhead = 8192;
constexpr size_t kLogAheadWhole = 4096;
// git flushes its output after every commit unless told not to.
constexpr const char* kWholeBuffersEnv = "GIT_FLUSH=0";

Result<std::vector<std::string>> logArgs(const std::string& revision, const std::string* path, int skip, int limit,
                                         bool all, const LogFilter& filter, LogOrder order) {
  std::vector<std::string> args = {"log", std::string(kLogFormat)};
  if (order == LogOrder::Topo) args.emplace_back("--topo-order");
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

bool fileExists(const std::string& path) {
  struct stat sb {};
  return ::stat(path.c_str(), &sb) == 0 && S_ISREG(sb.st_mode);
}

// The whole page through a reader of its own: the held order needs the rows
// past the page to know which of them may go out.
Result<std::vector<LogEntry>> heldLog(const ctx::Context& c, const Runner& r, const std::string& revision,
                                      const std::string* path, int skip, int limit, bool all,
                                      const LogFilter& filter) {
  auto reader = LogReader::Start(c, r, revision, path, skip, all, filter, LogOrder::ChildrenFirst);
  if (!reader) return reader.error();
  return (*reader)->Next(c, static_cast<size_t>(limit <= 0 ? 50 : limit));
}

uint64_t bigEndian(const unsigned char* p, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// One commit-graph file: "CGPH", version, hash version, chunk count, base
// count; then the chunk table (id and offset, 12 bytes each); the OID fan-out
// chunk's last entry is the number of commits of this file.
uint64_t commitGraphFileCommits(const std::string& path) {
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.open()) return 0;
  auto readAt = [&fd](void* buf, size_t n, uint64_t at) {
    return ::pread(fd.get(), buf, n, static_cast<off_t>(at)) == static_cast<ssize_t>(n);
  };
  constexpr uint64_t kFanout = 0x4f494446;  // "OIDF"
  uint64_t commits = 0;
  unsigned char head[8];
  if (readAt(head, sizeof head, 0) && std::string_view(reinterpret_cast<char*>(head), 4) == "CGPH" && head[4] == 1) {
    const unsigned chunks = head[6];
    for (unsigned i = 0; i < chunks; ++i) {
      unsigned char entry[12];
      if (!readAt(entry, sizeof entry, 8 + 12 * static_cast<uint64_t>(i))) break;
      if (bigEndian(entry, 4) != kFanout) continue;
      unsigned char last[4];
      if (readAt(last, sizeof last, bigEndian(entry + 4, 8) + 255 * 4)) commits = bigEndian(last, 4);
      break;
    }
  }
  return commits;
}

}  // namespace

uint64_t CommitGraphCommits(const Repo& repo) {
  const std::string& common = repo.CommonDir.empty() ? repo.GitDir : repo.CommonDir;
  if (common.empty()) return 0;
  if (uint64_t n = commitGraphFileCommits(common + "/objects/info/commit-graph")) return n;
  const std::string layers = common + "/objects/info/commit-graphs/";
  std::ifstream chain(layers + "commit-graph-chain");
  uint64_t total = 0;
  for (std::string hash; std::getline(chain, hash);) {
    // A line is a layer's hash; anything else is not a chain git wrote.
    if (hash.empty() || hash.size() > 64 || hash.find_first_not_of("0123456789abcdef") != std::string::npos) return 0;
    total += commitGraphFileCommits(layers + "graph-" + hash + ".graph");
  }
  return total;
}

bool HasCommitGraph(const Repo& repo) {
  const std::string& common = repo.CommonDir.empty() ? repo.GitDir : repo.CommonDir;
  if (common.empty()) return false;
  return fileExists(common + "/objects/info/commit-graph") ||
         fileExists(common + "/objects/info/commit-graphs/commit-graph-chain");
}

Result<std::vector<LogEntry>> Log(const ctx::Context& c, const Runner& r, const std::string& revision, int skip,
                                  int limit, bool all, const LogFilter& filter, LogOrder order) {
  if (order == LogOrder::ChildrenFirst) return heldLog(c, r, revision, nullptr, skip, limit, all, filter);
  auto args = logArgs(revision, nullptr, skip, limit, all, filter, order);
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
                                      const LogFilter& filter, LogOrder order) {
  if (order == LogOrder::ChildrenFirst) return heldLog(c, r, revision, &path, skip, limit, all, filter);
  auto args = logArgs(revision, &path, skip, limit, all, filter, order);
  if (!args) return args.error();
  auto out = r.Literal().Output(c, *args);
  if (!out) return out.error();
  return ParseLog(*out);
}

// [SECTION] the held order

void ChildrenFirst::Add(LogEntry e) {
  if (held_.count(e.Hash)) {
    // The same id twice (a replaced object listed again): the row goes out as it is.
    out_.push_back(std::move(e));
    return;
  }
  // Its parents count it as a child before anything is let out, so a parent
  // listed before it (equal or skewed times) waits for it.
  for (const std::string& p : e.Parents) ++children_[p];
  recent_.push_back(e.Committed);
  if (recent_.size() > window_) recent_.pop_front();
  release(*std::max_element(recent_.begin(), recent_.end()), false);
  std::string id = e.Hash;
  auto at = byTime_.emplace(e.Committed, id);
  held_.emplace(std::move(id), heldRow{std::move(e), index_++, at});
}

void ChildrenFirst::End() {
  release({}, true);
  // Only rows that wait on one another (a cycle git would not list) are left.
  std::vector<heldRow*> left;
  for (auto& [id, row] : held_) left.push_back(&row);
  std::sort(left.begin(), left.end(), [](const heldRow* a, const heldRow* b) { return a->index < b->index; });
  for (heldRow* row : left) out_.push_back(std::move(row->e));
  held_.clear();
  byTime_.clear();
  children_.clear();
}

void ChildrenFirst::release(base::SysTime limit, bool all) {
  auto heldChildren = [this](const std::string& id) {
    auto it = children_.find(id);
    return it == children_.end() ? size_t{0} : it->second;
  };
  // Newest time first; of equal times the row freed last.
  using ready = std::tuple<base::SysTime, uint64_t, std::string>;
  std::priority_queue<ready> free;
  std::vector<std::pair<uint64_t, const std::string*>> first;
  for (auto it = byTime_.begin(); it != byTime_.end() && (all || it->first > limit); ++it) {
    if (heldChildren(it->second) == 0) first.emplace_back(held_.at(it->second).index, &it->second);
  }
  if (first.empty()) return;
  // Free from the start, in git's order: the first listed goes first.
  std::sort(first.begin(), first.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [index, id] : first) free.emplace(held_.at(*id).e.Committed, ++freed_, *id);
  while (!free.empty()) {
    const std::string id = std::get<2>(free.top());
    free.pop();
    auto node = held_.extract(id);
    heldRow& row = node.mapped();
    byTime_.erase(row.byTime);
    for (const std::string& p : row.e.Parents) {
      auto it = children_.find(p);
      if (it == children_.end() || --it->second > 0) continue;
      children_.erase(it);
      auto parent = held_.find(p);
      if (parent == held_.end() || !(all || parent->second.e.Committed > limit)) continue;
      free.emplace(parent->second.e.Committed, ++freed_, p);
    }
    out_.push_back(std::move(row.e));
  }
}

// [SECTION] the reader

Result<std::unique_ptr<LogReader>> LogReader::Start(const ctx::Context& c, const Runner& r,
                                                   const std::string& revision, const std::string* path, int skip,
                                                   bool all, const LogFilter& filter, LogOrder order) {
  if (skip < 0) skip = 0;
  const bool held = order == LogOrder::ChildrenFirst;
  auto args = logArgs(revision, path, held ? 0 : skip, kNoLimit, all, filter, order);
  if (!args) return args.error();
  Runner runner = path ? r.Literal() : r;
  // git writes each commit out on its own when its output is a pipe, and the
  // reader woke for every record. Without a filter or a followed path, which
  // can keep git long between two records and the rows read meanwhile
  // waiting in its buffer, it writes whole buffers instead.
  const bool whole = !path && logFilterArgs(filter).empty();
  if (whole) runner.Env.emplace_back(kWholeBuffersEnv);
  auto stream = runner.Start(c, *args);
  if (!stream) return stream.error();
  // git stays about a page ahead of the reader, where the usual 64 KB pipe
  // let it format some 400 more commits, which a first page read alone (a
  // new log ends the old one) never takes.
  (*stream)->LimitAhead(whole ? kLogAheadWhole : kLogAhead);
  std::unique_ptr<LogReader> reader(new LogReader(std::move(*stream), skip));
  if (held) {
    reader->held_ = std::make_unique<ChildrenFirst>();
    reader->drop_ = static_cast<size_t>(skip);
  }
  return reader;
}

Result<std::vector<LogEntry>> LogReader::Next(const ctx::Context& c, size_t n) {
  if (!held_) {
    auto out = read(c, n);
    if (out) position_ += static_cast<int>(out->size());
    return out;
  }
  std::deque<LogEntry>& ready = held_->Out();
  // Rows before the skip are dropped as they come, so a deep skip holds no more
  // than the rows git's order keeps back.
  auto drop = [&] {
    const size_t dropped = std::min(drop_, ready.size());
    ready.erase(ready.begin(), ready.begin() + static_cast<std::ptrdiff_t>(dropped));
    drop_ -= dropped;
  };
  drop();
  while ((drop_ > 0 || ready.size() < n) && !ended_) {
    auto more = read(c, std::min<size_t>(drop_ + n - ready.size(), 4096));
    if (!more) return more.error();
    for (LogEntry& e : *more) held_->Add(std::move(e));
    if (ended_) held_->End();
    drop();
  }
  std::vector<LogEntry> out;
  out.reserve(std::min(n, ready.size()));
  while (out.size() < n && !ready.empty()) {
    out.push_back(std::move(ready.front()));
    ready.pop_front();
  }
  position_ += static_cast<int>(out.size());
  return out;
}

Result<std::vector<LogEntry>> LogReader::read(const ctx::Context& c, size_t n) {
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
  return out;
}

Result<std::string> SubjectList(const ctx::Context& c, const Runner& r, const std::string& range) {
  if (Err e = CheckNotOption("range", range)) return e;
  auto out = r.Output(c, {"log", "--no-merges", "-n", "500", "--pretty=format:- %s (%h)", range});
  if (!out) return out.error();
  return base::TrimSpaceCopy(*out);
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
