// The shared multi-select list: one virtualised list widget for the changes,
// diff, history, branches and stashes lists and the tool panels.
//
// Bound to a selected index, a set of chosen row keys and an anchor, with
// per-row key, label and header functions. Click selects and chooses exactly
// that row, Ctrl+click toggles, Shift+click and Shift+arrows extend from the
// anchor, Up/Down/Home/End/PageUp/PageDown move, Ctrl+A chooses all, header
// rows are skipped; with `reorder` a row can be dragged onto another. The
// gestures are plain functions (tested without a window); `selectList` draws
// through ImGuiListClipper and calls them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

namespace fq::views {

// What the list is bound to; the fields live in the screen's own struct.
struct SelectListBinding {
  int* selected = nullptr;
  std::set<std::string>* chosen = nullptr;
  int* anchor = nullptr;  // where Shift extends from; -1 for the selected row
};

// The rows as the list sees them.
struct SelectListRows {
  size_t count = 0;
  std::function<std::string(size_t)> key;
  std::function<std::string(size_t)> label;
  std::function<bool(size_t)> header;  // skipped by the cursor, never chosen
};

// One row as drawn this frame.
struct SelectListRow {
  size_t index = 0;
  ImVec2 min, max;
  bool selected = false, chosen = false, hovered = false;
};

struct SelectListOptions {
  float rowHeight = 24;
  ImVec2 size{0, 0};  // 0: fill the available space
  bool reorder = false;
  ImVec4 padding{0, 0, 0, 0};  // top, right, bottom, left
  // Rows of their own heights: tops[i] is where row i starts and tops.back()
  // the total (count + 1 entries); the visible rows are found from these.
  const std::vector<float>* tops = nullptr;
  float contentWidth = 0;  // rows wider than the list scroll sideways; 0: the list's width
  int reveal = -1;         // a row to scroll into view with the least movement
};

struct SelectListResult {
  bool selectionChanged = false;
  bool submitted = false;  // Enter, or a double-click on a row
  bool endInView = false;  // the last row was drawn (load the next page)
  bool focused = false;    // keyboard input goes to the list this frame
  int clicked = -1;        // a row clicked without a modifier, headers included
  int context = -1;        // a row right-clicked
  std::optional<std::pair<int, int>> moved;  // reorder: from, to
};

// The gestures, as plain state changes. Each returns whether the selection changed.
enum class ListMove { Up, Down, Home, End, PageUp, PageDown };
bool listClick(const SelectListBinding& b, const SelectListRows& rows, int index, bool ctrl, bool shift);
bool listMove(const SelectListBinding& b, const SelectListRows& rows, ListMove move, int page, bool shift);
bool listChooseAll(const SelectListBinding& b, const SelectListRows& rows);

// Running tops of rows of their own heights: tops[i] is where row i starts
// and tops.back() the total height.
std::vector<float> rowTops(size_t count, const std::function<float(size_t)>& height);
// The row under y (the last one below the end, the first one above the start).
size_t rowAt(const std::vector<float>& tops, float y);

// Draws the list; `drawRow` paints one row inside its rectangle (widgets it
// adds there take clicks before the row does).
SelectListResult selectList(const char* id, const SelectListBinding& b, const SelectListRows& rows,
                            const SelectListOptions& opts, const std::function<void(const SelectListRow&)>& drawRow);

}  // namespace fq::views
