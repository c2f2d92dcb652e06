// The unified and side-by-side rows of a diff, the row rule and the chosen
// rows as hunk operations, and the running heights of wrapped rows.
#include "views/ui/diff_rows.h"

#include <algorithm>
#include <charconv>

#include "views/ui/format.h"

namespace fq::views {

// Turns a loaded diff into flat row lists for the unified and side-by-side layouts, and turns rows
// back into lines, word spans and staging targets. Rows hold only indexes, so reading one goes
// back through the range-checked lookups, where an index outside the diff gives nothing instead of
// failing. buildDiffExtras has to run first for lineWordRanges, which searches the change runs it
// stored. The pointer returned here points into the diff's own hunks and is valid only as long as
// they stay in place.
const model::Hunk* diffHunkAt(const model::Diff& diff, int hunk) {
  if (hunk < 0 || static_cast<size_t>(hunk) >= diff.Hunks.size()) return nullptr;
  return &diff.Hunks[static_cast<size_t>(hunk)];
}

std::optional<model::DiffLine> diffLineAt(const model::Diff& diff, int hunk, int line) {
  const model::Hunk* h = diffHunkAt(diff, hunk);
  if (!h || line < 0 || static_cast<size_t>(line) >= h->Lines.size()) return std::nullopt;
  return h->Lines[static_cast<size_t>(line)];
}

std::optional<model::DiffLine> rowLine(const model::Diff& diff, const diffRow& r) {
  return r.header() ? std::nullopt : diffLineAt(diff, r.Index, r.LineIndex);
}

std::optional<model::DiffLine> rowSide(const model::Diff& diff, const splitRow& r, bool left) {
  if (const int c = r.contextIndex(); c >= 0) return diffLineAt(diff, r.Index, c);
  return diffLineAt(diff, r.Index, left ? r.LeftIndex : r.RightIndex);
}

// Only removals directly followed by additions form a run: kinds ' ', '-', '-', '+' give {1, 3,
// 4}. Additions that come before removals pair with nothing.
std::vector<changeRun> changeRuns(const model::DiffLines& lines) {
  std::vector<changeRun> out;
  const size_t n = lines.size();
  size_t i = 0;
  while (i < n) {
    if (lines[i].Kind != '-' && lines[i].Kind != '+') {
      ++i;
      continue;
    }
    const size_t delStart = i;
    while (i < n && lines[i].Kind == '-') ++i;
    const size_t addStart = i;
    while (i < n && lines[i].Kind == '+') ++i;
    if (addStart > delStart && i > addStart)
      out.push_back({static_cast<int>(delStart), static_cast<int>(addStart), static_cast<int>(i)});
  }
  return out;
}

namespace {

// The line `line` is paired with in its run, -1 for none.
int pairedLine(const changeRun& r, int line) {
  if (line < r.Add) {
    const int k = line - r.Del;
    return k < r.End - r.Add ? r.Add + k : -1;
  }
  const int k = line - r.Add;
  return k < r.Add - r.Del ? r.Del + k : -1;
}

model::WordRanges wordsOfPair(const model::DiffLines& lines, size_t line, int pair) {
  if (pair < 0 || static_cast<size_t>(pair) >= lines.size()) return {};
  const model::DiffLine self = lines[line];
  const model::DiffLine other = lines[static_cast<size_t>(pair)];
  // The removed text is passed first from either side, so both lines of a pair take their spans
  // from the same comparison.
  if (self.Kind == '-') return model::DiffWordRanges(self.Text, other.Text).first;
  return model::DiffWordRanges(other.Text, self.Text).second;
}

}  // namespace

std::vector<int> pairDiffLines(const model::DiffLines& lines) {
  std::vector<int> out(lines.size(), -1);
  for (const changeRun& r : changeRuns(lines))
    for (int j = r.Del; j < r.End; ++j) out[static_cast<size_t>(j)] = pairedLine(r, j);
  return out;
}

std::vector<model::WordRanges> annotateDiffLines(const model::DiffLines& lines) {
  const std::vector<int> pairs = pairDiffLines(lines);
  std::vector<model::WordRanges> out(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) out[i] = wordsOfPair(lines, i, pairs[i]);
  return out;
}

model::WordRanges lineWordRanges(const model::Diff& diff, const diffExtras& extras, int hunk, int line) {
  const model::Hunk* h = diffHunkAt(diff, hunk);
  if (!h || line < 0 || static_cast<size_t>(line) >= h->Lines.size()) return {};
  const size_t hi = static_cast<size_t>(hunk);
  if (hi >= extras.Runs.size()) return {};
  const std::vector<changeRun>& runs = extras.Runs[hi];
  // The run that ends after the line; the line is in it when it starts before.
  auto it = std::upper_bound(runs.begin(), runs.end(), line, [](int l, const changeRun& r) { return l < r.End; });
  if (it == runs.end() || line < it->Del) return {};
  return wordsOfPair(h->Lines, static_cast<size_t>(line), pairedLine(*it, line));
}

diffExtras buildDiffExtras(const model::Diff& diff) {
  diffExtras x;
  x.Runs.reserve(diff.Hunks.size());
  x.HeaderCells.reserve(diff.Hunks.size());
  int bestLine = -1, bestHeader = -1;
  std::string_view widestLine;
  bool anyLine = false;
  const std::string* widestHeader = nullptr;
  for (const model::Hunk& h : diff.Hunks) {
    x.Runs.push_back(changeRuns(h.Lines));
    for (const model::DiffLine& l : h.Lines) {
      const int c = displayCells(l.Text);
      // The first of equally wide texts wins.
      if (c > bestLine) {
        bestLine = c;
        widestLine = l.Text;
        anyLine = true;
      }
    }
    const int hc = displayCells(h.Header);
    x.HeaderCells.push_back(hc);
    if (hc > bestHeader) {
      bestHeader = hc;
      widestHeader = &h.Header;
    }
  }
  // Copied into a string of its own, so the extras do not depend on the diff's text staying alive.
  if (anyLine) x.WidestLine = std::string(widestLine);
  if (widestHeader) x.WidestHeader = *widestHeader;
  return x;
}

bool hunkFolded(const hunkFolds& folds, int hunk) {
  if (!folds) return false;
  auto it = folds->find(hunk);
  // A hunk missing from the map counts as open, the same as one stored as false.
  return it != folds->end() && it->second;
}

diffRows buildDiffRows(const hunkFolds& folds, const model::Diff& diff) {
  diffRows rows;
  // One header per hunk, plus the lines of the open ones: hunks of 10 and 5 lines with the second
  // folded reserve 12 rows.
  size_t n = diff.Hunks.size();
  for (size_t i = 0; i < diff.Hunks.size(); ++i)
    if (!hunkFolded(folds, static_cast<int>(i))) n += diff.Hunks[i].Lines.size();
  rows.reserve(n);
  for (size_t i = 0; i < diff.Hunks.size(); ++i) {
    const int hi = static_cast<int>(i);
    rows.push_back({hi, -1});
    if (hunkFolded(folds, hi)) continue;
    const size_t lines = diff.Hunks[i].Lines.size();
    for (size_t j = 0; j < lines; ++j) rows.push_back({hi, static_cast<int>(j)});
  }
  return rows;
}

namespace {

// Rows the side-by-side layout gives one hunk: a header, then per stretch
// between context lines as many rows as its longer side has lines.
size_t splitRowCount(const model::Hunk& h) {
  size_t n = 1, removed = 0, added = 0;
  for (const model::DiffLine& l : h.Lines) {
    if (l.Kind == '+') ++added;
    else if (l.Kind == '-') ++removed;
    else {
      n += std::max(removed, added) + 1;
      removed = added = 0;
    }
  }
  // The last stretch has no context line after it to close it, so it is added here. Two removals,
  // an addition, a context line and an addition make 1 + 2 + 1 + 1 = 5 rows.
  return n + std::max(removed, added);
}

// Puts the m-th removal beside the m-th addition; the longer side's surplus rows keep the default
// -1 opposite. The lists are emptied for the next stretch, and with nothing pending no row is
// added.
void flush(splitRows& rows, int hunk, std::vector<int>& removed, std::vector<int>& added) {
  const size_t n = std::max(removed.size(), added.size());
  for (size_t m = 0; m < n; ++m) {
    splitRow& r = rows.emplace_back();
    r.Index = hunk;
    if (m < removed.size()) r.LeftIndex = removed[m];
    if (m < added.size()) r.RightIndex = added[m];
  }
  removed.clear();
  added.clear();
}

}  // namespace

splitRows buildSplitRows(const hunkFolds& folds, const model::Diff& diff) {
  splitRows rows;
  size_t n = 0;
  for (size_t i = 0; i < diff.Hunks.size(); ++i)
    n += hunkFolded(folds, static_cast<int>(i)) ? 1 : splitRowCount(diff.Hunks[i]);
  rows.reserve(n);
  std::vector<int> removed, added;
  for (size_t i = 0; i < diff.Hunks.size(); ++i) {
    const model::Hunk& h = diff.Hunks[i];
    const int hi = static_cast<int>(i);
    rows.push_back({hi, -1, -1});
    if (hunkFolded(folds, hi)) continue;
    for (size_t j = 0; j < h.Lines.size(); ++j) {
      const char kind = h.Lines[j].Kind;
      const int li = static_cast<int>(j);
      if (kind == '+') {
        added.push_back(li);
      } else if (kind == '-') {
        removed.push_back(li);
      } else {
        // Pending changes must go out before the context row, or they would appear below a line
        // they precede.
        flush(rows, hi, removed, added);
        rows.push_back(splitRow::context(hi, li));
      }
    }
    // Also keeps this hunk's leftover line indexes from being emitted under the next hunk.
    flush(rows, hi, removed, added);
  }
  return rows;
}

rowTarget unifiedRowTarget(const model::Diff& diff, const diffRow& r) {
  if (r.header()) return {r.Index, -1};
  std::optional<model::DiffLine> l = rowLine(diff, r);
  if (l && (l->Kind == '+' || l->Kind == '-')) return {r.Index, r.LineIndex};
  // Context lines and lines not found give hunk -1, which collectStageOps skips.
  return {};
}

rowTarget splitRowTarget(const splitRow& r) {
  if (r.header()) return {r.Index, -1};
  // A replaced pair stands for its added line only; a context row for nothing.
  if (r.RightIndex >= 0) return {r.Index, r.RightIndex};
  if (r.LeftIndex >= 0) return {r.Index, r.LeftIndex};
  return {};
}

std::vector<stageHunkOp> collectStageOps(const std::vector<rowTarget>& chosen) {
  struct acc {
    bool whole = false;
    std::set<int> lines;
  };
  std::map<int, acc> by;
  for (const rowTarget& t : chosen) {
    if (!t.any()) continue;
    acc& a = by[t.hunk];
    if (t.line < 0) a.whole = true;
    else a.lines.insert(t.line);
  }
  std::vector<stageHunkOp> out;
  for (const auto& [hunk, a] : by) {
    stageHunkOp op{hunk, {}};
    // A chosen header stands for its whole hunk, whatever lines are chosen with it.
    if (!a.whole) op.lines.assign(a.lines.begin(), a.lines.end());
    out.push_back(std::move(op));
  }
  return out;
}

std::vector<int> chosenPositions(const std::set<std::string>& chosen) {
  std::vector<int> out;
  out.reserve(chosen.size());
  for (const std::string& k : chosen) {
    int v = -1;
    auto [p, ec] = std::from_chars(k.data(), k.data() + k.size(), v);
    // The whole key must be a non-negative number, so "12x", "-3" and an empty key are dropped.
    if (ec == std::errc() && p == k.data() + k.size() && v >= 0) out.push_back(v);
  }
  // The set orders its keys as text, with "10" before "9", so the numbers need their own sort.
  std::sort(out.begin(), out.end());
  return out;
}

int wrappedLines(int cells, int cols) {
  // An empty text still takes one line, and a width of zero or less never reaches the division.
  if (cols <= 0 || cells <= cols) return 1;
  // Rounds up: 80 cells at 40 columns take 2 lines, 81 take 3.
  return (cells + cols - 1) / cols;
}

}  // namespace fq::views
