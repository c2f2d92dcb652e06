// The quick-open file list and the name and content searches, read from the
// git runner's streams: a stop at the cap or a cancellation ends the child.
#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "base/text.h"
#include "files/files.h"
#include "files/internal.h"
#include "git/filesearch.h"

namespace fq::files {

namespace {

constexpr size_t kRecordCap = 8192;
constexpr size_t kNumberCap = 32;
constexpr int kNameOverscan = 8;

// One running git command read through a bufReader: the stream hands out its
// bytes in pieces of its own size, kept here until the reader takes them.
class gitOutput {
 public:
  gitOutput(const ctx::Context& c, std::unique_ptr<git::Stream> stream)
      : c_(c), stream_(std::move(stream)), reader_([this](char* dst, size_t room) { return fill(dst, room); }) {}

  gitOutput(const gitOutput&) = delete;
  gitOutput& operator=(const gitOutput&) = delete;

  bufReader& reader() { return reader_; }

  // The verdict once reading stops: a failed exit counts only when the
  // output was read to its end; a cancelled context wins. Stopping early
  // ends the child.
  Err judge(bool readToEnd, bool cutShort, std::string_view prefix, bool grepExit) {
    Err failure = readToEnd ? stream_->Finish(c_) : nullptr;
    stream_.reset();
    if (Err e = c_.Error()) return e;
    if (!failure || cutShort || !readToEnd) return nullptr;
    const auto* ce = failure.As<git::CommandError>();
    if (grepExit && ce != nullptr && ce->ExitCode == 1) return nullptr;  // git grep found nothing
    std::string detail = ce != nullptr ? std::string(base::TrimSpace(ce->Stderr)) : std::string();
    if (detail.empty()) detail = ce != nullptr && ce->Err ? ce->Err.Text() : failure.Text();
    return NewError(std::string(prefix) + detail);
  }

  // Ends the child without a verdict (a read failed).
  void stop() { stream_.reset(); }

 private:
  Result<size_t> fill(char* dst, size_t room) {
    while (at_ == pending_.size() && !ended_) {
      pending_.clear();
      at_ = 0;
      auto more = stream_->Read(c_, [this](std::string_view b) { pending_.append(b); });
      if (!more.ok()) return more.error();
      ended_ = !*more;
    }
    const size_t n = std::min(room, pending_.size() - at_);
    std::memcpy(dst, pending_.data() + at_, n);
    at_ += n;
    return n;
  }

  const ctx::Context& c_;
  std::unique_ptr<git::Stream> stream_;
  std::string pending_;
  size_t at_ = 0;
  bool ended_ = false;
  bufReader reader_;
};

// The runner the root's lists run through: in the root's folder, so paths
// come relative to it, and quiet, as a search runs on every keystroke and
// would bury the commands the user ran in the output panel.
git::Runner rootRunner(const git::Runner& r, const std::string& dir) {
  git::Runner copy = r;
  copy.Dir = dir;
  copy.Record = nullptr;
  return copy;
}

int parseNumber(std::string_view s) {
  if (s.empty()) return 0;
  int64_t v = 0;
  for (char ch : s) {
    if (ch < '0' || ch > '9') return 0;
    v = v * 10 + (ch - '0');
    if (v > INT32_MAX) return 0;
  }
  return static_cast<int>(v);
}

bool inOrder(std::string_view full, std::string_view query) {
  size_t at = 0;
  for (size_t i = 0; i < query.size();) {
    base::Rune q = base::DecodeRune(query, i);
    bool found = false;
    while (at < full.size()) {
      base::Rune f = base::DecodeRune(full, at);
      at += static_cast<size_t>(f.size);
      if (f.cp == q.cp) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    i += static_cast<size_t>(q.size);
  }
  return true;
}

bool isGitRecord(std::string_view p) { return p == ".git" || base::HasPrefix(p, ".git/"); }

// The next NUL-ended record of the child's output, or none at its end (which
// sets `toEnd`). A cancelled context or a read failure stops and reaps the
// child and is returned.
Result<std::optional<std::string>> nextRecord(const ctx::Context& c, gitOutput& out, bool& toEnd) {
  if (Err e = c.Error()) {
    out.stop();
    return e;
  }
  auto rec = readDelimited(out.reader(), '\0', kRecordCap);
  if (rec.ok()) return std::optional<std::string>(std::move(*rec));
  if (rec.error() == errEOF) {
    toEnd = true;
    return std::optional<std::string>();
  }
  out.stop();
  if (Err e = c.Error()) return e;
  return rec.error();
}

}  // namespace

// [SECTION] rules

std::string extensionFilter(std::string_view query) {
  std::string_view q = base::TrimSpace(query);
  if (base::HasPrefix(q, "ext:")) {
    std::string_view rest = base::TrimSpace(q.substr(4));
    if (!rest.empty() && rest[0] == '.') rest.remove_prefix(1);
    if (!rest.empty() && rest.find_first_of("/\\") == std::string_view::npos) return "." + std::string(rest);
    return {};
  }
  if (base::HasPrefix(q, "*.") && q.size() > 2) {
    std::string_view rest = q.substr(2);
    if (rest.find_first_of("/\\*.") == std::string_view::npos) return "." + std::string(rest);
  }
  return {};
}

int nameScore(std::string_view path, std::string_view query) {
  const std::string full = lowerText(path);
  size_t sep = full.find_last_of("/\\");
  std::string_view base = sep == std::string::npos ? std::string_view(full) : std::string_view(full).substr(sep + 1);
  const std::string ext = extensionFilter(query);
  if (!ext.empty()) return base::HasSuffix(base, ext) ? 0 : -1;
  if (base == query) return 0;
  if (base::HasPrefix(base, query)) return 1;
  if (base.find(query) != std::string_view::npos) return 2;
  if (full.find(query) != std::string::npos) return 3;
  if (inOrder(full, query)) return 4;
  return -1;
}

bool hasUpper(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    base::Rune r = base::DecodeRune(text, i);
    if (u_isupper(static_cast<UChar32>(r.cp))) return true;
    i += static_cast<size_t>(r.size);
  }
  return false;
}

// [SECTION] quick list

Result<std::vector<std::string>> Root::QuickFiles(const ctx::Context& c, const git::Runner& git, int limit,
                                                  bool* capped) const {
  if (capped != nullptr) *capped = false;
  auto started = git::StartFileList(c, rootRunner(git, dir_));
  if (!started.ok()) return started.error();
  gitOutput ch(c, std::move(*started));
  const size_t cap = static_cast<size_t>(limit >= 1 && limit <= kQuickCap ? limit : kQuickCap);
  std::vector<std::string> paths;
  std::unordered_set<std::string> seen;
  bool toEnd = false;
  bool more = false;
  while (true) {
    auto rec = nextRecord(c, ch, toEnd);
    if (!rec.ok()) return rec.error();
    if (!*rec) break;
    std::string& p = **rec;
    if (p.empty() || isGitRecord(p) || !seen.insert(p).second) continue;
    // One more new path past the cap tells a cut list from one that fits.
    if (paths.size() == cap) {
      more = true;
      break;
    }
    paths.push_back(std::move(p));
  }
  if (Err e = ch.judge(toEnd, false, "git ls-files: ", false)) return e;
  if (capped != nullptr) *capped = more;
  std::sort(paths.begin(), paths.end());
  return paths;
}

// [SECTION] search

namespace {

struct scored {
  int score;
  std::string path;
};

// Ranked name matches from the quick-list command.
Result<SearchResult> searchNames(const ctx::Context& c, const git::Runner& git, const std::string& query,
                                 size_t cap) {
  SearchResult out;
  auto started = git::StartFileList(c, git);
  if (!started.ok()) return started.error();
  gitOutput ch(c, std::move(*started));
  const std::string lowered = lowerText(query);
  std::vector<scored> hits;
  bool toEnd = false;
  while (true) {
    auto rec = nextRecord(c, ch, toEnd);
    if (!rec.ok()) return rec.error();
    if (!*rec) break;
    const int score = nameScore(**rec, lowered);
    if (score < 0) continue;
    if (hits.size() >= cap * kNameOverscan) {
      out.Truncated = true;
      break;
    }
    hits.push_back({score, std::move(**rec)});
  }
  if (Err e = ch.judge(toEnd, out.Truncated, "git search: ", false)) return e;
  std::stable_sort(hits.begin(), hits.end(), [](const scored& a, const scored& b) {
    if (a.score != b.score) return a.score < b.score;
    if (a.path.size() != b.path.size()) return a.path.size() < b.path.size();
    return a.path < b.path;
  });
  if (hits.size() > cap) {
    hits.resize(cap);
    out.Truncated = true;
  }
  for (auto& h : hits) out.Matches.push_back(Match{h.path, 0, 0, h.path});
  out.Files = static_cast<int>(out.Matches.size());
  return out;
}

// Matching lines in git's order; the file count counts distinct paths.
Result<SearchResult> searchContent(const ctx::Context& c, const git::Runner& git, const std::string& query,
                                   bool regex, bool caseSensitive, size_t cap) {
  SearchResult out;
  git::GrepQuery q;
  q.Pattern = query;
  q.Regex = regex;
  // A query with a capital letter in it means its case.
  q.CaseSensitive = caseSensitive || hasUpper(query);
  auto started = git::StartTextSearch(c, git, q);
  if (!started.ok()) return started.error();
  gitOutput ch(c, std::move(*started));
  bufReader& reader = ch.reader();
  lineReader lines(reader, kRecordCap);
  bool toEnd = false;
  while (true) {
    auto path = nextRecord(c, ch, toEnd);
    if (!path.ok()) return path.error();
    if (!*path) break;
    if ((*path)->empty()) continue;
    if (out.Matches.size() >= cap) {
      out.Truncated = true;
      break;
    }
    auto lineNo = readDelimited(reader, '\0', kNumberCap);
    if (!lineNo.ok()) break;
    auto column = readDelimited(reader, '\0', kNumberCap);
    if (!column.ok()) break;
    auto text = lines.next();
    if (!text.ok()) {
      if (text.error() == errEOF) break;
      ch.stop();
      if (Err e = c.Error()) return e;
      return text.error();
    }
    out.Matches.push_back(Match{std::move(**path), parseNumber(*lineNo), parseNumber(*column), std::move(text->Text)});
  }
  // Stopping early for a malformed record is a cut, not a failure.
  if (Err e = ch.judge(toEnd, !toEnd, "git search: ", true)) return e;
  std::unordered_set<std::string_view> distinct;
  for (const auto& m : out.Matches) distinct.insert(m.Path);
  out.Files = static_cast<int>(distinct.size());
  return out;
}

}  // namespace

Result<SearchResult> Root::Search(const ctx::Context& c, const git::Runner& git, const std::string& query,
                                  bool content, bool regex, bool caseSensitive, int limit) const {
  if (base::TrimSpace(query).empty()) return SearchResult{};
  const size_t cap = static_cast<size_t>(limit >= 1 && limit <= kSearchCap ? limit : kSearchCap);
  const git::Runner r = rootRunner(git, dir_);
  return content ? searchContent(c, r, query, regex, caseSensitive, cap) : searchNames(c, r, query, cap);
}

}  // namespace fq::files
