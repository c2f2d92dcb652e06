// Blame commands and the reader of their porcelain output.
#include "git/blame.h"

#include <charconv>
#include <map>

namespace fq::git {

namespace {

// True for an empty string as well; the caller tests the length first.
bool isHex(std::string_view s) {
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The whole string must be a number. "12x" fails, yet from_chars may already have stored 12 in
// out, which is why callers set their own value after a failure.
template <class I>
bool parseInt(std::string_view s, I& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Runs of blanks count as one separator and tabs are not separators. The views point into s and
// are valid only as long as its buffer.
std::vector<std::string_view> blankFields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// An empty string or a zero time means that the detail has not been read yet.
struct CommitInfo {
  std::string author, email, summary;
  base::SysTime time{};
};

}  // namespace

// Each group is a header with the commit id and line numbers, then optional detail lines, then the
// source line behind a tab. State gathered from the first two is turned into a BlameLine when the
// tab line arrives.
std::vector<BlameLine> ParseBlame(std::string_view out) {
  std::vector<BlameLine> lines;
  // The porcelain format prints a commit's details only in its first group;
  // later groups of the same commit inherit them from this table.
  std::map<std::string, CommitInfo, std::less<>> seen;
  std::string hash;
  int lineNo = 0;
  CommitInfo cur;
  size_t start = 0;
  while (start <= out.size()) {
    size_t nl = out.find('\n', start);
    std::string_view line = out.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    // One past the end stops the loop, so a last line without a newline is still read.
    start = nl == std::string_view::npos ? out.size() + 1 : nl + 1;
    if (line.empty()) continue;
    // Tested before anything else, so that source text such as "author x" is not taken for a
    // detail. A blank source line arrives as a lone tab and gives an empty Text.
    if (line[0] == '\t') {
      BlameLine b;
      b.Line = lineNo;
      b.Hash = hash;
      b.Author = cur.author;
      b.Email = cur.email;
      b.Time = cur.time;
      b.Summary = cur.summary;
      b.Text = std::string(line.substr(1));
      if (auto it = seen.find(hash); it != seen.end()) {
        if (b.Author.empty()) b.Author = it->second.author;
        if (b.Email.empty()) b.Email = it->second.email;
        if (b.Summary.empty()) b.Summary = it->second.summary;
        if (b.Time == base::SysTime{}) b.Time = it->second.time;
      }
      lines.push_back(std::move(b));
      continue;
    }
    auto f = blankFields(line);
    // In "<id> 3 7 2" the line number in the blamed version is 7, the third field; the second is
    // the line in the original commit. The group size may be absent, hence three fields at least,
    // and ids longer than 40 digits are accepted.
    if (f.size() >= 3 && f[0].size() >= 40 && isHex(f[0])) {
      if (!parseInt(f[2], lineNo)) lineNo = 0;
      hash = std::string(f[0]);
      auto it = seen.find(hash);
      // A commit seen before starts with its known details, since its later groups do not repeat
      // them.
      cur = it != seen.end() ? it->second : CommitInfo{};
      continue;
    }
    size_t sp = line.find(' ');
    std::string_view key = line.substr(0, sp);
    std::string_view value = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1);
    CommitInfo& entry = seen[hash];
    if (key == "author") {
      // Written twice: cur serves the current group, entry the later groups of the same commit.
      cur.author = entry.author = std::string(value);
    } else if (key == "author-mail") {
      while (!value.empty() && (value.front() == '<' || value.front() == '>')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '<' || value.back() == '>')) value.remove_suffix(1);
      cur.email = entry.email = std::string(value);
    } else if (key == "author-time") {
      int64_t secs = 0;
      if (!parseInt(value, secs)) secs = 0;
      // git prints seconds and the conversion takes milliseconds.
      cur.time = entry.time = base::FromUnixMillis(secs * 1000);
    } else if (key == "summary") {
      cur.summary = entry.summary = std::string(value);
    }
  }
  return lines;
}

// [SECTION] commands

namespace {

// git blame fails if the ignore file cannot be opened, so ignoreRevs suits only repositories that
// have one.
std::vector<std::string> blameArgs(bool ignoreWhitespace, bool ignoreRevs) {
  std::vector<std::string> args = {"blame", "--porcelain"};
  if (ignoreWhitespace) args.push_back("-w");
  if (ignoreRevs) {
    args.push_back("--ignore-revs-file");
    args.push_back(".git-blame-ignore-revs");
  }
  return args;
}

}  // namespace

Result<std::vector<BlameLine>> Blame(const ctx::Context& c, const Runner& r, const std::string& path,
                                     bool ignoreWhitespace, bool ignoreRevs) {
  std::string p(base::TrimSpace(path));
  if (p.empty()) return NewError("blame path is required");
  auto args = blameArgs(ignoreWhitespace, ignoreRevs);
  // After "--" git takes the argument as a path even if it starts with a dash or looks like a
  // revision.
  args.push_back("--");
  args.push_back(p);
  auto out = r.Output(c, args);
  if (!out) return out.error();
  return ParseBlame(*out);
}

Result<std::vector<BlameLine>> BlameRev(const ctx::Context& c, const Runner& r, const std::string& revision,
                                        const std::string& path, bool ignoreWhitespace, bool ignoreRevs) {
  std::string rev(base::TrimSpace(revision));
  if (rev.empty()) return NewError("blame revision is required");
  std::string p(base::TrimSpace(path));
  if (p.empty()) return NewError("blame path is required");
  // The revision stands before "--", where a leading dash would be read as an option; the path
  // needs no such check.
  if (Err e = CheckNotOption("blame revision", rev)) return e;
  auto args = blameArgs(ignoreWhitespace, ignoreRevs);
  args.push_back(rev);
  args.push_back("--");
  args.push_back(p);
  auto out = r.Output(c, args);
  if (!out) return out.error();
  return ParseBlame(*out);
}

}  // namespace fq::git
