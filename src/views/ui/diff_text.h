// Drawing pieces of diff lines: the viewer's colours, the code text as runs of
// word spans laid out by display cells, and the widths the rows take.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "views/ui/design.h"
#include "views/ui/diff_find.h"
#include "views/ui/diff_rows.h"

namespace fq::views {

inline constexpr float kDiffRowHeight = 22;
inline constexpr float kDiffCodeSize = 12;
inline constexpr float kDiffNumberSize = 10.5f;
// Side-by-side: the gutter between the cells, then per cell the number of 44,
// the marker of 14 and 2 of padding.
inline constexpr float kSplitGutter = 17;
inline constexpr float kSplitCellGutter = 44 + 14 + 2;

Color addBackground(const Theme& th);
Color delBackground(const Theme& th);
Color wordHighlight(const Theme& th, char kind);
Color hunkBackground(const Theme& th);

// Where a row's numbers and marker stand below its top, wrapped or not.
float diffNumberTop(bool wrap);
// Width of one display cell of the monospace face at `size`.
float monoCellWidth(float size);
// Width of the widest line (monospace 12) and widest header (10.5) of a diff.
std::pair<float, float> diffTextWidth(const diffExtras& extras);
// Room for the code text in a unified row and in one side-by-side cell of a row this wide.
float unifiedTextWidth(float rowWidth);
float splitTextWidth(float rowWidth);

// How one line's text is laid out.
struct codeRunStyle {
  float size = 12;
  Color text, highlight;
  int wrapCols = 0;  // break every this many cells; 0: one line, never broken
  float lineHeight = 0;
};
// Draws the text (as its word spans when it has any) from `pos`, placing
// characters by display cells (a tab 8, a wide character 2); returns the
// number of lines drawn.
int drawCodeRuns(ImDrawList* dl, ImVec2 pos, std::string_view text, const model::WordRanges& words,
                 const codeRunStyle& st);
// The background, both numbers and the marker of a unified line row of
// `height` at the cursor; returns where the row's code text starts.
ImVec2 unifiedLineGutter(const Theme& theme, char kind, int oldNo, int newNo, float width, float height, bool wrap);
// The look of a line's code text `width` wide; a wrapped text starts its
// first line a little lower, so `min` moves.
codeRunStyle codeTextStyle(const Theme& theme, char kind, float size, float width, bool wrap, ImVec2& min);
// The same for runs of the line with backgrounds of their own (find matches).
int drawCodeRuns(ImDrawList* dl, ImVec2 pos, std::string_view text, const std::vector<codeRun>& runs,
                 const codeRunStyle& st);

}  // namespace fq::views
