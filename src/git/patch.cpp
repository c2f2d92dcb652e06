// Patch texts for `git apply --unidiff-zero`: whole files, hunks and hunks cut
// down to chosen lines.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <utility>

#include "base/text.h"
#include "git/diff.h"

namespace fq::git {

namespace {

std::string formatRange(int start, int count) {
  if (count == 1) return std::to_string(start);
  return std::to_string(start) + "," + std::to_string(count);
}

// The function context after the second "@@" of a header, leading blank kept.
std::string hunkSuffix(std::string_view header) {
  auto a = header.find("@@");
  if (a == std::string_view::npos) return {};
  auto b = header.find("@@", a + 2);
  if (b == std::string_view::npos) return {};
  std::string s(header.substr(b + 2));
  while (!s.empty() && s.back() == '\r') s.pop_back();
  return s;
}

// Where the changed block starts, in "first affected line" terms: a side with
// no lines names the line before the gap.
int64_t firstLine(int64_t start, int count) { return count == 0 ? start + 1 : start; }
int64_t startFor(int64_t first, int count) { return count == 0 ? first - 1 : first; }

// git apply looks for each hunk where the hunks before it in the same patch
// left the file, so the side git searches must count only the hunks written
// here, not the ones left out of the patch. The counts come from git's text:
// hunks that overlap or claim more lines than a file can hold would place a
// hunk before the file's start or past what a line number holds, so the sums
// are wide and a start out of range refuses the patch.
Result<std::vector<Hunk>> placeHunks(const std::vector<Hunk>& hunks, bool reverse) {
  std::vector<Hunk> out;
  out.reserve(hunks.size());
  int64_t delta = 0;
  for (const Hunk& h : hunks) {
    Hunk p = h;
    const int from = reverse ? h.NewStart : h.OldStart, fromLines = reverse ? h.NewLines : h.OldLines;
    const int toLines = reverse ? h.OldLines : h.NewLines;
    const int64_t start = startFor(firstLine(from, fromLines) + delta, toLines);
    if (start < 0 || start + toLines > std::numeric_limits<int>::max())
      return NewError("hunk header " + h.Header + " does not fit the hunks before it");
    (reverse ? p.OldStart : p.NewStart) = static_cast<int>(start);
    delta += int64_t{toLines} - fromLines;
    if (p.NewStart != h.NewStart || p.OldStart != h.OldStart)
      p.Header = formatHunkHeader(p.OldStart, p.OldLines, p.NewStart, p.NewLines, h.Header);
    out.push_back(std::move(p));
  }
  return out;
}

Result<std::string> writePatch(const Diff& d, const std::vector<Hunk>& given, bool reverse) {
  if (d.Binary) return NewError("binary diff cannot be applied as text");
  if (given.empty() && !d.NewFile && !d.DeletedFile && d.OldMode == d.NewMode) return NewError("empty diff");
  auto placed = placeHunks(given, reverse);
  if (!placed.ok()) return placed.error();
  const std::vector<Hunk>& hunks = *placed;
  std::string oldPath = d.OldPath.empty() ? d.Path : d.OldPath;
  std::string newPath = d.NewPath.empty() ? d.Path : d.NewPath;
  std::string a = quoteGitPath("a/" + oldPath), b = quoteGitPath("b/" + newPath);
  // git ends a "---"/"+++" name that holds a blank with a TAB, and reads the
  // name up to it; without it a trailing blank could be lost.
  std::string aName = a + (oldPath.find(' ') != std::string::npos ? "\t" : "");
  std::string bName = b + (newPath.find(' ') != std::string::npos ? "\t" : "");
  std::string out;
  out += "diff --git " + a + " " + b + "\n";
  if (!d.NewFile && !d.DeletedFile && !d.OldMode.empty() && !d.NewMode.empty() && d.OldMode != d.NewMode) {
    out += "old mode " + d.OldMode + "\n";
    out += "new mode " + d.NewMode + "\n";
  }
  if (d.NewFile) {
    if (!d.NewMode.empty()) out += "new file mode " + d.NewMode + "\n";
    out += "--- /dev/null\n+++ " + bName + "\n";
  } else if (d.DeletedFile) {
    if (!d.OldMode.empty()) out += "deleted file mode " + d.OldMode + "\n";
    out += "--- " + aName + "\n+++ /dev/null\n";
  } else if (!hunks.empty()) {
    out += "--- " + aName + "\n+++ " + bName + "\n";
  }
  for (const Hunk& h : hunks) {
    out += h.Header;
    out += '\n';
    for (const DiffLine& l : h.Lines) {
      out += l.Kind;
      out += l.Text;
      out += l.CRLF ? "\r\n" : "\n";
      if (l.NoNewline) out += "\\ No newline at end of file\n";
    }
  }
  return out;
}

Err hunkRange(const Diff& d, int i) {
  if (i < 0 || i >= static_cast<int>(d.Hunks.size())) return NewError("hunk " + std::to_string(i) + " out of range");
  return nullptr;
}

Result<std::vector<Hunk>> selectHunks(const Diff& d, const std::vector<int>& idx) {
  if (idx.empty()) return NewError("no hunks selected");
  std::vector<Hunk> picked;
  std::set<int> seen;
  for (int i : idx) {
    if (Err e = hunkRange(d, i)) return e;
    if (!seen.insert(i).second) return NewError("hunk " + std::to_string(i) + " selected twice");
    picked.push_back(d.Hunks[i]);
  }
  std::stable_sort(picked.begin(), picked.end(), [](const Hunk& x, const Hunk& y) {
    if (x.OldStart != y.OldStart) return x.OldStart < y.OldStart;
    return x.NewStart < y.NewStart;
  });
  return picked;
}

// A line that lacks its final newline must stay the last line of its side,
// or git cannot apply the patch.
bool lastLineKeepsItsPlace(const Hunk& h) {
  bool oldEnded = false, newEnded = false;
  for (const DiffLine& l : h.Lines) {
    const bool onOld = l.Kind != '+', onNew = l.Kind != '-';
    if ((onOld && oldEnded) || (onNew && newEnded)) return false;
    if (l.NoNewline) {
      oldEnded = oldEnded || onOld;
      newEnded = newEnded || onNew;
    }
  }
  return true;
}

// Cuts a hunk down to the chosen lines. Forward: unchosen added lines are
// dropped and unchosen removed lines become context. Mirrored for a patch that
// is applied in reverse.
Result<Hunk> cutHunk(const Diff& d, int hunk, const std::vector<int>& lines, bool mirrored) {
  if (Err e = hunkRange(d, hunk)) return e;
  if (lines.empty()) return NewError("no lines selected");
  const Hunk& src = d.Hunks[hunk];
  std::set<int> chosen;
  for (int i : lines) {
    if (i < 0 || i >= static_cast<int>(src.Lines.size())) return NewError("line " + std::to_string(i) + " out of range");
    chosen.insert(i);
  }
  const char keepAsContext = mirrored ? '+' : '-';
  const char kept = mirrored ? '-' : '+';
  // Whether a chosen line of the kept kind comes after position i.
  auto chosenKeptAfter = [&](size_t i) {
    for (auto it = chosen.upper_bound(static_cast<int>(i)); it != chosen.end(); ++it)
      if (src.Lines[static_cast<size_t>(*it)].Kind == kept) return true;
    return false;
  };
  Hunk out;
  int oldCount = 0, newCount = 0;
  bool change = false;
  for (size_t i = 0; i < src.Lines.size(); ++i) {
    const DiffLine& l = src.Lines[i];
    bool picked = chosen.count(static_cast<int>(i)) > 0;
    if (l.Kind == ' ') {
      out.Lines.push_back(l);
      ++oldCount;
      ++newCount;
    } else if (l.Kind == '+' || l.Kind == '-') {
      if (picked) {
        out.Lines.push_back(l);
        (l.Kind == '+' ? newCount : oldCount)++;
        change = true;
      } else if (l.Kind == keepAsContext && l.NoNewline && chosenKeptAfter(i)) {
        // The last line without a newline stays, and a chosen line goes
        // after it: the line travels with its newline added.
        out.Lines.push_back(l);
        DiffLine again = l;
        again.Kind = kept;
        again.NoNewline = false;
        std::swap(again.OldNo, again.NewNo);
        out.Lines.push_back(std::move(again));
        ++oldCount;
        ++newCount;
      } else if (l.Kind == keepAsContext) {
        DiffLine ctxLine = l;
        ctxLine.Kind = ' ';
        int no = l.Kind == '-' ? l.OldNo : l.NewNo;
        ctxLine.OldNo = ctxLine.NewNo = no;
        out.Lines.push_back(std::move(ctxLine));
        ++oldCount;
        ++newCount;
      }
    } else {
      return NewError("unknown line kind " + base::QuoteRune(static_cast<unsigned char>(l.Kind)));
    }
  }
  if (!change) return NewError("no change lines selected");
  if (!lastLineKeepsItsPlace(out))
    return NewError("the selection puts a line without its final newline before another line; choose the lines next to it too");
  out.OldStart = src.OldStart;
  out.NewStart = src.NewStart;
  out.OldLines = oldCount;
  out.NewLines = newCount;
  out.Header = formatHunkHeader(out.OldStart, out.OldLines, out.NewStart, out.NewLines, src.Header);
  return out;
}

}  // namespace

std::string formatHunkHeader(int oldStart, int oldLines, int newStart, int newLines, std::string_view oldHeader) {
  return "@@ -" + formatRange(oldStart, oldLines) + " +" + formatRange(newStart, newLines) + " @@" +
         hunkSuffix(oldHeader);
}

std::string quoteGitPath(std::string_view p) {
  bool needs = false;
  for (unsigned char ch : p) {
    if (ch < 0x20 || ch == '"' || ch == '\\' || ch == 0x7F) {
      needs = true;
      break;
    }
  }
  if (!needs) return std::string(p);
  // git reads back only the C letter escapes and three-digit octal bytes; a
  // \x or \u escape would name another file.
  auto octal = [](std::string& out, unsigned char ch) {
    out += '\\';
    out += static_cast<char>('0' + (ch >> 6));
    out += static_cast<char>('0' + ((ch >> 3) & 7));
    out += static_cast<char>('0' + (ch & 7));
  };
  std::string out = "\"";
  size_t i = 0;
  while (i < p.size()) {
    unsigned char ch = p[i];
    if (ch < 0x80) {
      switch (ch) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 0x07: out += "\\a"; break;
        case 0x08: out += "\\b"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0D: out += "\\r"; break;
        case 0x09: out += "\\t"; break;
        case 0x0B: out += "\\v"; break;
        default:
          if (ch < 0x20 || ch == 0x7F)
            octal(out, ch);
          else
            out += static_cast<char>(ch);
      }
      ++i;
      continue;
    }
    base::Rune r = base::DecodeRune(p, i);
    const bool invalid = r.cp == 0xFFFD && r.size == 1;
    for (std::string_view bytes = p.substr(i, static_cast<size_t>(r.size)); char b : bytes) {
      if (invalid || !base::IsPrint(r.cp))
        octal(out, static_cast<unsigned char>(b));
      else
        out += b;
    }
    i += r.size;
  }
  out += "\"";
  return out;
}

Result<std::string> FilePatch(const Diff& d) { return writePatch(d, d.Hunks, false); }

Result<std::string> HunkPatch(const Diff& d, int hunk) {
  if (Err e = hunkRange(d, hunk)) return e;
  return writePatch(d, {d.Hunks[hunk]}, false);
}

Result<std::string> HunksPatch(const Diff& d, const std::vector<int>& hunks) {
  auto picked = selectHunks(d, hunks);
  if (!picked) return picked.error();
  return writePatch(d, *picked, false);
}

Result<Hunk> PartialHunk(const Diff& d, int hunk, const std::vector<int>& lines) {
  return cutHunk(d, hunk, lines, false);
}

Result<std::string> LinePatch(const Diff& d, int hunk, const std::vector<int>& lines) {
  auto h = PartialHunk(d, hunk, lines);
  if (!h) return h.error();
  return writePatch(d, {*h}, false);
}

Result<std::string> FilePatchForReverse(const Diff& d) { return writePatch(d, d.Hunks, true); }

Result<std::string> HunkPatchForReverse(const Diff& d, int hunk) {
  if (Err e = hunkRange(d, hunk)) return e;
  return writePatch(d, {d.Hunks[hunk]}, true);
}

Result<std::string> HunksPatchForReverse(const Diff& d, const std::vector<int>& hunks) {
  auto picked = selectHunks(d, hunks);
  if (!picked) return picked.error();
  return writePatch(d, *picked, true);
}

Result<Hunk> PartialHunkForReverse(const Diff& d, int hunk, const std::vector<int>& lines) {
  return cutHunk(d, hunk, lines, true);
}

Result<std::string> LinePatchForReverse(const Diff& d, int hunk, const std::vector<int>& lines) {
  auto h = PartialHunkForReverse(d, hunk, lines);
  if (!h) return h.error();
  return writePatch(d, {*h}, true);
}

}  // namespace fq::git
