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

// One row of the unified layout: a hunk header (Hunk not empty) or a line.
struct diffRow {
  std::string Hunk;
  model::DiffLine Line;  // all zero in a header row
  model::WordSpans Words;
  int Index = 0;
  int LineIndex = -1;
};
using diffRows = std::vector<diffRow>;

// One row of the side-by-side layout.
struct splitRow {
  std::string Hunk;
  int Index = 0;
  model::DiffLine Left, Right;  // Kind 0: that side is empty
  model::WordSpans LeftWords, RightWords;
  int LeftIndex = -1, RightIndex = -1;
};
using splitRows = std::vector<splitRow>;

// Folded hunks by index; none means nothing is folded.
using hunkFolds = std::optional<std::map<int, bool>>;

// What a load derives from its diff besides the rows: the word spans and the
// display cells of every line (by hunk, then line), the cells of every header
// and the texts with the most cells, so frames never walk the diff.
struct diffExtras {
  std::vector<std::vector<model::WordSpans>> Words;
  std::vector<std::vector<int>> Cells;
  std::vector<int> HeaderCells;
  std::string WidestLine, WidestHeader;
};

std::vector<model::WordSpans> annotateDiffLines(const std::vector<model::DiffLine>& lines);
diffExtras buildDiffExtras(const model::Diff& diff);
bool hunkFolded(const hunkFolds& folds, int hunk);
// Rows from the spans a load already computed; `extras` must belong to `diff`.
diffRows buildDiffRows(const hunkFolds& folds, const model::Diff& diff, const diffExtras& extras);
// The same without precomputed spans (other screens, tests).
diffRows buildDiffRows(const hunkFolds& folds, const model::Diff& diff);
splitRows buildSplitRows(const hunkFolds& folds, const model::Diff& diff, const diffExtras& extras);
splitRows buildSplitRows(const hunkFolds& folds, const model::Diff& diff);

// What one row stands for when staging or discarding.
struct rowTarget {
  int hunk = -1;
  int line = -1;  // -1 with hunk >= 0: the whole hunk
  bool any() const { return hunk >= 0; }
};
rowTarget unifiedRowTarget(const diffRow& r);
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
