// Range-diff output reader.
#include "git/rangediff.h"

#include <re2/re2.h>

#include <charconv>

#include "base/text.h"

namespace fq::git {

namespace {

// Git pads the position numbers with blanks once a range holds nine or more
// commits, so leading white space is allowed before the old position.
const RE2& pairingLine() {
  // Latin-1 so that subjects with bytes that are not UTF-8 still match.
  static const RE2 re(R"(^\s*(\d+|-):\s+(\S+)\s+(=|!|<|>)\s+(\d+|-):\s+(\S+)(?:\s(.*))?$)", [] {
    // The pattern is compiled once, on first use. The subject group is optional, so a pair line
    // that ends after the second hash still matches and leaves it empty.
    RE2::Options o;
    o.set_encoding(RE2::Options::EncodingLatin1);
    return o;
  }());
  return re;
}

// Git fills the hash column of a missing side with dashes: "-------" is true here, while an empty
// text is false.
bool allDashes(std::string_view s) { return !s.empty() && s.find_first_not_of('-') == std::string_view::npos; }

// Git indents the comparison under a pair line by four blanks; a blank line
// inside it may come without them.
void appendPatchLine(std::string& diff, std::string_view line) {
  if (base::HasPrefix(line, "    ")) line.remove_prefix(4);
  // Blank lines are dropped only while the comparison is still empty; later ones are kept, and
  // ParseRangeDiff trims those at the end.
  if (line.empty() && diff.empty()) return;
  diff.append(line);
  diff.push_back('\n');
}

}  // namespace

Err ValidateRangeRev(std::string_view rev) {
  if (rev.empty()) return NewError("empty revision");
  if (base::TrimSpace(rev) != rev) return NewError("revision " + base::Quote(rev) + " has surrounding whitespace");
  // The length 5 is spelled out because the set ends in a NUL; without it the view would stop
  // before that byte and a NUL would pass.
  if (rev.find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string_view::npos)
    return NewError("revision " + base::Quote(rev) + " contains whitespace");
  // A base revision opens its range argument, so git would read a leading dash as an option.
  if (rev.front() == '-') return NewError("revision " + base::Quote(rev) + " looks like an option");
  // This catches "a...b" as well, since it contains "..". RunRangeDiff joins base and tip with its
  // own "..".
  if (rev.find("..") != std::string_view::npos)
    return NewError("revision " + base::Quote(rev) + " must be a single revision");
  return nullptr;
}

// Zero means no position on that side. The whole text must be a number that fits an int: "12"
// gives 12, while "-", "12x" and an overflowing number give 0.
int rangeIndex(std::string_view pos) {
  if (pos == "-") return 0;
  int n = 0;
  auto [p, ec] = std::from_chars(pos.data(), pos.data() + pos.size(), n);
  if (ec != std::errc() || p != pos.data() + pos.size() || n < 0) return 0;
  return n;
}

RangeDiff ParseRangeDiff(std::string_view oldRange, std::string_view newRange, std::string_view out) {
  RangeDiff rd;
  rd.OldRange = std::string(oldRange);
  rd.NewRange = std::string(newRange);
  rd.Raw = std::string(out);
  size_t start = 0;
  // The bound includes out.size(), so output ending in a newline yields one last empty line; a
  // line without a newline sets start past the end and stops the loop.
  while (start <= out.size()) {
    size_t nl = out.find('\n', start);
    std::string_view line = out.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? out.size() + 1 : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string g1, g2, g3, g4, g5, g6;
    if (!RE2::FullMatch(line, pairingLine(), &g1, &g2, &g3, &g4, &g5, &g6)) {
      // A line that is no pair line belongs to the latest entry, and only a "!" entry collects it.
      // Text before the first pair is dropped.
      if (!rd.Entries.empty() && rd.Entries.back().Status == "!") appendPatchLine(rd.Entries.back().Diff, line);
      continue;
    }
    RangeDiffEntry e;
    e.Status = g3;
    e.OldIndex = rangeIndex(g1);
    e.NewIndex = rangeIndex(g4);
    // A dashed hash stays empty in the entry, so callers test for an empty hash instead of dashes.
    if (!allDashes(g2)) e.OldHash = g2;
    if (!allDashes(g5)) e.NewHash = g5;
    while (!g6.empty() && (g6.back() == ' ' || g6.back() == '\t')) g6.pop_back();
    e.Subject = g6;
    e.Raw = std::string(line);
    rd.Entries.push_back(std::move(e));
  }
  // Blank lines before the next pair separate it; they are not part of the change.
  for (auto& e : rd.Entries) {
    while (base::HasSuffix(e.Diff, "\n\n")) e.Diff.pop_back();
  }
  return rd;
}

bool rangeDiffUnsupportedText(std::string_view stderrText, std::string_view stdoutText) {
  // The newline between the streams keeps the end of one and the start of the other from forming a
  // phrase together.
  std::string all = base::ToLowerASCII(std::string(stderrText) + "\n" + std::string(stdoutText));
  for (const char* needle : {"is not a git command", "unknown subcommand", "unknown option", "unknown switch",
                             "usage: git range-diff"}) {
    if (all.find(needle) != std::string::npos) return true;
  }
  return false;
}

const Err& ErrRangeDiffUnsupported() {
  static const Err e = NewError("git range-diff is not supported");
  return e;
}

bool rangeDiffUnsupported(const CommandError& err) { return rangeDiffUnsupportedText(err.Stderr, err.Stdout); }

Result<RangeDiff> RunRangeDiff(const ctx::Context& c, const Runner& r, const std::string& oldBase,
                               const std::string& oldTip, const std::string& newBase, const std::string& newTip) {
  // All four are checked before git starts; the first bad one is returned.
  for (const std::string* rev : {&oldBase, &oldTip, &newBase, &newTip}) {
    if (Err e = ValidateRangeRev(*rev)) return e;
  }
  std::string oldRange = oldBase + ".." + oldTip;
  std::string newRange = newBase + ".." + newTip;
  // The parser matches plain text from the start of the line, so colour codes would hide the pair
  // lines.
  RunResult res = r.Run(c, {"range-diff", "--no-color", "--no-dual-color", oldRange, newRange});
  if (res.Err) {
    // Only a CommandError carries output to search. Other failures, such as a bad revision, go
    // back unchanged.
    if (const auto* ce = res.Err.As<CommandError>(); ce && rangeDiffUnsupported(*ce)) return ErrRangeDiffUnsupported();
    return res.Err;
  }
  return ParseRangeDiff(oldRange, newRange, res.Stdout);
}

}  // namespace fq::git
