// Selectable painted text: a selection over rows of text by (row, byte), the
// rules that move it, and the helper a view calls for each run it paints.
//
// A view keeps one `TextSelector` per list of rows. For every visible row it
// calls `run` with the text it just painted and where; after the rows it calls
// `finish`, which applies a press or a drag and, with the view focused, the
// keys. The selection is kept by row and byte, so it outlives scrolling and a
// clipper that draws only some rows; copying reads the rows' original bytes
// from the view's `TextRows`, never from what was drawn.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>

#include "views/ui/design.h"

namespace fq::views {

struct TextPos {
  int row = 0;
  size_t byte = 0;
  friend auto operator<=>(const TextPos&, const TextPos&) = default;
};

// Where the rows' texts come from. `text` answers false for a row that has no
// text in the selected column (an empty side of a split row): it is skipped
// when copying. Rows are joined by `eol`.
struct TextRows {
  int count = 0;
  std::function<bool(int row, int column, std::string_view& text)> text;
  std::string_view eol = "\n";
};

// The bytes [from, to) of `text` that make the word at `byte`: letters, digits
// and '_' (any byte of a multi-byte character counts as a letter), else a run
// of blanks, else the one character.
std::pair<size_t, size_t> wordAt(std::string_view text, size_t byte);
// The start of the character before / after `byte`.
size_t prevChar(std::string_view text, size_t byte);
size_t nextChar(std::string_view text, size_t byte);

// The model: where the selection started and where its moving end is.
struct RowTextSelection {
  TextPos anchor, caret;
  int column = 0;       // which run of a row the selection lives in
  bool active = false;  // a caret is placed (the view's last press was on its text)

  bool empty() const { return !active || anchor == caret; }
  std::pair<TextPos, TextPos> ordered() const { return anchor < caret ? std::pair{anchor, caret} : std::pair{caret, anchor}; }
  void clear() { *this = {}; }
  void place(TextPos p, int col);
  void extend(TextPos p) { caret = p; }
  void selectWord(int row, int col, std::string_view text, size_t byte);
  void selectLine(int row, int col, std::string_view text);
  void selectAll(const TextRows& rows);
  // The selected bytes of `row` (of `len` bytes) as [from, to); from == to when none.
  std::pair<size_t, size_t> rowRange(int row, size_t len) const;
  // Whether the selection goes on past the end of `row`.
  bool continuesAfter(int row) const;
};

// The selected text: each row's original bytes, rows joined by `rows.eol`, in
// one pass over the rows with the room reserved first.
std::string selectedText(const RowTextSelection& sel, const TextRows& rows);

// How a run's text is laid out on screen.
struct RunLayout {
  ImFont* font = nullptr;  // from the face's stack; null: the current font
  float size = 13;
  float wrap = 0;          // proportional: break words at this width; 0 never
  // Monospace by display cells (a tab 8, a wide character 2), as the diff
  // draws: one cell is this wide; 0 lays out by the font's advances.
  float cell = 0;
  int wrapCols = 0;        // cells: break every this many cells; 0 never
  float lineHeight = 0;    // 0: `size`
};

// Prose in a face of the design's stacks, wrapped at `wrap` (0: never).
RunLayout textLayout(Stack stack, float size, float wrap = 0, Weight weight = Weight::Regular);

// The byte of `text` laid out from `origin` nearest to `point`.
size_t runByteAt(std::string_view text, const RunLayout& layout, ImVec2 origin, ImVec2 point);
// Calls `rect(min, max)` for the screen rectangles the bytes [from, to) take.
void runRects(std::string_view text, const RunLayout& layout, ImVec2 origin, size_t from, size_t to,
              const std::function<void(ImVec2, ImVec2)>& rect);

class TextSelector {
 public:
  // One painted run of `row`: `text` drawn from `origin` by `layout`; `box`
  // is where a press picks this run (a drag picks the row by height alone).
  // Paints the selection under what is selected; without a selection, a
  // press or a drag it returns at its first test.
  void run(int row, int column, ImVec2 origin, ImVec2 boxMin, ImVec2 boxMax, std::string_view text,
           const RunLayout& layout);
  // After the rows: a press on a run places the caret (a double click takes
  // the word, a triple click the line, Shift+click extends), a press
  // elsewhere in the view drops the selection, a held button drags the caret.
  // With `focused`: Ctrl+A selects every row, Ctrl+C copies through `copy`,
  // Shift+arrows move the caret, unless a text field has the keyboard.
  void finish(bool focused, const TextRows& rows, const std::function<void(std::string)>& copy);
  // Whether the keys belong to the text (a caret is placed) rather than to
  // the list the rows are in.
  bool holdsCaret() const { return sel.active; }
  bool hasSelection() const { return !sel.empty(); }
  // Whether `run` paints a selection on this run (a run of column -1 belongs to every column).
  bool paints(int row, int column) const {
    const int c = column < 0 ? sel.column : column;
    return !sel.empty() && c == sel.column && row >= std::min(sel.anchor.row, sel.caret.row) &&
           row <= std::max(sel.anchor.row, sel.caret.row);
  }
  // A right press this frame landed on a run (its menu is the text's).
  bool menuOnText() const { return menuHit_; }
  void selectAll(const TextRows& rows) { sel.selectAll(rows); }
  std::string text(const TextRows& rows) const { return selectedText(sel, rows); }
  void clear();

  RowTextSelection sel;

 private:
  struct hit {
    int row = -1, column = 0;
    size_t byte = 0;
    std::string_view text;  // valid for the frame only
  };
  bool framePress();
  void dragTo(const hit& h);

  int frame_ = -1;
  bool press_ = false;  // the left button went down this frame
  bool menuPress_ = false, menuHit_ = false;  // the right one, and on a run
  bool dragging_ = false;
  void* window_ = nullptr;  // where the rows were drawn this frame
  hit pressHit_, dragHit_;
  float dragTop_ = 0, dragBottom_ = 0;  // the drawn rows' extent, for a drag past them
  hit firstRow_, lastRow_;
};

// A block of text drawn at the cursor, `wrap` wide and `height` high, that
// the user can select as one row; `sel` is kept by the view.
void selectableBlock(TextSelector& sel, const char* id, std::string_view text, const RunLayout& layout, ImU32 color,
                     float height, const std::function<void(std::string)>& copy);

// As `drawWrapped` (text at the cursor wrapped at the width left, probed by
// its text), selectable.
void selectableWrapped(TextSelector& sel, const char* id, std::string_view text, float size, Color c, Stack stack,
                       const std::function<void(std::string)>& copy);

}  // namespace fq::views
