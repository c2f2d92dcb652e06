// The unified diff reader and the diff commands.
#include "git/diff.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "base/text.h"
#include "git/worktreefile.h"

namespace fq::git {

namespace {

// 2,097,152 bytes. Both untracked-file functions pass this limit to readWorktreeFile, so the line
// count and the diff accept the same sizes.
constexpr int64_t kUntrackedCap = 2 * 1024 * 1024;

// The whole text must be a number: "87" gives 87, while "87x", an empty text or a value too large
// for int gives 0.
int atoiOr0(std::string_view s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return 0;
  return v;
}

// A number that does not parse reads as 0, as before; one too large for a
// line number makes the range unreadable.
bool rangeNumber(std::string_view s, int64_t& v) {
  // from_chars leaves its target alone when it fails, so the zero has to be set beforehand.
  v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec == std::errc::result_out_of_range) return false;
  if (ec != std::errc() || p != s.data() + s.size()) v = 0;
  // The value is read as 64 bits, so 2147483648 still parses and is turned down here, as is a
  // negative number.
  return v >= 0 && v <= std::numeric_limits<int>::max();
}

// False for a range whose end a line number cannot hold: the readers compare
// and add starts and counts as int.
bool parseRange(std::string_view w, int& start, int& count) {
  // A range without a comma covers one line: "3" gives start 3 and count 1.
  int64_t s = 0, n = 1;
  auto comma = w.find(',');
  if (!rangeNumber(w.substr(0, comma), s)) return false;
  if (comma != std::string_view::npos && !rangeNumber(w.substr(comma + 1), n)) return false;
  // Added as 64-bit values, so the sum cannot overflow before it is compared. A start of
  // 2147483647 with the default count of 1 is refused. The outputs are written after this check
  // and stay untouched on failure.
  if (s + n > std::numeric_limits<int>::max()) return false;
  start = static_cast<int>(s);
  count = static_cast<int>(n);
  return true;
}

std::string_view stripPrefix(std::string_view s, std::string_view p) {
  if (base::HasPrefix(s, p)) s.remove_prefix(p.size());
  return s;
}

// Splits at runs of white space without producing empty fields. The results are views into the
// argument and must not outlive its text.
std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t j = i;
    while (j < s.size() && !std::isspace(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i) out.push_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Length of the quoted token at the start of s (s[0] is '"'), or npos.
size_t quotedTokenLen(std::string_view s) {
  for (size_t i = 1; i < s.size(); ++i) {
    // The character after a backslash is skipped, so an escaped quote does not end the token: for
    // "a\"b" followed by more text the result is 6, both outer quotes included.
    if (s[i] == '\\') {
      ++i;
      continue;
    }
    if (s[i] == '"') return i + 1;
  }
  return std::string_view::npos;
}

void parseDiffIndexLine(std::string_view rest, Diff& d) {
  auto w = fields(rest);
  if (w.empty()) return;
  auto dots = w[0].find("..");
  // Accepts exactly one "..", as in "1a2b..3c4d". Ids already set are kept, so a later index line
  // does not replace them.
  if (dots != std::string_view::npos && w[0].find("..", dots + 2) == std::string_view::npos) {
    if (d.OldOID.empty()) d.OldOID = std::string(w[0].substr(0, dots));
    if (d.NewOID.empty()) d.NewOID = std::string(w[0].substr(dots + 2));
  }
  // The index line carries a mode when both sides have the same one. It therefore fills whichever
  // mode is still empty, except the old mode of a new file, which has no old side.
  if (w.size() > 1 && w[1] == "160000") {
    d.Submodule = true;
    if (d.NewMode.empty()) d.NewMode = "160000";
    if (d.OldMode.empty() && !d.NewFile) d.OldMode = "160000";
  }
}

// A "Subproject commit" line marks a submodule and names one side's commit.
void noteSubprojectLine(Diff& d, char kind, std::string_view text) {
  std::string_view t = base::TrimSpace(text);
  if (!base::HasPrefix(t, "Subproject commit ")) return;
  std::string_view id = base::TrimSpace(t.substr(18));
  if (id.empty()) return;
  d.Submodule = true;
  // Unlike the index line, this overwrites an id that is already set, because the content names
  // the submodule's commit itself. A context line marks the submodule but changes neither id.
  if (kind == '+') d.NewOID = std::string(id);
  if (kind == '-') d.OldOID = std::string(id);
}

// Needs the complete diff: modes come from the headers and ids from the stored lines. Where
// several lines name a commit for the same side, the last one wins.
void annotateSubmodule(Diff& d) {
  if (d.OldMode == "160000" || d.NewMode == "160000") d.Submodule = true;
  for (const auto& h : d.Hunks) {
    for (const auto& l : h.Lines) noteSubprojectLine(d, l.Kind, l.Text);
  }
}

void readHeaderLine(std::string_view line, Diff& d, Hunk& open, bool& inHunk, int& oldNo, int& newNo,
                    size_t room) {
  // Interprets one line outside a hunk. A readable "@@" line resets the open hunk, sets inHunk and
  // starts both line counters; other known headers fill fields of the diff. Anything else, such as
  // the "---" and "+++" lines, is passed over. The caller must have closed the previous hunk,
  // since its contents are replaced here.
  if (line.size() < 2) return;
  if (line[0] == '@' && line[1] == '@') {
    open = Hunk{};
    // A hunk whose numbers do not fit is no hunk: its lines are passed over
    // like any other text between headers, so no patch can carry it.
    if (!parseHunkHeader(line, open)) {
      open = Hunk{};
      return;
    }
    // The counts bound the line count of a well-formed hunk; a lying header
    // only costs a smaller or wasted reservation.
    int64_t expect = static_cast<int64_t>(std::max(open.OldLines, 0)) + std::max(open.NewLines, 0);
    // For "@@ -1,3 +1,4 @@" this reserves 7 entries, which is enough because a context line counts
    // on both sides. The cap of 65,536 and the room left under the caller's bound keep a huge
    // count from allocating memory up front.
    open.Lines.reserve(std::min(static_cast<size_t>(std::min<int64_t>(expect, 1 << 16)), room));
    inHunk = true;
    oldNo = open.OldStart;
    newNo = open.NewStart;
    return;
  }
  if (base::HasPrefix(line, "diff --git ")) {
    // A first reading, which can be ambiguous for unquoted names. The "rename from" and "rename
    // to" lines come later, name one path each, and replace it.
    auto [o, n] = parseDiffGitPaths(line.substr(11));
    d.OldPath = std::move(o);
    d.NewPath = std::move(n);
  } else if (base::HasPrefix(line, "old mode ")) {
    d.OldMode = std::string(base::TrimSpace(line.substr(9)));
  } else if (base::HasPrefix(line, "new mode ")) {
    d.NewMode = std::string(base::TrimSpace(line.substr(9)));
  } else if (base::HasPrefix(line, "new file mode ")) {
    d.NewFile = true;
    // A new file has no old side, so an old mode must not remain; a deleted file clears the new
    // mode in the same way.
    d.OldMode.clear();
    d.NewMode = std::string(base::TrimSpace(line.substr(14)));
  } else if (base::HasPrefix(line, "deleted file mode ")) {
    d.DeletedFile = true;
    d.OldMode = std::string(base::TrimSpace(line.substr(18)));
    d.NewMode.clear();
  } else if (base::HasPrefix(line, "similarity index ")) {
    std::string_view v = line.substr(17);
    if (base::HasSuffix(v, "%")) v.remove_suffix(1);
    d.Similarity = atoiOr0(v);
  } else if (base::HasPrefix(line, "rename from ")) {
    d.OldPath = unquoteGitPath(line.substr(12));
  } else if (base::HasPrefix(line, "rename to ")) {
    d.NewPath = unquoteGitPath(line.substr(10));
  } else if (base::HasPrefix(line, "Binary files ") || line == "GIT binary patch") {
    d.Binary = true;
  } else if (base::HasPrefix(line, "index ")) {
    parseDiffIndexLine(line.substr(6), d);
  }
}

}  // namespace

// [SECTION] parsing

bool parseHunkHeader(std::string_view line, Hunk& h) {
  h.Header = std::string(line);
  // The line must hold at least its two opening "@" characters, which readHeaderLine checks before
  // the call.
  std::string_view rest = line.substr(2);
  auto end = rest.find("@@");
  // Text after the closing "@@" is a piece of the surrounding code and may contain words starting
  // with "-" or "+", which must not be read as ranges.
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  for (auto w : fields(rest)) {
    if (w.size() < 2) continue;
    bool ok = true;
    if (w[0] == '-') ok = parseRange(w.substr(1), h.OldStart, h.OldLines);
    if (w[0] == '+') ok = parseRange(w.substr(1), h.NewStart, h.NewLines);
    if (!ok) {
      // One side may already have been stored when the other fails, so all four numbers go back to
      // 0 instead of leaving half a range. Header keeps the line.
      h.OldStart = h.OldLines = h.NewStart = h.NewLines = 0;
      return false;
    }
  }
  return true;
}

// Decodes the C-style quoting that git uses for unusual path names. An unquoted name comes back as
// it is, and a quoted one with a broken escape comes back whole, quotes included, never partly
// decoded. For example, "\303\244" becomes the two bytes 195 and 164.
std::string unquoteGitPath(std::string_view s) {
  if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::string(s);
  std::string out;
  std::string_view in = s.substr(1, s.size() - 2);
  auto hex = [](char ch) -> int {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < in.size(); ++i) {
    char ch = in[i];
    // An unescaped quote inside means that the text is not a single quoted token.
    if (ch == '"') return std::string(s);
    if (ch != '\\') {
      out += ch;
      continue;
    }
    if (++i >= in.size()) return std::string(s);
    char e = in[i];
    switch (e) {
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      case 'x': {
        // i stands on the "x", so both digits must lie at i + 1 and i + 2. The loop's own
        // increment then moves past the last digit.
        if (i + 2 >= in.size()) return std::string(s);
        int a = hex(in[i + 1]);
        int b = hex(in[i + 2]);
        if (a < 0 || b < 0) return std::string(s);
        out += static_cast<char>(a * 16 + b);
        i += 2;
        break;
      }
      case 'u':
      case 'U': {
        size_t n = e == 'u' ? 4 : 8;
        if (i + n >= in.size()) return std::string(s);
        uint32_t cp = 0;
        for (size_t k = 1; k <= n; ++k) {
          int v = hex(in[i + k]);
          if (v < 0) return std::string(s);
          cp = cp * 16 + v;
        }
        // Surrogates and values above 0x10FFFF are not characters and have no UTF-8 form.
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::string(s);
        base::AppendUTF8(out, cp);
        i += n;
        break;
      }
      default: {
        // An octal escape needs exactly three digits, the first of which is e itself. Three digits
        // reach 511, so the value is checked after the loop: "\377" is 255 and passes, "\400" is
        // 256 and does not.
        if (e < '0' || e > '7' || i + 2 >= in.size()) return std::string(s);
        int v = 0;
        for (size_t k = 0; k < 3; ++k) {
          char d = in[i + k];
          if (d < '0' || d > '7') return std::string(s);
          v = v * 8 + (d - '0');
        }
        if (v > 255) return std::string(s);
        out += static_cast<char>(v);
        i += 2;
      }
    }
  }
  return out;
}

std::pair<std::string, std::string> parseDiffGitPaths(std::string_view rest) {
  // Not trimmed: an unquoted name may end in a blank ("diff --git a/f  b/f ").
  if (!rest.empty() && rest[0] == '"') {
    size_t n = quotedTokenLen(rest);
    if (n != std::string_view::npos) {
      std::string_view first = rest.substr(0, n);
      std::string_view tail = base::TrimSpace(rest.substr(n));
      // The rest must be exactly one quoted token. If it is not, or a name turns out empty, the
      // line falls through to the unquoted rules below.
      if (!tail.empty() && tail[0] == '"' && quotedTokenLen(tail) == tail.size()) {
        std::string a = unquoteGitPath(first), b = unquoteGitPath(tail);
        std::string o(stripPrefix(a, "a/")), nw(stripPrefix(b, "b/"));
        if (!o.empty() && !nw.empty()) return {o, nw};
      }
    }
  }
  // Unquoted names may contain " b/" themselves, so every such place is tried until both halves
  // agree. In "a/x b/y b/x b/y" the first cut gives "x" against "y b/x b/y", the second gives "x
  // b/y" twice and is taken.
  size_t firstAt = std::string_view::npos;
  for (size_t at = rest.find(" b/"); at != std::string_view::npos; at = rest.find(" b/", at + 1)) {
    if (firstAt == std::string_view::npos) firstAt = at;
    std::string_view l = stripPrefix(rest.substr(0, at), "a/");
    std::string_view r = stripPrefix(rest.substr(at + 1), "b/");
    if (l == r) return {std::string(l), std::string(r)};
  }
  // No cut gives equal names, as for a rename, so the first one is used.
  if (firstAt != std::string_view::npos) {
    return {std::string(stripPrefix(rest.substr(0, firstAt), "a/")),
            std::string(stripPrefix(rest.substr(firstAt + 1), "b/"))};
  }
  // Without any " b/", as in a diff made without prefixes, two plain words can still be told
  // apart. Any other number of words gives two empty paths.
  auto w = fields(rest);
  if (w.size() != 2) return {};
  return {unquoteGitPath(stripPrefix(w[0], "a/")), unquoteGitPath(stripPrefix(w[1], "b/"))};
}

namespace {

// A hunk's buffers grew by doubling while it was read; the diff keeps them at
// their size, since a large diff is held as long as it is shown.
void closeHunk(Diff& d, Hunk& open) {
  open.Lines.shrink_to_fit();
  d.Hunks.push_back(std::move(open));
}

}  // namespace

// Reads the section of one file line by line, in one of two states: between hunks, where
// readHeaderLine interprets the line, and inside a hunk, where the first character gives its kind.
// keepLines bounds the stored lines over all hunks together. Lines beyond it are counted and move
// the numbering but are not stored, so hunk ends are still found.
Diff ParseDiff(std::string_view text, size_t keepLines) {
  Diff d;
  Hunk open;
  bool inHunk = false;
  size_t kept = 0;
  Diff late;  // what the lines past the bound say of a submodule
  bool lastStored = false;  // a "\ No newline" line belongs to the line before it
  int oldNo = 0, newNo = 0;
  size_t pos = 0;
  for (;;) {
    size_t nl = text.find('\n', pos);
    std::string_view line = nl == std::string_view::npos ? text.substr(pos) : text.substr(pos, nl - pos);
    bool cr = false;
    // The carriage return is taken off before any comparison and remembered on the line and the
    // diff, so headers with CR LF endings are recognised too.
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
      d.CRLF = cr = true;
    }
    if (inHunk) {
      char k = line.empty() ? '\0' : line[0];
      if (k == '@' && line.size() >= 2 && line[1] == '@') {
        // Content lines start with a blank, "+" or "-", so "@@" in the first column can open the
        // next hunk even when the counts of this one are not used up.
        closeHunk(d, open);
        inHunk = false;
        readHeaderLine(line, d, open, inHunk, oldNo, newNo, keepLines - kept);
      } else if (k == '\\') {
        // The note applies to the line before it. If that line fell beyond the bound, the last
        // stored line is a different one and must not be marked. The empty check covers a note
        // directly after the hunk header.
        if (!open.Lines.empty() && lastStored) open.Lines.SetNoNewline(open.Lines.size() - 1);
      } else if (k != ' ' && k != '+' && k != '-' && oldNo >= open.OldStart + open.OldLines &&
                 newNo >= open.NewStart + open.NewLines) {
        // A line without a hunk prefix ends the hunk once both sides are complete: for "@@ -5,2
        // +5,3 @@" that is old number 7 and new number 8. Until then it counts as context, which
        // covers empty context lines whose leading blank was lost. This also keeps the empty piece
        // after the final line break from becoming a line.
        closeHunk(d, open);
        inHunk = false;
        readHeaderLine(line, d, open, inHunk, oldNo, newNo, keepLines - kept);
      } else if (kept >= keepLines) {
        // Past the bound: only the numbering moves on, for the hunk's end, and
        // a submodule line still counts (it comes after every kept line, so it
        // is applied last, as it would be in order).
        noteSubprojectLine(late, k == '+' || k == '-' ? k : ' ', k == ' ' || k == '+' || k == '-' ? line.substr(1) : line);
        if (k == '+') {
          ++newNo;
          // Counted apart, since these lines are missing from the hunks and a total taken from the
          // stored lines would fall short.
          ++d.UnkeptAdditions;
        } else if (k == '-') {
          ++oldNo;
          ++d.UnkeptDeletions;
        } else {
          ++oldNo;
          ++newNo;
        }
        lastStored = false;
      } else {
        DiffLine dl;
        dl.CRLF = cr;
        if (k == ' ' || k == '+' || k == '-') {
          dl.Kind = k;
          dl.Text = line.substr(1);
        } else {
          dl.Kind = ' ';
          dl.Text = line;
        }
        // Context exists on both sides and moves both counters, an added line moves the new one
        // and a removed line the old one. From old 5 and new 5, the kinds " ", "-", "+" get 5/5,
        // old 6 and new 6.
        if (dl.Kind == ' ') {
          dl.OldNo = oldNo++;
          dl.NewNo = newNo++;
        } else if (dl.Kind == '+') {
          dl.NewNo = newNo++;
        } else {
          dl.OldNo = oldNo++;
        }
        open.Lines.push_back(dl);
        ++kept;
        lastStored = true;
      }
    } else {
      readHeaderLine(line, d, open, inHunk, oldNo, newNo, keepLines - kept);
    }
    // The check comes after the line is handled, so a last line without a line break is still
    // read.
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  // Text that ends inside a hunk, for instance without a final line break, would otherwise lose
  // that hunk.
  if (inHunk) closeHunk(d, open);
  d.Path = d.NewPath.empty() ? d.OldPath : d.NewPath;
  annotateSubmodule(d);
  if (late.Submodule) d.Submodule = true;
  // Ids found beyond the bound replace those just taken from the stored lines; an empty one means
  // that nothing was found for that side and leaves the earlier id.
  if (!late.NewOID.empty()) d.NewOID = std::move(late.NewOID);
  if (!late.OldOID.empty()) d.OldOID = std::move(late.OldOID);
  return d;
}

// Splits the output where a line starts with "diff --git " and parses each piece by itself. Lines
// inside a hunk carry a prefix character, so file content that quotes such a header does not split
// a file. Text other than white space before the first header becomes an entry of its own.
std::vector<Diff> ParseDiffFiles(std::string_view text) {
  std::vector<Diff> out;
  size_t start = 0;
  auto flush = [&](std::string_view piece) {
    // An empty output (or the trailing line break) is no file.
    if (base::TrimSpace(piece).empty()) return;
    out.push_back(ParseDiff(piece));
  };
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    // At the very first header pos equals start and there is nothing to flush yet. The length
    // leaves out the line break in front of the new header.
    if (pos > start && base::HasPrefix(text.substr(pos), "diff --git ")) {
      flush(text.substr(start, pos - 1 - start));
      start = pos;
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  flush(text.substr(start));
  return out;
}

// [SECTION] untracked files

int UntrackedLineCount(const std::string& root, const std::string& path) {
  WorktreeFile f = readWorktreeFile(root, path, kUntrackedCap);
  // A file that cannot be read, is empty or holds a single line break counts as 0 lines, where
  // UntrackedDiff has no diff to show either.
  if (f.outcome != WorktreeFile::Ok || f.data.empty() || f.data == "\n") return 0;
  if (f.data.find('\0') != std::string::npos) return 0;
  const auto breaks = static_cast<int>(std::count(f.data.begin(), f.data.end(), '\n'));
  // A last line without a line break still counts: "a\nb" has one break and two lines, "a\nb\n"
  // has two of each.
  return f.data.back() == '\n' ? breaks : breaks + 1;
}

// Builds the diff in memory, as one hunk in which each line is an addition. The flag is false when
// there is nothing to show: the file was not readable within the limit, contains a NUL and is
// taken as binary, or has no visible line.
std::pair<Diff, bool> UntrackedDiff(const std::string& root, const std::string& path) {
  WorktreeFile f = readWorktreeFile(root, path, kUntrackedCap);
  if (f.outcome != WorktreeFile::Ok) return {Diff{}, false};
  std::string_view content = f.data;
  if (content.find('\0') != std::string_view::npos) return {Diff{}, false};
  const bool endsLF = !content.empty() && content.back() == '\n';
  // Removed so that the loop does not see an extra empty line after the last break; endsLF
  // remembers it for the ending of the last line.
  if (endsLF) content.remove_suffix(1);
  // Each line keeps its own ending, so a file that mixes CR LF and LF lines is
  // written back unchanged by a patch made from this diff.
  Hunk h;
  bool crlf = false;
  int n = 0;
  size_t pos = 0;
  for (;;) {
    size_t nl = content.find('\n', pos);
    DiffLine l;
    l.Kind = '+';
    std::string_view text = content.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    // A carriage return belongs to the line ending only when a line feed follows. At the end of a
    // file without a final break it stays part of the text.
    if ((nl != std::string_view::npos || endsLF) && base::HasSuffix(text, "\r")) {
      text.remove_suffix(1);
      l.CRLF = crlf = true;
    }
    l.Text = text;
    l.NewNo = ++n;
    h.Lines.push_back(l);
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  // The loop yields one empty line even for an empty file, so that case and a file with just a
  // line break are sorted out here.
  if (n == 1 && h.Lines[0].Text.empty()) return {Diff{}, false};
  if (!endsLF) h.Lines.SetNoNewline(h.Lines.size() - 1);
  h.Lines.shrink_to_fit();
  // For "a\nb" this gives "@@ -0,0 +1,2 @@"; the old side is empty because the file is not yet
  // known to git.
  h.Header = "@@ -0,0 +1," + std::to_string(n) + " @@";
  h.NewStart = 1;
  h.NewLines = n;
  Diff d;
  d.Path = d.NewPath = path;
  d.NewFile = true;
  // Git records just two modes for regular files, so an execute bit for the owner, group or others
  // is enough for 100755.
  d.NewMode = (f.mode & 0111) ? "100755" : "100644";
  d.CRLF = crlf;
  d.Hunks.push_back(std::move(h));
  return {std::move(d), true};
}

// [SECTION] commands

Result<std::string> ReadDiffText(const ctx::Context& c, const Runner& r, const DiffOptions& opts, bool raw) {
  if (base::TrimSpace(opts.Path).empty()) return NewError("diff path is empty");
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff",
                                   "--unified=" + std::to_string(opts.Context < 0 ? 3 : opts.Context)};
  if (opts.IgnoreWhitespace) args.push_back("-w");
  // --raw by itself would replace the patch with the list of changed files; --patch asks for both.
  if (raw) args.insert(args.end(), {"--raw", "-z", "--patch"});
  std::string oldRev(base::TrimSpace(opts.OldRev)), newRev(base::TrimSpace(opts.NewRev));
  // A lone revision would silently answer with another diff than the one asked for.
  if (oldRev.empty() != newRev.empty()) return NewError(std::string(kDiffNeedsBothRevisions));
  if (!oldRev.empty()) {
    // Both revisions are non-empty at this point, so reading their first character is valid.
    if (oldRev[0] == '-' || newRev[0] == '-') return NewError("invalid revision");
    args.push_back(std::string(kEndOfOptions));
    args.push_back(oldRev);
    args.push_back(newRev);
  } else if (opts.Staged) {
    args.push_back("--cached");
  } else {
    // "-c" is an option of git itself and has to stand before the "diff" subcommand, hence the
    // insertion at the front. It is used where the work tree is compared, not for staged or
    // revision diffs.
    args.insert(args.begin(), {"-c", kNoIndexRefresh});
  }
  // Ends the revisions and options, so that a path which looks like either is still read as a
  // path.
  args.push_back("--");
  args.push_back(opts.Path);
  return r.Literal().Output(c, args);
}

Result<Diff> ReadDiff(const ctx::Context& c, const Runner& r, const DiffOptions& opts) {
  auto out = ReadDiffText(c, r, opts);
  if (!out) return out.error();
  Diff d = ParseDiff(*out);
  // The requested path wins over the one in the headers, and it is set even when the output is
  // empty because nothing changed.
  d.Path = opts.Path;
  return d;
}

// Returns a patch meant to be applied again: --binary includes the content of binary files, and
// --no-renames keeps the patch from depending on a second path.
Result<std::string> FilePatchText(const ctx::Context& c, const Runner& r, const std::string& path, bool staged) {
  if (base::TrimSpace(path).empty()) return NewError("diff path is empty");
  // No text conversion: a converted text would not apply to the real bytes.
  std::vector<std::string> args = {"diff", "--no-color", "--no-ext-diff", "--no-textconv", "--no-renames", "--binary"};
  if (staged) {
    args.emplace_back("--cached");
  } else {
    args.insert(args.begin(), {"-c", kNoIndexRefresh});
  }
  args.emplace_back("--");
  args.push_back(path);
  return r.Literal().Output(c, args);
}

Result<std::string> ChangesDiffText(const ctx::Context& c, const Runner& r, const FingerprintDiff& d) {
  std::vector<std::string> args = {"diff"};
  // No --patch here, unlike in ReadDiffText, so a raw request returns the NUL-separated records
  // without patch text.
  if (d.Raw) args.insert(args.end(), {"--raw", "-z"});
  args.insert(args.end(), {"--no-ext-diff", "--no-color"});
  // Staged takes precedence: NoIndexRefresh has an effect only when the work tree is compared.
  if (d.Staged) {
    args.emplace_back("--cached");
  } else if (d.NoIndexRefresh) {
    args.insert(args.begin(), {"-c", kNoIndexRefresh});
  }
  if (!d.Path.empty()) args.insert(args.end(), {"--", d.Path});
  return r.Output(c, args);
}

Result<std::string> RevisionDiffText(const ctx::Context& c, const Runner& r, const std::string& from,
                                     const std::string& to, const std::string& path, bool raw) {
  // Both revisions have to pass CheckNotOption first, because they are placed in the list without
  // kEndOfOptions in front of them.
  if (Err e = CheckNotOption("revision", from)) return e;
  if (Err e = CheckNotOption("revision", to)) return e;
  std::vector<std::string> args = {"diff"};
  if (raw) args.insert(args.end(), {"--raw", "-z"});
  args.insert(args.end(), {"--no-ext-diff", "--no-color", "--no-renames", from, to});
  if (path.empty()) return r.Output(c, args);
  args.insert(args.end(), {"--", path});
  return r.Literal().Output(c, args);
}

// Returns git's records unparsed. With -z a rename has three NUL-terminated parts, status, old
// path and new path, where other changes have two, so a reader must look at the status before
// taking paths.
Result<std::string> NameStatusWithRenames(const ctx::Context& c, const Runner& r, const std::string& from,
                                          const std::string& to) {
  if (Err e = CheckNotOption("revision", from)) return e;
  if (Err e = CheckNotOption("revision", to)) return e;
  return r.Output(c, {"diff", "--name-status", "-z", "--find-renames", from, to});
}

Result<std::string> StagedNames(const ctx::Context& c, const Runner& r) {
  return r.Output(c, {"diff", "--cached", "--name-only", "-z", "--no-ext-diff", "--no-color", "--"});
}

Result<std::string> CommitChangedNames(const ctx::Context& c, const Runner& r, const std::string& commit) {
  if (Err e = CheckNotOption("commit", commit)) return e;
  // --root makes a commit without a parent list its files instead of nothing, -r lists files
  // inside folders rather than the folders, and --no-commit-id leaves out the id that would
  // otherwise come before the names.
  return r.Output(c, {"diff-tree", "-r", "--root", "--no-commit-id", "--name-only", "-z", commit});
}

Result<std::vector<CompareFile>> CompareNameStatus(const ctx::Context& c, const Runner& r,
                                                   const std::string& first, const std::string& second) {
  std::string a(base::TrimSpace(first)), b(base::TrimSpace(second));
  if (a.empty() || b.empty()) return NewError("compare requires two revs");
  if (Err e = CheckNotOption("revision", a)) return e;
  if (Err e = CheckNotOption("revision", b)) return e;
  // With --no-renames every record has one path, which lets the loop below split a line at its
  // first tab.
  auto out = r.Output(c, {"diff", "--name-status", "--no-renames", std::string(kEndOfOptions), a, b});
  if (!out) return out.error();
  std::vector<CompareFile> files;
  std::string_view s = *out;
  size_t pos = 0;
  while (pos <= s.size()) {
    size_t nl = s.find('\n', pos);
    std::string_view line = base::TrimSpace(s.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos));
    if (!line.empty()) {
      auto tab = line.find('\t');
      // "M\tsrc/a.cpp" becomes the path "src/a.cpp" with the status "M"; a line without a tab is
      // skipped.
      if (tab != std::string_view::npos)
        files.push_back({std::string(line.substr(tab + 1)), std::string(line.substr(0, tab))});
    }
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  return files;
}

}  // namespace fq::git
