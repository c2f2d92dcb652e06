// Rows of the diff viewer: the unified and side-by-side rows built from a
// loaded diff, what a row stands for when staging, and the per-row heights of
// the wrapped layout. Plain functions of their inputs, run off the interface
// thread where they are proportional to the diff.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "model/diff.h"
#include "model/worddiff.h"

namespace fq::views {

// The rows index into the loaded diff, which keeps the only copy of the text:
// a row names its hunk and line, never holds them.

// One row of the unified layout: a hunk header (LineIndex -1) or a line.
struct diffRow {
  int Index = 0;
  int LineIndex = -1;
  bool header() const { return LineIndex < 0; }
};
using diffRows = std::vector<diffRow>;

// One row of the side-by-side layout: a header, a context line shown on both
// sides, or a removed line on the left beside an added line on the right.
// A context row keeps its line in LeftIndex as -2 - line, so both sides read
// as empty to whatever acts on a removed or added line, and a row is 12
// bytes, a third of what the rows of a large diff weigh.
struct splitRow {
  int Index = 0;
  int LeftIndex = -1, RightIndex = -1;  // below 0: no removed or added line on that side
  static splitRow context(int hunk, int line) { return {hunk, -2 - line, -1}; }
  int contextIndex() const { return LeftIndex <= -2 ? -2 - LeftIndex : -1; }
  bool header() const { return LeftIndex == -1 && RightIndex == -1; }
};
using splitRows = std::vector<splitRow>;

// The line `line` of hunk `hunk`; null when there is none.
std::optional<model::DiffLine> diffLineAt(const model::Diff& diff, int hunk, int line);
const model::Hunk* diffHunkAt(const model::Diff& diff, int hunk);
// What a row shows: its line, or the line on one side of a side-by-side row
// (a context line on both); null for a header and an empty side.
std::optional<model::DiffLine> rowLine(const model::Diff& diff, const diffRow& r);
std::optional<model::DiffLine> rowSide(const model::Diff& diff, const splitRow& r, bool left);

// Folded hunks by index; none means nothing is folded.
using hunkFolds = std::optional<std::map<int, bool>>;

// Where a run of removed lines [Del, Add) of a hunk meets the run of added
// lines [Add, End) right after it: the k-th removed line pairs with the k-th
// added one for word spans.
struct changeRun {
  int Del = 0, Add = 0, End = 0;
  friend bool operator==(const changeRun&, const changeRun&) = default;
};

// What a load derives from its diff besides the rows: the change runs of
// every hunk (only those with lines on both sides), the cells of every header
// and the texts with the most cells, so frames never walk the diff. Nothing is
// kept per line: a line's cells and partner are found when it is drawn.
struct diffExtras {
  std::vector<std::vector<changeRun>> Runs;
  std::vector<int> HeaderCells;
  std::string WidestLine, WidestHeader;
};

// The change runs of a hunk with lines on both sides, in order.
std::vector<changeRun> changeRuns(const model::DiffLines& lines);
// The line each line of a hunk is paired with (-1: none).
std::vector<int> pairDiffLines(const model::DiffLines& lines);
// Word spans of every line of a hunk, as byte ranges of its text (none for an
// unpaired line); the draw computes them only for the lines it draws.
std::vector<model::WordRanges> annotateDiffLines(const model::DiffLines& lines);
// The word spans of one line; `extras` must belong to `diff`.
model::WordRanges lineWordRanges(const model::Diff& diff, const diffExtras& extras, int hunk, int line);
diffExtras buildDiffExtras(const model::Diff& diff);
bool hunkFolded(const hunkFolds& folds, int hunk);
diffRows buildDiffRows(const hunkFolds& folds, const model::Diff& diff);
splitRows buildSplitRows(const hunkFolds& folds, const model::Diff& diff);

// What one row stands for when staging or discarding.
struct rowTarget {
  int hunk = -1;
  int line = -1;  // -1 with hunk >= 0: the whole hunk
  bool any() const { return hunk >= 0; }
};
rowTarget unifiedRowTarget(const model::Diff& diff, const diffRow& r);
rowTarget splitRowTarget(const splitRow& r);

// One hunk of a selection: its chosen lines ascending, none for the whole hunk.
struct stageHunkOp {
  int hunk = 0;
  std::vector<int> lines;
  friend bool operator==(const stageHunkOp&, const stageHunkOp&) = default;
};
std::vector<stageHunkOp> collectStageOps(const std::vector<rowTarget>& chosen);

// Row positions of the chosen set, whose keys are decimal positions.
std::vector<int> chosenPositions(const std::set<std::string>& chosen);

// Lines a text of `cells` display cells takes when broken every `cols` cells.
int wrappedLines(int cells, int cols);

}  // namespace fq::views
