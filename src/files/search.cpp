// The quick-open file list and the name and content searches, read from git
// children started here with argument lists only: each child leads its own
// process group, so a stop at the cap or a cancellation kills it whole.
#include <signal.h>
#include <unistd.h>

#include <unicode/uchar.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>
#include <unordered_set>

#include "base/os.h"
#include "base/text.h"
#include "files/files.h"
#include "files/internal.h"
#include "platform/spawn.h"
#include "platform/tool.h"

extern char** environ;

namespace fq::files {

namespace {

constexpr size_t kRecordCap = 8192;
constexpr size_t kNumberCap = 32;
constexpr size_t kStderrCap = 16384;
constexpr int kNameOverscan = 8;

}  // namespace

std::vector<std::string> childEnv() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    if (name == "GIT_TERMINAL_PROMPT" || name == "GIT_PAGER" || name == "LC_ALL" || name == "LANG") continue;
    env.emplace_back(entry);
  }
  env.insert(env.end(), {"GIT_TERMINAL_PROMPT=0", "GIT_PAGER=cat", "LC_ALL=C", "LANG=C"});
  return env;
}

namespace {

const std::vector<std::string>& lsFilesArgs() {
  static const std::vector<std::string> args = {"-c",   "core.quotepath=false", "ls-files", "-z", "--cached",
                                                "--others", "--exclude-standard"};
  return args;
}

// One running git child: its output, its captured error stream and the stop
// that kills its process group once.
class searchChild {
 public:
  ~searchChild() {
    if (!reapedOnce_) {
      stop();
      (void)reap();
    }
  }

  static Result<std::unique_ptr<searchChild>> start(const ctx::Context& c, const std::string& git,
                                                    const std::string& dir, const std::vector<std::string>& args) {
    if (Err e = c.Error()) return e;
    platform::SpawnSpec spec;
    spec.Argv.reserve(args.size() + 1);
    // A bare name is looked up on the search path, never in the work tree.
    spec.Argv.push_back(git.find('/') == std::string::npos ? platform::LookPath(git) : git);
    if (spec.Argv[0].empty()) return base::NewPathError("exec", git, ENOENT);
    spec.Argv.insert(spec.Argv.end(), args.begin(), args.end());
    spec.SearchPath = false;
    spec.Dir = dir;
    spec.Env = childEnv();
    spec.Stdout = platform::Stdio::Pipe;
    spec.Stderr = platform::Stdio::Pipe;
    spec.Group = platform::ProcessGroup::Own;
    auto spawned = platform::Spawn(spec);
    if (!spawned.ok()) return spawned.error();
    auto ch = std::unique_ptr<searchChild>(new searchChild());
    ch->proc_ = std::move(*spawned);
    ch->out_.reset(ch->proc_.Stdout().release());
    ch->errThread_ = std::thread([fd = ch->proc_.Stderr().release(), buf = &ch->stderr_] {
      base::UniqueFd errFd(fd);
      char chunk[4096];
      while (true) {
        ssize_t n = ::read(errFd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        buf->Write(std::string_view(chunk, static_cast<size_t>(n)));
      }
    });
    ch->onCancel_.emplace(c.Done(), [p = ch.get()] { p->stop(); });
    return ch;
  }

  int output() const { return out_.get(); }

  // Safe from any thread and any number of times; the Process never signals
  // a group whose leader was reaped, since its id may have been reused.
  void stop() { proc_.Kill(SIGKILL); }

  // Stops the child unless its output was read to the end, then reaps it.
  // Gives the exit failure's text, or "" for a clean exit.
  std::string finish(bool readToEnd) {
    if (!readToEnd) stop();
    return reap();
  }

  std::string stderrText() const { return std::string(base::TrimSpace(stderr_.String())); }
  int exitCode() const { return exitCode_; }

 private:
  searchChild() = default;

  std::string reap() {
    reapedOnce_ = true;
    out_.reset();  // a child still writing gets EPIPE and ends
    const platform::ExitStatus st = proc_.Wait();
    onCancel_.reset();
    if (errThread_.joinable()) errThread_.join();
    if (st.Exited()) exitCode_ = st.Code;
    return st.Text();
  }

  platform::Process proc_;
  base::UniqueFd out_;
  limitedBuffer stderr_{kStderrCap};
  std::thread errThread_;
  std::optional<std::stop_callback<std::function<void()>>> onCancel_;
  int exitCode_ = -1;
  bool reapedOnce_ = false;  // touched by the owning thread only
};

// The verdict on a finished list child: a failed exit counts only when the
// output was read to its end; a cancelled context wins.
Err judge(const ctx::Context& c, searchChild& ch, bool readToEnd, bool cutShort, std::string_view prefix,
          bool grepExit) {
  std::string failure = ch.finish(readToEnd);
  if (Err e = c.Error()) return e;
  if (failure.empty() || cutShort || !readToEnd) return nullptr;
  if (grepExit && ch.exitCode() == 1) return nullptr;  // git grep found nothing
  std::string detail = ch.stderrText();
  return NewError(std::string(prefix) + (detail.empty() ? failure : detail));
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
Result<std::optional<std::string>> nextRecord(const ctx::Context& c, searchChild& ch, bufReader& r, bool& toEnd) {
  if (Err e = c.Error()) {
    ch.finish(false);
    return e;
  }
  auto rec = readDelimited(r, '\0', kRecordCap);
  if (rec.ok()) return std::optional<std::string>(std::move(*rec));
  if (rec.error() == errEOF) {
    toEnd = true;
    return std::optional<std::string>();
  }
  ch.finish(false);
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

Result<std::vector<std::string>> Root::QuickFiles(const ctx::Context& c, const std::string& git, int limit,
                                                  bool* capped) const {
  if (capped != nullptr) *capped = false;
  if (base::TrimSpace(git).empty()) return ErrInvalidPath;
  auto started = searchChild::start(c, git, dir_, lsFilesArgs());
  if (!started.ok()) return started.error();
  searchChild& ch = **started;
  const size_t cap = static_cast<size_t>(limit >= 1 && limit <= kQuickCap ? limit : kQuickCap);
  bufReader reader(ch.output(), "git ls-files");
  std::vector<std::string> paths;
  std::unordered_set<std::string> seen;
  bool toEnd = false;
  bool more = false;
  while (true) {
    auto rec = nextRecord(c, ch, reader, toEnd);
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
  if (Err e = judge(c, ch, toEnd, false, "git ls-files: ", false)) return e;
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
Result<SearchResult> searchNames(const ctx::Context& c, const std::string& git, const std::string& dir,
                                 const std::string& query, size_t cap) {
  SearchResult out;
  auto started = searchChild::start(c, git, dir, lsFilesArgs());
  if (!started.ok()) return started.error();
  searchChild& ch = **started;
  const std::string lowered = lowerText(query);
  bufReader reader(ch.output(), "git ls-files");
  std::vector<scored> hits;
  bool toEnd = false;
  while (true) {
    auto rec = nextRecord(c, ch, reader, toEnd);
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
  if (Err e = judge(c, ch, toEnd, out.Truncated, "git search: ", false)) return e;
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
Result<SearchResult> searchContent(const ctx::Context& c, const std::string& git, const std::string& dir,
                                   const std::string& query, bool regex, bool caseSensitive, size_t cap) {
  SearchResult out;
  std::vector<std::string> args = {"-c",  "core.quotepath=false", "-c", "color.ui=false", "--no-pager", "grep",
                                   "--untracked", "-n", "-I", "-z", "--column", "--no-color", regex ? "-E" : "-F"};
  if (!caseSensitive && !hasUpper(query)) args.emplace_back("-i");
  args.emplace_back("-e");
  args.push_back(query);
  auto started = searchChild::start(c, git, dir, args);
  if (!started.ok()) return started.error();
  searchChild& ch = **started;
  bufReader reader(ch.output(), "git grep");
  lineReader lines(reader, kRecordCap);
  bool toEnd = false;
  while (true) {
    auto path = nextRecord(c, ch, reader, toEnd);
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
      ch.finish(false);
      return text.error();
    }
    out.Matches.push_back(Match{std::move(**path), parseNumber(*lineNo), parseNumber(*column), std::move(text->Text)});
  }
  // Stopping early for a malformed record is a cut, not a failure.
  if (Err e = judge(c, ch, toEnd, !toEnd, "git search: ", true)) return e;
  std::unordered_set<std::string_view> distinct;
  for (const auto& m : out.Matches) distinct.insert(m.Path);
  out.Files = static_cast<int>(distinct.size());
  return out;
}

}  // namespace

Result<SearchResult> Root::Search(const ctx::Context& c, const std::string& git, const std::string& query,
                                  bool content, bool regex, bool caseSensitive, int limit) const {
  if (base::TrimSpace(query).empty()) return SearchResult{};
  const size_t cap = static_cast<size_t>(limit >= 1 && limit <= kSearchCap ? limit : kSearchCap);
  return content ? searchContent(c, git, dir_, query, regex, caseSensitive, cap)
                 : searchNames(c, git, dir_, query, cap);
}

}  // namespace fq::files
