// What other rooms may use of this room: its face, which the room implements
// itself, and what it lends them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "model/commit.h"
#include "model/diff.h"
#include "model/repoadmin.h"
#include "model/worddiff.h"
#include "views/ui/design.h"
#include "views/frame/shared.h"
#include "views/frame/window_context.h"

namespace fq::views {

// What other screens may ask of the commit detail pane.
struct CommitDetailFace {
  virtual void commitDetailPane() = 0;
  virtual void loadCommitDetail(const std::string& hash) = 0;
  // The commit a first page selected, read once the pane is drawn.
  virtual void wantCommitDetail(const std::string& hash) = 0;
  // An empty first page: no commit is shown.
  virtual void clearCommitDetail() = 0;
  virtual void openCommitFile(const std::string& revision, const std::string& path) = 0;

 protected:
  ~CommitDetailFace() = default;
};

// One row of the pane's list. Rows point into the detail they were built
// from, which keeps the only copy of the text: a 100,000-file commit is not
// held twice.
enum class commitRowKind { Line, File, Hunk };
struct commitDetailRow {
  commitRowKind Kind = commitRowKind::Line;
  int Diff = -1;  // the file's diff in the detail's Diffs
  int Hunk = -1;  // hunk and line rows: the hunk in that diff
  int Line = -1;  // line rows: the line in that hunk
  int File = -1;  // file rows: the summary in commitDetailRows::Files
  int Cells = 0;  // display cells of the line's text, for wrapped heights
  model::WordRanges Words;  // line rows of a changed pair only
};

// The rows of one detail and what the pane measures from them, all built on
// the load's task.
struct commitDetailRows {
  std::vector<commitDetailRow> Rows;
  // One per file row: the path (the diff's Path, else its NewPath), the
  // counts of its '+' and '-' lines and the binary flag; no status.
  std::vector<model::CommitFile> Files;
  // The texts with the most display cells, which the content width is
  // measured from.
  std::string WidestLine, WidestPath, WidestHeader;
  // Running tops of the rows in the unwrapped layout (count + 1 entries).
  std::vector<float> Tops;
};

}  // namespace fq::views
