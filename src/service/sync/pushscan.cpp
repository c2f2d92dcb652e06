// The push preflight's building blocks: target resolution, tag listing, the
// added-line content rules and the report digest.
#include "service/sync/pushscan.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/text.h"
#include "git/bisect.h"
#include "git/config.h"
#include "git/diff.h"
#include "git/objects.h"
#include "git/refs.h"
#include "git/remotes.h"
#include "git/revisions.h"
#include "git/sync.h"
#include "service/core/classify.h"
#include "service/core/git.h"
#include "service/core/patterns.h"
#include "service/recovery/snapfs.h"

namespace fq::service {

namespace {


Err refError(std::string_view msg) { return apperr::New(apperr::Kind::PushPreflightRef, kPreflightOp, msg); }

Err remoteError(std::string msg) { return apperr::New(apperr::Kind::PushPreflightRemote, kPreflightOp, std::move(msg)); }

// One configuration value as git reads it (the last one wins); empty when unset.
Result<std::string> configValue(const ctx::Context& c, const git::Runner& r, const std::string& key) {
  auto out = git::ConfigValueOrEmpty(c, r, key);
  if (!out.ok()) return classify(c, kPreflightOp, out.error());
  return out;
}

std::string checkedOutBranch(const ctx::Context& c, const git::Runner& r) {
  auto cur = git::SymbolicTarget(c, r, "HEAD");
  return cur.ok() ? *cur : std::string();
}

}  // namespace

Result<std::string> preflightPushRemote(const ctx::Context& c, const git::Runner& r, const std::string& branch) {
  auto listed = git::RemoteNames(c, r);
  if (!listed.ok()) return classify(c, kPreflightOp, listed.error());
  const std::vector<std::string>& remotes = *listed;
  auto configured = [&](const std::string& name) {
    return std::find(remotes.begin(), remotes.end(), name) != remotes.end();
  };
  std::vector<std::string> keys;
  if (!branch.empty()) keys.push_back("branch." + branch + ".pushRemote");
  keys.push_back("remote.pushDefault");
  if (!branch.empty()) keys.push_back("branch." + branch + ".remote");
  for (const std::string& key : keys) {
    auto value = configValue(c, r, key);
    if (!value.ok()) return value.error();
    // "." is this repository itself (a branch that tracks a local branch):
    // it says nothing of where the branch is published.
    if (value->empty() || *value == ".") continue;
    // A URL or a removed remote has no tracking refs to measure the push
    // against, so the scan could not say what it publishes.
    if (!configured(*value)) return remoteError(key + " names " + base::Quote(*value) + ", which is not a configured remote");
    return *value;
  }
  if (remotes.size() == 1) return remotes.front();
  if (configured("origin")) return std::string("origin");
  if (remotes.empty()) return remoteError("no remote to push to");
  return remoteError("several remotes and none chosen to push to");
}

void addPreflightIssue(model::PushPreflight& report, model::PushPreflightIssue issue) {
  const bool capped = issue.Severity != "block" && issue.Code != "push_preflight_incomplete";
  if (capped && report.Warnings >= kPreflightMaxIssues) {
    report.Truncated = true;
    return;
  }
  if (issue.Severity == "block") {
    ++report.Blocking;
  } else {
    ++report.Warnings;
  }
  report.Issues.push_back(std::move(issue));
}

// [SECTION] target resolution

std::string preflightCommit(const ctx::Context& c, const git::Runner& r, const std::string& rev) {
  auto out = git::ResolveCommit(c, r, rev);
  return out.ok() ? *out : std::string();
}

Result<PushVerdict> preflightResolveTarget(const ctx::Context& c, const git::Runner& r,
                                           const model::PushTarget& in) {
  PushVerdict v;
  v.Target = in;
  v.Target.Kind = base::TrimSpaceCopy(in.Kind);
  if (v.Target.Kind.empty()) v.Target.Kind = "branch";
  v.Target.Remote = base::TrimSpaceCopy(in.Remote);
  v.Target.Branch = base::TrimSpaceCopy(in.Branch);
  v.Target.Tag = base::TrimSpaceCopy(in.Tag);
  if (looksLikeOption(v.Target.Remote) || looksLikeOption(v.Target.Branch) || looksLikeOption(v.Target.Tag)) {
    return apperr::New(apperr::Kind::Validation, kPreflightOp, "invalid push target");
  }
  using model::PushKind;
  const PushKind kind = model::ParsePushKind(v.Target.Kind);
  if (kind == PushKind::Unknown) {
    return apperr::New(apperr::Kind::Validation, kPreflightOp, "unknown push target");
  }
  // The push names these as refs; one git would read as another ref or as
  // revision syntax ("x:y", "@{-1}") is refused here, before any scan.
  const bool badBranch = (kind == PushKind::Branch || kind == PushKind::Head) && !v.Target.Branch.empty() &&
                         git::CheckBranchName("branch", v.Target.Branch);
  const bool badTag = kind == PushKind::Tag && !v.Target.Tag.empty() && git::CheckRefName("tag", "refs/tags/" + v.Target.Tag);
  if (badBranch || badTag) return apperr::New(apperr::Kind::Validation, kPreflightOp, "invalid push target");
  if (kind == PushKind::Head && v.Target.Branch.empty()) return refError("no remote branch name");
  if (kind == PushKind::Tag && v.Target.Tag.empty()) return refError("no tag to push");
  std::string current;
  if (kind == PushKind::Branch || v.Target.Remote.empty()) current = checkedOutBranch(c, r);
  if (kind == PushKind::Branch && v.Target.Branch.empty()) v.Target.Branch = current;
  if (kind == PushKind::Branch && v.Target.Branch.empty()) return refError("no branch to push");
  if (v.Target.Remote.empty()) {
    // The branch pushed decides where it goes; a push of HEAD or of tags goes
    // where the checked-out branch would.
    auto remote = preflightPushRemote(c, r, kind == PushKind::Branch ? v.Target.Branch : current);
    if (!remote.ok()) return remote.error();
    v.Target.Remote = std::move(*remote);
  }
  if (kind == PushKind::Head) {
    v.Commit = preflightCommit(c, r, "HEAD");
    if (v.Commit.empty()) return refError("HEAD has no commit");
    return v;
  }
  if (kind == PushKind::Tags) {
    auto tags = preflightTagList(c, r);
    if (!tags.ok()) return tags.error();
    v.Commit = preflightTagFingerprint(*tags);
    return v;
  }
  if (kind == PushKind::Branch) {
    v.Commit = preflightCommit(c, r, "refs/heads/" + v.Target.Branch);
    if (v.Commit.empty() && v.Target.Branch == current) v.Commit = preflightCommit(c, r, "HEAD");
    if (v.Commit.empty()) {
      return apperr::New(apperr::Kind::PushPreflightRef, kPreflightOp, "",
                         NewError("branch " + base::Quote(v.Target.Branch) + " has no local commit"));
    }
    return v;
  }
  v.Commit = preflightCommit(c, r, "refs/tags/" + v.Target.Tag);
  if (v.Commit.empty()) {
    // A tag may name a blob or a tree; the push sends that object, and the
    // scan reads it as new content.
    auto [object, type] = preflightObject(c, r, "refs/tags/" + v.Target.Tag + "^{}");
    if (type == "blob" || type == "tree") v.Commit = object;
  }
  if (v.Commit.empty()) {
    return apperr::New(apperr::Kind::PushPreflightRef, kPreflightOp, "",
                       NewError("tag " + base::Quote(v.Target.Tag) + " has no local commit"));
  }
  return v;
}

// [SECTION] tags and small parsers

std::vector<preflightTagRef> parsePreflightTagList(std::string_view out) {
  std::vector<preflightTagRef> tags;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t nl = out.find('\n', pos);
    if (nl == std::string_view::npos) nl = out.size();
    std::string_view line = out.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (base::TrimSpace(line).empty()) continue;
    std::vector<std::string_view> f;
    size_t start = 0;
    for (;;) {
      size_t tab = line.find('\t', start);
      f.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    if (f.size() < 4 || f[0].empty()) continue;
    // The fifth field, the peeled object's type, is absent from older captures: a peeled object was a commit.
    preflightTagRef t{std::string(f[0]), std::string(f[3]), f.size() > 4 ? std::string(f[4]) : "commit"};
    if (t.commit.empty()) {
      t.commit = std::string(f[2]);
      t.type = std::string(f[1]);
    }
    // A tag of a tag is peeled further by the caller.
    if (t.commit.empty() || (t.type != "commit" && t.type != "blob" && t.type != "tree" && t.type != "tag")) continue;
    tags.push_back(std::move(t));
  }
  return tags;
}

std::pair<std::string, std::string> preflightObject(const ctx::Context& c, const git::Runner& r,
                                                    const std::string& rev) {
  if (rev.find_first_of("\r\n") != std::string::npos) return {};
  auto out = git::BatchCheck(c, r, rev + "\n");
  if (!out.ok()) return {};
  std::string_view line = base::TrimSpace(*out);
  const size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return {};
  std::string_view rest = line.substr(sp + 1);
  const size_t sp2 = rest.find(' ');
  if (sp2 == std::string_view::npos) return {};  // "<rev> missing"
  return {std::string(line.substr(0, sp)), std::string(rest.substr(0, sp2))};
}

Result<std::vector<preflightTagRef>> preflightTagList(const ctx::Context& c, const git::Runner& r) {
  auto out = git::TagObjectListing(c, r);
  if (!out.ok()) return classify(c, kPreflightOp, out.error());
  std::vector<preflightTagRef> tags = parsePreflightTagList(*out);
  std::vector<preflightTagRef> kept;
  for (auto& t : tags) {
    if (t.type == "tag") {
      // "*" peels one level only; a tag of a tag goes down to what it finally names.
      auto [object, type] = preflightObject(c, r, "refs/tags/" + t.name + "^{}");
      if (type != "commit" && type != "blob" && type != "tree") continue;
      t.commit = object;
      t.type = type;
    }
    kept.push_back(std::move(t));
  }
  return kept;
}

std::string preflightTagFingerprint(const std::vector<preflightTagRef>& tags) {
  std::string data;
  for (const auto& t : tags) {
    data += t.name;
    data.push_back('\0');
    data += t.commit;
    data.push_back('\0');
  }
  return "tags:" + snapfs::sha256Hex(data);
}

int64_t preflightThresholdBytes(int64_t mb) {
  if (mb <= 0) mb = 1;
  if (mb > 2048) mb = 2048;
  return mb * 1048576;
}

std::string preflightMiB(int64_t bytes) {
  std::array<char, 48> buf{};
  std::snprintf(buf.data(), buf.size(), "%.1f MiB", static_cast<double>(bytes) / 1048576.0);
  return buf.data();
}

// [SECTION] content rules

std::string preflightDiffPath(std::string_view header) {
  std::string p = base::TrimSpaceCopy(header);
  if (p.empty() || p == "/dev/null") return {};
  if (p.front() == '"') p = git::unquoteGitPath(p);
  if (base::HasPrefix(p, "b/")) p.erase(0, 2);
  return p;
}

std::optional<int> preflightHunkStart(std::string_view line) {
  int start = 0;
  if (!re2::RE2::PartialMatch(line, Patterns().hunkHeader, &start)) return std::nullopt;
  return start;
}

std::string preflightConflictMarker(std::string_view t, bool& inConflict) {
  // Asked of every added line: the first byte rules out nearly all of them.
  if (t.size() < 7) return {};
  switch (t.front()) {
    case '<':
      if (!base::HasPrefix(t, "<<<<<<<")) return {};
      inConflict = true;
      return "<<<<<<<";
    case '=':
      if (!inConflict || !base::HasPrefix(t, "=======")) return {};
      return "=======";
    case '>':
      if (!base::HasPrefix(t, ">>>>>>>")) return {};
      inConflict = false;
      return ">>>>>>>";
    default:
      return {};
  }
}

double preflightShannon(std::string_view v) {
  if (v.empty()) return 0;
  std::array<int, 256> counts{};
  for (unsigned char ch : v) ++counts[ch];
  const double n = static_cast<double>(v.size());
  double h = 0;
  for (int k : counts) {
    if (k == 0) continue;
    const double p = k / n;
    h -= p * std::log2(p);
  }
  return h;
}

bool preflightHighEntropy(std::string_view v) {
  if (v.size() < 20) return false;
  static constexpr std::array<std::string_view, 9> kPlaceholders = {
      "example", "placeholder", "changeme", "your_", "redacted", "dummy", "sample", "xxxxxxxx", "0123456789"};
  const std::string lower = base::ToLowerASCII(v);
  for (std::string_view w : kPlaceholders)
    if (lower.find(w) != std::string::npos) return false;
  return preflightShannon(v) >= 3.5;
}

namespace {

bool cloudKeyPrefixAt(std::string_view rest) {
  static constexpr std::array<std::string_view, 8> kPrefixes = {"AKIA", "AGPA", "AIDA", "AROA",
                                                                "AIPA", "ANPA", "ANVA", "ASIA"};
  const std::string_view four = rest.substr(0, 4);
  return std::find(kPrefixes.begin(), kPrefixes.end(), four) != kPrefixes.end();
}

bool codeHostTokenPrefixAt(std::string_view rest) {
  if (rest.size() >= 4 && rest[1] == 'h' && std::string_view("pousr").find(rest[2]) != std::string_view::npos &&
      rest[3] == '_') {
    return true;
  }
  return base::HasPrefix(rest, "github_pat_");
}

// The expression's \s: RE2 reads it as ASCII white space; \v is skipped too,
// which can only let more lines through.
bool regexSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r' || ch == '\v'; }

bool endsWithFolded(std::string_view t, std::string_view lower) {
  if (t.size() < lower.size()) return false;
  t = t.substr(t.size() - lower.size());
  for (size_t k = 0; k < lower.size(); ++k) {
    // ASCII only: a letter's upper case differs in this one bit, and no other
    // ASCII byte lands on a lower-case letter with it set.
    if ((static_cast<unsigned char>(t[k]) | 0x20) != static_cast<unsigned char>(lower[k])) return false;
  }
  return true;
}

// The assignment rule needs a secret's name, then white space, then ":" or
// "=". Every name it knows ends in one of these words.
bool secretNameBefore(std::string_view t, size_t sign) {
  static constexpr std::array<std::string_view, 5> kNameEnds = {"key", "secret", "passwd", "password", "token"};
  size_t end = sign;
  while (end > 0 && regexSpace(t[end - 1])) --end;
  const std::string_view name = t.substr(0, end);
  return std::any_of(kNameEnds.begin(), kNameEnds.end(), [&](std::string_view w) { return endsWithFolded(name, w); });
}

// Calls `at(k)` for each of the 16 bytes at `p` where a literal some rule
// needs can start: a sign, the first letter of a prefix, a byte outside
// ASCII. All 16 are looked at in one step; most lines hold no such byte.
template <class Fn>
void eachLiteralStart16(const char* p, Fn&& at) {
  using bytes16 = unsigned char __attribute__((vector_size(16)));
  bytes16 v;
  std::memcpy(&v, p, sizeof v);
  const auto hit = (v >= 0x80) | (v == '-') | (v == 'A') | (v == 'g') | (v == 'x') | (v == ':') | (v == '=');
  uint64_t half[2];
  std::memcpy(half, &hit, sizeof half);
  for (size_t h = 0; h < 2; ++h) {
    for (uint64_t m = half[h]; m != 0;) {
      const int byte = __builtin_ctzll(m) / 8;
      at(h * 8 + static_cast<size_t>(byte));
      m &= ~(uint64_t{0xFF} << (byte * 8));
    }
  }
}

}  // namespace

// One pass over the line, 16 bytes a step: added lines are read by the
// million, and a search of its own for each literal (a byte-set search calls
// the C library once a byte) cost the scan more than the rest of its reading.
preflightSecretCandidates preflightSecretLiterals(std::string_view t) {
  preflightSecretCandidates c;
  bool sign = false, wide = false;
  auto visit = [&](size_t at) {
    const std::string_view rest = t.substr(at);
    switch (rest.front()) {
      case '-':
        c.privateKey = c.privateKey || base::HasPrefix(rest, "-----BEGIN ");
        break;
      case 'A':
        c.cloudAccessKey = c.cloudAccessKey || cloudKeyPrefixAt(rest);
        break;
      case 'g':
        c.codeHostToken = c.codeHostToken || codeHostTokenPrefixAt(rest);
        break;
      case 'x':
        c.chatToken = c.chatToken || base::HasPrefix(rest, "xox");
        break;
      case ':':
      case '=':
        sign = true;
        c.assignedSecret = c.assignedSecret || secretNameBefore(t, at);
        break;
      default:
        wide = true;
    }
  };
  size_t at = 0;
  for (; at + 16 <= t.size(); at += 16) eachLiteralStart16(t.data() + at, [&](size_t k) { visit(at + k); });
  if (at < t.size()) {
    // The rest, padded with NULs, which start nothing.
    char tail[16] = {};
    std::memcpy(tail, t.data() + at, t.size() - at);
    eachLiteralStart16(tail, [&](size_t k) { visit(at + k); });
  }
  // Its case-insensitive names also match letters outside ASCII that fold to
  // theirs (the Kelvin sign to "k", the long s to "s"): a line with such bytes
  // and a sign is left to the expression.
  c.assignedSecret = c.assignedSecret || (sign && wide);
  return c;
}

std::optional<preflightSecret> preflightSecretMatch(std::string_view t) {
  const preflightSecretCandidates may = preflightSecretLiterals(t);
  const TextPatterns& p = Patterns();
  if (may.privateKey && re2::RE2::PartialMatch(t, p.privateKey)) {
    return preflightSecret{"push_preflight_private_key", "block"};
  }
  if (may.cloudAccessKey && re2::RE2::PartialMatch(t, p.cloudAccessKey)) {
    return preflightSecret{"push_preflight_aws_key", "block"};
  }
  if (may.codeHostToken && re2::RE2::PartialMatch(t, p.codeHostToken)) {
    return preflightSecret{"push_preflight_github_token", "block"};
  }
  if (may.chatToken && re2::RE2::PartialMatch(t, p.chatTokenWord)) {
    return preflightSecret{"push_preflight_slack_token", "block"};
  }
  re2::StringPiece value;
  if (may.assignedSecret && re2::RE2::PartialMatch(t, p.assignedSecret, &value) &&
      preflightHighEntropy(std::string_view(value.data(), value.size()))) {
    return preflightSecret{"push_preflight_high_entropy", "warn"};
  }
  return std::nullopt;
}

// [SECTION] line scanner

namespace {

// git's own binary test reads this many bytes of each side.
constexpr int64_t kBinaryProbeBytes = 8000;

}  // namespace

preflightLineScanner::preflightLineScanner(model::PushPreflight& report, std::map<std::string, int>& perPath,
                                           bool skipKnown, preflightBudget budget)
    : report_(report), perPath_(perPath), skipKnown_(skipKnown), budget_(budget) {
  if (skipKnown_) {
    for (const auto& i : report_.Issues) known_.emplace(i.Path, i.Code);
  }
}

bool preflightLineScanner::spend(std::string_view line) {
  if (stopped_) return false;
  bytes_ += static_cast<int64_t>(line.size()) + 1;
  ++lines_;
  if (bytes_ <= budget_.bytes && lines_ <= budget_.lines) return true;
  // What was found so far stays; the rest was never read, so the report
  // cannot be clean and says where the reading stopped.
  stopped_ = true;
  flush();
  report_.Truncated = true;
  addPreflightIssue(report_, {"warn", "push_preflight_incomplete", path_.empty() ? lastPath_ : path_, line_,
                              "content", 0});
  return false;
}

bool preflightLineScanner::Line(std::string_view line) {
  if (!spend(line)) return false;
  if (oldLeft_ > 0 || newLeft_ > 0) {
    const char kind = line.empty() ? '\0' : line.front();
    if (kind == '+' && newLeft_ > 0) {
      --newLeft_;
      content(line.substr(1), newSeen_);
      added(line.substr(1));
      return true;
    }
    if (kind == '-' && oldLeft_ > 0) {
      --oldLeft_;
      content(line.substr(1), oldSeen_);
      return true;
    }
    if (kind == ' ' && oldLeft_ > 0 && newLeft_ > 0) {
      --oldLeft_;
      --newLeft_;
      content(line.substr(1), oldSeen_);
      content(line.substr(1), newSeen_);
      if (line_ > 0) ++line_;
      return true;
    }
    if (kind == '\\') return true;
    // Not what the counts promised: read it as git's framing again.
    oldLeft_ = newLeft_ = 0;
  }
  header(line);
  return true;
}

void preflightLineScanner::BeginAddedFile(std::string path) {
  startFile();
  path_ = std::move(path);
  lastPath_ = path_;
  line_ = 1;
  newSeen_ = 0;
}

bool preflightLineScanner::AddedLine(std::string_view text) {
  if (!spend(text)) return false;
  content(text, newSeen_);
  added(text);
  return true;
}

void preflightLineScanner::Finish() {
  if (!stopped_) flush();
}

void preflightLineScanner::startFile() {
  flush();
  path_.clear();
  line_ = 0;
  inConflict_ = false;
  oldLeft_ = newLeft_ = 0;
  oldSeen_ = newSeen_ = -1;
  binary_ = false;
}

void preflightLineScanner::header(std::string_view line) {
  if (base::HasPrefix(line, "diff --git ")) {
    startFile();
    return;
  }
  if (base::HasPrefix(line, "+++ ")) {
    path_ = preflightDiffPath(line.substr(4));
    if (!path_.empty()) lastPath_ = path_;
    line_ = 0;
    inConflict_ = false;
    return;
  }
  if (base::HasPrefix(line, "@@ ")) {
    if (auto start = preflightHunkStart(line)) {
      line_ = *start;
      git::Hunk h;
      git::parseHunkHeader(line, h);
      oldLeft_ = h.OldLines;
      newLeft_ = h.NewLines;
      oldSeen_ = h.OldStart == 1 ? 0 : -1;
      newSeen_ = h.NewStart == 1 ? 0 : -1;
    }
    return;
  }
  if (base::HasPrefix(line, "+")) {
    added(line.substr(1));
    return;
  }
  if (base::HasPrefix(line, " ") && line_ > 0) ++line_;
}

void preflightLineScanner::content(std::string_view text, int64_t& seen) {
  if (seen < 0) return;
  if (seen < kBinaryProbeBytes) {
    const auto window = static_cast<size_t>(std::min<int64_t>(kBinaryProbeBytes - seen, static_cast<int64_t>(text.size())));
    if (text.substr(0, window).find('\0') != std::string_view::npos) {
      binary_ = true;
      dropPending();
    }
  }
  seen += static_cast<int64_t>(text.size()) + 1;
}

void preflightLineScanner::added(std::string_view text) {
  if (path_.empty() || line_ == 0) return;
  if (!binary_) {
    std::string marker = preflightConflictMarker(text, inConflict_);
    if (!marker.empty()) {
      record({"warn", "push_preflight_conflict_markers", path_, line_, std::move(marker), 0});
    } else if (auto hit = preflightSecretMatch(text)) {
      record({hit->severity, hit->code, path_, line_, "", 0});
    }
  }
  ++line_;
}

bool preflightLineScanner::known(const model::PushPreflightIssue& issue) const {
  if (known_.count({issue.Path, issue.Code}) > 0) return true;
  return std::any_of(pending_.begin(), pending_.end(), [&](const model::PushPreflightIssue& p) {
    return p.Path == issue.Path && p.Code == issue.Code;
  });
}

void preflightLineScanner::record(model::PushPreflightIssue issue) {
  if (skipKnown_ && known(issue)) return;
  // Findings wait in memory until the file ends, and a large file may repeat
  // one on every line. A warning past the path's cap would be dropped at the
  // flush anyway. A file's first finding of each blocking rule is always
  // kept, so the file stays blocked and a key stays impossible to override;
  // further ones only while the report is under its cap.
  if (issue.Severity == "block") {
    int& seen = pendingBlocks_[issue.Code];
    if (seen > 0 && report_.Blocking + pendingBlocking_ >= kPreflightMaxIssues) {
      overflow_ = true;
      return;
    }
    ++seen;
    ++pendingBlocking_;
  } else if (perPath_[issue.Path] + pendingWarnings_ >= kPreflightMaxPerPath) {
    overflow_ = true;
    return;
  } else {
    ++pendingWarnings_;
  }
  pending_.push_back(std::move(issue));
}

void preflightLineScanner::dropPending() {
  pending_.clear();
  pendingBlocks_.clear();
  pendingBlocking_ = pendingWarnings_ = 0;
  overflow_ = false;
}

void preflightLineScanner::flush() {
  if (overflow_) report_.Truncated = true;
  for (auto& issue : pending_) {
    if (skipKnown_) known_.emplace(issue.Path, issue.Code);
    if (issue.Severity != "block") {
      int& n = perPath_[issue.Path];
      if (n >= kPreflightMaxPerPath) {
        report_.Truncated = true;
        continue;
      }
      ++n;
    }
    addPreflightIssue(report_, std::move(issue));
  }
  dropPending();
}

// [SECTION] digest

std::string pushReportDigest(const model::PushPreflight& r) {
  std::string d;
  auto field = [&d](std::string_view s) {
    d += s;
    d.push_back('\0');
  };
  auto num = [&field](int64_t n) { field(std::to_string(n)); };
  auto flag = [&field](bool b) { field(b ? "true" : "false"); };
  field(r.Kind);
  field(r.Remote);
  field(r.Branch);
  field(r.Tag);
  num(r.Commits);
  num(r.Files);
  flag(r.Truncated);
  flag(r.Incomplete);
  for (const auto& i : r.Issues) {
    field(i.Severity);
    field(i.Code);
    field(i.Path);
    num(i.Line);
    field(i.Detail);
    num(i.Bytes);
  }
  for (const auto& t : r.Tags) {
    field(t.Name);
    field(t.Commit);
    flag(t.Published);
    num(t.Blocking);
    num(t.Warnings);
    for (const auto& i : t.Issues) {
      field(i.Severity);
      field(i.Code);
      field(i.Path);
      num(i.Line);
      field(i.Detail);
    }
  }
  return snapfs::sha256Hex(d);
}

}  // namespace fq::service
