// The unified and side-by-side rows of a diff, the row rule and the chosen
// rows as hunk operations, and the running heights of wrapped rows.
#include "views/diff_rows.h"

#include <algorithm>
#include <charconv>

#include "views/format.h"

namespace fq::views {

// Turns a loaded diff into flat row lists for the two layouts, and chosen rows back into staging
// operations. buildDiffExtras measures and annotates the whole diff in one pass; the row builders
// then reuse its word spans and leave out the lines of folded hunks. Each row carries its hunk and
// line positions in the diff, not in the list, so folding never changes what a row stands for. The
// target functions read those positions and collectStageOps groups them by hunk.
std::vector<model::WordSpans> annotateDiffLines(const std::vector<model::DiffLine>& lines) {
  std::vector<char> kinds;
  std::vector<std::string> texts;
  kinds.reserve(lines.size());
  texts.reserve(lines.size());
  for (const model::DiffLine& l : lines) {
    kinds.push_back(l.Kind);
    texts.push_back(l.Text);
  }
  return model::AnnotateHunkWords(kinds, texts);
}

diffExtras buildDiffExtras(const model::Diff& diff) {
  diffExtras x;
  x.Words.reserve(diff.Hunks.size());
  x.Cells.reserve(diff.Hunks.size());
  // Starting below zero lets even a text of no cells become the first candidate.
  int bestLine = -1, bestHeader = -1;
  for (const model::Hunk& h : diff.Hunks) {
    // Folded hunks are included too, so entry i of Words, Cells and HeaderCells belongs to hunk i
    // and unfolding needs no new pass.
    x.Words.push_back(annotateDiffLines(h.Lines));
    std::vector<int>& cells = x.Cells.emplace_back();
    cells.reserve(h.Lines.size());
    for (const model::DiffLine& l : h.Lines) {
      const int c = displayCells(l.Text);
      cells.push_back(c);
      // The first of equally wide texts wins.
      if (c > bestLine) {
        bestLine = c;
        x.WidestLine = l.Text;
      }
    }
    const int hc = displayCells(h.Header);
    x.HeaderCells.push_back(hc);
    if (hc > bestHeader) {
      bestHeader = hc;
      x.WidestHeader = h.Header;
    }
  }
  return x;
}

bool hunkFolded(const hunkFolds& folds, int hunk) {
  // A hunk absent from the map and one stored as false are both unfolded.
  if (!folds) return false;
  auto it = folds->find(hunk);
  return it != folds->end() && it->second;
}

diffRows buildDiffRows(const hunkFolds& folds, const model::Diff& diff, const diffExtras& extras) {
  diffRows rows;
  // One header for each hunk plus the lines of the unfolded ones: hunks of 5 and 3 lines with the
  // second folded give 2 + 5 = 7 rows.
  size_t n = diff.Hunks.size();
  for (size_t i = 0; i < diff.Hunks.size(); ++i)
    if (!hunkFolded(folds, static_cast<int>(i))) n += diff.Hunks[i].Lines.size();
  rows.reserve(n);
  for (size_t i = 0; i < diff.Hunks.size(); ++i) {
    const model::Hunk& h = diff.Hunks[i];
    const int hi = static_cast<int>(i);
    diffRow& head = rows.emplace_back();
    head.Hunk = h.Header;
    head.Index = hi;
    head.Line.Kind = 0;
    if (hunkFolded(folds, hi)) continue;
    // Extras with fewer entries than the diff are tolerated: the rows concerned just get no word
    // spans.
    const std::vector<model::WordSpans>* words = i < extras.Words.size() ? &extras.Words[i] : nullptr;
    for (size_t j = 0; j < h.Lines.size(); ++j) {
      diffRow& r = rows.emplace_back();
      r.Line = h.Lines[j];
      if (words && j < words->size()) r.Words = (*words)[j];
      r.Index = hi;
      r.LineIndex = static_cast<int>(j);
    }
  }
  return rows;
}

diffRows buildDiffRows(const hunkFolds& folds, const model::Diff& diff) {
  return buildDiffRows(folds, diff, buildDiffExtras(diff));
}

namespace {

// Points into the diff and its extras without owning them, so both must outlive the queue; they
// do, as the queues are local to buildSplitRows.
struct queued {
  const model::DiffLine* line;
  const model::WordSpans* words;
  int index;
};

// Pairs the queued lines by position and empties both queues. Three removed lines and one added
// give three rows, the last two with an empty right side; empty queues add no row.
void flush(splitRows& rows, int hunk, std::vector<queued>& removed, std::vector<queued>& added) {
  const size_t n = std::max(removed.size(), added.size());
  for (size_t m = 0; m < n; ++m) {
    splitRow& r = rows.emplace_back();
    r.Index = hunk;
    r.Left.Kind = r.Right.Kind = 0;
    if (m < removed.size()) {
      r.Left = *removed[m].line;
      if (removed[m].words) r.LeftWords = *removed[m].words;
      r.LeftIndex = removed[m].index;
    }
    if (m < added.size()) {
      r.Right = *added[m].line;
      if (added[m].words) r.RightWords = *added[m].words;
      r.RightIndex = added[m].index;
    }
  }
  removed.clear();
  added.clear();
}

}  // namespace

splitRows buildSplitRows(const hunkFolds& folds, const model::Diff& diff, const diffExtras& extras) {
  splitRows rows;
  std::vector<queued> removed, added;
  for (size_t i = 0; i < diff.Hunks.size(); ++i) {
    const model::Hunk& h = diff.Hunks[i];
    const int hi = static_cast<int>(i);
    splitRow& head = rows.emplace_back();
    head.Hunk = h.Header;
    head.Index = hi;
    head.Left.Kind = head.Right.Kind = 0;
    if (hunkFolded(folds, hi)) continue;
    const std::vector<model::WordSpans>* words = i < extras.Words.size() ? &extras.Words[i] : nullptr;
    for (size_t j = 0; j < h.Lines.size(); ++j) {
      const model::DiffLine& l = h.Lines[j];
      const model::WordSpans* w = words && j < words->size() ? &(*words)[j] : nullptr;
      if (l.Kind == '+') {
        added.push_back({&l, w, static_cast<int>(j)});
      } else if (l.Kind == '-') {
        removed.push_back({&l, w, static_cast<int>(j)});
      } else {
        // An unchanged line ends a run of changes, so the queued pairs must be written before it
        // to keep the diff's order.
        flush(rows, hi, removed, added);
        splitRow& r = rows.emplace_back();
        r.Index = hi;
        // Both line indexes stay -1, so an unchanged row is no staging target.
        r.Left = r.Right = l;
      }
    }
    // A run that reaches the hunk's end has no unchanged line after it; without this flush it
    // would land under the next hunk.
    flush(rows, hi, removed, added);
  }
  return rows;
}

splitRows buildSplitRows(const hunkFolds& folds, const model::Diff& diff) {
  return buildSplitRows(folds, diff, buildDiffExtras(diff));
}

rowTarget unifiedRowTarget(const diffRow& r) {
  if (!r.Hunk.empty()) return {r.Index, -1};
  if ((r.Line.Kind == '+' || r.Line.Kind == '-') && r.LineIndex >= 0) return {r.Index, r.LineIndex};
  return {};
}

rowTarget splitRowTarget(const splitRow& r) {
  if (!r.Hunk.empty()) return {r.Index, -1};
  auto changed = [](const model::DiffLine& l) { return l.Kind == '+' || l.Kind == '-'; };
  // A replaced pair stands for its added line only.
  if (r.RightIndex >= 0 && changed(r.Right)) return {r.Index, r.RightIndex};
  // Reached by a removed line with nothing opposite it, among others.
  if (r.LeftIndex >= 0 && changed(r.Left)) return {r.Index, r.LeftIndex};
  return {};
}

std::vector<stageHunkOp> collectStageOps(const std::vector<rowTarget>& chosen) {
  struct acc {
    bool whole = false;
    std::set<int> lines;
  };
  std::map<int, acc> by;
  for (const rowTarget& t : chosen) {
    // Rows that stand for nothing have hunk -1 and would otherwise create an operation for it.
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
    // The whole key must be a number: "", "7x", "-1" and values too large for an int are skipped.
    if (ec == std::errc() && p == k.data() + k.size() && v >= 0) out.push_back(v);
  }
  // The set orders its keys as text, with "10" before "2", so the numbers need their own sort.
  std::sort(out.begin(), out.end());
  return out;
}

int wrappedLines(int cells, int cols) {
  // Also keeps a zero width out of the division, and gives an empty text one line.
  if (cols <= 0 || cells <= cols) return 1;
  // Rounds up: at 80 columns, 160 cells give 239 / 80 = 2 lines and 161 give 240 / 80 = 3.
  return (cells + cols - 1) / cols;
}

}  // namespace fq::views
